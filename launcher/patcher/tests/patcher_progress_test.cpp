// The byte counts the patcher reports while a package's files download: finished files and the
// bytes of a file in progress, against the bytes queued, told on a timer even while no byte moves.
#include <gtest/gtest.h>

#include "patcher_test_support.h"

namespace patchtest {
namespace {

struct ByteReport {
    uint64_t done, total, received;
};

class ByteRecordingBatch : public RecordingBatch {
  public:
    std::vector<ByteReport> reports;

  protected:
    void OnByteProgress(uint64_t done, uint64_t total, uint64_t received) override {
        reports.push_back({done, total, received});
    }
};

TEST(PatcherProgress, BytesOfTheFileInProgressCountAndReportsGoOnWhileNoByteMoves) {
    RunOnWorker([] {
        TempDir dir;
        std::string install = dir.Path("game") + "/";
        PatchRepo repo;
        repo.SetPackage("Base", {{"Data/a.bin", RandomBytes(3000, 1)},
                                 {"Data/slow.bin", RandomBytes(500000, 3)}});
        // The slow file sends 200000 bytes and then nothing for a while.
        TestHttpServer::Fault stall;
        stall.truncateAfter = 200000;
        stall.stallMs = 4000;
        repo.http.SetFault("/files/Data/slow.bin", stall);
        auto server = ServeRepo(repo);
        ByteRecordingBatch batch;
        ASSERT_TRUE(batch.Setup(install, server->Port()));
        batch.AddPackage("Base", 1, true);
        ASSERT_TRUE(batch.Start());
        auto partial = [&] {
            for (const ByteReport& r : batch.reports)
                if (r.done > 3000 && r.done < 503000 && r.done != 500000) return true;
            return false;
        };
        ASSERT_TRUE(PumpUntil(partial, 3000)) << "the slow file's first bytes count as done";
        EXPECT_EQ(batch.reports.back().total, 503000u);
        // Stalled: reports keep coming once a second with the same figures.
        PumpFor(700);
        size_t before = batch.reports.size();
        PumpFor(2100);
        ASSERT_GE(batch.reports.size(), before + 2);
        EXPECT_EQ(batch.reports.back().done, batch.reports[before].done);
        EXPECT_GT(batch.reports.back().done, 3000u);
        EXPECT_EQ(batch.reports.back().received, batch.reports[before].received);
        batch.Stop();
        EXPECT_TRUE(PumpUntil([&] { return batch.finished; }, 5000));
        // Nothing is reported once the run is over.
        size_t after = batch.reports.size();
        PumpFor(1200);
        EXPECT_EQ(batch.reports.size(), after);
    });
}

TEST(PatcherProgress, AFinishedPackageEndsWithEveryByteDone) {
    RunOnWorker([] {
        TempDir dir;
        std::string install = dir.Path("game") + "/";
        PatchRepo repo;
        repo.SetPackage(
            "Base", {{"Data/a.bin", RandomBytes(70000, 1)}, {"Data/b.bin", RandomBytes(90000, 2)}});
        auto server = ServeRepo(repo);
        ByteRecordingBatch batch;
        ASSERT_TRUE(batch.PatchPackage(install, server->Port()));
        EXPECT_EQ(batch.batchFailure, 0);
        ASSERT_FALSE(batch.reports.empty());
        EXPECT_EQ(batch.reports.back().done, 160000u);
        EXPECT_EQ(batch.reports.back().total, 160000u);
        EXPECT_GE(batch.reports.back().received, 160000u);
        for (size_t i = 1; i < batch.reports.size(); ++i)
            EXPECT_GE(batch.reports[i].done, batch.reports[i - 1].done);
    });
}

}  // namespace
}  // namespace patchtest

// The patcher with several download sessions, and the syncs that make finished files durable
// before the CRC cache vouches for them.
#include <gtest/gtest.h>

#include <atomic>
#include <map>

#include "CrcCache.h"
#include "LogCapture.h"
#include "OsSysCalls.h"
#include "patcher_test_support.h"

namespace patchtest {
namespace {

std::vector<RepoFile> ManyFiles(int count, uint32_t seed) {
    std::vector<RepoFile> files;
    for (int i = 0; i < count; ++i)
        files.push_back(
            {"Data/d" + std::to_string(i % 7) + "/f" + std::to_string(i) + ".bin",
             RandomBytes(300 + 131 * static_cast<size_t>(i), seed + static_cast<uint32_t>(i))});
    return files;
}

// The cache file's entries, by name hash.
std::map<uint32_t, CrcCacheEntry> SavedEntries(const std::string& cacheDirectory) {
    CrcCache saved;
    saved.LoadCacheFile("Base", cacheDirectory);
    std::map<uint32_t, CrcCacheEntry> entries;
    for (size_t i = 0; i < saved.Remaining(); ++i) entries[saved.At(i).nameHash] = saved.At(i);
    return entries;
}

// Eight sessions fetch a package with a file that fails a few times on the way: every file
// arrives whole, each is reported changed once, and the cache vouches for exactly the files that
// are on disk.
TEST(PatcherSessions, EightSessionsInstallEveryFileOnceAndTheCacheVouchesForWhatIsOnDisk) {
    RunOnWorker([] {
        hytest::ScopedLogCapture log;
        TempDir dir;
        std::string install = dir.Path("game") + "/";
        std::vector<RepoFile> files = ManyFiles(120, 500);
        PatchRepo repo;
        repo.SetPackage("Base", files);
        TestHttpServer::Fault cut;
        cut.truncateAfter = 100;
        repo.http.SetFault("/files/" + files[5].src, cut);
        auto server = ServeRepo(repo);
        RecordingBatch batch(8);
        int retries = 0;
        ASSERT_TRUE(batch.Setup(install, server->Port()));
        batch.AddPackage("Base", 1, true);
        ASSERT_TRUE(batch.Start());
        // Mends the cut file once it has failed twice.
        ASSERT_TRUE(PumpUntil(
            [&] {
                retries = static_cast<int>(batch.Count("retried:" + files[5].src));
                if (retries >= 2)
                    repo.http.SetFault("/files/" + files[5].src, TestHttpServer::Fault{});
                return batch.finished;
            },
            30000));
        ASSERT_EQ(batch.batchFailure, 0) << [&] {
            std::string all;
            for (const std::string& e : batch.events)
                if (e.rfind("retried", 0) == 0 || e.rfind("failed", 0) == 0) all += e + "\n";
            return all;
        }();
        EXPECT_GE(retries, 2);
        for (const RepoFile& f : files) {
            EXPECT_EQ(ReadFile(install + f.src), f.content) << f.src;
            EXPECT_EQ(batch.Count("changed:" + f.src), 1u) << f.src;
        }
        std::map<uint32_t, CrcCacheEntry> entries = SavedEntries(install + "PatchInfo/");
        EXPECT_EQ(entries.size(), files.size());
        for (const RepoFile& f : files) {
            auto it = entries.find(Crc(f.src));
            ASSERT_NE(it, entries.end()) << f.src;
            EXPECT_EQ(it->second.crc, Crc(f.content)) << f.src;
        }
    });
}

// System calls whose file-system sync can be made to fail; every sync is counted.
class SyncCalls : public HY_OS::OsSysCalls {
  public:
    bool SyncFileSystem(const std::string&) override {
        ++syncs;
        return !failing;
    }
    std::atomic<int> syncs{0};
    std::atomic<bool> failing{false};
};

// Files written by a run are synced before the cache names them. When the sync fails, the files
// are still installed, but the cache file gains no entry for them, so the next run checks their
// bytes again instead of trusting them; once syncs work, their entries are saved.
TEST(PatcherSessions, TheCacheNeverVouchesForFilesWhoseSyncFailed) {
    if (!HY_OS::kFileSystemSync)
        GTEST_SKIP() << "files are synced one by one as they are written here";
    RunOnWorker([] {
        hytest::ScopedLogCapture log;
        SyncCalls calls;
        HY_OS::ScopedSysCalls scoped(calls);
        TempDir dir;
        std::string install = dir.Path("game") + "/";
        std::vector<RepoFile> files = ManyFiles(30, 900);
        PatchRepo repo;
        repo.SetPackage("Base", files);
        auto server = ServeRepo(repo);

        calls.failing = true;
        {
            RecordingBatch batch(4);
            ASSERT_TRUE(batch.PatchPackage(install, server->Port()));
            ASSERT_EQ(batch.batchFailure, 0);
        }
        EXPECT_GE(calls.syncs.load(), 1);
        EXPECT_TRUE(SavedEntries(install + "PatchInfo/").empty());
        EXPECT_GE((*log).CountPrefix("Error "), 1) << "the failed sync is logged";
        for (const RepoFile& f : files) EXPECT_EQ(ReadFile(install + f.src), f.content) << f.src;

        calls.failing = false;
        calls.syncs = 0;
        {
            RecordingBatch batch(4);
            ASSERT_TRUE(batch.PatchPackage(install, server->Port()));
            ASSERT_EQ(batch.batchFailure, 0);
            // Nothing was vouched for: every file was checked again, found correct and kept.
            EXPECT_EQ(batch.Count("unchanged:"), files.size());
        }
        EXPECT_GE(calls.syncs.load(), 1);
        EXPECT_EQ(SavedEntries(install + "PatchInfo/").size(), files.size());
    });
}

}  // namespace
}  // namespace patchtest

// Large installs whose files are all in place already, without a CRC cache: every file goes to the
// HTTP client, whose session finds it correct at once, so requests end as fast as they are handed
// over. Each run must end, with every file reported current exactly once.
#include <gtest/gtest.h>

#include "CrcCache.h"
#include "patcher_test_support.h"

namespace patchtest {
namespace {

TEST(PatcherStress, CompleteInstallOfFiveThousandFilesWithoutACacheEndsWithEveryFileCurrent) {
    RunOnWorker([] {
        constexpr int kFiles = 5000;
        TempDir dir;
        std::string install = dir.Path("game") + "/";
        PatchRepo repo;
        std::vector<RepoFile> files;
        for (int i = 0; i < kFiles; ++i) {
            RepoFile file{"Data/D" + std::to_string(i % 50) + "/f" + std::to_string(i) + ".bin",
                          RandomBytes(64 + static_cast<size_t>(i % 700), static_cast<uint32_t>(i))};
            WriteFile(install + file.src, file.content);
            files.push_back(std::move(file));
        }
        repo.SetPackage("Base", files);
        auto server = ServeRepo(repo);
        {
            RecordingBatch batch;
            ASSERT_TRUE(batch.Setup(install, server->Port()));
            batch.AddPackage("Base", 1, true);
            ASSERT_TRUE(batch.RunBatch(60000)) << "the run did not end within 60 s";
            EXPECT_EQ(batch.batchFailure, 0);
            EXPECT_EQ(batch.Count("unchanged:"), static_cast<size_t>(kFiles));
            EXPECT_EQ(batch.Count("changed:"), 0u);
            ASSERT_EQ(batch.outcomes.size(), 1u);
            EXPECT_EQ(batch.outcomes[0].altered, 0u);
            // Only the list was fetched: the files were all checked where they lie.
            EXPECT_EQ(repo.http.RequestCount(), 1u);
            CrcCache saved;
            saved.LoadCacheFile("Base", install + "PatchInfo/");
            EXPECT_EQ(saved.Remaining(), static_cast<uint32_t>(kFiles));
        }
    });
}

}  // namespace
}  // namespace patchtest

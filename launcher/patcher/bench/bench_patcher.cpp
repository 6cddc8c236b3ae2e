// The patcher's speed against plain references run in the same process:
//   BM_ReverifyWarmCache  re-verifying a 50,000-file package whose CRC cache vouches for every file,
//   BM_StatWalk           a bare stat of the same 50,000 files;
//   BM_FirstCheckColdCache the same package checked with no CRC cache (every file read by the
//                         HTTP client); cache_mb_written against cache_mb_every_file, what saving
//                         the cache after every file would write.
// Installs from builds published and served by the operator's tools are measured in tools/bench.
// The files live in temporary directories that are removed at the end.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <memory>

#include "CrcCache.h"
#include "HYThread.h"
#include "OsFile.h"
#include "patcher_test_support.h"

namespace {

using namespace patchtest;

constexpr int kVerifyFiles = 50000;

void LoadModulesOnce() {
    static const bool loaded = (LoadModules(), true);
    (void)loaded;
}

// A batch patcher whose owner only counts the unchanged files, as a window would only show them.
class CountingBatch : public RecordingBatch {
public:
    size_t unchanged = 0;

protected:
    void OnFileUnchanged(const std::string&) override { ++unchanged; }
};

std::string VerifyName(int i) { return "Data/Dir" + std::to_string(i % 100) + "/file" + std::to_string(i) + ".dat"; }

// 50,000 small files on disk, the list naming them, and a CRC cache that vouches for all.
struct VerifySet {
    TempDir dir;
    std::string install = dir.Path("game") + "/";
    std::vector<std::string> paths;
    PatchRepo repo;
    std::unique_ptr<ScriptedServer> server;
    std::unique_ptr<CountingBatch> batch;

    VerifySet() {
        LoadModulesOnce();
        CrcCache cache;
        for (int i = 0; i < kVerifyFiles; ++i) {
            std::string name = VerifyName(i);
            std::string content = "file " + std::to_string(i) + std::string(static_cast<size_t>(i % 64), 'x');
            std::string path = install + name;
            WriteFile(path, content);
            paths.push_back(path);
            cache.AddEntry(Crc(name), static_cast<uint32_t>(content.size()), Crc(content),
                           static_cast<uint64_t>(HY_OS::LastWriteTimeMs(path)));
            repo.AddFile("Base", RepoFile{name, content});
        }
        repo.Publish();
        HY_OS::CreateDirectories(install + "PatchInfo");
        cache.SaveCacheFile("Base", install + "PatchInfo/");
        server = ServeRepo(repo);
        batch = std::make_unique<CountingBatch>();
        batch->Setup(install, server->Port());
        batch->AddPackage("Base", 1, true);
        batch->RunBatch(600000);  // loads the list; every later run reuses it
    }
};

VerifySet& Verify() {
    static VerifySet set;
    return set;
}

void BM_StatWalk(benchmark::State& state) {
    VerifySet& set = Verify();
    for (auto _ : state) {
        int64_t total = 0;
        for (const std::string& path : set.paths) {
            struct stat st {};
            if (::stat(path.c_str(), &st) == 0) total += st.st_size;
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * kVerifyFiles);
}

void BM_ReverifyWarmCache(benchmark::State& state) {
    VerifySet& set = Verify();
    CountingBatch& batch = *set.batch;
    for (auto _ : state) {
        batch.Reset();
        batch.unchanged = 0;
        batch.AddPackage("Base", 1, true);
        batch.RunBatch(600000);
        if (batch.batchFailure != 0 || batch.unchanged != static_cast<size_t>(kVerifyFiles))
            state.SkipWithError("the cache did not vouch for every file");
    }
    state.SetItemsProcessed(state.iterations() * kVerifyFiles);
}

void BM_FirstCheckColdCache(benchmark::State& state) {
    VerifySet& set = Verify();
    CountingBatch& batch = *set.batch;
    const std::string cacheFile = CrcCache::CacheFilePath("Base", set.install + "PatchInfo/");
    uint64_t written = 0;
    for (auto _ : state) {
        state.PauseTiming();
        HY_OS::DeleteFile(cacheFile);
        uint64_t before = batch.Cache().BytesWritten();
        state.ResumeTiming();
        batch.Reset();
        batch.unchanged = 0;
        batch.AddPackage("Base", 1, true);
        // Every file goes through the HTTP client's check: slow on a loaded machine, and a run
        // still going would spoil the next one.
        if (!batch.RunBatch(3600000) || batch.batchFailure != 0 ||
            batch.unchanged != static_cast<size_t>(kVerifyFiles)) {
            state.SkipWithError("the check did not finish with every file current");
            break;
        }
        written = batch.Cache().BytesWritten() - before;
    }
    const double entries = kVerifyFiles;
    state.counters["cache_mb_written"] = static_cast<double>(written) / 1e6;
    state.counters["cache_mb_every_file"] = CrcCache::kEntryBytes * entries * (entries + 1) / 2 / 1e6;
    state.SetItemsProcessed(state.iterations() * kVerifyFiles);
}

}  // namespace

BENCHMARK(BM_StatWalk)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ReverifyWarmCache)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_FirstCheckColdCache)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();

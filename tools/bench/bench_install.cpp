// Installs from a build published by larkpublish and served by larkserver's patch role and HTTP
// server on loopback, against plain references run in the same process:
//   BM_FirstInstall       a 512 MiB, 5,000-file build installed from scratch, CRC checks included
//                         (bytes per second); the counters cache_mb_written and
//                         cache_mb_every_file are the CRC cache bytes the run wrote and what
//                         saving after every file would write;
//   BM_CurlSequential     libcurl fetching the same files one after another over one connection
//                         into files;
//   BM_UpdateOnePercent   a second build in which 1% of the files changed; the counter
//                         fetched_ratio is the bytes fetched over the changed files' bytes;
//   BM_CompleteInstallNoCache/sessions  a complete install of a 40,000-file build (1-8 KiB
//                         each) checked with no CRC cache, in 1 or 8 download sessions: every file
//                         goes to the HTTP client, which finds it current; ten runs, each a fresh launcher-style batch limited to 60 s
//                         (a run that does not end is reported as an error);
//   BM_PlainCrcPass       reading the same 40,000 files and computing their CRCs, nothing else;
//   BM_PythonCrcPass      the same pass written in Python with zlib.crc32 (each file opened,
//                         read whole and closed), timed inside the interpreter, so its start-up
//                         is not counted.
// The files live in temporary directories that are removed at the end.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <netinet/in.h>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "Crc.h"
#include "HYThread.h"
#include "HYTimer.h"
#include "OsFile.h"
#include "PatchServer.h"
#include "Publisher.h"
#include "RepositoryHttpServer.h"
#include "patcher_test_support.h"

namespace {

using namespace patchtest;

constexpr int kInstallFiles = 5000;
constexpr size_t kInstallBytes = size_t{512} << 20;
constexpr int kCompleteFiles = 40000;
constexpr uint32_t kRunLimitMs = 60000;

void LoadModulesOnce() {
    static const bool loaded = (LoadModules(), true);
    (void)loaded;
}

std::string InstallName(int i) {
    return "Data/Area" + std::to_string(i % 50) + "/chunk" + std::to_string(i) + ".bin";
}

// The file contents of a build: every file about 107 KB, 512 MiB in all. `variant` changes the
// files whose index is a multiple of 100 (1% of them).
std::string InstallContent(int i, int variant) {
    size_t size = kInstallBytes / kInstallFiles;
    std::string content =
        RandomBytes(64, static_cast<uint32_t>(i * 7 + (i % 100 == 0 ? variant : 0)));
    content.reserve(size);
    while (content.size() < size)
        content += content.substr(0, std::min(content.size(), size - content.size()));
    return content;
}

// A build published by larkpublish and served by larkserver's patch role with its HTTP server.
struct InstallSet {
    TempDir dir;
    std::string install = dir.Path("game") + "/";
    larkpublish::PublishOptions options;
    larkpublish::PublishResult published;
    std::unique_ptr<RepositoryHttpServer> http;
    std::unique_ptr<PatchServer> patch;
    uint64_t totalBytes = 0;

    InstallSet() {
        LoadModulesOnce();
        WriteFile(dir / "manifest.txt", "package Base required\nplain Data/\n");
        options.buildFolder = dir / "build";
        options.manifestPath = dir / "manifest.txt";
        options.repository = dir / "repo";
        Serve(0);
        http = std::make_unique<RepositoryHttpServer>(options.repository);
        http->Start("127.0.0.1", 0);
        patch = std::make_unique<PatchServer>(options.repository,
                                              "http://127.0.0.1:" + std::to_string(http->Port()));
        std::string error;
        patch->LoadRepository(error);
        patch->Listen(HYInetAddress(INADDR_LOOPBACK, 0));
    }
    // Publishes build `variant` (0 the first build).
    void Serve(int variant) {
        totalBytes = 0;
        for (int i = 0; i < kInstallFiles; ++i) {
            if (variant != 0 && i % 100 != 0) continue;
            std::string content = InstallContent(i, variant);
            totalBytes += content.size();
            WriteFile(options.buildFolder + "/" + InstallName(i), content);
        }
        std::string error;
        published = {};
        if (!larkpublish::Publish(options, published, error))
            std::fprintf(stderr, "publish: %s\n", error.c_str());
    }
    uint64_t cacheBytesWritten = 0;

    // A fresh launcher run patching "Base" into the install folder.
    RecordingBatch::PackageOutcome Patch(benchmark::State& state, uint32_t limitMs = 600000) {
        RecordingBatch batch;
        batch.Setup(install, patch->Port());
        batch.AddPackage("Base", 1, true);
        if (!batch.RunBatch(limitMs) || batch.batchFailure != 0 || batch.outcomes.empty()) {
            state.SkipWithError("the patch failed");
            return {};
        }
        cacheBytesWritten = batch.Cache().BytesWritten();
        return batch.outcomes[0];
    }
};

void BM_FirstInstall(benchmark::State& state) {
    InstallSet set;
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove_all(set.install);
        state.ResumeTiming();
        RecordingBatch::PackageOutcome outcome = set.Patch(state);
        if (outcome.altered != kInstallFiles) state.SkipWithError("not every file was fetched");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * set.totalBytes));
    const double entries = kInstallFiles;
    state.counters["cache_mb_written"] = static_cast<double>(set.cacheBytesWritten) / 1e6;
    state.counters["cache_mb_every_file"] =
        CrcCache::kEntryBytes * entries * (entries + 1) / 2 / 1e6;
}

size_t WriteToFile(char* data, size_t size, size_t count, void* file) {
    return std::fwrite(data, size, count, static_cast<FILE*>(file)) * size;
}

void BM_CurlSequential(benchmark::State& state) {
    InstallSet set;
    std::string target = set.dir.Path("curl") + "/";
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove_all(target);
        state.ResumeTiming();
        CURL* curl = curl_easy_init();
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteToFile);
        curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
        for (const larkpublish::PublishedFile& file : set.published.files) {
            std::string path = target + file.tarFileName;
            HY_OS::CreateDirectories(HY_OS::DirectoryPart(path));
            FILE* out = std::fopen(path.c_str(), "wb");
            std::string url =
                "http://127.0.0.1:" + std::to_string(set.http->Port()) + "/" + file.srcFileName;
            curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
            curl_easy_setopt(curl, CURLOPT_WRITEDATA, out);
            CURLcode result = curl_easy_perform(curl);
            std::fclose(out);
            if (result != CURLE_OK) state.SkipWithError("curl failed");
        }
        curl_easy_cleanup(curl);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * set.totalBytes));
}

void BM_UpdateOnePercent(benchmark::State& state) {
    InstallSet set;
    set.Patch(state);  // the first build is installed
    set.Serve(1);
    uint64_t changedBytes = set.totalBytes;
    uint64_t fetched = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Back to the first build's files, so every iteration updates the same 1%.
        for (int i = 0; i < kInstallFiles; i += 100)
            WriteFile(set.install + InstallName(i), InstallContent(i, 0));
        state.ResumeTiming();
        RecordingBatch::PackageOutcome outcome = set.Patch(state);
        fetched += outcome.downloaded;
        if (outcome.altered != kInstallFiles / 100)
            state.SkipWithError("not exactly the changed files were fetched");
    }
    state.counters["fetched_ratio"] =
        static_cast<double>(fetched) / static_cast<double>(changedBytes * state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * changedBytes));
}

// A build of 40,000 small files (1-8 KiB), published and served, and the same files already in
// the install folder: a complete install that has lost its CRC cache.
struct CompleteSet {
    TempDir dir;
    std::string install = dir.Path("game") + "/";
    std::vector<std::string> paths;
    uint64_t bytes = 0;
    std::unique_ptr<RepositoryHttpServer> http;
    std::unique_ptr<PatchServer> patch;

    CompleteSet() {
        LoadModulesOnce();
        WriteFile(dir / "manifest.txt", "package Base required\nplain Data/\n");
        larkpublish::PublishOptions options;
        options.buildFolder = dir / "build";
        options.manifestPath = dir / "manifest.txt";
        options.repository = dir / "repo";
        for (int i = 0; i < kCompleteFiles; ++i) {
            std::string name =
                "Data/Dir" + std::to_string(i % 200) + "/small" + std::to_string(i) + ".bin";
            std::string content = RandomBytes(
                1024 + static_cast<size_t>(i * 2654435761u % (7 * 1024)), static_cast<uint32_t>(i));
            WriteFile(options.buildFolder + "/" + name, content);
            WriteFile(install + name, content);
            paths.push_back(install + name);
            bytes += content.size();
        }
        larkpublish::PublishResult published;
        std::string error;
        if (!larkpublish::Publish(options, published, error))
            std::fprintf(stderr, "publish: %s\n", error.c_str());
        http = std::make_unique<RepositoryHttpServer>(options.repository);
        http->Start("127.0.0.1", 0);
        patch = std::make_unique<PatchServer>(options.repository,
                                              "http://127.0.0.1:" + std::to_string(http->Port()));
        patch->LoadRepository(error);
        patch->Listen(HYInetAddress(INADDR_LOOPBACK, 0));
    }
};

CompleteSet& Complete() {
    static CompleteSet set;
    return set;
}

// Runs the batch the way the launcher's loop does, waiting in the thread's loop between events
// rather than polling it, until the batch ends or `limitMs` pass: false on time-out.
bool RunBlocking(RecordingBatch& batch, uint32_t limitMs) {
    bool timedOut = false;
    CallbackTimer limit([&] { timedOut = true; }, "run limit", __FILE__, __LINE__);
    limit.StartTimer(limitMs);
    batch.finished = false;
    if (!batch.Start()) return false;
    HYThread* thread = HYThread::Current();
    while (!batch.finished && !timedOut) thread->RunOnce(true, true);
    limit.Stop();
    return batch.finished;
}

void BM_PlainCrcPass(benchmark::State& state) {
    CompleteSet& set = Complete();
    for (auto _ : state) {
        uint32_t all = 0;
        for (const std::string& path : set.paths) all ^= Crc(ReadFile(path));
        benchmark::DoNotOptimize(all);
    }
    state.SetItemsProcessed(state.iterations() * kCompleteFiles);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * set.bytes));
}

// The Python pass prints the seconds its loop took; nothing else is timed.
constexpr const char* kPythonCrcPass = R"(
import sys, time, zlib
paths = [line.rstrip('\n') for line in open(sys.argv[1], encoding='utf-8')]
start = time.perf_counter()
crc = 0
for path in paths:
    with open(path, 'rb') as f:
        crc ^= zlib.crc32(f.read())
print(time.perf_counter() - start)
)";

void BM_PythonCrcPass(benchmark::State& state) {
    CompleteSet& set = Complete();
    std::string list = set.dir.Path("paths.txt");
    std::string script = set.dir.Path("crc_pass.py");
    std::string all;
    for (const std::string& path : set.paths) all += path + "\n";
    WriteFile(list, all);
    WriteFile(script, kPythonCrcPass);
    std::string command = "python3 '" + script + "' '" + list + "'";
    for (auto _ : state) {
        FILE* pipe = popen(command.c_str(), "r");
        double seconds = -1;
        if (pipe != nullptr) {
            if (std::fscanf(pipe, "%lf", &seconds) != 1) seconds = -1;
            pclose(pipe);
        }
        if (seconds < 0) {
            state.SkipWithError("python3 did not run the pass");
            break;
        }
        state.SetIterationTime(seconds);
    }
    state.SetItemsProcessed(state.iterations() * kCompleteFiles);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * set.bytes));
}

void BM_CompleteInstallNoCache(benchmark::State& state) {
    CompleteSet& set = Complete();
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove_all(set.install + "PatchInfo");
        state.ResumeTiming();
        RecordingBatch batch(static_cast<int>(state.range(0)));
        batch.Setup(set.install, set.patch->Port());
        batch.AddPackage("Base", 1, true);
        bool ended = RunBlocking(batch, kRunLimitMs);
        if (!ended) {
            state.SkipWithError("the run did not end within 60 s");
            break;
        }
        if (batch.batchFailure != 0 || batch.outcomes.empty() || batch.outcomes[0].altered != 0 ||
            batch.Count("unchanged:") != static_cast<size_t>(kCompleteFiles)) {
            state.SkipWithError("not every file was reported current");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kCompleteFiles);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * set.bytes));
}

}  // namespace

BENCHMARK(BM_FirstInstall)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_CurlSequential)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_UpdateOnePercent)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_PlainCrcPass)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_PythonCrcPass)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_CompleteInstallNoCache)
    ->Arg(1)
    ->Arg(8)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(10);

BENCHMARK_MAIN();

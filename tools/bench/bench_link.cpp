// First installs of a 2,000-file, 250 MB build (125 KB a file) published by larkpublish and
// served by larkserver's HTTP server, through a link with round trips and a bottleneck rate made
// by a delaying proxy on loopback, against libcurl in the same run:
//   BM_LinkInstall/rtt/mbit/sessions   the launcher's batch patcher with that many download
//                                      sessions (rtt 0: straight to the server, no proxy);
//   BM_LinkCurlSequential/rtt/mbit     libcurl fetching the files one after another over one
//                                      connection into files, no sync;
//   BM_LinkCurlParallel/rtt/mbit       libcurl fetching them 8 at a time (as curl --parallel
//                                      --parallel-max 8).
// The counter floor_s is the link's floor for the run: bytes ÷ rate plus a connection set-up.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <netinet/in.h>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "LinkProxy.h"
#include "OsFile.h"
#include "PatchServer.h"
#include "Publisher.h"
#include "RepositoryHttpServer.h"
#include "patcher_test_support.h"

namespace {

using namespace patchtest;

// With kFileBytes the set totals 2000 × 125,000 = 250,000,000 bytes; BM_LinkInstall requires
// exactly kFiles altered files, so a partial install counts as a failure.
constexpr int kFiles = 2000;
constexpr size_t kFileBytes = 125000;

// Seeds 4096 random bytes from i*13+5, so every file differs, then appends a prefix of itself
// until the size reaches kFileBytes exactly: 4096 → 8192 → … → 65536, then only 125,000 − 65,536 =
// 59,464 bytes are appended, giving 125,000. The content repeats every 4096 bytes.
std::string FileContent(int i) {
    std::string content = RandomBytes(4096, static_cast<uint32_t>(i * 13 + 5));
    content.reserve(kFileBytes);
    while (content.size() < kFileBytes)
        content += content.substr(0, std::min(content.size(), kFileBytes - content.size()));
    return content;
}

// Built once through Set(): writes and publishes the build into a temporary repository, then
// serves that repository over HTTP on loopback; bytes is the sum of the generated file sizes that
// Report uses.
struct LinkSet {
    TempDir dir;
    larkpublish::PublishResult published;
    std::unique_ptr<RepositoryHttpServer> http;
    uint64_t bytes = 0;

    LinkSet() {
        LoadModules();
        WriteFile(dir / "manifest.txt", "package Base required\nplain Data/\n");
        larkpublish::PublishOptions options;
        options.buildFolder = dir / "build";
        options.manifestPath = dir / "manifest.txt";
        options.repository = dir / "repo";
        for (int i = 0; i < kFiles; ++i) {
            std::string content = FileContent(i);
            bytes += content.size();
            // i % 40 spreads the files over 40 Zone folders, 50 files in each.
            WriteFile(options.buildFolder + "/Data/Zone" + std::to_string(i % 40) + "/part" +
                          std::to_string(i) + ".bin",
                      content);
        }
        std::string error;
        // A publish failure is only printed; the constructor carries on and starts the server on
        // whatever the repository holds.
        if (!larkpublish::Publish(options, published, error))
            std::fprintf(stderr, "publish: %s\n", error.c_str());
        // Once published, the build folder is deleted; only dir/repo is left, and both the HTTP
        // server and each PatchServer read it.
        std::filesystem::remove_all(options.buildFolder);
        http = std::make_unique<RepositoryHttpServer>(options.repository);
        // Port 0 lets the system choose a free port, read back later through Port().
        http->Start("127.0.0.1", 0);
    }
    std::string Repository() const { return dir / "repo"; }
};

// A function-local static, so the 250 MB set is built by the first benchmark that runs and shared
// by every later benchmark and repetition.
LinkSet& Set() {
    static LinkSet set;
    return set;
}

// The link of a benchmark: the proxy in front of the server, or the server itself for rtt 0.
struct Link {
    // Stays null for rtt 0, and port then keeps the server's own port.
    std::unique_ptr<LinkProxy> proxy;
    uint16_t port;
    // range(0) is the round trip in ms and range(1) the bottleneck in Mbit/s, turned into bytes
    // per second: 100 Mbit gives 100 × 1,000,000 / 8 = 12,500,000 B/s. The proxy lives as long as
    // this object, that is, for the whole benchmark function.
    Link(const benchmark::State& state, uint16_t serverPort) : port(serverPort) {
        if (state.range(0) == 0) return;
        proxy = std::make_unique<LinkProxy>(serverPort, static_cast<uint32_t>(state.range(0)),
                                            static_cast<uint64_t>(state.range(1)) * 1000000 / 8);
        port = proxy->Port();
    }
};

// floor_s is bytes ÷ rate plus two round trips. For {80, 100}: 250,000,000 / 12,500,000 = 20 s,
// plus 2 × 80 / 1000 = 0.16 s, giving 20.16 s. A rate of 0 drops the byte term, so {20, 0} gives
// only 0.04 s. connections is the proxy's count, or 0 without a proxy.
void Report(benchmark::State& state, uint64_t bytes, int connections) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    double rate = static_cast<double>(state.range(1)) * 1e6 / 8;
    double floor = (rate > 0 ? static_cast<double>(bytes) / rate : 0) + 2 * state.range(0) / 1000.0;
    state.counters["floor_s"] = floor;
    state.counters["connections"] = connections;
}

// The PatchServer reads the same repository but is given an HTTP base URL on link.port, so file
// downloads pass through the proxy while the batch talks to the PatchServer directly on loopback.
void BM_LinkInstall(benchmark::State& state) {
    LinkSet& set = Set();
    Link link(state, set.http->Port());
    PatchServer patch(set.Repository(), "http://127.0.0.1:" + std::to_string(link.port));
    std::string error;
    patch.LoadRepository(error);
    patch.Listen(HYInetAddress(INADDR_LOOPBACK, 0));
    TempDir target;
    std::string install = target.Path("game") + "/";
    for (auto _ : state) {
        // Removing the previous install is left out of the timing, so every timed iteration is a
        // first install; batch setup is timed.
        state.PauseTiming();
        std::filesystem::remove_all(install);
        state.ResumeTiming();
        // range(2) is the number of download sessions.
        RecordingBatch batch(static_cast<int>(state.range(2)));
        batch.Setup(install, patch.Port());
        batch.AddPackage("Base", 1, true);
        // Any of these conditions, including fewer than kFiles altered files in the first outcome,
        // reports an error and leaves the loop.
        if (!batch.RunBatch(900000) || batch.batchFailure != 0 || batch.outcomes.empty() ||
            batch.outcomes[0].altered != kFiles) {
            state.SkipWithError("the install failed");
            break;
        }
    }
    Report(state, set.bytes, link.proxy ? static_cast<int>(link.proxy->Connections()) : 0);
}

// The libcurl write callback: returns the number of bytes fwrite stored, and libcurl aborts the
// transfer when that is less than size × count.
size_t WriteToFile(char* data, size_t size, size_t count, void* file) {
    return std::fwrite(data, size, count, static_cast<FILE*>(file)) * size;
}

struct CurlFetch {
    CURL* curl;
    FILE* out;
};

// NOPROXY "*" keeps libcurl from routing through any proxy named in the environment, so requests
// go straight to link.port.
CURL* NewCurl() {
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteToFile);
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    return curl;
}

// The file lands at target + tarFileName, after its parent folders are created.
FILE* OpenTarget(const std::string& target, const larkpublish::PublishedFile& file) {
    std::string path = target + file.tarFileName;
    HY_OS::CreateDirectories(HY_OS::DirectoryPart(path));
    return std::fopen(path.c_str(), "wb");
}

// Files are requested by srcFileName at the root of the HTTP server or proxy.
std::string UrlOf(uint16_t port, const larkpublish::PublishedFile& file) {
    return "http://127.0.0.1:" + std::to_string(port) + "/" + file.srcFileName;
}

void BM_LinkCurlSequential(benchmark::State& state) {
    LinkSet& set = Set();
    Link link(state, set.http->Port());
    TempDir dir;
    std::string target = dir.Path("curl") + "/";
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove_all(target);
        state.ResumeTiming();
        // One easy handle serves every file of the iteration, so libcurl can keep the connection
        // open between requests.
        CURL* curl = NewCurl();
        for (const larkpublish::PublishedFile& file : set.published.files) {
            FILE* out = OpenTarget(target, file);
            std::string url = UrlOf(link.port, file);
            curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
            curl_easy_setopt(curl, CURLOPT_WRITEDATA, out);
            CURLcode result = curl_easy_perform(curl);
            std::fclose(out);
            // A failed transfer marks the benchmark as skipped, but the loop still fetches the
            // remaining files.
            if (result != CURLE_OK) state.SkipWithError("curl failed");
        }
        curl_easy_cleanup(curl);
    }
    Report(state, set.bytes, link.proxy ? static_cast<int>(link.proxy->Connections()) : 0);
}

// A multi handle limited to kParallel connections; running pairs each active easy handle with its
// output file, and finished handles move to idle for reuse by later files.
void BM_LinkCurlParallel(benchmark::State& state) {
    LinkSet& set = Set();
    Link link(state, set.http->Port());
    TempDir dir;
    std::string target = dir.Path("curl") + "/";
    constexpr size_t kParallel = 8;
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove_all(target);
        state.ResumeTiming();
        CURLM* multi = curl_multi_init();
        curl_multi_setopt(multi, CURLMOPT_MAX_TOTAL_CONNECTIONS, static_cast<long>(kParallel));
        std::vector<CURL*> idle;
        std::vector<CurlFetch> running;
        size_t next = 0;
        const auto& files = set.published.files;
        int active = 0;
        do {
            // Tops up to kParallel transfers before each perform step, in the order of the
            // published file list.
            while (running.size() < kParallel && next < files.size()) {
                CURL* curl = idle.empty() ? NewCurl() : idle.back();
                if (!idle.empty()) idle.pop_back();
                FILE* out = OpenTarget(target, files[next]);
                std::string url = UrlOf(link.port, files[next]);
                curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
                curl_easy_setopt(curl, CURLOPT_WRITEDATA, out);
                curl_multi_add_handle(multi, curl);
                running.push_back({curl, out});
                ++next;
            }
            // Advances every transfer as far as it can go without waiting.
            curl_multi_perform(multi, &active);
            int left = 0;
            // Drains the completion messages: each finished handle's file is closed and the handle
            // is taken off the multi handle and parked in idle.
            while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
                if (message->msg != CURLMSG_DONE) continue;
                if (message->data.result != CURLE_OK) state.SkipWithError("curl failed");
                for (size_t i = 0; i < running.size(); ++i) {
                    if (running[i].curl != message->easy_handle) continue;
                    std::fclose(running[i].out);
                    curl_multi_remove_handle(multi, running[i].curl);
                    idle.push_back(running[i].curl);
                    running.erase(running.begin() + static_cast<long>(i));
                    break;
                }
            }
            // Waits up to 100 ms for activity on the transfers' sockets before the next pass.
            if (!running.empty()) curl_multi_poll(multi, nullptr, 0, 100, nullptr);
        } while (!running.empty() || next < files.size());
        for (CURL* curl : idle) curl_easy_cleanup(curl);
        curl_multi_cleanup(multi);
    }
    Report(state, set.bytes, link.proxy ? static_cast<int>(link.proxy->Connections()) : 0);
}

// Each case is one real-time iteration, repeated three times with only the aggregates reported.
// Arguments are {rtt ms, Mbit/s, sessions}: rtt 0 goes straight to the server, and Mbit 0 leaves
// Report without a byte term.
void LinkArgs(benchmark::internal::Benchmark* b, bool sessions) {
    b->UseRealTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->Repetitions(3)
        ->ReportAggregatesOnly(true);
    if (sessions) {
        b->Args({0, 0, 1})->Args({0, 0, 8})->Args({20, 0, 8})->Args({80, 100, 8});
    } else {
        b->Args({0, 0})->Args({20, 0})->Args({80, 100});
    }
}

}  // namespace

BENCHMARK(BM_LinkInstall)->Apply([](benchmark::internal::Benchmark* b) { LinkArgs(b, true); });
BENCHMARK(BM_LinkCurlSequential)->Apply([](benchmark::internal::Benchmark* b) {
    b->UseRealTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->Repetitions(3)
        ->ReportAggregatesOnly(true);
    // The sequential fetch is run only straight against the server.
    b->Args({0, 0});
});
BENCHMARK(BM_LinkCurlParallel)->Apply([](benchmark::internal::Benchmark* b) {
    LinkArgs(b, false);
});

BENCHMARK_MAIN();

// Serving speed of the repository's HTTP server (files read from disk as they are sent) against
// the in-memory loopback server of the HTTP tests, both fetched whole and by 64 KiB ranges with
// plain libcurl over one kept-alive connection, in this process; and a build's worth of small
// files (2,000 of 1-64 KiB) fetched one after another over one kept-alive connection from the
// repository's server and from nginx serving the same files (BM_KeepAlive_*): an answer that
// waits on the client's delayed acknowledgement shows here as tens of milliseconds per file.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <chrono>
#include <string>
#include <vector>

#include "OsFile.h"
#include "RepositoryHttpServer.h"
#include "http_test_support.h"
#include "nginx_server.h"
#include "test_http_server.h"

namespace {

constexpr size_t kFileSize = 16 << 20;
constexpr size_t kRange = 64 << 10;

size_t Discard(char*, size_t size, size_t count, void* received) {
    *static_cast<size_t*>(received) += size * count;
    return size * count;
}

struct Servers {
    Servers() : content(RandomBytes(kFileSize, 7)), repository(dir.Path()) {
        KeepLoopbackOffProxies();
        WriteFile(dir / "big.bin", content);
        memory.SetFile("/big.bin", content);
        repository.Start("127.0.0.1", 0);
    }
    TempDir dir;
    std::string content;
    TestHttpServer memory;
    RepositoryHttpServer repository;
};

Servers& Shared() {
    static Servers servers;
    return servers;
}

// Fetches the file whole (`ranged` false) or in 64 KiB ranges on one connection.
void Fetch(benchmark::State& state, uint16_t port, bool ranged) {
    CURL* curl = curl_easy_init();
    size_t received = 0;
    std::string url = "http://127.0.0.1:" + std::to_string(port) + "/big.bin";
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Discard);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &received);
    for (auto _ : state) {
        received = 0;
        if (!ranged) {
            curl_easy_setopt(curl, CURLOPT_RANGE, nullptr);
            if (curl_easy_perform(curl) != CURLE_OK) state.SkipWithError("fetch failed");
        } else {
            for (size_t at = 0; at < kFileSize; at += kRange) {
                std::string range = std::to_string(at) + "-" + std::to_string(at + kRange - 1);
                curl_easy_setopt(curl, CURLOPT_RANGE, range.c_str());
                if (curl_easy_perform(curl) != CURLE_OK) state.SkipWithError("fetch failed");
            }
        }
        if (received != kFileSize) state.SkipWithError("short answer");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
    curl_easy_cleanup(curl);
}

void BM_InMemoryServer_Whole(benchmark::State& state) {
    Fetch(state, Shared().memory.Port(), false);
}
void BM_RepositoryServer_Whole(benchmark::State& state) {
    Fetch(state, Shared().repository.Port(), false);
}
void BM_InMemoryServer_Ranges(benchmark::State& state) {
    Fetch(state, Shared().memory.Port(), true);
}
void BM_RepositoryServer_Ranges(benchmark::State& state) {
    Fetch(state, Shared().repository.Port(), true);
}

// 2,000 files of 1 to 64 KiB, written into the repository's folder and into nginx's root.
struct ManyFiles {
    ManyFiles() : repository(dir.Path()) {
        KeepLoopbackOffProxies();
        nginxStarted = nginx.Start();
        for (int i = 0; i < kCount; ++i) {
            std::string name = "many/d" + std::to_string(i % 40) + "/f" + std::to_string(i) + ".bin";
            std::string content = RandomBytes(1024 + static_cast<size_t>(i * 7919) % (63 * 1024), static_cast<uint32_t>(i));
            HY_OS::CreateDirectories(HY_OS::DirectoryPart(dir / name));
            WriteFile(dir / name, content);
            nginx.PutFile("/" + name, content);
            names.push_back(name);
            bytes += content.size();
        }
        repository.Start("127.0.0.1", 0);
    }
    static constexpr int kCount = 2000;
    TempDir dir;
    RepositoryHttpServer repository;
    NginxServer nginx;
    bool nginxStarted = false;
    std::vector<std::string> names;
    size_t bytes = 0;
};

ManyFiles& Many() {
    static ManyFiles files;
    return files;
}

// Every file once, in order, over one connection.
void FetchAll(benchmark::State& state, const std::string& base) {
    ManyFiles& many = Many();
    CURL* curl = curl_easy_init();
    size_t received = 0;
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Discard);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &received);
    auto started = std::chrono::steady_clock::now();
    for (auto _ : state) {
        received = 0;
        for (const std::string& name : many.names) {
            std::string url = base + name;
            curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
            if (curl_easy_perform(curl) != CURLE_OK) {
                state.SkipWithError("fetch failed");
                break;
            }
        }
        if (received != many.bytes) state.SkipWithError("short answers");
    }
    state.counters["ms_per_file"] =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count() /
        (static_cast<double>(state.iterations()) * ManyFiles::kCount);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * many.bytes));
    curl_easy_cleanup(curl);
}

void BM_KeepAlive_RepositoryServer(benchmark::State& state) {
    FetchAll(state, "http://127.0.0.1:" + std::to_string(Many().repository.Port()) + "/");
}
void BM_KeepAlive_Nginx(benchmark::State& state) {
    if (!Many().nginxStarted) {
        state.SkipWithError(("nginx: " + Many().nginx.Error()).c_str());
        return;
    }
    FetchAll(state, Many().nginx.Url("/"));
}

BENCHMARK(BM_InMemoryServer_Whole)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RepositoryServer_Whole)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_InMemoryServer_Ranges)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RepositoryServer_Ranges)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_KeepAlive_Nginx)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);
BENCHMARK(BM_KeepAlive_RepositoryServer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);

}  // namespace

BENCHMARK_MAIN();

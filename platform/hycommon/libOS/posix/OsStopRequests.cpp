#include "OsStopRequests.h"

#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <mutex>
#include <thread>

namespace HY_OS {

namespace {

std::mutex g_lock;
std::function<void(int)> g_onStop;
bool g_watching = false;

sigset_t StopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

// The same request again within this time is taken as the same one delivered twice: `timeout`,
// for one, signals both the program and its process group.
constexpr auto kRepeatWindow = std::chrono::milliseconds(1000);

void Watch(sigset_t set) {
    int handed = 0;
    auto first = std::chrono::steady_clock::time_point();
    for (;;) {
        int request = 0;
        if (sigwait(&set, &request) != 0) continue;
        if (handed != 0 && request == handed && std::chrono::steady_clock::now() - first < kRepeatWindow) continue;
        if (handed == 0) {
            handed = request;
            first = std::chrono::steady_clock::now();
            std::function<void(int)> onStop;
            {
                std::lock_guard<std::mutex> hold(g_lock);
                onStop = g_onStop;
            }
            if (onStop) onStop(request);
            continue;
        }
        // Asked again: the request takes its usual effect, on this thread.
        signal(request, SIG_DFL);
        sigset_t one;
        sigemptyset(&one);
        sigaddset(&one, request);
        pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
        raise(request);
    }
}

}  // namespace

bool WatchStopRequests(std::function<void(int)> onStop) {
    std::lock_guard<std::mutex> hold(g_lock);
    g_onStop = std::move(onStop);
    if (g_watching) return true;
    sigset_t set = StopSignals();
    if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) return false;
    try {
        std::thread(Watch, set).detach();
    } catch (...) {
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
        return false;
    }
    g_watching = true;
    return true;
}

}  // namespace HY_OS

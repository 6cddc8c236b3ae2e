#include "OsStopRequests.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>

namespace HY_OS {

namespace {

std::mutex g_lock;
std::function<void(int)> g_onStop;
bool g_watching = false;
// The handler's only work: the request's number into a pipe that the watcher thread reads.
int g_pipe[2] = {-1, -1};

// The same request again within this time is taken as the same one delivered twice: `timeout`,
// for one, signals both the program and its process group.
constexpr auto kRepeatWindow = std::chrono::milliseconds(1000);
constexpr int kRequests[] = {SIGINT, SIGTERM};

void OnRequest(int request) {
    int saved = errno;
    unsigned char number = static_cast<unsigned char>(request);
    ssize_t ignored = ::write(g_pipe[1], &number, 1);
    (void)ignored;
    errno = saved;
}

void Watch() {
    int handed = 0;
    auto first = std::chrono::steady_clock::time_point();
    for (;;) {
        unsigned char number = 0;
        ssize_t got = ::read(g_pipe[0], &number, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got != 1) return;
        int request = number;
        if (handed != 0 && request == handed &&
            std::chrono::steady_clock::now() - first < kRepeatWindow)
            continue;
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
        // Asked again: the request takes its usual effect.
        ::signal(request, SIG_DFL);
        ::raise(request);
    }
}

}  // namespace

bool WatchStopRequests(std::function<void(int)> onStop) {
    std::lock_guard<std::mutex> hold(g_lock);
    g_onStop = std::move(onStop);
    if (g_watching) return true;
    if (::pipe2(g_pipe, O_CLOEXEC) != 0) return false;
    try {
        std::thread(Watch).detach();
    } catch (...) {
        ::close(g_pipe[0]);
        ::close(g_pipe[1]);
        g_pipe[0] = g_pipe[1] = -1;
        return false;
    }
    struct sigaction action {};
    action.sa_handler = &OnRequest;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int request : kRequests) ::sigaction(request, &action, nullptr);
    g_watching = true;
    return true;
}

}  // namespace HY_OS

#include "OsStopRequests.h"

#include <windows.h>

#include <atomic>
#include <csignal>
#include <mutex>

namespace HY_OS {

namespace {

std::mutex g_lock;
std::function<void(int)> g_onStop;
bool g_watching = false;
std::atomic<int> g_handed{0};

// Console control events arrive on a thread the system makes for each of them.
BOOL WINAPI OnConsoleControl(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT)
        return FALSE;
    // Asked again: the system's own handling ends the process.
    if (g_handed.fetch_add(1) != 0) return FALSE;
    std::function<void(int)> onStop;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        onStop = g_onStop;
    }
    if (onStop) onStop(SIGINT);
    return TRUE;
}

}  // namespace

bool WatchStopRequests(std::function<void(int)> onStop) {
    std::lock_guard<std::mutex> hold(g_lock);
    g_onStop = std::move(onStop);
    if (g_watching) return true;
    if (!SetConsoleCtrlHandler(OnConsoleControl, TRUE)) return false;
    g_watching = true;
    return true;
}

}  // namespace HY_OS

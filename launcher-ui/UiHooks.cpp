/*
 * Holds the process-wide hooks and starts xdg-open for an address without waiting. A child watch
 * on the main loop reaps the process and calls the failure callback when it exits unsuccessfully.
 */
#include "UiHooks.h"

#include <glib.h>

#include <memory>

namespace LarkUi {

UiHooks& Hooks() {
    // One instance for the process, made on first use.
    static UiHooks hooks;
    return hooks;
}

namespace {

struct Opening {
    std::string address;
    OpenFailed failed;
};

void OnHandlerEnded(GPid pid, gint status, gpointer data) {
    auto* opening = static_cast<Opening*>(data);
    g_spawn_close_pid(pid);
    // A nonzero exit or a signal fails the check; the pid is closed in either case.
    if (!g_spawn_check_wait_status(status, nullptr) && opening->failed)
        opening->failed(opening->address);
}

}  // namespace

bool OpenWithSystemBrowser(const char* address, OpenFailed failed) {
    char* argv[] = {const_cast<char*>("xdg-open"), const_cast<char*>(address), nullptr};
    GPid pid = 0;
    GError* error = nullptr;
    // The child is not reaped automatically; the watch below reaps it and reads its status.
    gboolean started = g_spawn_async(nullptr, argv, nullptr,
                                     GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD),
                                     nullptr, nullptr, &pid, &error);
    if (!started) {
        g_error_free(error);
        return false;
    }
    // The handler's status arrives through the main loop, which also reaps it.
    auto opening = std::make_unique<Opening>(Opening{address, std::move(failed)});
    // The watch owns the Opening: the destroy notify deletes it once the watch is removed after
    // the exit has been reported.
    g_child_watch_add_full(
        G_PRIORITY_DEFAULT, pid, &OnHandlerEnded, opening.release(),
        [](gpointer data) { std::unique_ptr<Opening>(static_cast<Opening*>(data)); });
    return true;
}

}  // namespace LarkUi

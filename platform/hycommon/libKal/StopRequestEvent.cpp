/*
 * Routes stop requests from any thread to the latest StopRequestEvent, under one global lock. A
 * request with no listener sets g_unheard, and the next constructor takes it up. Delivery signals
 * a CallbackEvent, which runs onStop on the thread that made the listener.
 */
#include "StopRequestEvent.h"

#include <mutex>

#include "HYEvent.h"
#include "OsStopRequests.h"

namespace {

std::mutex g_lock;
StopRequestEvent* g_listener = nullptr;
// A request that came while nobody listened is kept for the next listener.
bool g_unheard = false;

}  // namespace

StopRequestEvent::StopRequestEvent(std::function<void()> onStop) {
    m_event = std::make_unique<CallbackEvent>(
        [this, onStop = std::move(onStop)] {
            if (onStop) onStop();
        },
        "StopRequestEvent", __FILE__, __LINE__);
    std::lock_guard<std::mutex> hold(g_lock);
    g_listener = this;
    if (g_unheard) {
        g_unheard = false;
        m_requested = true;
        m_event->Signal();
    }
}

StopRequestEvent::~StopRequestEvent() {
    std::lock_guard<std::mutex> hold(g_lock);
    // Cleared only while it still points here, so destroying an older listener leaves a newer one
    // registered.
    if (g_listener == this) g_listener = nullptr;
    m_event.reset();
}

bool StopRequestEvent::WatchProcess() {
    return HY_OS::WatchStopRequests([](int) { Request(); });
}

void StopRequestEvent::Request() {
    std::lock_guard<std::mutex> hold(g_lock);
    if (!g_listener) {
        g_unheard = true;
        return;
    }
    g_listener->m_requested = true;
    g_listener->m_event->Signal();
}

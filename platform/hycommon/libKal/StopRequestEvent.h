// A stop asked for from outside the process (Ctrl-C, SIGTERM; see HY_OS::WatchStopRequests),
// delivered as a queued event to the thread that waits for it, so that a thread blocked in its
// loop wakes up and ends its run in order.
#pragma once

#include <atomic>
#include <functional>
#include <memory>

class CallbackEvent;

class StopRequestEvent {
  public:
    // Made on the thread that is to hear of the stop; `onStop` runs there, once per request. Only
    // the latest StopRequestEvent alive hears of requests.
    explicit StopRequestEvent(std::function<void()> onStop);
    ~StopRequestEvent();
    StopRequestEvent(const StopRequestEvent&) = delete;
    StopRequestEvent& operator=(const StopRequestEvent&) = delete;

    // Starts watching the process's stop requests: false when the watcher could not be started.
    static bool WatchProcess();
    // Delivers a stop request as the watcher does (any thread).
    static void Request();

    bool Requested() const { return m_requested.load(); }

  private:
    std::unique_ptr<CallbackEvent> m_event;
    std::atomic<bool> m_requested{false};
};

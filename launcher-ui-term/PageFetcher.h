// Runs page fetches on threads of their own, so the window's loop never waits for a server. One
// fetch at a time counts: starting another abandons the running one (it is told to stop, and its
// outcome is never reported). A fetch that has not ended within the time limit is abandoned and
// reported as failed. The loop asks for the outcome (TakeResult) on its own thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "PageFetch.h"
#include "PageText.h"

namespace LarkTerm {

struct PageOutcome {
    std::string address;  // as requested
    FetchedPage fetched;  // body, type and failure as fetched
    PageText text;        // the page read, when it was fetched
};

class PageFetcher {
  public:
    // How long the loop may sleep while a fetch runs before it looks for the outcome again.
    static constexpr int kLookAgainMs = 25;

    // Sets the HTTP library up on the calling thread (the loop's).
    PageFetcher(std::string webRoot, PageLimits limits);
    // Tells every running fetch to stop and waits for their threads.
    ~PageFetcher();
    PageFetcher(const PageFetcher&) = delete;
    PageFetcher& operator=(const PageFetcher&) = delete;

    void Start(const std::string& address, uint64_t nowMs);
    bool Running() const { return m_current != nullptr; }
    // The outcome of the running fetch once it has ended or its time is up; false before.
    bool TakeResult(PageOutcome& outcome, uint64_t nowMs);
    // Milliseconds until TakeResult is worth calling again; -1 when no fetch runs.
    int DueInMs(uint64_t nowMs) const;

    const PageLimits& Limits() const { return m_limits; }

  private:
    // A fetch's thread, once done, waits to be released before it ends, so that it is joined, not
    // left ended and unjoined, should the process exit in between.
    struct Job {
        std::thread thread;
        std::atomic<bool> abort{false};
        std::atomic<bool> done{false};
        PageOutcome outcome;  // written by the thread before `done`
        uint64_t deadlineMs = 0;
        std::mutex lock;
        std::condition_variable wake;
        bool released = false;
    };
    static void Join(Job& job);
    void Abandon();
    void ReapAbandoned(bool wait);
    // Stops every fetch and waits for its thread: at the window's end, or when the process exits
    // with the window open (the launcher may end from inside a Tick), before the objects the
    // threads use are torn down.
    void StopAll();
    static void StopAllAtExit();

    std::string m_webRoot;
    PageLimits m_limits;
    std::shared_ptr<HY_OS::HttpInternet> m_internet;
    std::unique_ptr<Job> m_current;
    std::vector<std::unique_ptr<Job>> m_abandoned;
};

}  // namespace LarkTerm

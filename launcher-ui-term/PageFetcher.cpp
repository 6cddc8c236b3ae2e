/*
 * Keeps page fetches off the loop's thread. Start launches one thread per fetch, which calls
 * FetchPage and then turns the page into text. TakeResult collects the outcome once the thread is
 * done, or reports a time-out when the deadline passes. The fetcher owns each Job: m_current holds
 * the one that counts, and m_abandoned holds those told to stop, which are joined once done or
 * waited for at the end. A process-wide registry lets an atexit handler stop the threads of every
 * live fetcher.
 */
#include "PageFetcher.h"

#include <cstdlib>
#include <set>

#include "Navigator.h"

namespace LarkTerm {

namespace {

// Only a fetched page is read. "text/plain" goes to the plain reader; every other type, an empty
// one included, goes to the HTML reader with the page's charset and address.
void ReadPage(PageOutcome& outcome) {
    const FetchedPage& fetched = outcome.fetched;
    if (!fetched.ok) return;
    if (fetched.contentType == "text/plain") {
        outcome.text = ReadPlainPage(fetched.body);
    } else {
        outcome.text = ReadHtmlPage(fetched.body, fetched.charset, outcome.address);
    }
}

// The fetchers of open windows. Never destroyed: it is used at exit.
struct LiveFetchers {
    std::mutex lock;
    std::set<PageFetcher*> all;
};

LiveFetchers& Live() {
    static LiveFetchers* live = new LiveFetchers;
    return *live;
}

}  // namespace

PageFetcher::PageFetcher(std::string webRoot, PageLimits limits)
    : m_webRoot(std::move(webRoot)), m_limits(limits), m_internet(OpenPageInternet(limits)) {
    // Registered after the libraries' own static objects exist, so it runs before they go.
    static const bool registered = std::atexit(&PageFetcher::StopAllAtExit) == 0;
    (void)registered;
    std::lock_guard<std::mutex> hold(Live().lock);
    Live().all.insert(this);
}

// The fetcher leaves the registry under its lock before stopping, so the atexit handler cannot
// reach it while it is destroyed. StopAll then waits for every thread, because each one holds a
// raw pointer to its Job.
PageFetcher::~PageFetcher() {
    {
        std::lock_guard<std::mutex> hold(Live().lock);
        Live().all.erase(this);
    }
    StopAll();
}

void PageFetcher::StopAll() {
    Abandon();
    ReapAbandoned(true);
}

void PageFetcher::StopAllAtExit() {
    // The registry lock is held while stopping, so no fetcher can leave the registry meanwhile.
    std::lock_guard<std::mutex> hold(Live().lock);
    for (PageFetcher* fetcher : Live().all) fetcher->StopAll();
}

// Abandons the previous fetch and joins, without waiting, any abandoned fetch that has finished.
// The thread gets its own copies of the root, limits and handle, and it touches only its Job
// through `raw`, which stays valid because a Job is joined before it is freed. Example deadline:
// 1000 + 10000 = 11000.
void PageFetcher::Start(const std::string& address, uint64_t nowMs) {
    Abandon();
    ReapAbandoned(false);
    auto job = std::make_unique<Job>();
    job->outcome.address = address;
    job->deadlineMs = nowMs + m_limits.timeLimitMs;
    Job* raw = job.get();
    std::string webRoot = m_webRoot;
    PageLimits limits = m_limits;
    std::shared_ptr<HY_OS::HttpInternet> internet = m_internet;
    raw->thread = std::thread([raw, webRoot, limits, internet] {
        raw->outcome.fetched =
            FetchPage(raw->outcome.address, webRoot, limits, internet, raw->abort);
        // An abandoned fetch does not read its page, since its outcome is never reported.
        if (!raw->abort.load()) ReadPage(raw->outcome);
        // This release store pairs with the acquire loads, so a reader that sees `done` also sees
        // the outcome.
        raw->done.store(true, std::memory_order_release);
        std::unique_lock<std::mutex> hold(raw->lock);
        raw->wake.wait(hold, [raw] { return raw->released; });
    });
    m_current = std::move(job);
}

bool PageFetcher::TakeResult(PageOutcome& outcome, uint64_t nowMs) {
    ReapAbandoned(false);
    if (!m_current) return false;
    if (m_current->done.load(std::memory_order_acquire)) {
        Join(*m_current);
        outcome = std::move(m_current->outcome);
        m_current.reset();
        return true;
    }
    // Example time-out text: a limit of 10000 ms gives "10 seconds", 1500 ms rounds up to "2
    // seconds", and 1000 ms gives "1 second".
    if (nowMs < m_current->deadlineMs) return false;
    outcome.address = m_current->outcome.address;
    outcome.fetched = FetchedPage();
    outcome.fetched.code = LarkUi::NE_Timeout;
    uint32_t seconds = (m_limits.timeLimitMs + 999) / 1000;
    outcome.fetched.reason = "it did not finish loading within " + std::to_string(seconds) +
                             (seconds == 1 ? " second" : " seconds");
    // The Job is abandoned rather than joined, so the loop does not wait on a thread still blocked
    // in the network.
    Abandon();
    return true;
}

// The sleep is capped at kLookAgainMs because a fetch can finish at any moment, and 0 asks for
// TakeResult at once. Example: 10 ms before the deadline gives 10, and 3000 ms before it gives 25.
int PageFetcher::DueInMs(uint64_t nowMs) const {
    if (!m_current) return -1;
    if (m_current->done.load(std::memory_order_acquire) || nowMs >= m_current->deadlineMs) return 0;
    uint64_t left = m_current->deadlineMs - nowMs;
    return left < kLookAgainMs ? static_cast<int>(left) : kLookAgainMs;
}

void PageFetcher::Join(Job& job) {
    {
        // `released` is set under the lock before the notify, so the thread's wait predicate sees
        // it whether the thread is waiting already or not yet.
        std::lock_guard<std::mutex> hold(job.lock);
        job.released = true;
    }
    job.wake.notify_all();
    job.thread.join();
}

void PageFetcher::Abandon() {
    if (!m_current) return;
    m_current->abort.store(true);
    m_abandoned.push_back(std::move(m_current));
}

// With `wait` false only finished jobs are joined, so the call never blocks; with `wait` true
// every job is joined, and each join waits for its thread to return.
void PageFetcher::ReapAbandoned(bool wait) {
    for (auto it = m_abandoned.begin(); it != m_abandoned.end();) {
        if (wait || (*it)->done.load(std::memory_order_acquire)) {
            Join(**it);
            it = m_abandoned.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace LarkTerm

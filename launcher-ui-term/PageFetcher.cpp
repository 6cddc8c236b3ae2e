#include "PageFetcher.h"

#include "Navigator.h"

namespace LarkTerm {

namespace {

void ReadPage(PageOutcome& outcome) {
    const FetchedPage& fetched = outcome.fetched;
    if (!fetched.ok) return;
    if (fetched.contentType == "text/plain") {
        outcome.text = ReadPlainPage(fetched.body);
    } else {
        outcome.text = ReadHtmlPage(fetched.body, fetched.charset, outcome.address);
    }
}

}  // namespace

PageFetcher::~PageFetcher() {
    Abandon();
    ReapAbandoned(true);
}

void PageFetcher::Start(const std::string& address, uint64_t nowMs) {
    Abandon();
    ReapAbandoned(false);
    auto job = std::make_unique<Job>();
    job->outcome.address = address;
    job->deadlineMs = nowMs + m_limits.timeLimitMs;
    Job* raw = job.get();
    std::string webRoot = m_webRoot;
    PageLimits limits = m_limits;
    raw->thread = std::thread([raw, webRoot, limits] {
        raw->outcome.fetched = FetchPage(raw->outcome.address, webRoot, limits, raw->abort);
        if (!raw->abort.load()) ReadPage(raw->outcome);
        raw->done.store(true, std::memory_order_release);
    });
    m_current = std::move(job);
}

bool PageFetcher::TakeResult(PageOutcome& outcome, uint64_t nowMs) {
    ReapAbandoned(false);
    if (!m_current) return false;
    if (m_current->done.load(std::memory_order_acquire)) {
        m_current->thread.join();
        outcome = std::move(m_current->outcome);
        m_current.reset();
        return true;
    }
    if (nowMs < m_current->deadlineMs) return false;
    outcome.address = m_current->outcome.address;
    outcome.fetched = FetchedPage();
    outcome.fetched.code = LarkUi::NE_Timeout;
    uint32_t seconds = (m_limits.timeLimitMs + 999) / 1000;
    outcome.fetched.reason = "it did not finish loading within " + std::to_string(seconds) +
                             (seconds == 1 ? " second" : " seconds");
    Abandon();
    return true;
}

int PageFetcher::DueInMs(uint64_t nowMs) const {
    if (!m_current) return -1;
    if (m_current->done.load(std::memory_order_acquire) || nowMs >= m_current->deadlineMs) return 0;
    uint64_t left = m_current->deadlineMs - nowMs;
    return left < kLookAgainMs ? static_cast<int>(left) : kLookAgainMs;
}

void PageFetcher::Abandon() {
    if (!m_current) return;
    m_current->abort.store(true);
    m_abandoned.push_back(std::move(m_current));
}

void PageFetcher::ReapAbandoned(bool wait) {
    for (auto it = m_abandoned.begin(); it != m_abandoned.end();) {
        if (wait || (*it)->done.load(std::memory_order_acquire)) {
            (*it)->thread.join();
            it = m_abandoned.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace LarkTerm

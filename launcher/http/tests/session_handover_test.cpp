// How requests pass between the client and its session when local files are already correct and
// each one ends at once: the session reports the end of a request (and reads ready again) before
// the owner has heard of it, and owners add files from inside their notifications. Every request
// must be started exactly once or stay queued, no indication may be lost, and the run must end.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <thread>

#include "Crc.h"
#include "HYHttpFileClient.h"
#include "HttpEngine.h"
#include "LogCapture.h"
#include "http_test_support.h"

namespace {

using Clock = std::chrono::steady_clock;

struct CurrentFile {
    std::string path;
    uint32_t size;
    uint32_t crc;
};

// Writes `count` small files whose requests will all find them correct.
std::vector<CurrentFile> WriteCurrentFiles(const TempDir& dir, int count) {
    std::vector<CurrentFile> files;
    for (int i = 0; i < count; ++i) {
        std::string content =
            "file " + std::to_string(i) + std::string(static_cast<size_t>(i % 50), 'x');
        std::string path = dir / ("f" + std::to_string(i));
        WriteFile(path, content);
        files.push_back({path, static_cast<uint32_t>(content.size()), Crc(content)});
    }
    return files;
}

// An owner that, like the patcher with a package larger than the client's queue, holds files back
// and hands one more to the client from inside each end-of-file notification. Optionally, after
// every hand-over it lets the session finish that request before going on: the session then reads
// ready again while the owner is still inside the notification, the worst moment for the owner.
class FeedingClient : public HYHttpFileClient {
  public:
    FeedingClient() : HYHttpFileClient(1) { Init("Halcyra Patcher", 0, 10000, 10000); }

    std::deque<CurrentFile> held;
    bool finishAtOnce = false;
    size_t current = 0;
    size_t started = 0;
    int allProcessed = 0;
    uint32_t mostActive = 0;
    size_t mostQueued = 0;

    bool Feed() {
        if (held.empty()) return true;
        const CurrentFile& f = held.front();
        if (AddFile("http://127.0.0.1:1/unused", f.path, DT_WholeFile, 0, f.size, f.crc, 0, 0, 0,
                    false, false) != 0)
            return false;
        held.pop_front();
        return true;
    }

  protected:
    void AfterRequestHandedOut(int session) override {
        mostActive = std::max(mostActive, ActiveCount());
        mostQueued = std::max(mostQueued, QueuedIndications());
        if (!finishAtOnce) return;
        // The session takes the request up and finishes it while the owner still holds the
        // thread: it reads ready again before the owner has heard of the end.
        auto until = Clock::now() + std::chrono::seconds(5);
        while (!SessionIdle(session) && Clock::now() < until)
            std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    void OnDownloadStarted(const std::string&, const std::string&, uint32_t) override { ++started; }
    void OnFileCurrent(const std::string&, const std::string&, uint32_t, uint32_t, uint64_t,
                       uint32_t) override {
        ++current;
        Feed();
    }
    void OnAllFilesProcessed() override { ++allProcessed; }
};

// The interleaving that hung large installs: the request handed over from inside a notification
// ends before the notification returns, and the owner must not hand the session a second request
// for the one end it is handling. Each request is then in flight alone, nothing is refused or
// re-ordered, and the indication queue never fills.
TEST(SessionHandover, RequestEndingBeforeTheOwnerHearsOfItNeverLetsASecondOneStart) {
    hytest::ScopedLogCapture log;
    TempDir dir;
    constexpr int kFiles = 1050;  // more than the indication queue holds
    FeedingClient client;
    client.finishAtOnce = true;
    for (CurrentFile& f : WriteCurrentFiles(dir, kFiles)) client.held.push_back(std::move(f));
    // A few queued first; the rest come one per finished file, from inside the notifications.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(client.Feed());
    ASSERT_EQ(client.Start(), 0);
    ASSERT_TRUE(PumpUntil([&] { return client.allProcessed > 0; }, 60000))
        << client.current << " of " << kFiles << " files reported, active " << client.ActiveCount();
    EXPECT_EQ(client.current, static_cast<size_t>(kFiles));
    EXPECT_EQ(client.started, static_cast<size_t>(kFiles));
    EXPECT_EQ(client.allProcessed, 1);
    EXPECT_EQ(client.mostActive, 1u);
    EXPECT_LT(client.mostQueued, 8u);
    EXPECT_EQ((*log).CountPrefix("HYHttpFileSession::StartDownload failed"), 0);
    EXPECT_EQ((*log).Count("Fail to send file indication"), 0);
}

// A session's thread that finds the indication queue full waits for the owner to make room; it
// neither drops what it reports nor overwrites anything. Once the owner runs again, every
// indication arrives, in order.
TEST(SessionHandover, FullIndicationQueueMakesTheSessionWaitInsteadOfDroppingIndications) {
    hytest::ScopedLogCapture log;
    struct CountingClient : HYHttpFileClient {
        CountingClient() : HYHttpFileClient(1) {}
        std::vector<uint32_t> progress;
        void OnDownloadProgress(const std::string&, const std::string&, uint32_t bytesDone,
                                uint32_t, uint32_t) override {
            progress.push_back(bytesDone);
        }
    } client;
    constexpr uint32_t kPushes = HYHttpFileClient::kIndicationCapacity + 200;
    std::atomic<uint32_t> pushed{0};
    std::thread session([&] {
        for (uint32_t i = 0; i < kPushes; ++i) {
            auto request = std::make_shared<FileRequest>();
            request->m_bytesDone = i;
            client.PushIndication(IK_Progress, 0, request, true);
            pushed.fetch_add(1);
        }
    });
    // The owner does not run: the session stops at the capacity.
    auto until = Clock::now() + std::chrono::seconds(10);
    while (pushed.load() < HYHttpFileClient::kIndicationCapacity && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(pushed.load(), HYHttpFileClient::kIndicationCapacity);
    EXPECT_EQ(client.QueuedIndications(), HYHttpFileClient::kIndicationCapacity);
    // The owner runs again: the waiting session goes on and everything arrives.
    EXPECT_TRUE(PumpUntil([&] { return client.progress.size() == kPushes; }, 20000));
    session.join();
    ASSERT_EQ(client.progress.size(), static_cast<size_t>(kPushes));
    for (uint32_t i = 0; i < kPushes; ++i) ASSERT_EQ(client.progress[i], i);
    EXPECT_EQ((*log).Count("Fail to send file indication"), 0);
}

// Many already-correct files, fed from inside the notifications, with the client stopped and
// started again at arbitrary moments while the session is finishing requests: every round ends,
// with each request reported once, either as current or as aborted.
TEST(SessionHandover, StopsWhileTheSessionFinishesRequestsLeaveNothingCountedTwiceOrLost) {
    TempDir dir;
    std::vector<CurrentFile> files = WriteCurrentFiles(dir, 300);
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        struct StoppingClient : FeedingClient {
            size_t aborted = 0;
            int OnRetryQuery(const std::string&, const std::string&, uint32_t, uint32_t,
                             uint32_t) override {
                ++aborted;
                return RA_Drop;
            }
        } client;
        for (const CurrentFile& f : files) client.held.push_back(f);
        for (int i = 0; i < 4; ++i) ASSERT_TRUE(client.Feed());
        ASSERT_EQ(client.Start(), 0);
        const size_t stopAfter = static_cast<size_t>(20 + round * 31);
        ASSERT_TRUE(PumpUntil(
            [&] { return client.current >= stopAfter || client.allProcessed > 0; }, 20000));
        ASSERT_EQ(client.Stop(), 0);
        client.Reset();
        client.held.clear();
        // What the session reported before the stop is still handled; then nothing is active.
        ASSERT_TRUE(PumpUntil(
            [&] { return client.ActiveCount() == 0 && client.QueuedIndications() == 0; }, 20000));
        EXPECT_LE(client.current + client.aborted, client.started);
        EXPECT_EQ(client.PendingCount(), 0u);
        // Started again with a few files: the run ends.
        client.held.assign(files.begin(), files.begin() + 5);
        for (int i = 0; i < 5; ++i) ASSERT_TRUE(client.Feed());
        int ends = client.allProcessed;
        ASSERT_EQ(client.Start(), 0);
        EXPECT_TRUE(PumpUntil([&] { return client.allProcessed > ends; }, 20000));
        EXPECT_EQ(client.ActiveCount(), 0u);
    }
}

}  // namespace

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <thread>

#include "HYThread.h"
#include "StopRequestEvent.h"

namespace {

// A thread blocked in its loop with nothing else to do wakes up for a stop asked from another
// thread, and hears of it once; a request made while nobody listened reaches the next listener.
TEST(StopRequestEvent, WakesABlockedLoopAndKeepsARequestNobodyHeard) {
    HYThread* thread = HYThread::Current();
    int heard = 0;
    {
        StopRequestEvent stop([&] { ++heard; });
        std::thread asker([] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            StopRequestEvent::Request();
        });
        while (heard == 0) thread->RunOnce(true, true);
        asker.join();
        EXPECT_TRUE(stop.Requested());
    }
    EXPECT_EQ(heard, 1);
    StopRequestEvent::Request();
    StopRequestEvent later([&] { ++heard; });
    EXPECT_TRUE(later.Requested());
    while (heard == 1) thread->RunOnce(true, true);
    EXPECT_EQ(heard, 2);
}

// SIGTERM and SIGINT sent to the process reach the listening thread as an event, whichever thread
// the system would have picked. The same request again at once (as `timeout` sends it to the
// program and to its group) is the same request; asked again later, the process ends as it would
// without the watcher.
void WaitForSignal(int signal, int repeatAfterMs) {
    if (!StopRequestEvent::WatchProcess()) _exit(3);
    // Another thread the system may pick for the signal: it must not be the one it ends.
    std::thread idle([] { std::this_thread::sleep_for(std::chrono::seconds(30)); });
    idle.detach();
    bool heard = false;
    StopRequestEvent stop([&] { heard = true; });
    kill(getpid(), signal);
    HYThread* thread = HYThread::Current();
    while (!heard) thread->RunOnce(true, true);
    if (repeatAfterMs >= 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(repeatAfterMs));
        kill(getpid(), signal);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    _exit(0);
}

TEST(StopRequestEventDeathTest, SignalsBecomeAnEventAndOnlyALaterSecondOneEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(WaitForSignal(SIGTERM, -1), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(WaitForSignal(SIGINT, -1), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(WaitForSignal(SIGTERM, 0), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(WaitForSignal(SIGINT, 1200), ::testing::KilledBySignal(SIGINT), "");
}

}  // namespace

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "EventList.h"
#include "HYEvent.h"
#include "HYThread.h"
#include "HYTimer.h"
#include "ManualClock.h"
#include "WaitDescriptorSupport.h"

namespace {

using kaltest::DescriptorReady;
using kaltest::Drain;
using kaltest::Reader;

TEST(HYThreadWaitDescriptor, PostedEventsWakeItAndAPassClearsIt) {
    HYThread* main = HYThread::Current();
    int fd = main->WaitDescriptor();
    ASSERT_GE(fd, 0);
    EXPECT_EQ(main->WaitDescriptor(), fd) << "one descriptor for the thread's life";
    Drain(main);
    EXPECT_FALSE(DescriptorReady(fd)) << "idle: nothing to wake for";

    std::atomic<int> ran{0};
    CallbackEvent event([&] { ++ran; }, "probe", __FILE__, __LINE__);
    std::thread poster([&] { main->Events()->Post(&event); });
    poster.join();
    EXPECT_TRUE(DescriptorReady(fd, 5000)) << "a post from another thread wakes the watcher";
    EXPECT_TRUE(DescriptorReady(fd)) << "and it stays ready until a pass";
    main->RunOnce(false, true);
    EXPECT_EQ(ran.load(), 1);
    EXPECT_FALSE(DescriptorReady(fd)) << "the pass consumed the wake-up";

    // The thread's own posts set no wake-up: a post made during a pass, for the next one, is
    // told by the time-out, which is 0 until that pass has run it.
    CallbackEvent later([&] { ++ran; }, "later", __FILE__, __LINE__);
    CallbackEvent postLater([&] { main->Events()->Post(&later); }, "post", __FILE__, __LINE__);
    main->Events()->Post(&postLater);
    EXPECT_EQ(main->NextTimeoutMs(), 0) << "an event of its own is queued";
    main->RunOnce(false, true);
    EXPECT_EQ(ran.load(), 1);
    EXPECT_EQ(main->NextTimeoutMs(), 0) << "the event posted for the next pass";
    main->RunOnce(false, true);
    EXPECT_EQ(ran.load(), 2);
    EXPECT_NE(main->NextTimeoutMs(), 0) << "nothing queued any more";

    // Posts from other threads before the owner woke cost one wake-up between them.
    CallbackEvent first([&] { ++ran; }, "first", __FILE__, __LINE__);
    CallbackEvent second([&] { ++ran; }, "second", __FILE__, __LINE__);
    std::thread twoPosts([&] {
        main->Events()->Post(&first);
        main->Events()->Post(&second);
    });
    twoPosts.join();
    EXPECT_TRUE(DescriptorReady(fd, 5000));
    main->RunOnce(false, true);
    EXPECT_EQ(ran.load(), 4) << "both ran in the pass the one wake-up started";
    EXPECT_FALSE(DescriptorReady(fd));
}

TEST(HYThreadWaitDescriptor, SocketDataWakesItAndHandlersComingAndGoingAreFollowed) {
    HYThread* main = HYThread::Current();
    int fd = main->WaitDescriptor();
    ASSERT_GE(fd, 0);
    kaltest::SocketPair early, late;
    ASSERT_TRUE(early.Valid() && late.Valid());

    Reader reader(early.fds[0]);
    ASSERT_EQ(reader.Attach(), 0);
    EXPECT_EQ(main->WaitDescriptor(), fd) << "asking again takes the new handler in";
    Drain(main);
    EXPECT_FALSE(DescriptorReady(fd));
    ASSERT_TRUE(early.Send());
    EXPECT_TRUE(DescriptorReady(fd, 5000)) << "data on a handler's socket wakes the watcher";
    main->RunOnce(false, true);
    EXPECT_EQ(reader.reads, 1);
    EXPECT_FALSE(DescriptorReady(fd));

    // A handler attached by an event inside a pass, its socket already holding data: it is
    // watched once that pass ends, without another call to WaitDescriptor.
    ASSERT_TRUE(late.Send());
    std::unique_ptr<Reader> joiner;
    CallbackEvent attach(
        [&] {
            joiner = std::make_unique<Reader>(late.fds[0]);
            joiner->Attach();
        },
        "attach", __FILE__, __LINE__);
    main->Events()->Post(&attach);
    main->RunOnce(false, true);
    ASSERT_NE(joiner, nullptr);
    EXPECT_EQ(joiner->reads, 0) << "joined after the wait of that pass";
    EXPECT_TRUE(DescriptorReady(fd, 5000)) << "the joined handler's data wakes the watcher";
    main->RunOnce(false, true);
    EXPECT_EQ(joiner->reads, 1);

    // A handler detached inside a pass no longer wakes the watcher, though its data waits.
    CallbackEvent detach([&] { joiner->Detach(); }, "detach", __FILE__, __LINE__);
    main->Events()->Post(&detach);
    main->RunOnce(false, true);
    ASSERT_TRUE(late.Send());
    EXPECT_FALSE(DescriptorReady(fd, 50)) << "a detached handler is not watched";
    EXPECT_FALSE(joiner->IsAttached());
    reader.Detach();
    Drain(main);
}

TEST(HYThreadWaitDescriptor, OnlyTheOwningThreadGetsIt) {
    auto worker = std::make_shared<HYThread>("Worker", nullptr, nullptr, nullptr);
    ASSERT_EQ(worker->Start(true, false), 0);
    EXPECT_EQ(worker->WaitDescriptor(), -1) << "the worker's objects belong to the worker";
    EXPECT_EQ(worker->NextTimeoutMs(), -1);
    worker->Stop(true);
    EXPECT_GE(HYThread::Current()->WaitDescriptor(), 0);
}

class Idle : public HYTimer {
  public:
    void OnTimer() override { ++fired; }
    int fired = 0;
};

TEST(HYThreadWaitDescriptor, NextTimeoutFollowsTheNextTimer) {
    hytest::ManualClock clock;
    HYThread* main = HYThread::Current();
    Drain(main);
    EXPECT_EQ(main->NextTimeoutMs(), -1) << "no timer";
    Idle timer;
    ASSERT_EQ(timer.StartTimer(700), 0);
    int first = main->NextTimeoutMs();
    // The wheel counts in 7 ms slots: the timer is due at the slot holding its expiry.
    EXPECT_GE(first, 693);
    EXPECT_LE(first, 707);
    clock.Advance(300);
    EXPECT_EQ(main->NextTimeoutMs(), first - 300);
    clock.Advance(2000);
    EXPECT_EQ(main->NextTimeoutMs(), 0) << "overdue";
    main->RunOnce(false, true);
    EXPECT_EQ(timer.fired, 1);
    EXPECT_EQ(main->NextTimeoutMs(), -1) << "the one-shot timer is done";
}

}  // namespace

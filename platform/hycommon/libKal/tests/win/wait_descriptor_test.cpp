// The Windows wait descriptor's own cases: the watcher thread behind it, the signals its wait
// takes, its limit and its end.
#include "HYThread.h"

// windows.h before the system headers that build on it.
// clang-format off
#include <winsock2.h>
#include <windows.h>
#include <tlhelp32.h>
// clang-format on

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "EventList.h"
#include "HYEvent.h"
#include "HYIODemux.h"
#include "IoHandle.h"
#include "WaitDescriptorSupport.h"
#include "win/HandleWatcher.h"

namespace {

using kaltest::DescriptorReady;
using kaltest::Drain;
using kaltest::Reader;

// A plain auto-reset event: a wait that sees it signalled also clears it.
class AutoEvent : public IoHandle {
  public:
    AutoEvent() : m_event(CreateEventA(nullptr, FALSE, FALSE, nullptr)) {
        SetHandleAndMask(static_cast<int>(reinterpret_cast<intptr_t>(m_event)), IO_Signalled);
    }
    ~AutoEvent() override {
        Detach();
        CloseHandle(m_event);
    }
    void Set() { SetEvent(m_event); }
    int OnSignalled() override {
        ++signalled;
        return 0;
    }
    int signalled = 0;

  private:
    HANDLE m_event;
};

int ThreadsOfThisProcess() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return -1;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    int count = 0;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++count;
    CloseHandle(snapshot);
    return count;
}

TEST(HYThreadWaitDescriptorWin, AChangeBetweenPassesAsksForAPass) {
    HYThread* main = HYThread::Current();
    int fd = main->WaitDescriptor();
    ASSERT_GE(fd, 0);
    kaltest::SocketPair pair;
    ASSERT_TRUE(pair.Valid());
    auto reader = std::make_unique<Reader>(pair.fds[0]);
    ASSERT_EQ(reader->Attach(), 0);
    Drain(main);
    ASSERT_FALSE(DescriptorReady(fd));
    // Detached between passes (as a window's command handler may do) while the watcher waits on
    // the socket's event, which is closed with it: the watcher lets go first, and the descriptor
    // asks for a pass, whose end watches what is left.
    reader.reset();
    EXPECT_TRUE(DescriptorReady(fd)) << "a change outside a pass asks for a pass";
    main->RunOnce(false, true);
    EXPECT_FALSE(DescriptorReady(fd));
    CallbackEvent probe([] {}, "probe", __FILE__, __LINE__);
    // From another thread: the owner's own posts set no wake-up (its loop asks the time-out).
    std::thread poster([&] { main->Events()->Post(&probe); });
    poster.join();
    EXPECT_TRUE(DescriptorReady(fd, 5000)) << "still watching after the change";
    Drain(main);

    // Attached between passes: watched from the pass it asks for on.
    AutoEvent event;
    ASSERT_EQ(event.Attach(), 0);
    EXPECT_TRUE(DescriptorReady(fd));
    main->RunOnce(false, true);
    EXPECT_FALSE(DescriptorReady(fd));
    event.Set();
    EXPECT_TRUE(DescriptorReady(fd, 5000));
    main->RunOnce(false, true);
    EXPECT_EQ(event.signalled, 1);
    event.Detach();
    Drain(main);
}

TEST(HYThreadWaitDescriptorWin, NothingTheWatcherTookIsLost) {
    HYThread* main = HYThread::Current();
    int fd = main->WaitDescriptor();
    ASSERT_GE(fd, 0);
    // A plain auto-reset event: once the watcher's wait took its signal, only the record the
    // watcher keeps tells the pass that it fired.
    AutoEvent event;
    ASSERT_EQ(event.Attach(), 0);
    Drain(main);
    EXPECT_FALSE(DescriptorReady(fd));
    event.Set();
    ASSERT_TRUE(DescriptorReady(fd, 5000));
    main->RunOnce(false, true);
    EXPECT_EQ(event.signalled, 1) << "dispatched in the next pass";
    EXPECT_FALSE(DescriptorReady(fd));
    main->RunOnce(false, true);
    EXPECT_EQ(event.signalled, 1) << "and once only";

    // The same for a socket, whose WSAEventSelect event is auto-reset too.
    kaltest::SocketPair pair;
    ASSERT_TRUE(pair.Valid());
    Reader reader(pair.fds[0]);
    ASSERT_EQ(reader.Attach(), 0);
    Drain(main);
    ASSERT_TRUE(pair.Send());
    ASSERT_TRUE(DescriptorReady(fd, 5000));
    main->RunOnce(false, true);
    EXPECT_EQ(reader.reads, 1);
    EXPECT_FALSE(DescriptorReady(fd));

    // Signalled again while the pass that serves the first signal runs: a wake-up for the next.
    event.Set();
    ASSERT_TRUE(DescriptorReady(fd, 5000));
    CallbackEvent again([&] { event.Set(); }, "again", __FILE__, __LINE__);
    main->Events()->Post(&again);
    main->RunOnce(false, true);
    EXPECT_EQ(event.signalled, 2);
    EXPECT_TRUE(DescriptorReady(fd, 5000));
    main->RunOnce(false, true);
    EXPECT_EQ(event.signalled, 3);
    reader.Detach();
    event.Detach();
    Drain(main);
}

TEST(HYThreadWaitDescriptorWin, BeyondOneWatcherTheDescriptorStaysSet) {
    HYThread* main = HYThread::Current();
    int fd = main->WaitDescriptor();
    ASSERT_GE(fd, 0);
    HYHandleRepository& repository = main->Demux()->Repository();
    std::vector<std::unique_ptr<AutoEvent>> events;
    while (repository.Count() < HandleWatcher::kMaxHandles) {
        events.push_back(std::make_unique<AutoEvent>());
        ASSERT_EQ(events.back()->Attach(), 0);
    }
    Drain(main);
    EXPECT_FALSE(DescriptorReady(fd)) << "as many handles as one watcher takes: watched";
    events.back()->Set();
    EXPECT_TRUE(DescriptorReady(fd, 5000)) << "the last of them too";
    Drain(main);
    EXPECT_EQ(events.back()->signalled, 1);

    events.push_back(std::make_unique<AutoEvent>());
    ASSERT_EQ(events.back()->Attach(), 0);
    Drain(main);
    EXPECT_TRUE(DescriptorReady(fd)) << "one more: the other loop is asked for a pass every time";
    events.back()->Set();
    main->RunOnce(false, true);
    EXPECT_EQ(events.back()->signalled, 1) << "the pass itself still waits on every handle";

    events.clear();
    Drain(main);
    EXPECT_FALSE(DescriptorReady(fd)) << "back under the limit: watched again";
}

TEST(HYThreadWaitDescriptorWin, ItsWatcherEndsWithTheThread) {
    int before = ThreadsOfThisProcess();
    ASSERT_GT(before, 0);
    std::atomic<int> descriptor{-2};
    auto worker = std::make_shared<HYThread>(
        "Worker",
        [](void* context) {
            // Its own descriptor, with a socket attached, as a loop it drives would have.
            static_cast<std::atomic<int>*>(context)->store(HYThread::Current()->WaitDescriptor());
            return 0;
        },
        nullptr, &descriptor);
    ASSERT_EQ(worker->Start(true, false), 0);
    EXPECT_GE(descriptor.load(), 0) << "the worker asks for its own";
    EXPECT_EQ(ThreadsOfThisProcess(), before + 2) << "the worker and its watcher";
    worker->Stop(true);
    // The watcher's thread has returned; the system may take a moment to drop it from the list.
    int after = ThreadsOfThisProcess();
    for (int i = 0; i < 100 && after > before; ++i) {
        Sleep(10);
        after = ThreadsOfThisProcess();
    }
    EXPECT_EQ(after, before) << "no thread is left behind";
}

}  // namespace

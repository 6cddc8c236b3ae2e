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
#include "SocketPair.h"
#include "win/HandleWatcher.h"

namespace {

HANDLE AsHandle(int descriptor) {
    return reinterpret_cast<HANDLE>(static_cast<intptr_t>(descriptor));
}

bool Signalled(int descriptor, DWORD timeoutMs = 0) {
    return WaitForSingleObject(AsHandle(descriptor), timeoutMs) == WAIT_OBJECT_0;
}

// Runs passes of the calling thread until nothing is left to do.
void Drain(HYThread* thread) {
    for (int i = 0; i < 8; ++i) thread->RunOnce(false, true);
}

// A socket end that reads whatever arrives.
class Reader : public IoHandle {
  public:
    explicit Reader(int fd) { SetHandleAndMask(fd, IO_Readable); }
    bool IsPlainHandle() const override { return false; }
    int OnReadable() override {
        char buffer[64];
        if (kaltest::ReadSome(Handle(), buffer, sizeof buffer) > 0) ++reads;
        return 0;
    }
    int reads = 0;
};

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

TEST(HYThreadWaitDescriptorWin, PostedEventsWakeItAndAPassClearsIt) {
    HYThread* main = HYThread::Current();
    int fd = main->WaitDescriptor();
    ASSERT_GE(fd, 0);
    EXPECT_EQ(main->WaitDescriptor(), fd) << "one descriptor for the thread's life";
    Drain(main);
    EXPECT_FALSE(Signalled(fd)) << "idle: nothing to wake for";

    std::atomic<int> ran{0};
    CallbackEvent event([&] { ++ran; }, "probe", __FILE__, __LINE__);
    std::thread poster([&] { main->Events()->Post(&event); });
    poster.join();
    EXPECT_TRUE(Signalled(fd, 5000)) << "a post from another thread wakes the watcher";
    EXPECT_TRUE(Signalled(fd)) << "and it stays set until a pass";
    main->RunOnce(false, true);
    EXPECT_EQ(ran.load(), 1) << "the post is run, though the watcher took the list's wake-up";
    EXPECT_FALSE(Signalled(fd)) << "the pass consumed the wake-up";

    // A post made during a pass, for the next one, wakes the descriptor once that pass ends.
    CallbackEvent later([&] { ++ran; }, "later", __FILE__, __LINE__);
    CallbackEvent poster2([&] { main->Events()->Post(&later); }, "poster", __FILE__, __LINE__);
    main->Events()->Post(&poster2);
    main->RunOnce(false, true);
    EXPECT_EQ(ran.load(), 1);
    EXPECT_TRUE(Signalled(fd, 5000));
    main->RunOnce(false, true);
    EXPECT_EQ(ran.load(), 2);
}

TEST(HYThreadWaitDescriptorWin, SocketDataWakesItAndHandlersComingAndGoingAreFollowed) {
    HYThread* main = HYThread::Current();
    int fd = main->WaitDescriptor();
    ASSERT_GE(fd, 0);
    kaltest::SocketPair early, late;
    ASSERT_TRUE(early.Valid() && late.Valid());

    Reader reader(early.fds[0]);
    ASSERT_EQ(reader.Attach(), 0);
    EXPECT_EQ(main->WaitDescriptor(), fd) << "asking again takes the new handler in";
    Drain(main);
    EXPECT_FALSE(Signalled(fd));
    ASSERT_TRUE(early.Send());
    EXPECT_TRUE(Signalled(fd, 5000)) << "data on a handler's socket wakes the watcher";
    main->RunOnce(false, true);
    EXPECT_EQ(reader.reads, 1);
    EXPECT_FALSE(Signalled(fd));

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
    EXPECT_TRUE(Signalled(fd, 5000)) << "the joined handler's data wakes the watcher";
    main->RunOnce(false, true);
    EXPECT_EQ(joiner->reads, 1);

    // A handler detached inside a pass no longer wakes the watcher, though its data waits.
    CallbackEvent detach([&] { joiner->Detach(); }, "detach", __FILE__, __LINE__);
    main->Events()->Post(&detach);
    main->RunOnce(false, true);
    EXPECT_FALSE(Signalled(fd, 50));
    ASSERT_TRUE(late.Send());
    EXPECT_FALSE(Signalled(fd, 200)) << "a detached handler is not watched";
    EXPECT_FALSE(joiner->IsAttached());

    // Detached between passes (as a window's command handler may do), while the watcher waits
    // on its socket's event, which is closed with it: the descriptor asks for a pass, and the
    // pass watches what is left.
    reader.Detach();
    EXPECT_TRUE(Signalled(fd)) << "a change outside a pass asks for a pass";
    main->RunOnce(false, true);
    EXPECT_FALSE(Signalled(fd));
    CallbackEvent probe([] {}, "probe", __FILE__, __LINE__);
    main->Events()->Post(&probe);
    EXPECT_TRUE(Signalled(fd, 5000)) << "still watching after the change";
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
    EXPECT_FALSE(Signalled(fd));
    event.Set();
    ASSERT_TRUE(Signalled(fd, 5000));
    main->RunOnce(false, true);
    EXPECT_EQ(event.signalled, 1) << "dispatched in the next pass";
    EXPECT_FALSE(Signalled(fd));
    main->RunOnce(false, true);
    EXPECT_EQ(event.signalled, 1) << "and once only";

    // The same for a socket, whose WSAEventSelect event is auto-reset too.
    kaltest::SocketPair pair;
    ASSERT_TRUE(pair.Valid());
    Reader reader(pair.fds[0]);
    ASSERT_EQ(reader.Attach(), 0);
    Drain(main);
    ASSERT_TRUE(pair.Send());
    ASSERT_TRUE(Signalled(fd, 5000));
    main->RunOnce(false, true);
    EXPECT_EQ(reader.reads, 1);
    EXPECT_FALSE(Signalled(fd));

    // Signalled again while the pass that serves the first signal runs: a wake-up for the next.
    event.Set();
    ASSERT_TRUE(Signalled(fd, 5000));
    CallbackEvent again([&] { event.Set(); }, "again", __FILE__, __LINE__);
    main->Events()->Post(&again);
    main->RunOnce(false, true);
    EXPECT_EQ(event.signalled, 2);
    EXPECT_TRUE(Signalled(fd, 5000));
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
    EXPECT_FALSE(Signalled(fd)) << "as many handles as one watcher takes: watched";
    events.back()->Set();
    EXPECT_TRUE(Signalled(fd, 5000)) << "the last of them too";
    Drain(main);
    EXPECT_EQ(events.back()->signalled, 1);

    events.push_back(std::make_unique<AutoEvent>());
    ASSERT_EQ(events.back()->Attach(), 0);
    Drain(main);
    EXPECT_TRUE(Signalled(fd)) << "one more: the other loop is asked for a pass every time";
    events.back()->Set();
    main->RunOnce(false, true);
    EXPECT_EQ(events.back()->signalled, 1) << "the pass itself still waits on every handle";

    events.clear();
    Drain(main);
    EXPECT_FALSE(Signalled(fd)) << "back under the limit: watched again";
}

TEST(HYThreadWaitDescriptorWin, OnlyTheOwningThreadGetsItAndItsWatcherEndsWithTheThread) {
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
    EXPECT_EQ(worker->WaitDescriptor(), -1) << "the worker's objects belong to the worker";
    EXPECT_EQ(worker->NextTimeoutMs(), -1);
    EXPECT_EQ(ThreadsOfThisProcess(), before + 2) << "the worker and its watcher";
    worker->Stop(true);
    // The watcher's thread has returned; the system may take a moment to drop it from the list.
    int after = ThreadsOfThisProcess();
    for (int i = 0; i < 100 && after > before; ++i) {
        Sleep(10);
        after = ThreadsOfThisProcess();
    }
    EXPECT_EQ(after, before) << "no thread is left behind";
    EXPECT_GE(HYThread::Current()->WaitDescriptor(), 0);
}

}  // namespace

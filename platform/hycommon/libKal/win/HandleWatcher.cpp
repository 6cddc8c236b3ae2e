#include "HandleWatcher.h"

#include <algorithm>
#include <cstdio>

namespace {
// How long the destructor waits for the thread to return once it has been told to. The thread
// has nothing left to do by then; the limit only matters where its exit cannot proceed, such as a
// thread that ends while the system's loader lock is held by the thread that waits for it.
constexpr DWORD kEndWaitMs = 5000;
}  // namespace

// What the owner and the watcher thread share; kept alive by both, so that a watcher that is
// slow to return never touches freed memory.
struct HandleWatcher::Shared {
    ~Shared() {
        if (control != nullptr) CloseHandle(control);
        if (wake != nullptr) CloseHandle(wake);
    }

    std::mutex lock;
    std::condition_variable changed;
    HANDLE control = nullptr;  // auto-reset: ends the watcher's wait
    HANDLE wake = nullptr;     // manual-reset: the event another loop waits on
    std::vector<HANDLE> list;  // what to watch after the next arming
    std::vector<HANDLE> consumed;
    bool armed = false;     // the owner asked for a watch and nothing has fired since
    bool watching = false;  // the thread is inside its wait (or about to enter it)
    bool quit = false;
};

HandleWatcher::HandleWatcher() : m_shared(std::make_shared<Shared>()) {
    m_shared->control = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    m_shared->wake = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (m_shared->control == nullptr || m_shared->wake == nullptr) return;
    auto* hold = new std::shared_ptr<Shared>(m_shared);
    m_thread = CreateThread(nullptr, 64 * 1024, &HandleWatcher::Run, hold, 0, nullptr);
    if (m_thread == nullptr) {
        std::fprintf(stderr, "HandleWatcher: unable to create its thread - %lu\n", GetLastError());
        delete hold;
        return;
    }
    m_valid = true;
}

HandleWatcher::~HandleWatcher() {
    if (m_thread == nullptr) return;
    // At process exit the system may have ended the thread already, possibly inside the lock.
    if (WaitForSingleObject(m_thread, 0) != WAIT_OBJECT_0) {
        Pause();
        {
            std::lock_guard<std::mutex> hold(m_shared->lock);
            m_shared->quit = true;
        }
        m_shared->changed.notify_all();
        if (WaitForSingleObject(m_thread, kEndWaitMs) != WAIT_OBJECT_0)
            std::fprintf(stderr, "HandleWatcher: its thread did not end in time\n");
    }
    CloseHandle(m_thread);
}

HANDLE HandleWatcher::WakeEvent() const { return m_shared->wake; }

void HandleWatcher::Watch(const std::vector<HANDLE>& handles) {
    Pause();
    {
        std::lock_guard<std::mutex> hold(m_shared->lock);
        m_shared->list.assign(handles.begin(),
                              handles.begin() + std::min(handles.size(), kMaxHandles));
        m_shared->armed = true;
    }
    m_shared->changed.notify_all();
}

bool HandleWatcher::Pause() {
    std::unique_lock<std::mutex> hold(m_shared->lock);
    bool wasArmed = m_shared->armed;
    m_shared->armed = false;
    if (m_shared->watching) {
        SetEvent(m_shared->control);
        m_shared->changed.wait(hold, [this] { return !m_shared->watching; });
    }
    // A control signal the watcher did not take (it woke for a handle at the same moment) would
    // end its next wait at once, for nothing; the next wait starts clean.
    ResetEvent(m_shared->control);
    return wasArmed;
}

std::vector<HANDLE> HandleWatcher::TakeConsumed() {
    std::lock_guard<std::mutex> hold(m_shared->lock);
    std::vector<HANDLE> taken;
    taken.swap(m_shared->consumed);
    return taken;
}

bool HandleWatcher::HasConsumed() {
    std::lock_guard<std::mutex> hold(m_shared->lock);
    return !m_shared->consumed.empty();
}

void HandleWatcher::ForgetConsumed(HANDLE handle) {
    std::lock_guard<std::mutex> hold(m_shared->lock);
    auto& consumed = m_shared->consumed;
    consumed.erase(std::remove(consumed.begin(), consumed.end(), handle), consumed.end());
}

void HandleWatcher::SetWake() { SetEvent(m_shared->wake); }

void HandleWatcher::ResetWake() { ResetEvent(m_shared->wake); }

DWORD WINAPI HandleWatcher::Run(LPVOID context) {
    std::shared_ptr<Shared> shared = std::move(*static_cast<std::shared_ptr<Shared>*>(context));
    delete static_cast<std::shared_ptr<Shared>*>(context);
    std::unique_lock<std::mutex> hold(shared->lock);
    std::vector<HANDLE> handles;
    for (;;) {
        shared->changed.wait(hold, [&] { return shared->quit || shared->armed; });
        if (shared->quit) break;
        handles.assign(1, shared->control);
        handles.insert(handles.end(), shared->list.begin(), shared->list.end());
        shared->watching = true;
        hold.unlock();
        DWORD result = WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(),
                                              FALSE, INFINITE);
        hold.lock();
        shared->watching = false;
        DWORD count = static_cast<DWORD>(handles.size());
        DWORD index = count;
        if (result >= WAIT_OBJECT_0 + 1 && result < WAIT_OBJECT_0 + count)
            index = result - WAIT_OBJECT_0;
        else if (result >= WAIT_ABANDONED_0 + 1 && result < WAIT_ABANDONED_0 + count)
            index = result - WAIT_ABANDONED_0;
        if (index < count) {
            // The wait took the handle's signal: the owner's next pass is told.
            shared->consumed.push_back(handles[index]);
            shared->armed = false;
            SetEvent(shared->wake);
        } else if (result == WAIT_FAILED) {
            // A handle of the list is no longer valid; the owner's own wait will say so.
            shared->armed = false;
            SetEvent(shared->wake);
        }
        // The control event: paused or told to quit; the loop looks again.
        shared->changed.notify_all();
    }
    return 0;
}

// A thread that watches a demultiplexer's handles on behalf of another event loop and sets one
// manual-reset event (the wake event) when any of them is signalled. The owner hands it a copy
// of its handle list with Watch; the watcher waits on those handles and its own control event.
// When a handle fires it records that handle, sets the wake event and stops watching until the
// owner calls Watch again, so that one wake-up stands for everything that happened until the
// owner's next pass. Its wait may have consumed the handle's signal (an auto-reset event, such
// as a socket's WSAEventSelect event or an event list's wake-up, or a semaphore): the owner takes
// the recorded handles with TakeConsumed and treats them as ready.
//
// Every operation is for the owning thread only; the watcher thread touches nothing but its copy
// of the list, the record and the two events.
#pragma once

#include <windows.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

class HandleWatcher {
  public:
    // One wait covers MAXIMUM_WAIT_OBJECTS handles, one of which is the control event.
    static constexpr size_t kMaxHandles = MAXIMUM_WAIT_OBJECTS - 1;

    HandleWatcher();
    // Stops watching and ends the thread.
    ~HandleWatcher();
    HandleWatcher(const HandleWatcher&) = delete;
    HandleWatcher& operator=(const HandleWatcher&) = delete;

    // False when the events or the thread could not be made.
    bool Valid() const { return m_valid; }
    // The manual-reset event another loop waits on.
    HANDLE WakeEvent() const;

    // Starts watching `handles` (at most kMaxHandles; the caller keeps them open until the next
    // Pause). Does not touch the wake event.
    void Watch(const std::vector<HANDLE>& handles);
    // Stops watching and returns once the watcher waits on none of the handles any more, so they
    // may be closed. True when it was watching (nothing had fired since the last Watch).
    bool Pause();
    // The handles whose signal the watcher took since the last call, in the order they fired.
    std::vector<HANDLE> TakeConsumed();
    bool HasConsumed();
    // Drops a handle about to be closed from the record (call after Pause).
    void ForgetConsumed(HANDLE handle);

    void SetWake();
    void ResetWake();

  private:
    struct Shared;
    static DWORD WINAPI Run(LPVOID context);

    std::shared_ptr<Shared> m_shared;
    HANDLE m_thread = nullptr;
    bool m_valid = false;
};

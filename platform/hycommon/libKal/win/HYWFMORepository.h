// The handle repository of Windows: one WaitForMultipleObjects over the handlers' handles.
// Plain handles are waited on as they are; a socket is waited on through an auto-reset event
// that WSAEventSelect binds to the network events its interest mask asks for.
//
// Its wait descriptor, made on first use, is the wake event of a HandleWatcher: a manual-reset
// event that is set when any handle of the wait set is signalled (a posted event sets the event
// list's wake-up, which is one of them) and reset by the pass that follows. Each pass pauses the
// watcher first and takes over whatever signal the watcher's wait consumed; the end of the pass
// hands the watcher the current set again.
#pragma once

#include <windows.h>
#include <winsock2.h>

#include <memory>
#include <unordered_map>
#include <vector>

#include "HYHandleRepository.h"
#include "HandleWatcher.h"

class HYWFMORepository : public HYHandleRepository {
  public:
    HYWFMORepository();
    ~HYWFMORepository() override;

    void Rebuild() override;
    int Wait(int timeoutMs, ThreadClock* clock) override;
    // The watcher's wake event, as an int. With more handles than one watcher can wait on
    // (HandleWatcher::kMaxHandles) it is kept set, so the other loop runs a pass each time it
    // looks: it then polls, as it would without a descriptor.
    int WaitDescriptor() override;
    void SyncWaitDescriptor() override;

  protected:
    void Forget(IoHandle* handler) override;
    void WaitSetChanged() override;

  private:
    int Dispatch(size_t index);
    // Marks the sockets that want to write and have room now; true when there is one.
    bool FindWritable();
    HANDLE SocketEvent(IoHandle* handler);
    // Stops the watcher before the wait set changes outside a pass; the wake event is set so the
    // other loop runs a pass, whose end watches the new set.
    void PauseWatcherForChange();
    // Marks the handles whose signal the watcher consumed as ready for this pass; true if any.
    bool TakeConsumed();

    std::vector<HANDLE> m_handles;   // what the wait watches
    std::vector<IoHandle*> m_slots;  // parallel to m_handles; nullptr once a handler left mid-wait
    std::vector<bool> m_writable;    // parallel to m_slots: room to write found before the wait
    std::vector<bool> m_readable;    // parallel to m_slots: bytes (or a peer's close) to read
    std::vector<bool> m_consumed;    // parallel to m_slots: signalled, but the watcher took it
    std::unordered_map<IoHandle*, HANDLE> m_socketEvents;
    // Stands in for the handle of a handler that left during a dispatch: never signalled, so the
    // rest of the pass can still wait over the arrays.
    HANDLE m_neverSignalled = nullptr;
    bool m_warnedLimit = false;
    bool m_warnedWatchLimit = false;
    bool m_dispatching = false;
    std::unique_ptr<HandleWatcher> m_watcher;  // made by the first WaitDescriptor
};

// Test support for a thread's wait descriptor: whether it is ready (readable on POSIX systems,
// signalled on Windows), passes that drain the loop, and a socket end that reads what arrives.
#pragma once

#include "HYThread.h"
#include "IoHandle.h"
#include "SocketPair.h"

namespace kaltest {

// Waits up to `timeoutMs` for the descriptor to be ready; 0 only looks.
bool DescriptorReady(int descriptor, int timeoutMs = 0);

// Runs passes of the calling thread until nothing is left to do.
inline void Drain(HYThread* thread) {
    for (int i = 0; i < 8; ++i) thread->RunOnce(false, true);
}

// A socket end that reads whatever arrives.
class Reader : public IoHandle {
  public:
    explicit Reader(int fd) { SetHandleAndMask(fd, IO_Readable); }
    bool IsPlainHandle() const override { return false; }
    int OnReadable() override {
        char buffer[64];
        if (ReadSome(Handle(), buffer, sizeof buffer) > 0) ++reads;
        return 0;
    }
    int reads = 0;
};

}  // namespace kaltest

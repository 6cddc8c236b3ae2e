// The terminal's interrupt and quit keys (SIGINT, SIGQUIT) in a host that runs Windows programs
// inside its own process. Wine installs handlers for both that work only on Wine's own threads (on
// any other thread they fault), and with a Windows program running, Ctrl+C is that program's
// console Ctrl+C event, which ends it and so, after the host's shutdown, the host. No thread of
// the host's own may therefore take these signals: they are blocked before the host starts any
// other thread, so that every thread inherits that, and the host reads them from a descriptor
// while no Windows program runs inside it. A signal that a thread does not block is delivered to
// that thread and never reaches the descriptor, so once Wine's threads run, the signals are
// theirs.
#pragma once

namespace larkhost {

// Blocks SIGINT and SIGQUIT in the calling thread (and every thread it starts later) and answers
// a non-blocking, close-on-exec descriptor that becomes readable when one of them arrives while
// every thread blocks it. Until Wine installs its handlers, they do nothing, so a signal that comes
// while a thread is becoming Wine's is dropped. When no descriptor can be made, the signals are
// left unblocked with their default action, and -1 is answered. Call it before any other thread
// is started.
int BlockTerminalSignals();

// The calling thread takes SIGINT and SIGQUIT again: done by the thread that becomes the
// Windows program's, just before Wine starts on it.
void TakeTerminalSignalsOnThisThread();

// Reads one signal number from the descriptor; 0 when none is waiting.
int ReadTerminalSignal(int descriptor);

}  // namespace larkhost

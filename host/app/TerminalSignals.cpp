#include "TerminalSignals.h"

#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>
#include <csignal>

namespace larkhost {
namespace {

sigset_t TerminalSignalSet() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGQUIT);
    return set;
}

void Ignore(int) {}

}  // namespace

int BlockTerminalSignals() {
    sigset_t set = TerminalSignalSet();
    // A handler rather than SIG_IGN: an ignored signal stays ignored in the programs the host
    // starts, a handler goes back to the default action there.
    struct sigaction action {};
    action.sa_handler = &Ignore;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGQUIT, &action, nullptr);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    int descriptor = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    if (descriptor < 0) {
        // Nothing would ever read them: better the default action than a host deaf to Ctrl+C.
        action.sa_handler = SIG_DFL;
        sigaction(SIGINT, &action, nullptr);
        sigaction(SIGQUIT, &action, nullptr);
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    }
    return descriptor;
}

void TakeTerminalSignalsOnThisThread() {
    sigset_t set = TerminalSignalSet();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

int ReadTerminalSignal(int descriptor) {
    signalfd_siginfo info{};
    if (read(descriptor, &info, sizeof(info)) != static_cast<ssize_t>(sizeof(info))) return 0;
    return static_cast<int>(info.ssi_signo);
}

}  // namespace larkhost

// Requests from outside to stop the process: Ctrl-C in a terminal, `kill` or `timeout` (SIGINT,
// SIGTERM), and on Windows Ctrl-C, Ctrl-Break or closing the console window.
#pragma once

#include <functional>

namespace HY_OS {

// Hands every stop request to `onStop`, called on a thread of the seam's own with the request's
// number (SIGINT, SIGTERM; SIGINT for the console events on Windows), so that a program can end
// its run in order instead of dying wherever it stands. The requests' handlers only pass them on
// (programs started later get the usual handling back, and nothing is held back from them). A
// second request after the first has been handed over ends the process at once, as it would have
// without a watcher (the same request repeated within a second counts as the first delivered
// twice). Set up once per process; later calls replace the function. Answers false when the
// watcher could not be started (the requests then keep their usual effect).
bool WatchStopRequests(std::function<void(int request)> onStop);

}  // namespace HY_OS

// A listening Unix-domain stream socket bound to a fresh temporary file name.
#pragma once

#include <string>

namespace larkhost {

// The longest socket path accepted, terminating NUL not counted: the smallest Unix address
// among the systems the host is built for holds 104 bytes.
constexpr size_t kMaxUnixSocketPath = 103;

// The folder for temporary sockets: $TMPDIR, else /tmp.
std::string TemporaryDirectory();

// Creates a non-blocking, close-on-exec socket bound to `<directory>/<prefix><pid>-XXXXXX` (a
// fresh name carrying this process's id) and listening with a backlog of `backlog`. Answers the
// descriptor and the path, or -1 with errno set (ENAMETOOLONG when the path would exceed
// kMaxUnixSocketPath). `directory` empty: TemporaryDirectory().
int ListenOnTemporaryUnixSocket(const std::string& directory, const std::string& prefix,
                                int backlog, std::string& path);

// Removes the sockets that ListenOnTemporaryUnixSocket made in `directory` with `prefix` for
// processes that are gone (a process that was killed never removes its own): this user's sockets
// whose process no longer runs and on which nobody listens. Answers how many were removed.
int RemoveStaleTemporaryUnixSockets(const std::string& directory, const std::string& prefix);

}  // namespace larkhost

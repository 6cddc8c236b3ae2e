#include "TempUnixSocket.h"

#include <dirent.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace larkhost {
namespace {

// The process id in `<prefix><pid>-XXXXXX`; 0 when `name` is not such a name.
pid_t OwnerOf(const std::string& name, const std::string& prefix) {
    if (name.compare(0, prefix.size(), prefix) != 0) return 0;
    size_t end = name.find('-', prefix.size());
    if (end == std::string::npos || end == prefix.size() || end - prefix.size() > 9) return 0;
    pid_t pid = 0;
    for (size_t i = prefix.size(); i < end; ++i) {
        if (name[i] < '0' || name[i] > '9') return 0;
        pid = pid * 10 + (name[i] - '0');
    }
    return pid;
}

// True when a connection to the socket at `path` is refused: nobody listens there any more.
// (A process of another process-id namespace may still listen on a socket whose id means
// nothing here; such a socket is kept.)
bool NobodyListens(const std::string& path) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    struct sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    bool refused = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 &&
                   errno == ECONNREFUSED;
    close(fd);
    return refused;
}

}  // namespace

std::string TemporaryDirectory() {
    const char* tmp = std::getenv("TMPDIR");
    return tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
}

int ListenOnTemporaryUnixSocket(const std::string& directory, const std::string& prefix,
                                int backlog, std::string& path) {
    std::string dir = directory.empty() ? TemporaryDirectory() : directory;
    if (dir.back() != '/') dir += '/';
    std::string name = dir + prefix + std::to_string(getpid()) + "-XXXXXX";
    if (name.size() > kMaxUnixSocketPath) {
        errno = ENAMETOOLONG;
        return -1;
    }
    // A fresh name: made unique as a file, then freed for the socket to take.
    int placeholder = mkstemp(name.data());
    if (placeholder < 0) return -1;
    close(placeholder);
    unlink(name.c_str());

    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    struct sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        int saved = errno;
        close(fd);
        errno = saved;
        return -1;
    }
    if (listen(fd, backlog) != 0) {
        int saved = errno;
        unlink(name.c_str());
        close(fd);
        errno = saved;
        return -1;
    }
    path = name;
    return fd;
}

int RemoveStaleTemporaryUnixSockets(const std::string& directory, const std::string& prefix) {
    std::string dir = directory.empty() ? TemporaryDirectory() : directory;
    DIR* listing = opendir(dir.c_str());
    if (listing == nullptr) return 0;
    int removed = 0;
    while (const dirent* entry = readdir(listing)) {
        std::string name = entry->d_name;
        pid_t pid = OwnerOf(name, prefix);
        if (pid <= 0 || pid == getpid()) continue;
        if (kill(pid, 0) == 0 || errno != ESRCH) continue;  // that process still runs
        std::string path = dir + "/" + name;
        struct stat info {};
        if (lstat(path.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode) || info.st_uid != getuid())
            continue;
        if (path.size() > kMaxUnixSocketPath || !NobodyListens(path)) continue;
        if (unlink(path.c_str()) == 0) ++removed;
    }
    closedir(listing);
    return removed;
}

}  // namespace larkhost

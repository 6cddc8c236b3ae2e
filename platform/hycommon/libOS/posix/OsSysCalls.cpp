/*
 * Thin wrappers over POSIX and Linux calls for free disk space, a monotonic clock, raw writes and
 * file-system flushes.
 */
#include "OsSysCalls.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <ctime>

namespace HY_OS {

// Bytes open to an unprivileged writer on the file system holding path, or the current directory
// when empty; -1 when it cannot be queried.
int64_t OsSysCalls::FreeDiskSpace(const std::string& path) {
    struct statvfs info {};
    if (statvfs(path.empty() ? "." : path.c_str(), &info) != 0) return -1;
    return static_cast<int64_t>(info.f_bavail) * static_cast<int64_t>(info.f_frsize);
}

uint64_t OsSysCalls::MonotonicMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec / 1000000);
}

int64_t OsSysCalls::WriteFile(int fd, const void* data, size_t size) {
    // The raw system call: no library wrapper that could inspect or lock anything.
    return static_cast<int64_t>(::syscall(SYS_write, fd, data, size));
}

// syncfs flushes the whole file system holding the directory, not only the directory.
bool OsSysCalls::SyncFileSystem(const std::string& directory) {
    int fd = ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool synced = ::syncfs(fd) == 0;
    ::close(fd);
    return synced;
}

}  // namespace HY_OS

/*
 * Implements the seam's file and directory calls on POSIX with open, read, write, stat and their
 * relatives, answering -1 or false on failure and leaving errno for LastSystemError. A File owns
 * one descriptor; each of its members first checks that the descriptor is open, and calls cut
 * short by a signal (EINTR) are retried. The path functions use stat and the like directly and
 * need no open File.
 */
#include "OsFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>

namespace HY_OS {

File File::Open(const std::string& path, FileMode mode, int* error) {
    // O_CLOEXEC keeps the descriptor from passing into programs this process starts through exec.
    int flags = O_CLOEXEC;
    switch (mode) {
        case FileMode::Read:
            flags |= O_RDONLY;
            break;
        case FileMode::ReadWrite:
            flags |= O_RDWR;
            break;
        case FileMode::CreateWrite:
            flags |= O_WRONLY | O_CREAT | O_TRUNC;
            break;
        case FileMode::CreateAppend:
            flags |= O_WRONLY | O_CREAT | O_APPEND;
            break;
        case FileMode::OpenOrCreate:
            flags |= O_RDWR | O_CREAT;
            break;
    }
    int fd;
    do {
        // The mode 0644 counts only when O_CREAT actually creates the file, and the umask can
        // narrow it further.
        fd = ::open(path.c_str(), flags, 0644);
    } while (fd < 0 && errno == EINTR);
    // errno is read at once after the failed open; the File built from -1 reports IsOpen false.
    if (fd < 0 && error) *error = errno;
    return File(fd);
}

int64_t File::Read(void* data, size_t size) {
    if (m_fd < 0) return -1;
    ssize_t n;
    do {
        n = ::read(m_fd, data, size);
    } while (n < 0 && errno == EINTR);
    return n;
}

int64_t File::ReadAt(void* data, size_t size, int64_t offset) {
    if (m_fd < 0) return -1;
    ssize_t n;
    do {
        n = ::pread(m_fd, data, size, offset);
    } while (n < 0 && errno == EINTR);
    return n;
}

bool File::Write(const void* data, size_t size) {
    if (m_fd < 0) return false;
    auto p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::write(m_fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // A short write advances past the bytes taken and loops: for 10 bytes of which 4 are
        // accepted, the next write sends the other 6.
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool File::WriteAt(const void* data, size_t size, int64_t offset) {
    if (m_fd < 0) return false;
    auto p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::pwrite(m_fd, p, size, offset);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        // pwrite does not move the file position, so the offset advances by hand together with the
        // pointer.
        offset += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// lseek answers the new position, so any other result, -1 included, counts as failure.
bool File::Seek(int64_t offset) { return m_fd >= 0 && ::lseek(m_fd, offset, SEEK_SET) == offset; }

int64_t File::Length() const {
    struct stat st {};
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0) return -1;
    return st.st_size;
}

int64_t File::LastWriteTimeMs() const {
    struct stat st {};
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0) return -1;
    // Seconds times 1000 plus nanoseconds cut down to milliseconds: 12 s and 345678901 ns give
    // 12345.
    return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
}

bool File::Truncate(int64_t length) { return m_fd >= 0 && ::ftruncate(m_fd, length) == 0; }

bool File::Sync() { return m_fd >= 0 && ::fsync(m_fd) == 0; }

void File::Close() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

bool FileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

bool IsDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int64_t FileLength(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return -1;
    return st.st_size;
}

int64_t LastWriteTimeMs(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return -1;
    return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
}

bool SetLastWriteTimeMs(const std::string& path, int64_t ms) {
    timespec times[2];
    // UTIME_OMIT leaves the access time as it is; only the modification time is set.
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(ms / 1000);
    // For ms 1500 this gives 1 s and 500000000 ns.
    times[1].tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

// errno is examined only when unlink failed, and a file that was already absent counts as deleted.
bool DeleteFile(const std::string& path) { return ::unlink(path.c_str()) == 0 || errno == ENOENT; }

bool RenameFile(const std::string& from, const std::string& to) {
    return ::rename(from.c_str(), to.c_str()) == 0;
}

bool CreateDirectories(const std::string& path) {
    if (path.empty()) return false;
    if (IsDirectory(path)) return true;
    std::string parent = DirectoryPart(path);
    // Parents are created first, through recursion: "a/b/c" makes "a", then "a/b", then "a/b/c".
    // The parent != path test ends the recursion when DirectoryPart gives back the path itself.
    if (!parent.empty() && parent != path && !CreateDirectories(parent)) return false;
    // EEXIST is accepted only when the path is now a directory, for instance one another thread
    // created meanwhile; an existing plain file still fails.
    return ::mkdir(path.c_str(), 0755) == 0 || (errno == EEXIST && IsDirectory(path));
}

bool RemoveDirectory(const std::string& path) { return ::rmdir(path.c_str()) == 0; }

std::string GetCurrentDirectory() {
    char buffer[PATH_MAX];
    // A failure, such as a path longer than PATH_MAX, gives the empty string.
    if (::getcwd(buffer, sizeof buffer) == nullptr) return {};
    return buffer;
}

bool SetCurrentDirectory(const std::string& path) { return ::chdir(path.c_str()) == 0; }

int LastSystemError() { return errno; }

SystemErrorKind KindOfSystemError(int error) {
    // Out of memory and an over-large file count as no room alongside a full disk or quota; a busy
    // file or running program counts as held by another program.
    switch (error) {
        case ENOSPC:
        case EDQUOT:
        case ENOMEM:
        case EFBIG:
            return SEK_NoSpace;
        case ETXTBSY:
        case EBUSY:
            return SEK_SharingViolation;
        default:
            return SEK_Other;
    }
}

}  // namespace HY_OS

// The system calls that tests replace to inject faults: a full disk, a clock that jumps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace HY_OS {

class OsSysCalls {
public:
    virtual ~OsSysCalls() = default;
    // Free bytes on the volume holding `path`, -1 when unknown.
    virtual int64_t FreeDiskSpace(const std::string& path);
    // Milliseconds of the monotonic clock.
    virtual uint64_t MonotonicMs();
    // Writes up to `size` bytes to a descriptor, as write(2) does (also inside a signal handler,
    // where crash dumps are written): the count written, or -1 with errno set.
    virtual int64_t WriteFile(int fd, const void* data, size_t size);
    // Makes everything written to the file system holding `directory` durable, in one call:
    // true when done. Where the system has no such call (kFileSystemSync false), files are made
    // durable one by one as they are written and this answers true.
    virtual bool SyncFileSystem(const std::string& directory);
};

// Whether SyncFileSystem makes the files written before it durable. Writers that may rely on it
// leave their files unsynced and let the code that vouches for them sync the batch.
#ifdef _WIN32
inline constexpr bool kFileSystemSync = false;
#else
inline constexpr bool kFileSystemSync = true;
#endif

// The calls in force; the real ones unless a test installed its own.
OsSysCalls& SysCalls();

// Installs `calls` for the lifetime of the object, restoring the previous ones afterwards.
class ScopedSysCalls {
public:
    explicit ScopedSysCalls(OsSysCalls& calls);
    ~ScopedSysCalls();
    ScopedSysCalls(const ScopedSysCalls&) = delete;
    ScopedSysCalls& operator=(const ScopedSysCalls&) = delete;

private:
    OsSysCalls* m_previous;
};

}  // namespace HY_OS

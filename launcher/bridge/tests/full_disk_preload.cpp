// Loaded into a launcher process with LD_PRELOAD by the end-to-end tests: every volume reports
// no free space, as a full disk does, through the same call the launcher's own free-space check
// makes. Everything else about the file system is left alone.
#include <dlfcn.h>
#include <sys/statvfs.h>

namespace {

template <typename Info>
int FullVolume(const char* name, const char* path, Info* info) {
    using Call = int (*)(const char*, Info*);
    auto real = reinterpret_cast<Call>(::dlsym(RTLD_NEXT, name));
    if (real == nullptr) return -1;
    int result = real(path, info);
    if (result == 0) {
        info->f_bfree = 0;
        info->f_bavail = 0;
    }
    return result;
}

}  // namespace

extern "C" int statvfs(const char* path, struct statvfs* info) __THROW {
    return FullVolume("statvfs", path, info);
}

extern "C" int statvfs64(const char* path, struct statvfs64* info) __THROW {
    return FullVolume("statvfs64", path, info);
}

/*
 * Finds the user's home folder: $HOME when it names an existing folder, otherwise the
 * password-database entry for the real user id, and "/" when that entry is missing or empty.
 */
#include "HomeDirectory.h"

#include <pwd.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace larkhost {

std::string UserHomeDirectory() {
    long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(hint > 0 ? static_cast<size_t>(hint) : 4096);
    passwd entry{};
    passwd* found = nullptr;
    // getpwuid_r reports ERANGE while the buffer is too small, so the buffer is doubled until the
    // entry fits; any other result ends the loop.
    while (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE)
        buffer.resize(buffer.size() * 2);
    if (found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] == '\0') return "/";
    return found->pw_dir;
}

std::string HomeDirectory() {
    const char* home = std::getenv("HOME");
    std::error_code ec;
    if (home != nullptr && *home != '\0' && std::filesystem::is_directory(home, ec)) return home;
    return UserHomeDirectory();
}

}  // namespace larkhost

#include "TempUnixSocket.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "TempDir.h"

namespace larkhost {
namespace {

namespace fs = std::filesystem;

// A process id that no running process has: a child that has ended and been reaped.
pid_t EndedProcess() {
    pid_t pid = fork();
    if (pid == 0) _exit(0);
    waitpid(pid, nullptr, 0);
    return pid;
}

// A socket file at `path`; listening on it when `listening` (the descriptor is answered and must
// be closed), else left as a killed process leaves it: bound, nobody behind it.
int SocketFile(const std::string& path, bool listening) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0) << path;
    if (listening) {
        EXPECT_EQ(listen(fd, 1), 0);
        return fd;
    }
    close(fd);
    return -1;
}

TEST(TempUnixSocket, TheNameCarriesTheProcessIdAndStaleSocketsOfEndedProcessesAreRemoved) {
    hytest::TempDir dir;
    std::string path;
    int own = ListenOnTemporaryUnixSocket(dir.Path(), "lark-test-", 5, path);
    ASSERT_GE(own, 0);
    std::string name = fs::path(path).filename().string();
    EXPECT_EQ(name.rfind("lark-test-" + std::to_string(getpid()) + "-", 0), 0u) << name;

    std::string ended = std::to_string(EndedProcess());
    std::string stale = dir.Path("lark-test-" + ended + "-aaaaaa");
    SocketFile(stale, false);
    // The same ended id, but somebody listens (a host in another process-id namespace): kept.
    std::string listened = dir.Path("lark-test-" + ended + "-bbbbbb");
    int listener = SocketFile(listened, true);
    // A running process's socket, even when nobody listens on it: kept.
    std::string running = dir.Path("lark-test-1-cccccc");
    SocketFile(running, false);
    // Not a socket, another prefix, a name without an id: kept.
    std::string plain = dir.Path("lark-test-" + ended + "-dddddd");
    std::ofstream(plain) << "x";
    std::string other = dir.Path("other-" + ended + "-eeeeee");
    SocketFile(other, false);
    std::string noId = dir.Path("lark-test-ffffff");
    SocketFile(noId, false);

    EXPECT_EQ(RemoveStaleTemporaryUnixSockets(dir.Path(), "lark-test-"), 1);
    EXPECT_FALSE(fs::exists(stale));
    for (const std::string& kept : {path, listened, running, plain, other, noId})
        EXPECT_TRUE(fs::exists(kept)) << kept;
    close(listener);
    close(own);
}

}  // namespace
}  // namespace larkhost

/*
 * Tests LaunchFeedbackInfo's notify socket and LaunchFeedbackList's ticking. Report plays the
 * launched program's side: it connects to the info's UNIX socket, writes bytes and closes, and
 * WaitNotified polls until the info's accept side has seen the report. The tests cover the
 * expected value, unexpected payloads that are logged yet still count, removal of the socket file
 * with the info, a folder too long for a socket path, and how the list drops launches that time
 * out, notify or end.
 */
#include "LaunchFeedback.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "LogCapture.h"
#include "TempDir.h"

namespace larkhost {
namespace {

// An ASSERT here only returns from this helper, so the calling test goes on and fails at its own
// checks.
void Report(const std::string& path, const void* data, size_t size) {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    struct sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // The zero-initialised address and the size-1 copy leave sun_path terminated even for a long
    // path.
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    if (size > 0) {
        ASSERT_EQ(write(fd, data, size), static_cast<ssize_t>(size));
    }
    close(fd);
}

// Polls up to 2000 times 5 ms, about ten seconds, since the report is accepted on another thread.
bool WaitNotified(const LaunchFeedbackInfo& info) {
    for (int i = 0; i < 2000 && !info.Notified(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return info.Notified();
}

TEST(LaunchFeedback, TheValue289MarksTheLaunchNotified) {
    hytest::TempDir sockets;
    hytest::ScopedLogCapture log;
    auto info = LaunchFeedbackInfo::Start("icon", sockets.Path());
    ASSERT_TRUE(info);
    EXPECT_FALSE(info->Notified());
    uint32_t value = kLaunchNotifyValue;
    Report(info->SocketPath(), &value, sizeof(value));
    EXPECT_TRUE(WaitNotified(*info));
    EXPECT_EQ(log->CountPrefix("LaunchFeedbackInfo::AcceptOne: got an unexpected"), 0);
}

TEST(LaunchFeedback, AnythingElseIsLoggedAndStillCountsAsNotified) {
    hytest::TempDir sockets;
    struct Case {
        std::string bytes;
        const char* log;
    };
    // A wrong value, a short "ab" payload and a connection with no bytes at all each log once, the
    // first showing the value in decimal and hex, and each still ends the wait.
    uint32_t wrong = 290;
    for (const Case& c :
         {Case{std::string(reinterpret_cast<char*>(&wrong), 4),
               "LaunchFeedbackInfo::AcceptOne: got an unexpected launch-notify response: "
               "290/0x00000122"},
          Case{"ab", "LaunchFeedbackInfo::AcceptOne: got an unexpected launch-notify response"},
          Case{"",
               "LaunchFeedbackInfo::AcceptOne: got an unexpected launch-notify response: 0/"}}) {
        hytest::ScopedLogCapture log;
        auto info = LaunchFeedbackInfo::Start("icon", sockets.Path());
        ASSERT_TRUE(info);
        Report(info->SocketPath(), c.bytes.data(), c.bytes.size());
        EXPECT_TRUE(WaitNotified(*info));
        EXPECT_EQ(log->CountPrefix(c.log), 1) << c.log;
    }
}

TEST(LaunchFeedback, TheSocketFileGoesWithTheInfoAndLongFoldersGiveNoFeedback) {
    hytest::TempDir sockets;
    std::string path;
    {
        auto info = LaunchFeedbackInfo::Start("icon", sockets.Path());
        ASSERT_TRUE(info);
        path = info->SocketPath();
        EXPECT_TRUE(std::filesystem::exists(path));
    }
    EXPECT_FALSE(std::filesystem::exists(path));

    hytest::TempDir dir;
    // A 100-character folder name makes the socket path longer than sun_path can hold, so Start
    // logs errno and returns null.
    std::string deep = dir.Path(std::string(100, 'x'));
    std::filesystem::create_directories(deep);
    hytest::ScopedLogCapture log;
    EXPECT_EQ(LaunchFeedbackInfo::Start("icon", deep), nullptr);
    EXPECT_EQ(log->CountPrefix("LaunchFeedbackInfo::Start: failed to set up socket; errno "), 1);
}

TEST(LaunchFeedback, ALaunchThatNeverNotifiesStopsAfter800Ticks) {
    hytest::TempDir sockets;
    auto info = LaunchFeedbackInfo::Start("icon", sockets.Path());
    ASSERT_TRUE(info);
    LaunchFeedbackList list;
    list.Add(info.get());
    int drawn = 0;
    while (!list.Empty() && drawn < 5000) drawn += list.Tick() ? 1 : 0;
    EXPECT_EQ(drawn, kFeedbackMaxTicks + 1);  // lives 0..800
    EXPECT_TRUE(list.Empty());
}

TEST(LaunchFeedback, ANotifiedOrEndedLaunchIsDroppedAtTheNextTick) {
    // These use the one-argument Start, so the socket goes to the default folder.
    auto quiet = LaunchFeedbackInfo::Start("a");
    auto ended = LaunchFeedbackInfo::Start("b");
    ASSERT_TRUE(quiet && ended);
    LaunchFeedbackList list;
    list.Add(quiet.get());
    list.Add(ended.get());
    // Ending one launch leaves it in the list until the next Tick drops it.
    ended->End();
    EXPECT_TRUE(list.Tick());  // the quiet one still draws
    EXPECT_EQ(list.Count(), 1u);
    uint32_t value = kLaunchNotifyValue;
    Report(quiet->SocketPath(), &value, sizeof(value));
    ASSERT_TRUE(WaitNotified(*quiet));
    EXPECT_FALSE(list.Tick());
    EXPECT_TRUE(list.Empty());
}

}  // namespace
}  // namespace larkhost

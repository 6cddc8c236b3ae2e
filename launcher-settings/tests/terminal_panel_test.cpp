// SetupPanel on a terminal, run as the launcher runs it (in the launcher's folder, without a
// display): answers through a pipe, and Ctrl-D on a pseudo-terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "PlayerSettings.h"
#include "settings_test_support.h"

namespace {

using settingstest::GameRoot;
using settingstest::kKey;

// exitCode stays -1 until the child has been waited for.
struct PanelRun {
    int exitCode = -1;
    std::string output;
};

// The child's side: the launcher's folder, a store of the test's own, no display.
[[noreturn]] void ExecPanel(const GameRoot& root, bool terminalFlag) {
    ::setenv("XDG_CONFIG_HOME", root.dir.Path("config").c_str(), 1);
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    ::unsetenv("LARK_DOWNLOAD_SESSIONS");
    ::unsetenv("LARK_MAX_DOWNLOAD_KBPS");
    // Runs in the bank folder, as the launcher starts it, with a store pointed into the test's
    // config folder and no display, so the terminal path is taken. A failed chdir exits 126 and a
    // failed exec 127, so the two can be told apart.
    if (::chdir(root.Bank().c_str()) != 0) ::_exit(126);
    if (terminalFlag)
        ::execl(SETUP_PANEL_PATH, "SetupPanel", "--terminal", static_cast<char*>(nullptr));
    else
        ::execl(SETUP_PANEL_PATH, "SetupPanel", static_cast<char*>(nullptr));
    ::_exit(127);
}

int WaitExit(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A death by signal is mapped to 128 plus its number, so SIGKILL (9) gives 137, never one of
    // the panel's codes 0 to 2.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// All of `input` through a pipe, then the end of the input.
PanelRun RunThroughPipe(const GameRoot& root, const std::string& input) {
    // "in" carries the answers to the child's standard input; "out" gathers its standard output
    // and error together.
    int in[2], out[2];
    EXPECT_EQ(::pipe(in), 0);
    EXPECT_EQ(::pipe(out), 0);
    pid_t pid = ::fork();
    // The child points its standard streams at the pipes and closes the ends it does not use;
    // ExecPanel never returns.
    if (pid == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::dup2(out[1], 2);
        ::close(in[1]);
        ::close(out[0]);
        ExecPanel(root, false);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::signal(SIGPIPE, SIG_IGN);
    (void)!::write(in[1], input.data(), input.size());
    ::close(in[1]);
    // With SIGPIPE ignored, a child that leaves early makes the write fail rather than kill the
    // test. The read loop ends because the parent closed its own copy of out[1], so EOF comes when
    // the child's side closes.
    PanelRun run;
    char block[4096];
    for (ssize_t n; (n = ::read(out[0], block, sizeof block)) > 0;)
        run.output.append(block, static_cast<size_t>(n));
    ::close(out[0]);
    run.exitCode = WaitExit(pid);
    return run;
}

// Reads the terminal until `text` has appeared (at most 10 s); false when it did not.
bool ReadUntil(int fd, std::string& seen, const std::string& text) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (seen.find(text) == std::string::npos) {
        // What remains of the 10 s is worked out again on each pass, so the whole wait never goes
        // past the deadline.
        int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        deadline - std::chrono::steady_clock::now())
                                        .count());
        if (left <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        // A timeout or a poll error gives false.
        if (::poll(&p, 1, left) <= 0) return false;
        char block[1024];
        ssize_t n = ::read(fd, block, sizeof block);
        // A read of 0 or an error means the child's side is closed; the text can no longer appear.
        if (n <= 0) return false;
        seen.append(block, static_cast<size_t>(n));
    }
    return true;
}

class TerminalPanel : public ::testing::Test {
  protected:
    void SetUp() override {
        root.Put("PatchClient/BankA/LarkLauncher/Deutsch.lang", "header\n");
        // A remembered name makes the program ask whether to keep it.
        root.Store().WriteString(kKey, kRememberedNameValue, "rowan");
    }
    GameRoot root;
};

TEST_F(TerminalPanel, AsksEachQuestionAgainAfterABadAnswerAndSavesTheAnswers) {
    // "9" is refused (two languages), "1" picks Deutsch, "lots" is refused, "300" sets the limit,
    // the empty line keeps the sessions, "n" forgets the name and "y" turns on verify files.
    PanelRun run = RunThroughPipe(root, "9\n1\nlots\n300\n\nn\ny\n");
    SCOPED_TRACE(run.output);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.output.find("  1. Deutsch\n  2. English\n"), std::string::npos);
    EXPECT_NE(run.output.find("Language (number or name) [English]: "), std::string::npos);
    EXPECT_NE(run.output.find("Please give the number or the name of a language in the list."),
              std::string::npos);
    size_t first = run.output.find("Download limit in KB/s, 0 for none [0]: ");
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(run.output.find("Download limit in KB/s, 0 for none [0]: ", first + 1),
              std::string::npos)
        << "a bad limit is asked again";
    EXPECT_NE(run.output.find("Remember the account name \"rowan\"? (y/n) [y]: "),
              std::string::npos);
    EXPECT_NE(run.output.find("Settings saved."), std::string::npos);

    EXPECT_EQ(root.Read("Lang.txt"), "Deutsch\n");
    EXPECT_EQ(root.Stored(kDownloadLimitValue), "300");
    EXPECT_EQ(root.Stored(kDownloadSessionsValue), "<none>") << "Enter keeps the session count";
    EXPECT_EQ(root.Stored(kRememberedNameValue), "");
    EXPECT_EQ(root.Stored(kVerifyFilesValue), "1");
}

TEST_F(TerminalPanel, WhileTheLauncherKeepsItsMarkerTheLanguageIsNotAskedAndTheReasonIsShown) {
    root.Put("NoLangChange.txt", "");
    // The language question is skipped, so "64" is the limit, "2" the sessions, "y" keeps the name
    // and "n" leaves verify files off.
    PanelRun run = RunThroughPipe(root, "64\n2\ny\nn\n");
    SCOPED_TRACE(run.output);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.output.find("Language: English. The language cannot be changed now"),
              std::string::npos);
    EXPECT_EQ(run.output.find("Language (number or name)"), std::string::npos);
    EXPECT_EQ(root.Stored(kDownloadLimitValue), "64");
    EXPECT_EQ(root.Stored(kDownloadSessionsValue), "2");
    EXPECT_EQ(root.Read("Lang.txt"), "<missing>");
}

TEST_F(TerminalPanel, TheEndOfThePipedInputPartWayChangesNothing) {
    // The input ends at the sessions question, so the two answers already given are discarded and
    // the exit code is 2.
    PanelRun run = RunThroughPipe(root, "1\n300\n");
    SCOPED_TRACE(run.output);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.output.find("Nothing was changed."), std::string::npos);
    EXPECT_EQ(root.Read("Lang.txt"), "<missing>");
    EXPECT_EQ(root.Stored(kDownloadLimitValue), "<none>");
    EXPECT_EQ(root.Stored(kRememberedNameValue), "rowan");
}

TEST_F(TerminalPanel, CtrlDOnATerminalLeavesEverythingAsItWas) {
    int master = -1;
    // forkpty gives the child a pseudo-terminal, so isatty holds (no echo) and the terminal turns
    // Ctrl-D into the end of the input.
    pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) ExecPanel(root, true);
    std::string seen;
    ASSERT_TRUE(ReadUntil(master, seen, "[English]: ")) << seen;
    (void)!::write(master, "2\n", 2);
    ASSERT_TRUE(ReadUntil(master, seen, "0 for none [0]: ")) << seen;
    (void)!::write(master, "128\n", 4);
    // The prompt shows the maximum of 32 and the default of 8 sessions.
    ASSERT_TRUE(ReadUntil(master, seen, "1 to 32 [8]: ")) << seen;
    (void)!::write(master, "\x04", 1);  // Ctrl-D
    EXPECT_TRUE(ReadUntil(master, seen, "Nothing was changed.")) << seen;
    // The terminal is kept open until the panel has ended (closing it would hang it up).
    int exitCode = WaitExit(pid);
    ::close(master);
    EXPECT_EQ(exitCode, 2);
    EXPECT_EQ(root.Read("Lang.txt"), "<missing>");
    EXPECT_EQ(root.Stored(kDownloadLimitValue), "<none>");
    EXPECT_EQ(root.Stored(kRememberedNameValue), "rowan");
}

TEST_F(TerminalPanel, WithoutTheLaunchersConfigurationItSaysWhyAndChangesNothing) {
    HY_OS::DeleteFile(root.Bank() + "/PatchConfig.xml");
    PanelRun run = RunThroughPipe(root, "1\n");
    // Exit code 1, with the reason on the output and Lang.txt not created.
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.output.find("SetupPanel: The launcher's settings cannot be read:"),
              std::string::npos)
        << run.output;
    EXPECT_EQ(root.Read("Lang.txt"), "<missing>");
}

}  // namespace

// The launcher program end to end: installed into BankA of a temporary game root with its
// configuration and a window library driven by a script on standard input, against larkserver
// (login and patch roles) serving a build published by larkpublish. Each test reads the window's
// lines ("BankA: page ...") and the files the run leaves behind.
#include <signal.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>

#include "OsEnv.h"
#include "OsFile.h"
#include "OsTime.h"
#include "patchclient_test_support.h"
#include "launcher_e2e_support.h"

namespace {

using namespace e2e;

TEST_F(LauncherEndToEnd, SignInLeadPatchRelaunchGamePatchAndPlay) {
    world->InstallLauncher("BankA", "launcher v0\n");
    DriverRun run = world->Run("BankA", {"-r"}, "player\nswordfish\n\n");
    SCOPED_TRACE(Dump(run));
    // The first launcher signs in, patches its copy in BankB and hands over to it.
    int prompt = run.IndexOf("BankA: prompt");
    int handOver = run.IndexOf("BankA: launching-new-patch-client");
    ASSERT_GE(prompt, 0);
    EXPECT_LT(prompt, handOver);
    EXPECT_TRUE(run.Has("BankA: window-closed"));
    // The second one signs in with the pass key, without asking, patches the game and plays.
    EXPECT_FALSE(run.Has("BankB: prompt"));
    int ready = run.IndexOf("BankB: ready-to-play");
    int play = run.IndexOf("BankB: play");
    ASSERT_GE(ready, 0);
    EXPECT_LT(ready, play);
    EXPECT_TRUE(run.Has("BankB: hide"));
    EXPECT_TRUE(run.Has("BankB: window-closed"));
    EXPECT_EQ(world->Read("PatchClient/BankB/LauncherNotes.txt"), "launcher v1\n");
    EXPECT_EQ(world->Read("Readme.txt"), "Larkspur\n");
    // The game got its account id, pass key and name.
    std::string args = world->Read("game-args.txt");
    EXPECT_EQ(args.rfind("-A English -U ..1000 ", 0), 0u) << args;
    EXPECT_NE(args.find(" player"), std::string::npos) << args;
    // The first launcher waited for the second: its exit code is the second one's.
    EXPECT_EQ(run.firstExit, 1);
    std::string log = world->Read("PatchClient/BankB/LarkLauncher.Log.txt");
    EXPECT_NE(log.find("CommandCommand: \"" + world->root + "Bin/LarkGame\""), std::string::npos)
        << log;
    std::string passKey = args.substr(args.find("..1000 ") + 7);
    passKey = passKey.substr(0, passKey.find(' '));
    ASSERT_FALSE(passKey.empty());
    EXPECT_EQ(log.find(passKey), std::string::npos) << "the pass key is in the log";
}

TEST_F(LauncherEndToEnd, ADownloadLimitSetBeforeSigningInHoldsInTheRelaunchedLauncher) {
    // The player's store is the test's own, and no limit comes from the environment.
    std::string savedHome;
    bool hadHome = HY_OS::GetEnv("XDG_CONFIG_HOME", savedHome);
    HY_OS::SetEnv("XDG_CONFIG_HOME", world->dir.Path("config"));
    HY_OS::UnsetEnv("LARK_MAX_DOWNLOAD_KBPS");
    world->InstallLauncher("BankA", "launcher v0\n");
    DriverRun run = world->Run("BankA", {"-r"}, "/limit 4096\nplayer\nswordfish\n\n");
    if (hadHome)
        HY_OS::SetEnv("XDG_CONFIG_HOME", savedHome);
    else
        HY_OS::UnsetEnv("XDG_CONFIG_HOME");
    SCOPED_TRACE(Dump(run));
    ASSERT_TRUE(run.Has("BankA: limit 4096"));
    ASSERT_TRUE(run.Has("BankB: play"));
    std::string first = world->Read("PatchClient/BankA/LarkLauncher.Log.txt");
    EXPECT_NE(first.find("Download rate limit set to 4096 KB/s"), std::string::npos) << first;
    // The launcher started from the other bank never saw the command, yet downloads with it.
    std::string second = world->Read("PatchClient/BankB/LarkLauncher.Log.txt");
    EXPECT_NE(second.find("Download rate limit: 4096 KB/s"), std::string::npos) << second;
    EXPECT_EQ(second.find("Download rate limit: none"), std::string::npos) << second;
}

TEST_F(LauncherEndToEnd, AWrongPasswordShowsTheErrorPageAndAsksAgain) {
    world->InstallLauncher("BankA", "launcher v1\n");
    DriverRun run = world->Run("BankA", {"-r"}, "player\nwrong\n");
    SCOPED_TRACE(Dump(run));
    EXPECT_TRUE(HasPrefix(run, "BankA: page http://127.0.0.1/1"));
    EXPECT_TRUE(run.Has("BankA: show-login"));
    EXPECT_EQ(run.Count("BankA: prompt"), 2u);
    EXPECT_TRUE(run.Has("BankA: close"));
    EXPECT_TRUE(run.Has("BankA: window-closed"));
    EXPECT_FALSE(run.Has("BankA: ready-to-play"));
    EXPECT_EQ(world->Read("Readme.txt"), "");
}

TEST_F(LauncherEndToEnd, AServerThatIsDownShowsTheErrorPage) {
    world->InstallLauncher("BankA", "launcher v1\n");
    world->StopServers();
    DriverRun run = world->Run("BankA", {"-r"}, "player\nswordfish\n");
    SCOPED_TRACE(Dump(run));
    EXPECT_TRUE(HasPrefix(run, "BankA: page http://127.0.0.1/1"));
    EXPECT_EQ(run.Count("BankA: prompt"), 2u);
    EXPECT_TRUE(run.Has("BankA: window-closed"));
    EXPECT_FALSE(run.Has("BankA: ready-to-play"));
}

TEST_F(LauncherEndToEnd, QuitDuringThePatchStopsCleanly) {
    world->InstallLauncher("BankA", "launcher v1\n");
    ::setenv("SCRIPTED_WINDOW_QUIT_WHEN_PATCHING", "1", 1);
    DriverRun run = world->Run("BankA", {"-r"}, "player\nswordfish\n");
    ::unsetenv("SCRIPTED_WINDOW_QUIT_WHEN_PATCHING");
    SCOPED_TRACE(Dump(run));
    EXPECT_TRUE(run.Has("BankA: patching"));
    EXPECT_TRUE(run.Has("BankA: quit"));
    EXPECT_TRUE(run.Has("BankA: window-closed"));
    EXPECT_FALSE(run.Has("BankA: ready-to-play"));
    EXPECT_FALSE(HY_OS::FileExists(world->root + "game-args.txt"));
    // Every game file is whole or absent.
    for (const auto& [path, content] : world->game) {
        std::string text = world->Read(path);
        EXPECT_TRUE(text.empty() || text == content) << path;
    }
}

TEST_F(TerminalEndToEnd, SignInRelaunchPatchAndPlay) {
    world->InstallLauncher("BankA", "launcher v0\n");
    int input = -1;
    // The configuration names an EULA: it is accepted first.
    pid_t runner = world->Launch("BankA", {"-r"}, "a\nplayer\nswordfish\n", &input);
    ASSERT_GT(runner, 0);
    // The launcher relaunched from BankB shows the EULA again and reads its answer from the
    // same input: the first launcher, waiting for it, has read nothing ahead.
    bool secondEula = WaitForLines("[Accept/Decline]", 2);
    if (secondEula) (void)!::write(input, "a\n", 2);
    bool offered = secondEula && WaitForLines("PLAY! Press Enter to play.", 1);
    (void)!::write(input, "\n", 1);
    ::close(input);
    DriverRun run;
    EXPECT_TRUE(world->WaitChain(runner, run, 60000));
    SCOPED_TRACE(Dump(run));
    ASSERT_TRUE(secondEula);
    ASSERT_TRUE(offered);
    // Two windows: the first launcher's and the one relaunched from BankB.
    EXPECT_EQ(run.Count("Larkspur (type /help for the commands)"), 2u);
    EXPECT_TRUE(run.Has("File: Launching New Patch Client... 100%"));
    // The page's address, with the usage report, went to the log only; the terminal said what it
    // showed instead (here that the page could not be fetched: this test serves no pages).
    std::string bankLog = world->Read("PatchClient/BankB/LarkLauncher.Log.txt");
    EXPECT_NE(
        bankLog.find(
            "GotoPage - http://127.0.0.1/autologin//New/patchComplete?message=patchComplete,18,"),
        std::string::npos);
    EXPECT_TRUE(HasPrefix(run, "The page could not be shown: "));
    for (const std::string& line : run.lines)
        EXPECT_EQ(line.find("message="), std::string::npos) << line;
    // The game got the account id, pass key and name in the game's folder, and said it was up.
    EXPECT_TRUE(run.Has("larkgame: -A English -U ..1000 *** player"));
    EXPECT_TRUE(run.Has("larkgame: working directory " + world->root + "Bin"));
    std::string log = world->Read("PatchClient/BankB/LarkLauncher.Log.txt");
    EXPECT_NE(log.find("Launching game client."), std::string::npos);
    EXPECT_EQ(log.find("signal"), std::string::npos) << log;
    EXPECT_EQ(world->Read("PatchClient/BankB/LauncherNotes.txt"), "launcher v1\n");
    EXPECT_EQ(world->Read("Readme.txt"), "Larkspur\n");
}

TEST_F(TerminalEndToEnd, AWrongPasswordShowsTheErrorPageAndThePromptAgain) {
    world->InstallLauncher("BankA", "launcher v1\n");
    int input = -1;
    pid_t runner = world->Launch("BankA", {"-r"}, "a\nplayer\nwrong\n", &input);
    ASSERT_GT(runner, 0);
    bool askedAgain = WaitForLines("Username...", 2);
    ::close(input);
    DriverRun run;
    EXPECT_TRUE(world->WaitChain(runner, run, 60000));
    SCOPED_TRACE(Dump(run));
    EXPECT_TRUE(askedAgain);
    EXPECT_NE(
        world->Read("PatchClient/BankA/LarkLauncher.Log.txt").find("GotoPage - http://127.0.0.1/1"),
        std::string::npos);
    EXPECT_TRUE(HasPrefix(run, "The page could not be shown: "));
    EXPECT_FALSE(HasPrefix(run, "PLAY!"));
    EXPECT_EQ(world->Read("Readme.txt"), "");
}

// Ctrl-C or SIGTERM, sent to the launcher's group as a terminal or `timeout` would, closes the
// launcher in order with exit code 130, at the prompt and while the game is patched.
TEST_F(TerminalEndToEnd, AStopFromOutsideEndsTheLauncherWith130) {
    world->InstallLauncher("BankA", "launcher v1\n");
    int input = -1;
    pid_t runner = world->Launch("BankA", {"-r"}, "a\n", &input);
    ASSERT_GT(runner, 0);
    bool prompted = WaitForLines("Username...", 1);
    ::kill(-runner, SIGTERM);
    DriverRun run;
    EXPECT_TRUE(world->WaitChain(runner, run, 30000));
    ::close(input);
    SCOPED_TRACE(Dump(run));
    ASSERT_TRUE(prompted);
    EXPECT_EQ(run.firstExit, 130);
    std::string log = world->Read("PatchClient/BankA/LarkLauncher.Log.txt");
    EXPECT_NE(log.find("Stop requested: closing the launcher."), std::string::npos) << log;

    // Again while the game's files download, slowly.
    ::setenv("LARK_MAX_DOWNLOAD_KBPS", "20", 1);
    world->SetBuildFile("Data/Big.bin", std::string(400000, 'b'));
    world->Publish();
    runner = world->Launch("BankA", {"-r"}, "a\nplayer\nswordfish\n", &input);
    ASSERT_GT(runner, 0);
    bool patching = WaitForLines("File: ", 1);
    ::kill(-runner, SIGINT);
    EXPECT_TRUE(world->WaitChain(runner, run, 30000));
    ::close(input);
    ::unsetenv("LARK_MAX_DOWNLOAD_KBPS");
    SCOPED_TRACE(Dump(run));
    ASSERT_TRUE(patching);
    EXPECT_EQ(run.firstExit, 130);
    EXPECT_NE(world->Read("Data/Big.bin"), std::string(400000, 'b'));
}

class SilentGame : public LauncherEndToEnd {
  protected:
    SilentGame() : LauncherEndToEnd(60) {}
};

TEST_F(SilentGame, TheLauncherStopsWaitingAfterTenSeconds) {
    world->InstallLauncher("BankA", "launcher v1\n");
    uint64_t start = HY_OS::GetMonotonicMs();
    pid_t runner = world->Launch("BankA", {"-r"}, "player\nswordfish\n\n");
    ASSERT_GT(runner, 0);
    // The launcher ends on its own while the game still runs; the runner then waits for the
    // game, which the test ends once the launcher's window has closed.
    std::string gamePid;
    bool closed = false;
    while (HY_OS::GetMonotonicMs() - start < 60000 && !closed) {
        for (const std::string& line : world->OutputLines())
            closed = closed || line == "BankA: window-closed";
        HY_OS::SleepMs(20);
    }
    gamePid = world->Read("game-pid.txt");
    ASSERT_TRUE(closed);
    ASSERT_FALSE(gamePid.empty());
    EXPECT_EQ(::kill(std::atoi(gamePid.c_str()), 0), 0) << "the game should still run";
    std::string log = world->Read("PatchClient/BankA/LarkLauncher.Log.txt");
    EXPECT_NE(log.find("The game did not signal its start within 10000 ms."), std::string::npos);
    ::kill(std::atoi(gamePid.c_str()), SIGKILL);
    DriverRun run;
    EXPECT_TRUE(world->WaitChain(runner, run, 30000));
}

}  // namespace

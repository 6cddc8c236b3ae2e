// The launcher program end to end, shared by its test files: the launcher installed into BankA
// of a temporary game root with its configuration and a window library (a scripted one, or the
// terminal front-end reading the player's input on a pipe), against larkserver (login and patch
// roles) serving a build published by larkpublish.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "OsFile.h"
#include "OsTime.h"
#include "patchclient_test_support.h"

namespace e2e {

using pctest::DriverRun;
using pctest::GameWorld;

inline std::string Dump(const DriverRun& run) {
    std::string text;
    for (const std::string& line : run.lines) text += line + "\n";
    return text;
}

inline bool HasPrefix(const DriverRun& run, const std::string& prefix) {
    for (const std::string& line : run.lines)
        if (line.rfind(prefix, 0) == 0) return true;
    return false;
}

// A game that writes its command line and process id into the game root and, when asked to,
// stays up for `seconds` without ever signalling its start.
inline std::string GameScript(const std::string& root, int seconds) {
    return "#!/bin/sh\necho \"$@\" > '" + root + "game-args.txt'\necho $$ > '" + root +
           "game-pid.txt'\n" +
           (seconds > 0 ? "exec sleep " + std::to_string(seconds) + "\n" : std::string());
}

class LauncherEndToEnd : public ::testing::Test {
  protected:
    explicit LauncherEndToEnd(int gameSeconds = 0) : gameSeconds(gameSeconds) {}
    void SetUp() override {
        world = std::make_unique<GameWorld>();
        world->programPath = LARK_LAUNCHER_PATH;
        // A name of its own keeps the single-instance check away from launchers of other tests.
        std::string folder = world->dir.Path();
        world->programName = "LarkLauncher_" + folder.substr(folder.find_last_of("/.") + 1);
        world->bankFiles["libLarkLauncherUI.so"] = SCRIPTED_WINDOW_LIBRARY;
        world->SetBuildFile("Bin/LarkGame", GameScript(world->root, gameSeconds));
        world->Publish();
        ::unsetenv("SCRIPTED_WINDOW_QUIT_WHEN_PATCHING");
        // The scripted window is installed under the graphical window's name; the launcher
        // would take the terminal front-end without a display otherwise.
        ::setenv("LARK_UI", "graphical", 1);
    }
    void TearDown() override {
        std::string pid = world->Read("game-pid.txt");
        if (!pid.empty()) ::kill(std::atoi(pid.c_str()), SIGKILL);
    }

    int gameSeconds;
    std::unique_ptr<GameWorld> world;
};

// The same runs with the terminal front-end, the player's input on a pipe that stays open until
// the test closes it (its end is the window's close request).
class TerminalEndToEnd : public LauncherEndToEnd {
  protected:
    void SetUp() override {
        LauncherEndToEnd::SetUp();
        world->bankFiles.erase("libLarkLauncherUI.so");
        world->bankFiles["libLarkLauncherUI-term.so"] = TERM_WINDOW_LIBRARY;
        ::setenv("LARK_UI", "terminal", 1);
        // The sample game client, which sets the start-up event; an event name of this test's own.
        std::string game;
        ASSERT_TRUE(HY_OS::ReadWholeFile(LARKGAME_PATH, game));
        world->SetBuildFile("Bin/LarkGame", game);
        world->Publish();
        std::string folder = world->dir.Path();
        std::string event = "HYStartupEvent_" + folder.substr(folder.find_last_of("/.") + 1);
        ::setenv("LARK_STARTUP_EVENT", event.c_str(), 1);
        ::setenv("LARKGAME_EVENT", event.c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("LARK_STARTUP_EVENT");
        ::unsetenv("LARKGAME_EVENT");
        LauncherEndToEnd::TearDown();
    }
    // Waits up to 60 s until the output has `count` lines starting with `prefix`.
    bool WaitForLines(const std::string& prefix, size_t count) {
        uint64_t start = HY_OS::GetMonotonicMs();
        while (HY_OS::GetMonotonicMs() - start < 60000) {
            size_t found = 0;
            for (const std::string& line : world->OutputLines())
                found += line.rfind(prefix, 0) == 0;
            if (found >= count) return true;
            HY_OS::SleepMs(20);
        }
        return false;
    }
};

}  // namespace e2e

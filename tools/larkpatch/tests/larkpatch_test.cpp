// larkpatch: its command line, and the program itself patching against a scripted patch server
// and the loopback HTTP server.
#include "LarkPatch.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <sstream>

#include "CrcCache.h"
#include "LarkPatchOptions.h"
#include "OsFile.h"
#include "patcher_test_support.h"

namespace patchtest {
namespace {

// The expectation compares the parse result with expectGood and prints the parser's error on a
// mismatch; the options are returned either way.
LarkPatchOptions Parse(const std::vector<std::string>& args, bool expectGood = true) {
    LarkPatchOptions options;
    std::string error;
    EXPECT_EQ(ParseLarkPatchOptions(args, options, error), expectGood) << error;
    return options;
}

TEST(LarkPatchOptions, DefaultsFollowTheLaunchersGamePatchAndBadArgumentsAreRefused) {
    // "patch.example:12500" splits into host and port, the install gains its slash, and the cache
    // is derived from it.
    LarkPatchOptions o = Parse({"--server", "patch.example:12500", "--install", "/games/lark", "--package", "Base,Maps"});
    EXPECT_EQ(o.host, "patch.example");
    EXPECT_EQ(o.port, 12500);
    EXPECT_EQ(o.install, "/games/lark/");
    EXPECT_EQ(o.packages, (std::vector<std::string>{"Base", "Maps"}));
    EXPECT_EQ(o.cache, "/games/lark/PatchInfo/");
    EXPECT_EQ(o.data, "./");
    EXPECT_EQ(o.locale, "English");
    EXPECT_EQ(o.log, "LarkPatch.Log.txt");
    o = Parse({"--server", "h:1", "--install", "i/", "--package", "P", "--cache", "c", "--data", "d", "--locale",
               "German", "--log", "x.txt"});
    EXPECT_EQ(o.cache, "c/");
    EXPECT_EQ(o.data, "d/");
    EXPECT_EQ(o.locale, "German");
    EXPECT_EQ(o.sessions, 0);
    EXPECT_EQ(Parse({"--server", "h:1", "--install", "i", "--package", "P", "--sessions", "3"}).sessions, 3);
    EXPECT_FALSE(o.verify);
    EXPECT_TRUE(Parse({"--server", "h:1", "--verify", "--install", "i", "--package", "P"}).verify);
    EXPECT_TRUE(Parse({"--help"}).help);

    // Each entry must be refused: no arguments, a port that is missing, 0, too large or not
    // numeric, a missing install or package, an empty package name, an unknown option, an option
    // without value, an empty log, and session counts of 0 or "many".
    const std::vector<std::vector<std::string>> bad = {
        {},
        {"--server", "host", "--install", "i", "--package", "P"},
        {"--server", "host:0", "--install", "i", "--package", "P"},
        {"--server", "host:70000", "--install", "i", "--package", "P"},
        {"--server", "host:12a", "--install", "i", "--package", "P"},
        {"--server", "h:1", "--package", "P"},
        {"--server", "h:1", "--install", "i"},
        {"--server", "h:1", "--install", "i", "--package", "A,,B"},
        {"--server", "h:1", "--install", "i", "--package", "P", "--frobnicate", "x"},
        {"--server", "h:1", "--install", "i", "--package"},
        {"--server", "h:1", "--install", "i", "--package", "P", "--log", ""},
        {"--server", "h:1", "--install", "i", "--package", "P", "--sessions", "0"},
        {"--server", "h:1", "--install", "i", "--package", "P", "--sessions", "many"},
    };
    for (const auto& args : bad) Parse(args, false);
}

// Runs the program while the calling worker thread keeps serving; answers its exit status (-1
// when it did not end by itself). With `signal`, sends it once `ready` holds for the output so far.
int RunProgram(const std::vector<std::string>& args, const std::string& directory, std::string& output,
               int signal = 0, const std::function<bool(const std::string&)>& ready = {}) {
    // Standard output and error share one file in `directory`, deleted first so that `ready` sees
    // only this run's output.
    std::string outPath = directory + "/larkpatch.out";
    ::unlink(outPath.c_str());
    // The child runs larkpatch in `directory`, so the default log lands there; 126 means chdir
    // failed and 127 that execv failed.
    pid_t pid = fork();
    if (pid == 0) {
        int fd = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, STDOUT_FILENO);
        dup2(fd, STDERR_FILENO);
        if (chdir(directory.c_str()) != 0) _exit(126);
        std::vector<char*> argv{const_cast<char*>(LARKPATCH_PATH)};
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(LARKPATCH_PATH, argv.data());
        _exit(127);
    }
    int status = -1;
    if (signal != 0) {
        bool exited = false;
        // Records whether waitpid reaped the child, since a child already reaped cannot be waited
        // on again; if 20 s pass without the child ending or `ready` holding, the signal is still
        // sent.
        PumpUntil([&] { return (exited = waitpid(pid, &status, WNOHANG) == pid) || ready(ReadFile(outPath)); }, 20000);
        if (exited) {
            output = ReadFile(outPath);
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        kill(pid, signal);
    }
    // Waits up to 60 s for the child to end; otherwise it is killed, and the result is -1 because
    // WIFEXITED is false for a killed process.
    bool ended = PumpUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 60000);
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    output = ReadFile(outPath);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(LarkPatchProgram, PatchesThePackagesPrintsALinePerFileAndExitsWithTheFailureCode) {
    RunOnWorker([] {
        TempDir dir;
        PatchRepo repo;
        // Base holds two files and Maps one, so a first run reports 3 files checked and 3 fetched.
        repo.SetPackage("Base", {{"Data/a.bin", RandomBytes(2000, 1)}, {"Bin/tool", "#!/bin/sh\n"}});
        repo.SetPackage("Maps", {{"Maps/m.bin", RandomBytes(3000, 2)}});
        auto server = ServeRepo(repo);
        std::string install = dir.Path("game");
        std::vector<std::string> args = {"--server", "127.0.0.1:" + std::to_string(server->Port()), "--install",
                                         install, "--package", "Base,Maps", "--data", HY_DATA_SOURCE_DIR};
        std::string output;
        ASSERT_EQ(RunProgram(args, dir.Path(), output), 0) << output;
        EXPECT_NE(output.find("fetched   Data/a.bin\n"), std::string::npos) << output;
        EXPECT_NE(output.find("fetched   Maps/m.bin\n"), std::string::npos) << output;
        EXPECT_NE(output.find("larkpatch: 3 files checked, 3 fetched, "), std::string::npos) << output;
        EXPECT_EQ(ReadFile(install + "/Maps/m.bin"), RandomBytes(3000, 2));
        // The log is at dir/LarkPatch.Log.txt because the child runs in that folder with the
        // default log name.
        std::string log = ReadFile(dir / "LarkPatch.Log.txt");
        EXPECT_NE(log.find("CORE_PATCH_SYS"), std::string::npos);
        EXPECT_NE(log.find("Received MSG_LATEST_FILE_LIST_V2"), std::string::npos);

        ASSERT_EQ(RunProgram(args, dir.Path(), output), 0) << output;
        EXPECT_NE(output.find("current   Data/a.bin\n"), std::string::npos) << output;
        EXPECT_NE(output.find("larkpatch: 3 files checked, 0 fetched, 0 bytes"), std::string::npos) << output;

        // A file damaged in place, with its size and time as they were: the cache still vouches
        // for it, and only a full check finds and repairs it.
        std::string damaged = install + "/Data/a.bin";
        int64_t written = HY_OS::LastWriteTimeMs(damaged);
        std::string bytes = RandomBytes(2000, 1);
        // Flips one byte in the middle, so the file keeps its 2000-byte size and only its content
        // differs.
        bytes[1000] ^= 0x5a;
        WriteFile(damaged, bytes);
        // With the old last-write time restored, size and time match the CRC cache entry again, so
        // only --verify reads the bytes.
        ASSERT_TRUE(HY_OS::SetLastWriteTimeMs(damaged, written));
        ASSERT_EQ(RunProgram(args, dir.Path(), output), 0) << output;
        EXPECT_NE(output.find("larkpatch: 3 files checked, 0 fetched, "), std::string::npos) << output;
        EXPECT_EQ(ReadFile(damaged), bytes) << "trusted without --verify";
        std::vector<std::string> verify = args;
        verify.push_back("--verify");
        ASSERT_EQ(RunProgram(verify, dir.Path(), output), 0) << output;
        EXPECT_NE(output.find("fetched   Data/a.bin\n"), std::string::npos) << output;
        EXPECT_NE(output.find("larkpatch: 3 files checked, 1 fetched, "), std::string::npos) << output;
        EXPECT_EQ(ReadFile(damaged), RandomBytes(2000, 1));

        // args[5] is the --package value.
        args[5] = "Base,Nowhere";
        EXPECT_EQ(RunProgram(args, dir.Path(), output), PF_UnknownPackage) << output;
        EXPECT_NE(output.find("larkpatch: patch failed: PF_UnknownPackage (11)"), std::string::npos) << output;

        EXPECT_EQ(RunProgram({"--server", "nowhere", "--install", install}, dir.Path(), output), LPE_Usage);
        EXPECT_NE(output.find("usage: larkpatch --server HOST:PORT"), std::string::npos) << output;
        EXPECT_EQ(RunProgram({"--help"}, dir.Path(), output), 0);
        // With no message modules in that folder the run stops at LPE_Setup, before the server at
        // port 1 is ever contacted.
        EXPECT_EQ(RunProgram({"--server", "127.0.0.1:1", "--install", install, "--package", "Base", "--data",
                              dir.Path("no-modules")},
                             dir.Path(), output),
                  LPE_Setup)
            << output;
    });
}

TEST(LarkPatchProgram, OnATerminalTheBytesLineStaysBelowTheFileLinesAndGoesBeforeTheSummary) {
    RunOnWorker([] {
        TempDir dir;
        PatchRepo repo;
        // 2,000,000 + 1,500,000 bytes make the 3.5 MB that the final bytes line shows.
        repo.SetPackage("Base", {{"Data/a.bin", RandomBytes(2'000'000, 1)},
                                 {"Data/b.bin", RandomBytes(1'500'000, 2)}});
        auto server = ServeRepo(repo);
        auto options_for = [&](const std::string& install) {
            return Parse({"--server", "127.0.0.1:" + std::to_string(server->Port()), "--install",
                          install, "--package", "Base", "--data", HY_DATA_SOURCE_DIR, "--log",
                          dir.Path("LarkPatch.Log.txt")});
        };
        LarkPatchOptions options = options_for(dir.Path("game"));
        // Set by hand, as main does from isatty.
        options.terminal = true;
        std::ostringstream out, err;
        ASSERT_EQ(RunLarkPatch(options, out, err), 0) << err.str();
        std::string text = out.str();
        // The last count is drawn, then taken away before the next line.
        EXPECT_NE(text.find("3.5 / 3.5 MB\r\033[Kdone      Base"), std::string::npos) << text;
        // Each file line is preceded by the erase of the bytes line drawn before it.
        EXPECT_NE(text.find("\r\033[Kfetched   Data/"), std::string::npos) << text;
        EXPECT_EQ(text.find("\033[K", text.find("larkpatch: 2 files checked")), std::string::npos)
            << text;

        // Not a terminal: no bytes line at all.
        options = options_for(dir.Path("other"));
        std::ostringstream plain;
        ASSERT_EQ(RunLarkPatch(options, plain, err), 0) << err.str();
        EXPECT_NE(plain.str().find("fetched   Data/a.bin\n"), std::string::npos) << plain.str();
        // With terminal false, no byte counts appear anywhere in the output.
        EXPECT_EQ(plain.str().find(" MB"), std::string::npos) << plain.str();
    });
}

// Stopped from outside (Ctrl-C, SIGTERM as `timeout` sends it) in any state, larkpatch ends in order
// with exit status 130: while a download hangs on the server, and while the patch server says
// nothing at all.
TEST(LarkPatchProgram, InterruptOrTerminateEndsTheRunWithStatus130InAnyState) {
    RunOnWorker([] {
        TempDir dir;
        PatchRepo repo;
        repo.SetPackage("Base", {{"Data/a.bin", RandomBytes(2000, 1)}, {"Data/hang.bin", RandomBytes(3000, 2)}});
        TestHttpServer::Fault hang;
        // This fault on Data/hang.bin keeps its download hanging on the server, so SIGTERM arrives
        // while it is still in flight.
        hang.truncateAfter = 0;
        hang.stallMs = 6000;
        repo.http.SetFault("/files/Data/hang.bin", hang);
        auto server = ServeRepo(repo);
        std::string install = dir.Path("game");
        std::vector<std::string> args = {"--server", "127.0.0.1:" + std::to_string(server->Port()), "--install",
                                         install, "--package", "Base", "--data", HY_DATA_SOURCE_DIR};
        std::string output;
        // Output goes to a file, so the line shows up only when larkpatch flushes, at most about
        // 250 ms after it is written.
        auto downloading = [](const std::string& out) { return out.find("fetched   Data/a.bin") != std::string::npos; };
        EXPECT_EQ(RunProgram(args, dir.Path(), output, SIGTERM, downloading), 130) << output;
        EXPECT_NE(output.find("larkpatch: stopped"), std::string::npos) << output;
        // The file fetched before the stop is complete on disk.
        EXPECT_EQ(ReadFile(install + "/Data/a.bin"), RandomBytes(2000, 1));

        // A patch server that takes the connection and never answers.
        int silent = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(listen(silent, 4), 0);
        ASSERT_EQ(getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length), 0);
        // args[1] is the --server value, now pointing at the silent socket's port read back by
        // getsockname.
        args[1] = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
        auto started = [](const std::string& out) { return out.find("package   Base") != std::string::npos; };
        EXPECT_EQ(RunProgram(args, dir.Path(), output, SIGINT, started), 130) << output;
        EXPECT_NE(output.find("larkpatch: stopped"), std::string::npos) << output;
        close(silent);
    });
}

// Killed at any moment of an install in eight sessions, larkpatch never leaves a CRC cache entry
// that vouches for a file whose bytes differ from it, and the run after the last kill completes
// the install. (LARK_KILL_LOOP_ITERATIONS sets the number of kills; the default keeps the test
// short.)
TEST(LarkPatchProgram, KilledAtAnyMomentItNeverLeavesTheCacheVouchingForWrongBytes) {
    RunOnWorker([] {
        // 12 kills by default; LARK_KILL_LOOP_ITERATIONS overrides it, with at least one.
        int iterations = 12;
        if (const char* text = std::getenv("LARK_KILL_LOOP_ITERATIONS")) iterations = std::max(1, std::atoi(text));
        TempDir dir;
        PatchRepo repo;
        std::vector<RepoFile> files;
        // Sizes 1000 + 251·i over 150 files total 150,000 + 251 × 11,175 = 2,954,925 bytes, spread
        // over nine folders.
        for (int i = 0; i < 150; ++i)
            files.push_back({"Data/d" + std::to_string(i % 9) + "/f" + std::to_string(i) + ".bin",
                             RandomBytes(1000 + 251 * static_cast<size_t>(i), 3000 + static_cast<uint32_t>(i))});
        repo.SetPackage("Base", files);
        auto server = ServeRepo(repo);
        std::string install = dir.Path("game");
        std::vector<std::string> args = {"--server", "127.0.0.1:" + std::to_string(server->Port()), "--install",
                                         install, "--package", "Base", "--data", HY_DATA_SOURCE_DIR,
                                         "--sessions", "8"};
        // Slow enough that a kill lands anywhere in the run: about 3 MB at 4 MB/s.
        ::setenv("LARK_MAX_DOWNLOAD_KBPS", "4000", 1);
        // A fixed seed gives the same kill times on every run.
        std::mt19937 random(20261213);
        std::map<uint32_t, std::string> pathOfHash;
        // Maps each file's CRC of its source path to its installed path, so every cache entry's
        // nameHash must name a known file.
        for (const RepoFile& f : files) pathOfHash[Crc(f.src)] = install + "/" + f.src;
        int vouched = 0;
        for (int i = 0; i < iterations; ++i) {
            SCOPED_TRACE("kill " + std::to_string(i));
            // Every few rounds the install starts over, so that kills also land early in a run.
            if (i % 4 == 0) std::filesystem::remove_all(install);
            auto started = std::chrono::steady_clock::now();
            auto after = std::chrono::milliseconds(std::uniform_int_distribution<int>(20, 900)(random));
            std::string output;
            // `ready` ignores the output and holds once the random delay has passed; a run that
            // ends sooner is simply not killed.
            RunProgram(args, dir.Path(), output, SIGKILL,
                       [&](const std::string&) { return std::chrono::steady_clock::now() - started >= after; });
            CrcCache saved;
            // Reads the Base cache from the default cache folder, <install>/PatchInfo/.
            saved.LoadCacheFile("Base", install + "/PatchInfo/");
            for (size_t e = 0; e < saved.Remaining(); ++e) {
                const CrcCacheEntry& entry = saved.At(e);
                auto it = pathOfHash.find(entry.nameHash);
                ASSERT_NE(it, pathOfHash.end());
                // Missing files, and files whose size or time differ from the entry, are not
                // vouched for and are skipped.
                if (!Exists(it->second)) continue;
                std::string bytes = ReadFile(it->second);
                // An entry vouches only for a file of its size and last-write time.
                if (bytes.size() != entry.size ||
                    HY_OS::LastWriteTimeMs(it->second) != static_cast<int64_t>(entry.lastWriteMs))
                    continue;
                ++vouched;
                ASSERT_EQ(Crc(bytes), entry.crc) << it->second << " is vouched for with other bytes";
            }
        }
        ::unsetenv("LARK_MAX_DOWNLOAD_KBPS");
        std::string output;
        // The last run must finish with status 0 and leave every file with its published content.
        ASSERT_EQ(RunProgram(args, dir.Path(), output), 0) << output;
        for (const RepoFile& f : files) EXPECT_EQ(ReadFile(install + "/" + f.src), f.content) << f.src;
        // Proves that at least one entry was checked against real bytes across all the kills.
        EXPECT_GT(vouched, 0) << "no kill landed after a cache save";
    });
}

}  // namespace
}  // namespace patchtest

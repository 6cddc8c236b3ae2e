// Runs the larkhost program itself, from an installation tree laid out for the test, without a
// display: the real scripts, the real shim and Debian's Wine.
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "TempDir.h"

namespace larkhost {
namespace {

namespace fs = std::filesystem;

// Answers the whole file as text; a file that cannot be opened gives an empty string, so a missing
// log just makes the searches below fail.
std::string Read(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces the file's permissions with owner read, write and execute plus group read and execute,
// none for others, so the host can run the script.
void WriteExecutable(const std::string& path, const std::string& text) {
    std::ofstream(path) << text;
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

// An installation root in `base`/share/larkspur made from the build's tree: the host, the loader
// and the shim copied (Wine decides its folders from the running file), the rest linked.
std::string MakeInstallation(const std::string& base, const std::string& launcherScript) {
    // LARKHOST_TREE and LARKHOST_PYTHON come from the build. The root sits at
    // `base`/share/larkspur, and ptutils.py goes one level up, in `base`/share/lib/python.
    std::string tree = LARKHOST_TREE;
    std::string root = base + "/share/larkspur";
    fs::create_directories(root + "/bin");
    fs::create_directories(root + "/lib/wine/x86_64-unix");
    fs::create_directories(root + "/lib/x86_64-linux-gnu");
    fs::create_directories(root + "/share");
    fs::create_directories(base + "/share/lib/python");
    fs::copy_file(LARKHOST_PYTHON, base + "/share/lib/python/ptutils.py");
    fs::copy_file(tree + "/bin/ptstart", root + "/bin/ptstart");
    // Only the files the build tree actually has are copied, so a tree without 64-bit Wine still
    // gives an installation.
    for (const char* file : {"larkhost", "wine64", "wine64-preloader"})
        if (fs::exists(tree + "/lib/wine/" + file))
            fs::copy_file(tree + "/lib/wine/" + file, root + "/lib/wine/" + file);
    // These are copied as links, pointing where the build's links point, and only when the build
    // has them as links.
    for (const char* link : {"lib/wine/wineserver", "lib/wine/x86_64-unix/ntdll.so",
                             "lib/x86_64-linux-gnu/wine", "share/wine"})
        if (fs::is_symlink(tree + "/" + link))
            fs::copy_symlink(tree + "/" + link, root + "/" + link);
    // The launcher script is what each test varies: it stands for the program the host starts.
    WriteExecutable(root + "/bin/launcher", launcherScript);
    return root;
}

// `finished` stays false when the host outlived the wait and was killed; `status` is then the
// status of that killed process.
struct HostRun {
    pid_t pid = -1;
    int status = -1;
    bool finished = false;
};

// Starts the host with exactly `env` as its environment, nothing inherited, and returns at once;
// the caller must reap the child. A child whose execve fails exits with 127.
pid_t StartHost(const std::string& root, const std::vector<std::string>& env,
                const std::vector<std::string>& args = {}) {
    std::vector<char*> envp;
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    std::string exe = root + "/lib/wine/larkhost";
    std::vector<char*> argv = {const_cast<char*>(exe.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        execve(exe.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    return pid;
}

// Polls `done` every 50 ms, `seconds` × 20 times, then checks once more after the last sleep. For
// example, 60 seconds gives 1200 tries, about a minute.
bool WaitFor(const std::function<bool()>& done, int seconds) {
    for (int i = 0; i < seconds * 20; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return done();
}

// The names in `folder` that start with `prefix`.
std::vector<std::string> Named(const std::string& folder, const std::string& prefix) {
    // The error_code form makes a missing folder yield an empty list instead of throwing. rfind at
    // position 0 is a starts-with test.
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (entry.path().filename().string().rfind(prefix, 0) == 0)
            names.push_back(entry.path().filename().string());
    return names;
}

// Starts <root>/lib/wine/larkhost with `env` and waits up to four minutes (a first start
// creates the bottle).
HostRun RunHost(const std::string& root, const std::vector<std::string>& env) {
    // 240 × 20 polls of 50 ms make the four minutes. After that the host is killed with SIGKILL
    // and reaped, and `finished` stays false.
    HostRun run;
    std::vector<char*> envp;
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    std::string exe = root + "/lib/wine/larkhost";
    run.pid = fork();
    if (run.pid == 0) {
        char* argv[] = {const_cast<char*>(exe.c_str()), nullptr};
        execve(exe.c_str(), argv, envp.data());
        _exit(127);
    }
    for (int i = 0; i < 240 * 20; ++i) {
        if (waitpid(run.pid, &run.status, WNOHANG) == run.pid) {
            run.finished = true;
            return run;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(run.pid, SIGKILL);
    waitpid(run.pid, &run.status, 0);
    return run;
}

// The host's settings, state, data and temporary files in the test's folder.
std::vector<std::string> BaseEnvironment(const hytest::TempDir& dir, const std::string& dataHome) {
    // Only tmp is made here; the config, state and data folders are left for the host to create.
    // HOME is passed on only if the test's own environment has one.
    fs::create_directories(dir.Path("tmp"));
    std::vector<std::string> env = {"PATH=/usr/local/bin:/usr/bin:/bin",
                                    "XDG_CONFIG_HOME=" + dir.Path("config"),
                                    "XDG_STATE_HOME=" + dir.Path("state"),
                                    "XDG_DATA_HOME=" + dataHome,
                                    "TMPDIR=" + dir.Path("tmp"),
                                    "LANG=C.UTF-8"};
    if (const char* home = getenv("HOME")) env.push_back(std::string("HOME=") + home);
    return env;
}

// The launcher fails with exit status 1, yet the host must exit with 0 after showing its alert.
// The expected line has the root where the script says $PT_ROOT, so the launcher sees PT_ROOT set
// to the installation root.
TEST(LarkhostRun, AMissingLauncherProgramEndsInTheAlertAndTheHostQuits) {
    hytest::TempDir dir;
    std::string root =
        MakeInstallation(dir.Path(),
                         "#!/bin/sh\necho \"launcher: $PT_ROOT/windows/LarkLauncher.exe: No such "
                         "file or directory\" >&2\nexit 1\n");
    auto env = BaseEnvironment(dir, dir.Path("data"));
    HostRun run = RunHost(root, env);
    ASSERT_TRUE(run.finished);
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.status;
    std::string log = Read(dir.Path("state/Larkspur/logs/larkhost.log"));
    EXPECT_NE(log.find("Task error output: launcher: " + root +
                       "/windows/LarkLauncher.exe: No such file or directory"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Larkspur was unable to start this application."), std::string::npos) << log;
    EXPECT_NE(log.find("The primary OEM task just exited.  Time to close down."),
              std::string::npos);
    EXPECT_NE(log.find("larkhost ends"), std::string::npos);
}

// A HOME that names no folder (missing, or a plain file) is replaced by the user's home from the
// password database before anything is launched: the launcher starts there and sees that HOME.
TEST(LarkhostRun, AnUnusableHomeIsReplacedByTheUsersHomeBeforeTheLauncherStarts) {
    // The home from the password database, which the host is expected to fall back to.
    const passwd* user = getpwuid(getuid());
    ASSERT_NE(user, nullptr);
    const std::string userHome = user->pw_dir;
    hytest::TempDir dir;
    std::ofstream(dir.Path("plain file")) << "not a folder\n";
    // Both bad homes share one test folder. Each pass removes the record, the installation and the
    // state, so it checks a fresh run and a fresh log.
    for (const std::string& badHome : {dir.Path("missing"), dir.Path("plain file")}) {
        SCOPED_TRACE(badHome);
        std::string seen = dir.Path("seen");
        fs::remove(seen);
        fs::remove_all(dir.Path("share"));
        fs::remove_all(dir.Path("state"));
        std::string root = MakeInstallation(
            dir.Path(), "#!/bin/sh\n{ pwd; printf '%s\\n' \"$HOME\"; } > '" + seen + "'\n");
        auto env = BaseEnvironment(dir, dir.Path("data"));
        // Any HOME from the base environment is dropped first, so the host sees only the bad one.
        env.erase(std::remove_if(env.begin(), env.end(),
                                 [](const std::string& e) { return e.rfind("HOME=", 0) == 0; }),
                  env.end());
        env.push_back("HOME=" + badHome);
        HostRun run = RunHost(root, env);
        ASSERT_TRUE(run.finished);
        std::string log = Read(dir.Path("state/Larkspur/logs/larkhost.log"));
        // The trailing newline makes the match cover the whole path, not just a prefix of it.
        EXPECT_NE(log.find("Setting HOME=" + userHome + "\n"), std::string::npos) << log;
        EXPECT_EQ(log.find("Failed to change to directory"), std::string::npos) << log;
        EXPECT_EQ(Read(seen), userHome + "\n" + userHome + "\n") << log;
    }
}

// A host that is killed cannot remove its sockets; the next host's start removes them, and a host
// that ends removes its own.
TEST(LarkhostRun, SocketsOfAKilledHostAreRemovedAtTheNextStart) {
    // `started` tells the test the first host has run its launcher; `stop` ends that launcher
    // afterwards.
    hytest::TempDir dir;
    std::string stop = dir.Path("stop");
    std::string started = dir.Path("started");
    // The script outlives the killed host: it also ends when the test's folder is gone.
    std::string root = MakeInstallation(
        dir.Path(), "#!/bin/sh\ntouch '" + started + "'\nwhile [ ! -f '" + stop + "' ] && [ -d '" +
                        dir.Path() + "' ]; do sleep 0.05; done\n");
    auto env = BaseEnvironment(dir, dir.Path("data"));
    pid_t killed = StartHost(root, env);
    ASSERT_TRUE(WaitFor([&] { return fs::exists(started); }, 60)) << "the first host's launcher";
    // SIGKILL gives the host no chance to clean up, so its socket file stays behind.
    kill(killed, SIGKILL);
    waitpid(killed, nullptr, 0);
    std::ofstream(stop) << "";  // its launcher script, left running, ends too
    std::string tmp = dir.Path("tmp");
    // Socket names are the prefix, then the owning process's id, then "-" and six characters, so
    // this picks out the killed host's launch socket.
    const std::string left = "larkhost-launch-" + std::to_string(killed) + "-";
    ASSERT_EQ(Named(tmp, left).size(), 1u) << "the killed host's launch socket";

    HostRun run = RunHost(root, env);
    ASSERT_TRUE(run.finished);
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.status;
    // No "larkhost-" entry may remain: the second host removed the killed host's socket at its
    // start and its own at its end.
    EXPECT_TRUE(Named(tmp, "larkhost-").empty())
        << ::testing::PrintToString(Named(tmp, "larkhost-"));
}

// Asked to end by a signal (Ctrl+C, a closed terminal, kill), the host shuts down and ends
// normally, its sockets removed, while its task still runs.
TEST(LarkhostRun, InterruptHangUpAndTerminateEndTheHostAfterItsShutdown) {
    // Each signal gets its own folder and host. The launcher loops until that folder is gone, so
    // it is still running when the signal comes.
    for (int signal : {SIGINT, SIGHUP, SIGTERM}) {
        SCOPED_TRACE(strsignal(signal));
        hytest::TempDir dir;
        std::string started = dir.Path("started");
        std::string root = MakeInstallation(
            dir.Path(), "#!/bin/sh\ntouch '" + started + "'\nwhile [ -d '" + dir.Path() +
                            "' ]; do sleep 0.05; done\n");
        auto env = BaseEnvironment(dir, dir.Path("data"));
        pid_t host = StartHost(root, env);
        ASSERT_TRUE(WaitFor([&] { return fs::exists(started); }, 60)) << "the host's launcher";
        kill(host, signal);
        int status = -1;
        // A host that does not end within a minute is killed and reaped so that it does not
        // outlive the test; the expectations below then fail.
        bool ended = WaitFor([&] { return waitpid(host, &status, WNOHANG) == host; }, 60);
        if (!ended) {
            kill(host, SIGKILL);
            waitpid(host, &status, 0);
        }
        EXPECT_TRUE(ended);
        // The host must exit normally with status 0, not die from the signal.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        std::string log = Read(dir.Path("state/Larkspur/logs/larkhost.log"));
        EXPECT_NE(log.find("larkhost ends"), std::string::npos) << log;
        EXPECT_TRUE(Named(dir.Path("tmp"), "larkhost-").empty())
            << ::testing::PrintToString(Named(dir.Path("tmp"), "larkhost-"));
    }
}

// A second larkhost started with a URL hands it to the running one and ends; the running host
// starts the URL through ptstart exactly as it would its own, quotes and all.
TEST(LarkhostRun, ASecondHostForwardsItsUrlToTheRunningOne) {
    // The first host's launcher runs until `stop` exists, so that host is still running when the
    // second one starts.
    hytest::TempDir dir;
    std::string stop = dir.Path("stop");
    std::string started = dir.Path("started");
    std::string root = MakeInstallation(
        dir.Path(), "#!/bin/sh\ntouch '" + started + "'\nwhile [ ! -f '" + stop +
                        "' ]; do sleep 0.05; done\n");
    std::string recorded = dir.Path("ptstart-args");
    // ptstart is swapped for a recorder that writes each argument on its own line. It writes to a
    // .part file and then renames it, so the file appears only when complete and the wait below
    // never reads half of it.
    fs::remove(root + "/bin/ptstart");
    WriteExecutable(root + "/bin/ptstart", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + recorded +
                                               ".part' && mv '" + recorded + ".part' '" +
                                               recorded + "'\n");
    // Both hosts share this owner-only runtime folder, set through XDG_RUNTIME_DIR.
    fs::create_directories(dir.Path("run"));
    fs::permissions(dir.Path("run"), fs::perms::owner_all);
    auto env = BaseEnvironment(dir, dir.Path("data"));
    env.push_back("XDG_RUNTIME_DIR=" + dir.Path("run"));

    pid_t first = StartHost(root, env);
    ASSERT_TRUE(WaitFor([&] { return fs::exists(started); }, 60)) << "the first host's launcher";
    // The single quotes, the escaped quote and the ampersand would all be changed if the URL
    // passed through a shell unquoted.
    const std::string url = "larkspur://play?name='O'\\''Brien' & more";
    pid_t second = StartHost(root, env, {"--bottle", "Bottle B", url});
    int status = -1;
    ASSERT_TRUE(WaitFor([&] { return waitpid(second, &status, WNOHANG) == second; }, 60));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ASSERT_TRUE(WaitFor([&] { return fs::exists(recorded); }, 60)) << "the URL was not started";
    // The recorded arguments are the second host's bottle, then the fixed ptstart options, then
    // "--" and the URL as one untouched argument.
    EXPECT_EQ(Read(recorded), "--bottle\nBottle B\n--wait-children\n--enable-alt-loader\nmacdrv\n"
                              "--\n" + url + "\n");

    // Ends the first host's launcher, which lets the first host quit.
    std::ofstream(stop) << "";
    bool ended = WaitFor([&] { return waitpid(first, &status, WNOHANG) == first; }, 60);
    if (!ended) {
        kill(first, SIGKILL);
        waitpid(first, &status, 0);
    }
    EXPECT_TRUE(ended);
    std::string log = Read(dir.Path("state/Larkspur/logs/larkhost.log"));
    EXPECT_NE(log.find("forwarded URL: " + url), std::string::npos) << log;
    // The second host did not start a host of its own; the first one logs its start.
    EXPECT_NE(log.find("larkhost 1.0, process " + std::to_string(first)), std::string::npos);
    EXPECT_EQ(log.find("larkhost 1.0, process " + std::to_string(second)), std::string::npos)
        << log;
}

TEST(LarkhostRun, TheWindowsProgramRunsInsideTheHostProcessAndItsEndEndsTheHostAfterShutdown) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's shadow memory occupies the addresses Wine's loader needs; "
                    "the in-process start is tested in the default build";
#endif
    // LARKHOST_PROBE is empty when the test program was not built. Without a wine64 in the tree
    // there is no Wine to run it.
    if (std::string(LARKHOST_PROBE).empty() ||
        !fs::exists(std::string(LARKHOST_TREE) + "/lib/wine/wine64"))
        GTEST_SKIP() << "MinGW-w64 or 64-bit Wine is not installed";
    hytest::TempDir dir;
    // The space in the folder name tests quoting in the path down to the Windows program's working
    // folder.
    std::string work = dir.Path("work dir");
    fs::create_directories(work);
    fs::copy_file(LARKHOST_PROBE, work + "/probe.exe");
    std::ofstream(work + "/in.txt") << "a line for standard input\n";
    // The launcher moves to the work folder and execs ptstart with the probe and three arguments
    // that need quoting. Its standard input is in.txt, its output goes to out.txt and its errors
    // to err.txt.
    std::string root = MakeInstallation(
        dir.Path(), "#!/bin/sh\ncd '" + work +
                        "' || exit 1\n"
                        "exec \"$PT_ROOT/bin/ptstart\" --bottle default --wait-children "
                        "--enable-alt-loader macdrv -- "
                        "'" +
                        work +
                        "/probe.exe' 'two words' \"it's\" --exit=7 <in.txt >out.txt 2>err.txt\n");
    // The data home comes from the build, where the bottle's Wine data lives, instead of the test
    // folder.
    auto env = BaseEnvironment(dir, LARKHOST_WINE_DATA_HOME);
    env.push_back("LARK_PROBE=value from the host's environment");
    HostRun run = RunHost(root, env);
    ASSERT_TRUE(run.finished) << "the host did not end";
    // The program writes Windows line ends.
    std::string out = Read(work + "/out.txt");
    out.erase(std::remove(out.begin(), out.end(), '\r'), out.end());
    std::string log = Read(dir.Path("state/Larkspur/logs/larkhost.log"));
    // Wine ends the process with the program's exit code.
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 7) << run.status << "\n"
                                                                       << out << "\n"
                                                                       << log;
    // The probe reports the Unix process id it runs in; it must be the host's own id.
    EXPECT_NE(out.find("unixpid=" + std::to_string(run.pid) + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("arg1=two words\n"), std::string::npos) << out;
    EXPECT_NE(out.find("arg2=it's\n"), std::string::npos) << out;
    EXPECT_NE(out.find("arg3=--exit=7\n"), std::string::npos) << out;
    // The working folder shows as a Z: drive path whose last part is "work dir".
    EXPECT_NE(out.find("cwd=Z:\\"), std::string::npos) << out;
    EXPECT_NE(out.find("work dir\n"), std::string::npos) << out;
    EXPECT_NE(out.find("env=value from the host's environment\n"), std::string::npos) << out;
    EXPECT_NE(out.find("stdin=a line for standard input\n"), std::string::npos) << out;
    EXPECT_NE(Read(work + "/err.txt").find("probe-stderr"), std::string::npos);
    // The host's own shutdown ran before the process ended.
    EXPECT_NE(log.find("starting "), std::string::npos) << log;
    EXPECT_NE(log.find("The Windows program ended the process; shutting the host down first."),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("bottle Larkspur: post_quit"), std::string::npos) << log;
    // Ended by Wine, the host still removed its sockets.
    EXPECT_TRUE(Named(dir.Path("tmp"), "larkhost-").empty())
        << ::testing::PrintToString(Named(dir.Path("tmp"), "larkhost-"));
}

}  // namespace
}  // namespace larkhost

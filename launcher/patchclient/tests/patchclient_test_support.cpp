/*
 * Builds a disposable game world for launcher tests in a temporary folder: a build published into
 * a repository by an external tool, an account, and a server whose login and patch ports are
 * chosen at start. InstallLauncher copies the launcher binaries into a bank folder with a
 * PatchConfig.xml naming those ports, so it must follow StartServers. Launch runs the driver under
 * a runner that leads its own process group, reaps every launcher it relaunches and writes the
 * first and last exit codes to a side file. WaitChain polls that runner with a time limit and
 * fills a DriverRun with the codes and output lines.
 */
#include "patchclient_test_support.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "OsFile.h"
#include "OsTime.h"
#include "PatchClientConfig.h"
#include "UserRegistryStore.h"
#include "server_process_support.h"

namespace pctest {

namespace {

// Runs a program to its end with `input` on its standard input; answers its exit code.
int RunProgram(const std::vector<std::string>& argv, const std::string& input) {
    // Standard input is a pipe fed with `input` and then closed, so the program sees end of input;
    // standard output goes to /dev/null. execv takes the program path as given, with no PATH
    // search, and a failed exec ends the child with 127. Answers -1 when the pipe cannot be made
    // or the program did not exit normally.
    int fds[2];
    if (pipe(fds) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[0], STDIN_FILENO);
        close(fds[1]);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        std::vector<char*> args;
        for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    close(fds[0]);
    // `(void)!` silences the unused-result warning of write; closing the write end afterwards is
    // what ends the program's input.
    if (!input.empty()) (void)!write(fds[1], input.data(), input.size());
    close(fds[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A signal death is reported as 128 plus the signal number, as shells do: SIGKILL gives 137.
int ExitCodeOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

}  // namespace

// Lines match only whole and exactly; a partial line never counts.
bool DriverRun::Has(const std::string& line) const { return IndexOf(line) >= 0; }

size_t DriverRun::Count(const std::string& line) const {
    size_t count = 0;
    // Each comparison's bool adds 0 or 1, so repeats of the line are all counted.
    for (const std::string& l : lines) count += l == line;
    return count;
}

int DriverRun::IndexOf(const std::string& line) const {
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i] == line) return static_cast<int>(i);
    return -1;
}

GameWorld::GameWorld(const std::map<std::string, std::string>& extraGameFiles) {
    // Drivers of a killed chain are reaped here.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    // The base gets a trailing slash so every path below is built by plain concatenation.
    std::string base = dir.Path();
    if (base.back() != '/') base += '/';
    root = base + "game/";
    buildDir = base + "build/";
    repository = base + "repository";
    accounts = base + "accounts.txt";
    configHome = base + "config";
    outputPath = base + "driver.out";
    manifest = base + "manifest.txt";
    HY_OS::CreateDirectories(root);
    HY_OS::CreateDirectories(configHome);
    HY_OS::WriteFileAtomic(root + "Lang.txt", "English");
    HY_OS::WriteFileAtomic(manifest,
                           "package PatchClient required\n"
                           "plain Launcher/LauncherNotes.txt LauncherNotes.txt\n"
                           "package Base required\n"
                           "plain Readme.txt\n"
                           "gzip Bin/\n"
                           "plain Data/\n");
    SetBuildFile("Launcher/LauncherNotes.txt", "launcher v1\n");
    game["Readme.txt"] = "Larkspur\n";
    game["Bin/GameClient.txt"] = std::string(3000, 'g');
    game["Data/Strings.txt"] = "strings v1\n";
    // map::insert keeps existing keys, so extra files can add paths but cannot replace the default
    // Readme, GameClient or Strings content.
    game.insert(extraGameFiles.begin(), extraGameFiles.end());
    // Every game file must be in the build folder before Publish publishes it; the account and
    // servers come after, so the server starts with the published repository.
    for (const auto& [path, content] : game) SetBuildFile(path, content);
    Publish();
    AddAccount("player");
    StartServers();
}

GameWorld::~GameWorld() { StopServers(); }

void GameWorld::SetBuildFile(const std::string& path, const std::string& content) {
    std::string full = buildDir + path;
    HY_OS::CreateDirectories(HY_OS::DirectoryPart(full));
    // On failure ASSERT_TRUE returns only from this helper, with the full path in the message.
    ASSERT_TRUE(HY_OS::WriteFileAtomic(full, content)) << full;
}

void GameWorld::Publish() {
    ASSERT_EQ(RunProgram({LARKPUBLISH_PATH, "--build", buildDir, "--manifest", manifest, "--repository", repository,
                          "--data", HY_DATA_SOURCE_DIR, "--locale", "English"},
                         ""),
              0);
}

void GameWorld::AddAccount(const std::string& name, const std::vector<std::string>& extra) {
    // Extra arguments follow the fixed ones; a fixed answer line is fed on standard input rather
    // than on the command line.
    std::vector<std::string> argv = {LARKSERVER_PATH, "add-account", "--accounts", accounts, "--name", name};
    argv.insert(argv.end(), extra.begin(), extra.end());
    ASSERT_EQ(RunProgram(argv, "swordfish\n"), 0);
}

void GameWorld::StartServers() {
    // Stopping first makes a second call a restart. Each port of 0 lets the system choose, and the
    // chosen login and patch ports are read back from the server's startup lines; a restart may
    // change them, so a launcher installed earlier keeps the old ones in its config.
    StopServers();
    std::vector<std::string> lines;
    server = StartServer({"serve", "--data", HY_DATA_SOURCE_DIR, "--login-port", "0", "--accounts", accounts,
                          "--patch-port", "0", "--repository", repository, "--http-port", "0", "--log",
                          dir.Path() + "/server.log"},
                         4, lines);
    ASSERT_GT(server, 0);
    loginPort = ListeningPort(lines, "login");
    patchPort = ListeningPort(lines, "patch");
    ASSERT_NE(loginPort, 0);
    ASSERT_NE(patchPort, 0);
}

void GameWorld::StopServers() {
    if (server > 0) StopServer(server);
    // Setting -1 makes a repeated stop, such as the destructor's after an explicit one, do
    // nothing.
    server = -1;
}

void GameWorld::InstallLauncher(const std::string& bank, const std::string& notes) {
    std::string folder = root + "PatchClient/" + bank + "/";
    HY_OS::CreateDirectories(folder);
    std::map<std::string, std::string> files = bankFiles;
    // Assigned after copying bankFiles, so the program replaces any bankFiles entry of the same
    // name.
    files[programName] = programPath;
    for (const auto& [name, source] : files) {
        std::string binary;
        ASSERT_TRUE(HY_OS::ReadWholeFile(source, binary)) << source;
        ASSERT_TRUE(HY_OS::WriteFileAtomic(folder + name, binary));
        chmod((folder + name).c_str(), 0755);
        // Files installed by hand are older than anything a run writes.
        HY_OS::SetLastWriteTimeMs(folder + name, 1000000000000);
    }
    // The ports are read at this call, so the config points at the servers running now.
    std::ostringstream config;
    config << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root>\n"
           << "  <PatchClientDataDir path=\"" << HY_DATA_SOURCE_DIR << "/\"/>\n"
           << "  <PatchServerHostname host=\"127.0.0.1\"/>\n"
           << "  <PatchServerPort port=\"" << patchPort << "\"/>\n"
           << "  <LoginHostname host=\"127.0.0.1\"/>\n"
           << "  <LoginPort port=\"" << loginPort << "\"/>\n"
           << "  <GameClientExecutable file=\"LarkGame\"/>\n  <CommandLine args=\"\"/>\n"
           << "  <LocalNewsURL path=\"news.html\"/>\n  <NewsURL path=\"http://127.0.0.1/\"/>\n"
           << "  <HomeURL path=\"http://127.0.0.1/\"/>\n  <RegistrationURL path=\"http://127.0.0.1/\"/>\n"
           << "  <MyAccountURL path=\"http://127.0.0.1/\"/>\n  <PatchErrorURL path=\"http://127.0.0.1/\"/>\n"
           << "  <FallBackURL path=\"http://127.0.0.1/\"/>\n  <SilentMetricsURL path=\"http://127.0.0.1/\"/>\n"
           << "  <GameOptions path=\"\"/>\n  <Skin file=\"Larkspur.skf\"/>\n"
           << "  <AppStartRegistryKey key=\"AppStart\"/>\n"
           << "  <GameSpecificRegistry registry=\"Software\\Halcyra\\Larkspur\"/>\n"
           << "  <PatchClientIDRegKey key=\"PatchClientID\"/>\n"
           << "  <PatchClientIDRegistry registry=\"Software\\Halcyra\\PatchClient\"/>\n"
           << "  <PatchInfoDirectory name=\"PatchInfo\"/>\n"
           << "  <EulaURL path=\"http://127.0.0.1/\"/>\n  <ServerListURL path=\"http://127.0.0.1/\"/>\n"
           << "  <FailSafeURL path=\"\"/>\n</root>\n";
    ASSERT_TRUE(HY_OS::WriteFileAtomic(folder + "PatchConfig.xml", config.str()));
    HY_OS::SetLastWriteTimeMs(folder + "PatchConfig.xml", 1000000000000);
    ASSERT_TRUE(HY_OS::WriteFileAtomic(folder + "LauncherNotes.txt", notes));
    HY_OS::SetLastWriteTimeMs(folder + "LauncherNotes.txt", 1000000000000);
}

pid_t GameWorld::Launch(const std::string& bank, const std::vector<std::string>& args, const std::string& input,
                        int* inputFd) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    std::string program = root + "PatchClient/" + bank + "/" + programName;
    std::string resultPath = outputPath + ".exit";
    // The old result file is removed so WaitChain cannot read the codes of an earlier run. Output
    // is truncated, then appended to, so writes from every launcher in the chain add to the same
    // file.
    HY_OS::DeleteFile(resultPath);
    int out = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
    // A runner process of its own group starts the driver and reaps it and every launcher it
    // relaunches (it is their reaper), then records the first and the last exit code. Killing the
    // group kills the whole chain.
    pid_t runner = fork();
    if (runner == 0) {
        // setpgid is called both here and in the parent, so the group exists whichever process
        // runs first after fork.
        setpgid(0, 0);
        prctl(PR_SET_CHILD_SUBREAPER, 1);
        // The driver is forked before the runner ignores SIGINT and SIGTERM, so it keeps their
        // default handling; it reads the pipe and writes to the output file.
        pid_t pid = fork();
        if (pid == 0) {
            dup2(fds[0], STDIN_FILENO);
            dup2(out, STDOUT_FILENO);
            close(fds[1]);
            setenv("HY_HOSTNAME", "localhost", 1);
            setenv("XDG_CONFIG_HOME", configHome.c_str(), 1);
            std::vector<char*> argv{const_cast<char*>(program.c_str())};
            for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        // With both ends dropped here, the driver is the only reader and the parent the only
        // writer, so the driver's input ends when the parent closes its end.
        close(fds[0]);
        close(fds[1]);
        // A stop sent to the whole group (as a terminal sends Ctrl-C) is for the launchers.
        signal(SIGINT, SIG_IGN);
        signal(SIGTERM, SIG_IGN);
        int first = -1, last = -1, status = 0;
        // waitpid(-1) returns each child or adopted orphan as it ends and fails once none is left.
        // `last` ends as the code of whatever ended last and `first` as the driver's own; if the
        // driver exits 0 after relaunching a launcher that later exits 3, the file reads 0 3.
        for (pid_t ended; (ended = waitpid(-1, &status, 0)) > 0;) {
            last = ExitCodeOf(status);
            if (ended == pid) first = last;
        }
        FILE* result = std::fopen(resultPath.c_str(), "w");
        if (result != nullptr) {
            std::fprintf(result, "%d %d\n", first, last);
            std::fclose(result);
        }
        // _exit skips the exit handlers and buffered output this forked copy shares with the test
        // process.
        _exit(0);
    }
    setpgid(runner, runner);
    close(out);
    close(fds[0]);
    if (!input.empty()) (void)!write(fds[1], input.data(), input.size());
    // With `inputFd`, the caller keeps the write end and must close it to end the driver's input;
    // otherwise it is closed here at once.
    if (inputFd != nullptr)
        *inputFd = fds[1];
    else
        close(fds[1]);
    return runner;
}

std::vector<std::string> GameWorld::OutputLines() const {
    std::vector<std::string> lines;
    std::ifstream in(outputPath);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

bool GameWorld::WaitChain(pid_t runner, DriverRun& run, uint32_t limitMs) {
    uint64_t start = HY_OS::GetMonotonicMs();
    bool ok = true;
    int status = 0;
    // Polls every 5 ms without blocking; past `limitMs` the chain is killed and false is answered.
    // A killed runner writes no result file, so the read fails and firstExit and lastExit keep the
    // values they had.
    while (waitpid(runner, &status, WNOHANG) == 0) {
        if (HY_OS::GetMonotonicMs() - start > limitMs) {
            ok = false;
            KillChain(runner);
            break;
        }
        HY_OS::SleepMs(5);
    }
    std::ifstream result(outputPath + ".exit");
    result >> run.firstExit >> run.lastExit;
    run.lines = OutputLines();
    return ok;
}

void GameWorld::KillChain(pid_t runner) {
    // The negative pid signals the runner's whole group; SIGKILL cannot be ignored, so the runner
    // dies with it.
    kill(-runner, SIGKILL);
    int status = 0;
    waitpid(runner, &status, 0);
    // Drivers whose runner died are reparented to the nearest reaper; collect what is left.
    HY_OS::SleepMs(20);
    // Reaps without blocking only what has already ended and been adopted by this process.
    while (waitpid(-1, &status, WNOHANG) > 0) {
    }
}

DriverRun GameWorld::Run(const std::string& bank, const std::vector<std::string>& args, const std::string& input,
                         uint32_t limitMs) {
    DriverRun run;
    pid_t pid = Launch(bank, args, input);
    // EXPECT rather than ASSERT, so a launch that failed or ran over still returns the lines and
    // codes gathered.
    EXPECT_GT(pid, 0);
    EXPECT_TRUE(WaitChain(pid, run, limitMs)) << "the driver did not end in time";
    return run;
}

void GameWorld::PrepareInProcess(PatchClientConfig& config, const std::string& notes) {
    // Sets in this process the two variables Launch sets for the driver, and fills the config with
    // the servers and registry names the generated XML also carries.
    setenv("HY_HOSTNAME", "localhost", 1);
    setenv("XDG_CONFIG_HOME", configHome.c_str(), 1);
    InstallLauncher("BankA", notes);
    config.PatchClientDataDir = std::string(HY_DATA_SOURCE_DIR) + "/";
    config.LoginHostname = "127.0.0.1";
    config.LoginPort = loginPort;
    config.PatchServerHostname = "127.0.0.1";
    config.PatchServerPort = patchPort;
    config.GameClientExecutable = "LarkGame";
    config.PatchClientIDRegistry = "Software\\Halcyra\\PatchClient";
    config.PatchClientIDRegKey = "PatchClientID";
    config.Language = "English";
}

std::string GameWorld::Read(const std::string& relative) const {
    std::string text;
    HY_OS::ReadWholeFile(root + relative, text);
    return text;
}

std::string GameWorld::AppStartRegistryValue() const {
    UserRegistryStore store(configHome + "/Larkspur/UserRegistry.txt");
    std::string value;
    // The result of ReadString is not checked; the answer is whatever `value` holds afterwards,
    // empty at the start.
    store.ReadString("Software\\Halcyra\\StarterApp", "AppStart", value);
    return value;
}

}  // namespace pctest

/*
 * Implements the launcher test helpers. GameRoot owns a TempDirectory and builds the bank
 * directory, which holds a copy of the built launcher with a unique name. ChildProcess builds the
 * child's environment from this process's own environment, then the forced LARK_UI, then the
 * caller's entries, which can override or remove any of them. It spawns the program in the given
 * directory with standard error sent to a temporary file, and Wait reaps it once and returns its
 * exit code and that error text. RunLauncher ties these together for a GameRoot.
 * LoopbackHttpServer answers GET requests from a path map that Serve fills under a mutex, while a
 * background thread listens.
 */
#include "launcher_test_support.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "Crc.h"
#include "OsEnv.h"
#include "OsFile.h"
#include "OsProcess.h"

// Needed to copy this process's variables into the child's environment.
extern char** environ;

namespace launcher_test {

TempDirectory::TempDirectory() {
    // mkdtemp replaces the six X characters in place; on failure the path stays empty and the
    // destructor then deletes nothing.
    char pattern[] = "/tmp/lark_launcher_test_XXXXXX";
    const char* made = ::mkdtemp(pattern);
    m_path = made ? made : "";
}

TempDirectory::~TempDirectory() {
    std::error_code ignored;
    // The error_code form keeps a failed removal from throwing out of a destructor.
    if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
}

GameRoot::GameRoot() {
    m_bank = m_dir.Path() + "/PatchClient/BankA";
    HY_OS::CreateDirectories(m_bank);
    // A name of its own (the directory's random letters) keeps the single-instance check of a
    // launcher in one test from seeing the launcher of a test running beside it.
    m_launcher = m_bank + "/LarkLauncher_" + HY_OS::FileNamePart(m_dir.Path()).substr(19);
    std::error_code error;
    // A failed copy is not reported here; the later spawn then fails and Wait returns exit code
    // -1.
    std::filesystem::copy_file(LARK_LAUNCHER_PATH, m_launcher, error);
    HY_OS::MakeExecutable(m_launcher);
}

void GameRoot::WriteConfig(const std::string& failSafeUrl) const {
    std::string config = ReadFile(SAMPLE_PATCH_CONFIG);
    const std::string empty = "<FailSafeURL path=\"\"/>";
    // Only the first empty FailSafeURL element is replaced; if the sample has none, it is written
    // unchanged.
    size_t at = config.find(empty);
    if (at != std::string::npos)
        config.replace(at, empty.size(), "<FailSafeURL path=\"" + failSafeUrl + "\"/>");
    WriteFile(InBank("PatchConfig.xml"), config);
}

std::string GameRoot::ReadLog() const { return ReadFile(InBank("LarkLauncher.Log.txt")); }

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                           const std::map<std::string, std::string>& environment,
                           const std::string& workingDirectory) {
    std::map<std::string, std::string> merged;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry = *e;
        size_t equals = entry.find('=');
        if (equals != std::string::npos) merged[entry.substr(0, equals)] = entry.substr(equals + 1);
    }
    // These launchers bind the graphical window's library name whatever display the tests have.
    merged["LARK_UI"] = "graphical";
    for (const auto& [name, value] : environment) {
        if (value.empty())
            merged.erase(name);
        else
            merged[name] = value;
    }
    std::vector<std::string> envTexts;
    for (const auto& [name, value] : merged) envTexts.push_back(name + "=" + value);
    std::vector<char*> envp;
    // The pointers refer into envTexts, which is complete before this loop and outlives the spawn
    // call.
    for (std::string& text : envTexts) envp.push_back(text.data());
    envp.push_back(nullptr);

    std::vector<std::string> argTexts{program};
    argTexts.insert(argTexts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& text : argTexts) argv.push_back(text.data());
    argv.push_back(nullptr);

    static std::atomic<int> counter{0};
    // The process id separates parallel test processes, and the counter separates children of the
    // same process, so no two children share an error file.
    m_errorFile = "/tmp/lark_launcher_stderr_" + std::to_string(::getpid()) + "_" +
                  std::to_string(counter.fetch_add(1));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Opened in the child as descriptor 2, truncating any earlier content.
    posix_spawn_file_actions_addopen(&actions, 2, m_errorFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!workingDirectory.empty())
        posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.c_str());
    pid_t pid = -1;
    // A failed spawn leaves pid at -1, so Started() is false and Wait returns the default result.
    if (::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    m_pid = pid;
}

ChildProcess::~ChildProcess() {
    // A child that was never waited for is killed and reaped, so it does not outlive the test; the
    // error file is removed either way.
    if (m_pid > 0 && !m_waited) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    ::unlink(m_errorFile.c_str());
}

ProcessResult ChildProcess::Wait(int timeoutMs) {
    ProcessResult result;
    // A second call, or a call after a failed spawn, returns exit code -1 and empty error text.
    if (m_pid <= 0 || m_waited) return result;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int status = 0;
    for (;;) {
        pid_t done = ::waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid) break;
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, &status, 0);
            // After a timeout the child is killed and reaped; marking the status keeps exitCode at
            // -1.
            status = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    m_waited = true;
    // A child ended by a signal also leaves exitCode at -1.
    if (status != -1 && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    result.standardError = ReadFile(m_errorFile);
    return result;
}

ProcessResult RunLauncher(const GameRoot& root, const std::vector<std::string>& arguments,
                          const std::map<std::string, std::string>& environment) {
    // A configuration problem would open a desktop message box where the tests run with a
    // display; a test that checks the box asks for it.
    std::map<std::string, std::string> merged = environment;
    // emplace leaves any caller value in place, including an empty one, which ChildProcess then
    // treats as removing the variable.
    merged.emplace("LARK_NO_MESSAGE_BOX", "1");
    ChildProcess process(root.Launcher(), arguments, merged, root.Bank());
    return process.Wait();
}

std::map<std::string, std::string> FakeWindowEnvironment(const std::string& recordFile,
                                                         const std::string& holdFile) {
    std::map<std::string, std::string> environment;
    // This replaces LD_LIBRARY_PATH entirely, so the recording library is the one found under its
    // name.
    environment["LD_LIBRARY_PATH"] = HY_OS::DirectoryPart(FAKE_WINDOW_LIBRARY);
    environment["LARK_FAKE_UI_RECORD"] = recordFile;
    if (!holdFile.empty()) environment["LARK_FAKE_UI_HOLD"] = holdFile;
    return environment;
}

bool WaitForText(const std::string& path, const std::string& text, int timeoutMs) {
    // Polls every 10 ms; the time spent reading is not counted, so the real wait can be longer
    // than `timeoutMs`.
    for (int waited = 0; waited < timeoutMs; waited += 10) {
        if (ReadFile(path).find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

LoopbackHttpServer::LoopbackHttpServer() {
    // Set in this process, so every later ChildProcess copies it into the launcher's environment.
    HY_OS::SetEnv("no_proxy", "127.0.0.1");
    m_server.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
        // Counted before the lookup, so 404 answers count too.
        m_requests.fetch_add(1);
        std::lock_guard<std::mutex> hold(m_lock);
        auto found = m_files.find(request.path);
        if (found == m_files.end()) {
            response.status = 404;
            return;
        }
        response.set_content(found->second, "application/octet-stream");
    });
    // Binds to a port the system chooses; Url builds addresses from it.
    m_port = m_server.bind_to_any_port("127.0.0.1");
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
    while (!m_server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

LoopbackHttpServer::~LoopbackHttpServer() {
    // stop() makes listen_after_bind return, so the join below does not block.
    m_server.stop();
    m_thread.join();
}

void LoopbackHttpServer::Serve(const std::string& path, const std::string& body) {
    std::lock_guard<std::mutex> hold(m_lock);
    // A later call replaces the body for the same path, and may be made while requests are being
    // served.
    m_files[path] = body;
}

std::string LoopbackHttpServer::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

std::string ReadFile(const std::string& path) {
    std::string content;
    HY_OS::ReadWholeFile(path, content);
    return content;
}

void WriteFile(const std::string& path, const std::string& content) {
    HY_OS::WriteFileAtomic(path, content);
}

// Uses the same CRC routine with seed 0 that the tests compare against the launcher's own file
// CRC.
uint32_t FileCrc(const std::string& content) { return CrcUpdate(0, content.data(), content.size()); }

}  // namespace launcher_test

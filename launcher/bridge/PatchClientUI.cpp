#include "PatchClientUI.h"

#include <algorithm>
#include <cstdio>

#include "FailSafeUpdate.h"
#include "HYCrashHandler.h"
#include "LanguageFile.h"
#include "LauncherLog.h"
#include "LogMessage.h"
#include "OsFile.h"
#include "OsHost.h"
#include "OsHttp.h"
#include "OsProcess.h"
#include "PlayerSettings.h"
#include "StartupLog.h"
#include "StartupMessageBox.h"
#include "StopRequestEvent.h"
#include "UserRegistryStore.h"
#include "WindowLibrary.h"

namespace {

constexpr const char* kConfigFile = "PatchConfig.xml";
constexpr const char* kLanguageFile = "Lang.txt";
// Kept beside the game root's language file; the window bridge re-creates it.
constexpr const char* kNoLangChangeMarker = "../../NoLangChange.txt";

// The directory part of the program path; the file-system root when the program sits there.
std::string DirectoryOf(const std::string& exePath) {
    std::string directory = HY_OS::DirectoryPart(exePath);
    if (directory.empty() && !exePath.empty() && exePath[0] == '/') return "/";
    return directory;
}

// Names the configuration file by its full path in a message that names it as it was opened.
void ReplaceFileName(std::string& message, const std::string& name, const std::string& path) {
    size_t at = message.find(name);
    if (at != std::string::npos) message.replace(at, name.size(), path);
}

// The download rate limit and session count the player chose in the settings program (or with
// the terminal's /limit), unless the environment sets them. The limit takes effect at once; the
// session count is handed to the bridge.
DownloadSessionsSetting ApplyPlayerTransferSettings(const PatchClientConfig& config) {
    UserRegistryStore store(UserRegistryStore::DefaultPath());
    EffectiveTransferSettings chosen = ChooseTransferSettings(store, config.GameSpecificRegistry);
    for (const std::string& warning : chosen.warnings) STARTUP_LOG(LL_Warning, "%s", warning.c_str());
    if (!chosen.limitFromEnvironment) HY_OS::SetDownloadRateLimit(chosen.downloadLimitKbps);
    DownloadSessionsSetting sessions;
    sessions.sessions = chosen.downloadSessions;
    return sessions;
}

// The crash handler is in place before anything else of the launcher runs.
const bool g_crashHandlerInstalled = (HYCrashHandler::Install(), true);

}  // namespace

CPatchClientUIApp::CPatchClientUIApp() { HYCrashHandler::Install(); }

bool CPatchClientUIApp::InitInstance(int argc, char** argv) {
    std::string exePath = HY_OS::GetExecutablePath();
    std::string exeDirectory = DirectoryOf(exePath);
    std::string exeFileName = HY_OS::FileNamePart(exePath);

    LaunchOptions options = ParseLaunchOptions(argc, argv);
    StopRequestEvent::WatchProcess();

    m_config.Language =
        ReadLanguageName(HY_OS::JoinPath(GameRootOf(exeDirectory), kLanguageFile));
    HY_OS::DeleteFile(kNoLangChangeMarker);

    // A relaunch hands over a user id and must not be stopped by the copy that is handing over.
    if (options.userId == 0) {
        uint32_t running = HY_OS::FindProcessByExecutableName(exeFileName, HY_OS::GetProcessId());
        if (running != 0) {
            WindowLibrary::Instance().GuardedCall<decltype(IFnAlreadyRunning)>(
                "Already Running", WindowExports::kAlreadyRunning);
            HY_OS::BringProcessWindowsToFront(running);
            return false;
        }
    }

    if (!HY_OS::SetCurrentDirectory(exeDirectory)) {
        std::fputs("HYPatchClient: Setting current directory failed.\n", stderr);
        return false;
    }

    HYLog::ResetLogStatistics();
    HYLog::StartLauncherLog(HYLog::kLauncherLogFile);
    // Ctrl-C or SIGTERM closes the window as the player's own close would: the patch stops, what
    // it finished stays on disk, and the launcher ends with 130.
    StopRequestEvent stopRequest([this] {
        STARTUP_LOG(LL_Status, "Stop requested: closing the launcher.");
        if (m_patchInterface) m_patchInterface->StopAndClose();
    });
    bool shown = RunLoggedSteps(exePath, exeDirectory, options);
    if (stopRequest.Requested()) m_exitCode = kStoppedExitCode;
    uint32_t successor = m_patchInterface ? m_patchInterface->RelaunchedProcessId() : 0;
    if (shown) {
        // Sessions, sockets and download threads end with the bridge, before the log is flushed.
        m_patchInterface.reset();
        HYLog::StopLogging();
    } else {
        // Start-up ended early: its last line is the reason, and the log is closed before
        // anything else is torn down.
        HYLog::StopLogging();
        m_patchInterface.reset();
    }
    // The launcher started from the other bank carries on in this terminal; this process stays
    // as its parent, reading nothing, and ends with it.
    if (successor != 0) {
        int exitCode = 1;
        if (HY_OS::WaitForProcess(successor, &exitCode)) m_exitCode = exitCode;
    }
    return false;
}

bool CPatchClientUIApp::RunLoggedSteps(const std::string& exePath, const std::string& exeDirectory,
                                       const LaunchOptions& options) {
    bool loaded = m_config.LoadFile(kConfigFile);
    // What went wrong is said on standard error too (and in a message box, below): the launcher
    // window is not shown for it.
    std::string where = HY_OS::JoinPath(exeDirectory, kConfigFile);
    // Shown with the separator the program's own path uses (a backslash on Windows).
    if (exeDirectory.find('\\') != std::string::npos && exeDirectory.find('/') == std::string::npos)
        std::replace(where.begin(), where.end(), '/', '\\');
    for (std::string warning : m_config.LoadWarnings()) {
        ReplaceFileName(warning, kConfigFile, where);
        std::fprintf(stderr, "LarkLauncher: warning: %s\n", warning.c_str());
    }
    if (!loaded) {
        STARTUP_LOG(LL_Error, "Configuration file read error.\n");
        std::string problem = m_config.LoadProblem();
        ReplaceFileName(problem, kConfigFile, where);
        std::fprintf(stderr, "LarkLauncher: %s\n", problem.c_str());
        // No window follows: with a display the player may not be looking at a terminal.
        ShowStartupMessageBox("Larkspur launcher", problem);
        return false;
    }

    // The bridge is made once the configuration names the player's key: the session count the
    // player chose there fixes how many download sessions it runs.
    m_patchInterface = std::make_unique<CPatchInterface>(exePath, options, WindowLibrary::Instance(),
                                                         ApplyPlayerTransferSettings(m_config));

    if (!m_config.FailSafeURL.empty() &&
        RunFailSafeUpdateCheck(m_config.FailSafeURL, exePath, exeDirectory) == FS_PatchStarted) {
        return false;
    }

    WindowLibrary& window = WindowLibrary::Instance();
    // Without the window library there is no window to show; start-up ends after the message.
    if (!window.GuardedCall<decltype(IFnInitialize)>("Initialize", WindowExports::kInitialize,
                                                     m_patchInterface->ExeBaseName(),
                                                     m_config.Language)) {
        return false;
    }
    m_patchInterface->InstallTickWaitSource();
    // A window of its own needs no console: the one Windows opened for a start from the desktop
    // would stand empty behind it.
    if (!window.UsesConsole() && HY_OS::ReleaseOwnConsoleWindow())
        STARTUP_LOG(LL_Status, "The console opened for the launcher is closed: it shows a window.");
    return window.GuardedCall<decltype(IFnShowUI)>(
        "Show UI", WindowExports::kShowUI, m_config.Skin, CPatchInterface::OsCode(), false,
        m_config.GameSpecificRegistry, m_config.EulaURL,
        m_patchInterface->CommandDelegatePointer());
}

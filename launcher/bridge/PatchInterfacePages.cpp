// The bridge's pages and the patch client's user-interface callbacks: which page the window shows
// for each state, the error pages, and the progress shown in the window.
#include <fstream>
#include <sstream>

#include "LogMessage.h"
#include "OsFile.h"
#include "OsTime.h"
#include "PatchClientConfig.h"
#include "PatchInterface.h"
#include "WindowCalls.h"

namespace {

// Log categories: general bridge messages go under the first, and changes of m_currentState under
// the second, which the tests and start-up read through CurrentStateText.
constexpr const char* kCategory = "PATCH_CLIENT";
constexpr const char* kStateCategory = "CURRENT_STATE";
// Start-up deletes this marker; it is set again whenever the launcher is busy.
constexpr const char* kNoLangChangeMarker = "../../NoLangChange.txt";
// The four packages OnPCPrepareGamePatch makes sure the local packages list names before a game
// patch, each on a line of its own.
constexpr const char* kWorldDataPackages[] = {"Player-WorldData", "Mob-WorldData", "Ship-WorldData",
                                              "Sound-WorldData"};

// The two states whose time counts as download time in OnPCStateChange, and which always make
// OnReportPatchingStateToUI weigh a page change.
bool IsPatchingState(int state) { return state == ST_LeadPatching || state == ST_GamePatching; }

}  // namespace

std::string CPatchInterface::MaskedForLog(const std::string& text) {
    // Every web session id is a sign-in token and stays out of the log.
    static constexpr char kKey[] = "jsessionid=";
    std::string masked;
    size_t from = 0;
    // Each pass copies the text up to the key, writes the key with "***", and resumes at the
    // character that ends the value. For example, "a?jsessionid=XYZ&b=1" becomes
    // "a?jsessionid=***&b=1".
    for (size_t at; (at = text.find(kKey, from)) != std::string::npos;) {
        masked.append(text, from, at - from).append(kKey).append("***");
        from = text.find_first_of("&#) \"'", at);
        // A value that runs to the end of the text is dropped whole, so "x?jsessionid=XYZ" becomes
        // "x?jsessionid=***".
        if (from == std::string::npos) return masked;
    }
    return masked.append(text, from, std::string::npos);
}

std::string CPatchInterface::AutoLoginAddress(const std::string& address, const std::string& webSessionId) {
    std::string rewritten = address;
    size_t scheme = rewritten.find("//");
    if (scheme != std::string::npos) {
        size_t slash = rewritten.find('/', scheme + 2);
        if (slash != std::string::npos) rewritten.insert(slash + 1, "autologin/");
    }
    rewritten += rewritten.find('?') != std::string::npos ? "&" : "?";
    rewritten += "jsessionid=" + webSessionId;
    return rewritten;
}

void CPatchInterface::GotoPage(std::string address, PageKind kind, bool noAutoLogin) {
    // m_autoLoginDone records that a signed-in page has been asked for. OnReportPatchingStateToUI
    // checks it so it does not reload a page the player is already signed in on.
    if (!noAutoLogin && !WebSessionId().empty()) {
        address = AutoLoginAddress(address, WebSessionId());
        m_autoLoginDone = true;
    }
    // The kind is recorded before the window call, so it changes even when the binding skips the
    // call.
    m_currentPage = kind;
    HY_LOG(LL_Status, kCategory, "CPatchInterface::GotoPage", "GotoPage - %s", MaskedForLog(address).c_str());
    BRIDGE_WINDOW_CALL(m_window, GotoPage, address, noAutoLogin);
}

void CPatchInterface::InitDialog() {
    InitializePatchClient(Settings().AppStartRegistryKey, m_launchOptions);
    // A launcher that cannot go on (no -r, not in a bank folder, a relaunch refused) has asked for
    // its error page: the news page, which would replace it once loaded, is not asked for.
    if (m_currentPage == PK_Error) {
        HY_LOG(LL_Status, kCategory, "CPatchInterface::InitDialog",
               "Keeping the error page: no news page after a failed start.");
        return;
    }
    HY_LOG(LL_Status, kCategory, "CPatchInterface::InitDialog", "Loading webpages in default mode.");
    const std::string& news = Settings().NewsURL;
    std::string address = news;
    PageKind page = PK_News;
    // The first match wins: a fresh install, then a new player restarted with both an account id
    // and a pass key, then a paying account, and plain news otherwise. The first two carry a usage
    // report built with the launch options' user id.
    if (m_freshInstall) {
        address += "/New" + GetUrlMessage("New", m_launchOptions.userId, false);
        page = PK_New;
    } else if (m_newPlayer && m_launchOptions.userId != 0 && !m_launchOptions.passKey.empty()) {
        m_currentState = "Restarted";
        address += "/New/patching" + GetUrlMessage("patching", m_launchOptions.userId, false);
        page = PK_Patching;
    } else if (m_launchOptions.paidAccount) {
        address += "/Paid";
        page = PK_Paid;
    }
    HY_LOG(LL_Status, kCategory, "CPatchInterface::InitDialog", "Visiting URL: %s", address.c_str());
    // The address is built and logged first. Without a news address no page is asked for, and
    // m_currentPage keeps its value.
    if (news.empty()) {
        HY_LOG(LL_Warning, kCategory, "CPatchInterface::InitDialog", "%s: No news URL has been defined.",
               "CPatchInterface::InitDialog");
        return;
    }
    HY_LOG(LL_Status, kCategory, "CPatchInterface::InitDialog", "CPatchInterface::InitDialog() GotoPage(%s)",
           address.c_str());
    GotoPage(address, page, false);
}

void CPatchInterface::OnPCStateChange(int state) {
    // States before ST_LeadCopying count as unauthenticated. Later ones read "Authen" once an
    // account name is known, and "Validated" until then.
    if (state < ST_LeadCopying)
        m_currentState = "Unauthen";
    else
        m_currentState = UserAccountName().empty() ? "Validated" : "Authen";
    HY_LOG(LL_Status, kStateCategory, "CPatchInterface::OnPCStateChange",
           "CPatchInterface::OnPCStateChange() m_currentState='%s', a_newState=%d.", m_currentState.c_str(), state);

    // The download time counts the stretches spent patching.
    uint64_t now = HY_OS::GetMonotonicMs();
    // Closes the running stretch: patching from 1000 ms to 5000 ms adds 4000. A new stretch starts
    // only for a patching state. 0 means none is running, so a clock reading of 0 is stored as 1.
    if (m_downloadStartMs != 0) m_downloadMs += now - m_downloadStartMs;
    m_downloadStartMs = IsPatchingState(state) ? (now != 0 ? now : 1) : 0;

    PatchClientBC::OnPCStateChange(state);
    if (state != ST_Ready) {
        // Every state except ST_Ready creates the marker empty if it is missing, then stamps it
        // with the current time.
        if (!HY_OS::FileExists(kNoLangChangeMarker)) HY_OS::WriteFileAtomic(kNoLangChangeMarker, std::string());
        HY_OS::SetLastWriteTimeMs(kNoLangChangeMarker, static_cast<int64_t>(HY_OS::GetTimeMs()));
    }
}

void CPatchInterface::OnPCPrepareGamePatch() {
    TakeVerifyFilesRequest();
    const std::string path = Root() + BatchPatcher::kLocalPackagesList;
    std::string text;
    HY_OS::ReadWholeFile(path, text);
    std::string added;
    for (const char* package : kWorldDataPackages) {
        bool listed = false;
        std::istringstream lines(text);
        // Only a line exactly equal to the name counts as listed. Each name missing from the list
        // is added once.
        for (std::string line; std::getline(lines, line);) listed = listed || line == package;
        if (!listed) added += std::string(package) + "\n";
    }
    // When all four are already listed, the file is not touched.
    if (added.empty()) return;
    // A list whose last line lacks its line feed gets one, so no name runs into the next.
    if (!text.empty() && text.back() != '\n') text += '\n';
    // Replaced as a whole, so an interrupted write never leaves a cut list behind.
    if (!HY_OS::WriteFileAtomic(path, text + added))
        HY_LOG(LL_Error, kCategory, "CPatchInterface::OnPCPrepareGamePatch", "Fail to write %s", path.c_str());
}

void CPatchInterface::OnPCUserStopped() { BRIDGE_WINDOW_CALL(m_window, PostQuitMessage); }

void CPatchInterface::PostQuit() { BRIDGE_WINDOW_CALL(m_window, PostQuitMessage); }

void CPatchInterface::StopAndClose() {
    // The patch client is stopped before the window is asked to quit, as for the player's Quit.
    Stop();
    PostQuit();
}

void CPatchInterface::OnPCErrorStopped(int errorCode, const std::string&) {
    // Code 0 means a stop with nothing to show: the login controls come back without an error
    // page. The extra text is not used.
    if (errorCode != 0) OnDisplayErrorMessage(errorCode);
    BRIDGE_WINDOW_CALL(m_window, ShowLoginControls);
}

int CPatchInterface::VerifyOS() {
    int code = SystemOsCode();
    // Accepts 0, 1 and 108 to 114; any other code is logged and refused with PCE_UnsupportedOS.
    if (code == 0 || code == 1 || (code >= 108 && code <= 114)) return 0;
    HY_LOG(LL_Error, "PLAT_NET", "CPatchInterface::VerifyOS", "Unsupported OS %d", code);
    return PCE_UnsupportedOS;
}

void CPatchInterface::OnDisplayErrorMessage(int errorCode) {
    // Focus moves to the home button even for code 0, which shows no page.
    BRIDGE_WINDOW_CALL(m_window, HomeButtonFocus);
    if (errorCode == 0) return;
    if (errorCode == PCE_EmptyNameOrPassword) PauseMs(1000);
    // Only error 149 takes the "a" page. For example, 149 asks for PatchErrorURL + "149a", and 42
    // asks for PatchErrorURL + "42" and sets the state to "Error42".
    const char* suffix = errorCode == 149 ? "a" : "";
    std::string code = std::to_string(errorCode);
    std::string address = Settings().PatchErrorURL + code + suffix;
    m_currentState = "Error" + code;
    HY_LOG(LL_Status, kStateCategory, "CPatchInterface::OnDisplayErrorMessage",
           "CPatchInterface::OnDisplayErrorMessage() m_currentState='%s'.", m_currentState.c_str());
    // The report is named by the code, uses 0 as the fallback account, and carries the download
    // figures.
    address += GetUrlMessage(code, 0, true);
    HY_LOG(LL_Status, kCategory, "CPatchInterface::OnDisplayErrorMessage",
           "CPatchInterface::OnDisplayErrorMessage() GotoPage(%s)", address.c_str());
    // Error pages never get the autologin rewrite, so m_autoLoginDone is left as it was.
    GotoPage(address, PK_Error, true);
}

void CPatchInterface::PauseMs(uint32_t ms) { HY_OS::SleepMs(ms); }

void CPatchInterface::ReportFileDone(const std::string& fileName) {
    // A finished file is reported at 100 with the done flag set; running progress passes the flag
    // clear.
    BRIDGE_WINDOW_CALL(m_window, ReportFileProgress, fileName.c_str(), 100u, true);
}

void CPatchInterface::OnReportFileProgressToUI(const std::string& text, int percent) {
    m_currentState = "File/" + text;
    m_fileProgress = percent;
    HY_LOG(LL_Status, kStateCategory, "CPatchInterface::OnReportFileProgressToUI",
           "CPatchInterface::OnReportFileProgressToUI() m_currentState='%s', m_fileProgress=%d.",
           m_currentState.c_str(), m_fileProgress);
    BRIDGE_WINDOW_CALL(m_window, ReportFileProgress, text.c_str(), static_cast<unsigned>(percent), false);
}

void CPatchInterface::OnReportTotalProgressToUI(int percent) {
    m_totalProgress = percent;
    HY_LOG(LL_Status, kStateCategory, "CPatchInterface::OnReportTotalProgressToUI",
           "CPatchInterface::OnReportTotalProgressToUI() m_totalProgress=%d.", m_totalProgress);
    BRIDGE_WINDOW_CALL(m_window, ReportTotalProgress, static_cast<unsigned>(percent));
}

void CPatchInterface::OnReportBytesToUI(uint64_t bytesDone, uint64_t bytesTotal,
                                        uint64_t bytesReceived) {
    // The meter turns timed samples into the speed and time left that Fill writes into the
    // progress.
    m_byteMeter.Sample(MonotonicMs(), bytesDone, bytesTotal, bytesReceived);
    ByteProgress progress;
    m_byteMeter.Fill(progress);
    SendByteProgress(progress);
}

void CPatchInterface::SendByteProgress(const ByteProgress& progress) {
    m_byteProgress = progress;
    // The figures are kept for LastByteProgress even when the window lacks the optional export.
    m_window.OptionalCall<decltype(IFnReportByteProgress)>(WindowExports::kReportByteProgress,
                                                           progress);
}

uint64_t CPatchInterface::MonotonicMs() const { return HY_OS::GetMonotonicMs(); }

void CPatchInterface::ShowLoginControls() { BRIDGE_WINDOW_CALL(m_window, ShowLoginControls); }

void CPatchInterface::ShowProgressControls() { BRIDGE_WINDOW_CALL(m_window, ShowProgressControls); }

void CPatchInterface::OnReportPatchingStateToUI(int state) {
    // Every stage measures its own download; the last one's figures go.
    m_byteMeter.Reset();
    // Figures the window still shows are cleared once, with an empty progress, at each stage
    // change.
    if (m_byteProgress.bytesTotal != 0) SendByteProgress(ByteProgress());
    switch (state) {
        case ST_VerifyingUser: BRIDGE_WINDOW_CALL(m_window, ConnectToLogin); break;
        case ST_LeadPatching:
        case ST_GamePatching: BRIDGE_WINDOW_CALL(m_window, PatchingPatchClient); break;
        case ST_Completed: BRIDGE_WINDOW_CALL(m_window, LaunchingGameClient); break;
        case ST_LaunchingNewPatchClient: BRIDGE_WINDOW_CALL(m_window, LaunchingNewPatchClient); break;
        default: break;
    }
    // A page is weighed for a patching state, or once when a web session id is known but no
    // signed-in page has been shown. A signed-in patching page already showing is left alone.
    bool consider = IsPatchingState(state) || (!m_autoLoginDone && !WebSessionId().empty());
    if (!consider || (m_currentPage == PK_Patching && m_autoLoginDone)) return;
    // Without a news address there is no page to show for a state.
    if (Settings().NewsURL.empty()) return;

    std::string address = Settings().NewsURL;
    PageKind page = PK_News;
    bool show = true;
    if (m_newPlayer) {
        // Unlike InitDialog, the report here uses 0 as the fallback account.
        address += "/New/patching" + GetUrlMessage("patching", 0, false);
        page = PK_Patching;
    } else if (IsPaid()) {
        // A paid or news page already showing signed in is not loaded again. The start-up info is
        // rewritten only when the paying flag differs from the launch options.
        show = !(m_currentPage == PK_Paid && m_autoLoginDone);
        address += "/Paid";
        page = PK_Paid;
        if (!m_launchOptions.paidAccount) {
            // Later starts pass the paying flag on their command line.
            RewriteAppStartInfo();
            m_launchOptions.paidAccount = true;
        }
    } else {
        show = !(m_currentPage == PK_News && m_autoLoginDone);
        if (m_launchOptions.paidAccount) {
            RewriteAppStartInfo();
            m_launchOptions.paidAccount = false;
        }
    }
    if (!show) return;
    HY_LOG(LL_Status, kCategory, "CPatchInterface::OnReportPatchingStateToUI",
           "CPatchInterface::OnReportPatchingStateToUI() GotoPage(%s)", address.c_str());
    GotoPage(address, page, false);
}

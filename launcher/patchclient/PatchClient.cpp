/*
 * Drives the patch client's sign-in and patch run as a state machine fed by a queue of events.
 * Public calls and the login and batch callbacks only append events through RaiseEvent.
 * RunQueuedEvent, run by the queued event object, takes one event at a time and ProcessEvent acts
 * on it, so each step starts from the queue and not from inside the callback that ended the
 * previous one. A run goes from Start to user verification, a copy of the running bank into the
 * other bank, a lead patch of that copy, and then either a restart request or the game patch and
 * completion. Errors end in ET_ErrorStopped with a code, and a user stop ends in ET_UserStopped
 * once neither the login part nor the batch part still has a stop pending.
 */
#include "PatchClient.h"

#include <cctype>
#include <cinttypes>

#include "LogMessage.h"
#include "OsSysCalls.h"
#include "PatchClientConfig.h"
#include "PatchClientId.h"
#include "ResourceManager.h"
#include "UserRegistryStore.h"

namespace {

// Category tag passed with every log line written from this file.
constexpr const char* kCategory = "CORE_PATCH_CLNT";

// Compares ASCII letters without regard to case and is true only when both strings end at the same
// index. For example, "banka" matches "BankA", but "BankAB" does not: the loop stops at i == 5,
// where b ends, and 5 differs from a.size() of 6. The casts to unsigned char keep std::tolower
// defined for bytes above 127.
bool EqualsIgnoringCase(const std::string& a, const char* b) {
    size_t i = 0;
    for (; i < a.size() && b[i] != '\0'; ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return i == a.size() && b[i] == '\0';
}

}  // namespace

// Each signal of m_queueEvent later runs RunQueuedEvent, which handles one queued event.
PatchClient::PatchClient(std::string exePath, int downloadSessions)
    : BatchPatcher(downloadSessions),
      m_exePath(std::move(exePath)),
      m_queueEvent([this] { RunQueuedEvent(); }, "PatchClient events", __FILE__, __LINE__) {}

PatchClient::~PatchClient() = default;

// Refused while a run is in progress: only ST_Initial, ST_Ready and ST_Completed are accepted. On
// success the state becomes ST_Ready, which both Start overloads require.
bool PatchClient::Initialize(PatchClientConfig* config, bool restartAfterLogin, bool noRestartAfterLeadPatch,
                             bool forceDownload, bool validateWads) {
    if (m_currentState != ST_Initial && m_currentState != ST_Ready && m_currentState != ST_Completed) {
        HY_LOG(LL_Error, kCategory, "PatchClient::Initialize", "PatchClient::Initialize: Wrong state");
        return false;
    }
    m_config = config;
    m_restartAfterLogin = restartAfterLogin;
    m_noRestartAfterLeadPatch = noRestartAfterLeadPatch;
    // A missing config or an empty Language falls back to "English", and the login part and the
    // patcher get the same locale.
    std::string locale = config != nullptr && !config->Language.empty() ? config->Language : "English";
    PatchClientLogin::SetLocale(locale);
    Patcher::SetLocale(locale);
    SetDownloadFlags(forceDownload, validateWads);

    // SplitExePath reads m_config->PatchInfoDirectory, so the config must be stored first. When
    // the split fails, the config and flags stay stored but the state is left unchanged.
    if (!SplitExePath()) return false;

    std::string dataDirectory = config != nullptr ? config->PatchClientDataDir : std::string("./");
    // The resource manager finds the message modules (Root.wad or loose files) in the data folder.
    m_resources = std::make_shared<ResourceManager>(dataDirectory);
    ResourceManager::SetCurrent(m_resources);
    std::string clientId;
    // Without a config the client id stays empty, and the registry is not read.
    if (config != nullptr) {
        UserRegistryStore store(UserRegistryStore::DefaultPath());
        clientId = PatchClientIdFromRegistry(store, config->PatchClientIDRegistry, config->PatchClientIDRegKey);
    }
    PatchClientLogin::Initialize(dataDirectory, clientId);
    SetState(ST_Ready);
    return true;
}

// Worked example: "/g/PatchClient/BankA/p.exe" gives fileCut 20, bankCut 14 and rootCut 2. That
// yields bank "BankA" (running bank 0), file name "p.exe" and root "/g/".
bool PatchClient::SplitExePath() {
    // root/PatchClient/<bank>/<file>: the root is two folders above the executable's folder. A
    // Windows program's own path comes with backslashes, so both separators count (as in
    // HY_OS::DirectoryPart).
    constexpr const char* kSeparators = "/\\";
    size_t fileCut = m_exePath.find_last_of(kSeparators);
    // The zero checks matter because fileCut - 1 or bankCut - 1 would wrap to npos when the cut is
    // at 0, and find_last_of would then search the whole string again.
    size_t bankCut = fileCut == std::string::npos || fileCut == 0 ? std::string::npos
                                                                   : m_exePath.find_last_of(kSeparators, fileCut - 1);
    size_t rootCut = bankCut == std::string::npos || bankCut == 0 ? std::string::npos
                                                                   : m_exePath.find_last_of(kSeparators, bankCut - 1);
    // At least three separators and a non-empty file name are required. "a/BankA/x.exe" fails
    // because no separator lies before "a", and a path ending in a separator fails the size check.
    if (rootCut == std::string::npos || fileCut + 1 >= m_exePath.size()) {
        HY_LOG(LL_Error, kCategory, "PatchClient::Initialize", "PatchClient::Initialize: Unable to extract app path");
        return false;
    }
    // Only BankA and BankB, in any letter case, are accepted. The index chosen here picks which
    // entry of m_bankDirectory is the running bank and which is the other.
    std::string bank = m_exePath.substr(bankCut + 1, fileCut - bankCut - 1);
    if (EqualsIgnoringCase(bank, "BankA")) {
        m_runningBank = 0;
    } else if (EqualsIgnoringCase(bank, "BankB")) {
        m_runningBank = 1;
    } else {
        HY_LOG(LL_Error, kCategory, "PatchClient::Initialize", "PatchClient::Initialize: Invalid app path");
        return false;
    }
    m_exeFileName = m_exePath.substr(fileCut + 1);
    // The root keeps its trailing separator, so names such as "Bin/" are appended directly. The
    // folders built below always use forward slashes, whatever separator the executable path used.
    m_root = m_exePath.substr(0, rootCut + 1);
    m_binDirectory = m_root + "Bin/";
    std::string infoName = m_config != nullptr ? m_config->PatchInfoDirectory : std::string("PatchInfo");
    m_patchInfoDirectory = m_root + infoName + "/";
    m_bankDirectory[0] = m_root + "PatchClient/BankA/";
    m_bankDirectory[1] = m_root + "PatchClient/BankB/";
    return true;
}

// Sign-in by name and password is accepted after a completed run as well as from ST_Ready.
// Clearing m_userPassKey makes VerifyUser take the AuthenticateUser path. The work itself begins
// only when the queued ET_Start is processed, not during this call.
bool PatchClient::Start(const std::string& accountName, const std::string& password) {
    if (m_currentState != ST_Ready && m_currentState != ST_Completed) {
        HY_LOG(LL_Error, kCategory, "PatchClient::Start", "PatchClient::Start: Wrong state");
        return false;
    }
    HY_LOG(LL_Status, kCategory, "PatchClient::Start", "PatchClient::Start");
    BatchPatcher::Reset();
    m_freeToPlayCapped = false;
    m_userStopRaised = false;
    m_errorExtra.clear();
    m_userName = accountName;
    m_password = password;
    m_accountId = 0;
    m_userPassKey.clear();
    RaiseEvent(ET_Start);
    return true;
}

// Sign-in by account id and pass key is accepted only from ST_Ready. A non-empty pass key sends
// VerifyUser to ValidateUser. An empty one leads to the name/password check, where the cleared
// password raises PCE_EmptyNameOrPassword.
bool PatchClient::Start(uint64_t accountId, const std::string& passKey, const std::string& accountName) {
    if (m_currentState != ST_Ready) {
        HY_LOG(LL_Error, kCategory, "PatchClient::Start", "PatchClient::Start: Wrong state");
        return false;
    }
    HY_LOG(LL_Status, kCategory, "PatchClient::Start", "PatchClient::Start");
    BatchPatcher::Reset();
    m_userStopRaised = false;
    m_errorExtra.clear();
    m_userName = accountName;
    m_password.clear();
    m_accountId = accountId;
    m_userPassKey = passKey;
    RaiseEvent(ET_Start);
    return true;
}

// True while either the login part is stopping or the batch is in BS_Stopping, so the stop is not
// yet finished.
bool PatchClient::StopPending() const {
    return PatchClientLogin::IsStopping() || GetBatchState() == BS_Stopping;
}

void PatchClient::RaiseUserStopped() {
    // The stop request and the stop notifications of both parts may each find nothing pending;
    // only the first of them raises the event.
    if (m_userStopRaised) return;
    m_userStopRaised = true;
    RaiseEvent(ET_UserStopped);
}

// Accepted in any state, and it always returns true. The state is written directly, so
// OnPCStateChange is not called. Resetting m_userStopRaised lets this stop raise its event once:
// here if nothing is pending, otherwise from OnLoginFailed or OnBatchStopped when the last pending
// part ends.
bool PatchClient::Stop() {
    HY_LOG(LL_Status, kCategory, "PatchClient::Stop", "State: %s", "ST_UserStopping");
    m_currentState = ST_UserStopping;
    m_userStopRaised = false;
    PatchClientLogin::StopLogin();
    BatchPatcher::Stop();
    if (!StopPending()) RaiseUserStopped();
    return true;
}

// The event is appended under the lock. The queue object is signalled only if it is not already
// queued, so one signal can serve many events; RunQueuedEvent signals again for whatever remains.
void PatchClient::RaiseEvent(int event, int code) {
    const char* name = EventName(event);
    HY_LOG(LL_Status, kCategory, "PatchClient::RaiseEvent", "Event: %s", name != nullptr ? name : "?");
    std::lock_guard<std::mutex> lock(m_queueLock);
    m_events.emplace_back(event, code);
    if (!m_queueEvent.IsQueued()) m_queueEvent.Signal();
}

// Takes a single event per call and releases the lock before ProcessEvent. Handlers call
// RaiseEvent, which locks the same non-recursive mutex, so holding it here would deadlock. Events
// raised while processing run on later passes, in order.
void PatchClient::RunQueuedEvent() {
    std::pair<int, int> next;
    {
        std::lock_guard<std::mutex> lock(m_queueLock);
        if (m_events.empty()) return;
        next = m_events.front();
        m_events.pop_front();
    }
    ProcessEvent(next.first, next.second);
    std::lock_guard<std::mutex> lock(m_queueLock);
    if (!m_events.empty() && !m_queueEvent.IsQueued()) m_queueEvent.Signal();
}

// Setting the current state again does nothing, so OnPCStateChange sees only real changes.
void PatchClient::SetState(int state) {
    if (state == m_currentState) return;
    HY_LOG(LL_Status, kCategory, "PatchClient::SetState", "State: %s", StateName(state));
    m_currentState = state;
    OnPCStateChange(state);
}

// Unknown states or events are dropped. An event not allowed in the current state is logged, but
// it is still handled unless the user is stopping.
void PatchClient::ProcessEvent(int event, int code) {
    const char* stateName = StateName(m_currentState);
    const char* eventName = EventName(event);
    if (stateName == nullptr || eventName == nullptr) {
        HY_LOG(LL_Warning, kCategory, "PatchClient::ProcessEvent", "PatchClient::ProcessEvent: Inavlid state or event");
        return;
    }
    if (!EventAllowed(m_currentState, event)) {
        HY_LOG(LL_Warning, kCategory, "PatchClient::ProcessEvent",
               "PatchClient::ProcessEvent: Invalid event (%s) received in state %s.", eventName, stateName);
        // A step that finished just before the user stopped must not start the next one: the
        // stop's own event follows in the queue and ends the run.
        if (m_currentState == ST_UserStopping) return;
    }
    switch (event) {
        case ET_Start: VerifyUser(); break;
        case ET_UserVerified:
            if (m_restartAfterLogin) CompleteWithRestart();
            else CopyLead();
            break;
        case ET_LeadCopied: PatchLead(); break;
        // With a changed lead and restarts allowed, the run completes with a restart request.
        // Otherwise it falls through and patches the game, as for an unchanged lead.
        case ET_LeadChanged:
            if (!m_noRestartAfterLeadPatch) {
                CompleteWithRestart();
                break;
            }
            [[fallthrough]];
        case ET_LeadUnchanged:
            OnPCPrepareGamePatch();
            PatchGame();
            break;
        case ET_GamePatched:
            OnPCGamePatched();
            // A sign-in accepted under the free-to-play cap still patches the game, but the run
            // then ends through a queued ET_ErrorStopped instead of completing.
            if (m_freeToPlayCapped) {
                HY_LOG(LL_Status, kCategory, "PatchClient::ProcessEvent", "Too many free players");
                RaiseEvent(ET_ErrorStopped, PCE_FreeToPlayCapped);
                break;
            }
            SetState(ST_Completed);
            OnPCCompleted(m_root, m_binDirectory, m_config != nullptr ? m_config->GameClientExecutable : std::string(),
                          m_config != nullptr ? m_config->CommandLine : std::string(),
                          PatchClientLogin::Locale(), m_accountId, m_userPassKey, m_userName);
            break;
        case ET_UserStopped:
            HY_LOG(LL_Status, kCategory, "PatchClient::ProcessEvent", "State: %s", "ST_Ready");
            // The state is written directly, so OnPCStateChange is not called for this return to
            // ST_Ready.
            m_currentState = ST_Ready;
            OnPCUserStopped();
            break;
        case ET_ErrorStopped:
            // Both parts are stopped again so that an error raised from a callback also halts
            // whatever login or batch work is still running.
            PatchClientLogin::StopLogin();
            BatchPatcher::Stop();
            HY_LOG(LL_Status, kCategory, "PatchClient::ProcessEvent", "State: %s", "ST_Ready");
            m_currentState = ST_Ready;
            OnPCErrorStopped(code, m_errorExtra);
            break;
        default: break;
    }
}

// Hands the restart to the caller with the other bank's folder, together with the credentials
// stored from sign-in.
void PatchClient::CompleteWithRestart() {
    SetState(ST_Completed);
    OnPCNeedRestart(m_root, OtherBankDirectory(), m_exeFileName, m_accountId, m_userPassKey, m_userName);
}

// Without a config, an empty host and port 0 are passed on unchanged. A started request moves the
// state to ST_VerifyingUser, where the run waits for OnLoginSuccessful or OnLoginFailed; a request
// that cannot start raises an error event.
void PatchClient::VerifyUser() {
    const std::string host = m_config != nullptr ? m_config->LoginHostname : std::string();
    const uint16_t port = m_config != nullptr ? m_config->LoginPort : 0;
    if (!m_userPassKey.empty()) {
        HY_LOG(LL_Status, kCategory, "PatchClient::VerifyUser",
               "PatchClient::VerifyUser calling ValidateUser without retry logic with timeout=%d number of tries=%d",
               static_cast<int>(kLoginTimeoutMs), 1);
        if (ValidateUser(host, port, m_accountId, m_userPassKey, kLoginTimeoutMs))
            SetState(ST_VerifyingUser);
        else
            RaiseEvent(ET_ErrorStopped, PCE_ValidateNotStarted);
        return;
    }
    HY_LOG(LL_Status, kCategory, "PatchClient::VerifyUser",
           "PatchClient::VerifyUser calling AuthenticateUser without retry logic with timeout=%d number of tries=%d",
           static_cast<int>(kLoginTimeoutMs), 1);
    if (m_userName.empty() || m_password.empty()) {
        RaiseEvent(ET_ErrorStopped, PCE_EmptyNameOrPassword);
        return;
    }
    bool started = AuthenticateUser(host, port, m_userName, m_password, kLoginTimeoutMs);
    // The password is needed only for the request, which the login client keeps itself.
    m_password.assign(m_password.size(), '\0');
    m_password.clear();
    if (started)
        SetState(ST_VerifyingUser);
    else
        RaiseEvent(ET_ErrorStopped, PCE_AuthenticateNotStarted);
}

// Stores the account id, pass key and paying flag that the later steps and OnPCCompleted use, then
// queues the next step.
void PatchClient::OnLoginSuccessful(uint64_t accountId, const std::string& passKey, int paying) {
    HY_LOG(LL_Status, kCategory, "PatchClient::OnLoginSuccessful", "User login successful");
    m_accountId = accountId;
    m_userPassKey = passKey;
    m_paid = paying;
    RaiseEvent(ET_UserVerified);
}

void PatchClient::OnLoginFailed(uint64_t accountId, const std::string& passKey, int result,
                                const std::string& banText) {
    // The free-to-play cap is treated as a successful sign-in with the flag set; the flag is
    // checked only after the game patch.
    if (result == LR_FreeToPlayCapped) {
        HY_LOG(LL_Status, kCategory, "PatchClient::OnLoginFailed",
               "User login failed due to FTP cap - Will proceed as if login was successful");
        m_accountId = accountId;
        m_userPassKey = passKey;
        m_freeToPlayCapped = true;
        RaiseEvent(ET_UserVerified);
        return;
    }
    HY_LOG(LL_Status, kCategory, "PatchClient::OnLoginFailed", "User login failed");
    m_userPassKey.clear();
    // During a user stop, a failed sign-in only completes the stop, and only if the batch has no
    // stop pending.
    if (m_currentState == ST_UserStopping) {
        if (!StopPending()) RaiseUserStopped();
        return;
    }
    int code = LoginResultErrorCode(result);
    if (code < 0) return;  // a stopped sign-in: its stop reports itself
    // Only ban results carry banText, which ET_ErrorStopped passes on through m_errorExtra.
    if (result == LR_AccountBannedUntil || result == LR_MachineBannedUntil) m_errorExtra = banText;
    RaiseEvent(ET_ErrorStopped, code);
}

void PatchClient::CopyLead() {
    HY_LOG(LL_Status, kCategory, "PatchClient::CopyLead", "Lead copy the patch client files.");
    SetState(ST_LeadCopying);
    uint32_t errorCode = 0;
    // Copies the running bank's folder over the other bank's, which the lead patch then updates.
    bool copied = CopyDirectory(RunningBankDirectory(), OtherBankDirectory(), errorCode);
    // A stop made during the copy (from a progress callback) has raised its own event already;
    // the copy's result must not start the lead patch after it.
    if (m_currentState != ST_LeadCopying) return;
    if (copied) {
        RaiseEvent(ET_LeadCopied);
        return;
    }
    HY_LOG(LL_Error, kCategory, "PatchClient::CopyLead", "Fail to lead copy");
    const char* line = nullptr;
    int code = LeadCopyErrorCode(errorCode, &line);
    // The line from LeadCopyErrorCode is used as the format string, with the raw copy error as its
    // argument.
    HY_LOG(LL_Error, kCategory, "PatchClient::CopyLead", line, static_cast<unsigned long>(errorCode));
    RaiseEvent(ET_ErrorStopped, code);
}

bool PatchClient::InitializeBatch(const std::string& installDirectory) {
    const std::string dataDirectory = m_config != nullptr ? m_config->PatchClientDataDir : std::string("./");
    const std::string host = m_config != nullptr ? m_config->PatchServerHostname : std::string();
    const uint16_t port = m_config != nullptr ? m_config->PatchServerPort : 0;
    // Reset runs only after Initialize succeeds, and both must succeed. The same setup is used for
    // the lead patch (other bank) and the game patch (root).
    return BatchPatcher::Initialize(installDirectory, dataDirectory, m_patchInfoDirectory, host, port, false) &&
           BatchPatcher::Reset();
}

void PatchClient::PatchLead() {
    HY_LOG(LL_Status, kCategory, "PatchClient::PatchLead", "Lead patch the patch client.");
    // The start time is taken only here, so the total patch time logged after the game patch also
    // includes the lead patch.
    m_patchStartMs = HY_OS::SysCalls().MonotonicMs();
    if (!InitializeBatch(OtherBankDirectory())) {
        HY_LOG(LL_Error, kCategory, "PatchClient::PatchLead", "Fail to initialize lead patch.");
        RaiseEvent(ET_ErrorStopped, PCE_LeadPatchNotStarted);
        return;
    }
    // A package that fails to queue is only logged. The batch still starts with whatever is
    // queued.
    if (AddPackage("PatchClient", 1, true) != PKG_Queued)
        HY_LOG(LL_Warning, kCategory, "PatchClient::PatchLead", "Problem adding lead package for download.");
    // The queued package count is the divisor for total progress in OnPackageProgress.
    m_batchPackages = static_cast<uint32_t>(QueuedCount());
    m_packagesFinished = 0;
    if (!BatchPatcher::Start()) {
        HY_LOG(LL_Error, kCategory, "PatchClient::PatchLead", "Fail to start lead patch.");
        RaiseEvent(ET_ErrorStopped, PCE_LeadPatchNotStarted);
        return;
    }
    SetState(ST_LeadPatching);
}

void PatchClient::PatchGame() {
    HY_LOG(LL_Status, kCategory, "PatchClient::PatchGame", "Patch the game.");
    // Any non-zero result from VerifyOS is used directly as the error code.
    int osError = VerifyOS();
    if (osError != 0) {
        HY_LOG(LL_Error, kCategory, "PatchClient::PatchGame", "Unsupported OS");
        RaiseEvent(ET_ErrorStopped, osError);
        return;
    }
    if (!InitializeBatch(m_root)) {
        HY_LOG(LL_Error, kCategory, "PatchClient::PatchGame", "Fail to initialize game patch.");
        RaiseEvent(ET_ErrorStopped, PCE_GamePatchNotStarted);
        return;
    }
    // A missing or unreadable local package list is only logged; the Base package is still added.
    if (!LoadPackagesFromFile(m_root + BatchPatcher::kLocalPackagesList, false, true, 0))
        HY_LOG(LL_Warning, kCategory, "PatchClient::PatchGame", "Fail to load local package list.");
    if (AddPackage("Base", 1, true) != PKG_Queued)
        HY_LOG(LL_Warning, kCategory, "PatchClient::PatchGame", "Problem adding game client package for download.");
    m_batchPackages = static_cast<uint32_t>(QueuedCount());
    m_packagesFinished = 0;
    if (!BatchPatcher::Start()) {
        HY_LOG(LL_Error, kCategory, "PatchClient::PatchGame", "Fail to start game patch.");
        RaiseEvent(ET_ErrorStopped, PCE_GamePatchNotStarted);
        return;
    }
    SetState(ST_GamePatching);
}

void PatchClient::OnBatchPatchSuccessful(uint32_t filesAltered) {
    if (m_currentState == ST_LeadPatching) {
        HY_LOG(LL_Status, kCategory, "PatchClient::OnBatchPatchSuccessful", "Lead patched successful");
        // The count of altered files picks the branch. For example, 0 altered files gives
        // ET_LeadUnchanged, so the game is patched without a restart.
        RaiseEvent(filesAltered > 0 ? ET_LeadChanged : ET_LeadUnchanged);
    } else if (m_currentState == ST_GamePatching) {
        HY_LOG(LL_Status, kCategory, "PatchClient::OnBatchPatchSuccessful", "Game patched successful");
        RaiseEvent(ET_GamePatched);
        double seconds = static_cast<double>(HY_OS::SysCalls().MonotonicMs() - m_patchStartMs) / 1000.0;
        HY_LOG(LL_Status, kCategory, "PatchClient::OnBatchPatchSuccessful", "Total patch time: %.2f secs", seconds);
    } else {
        HY_LOG(LL_Warning, kCategory, "PatchClient::OnBatchPatchSuccessful",
               "PatchClient::OnBatchPatchSuccessful: Wrong state %u", static_cast<unsigned>(m_currentState));
    }
}

// Failures outside the two patching states are logged and ignored; the others become
// ET_ErrorStopped with a mapped code.
void PatchClient::OnBatchPatchFailed(int failure) {
    if (m_currentState == ST_LeadPatching) {
        HY_LOG(LL_Warning, kCategory, "PatchClient::OnPatchFailed", "Lead patching failed");
    } else if (m_currentState == ST_GamePatching) {
        HY_LOG(LL_Warning, kCategory, "PatchClient::OnPatchFailed", "Game patching failed");
    } else {
        HY_LOG(LL_Warning, kCategory, "PatchClient::OnPatchFailed", "PatchClient::OnPatchFailed: Wrong state %u",
               static_cast<unsigned>(m_currentState));
        return;
    }
    RaiseEvent(ET_ErrorStopped, PatchFailureErrorCode(failure));
}

void PatchClient::OnBatchStopped() {
    // Acts only during a user stop, and only when the login part has also finished stopping.
    if (m_currentState == ST_UserStopping && !StopPending()) RaiseUserStopped();
}

// Started files show 0 percent and changed files 100 percent. Unchanged files go through
// ReportFileDone instead.
void PatchClient::OnFileStarted(const std::string& path) { OnReportFileProgressToUI(path, 0); }
void PatchClient::OnFileUnchanged(const std::string& path) { ReportFileDone(path); }
void PatchClient::OnFileChanged(const std::string& path) { OnReportFileProgressToUI(path, 100); }
void PatchClient::OnFileProgress(const std::string& path, int percent) { OnReportFileProgressToUI(path, percent); }

void PatchClient::OnPackageStarted(const std::string& package) {}

// Completed and failed packages both count as finished for the total progress.
void PatchClient::OnPackageCompleted(const std::string& package, uint32_t, uint64_t, uint64_t) {
    ++m_packagesFinished;
}

void PatchClient::OnPackageFailed(const std::string& package, int, uint64_t, uint64_t) { ++m_packagesFinished; }

// With zero or one package, the package's own percent is the total, which also avoids dividing by
// zero. With more, only finished packages count: 1 of 3 finished gives 33.
void PatchClient::OnPackageProgress(const std::string& package, int percent) {
    if (m_batchPackages <= 1) {
        OnReportTotalProgressToUI(percent);
        return;
    }
    uint32_t finished = m_packagesFinished > m_batchPackages ? m_batchPackages : m_packagesFinished;
    OnReportTotalProgressToUI(static_cast<int>(finished * 100 / m_batchPackages));
}

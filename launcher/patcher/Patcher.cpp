/*
 * Runs one patch run as a chain of posted transitions. StartPatcher and StopPatcher only check the
 * state and post; ProcessTransition later runs each action, one at a time, and then records the
 * new state that action carries. Session callbacks (connect, close, messages) and HTTP client
 * callbacks (file current, downloaded, failed, all processed) continue the chain by posting
 * further transitions. Each callback is guarded by m_state, so late or stray ones are ignored. The
 * list reply decides whether the list file must be fetched, and after the disconnect either the
 * list download or the package download follows. The stop paths meet in ACT_PatcherStopped, which
 * ignores a second arrival, so OnPatcherStopped is told once per run.
 */
#include "Patcher.h"

#include "HYAssert.h"
#include "LogMessage.h"
#include "MessageManager.h"
#include "OsFile.h"
#include "OsSysCalls.h"
#include "OsTime.h"

namespace {

// One line shared by the four list-transfer codes in LineOf and by the warning OnAllFilesProcessed
// logs when the list file did not arrive.
constexpr const char* kListDownloadFailed = "Patch failed - Error downloading the Latest Build List file";
// Received messages are decoded with the highest access level: none is refused for it.
constexpr uint8_t kAccessLevel = 255;
// The Locale value the server's reply carries when it rejects the requested locale; it is compared
// as an exact string.
constexpr const char* kLocaleUnsupported = "ERROR1";

// The log text and level for a failure code; a null text means ReportFailure logs nothing unless
// its caller passes its own line.
struct FailureLine {
    const char* text;
    int level;
};

// The four list-transfer codes share one line. Disk full and locked file log at error level,
// everything else at warning. Codes without a case, PF_LocaleUnsupported among them, get a null
// text.
FailureLine LineOf(PatchFailure failure) {
    switch (failure) {
        case PF_ConnectFailed: return {"Patch failed - Error connecting Patch Server", LL_Warning};
        case PF_ServerTimeout: return {"Patch failed - Error accessing Patch Server", LL_Warning};
        case PF_ConnectionLost: return {"Patch failed - Error maintain server conn", LL_Warning};
        case PF_DownloadStartFailed: return {"Patch failed - Unable to start file download", LL_Warning};
        case PF_FileDownloadFailed: return {"Patch failed - Error downloading file", LL_Warning};
        case PF_UnknownPackage: return {"Patch failed - Unknown package name", LL_Warning};
        case PF_ListHostNotFound:
        case PF_ListRequestFailed:
        case PF_ListTransferFailed:
        case PF_ListVerifyFailed: return {kListDownloadFailed, LL_Warning};
        case PF_ListUnreadable: return {"Patch failed - Error processing latest build list", LL_Warning};
        case PF_DiskFull: return {"Patch failed - Disk is full", LL_Error};
        case PF_FileLocked: return {"Patch failed - File is locked", LL_Error};
        default: return {nullptr, LL_Warning};
    }
}

// An absent field yields an empty string, so callers cannot tell a missing field from an empty
// one.
std::string TextField(const DMLRecord& record, const char* name) {
    const DMLField* field = record.FindField(name);
    return field ? field->ToStr() : std::string();
}

// An absent field yields 0, so a missing size, CRC or version reaches IsListCurrent and AddFile as
// 0.
uint32_t UIntField(const DMLRecord& record, const char* name) {
    const DMLField* field = record.FindField(name);
    return field ? field->GetUInt() : 0;
}

}  // namespace

// The four raw and custom message names are routed to MSG_Ignored, which returns 1 for them. The
// three timers and the transition queue call back through `this`, which is why the destructor
// stops the timers first.
Patcher::Patcher(int httpSessionCount, uint32_t serverReplyTimeoutMs, uint32_t internetTimeoutMs)
    : ClientSession(kSessionSetting),
      HYHttpFileClient(httpSessionCount),
      m_replyTimeoutMs(serverReplyTimeoutMs),
      m_internetTimeoutMs(internetTimeoutMs),
      m_listReplyHandler("MSG_LatestFileListV2", this, &Patcher::MSG_LatestFileListV2),
      m_rawTextHandler("MSG_RawText", this, &Patcher::MSG_Ignored),
      m_rawRecordHandler("MSG_RawRecord", this, &Patcher::MSG_Ignored),
      m_customDictHandler("MSG_CustomDict", this, &Patcher::MSG_Ignored),
      m_customRecordHandler("MSG_CustomRecord", this, &Patcher::MSG_Ignored),
      m_replyTimer([this] { ServerReplyTimedOut(); }, "Patcher::ServerReplyTimedOut", __FILE__,
                   __LINE__),
      m_cacheSaveTimer(
          [this] {
              // The flag is cleared before SaveCacheWhenDue so that, when the save is still not
              // due, that call can arm the timer again.
              m_cacheSaveArmed = false;
              SaveCacheWhenDue();
          },
          "Patcher::SaveCacheWhenDue", __FILE__, __LINE__),
      m_byteProgressTimer([this] { ReportByteProgress(true); }, "Patcher::ReportByteProgress",
                          __FILE__, __LINE__, kByteProgressIntervalMs),
      m_transitions([this](const Transition& t) { ProcessTransition(t); },
                    "Patcher::ProcessTransition") {
    SetName("Patcher");
    m_dispatcher.RegisterHandler(m_listReplyHandler);
    m_dispatcher.RegisterHandler(m_rawTextHandler);
    m_dispatcher.RegisterHandler(m_rawRecordHandler);
    m_dispatcher.RegisterHandler(m_customDictHandler);
    m_dispatcher.RegisterHandler(m_customRecordHandler);
}

// The timers are stopped before anything else so that none fires into the object while it is being
// torn down. FlushCache then writes any entries not yet saved.
Patcher::~Patcher() {
    m_replyTimer.Stop();
    m_cacheSaveTimer.Stop();
    m_byteProgressTimer.Stop();
    FlushCache();
}

// The state becomes PS_Starting here, synchronously, so a second StartPatcher made before the
// posted start has run is refused with 1.
int Patcher::StartPatcher(const std::string& packageName, const std::string& installDirectory,
                          const std::string& dataRootPath, const std::string& host, uint16_t port,
                          uint32_t retryDelayMs, uint32_t retryLimit, const std::string& cacheDirectory) {
    if (m_state != PS_Initial && m_state != PS_Stopped) {
        HY_LOG(LL_Warning, kPatchCategory, "Patcher::StartPatcher",
               "Start Patcher (PkgName: %s) - Wrong state %d", packageName.c_str(), m_state);
        return 1;
    }
    // Only the very first start loads the message modules and initialises the HTTP client. A
    // restart from PS_Stopped reuses them. The internet time-out is passed for both the send and
    // the receive time-out.
    if (m_state == PS_Initial) {
        MessageManager& messages = MessageManager::GetSingleton();
        HY_ASSERT(messages.LoadMessageModule(dataRootPath, "BaseMessages"));
        HY_ASSERT(messages.LoadMessageModule(dataRootPath, "ExtendedBaseMessages"));
        HY_ASSERT(messages.LoadMessageModule(dataRootPath, "PatchMessages"));
        HYHttpFileClient::Init(kAgentName, 0, m_internetTimeoutMs, m_internetTimeoutMs);
    }
    m_state = PS_Starting;
    m_packageName = packageName;
    // File paths are the install directory followed directly by the names of the list, so it
    // must end with a separator.
    m_installDirectory = installDirectory;
    // For example, "C:\Game" becomes "C:\Game/", while "C:\Game\" and an empty directory are kept
    // as given.
    if (!m_installDirectory.empty() && m_installDirectory.back() != '/' && m_installDirectory.back() != '\\')
        m_installDirectory += '/';
    m_dataRootPath = dataRootPath;
    // An empty cacheDirectory falls back to the install directory after the separator has been
    // added.
    m_cacheDirectory = cacheDirectory.empty() ? m_installDirectory : cacheDirectory;
    m_host = host;
    m_port = port;
    m_retryDelayMs = retryDelayMs;
    m_retryLimit = retryLimit;
    // These per-run counters are cleared here. The file and byte counters are reset later, when
    // the connect or the package download begins.
    m_listRequests = 0;
    m_consecutiveFailures = 0;
    m_lastFailure = DF_None;
    // Nothing else happens on this call: DoStartPatcher runs once the posted transition is
    // processed.
    PostTransition(ACT_StartPatcher, PS_Started);
    return 0;
}

// Repeated calls each post a stop. DoStopPatcher ignores every stop after the first, because by
// then the state is PS_Stopping or PS_Stopped.
int Patcher::StopPatcher() {
    if (m_state == PS_Initial || m_state == PS_Stopped) {
        HY_LOG(LL_Warning, kPatchCategory, "Patcher::StopPatcher", "Stop Patcher - Wrong state %d", m_state);
        return 1;
    }
    PostTransition(ACT_StopPatcher, PS_Stopping);
    return 0;
}

// The transition is queued, and it runs only after the code that posted it has returned.
void Patcher::PostTransition(PatcherAction action, PatcherState newState) {
    m_transitions.Post(Transition{action, newState});
}

// Each Do method runs before m_state takes the new state, so those methods still see the state the
// transition left. The two stop actions handle the state themselves and may return early.
void Patcher::ProcessTransition(const Transition& transition) {
    auto [action, newState] = transition;
    switch (action) {
        case ACT_StartPatcher: DoStartPatcher(); break;
        case ACT_ConnectPatchServer: DoConnectPatchServer(); break;
        case ACT_DisconnectPatchServer: DoDisconnectPatchServer(newState); break;
        case ACT_SendLatestFileList: DoSendLatestFileList(); break;
        case ACT_DownloadFiles: DoDownloadFiles(); break;
        case ACT_DownloadPackageFiles:
            // A run with no package name ends here, after the list has been found current or
            // loaded.
            if (m_packageName.empty()) {
                PostTransition(ACT_StopPatcher, PS_Stopping);
                break;
            }
            DoDownloadPackageFiles();
            break;
        case ACT_StopPatcher:
            FlushCache();
            // A stop that finds the run already over leaves it over.
            if (m_state == PS_Stopped) return;
            DoStopPatcher();
            break;
        case ACT_PatcherStopped:
            // The timers are stopped and the cache flushed before the duplicate check, so even a
            // dropped second report leaves nothing running.
            FlushCache();
            m_replyTimer.Stop();
            m_byteProgressTimer.Stop();
            // A run ends once: a second report of its end (a stop racing a failure) is dropped.
            if (m_state == PS_Stopped) return;
            m_state = PS_Stopped;
            OnPatcherStopped();
            return;
    }
    // The interval timer starts only on entry into PS_DownloadingFiles, so a transition that stays
    // in that state does not restart it; any other new state stops it.
    bool downloading = newState == PS_DownloadingFiles;
    if (downloading && m_state != PS_DownloadingFiles)
        m_byteProgressTimer.StartTimer(kByteProgressIntervalMs);
    if (!downloading) m_byteProgressTimer.Stop();
    m_state = newState;
}

// Cleared on each connect and before each package download. The list-download path keeps the
// counts from its connect until the package download resets them.
void Patcher::ResetCounters() {
    m_filesQueued = 0;
    m_filesProcessed = 0;
    m_filesAltered = 0;
    m_bytesQueued = 0;
    m_bytesDownloaded = 0;
    m_bytesSaved = 0;
}

// For example, a 1000-byte file found current adds 1000 saved bytes. A 500-byte file fetched in
// 400 bytes adds 400 downloaded and 100 saved. With 250 bytes written of a third file, the result
// is 1750.
uint64_t Patcher::BytesDone() const { return m_bytesDownloaded + m_bytesSaved + BytesInProgress(); }

// Sums the per-session received counters over every HTTP session.
uint64_t Patcher::BytesReceived() const {
    uint64_t received = 0;
    for (int session = 0; session < SessionCount(); ++session)
        received += SessionBytesReceived(session);
    return received;
}

// For example, after a report at 5000 ms, an ordinary call at 5060 ms is dropped and one at 5100
// ms goes out. A zero timestamp means nothing has been reported yet, so the first call always goes
// out.
void Patcher::ReportByteProgress(bool always) {
    if (m_state != PS_DownloadingFiles) return;
    // Files that end in quick succession (a check of many current files) are told together.
    uint64_t now = HY_OS::SysCalls().MonotonicMs();
    if (!always && m_byteReportedAtMs != 0 && now - m_byteReportedAtMs < kByteProgressGapMs) return;
    m_byteReportedAtMs = now;
    OnByteProgress(BytesDone(), m_bytesQueued, BytesReceived());
}

// Decides between calling Close, whose close notification carries the run on, and continuing
// directly because no notification is expected.
bool Patcher::SessionOpenOrConnecting() const {
    int state = ClientSession::State();
    return state == SS_Connecting || state == SS_Connected || state == SS_Established;
}

// The cache is flushed first so that files already checked stay recorded even when the run fails.
// A caller's line replaces the standard text but keeps the code's level. The owner is told in
// every case, logged or not.
void Patcher::ReportFailure(PatchFailure failure, const char* line, bool log) {
    FlushCache();
    FailureLine standard = LineOf(failure);
    const char* text = line ? line : standard.text;
    if (log && text)
        HY_LOG(standard.level, kPatchCategory, "Patcher::ReportFailure", "%s", text);
    OnPatchFailed(failure, m_bytesDownloaded, m_bytesSaved);
}

// The stop goes through DoStopPatcher, which stops the HTTP client and closes the session before
// the stopped notification is posted.
void Patcher::FailAndStop(PatchFailure failure, const char* line) {
    ReportFailure(failure, line);
    PostTransition(ACT_StopPatcher, PS_Stopping);
}

// When a list from an earlier run is already loaded, the server is skipped entirely and the
// package download begins at once.
void Patcher::DoStartPatcher() {
    if (m_list.IsLoaded()) {
        ResetCounters();
        PostTransition(ACT_DownloadPackageFiles, PS_DownloadingFiles);
    } else {
        PostTransition(ACT_ConnectPatchServer, PS_Connecting);
    }
}

// m_replyHandled is reset for every connection so that the reply on a reconnect is accepted. When
// the connect cannot even start, no session exists to close, so the run is ended directly.
void Patcher::DoConnectPatchServer() {
    ResetCounters();
    m_replyHandled = false;
    HY_LOG(LL_Status, kPatchCategory, "Patcher::DoConnectPatchServer", "Connecting to Patch Server");
    SetServer(m_host, m_port);
    if (!StartConnect(m_replyTimeoutMs)) {
        ReportFailure(PF_ConnectFailed);
        PostTransition(ACT_PatcherStopped, PS_Stopped);
    }
}

// When the session is still open, it is closed here. AppCloseConnection then continues from
// PS_ListFileQueued or PS_ListFileCurrent, the states this transition leaves behind.
void Patcher::DoDisconnectPatchServer(PatcherState newState) {
    HY_LOG(LL_Status, kPatchCategory, "Patcher::ProcessTransition", "ProcessTransition: ACT_DisconnectPatchServer");
    if (SessionOpenOrConnecting()) {
        Close(true);
        return;
    }
    HY_LOG(LL_Status, kPatchCategory, "Patcher::ProcessTransition", "Patch Server already disconnected");
    // The server closed first: no close notification will come, so the run goes on from here.
    if (newState == PS_ListFileQueued) PostTransition(ACT_DownloadFiles, PS_DownloadingListFile);
    else if (newState == PS_ListFileCurrent) PostTransition(ACT_DownloadPackageFiles, PS_DownloadingFiles);
}

// m_listRequests counts the requests of this run and is sent in the ListFileSize field.
// OnAllFilesProcessed uses the same count to allow a single reconnect.
void Patcher::DoSendLatestFileList() {
    ++m_listRequests;
    HY_LOG(LL_Status, kPatchCategory, "Patcher::ProcessTransition", "Send MSG_LATEST_FILE_LIST_V2");
    MessageManager& messages = MessageManager::GetSingleton();
    DMLRecord request;
    messages.PrepMessage(request, "MSG_LATEST_FILE_LIST_V2");
    request.GetField("Locale").SetValue(std::string_view(m_locale));
    request.GetField("ListFileSize").SetValue(m_listRequests);
    std::string bytes = messages.MessageToBinary(request);
    // A request that cannot go out is answered by nobody: the reply timer ends the run.
    if (!bytes.empty()) SendMessage(bytes.data(), static_cast<uint32_t>(bytes.size()));
    m_replyTimer.StartTimer(m_replyTimeoutMs);
}

// Starting the client lets it work through its queue, which at this point holds the list file
// queued by MSG_LatestFileListV2.
void Patcher::DoDownloadFiles() {
    if (StartHttpClient() != 0) FailAndStop(PF_DownloadStartFailed, "Patch failed - Error downloading RTPatch file");
}

// This check runs before m_state becomes PS_Stopping, so only the first stop does any work.
// Stopping and resetting the client drops its queued requests, and clearing the held requests
// leaves TopUpRequests nothing to hand over.
void Patcher::DoStopPatcher() {
    if (m_state == PS_Stopped || m_state == PS_Stopping) return;
    m_replyTimer.Stop();
    HYHttpFileClient::Stop();
    HYHttpFileClient::Reset();
    m_heldRequests.clear();
    if (!SessionOpenOrConnecting()) {
        PostTransition(ACT_PatcherStopped, PS_Stopped);
        return;
    }
    // AppCloseConnection sees PS_Stopping when the close arrives and posts the stopped transition.
    HY_LOG(LL_Status, kPatchCategory, "Patcher::DoStopPatcher", "Shutting down Patch Server connection");
    Close(true);
}

// The timer may fire after the reply has already moved the state on; only a wait that is still
// going counts as a time-out.
void Patcher::ServerReplyTimedOut() {
    if (m_state != PS_AwaitingFileList) return;
    FailAndStop(PF_ServerTimeout);
}

void Patcher::ConnectComplete() {
    if (m_state != PS_Connecting) {
        HY_LOG(LL_Warning, kPatchCategory, "Patcher::ConnectComplete", "Connected to Patch Server - Wrong state %d",
               m_state);
        return;
    }
    HY_LOG(LL_Status, kPatchCategory, "Patcher::ConnectComplete", "Connected to Patch Server");
    PostTransition(ACT_SendLatestFileList, PS_AwaitingFileList);
}

void Patcher::ConnectFailed() {
    // Only the connect of this run can fail it; a connect dropped by a stop ends through the
    // closed connection instead, so the run still ends once.
    if (m_state != PS_Connecting && m_state != PS_AwaitingFileList) return;
    ReportFailure(PF_ConnectFailed);
    PostTransition(ACT_PatcherStopped, PS_Stopped);
}

// A close is read against the state the run has reached: it can start a download, finish a stop,
// be ignored, or count as a lost connection.
void Patcher::AppCloseConnection() {
    HY_LOG(LL_Status, kPatchCategory, "Patcher::AppCloseConnection", "Patch Server connection closed");
    switch (m_state) {
        case PS_ListFileQueued: PostTransition(ACT_DownloadFiles, PS_DownloadingListFile); break;
        case PS_ListFileCurrent: PostTransition(ACT_DownloadPackageFiles, PS_DownloadingFiles); break;
        case PS_Stopped:
        case PS_Stopping: PostTransition(ACT_PatcherStopped, PS_Stopped); break;
        case PS_Starting:
        case PS_DownloadingListFile:
        case PS_DownloadingFiles: break;
        case PS_AwaitingFileList:
            // The server may close right after its reply, before the disconnect the reply posted
            // has run; that disconnect then carries the run on.
            if (m_replyHandled) break;
            [[fallthrough]];
        // A close in any other state, such as PS_Connecting, fails the run and ends it directly.
        default:
            ReportFailure(PF_ConnectionLost);
            PostTransition(ACT_PatcherStopped, PS_Stopped);
            break;
    }
}

// The message is decoded at kAccessLevel. A decode error or a record without an event name returns
// false. Otherwise the result is true when the dispatcher returns nonzero for the event.
bool Patcher::AppProcessMessage(const MsgBufferRef& buffer) {
    DMLRecord record;
    MessageManager& messages = MessageManager::GetSingleton();
    if (messages.MessageFromBinary(record, buffer->Data(), buffer->Length(), kAccessLevel) < 0) {
        HY_LOG(LL_Error, kPatchCategory, "Patcher::AppProcessMessage",
               "Patcher::AppProcessMessage: MessageFromBinary reported an error.");
        return false;
    }
    const std::string& name = messages.GetEventName(record);
    if (name.empty()) return false;
    Event event(record);
    return m_dispatcher.SendEvent(name, event) != 0;
}

// Every path returns 1. m_replyHandled makes a second reply on the same connection fall into the
// wrong-state branch. The reply timer is stopped before any outcome is decided.
int Patcher::MSG_LatestFileListV2(DMLRecord& record) {
    const char* fn = "Patcher::MSG_LatestFileListV2";
    if (m_state != PS_AwaitingFileList || m_replyHandled) {
        HY_LOG(LL_Warning, kPatchCategory, fn, "Received MSG_LATEST_FILE_LIST_V2 - Wrong state %d", m_state);
        return 1;
    }
    HY_LOG(LL_Status, kPatchCategory, fn, "Received MSG_LATEST_FILE_LIST_V2");
    m_replyTimer.Stop();
    m_replyHandled = true;
    std::string locale = TextField(record, "Locale");
    // PF_LocaleUnsupported has no standard line, so the warning above, which names the locale, is
    // the only thing logged for it.
    if (locale == kLocaleUnsupported) {
        HY_LOG(LL_Warning, kPatchCategory, fn,
               "Received MSG_LATEST_FILE_LIST_V2 - Locale (%s) not supported by the server", m_locale.c_str());
        ReportFailure(PF_LocaleUnsupported, nullptr, false);
        PostTransition(ACT_StopPatcher, PS_Stopping);
        return 1;
    }
    m_urlPrefix = TextField(record, "URLPrefix");
    m_urlSuffix = TextField(record, "URLSuffix");
    std::string listName = TextField(record, "ListFileName");
    std::string listUrl = TextField(record, "ListFileURL");
    uint32_t listSize = UIntField(record, "ListFileSize");
    uint32_t listCrc = UIntField(record, "ListFileCRC");
    uint32_t version = UIntField(record, "LatestVersion");
    uint32_t listType = UIntField(record, "ListFileType");
    HY_LOG(LL_Status, kPatchCategory, fn, "UrlPrefix=%s", m_urlPrefix.c_str());
    HY_LOG(LL_Status, kPatchCategory, fn, "UrlSuffix=%s", m_urlSuffix.c_str());
    HY_LOG(LL_Status, kPatchCategory, fn, "Ver=%u, Size=%u, CRC=%08X, FileUrl=%s", version, listSize, listCrc,
           listUrl.c_str());
    // The list is stored under the name the server gives, inside the cache directory and
    // nowhere else.
    if (!LatestFileList::IsPlainFileName(listName)) {
        HY_LOG(LL_Warning, kPatchCategory, fn, "List file name '%s' is not a plain file name", listName.c_str());
        FailAndStop(PF_ListTransferFailed, "Patch failed - Error adding Latest File List file to the download list");
        return 1;
    }
    // A current local list skips the download: after the disconnect, the package files follow
    // directly.
    if (m_list.IsListCurrent(m_cacheDirectory, listType, listName, listSize, listCrc, version)) {
        PostTransition(ACT_DisconnectPatchServer, PS_ListFileCurrent);
        return 1;
    }
    // Requests of an aborted earlier run must not come back with this one.
    HYHttpFileClient::Reset();
    m_listFileProcessed = false;
    m_lastFailure = DF_None;
    std::string localPath = HY_OS::JoinPath(m_cacheDirectory, listName);
    // The list file is queued as a whole-file download, checked against the size and CRC the
    // server gave.
    if (AddFile(listUrl, localPath, DT_WholeFile, 0, listSize, listCrc, 0, 0, 0, false, false) != 0) {
        FailAndStop(PF_ListTransferFailed, "Patch failed - Error adding Latest File List file to the download list");
        return 1;
    }
    PostTransition(ACT_DisconnectPatchServer, PS_ListFileQueued);
    return 1;
}

// Only package files are announced; the start of the list file's download is not reported.
void Patcher::OnDownloadStarted(const std::string&, const std::string& localPath, uint32_t) {
    if (m_state == PS_DownloadingFiles) OnFileDownloadStarted(localPath);
}

// For example, a 500-byte file transferred in 400 bytes adds 400 downloaded and 100 saved; if it
// was transferred in 600 bytes, it adds 600 downloaded and 0 saved. Only an altered file resets
// the run of consecutive failures.
void Patcher::CountProcessedFile(uint32_t size, uint32_t bytesTransferred, bool altered) {
    ++m_filesProcessed;
    if (!altered) {
        m_bytesSaved += size;
        return;
    }
    ++m_filesAltered;
    m_bytesDownloaded += bytesTransferred;
    // A compressed file may travel in more bytes than it has; nothing was saved then.
    if (size > bytesTransferred) m_bytesSaved += size - bytesTransferred;
    m_consecutiveFailures = 0;
}

// During the list phase this only records the list file for OnAllFilesProcessed. During the
// package phase the file is reported, cached, counted, and its slot is refilled from the held
// requests.
void Patcher::OnFileCurrent(const std::string&, const std::string& localPath, uint32_t size, uint32_t crc,
                            uint64_t lastWriteTime, uint32_t tag) {
    if (m_state == PS_DownloadingListFile) {
        m_list.RecordListFile(localPath, size, crc);
        m_listFileProcessed = true;
        return;
    }
    if (m_state != PS_DownloadingFiles) return;
    OnFileUpToDate(localPath);
    FeedCache(tag, size, crc, lastWriteTime);
    CountProcessedFile(size, 0, false);
    ReportByteProgress();
    TopUpRequests();
}

// The size comes from the indicated request when that request gives a nonzero size, and otherwise
// from bytesDone.
void Patcher::OnFileDownloaded(const std::string&, const std::string& localPath, uint32_t, uint32_t bytesDone,
                               uint32_t crc, uint32_t bytesTransferred, uint64_t lastWriteTime, uint32_t tag) {
    if (m_state == PS_DownloadingListFile) {
        m_list.RecordListFile(localPath, bytesDone, crc);
        m_listFileProcessed = true;
        return;
    }
    if (m_state != PS_DownloadingFiles) return;
    const FileRequest* request = IndicatedRequest();
    uint32_t size = request && request->m_size != 0 ? request->m_size : bytesDone;
    OnFileUpdated(localPath);
    FeedCache(tag, size, crc, lastWriteTime);
    CountProcessedFile(size, bytesTransferred, true);
    ReportByteProgress();
    TopUpRequests();
}

// The total counts finished files only. For example, 300 of 1200 queued bytes gives 25. The file
// percent for 512 of 2048 bytes is also 25, and a size of 0 gives 0.
void Patcher::OnDownloadProgress(const std::string&, const std::string& localPath, uint32_t bytesDone,
                                 uint32_t size, uint32_t) {
    if (m_state == PS_DownloadingListFile) return;
    int total = 0;
    if (m_state == PS_DownloadingFiles && m_bytesQueued != 0)
        total = static_cast<int>((m_bytesDownloaded + m_bytesSaved) * 100 / m_bytesQueued);
    uint32_t percent = size == 0 ? 0 : static_cast<uint32_t>(bytesDone * 100.0 / size);
    OnTotalProgress(total);
    OnFileProgress(localPath, percent);
    ReportByteProgress();
}

// Disk-full and file errors, and any failure during the list phase, are remembered and dropped.
// OnAllFilesProcessed later turns them into the run's failure.
int Patcher::OnFileDownloadFailed(DownloadFailure failure, const std::string&, const std::string& localPath,
                                  uint32_t) {
    if (failure == DF_DiskFull || failure == DF_FileError || m_state == PS_DownloadingListFile) {
        m_lastFailure = failure;
        TopUpRequests();
        return RA_Drop;
    }
    // Failures of a run being stopped are not counted against anything.
    if (m_state != PS_DownloadingFiles) return RA_Drop;
    HY_LOG(LL_DebugMed, kPatchCategory, "Patcher::OnFileDownloadFailed", "Error downloading %s", localPath.c_str());
    const FileRequest* request = IndicatedRequest();
    // The file's total is the sum of its open, transfer, file and verify failures, or 0 when no
    // request is indicated.
    uint32_t failures = request ? static_cast<uint32_t>(request->m_openFailures) + request->m_transferFailures +
                                      request->m_fileFailures + request->m_verifyFailures
                                : 0;
    OnFileRetry(localPath, failures);
    ++m_consecutiveFailures;
    // For example, with a retry limit of 3, failures 1 to 3 retry, failures 4 to 6 retry from
    // scratch, and the 7th stops the run.
    if (m_consecutiveFailures > 2 * m_retryLimit) {
        FailAndStop(PF_FileDownloadFailed);
        return RA_Drop;
    }
    // With one session nothing else could download meanwhile, and the delay is slept here. With
    // several, only this file's retry waits: the other sessions go on.
    if (m_retryDelayMs != 0) {
        if (SessionCount() > 1) DelayRetry(m_retryDelayMs);
        else HY_OS::SleepMs(m_retryDelayMs);
    }
    return m_consecutiveFailures > m_retryLimit ? RA_RetryFromScratch : RA_Retry;
}

// Only the two download phases react. A remembered disk-full or file error outranks every other
// outcome.
void Patcher::OnAllFilesProcessed() {
    const char* fn = "Patcher::OnAllFilesProcessed";
    if (m_state != PS_DownloadingListFile && m_state != PS_DownloadingFiles) return;
    FlushCache();
    if (m_lastFailure == DF_DiskFull) {
        FailAndStop(PF_DiskFull);
        return;
    }
    if (m_lastFailure == DF_FileError) {
        FailAndStop(PF_FileLocked);
        return;
    }
    if (m_state == PS_DownloadingListFile) {
        if (m_listFileProcessed) {
            HY_LOG(LL_Status, kPatchCategory, fn, "Latest file list downloaded");
            if (m_list.LoadList()) {
                ResetCounters();
                PostTransition(ACT_DownloadPackageFiles, PS_DownloadingFiles);
            } else {
                FailAndStop(PF_ListUnreadable);
            }
            return;
        }
        HY_LOG(LL_Warning, kPatchCategory, fn, "%s", kListDownloadFailed);
        // The first request of a run gets one reconnect and a fresh request; when the second
        // request also brings no list file, the run fails.
        if (m_listRequests < 2) {
            HYHttpFileClient::Stop();
            HYHttpFileClient::Reset();
            PostTransition(ACT_ConnectPatchServer, PS_Connecting);
            return;
        }
        // Logging is off here because each of these codes' standard line is the one already logged
        // above.
        PatchFailure code = PF_ListTransferFailed;
        if (m_lastFailure == DF_HostNotFound) code = PF_ListHostNotFound;
        else if (m_lastFailure == DF_RequestFailed) code = PF_ListRequestFailed;
        else if (m_lastFailure == DF_VerifyFailed) code = PF_ListVerifyFailed;
        ReportFailure(code, nullptr, false);
        PostTransition(ACT_StopPatcher, PS_Stopping);
        return;
    }
    // The run counts as complete only when every queued file is processed and no held request
    // remains; otherwise this call does nothing.
    if (m_filesProcessed == m_filesQueued && m_heldRequests.empty()) {
        HY_LOG(LL_Status, kPatchCategory, fn, "Patch completed.");
        HY_LOG(LL_Status, kPatchCategory, fn, "   Package name:      %s", m_packageName.c_str());
        HY_LOG(LL_Status, kPatchCategory, fn, "   Files altered:     %u", m_filesAltered);
        // The last count, with every byte done, is told whatever the spacing.
        ReportByteProgress(true);
        OnPatchCompleted(m_filesAltered, m_bytesDownloaded, m_bytesSaved);
        PostTransition(ACT_StopPatcher, PS_Stopping);
    }
}

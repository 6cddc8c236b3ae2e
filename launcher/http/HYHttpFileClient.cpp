/*
 * Queues file requests and hands them out, one per session, to download sessions that run on their
 * own threads. ProcessNextFile moves a request from m_pending into a session and marks it in
 * m_handedOut and m_working. The session's thread reports back by pushing indications under
 * m_indicationLock, and m_indicationEvent runs IndicationEvent on the owner's thread, which
 * notifies the owner, asks about retries and offers the next file. m_pendingCount counts queued
 * and delayed requests and m_activeCount counts handed-out ones; OnAllFilesProcessed fires when
 * both are zero. Init must come before Start, and requests are handed out only while Running.
 */
#include "HYHttpFileClient.h"

#include <algorithm>

#include "HYEvent.h"
#include "HYHttpFileSession.h"
#include "HYTimer.h"
#include "LogMessage.h"
#include "OsSysCalls.h"

namespace {

// Room kept beyond the indication capacity: what a stop of every session may report at once,
// with a margin.
size_t StopReserve(int sessionCount) {
    // Four slots per session plus sixteen: with 8 sessions the ring holds 1000 + 48 = 1048
    // indications, and a count below 1 is reckoned as 1, giving 20.
    return 16 + 4 * static_cast<size_t>(sessionCount < 1 ? 1 : sessionCount);
}

}  // namespace

HYHttpFileClient::HYHttpFileClient(int sessionCount)
    : m_indications(kIndicationCapacity + StopReserve(sessionCount)) {
    if (sessionCount < 1) sessionCount = 1;
    for (int i = 0; i < sessionCount; ++i) m_sessions.push_back(std::make_unique<HYHttpFileSession>(*this, i));
    m_handedOut.assign(m_sessions.size(), false);
    m_working.assign(m_sessions.size(), nullptr);
    m_indicationEvent = std::make_unique<CallbackEvent>([this] { IndicationEvent(); },
                                                        "HYHttpFileClient", __FILE__, __LINE__);
    m_delayTimer = std::make_unique<CallbackTimer>([this] { ReleaseDelayed(); }, "HYHttpFileClient::ReleaseDelayed",
                                                   __FILE__, __LINE__);
}

HYHttpFileClient::~HYHttpFileClient() {
    for (auto& session : m_sessions) {
        if (session->State() >= HSS_ThreadStarting) session->StopDownload();
    }
    for (auto& session : m_sessions) {
        HY_LOG(LL_Status, kHttpFileCategory, "HYHttpFileClient::~HYHttpFileClient",
               "Session: [%02d] Downloaded: %lld bytes", session->Index(),
               static_cast<long long>(session->BytesReceived()));
    }
    // The timer stops first so that ReleaseDelayed cannot run while the sessions and queues are
    // torn down.
    m_delayTimer->Stop();
    m_sessions.clear();
    m_indicationEvent.reset();
    m_internet.reset();
}

int HYHttpFileClient::Init(const std::string& agent, uint32_t accessType, uint32_t receiveTimeoutMs,
                           uint32_t sendTimeoutMs) {
    // Only a freshly constructed client opens a handle, so a second Init answers 1. All sessions
    // share the one handle, and the state turns Initialised only after each of them has it.
    if (State() != HCS_Constructed) return 1;
    m_internet = HY_OS::HttpInternet::Open(agent, accessType);
    if (!m_internet) return 1;
    m_internet->SetReceiveTimeoutMs(receiveTimeoutMs);
    m_internet->SetSendTimeoutMs(sendTimeoutMs);
    for (auto& session : m_sessions) session->Init(m_internet);
    m_state = HCS_Initialised;
    LogTransferSettings();
    return 0;
}

void HYHttpFileClient::LogTransferSettings() const {
    const char* fn = "HYHttpFileClient::Init";
    const HY_OS::RateLimitSetting& setting = HY_OS::InitialRateLimitSetting();
    // A LARK_MAX_DOWNLOAD_KBPS that is set but not understood is only warned about. The limit
    // logged below is whatever DownloadRateLimit answers, with 0 meaning none.
    if (setting.present && !setting.valid)
        HY_LOG(LL_Warning, kHttpFileCategory, fn,
               "Ignoring LARK_MAX_DOWNLOAD_KBPS '%s': not a whole number of kilobytes per second",
               setting.text.c_str());
    uint32_t limit = HY_OS::DownloadRateLimit();
    if (limit != 0)
        HY_LOG(LL_Status, kHttpFileCategory, fn, "Download rate limit: %u KB/s", static_cast<unsigned>(limit));
    else
        HY_LOG(LL_Status, kHttpFileCategory, fn, "Download rate limit: none");
    HY_LOG(LL_Status, kHttpFileCategory, fn, "Download sessions: %d", SessionCount());
    // The proxy is read from the environment only when the handle uses the environment proxy;
    // otherwise the log says direct connections.
    std::string proxy = m_internet->UsesEnvironmentProxy() ? HY_OS::EnvironmentHttpProxy() : std::string();
    if (!proxy.empty())
        HY_LOG(LL_Status, kHttpFileCategory, fn, "Proxy: %s", HY_OS::ProxyWithoutCredentials(proxy).c_str());
    else
        HY_LOG(LL_Status, kHttpFileCategory, fn, "Proxy: none (direct connections)");
}

int HYHttpFileClient::AddFile(const std::string& url, const std::string& localPath,
                              uint32_t downloadType, uint32_t tag, uint32_t size, uint32_t crc,
                              uint32_t headerSize, uint32_t compressedHeaderSize,
                              uint32_t headerCrc, bool forceDownload, bool validateWads) {
    auto request = std::make_shared<FileRequest>();
    request->m_url = url;
    // Paths may come with Windows separators; here the slash is the separator.
    request->m_localPath = localPath;
    // For example dir\sub\file.wad is stored as dir/sub/file.wad, and IndicationEvent builds the
    // .tmp and .gz names from that form.
    for (char& c : request->m_localPath)
        if (c == '\\') c = '/';
    request->m_downloadType = downloadType;
    request->m_tag = tag;
    request->m_size = size;
    request->m_crc = crc;
    request->m_headerSize = headerSize;
    request->m_compressedHeaderSize = compressedHeaderSize;
    request->m_headerCrc = headerCrc;
    request->m_forceDownload = forceDownload;
    request->m_validateWads = validateWads;
    if (!m_pending.Push(request)) return 1;
    ++m_pendingCount;
    // Outside Running the request just waits. Start from Paused offers the queue, and from
    // Initialised the sessions' ready indications fetch it.
    if (State() == HCS_Running) OfferWork();
    return 0;
}

void HYHttpFileClient::OfferWork() {
    for (auto& session : m_sessions)
        if (SessionAvailable(session->Index()) && !m_pending.Empty()) ProcessNextFile(session->Index());
}

bool HYHttpFileClient::SessionIdle(int session) const {
    return session >= 0 && session < SessionCount() && m_sessions[static_cast<size_t>(session)]->Idle();
}

bool HYHttpFileClient::SessionAvailable(int session) const {
    if (session < 0 || session >= SessionCount()) return false;
    size_t index = static_cast<size_t>(session);
    return !m_handedOut[index] && m_sessions[index]->State() == HSS_Ready;
}

int HYHttpFileClient::Start() {
    int state = State();
    // Every session's thread is started, and one success is enough. With none started the state
    // falls back to Initialised and the error is logged, but 0 is still answered, so the outcome
    // shows in State.
    if (state == HCS_Initialised) {
        m_state = HCS_Running;
        int started = 0;
        for (auto& session : m_sessions)
            if (session->StartSession() == 0) ++started;
        if (started == 0) {
            m_state = HCS_Initialised;
            HY_LOG(LL_Error, kHttpFileCategory, "HYHttpFileClient::Start", "Fail to start HYHttpFileSession");
        }
        return 0;
    }
    // A paused client's sessions will send no ready indications, so the queued work is offered
    // straight away.
    if (state == HCS_Paused) {
        m_state = HCS_Running;
        OfferWork();
        return 0;
    }
    return 1;
}

int HYHttpFileClient::Pause() {
    int expected = HCS_Running;
    // Only Running turns Paused, atomically. Downloads already in flight go on; only the handing
    // out of further requests waits.
    return m_state.compare_exchange_strong(expected, HCS_Paused) ? 0 : 1;
}

int HYHttpFileClient::Stop() {
    int state = State();
    if (state != HCS_Running && state != HCS_Paused) return 1;
    // Each StopDownload runs here on the owner's thread. It joins the session's thread and,
    // without waiting for room, pushes an aborted indication for the request it held plus a
    // stopped one. IndicationEvent later answers the abort through OnRetryQuery.
    for (auto& session : m_sessions) session->StopDownload();
    m_state = HCS_Initialised;
    return 0;
}

void HYHttpFileClient::Reset() {
    // Drops the queued and delayed requests and their count. Requests held by sessions, and
    // m_activeCount, are left alone.
    m_pending.Clear();
    m_delayed.clear();
    m_delayTimer->Stop();
    m_pendingCount = 0;
}

uint64_t HYHttpFileClient::BytesInProgress() const {
    uint64_t bytes = 0;
    for (const FileRequestRef& request : m_working) {
        if (!request) continue;
        // Only the bytes written are read here: the session may still be setting the request's
        // size from the server's answer. The engines never write past the size they expect.
        bytes += request->m_bytesDone.load(std::memory_order_relaxed);
    }
    return bytes;
}

uint64_t HYHttpFileClient::SessionBytesReceived(int session) const {
    if (session < 0 || session >= SessionCount()) return 0;
    return m_sessions[static_cast<size_t>(session)]->BytesReceived();
}

void HYHttpFileClient::PushIndication(int kind, int session, const FileRequestRef& request,
                                      bool mayWait) {
    bool queued;
    {
        std::unique_lock<std::mutex> lock(m_indicationLock);
        // Back-pressure: a session's thread waits for room. The owner's own pushes (a stop) and
        // those of a session being stopped go into the room kept beyond the capacity, since the
        // owner is not taking indications out meanwhile.
        if (mayWait && session >= 0 && session < SessionCount()) {
            const std::atomic<bool>* stopping = m_sessions[static_cast<size_t>(session)]->AbortFlag();
            // The predicate reads the live abort flag, so a stop that sets it and calls
            // WakeIndicationWaiters lets a waiting thread push at once into the reserve. Otherwise
            // the wait ends when IndicationEvent pops the ring below kIndicationCapacity, for
            // example from 1000 queued to 999.
            auto room = [&] { return m_indications.Size() < kIndicationCapacity || stopping->load(); };
            if (!room()) {
                ++m_roomWaiters;
                m_indicationRoom.wait(lock, room);
                --m_roomWaiters;
            }
        }
        // The push fails only when the reserve is used up too; the failure is then logged and
        // nothing is signalled.
        queued = m_indications.Push(HttpIndication{kind, session, request});
    }
    if (!queued) {
        HY_LOG(LL_Error, kHttpFileCategory, "HYHttpFileClient::PushIndication", "Fail to send file indication");
        return;
    }
    // Signalled after the lock is released. Several signals may fold into one pass of
    // IndicationEvent, which signals again while more indications are queued.
    m_indicationEvent->Signal();
}

void HYHttpFileClient::WakeIndicationWaiters() {
    // Notifying under the lock means a waiter that has just tested the predicate is already
    // waiting, so it cannot miss the abort flag that was set before this call.
    std::lock_guard<std::mutex> lock(m_indicationLock);
    m_indicationRoom.notify_all();
}

size_t HYHttpFileClient::QueuedIndications() const {
    std::lock_guard<std::mutex> lock(m_indicationLock);
    return m_indications.Size();
}

void HYHttpFileClient::ProcessNextFile(int sessionIndex) {
    if (sessionIndex < 0 || sessionIndex >= SessionCount()) return;
    HYHttpFileSession& session = *m_sessions[static_cast<size_t>(sessionIndex)];
    bool started = false;
    if (SessionAvailable(sessionIndex) && !m_pending.Empty()) {
        FileRequestRef request = *m_pending.Pop();
        // The counters and both per-session slots change only once the session has accepted. This
        // happens before the test hook, so the hook sees the request as already handed out.
        if (session.StartDownload(request) == 0) {
            ++m_activeCount;
            --m_pendingCount;
            m_handedOut[static_cast<size_t>(sessionIndex)] = true;
            m_working[static_cast<size_t>(sessionIndex)] = request;
            started = true;
            AfterRequestHandedOut(sessionIndex);
        } else {
            // Back to where it was, so the order of the queue holds.
            m_pending.PushFront(request);
        }
    }
    // Logged whenever nothing was handed out, including when the queue is merely empty.
    if (!started)
        HY_LOG(LL_Warning, kHttpFileCategory, "HYHttpFileClient::ProcessNextFile",
               "HTTP File Session can not process the next file");
}

void HYHttpFileClient::Requeue(const FileRequestRef& request) {
    request->m_status = FRS_Queued;
    // When the ring is full the request is neither counted nor queued again.
    if (!m_pending.Push(request)) {
        HY_LOG(LL_Error, kHttpFileCategory, "HYHttpFileClient::IndicationEvent",
               "Fail to add file to the download request queue");
        return;
    }
    ++m_pendingCount;
}

void HYHttpFileClient::RequeueLater(const FileRequestRef& request, uint32_t delayMs) {
    request->m_status = FRS_Queued;
    // Counted as pending at once, so IndicationEvent does not report all files processed while a
    // retry waits out its delay.
    uint64_t due = HY_OS::SysCalls().MonotonicMs() + delayMs;
    m_delayed.emplace_back(due, request);
    ++m_pendingCount;
    ArmDelayTimer(HY_OS::SysCalls().MonotonicMs());
}

void HYHttpFileClient::ArmDelayTimer(uint64_t now) {
    // The timer is always restarted for the earliest due time. For example, with due times 4200
    // and 5000 and now 4000 it fires in 200 ms; a due time already past fires at 0.
    m_delayTimer->Stop();
    if (m_delayed.empty()) return;
    uint64_t next = m_delayed.front().first;
    for (const auto& [due, request] : m_delayed) next = std::min(next, due);
    m_delayTimer->StartTimer(next > now ? static_cast<uint32_t>(next - now) : 0);
}

void HYHttpFileClient::ReleaseDelayed() {
    uint64_t now = HY_OS::SysCalls().MonotonicMs();
    bool released = false;
    for (auto it = m_delayed.begin(); it != m_delayed.end();) {
        if (it->first > now) {
            ++it;
            continue;
        }
        // Counted as pending since it was delayed.
        if (!m_pending.Push(it->second)) {
            HY_LOG(LL_Error, kHttpFileCategory, "HYHttpFileClient::IndicationEvent",
                   "Fail to add file to the download request queue");
            --m_pendingCount;
        }
        released = true;
        it = m_delayed.erase(it);
    }
    ArmDelayTimer(now);
    if (!released) return;
    if (State() == HCS_Running) OfferWork();
    // A retry dropped for want of room may have been the last thing outstanding.
    if (m_pendingCount.load() == 0 && m_activeCount.load() == 0) OnAllFilesProcessed();
}

void HYHttpFileClient::IndicationEvent() {
    HttpIndication indication;
    bool more;
    {
        std::lock_guard<std::mutex> lock(m_indicationLock);
        // One indication is taken per pass, under the same lock the session threads push under.
        // Popping frees room, so any threads waiting for it are woken here.
        auto next = m_indications.Pop();
        if (!next) return;
        indication = std::move(*next);
        more = !m_indications.Empty();
        if (m_roomWaiters > 0) m_indicationRoom.notify_all();
    }
    // Indications pushed while this event was queued were folded into one wake-up; handle them
    // one per pass.
    if (more) m_indicationEvent->Signal();

    const int kind = indication.kind;
    const FileRequestRef& request = indication.request;
    if (kind == IK_SessionReady) {
        // A paused client keeps its queue until it is started again.
        if (State() == HCS_Running) ProcessNextFile(indication.session);
        return;
    }
    // IK_SessionStopped, pushed without a request, ends here as well.
    if (!request) return;
    const FileRequest& r = *request;
    // Cleared however the handling below ends.
    struct Indicated {
        const FileRequest*& slot;
        ~Indicated() { slot = nullptr; }
    } indicated{m_indicated = &r};
    // Current, aborted, downloaded and every failure kind end a request. Started and progress
    // return right after their notification and leave the counters untouched.
    bool finished = kind == IK_FileCurrent || kind == IK_DownloadAborted || kind == IK_Downloaded ||
                    FailureOfIndication(kind) != DF_None;
    // A request that ended is no longer in progress, also for the owner's notification below.
    if (finished && indication.session >= 0 && indication.session < SessionCount())
        m_working[static_cast<size_t>(indication.session)].reset();
    switch (kind) {
        case IK_DownloadStarted:
            OnDownloadStarted(r.m_url, r.m_localPath, r.m_tag);
            return;
        case IK_Progress:
            OnDownloadProgress(r.m_url, r.m_localPath, r.m_bytesDone, r.m_size, r.m_tag);
            return;
        case IK_FileCurrent:
            OnFileCurrent(r.m_url, r.m_localPath, r.m_size, r.m_crc, r.m_lastWriteTime, r.m_tag);
            break;
        case IK_Downloaded:
            OnFileDownloaded(r.m_url, r.m_localPath, r.m_downloadType, r.m_bytesDone, r.m_crc,
                             r.m_bytesTransferred, r.m_lastWriteTime, r.m_tag);
            break;
        default:
            break;
    }
    if (!finished) return;
    // The session's request has ended as far as the owner is concerned: it may have another.
    if (indication.session >= 0 && indication.session < SessionCount())
        m_handedOut[static_cast<size_t>(indication.session)] = false;
    // The compare-exchange loop stops at zero, so the unsigned count never wraps.
    uint32_t active = m_activeCount.load();
    while (active > 0 && !m_activeCount.compare_exchange_weak(active, active - 1)) {
    }

    if (kind == IK_DownloadAborted || FailureOfIndication(kind) != DF_None) {
        // Zeroed before asking, so only a DelayRetry made inside this answer delays this retry,
        // and zeroed again afterwards.
        m_retryDelayMs = 0;
        int answer = kind == IK_DownloadAborted
                         ? OnRetryQuery(r.m_url, r.m_localPath, r.m_bytesDone, r.m_size, r.m_tag)
                         : OnFileDownloadFailed(FailureOfIndication(kind), r.m_url, r.m_localPath, r.m_tag);
        // Starting over removes the temporary and local files, so nothing is resumed or found
        // current, and resets the request's failure counters.
        if (answer == RA_RetryFromScratch) {
            HY_LOG(LL_Status, kHttpFileCategory, "HYHttpFileClient::IndicationEvent",
                   "Retry without resuming (deleting tmp file)");
            HY_OS::DeleteFile(r.m_localPath + ".tmp");
            HY_OS::DeleteFile(r.m_localPath);
            // The compressed engine's unfinished download goes too: nothing is resumed.
            if (r.m_downloadType == DT_Compressed) HY_OS::DeleteFile(r.m_localPath + ".gz");
            request->ResetFailureCounters();
        }
        // Both retry answers queue the request again, after the delay when the owner set one.
        // RA_Drop leaves it out of both counts.
        if (answer == RA_Retry || answer == RA_RetryFromScratch) {
            if (m_retryDelayMs != 0) RequeueLater(request, m_retryDelayMs);
            else Requeue(request);
        }
        m_retryDelayMs = 0;
    }

    // With nothing pending or active the owner is told that all is processed. Otherwise a running
    // client gives this same session its next file, and a paused one leaves it idle.
    if (m_pendingCount.load() == 0 && m_activeCount.load() == 0) {
        OnAllFilesProcessed();
    } else if (State() == HCS_Running) {
        ProcessNextFile(indication.session);
    } else if (kind == IK_Downloaded) {
        HY_LOG(LL_Warning, kHttpFileCategory, "HYHttpFileClient::IndicationEvent", "HTTP File Session is busy");
    }
}

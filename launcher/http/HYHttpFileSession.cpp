/*
 * Runs one download session on a thread of its own, whose event drives OnSessionEvent through
 * Ready, RequestStarted and Downloading, one step per event, signalling again after each step. The
 * owner's thread hands a request over with StartDownload and stops the session with StopDownload;
 * both meet the thread under m_lock, and m_abort makes the thread's steps leave the request to the
 * stop. ChooseEngine either finds the local file already correct or picks one of the six engine
 * members to step. Every outcome reaches the client through PushIndication.
 */
#include "HYHttpFileSession.h"

#include "HYEvent.h"
#include "HYHttpFileClient.h"
#include "HYThread.h"
#include "LogMessage.h"

namespace {

// Whether the open local file already is what the request describes.
bool LocalFileMatches(const FileRequest& request, HY_OS::File& file) {
    // Zero size, CRC or header fields never match, so such a request is always downloaded. A range
    // segment is checked by the CRC of m_headerSize bytes, with m_tag passed where the other cases
    // pass offset 0, and its length is not checked. A dynamic archive is checked by its length and
    // the CRC of its first m_headerSize bytes. Anything else is checked by the CRC of the whole
    // file, whose length must equal m_size.
    switch (request.m_downloadType) {
        case DT_RangeSegment: {
            if (request.m_size == 0 || request.m_headerSize == 0 || request.m_headerCrc == 0)
                return false;
            uint32_t crc = 0;
            return file.IsOpen() && RangeCrc(file, request.m_tag, request.m_headerSize, crc) &&
                   crc == request.m_headerCrc;
        }
        case DT_DynamicWadArchive: {
            if (request.m_size == 0 || request.m_headerSize == 0 || request.m_headerCrc == 0)
                return false;
            uint32_t crc = 0;
            return file.IsOpen() && file.Length() == static_cast<int64_t>(request.m_size) &&
                   RangeCrc(file, 0, request.m_headerSize, crc) && crc == request.m_headerCrc;
        }
        default: {
            if (request.m_size == 0 || request.m_crc == 0) return false;
            uint32_t crc = 0;
            int64_t length = file.IsOpen() ? file.Length() : -1;
            return length == static_cast<int64_t>(request.m_size) && length < (int64_t{1} << 32) &&
                   RangeCrc(file, 0, length, crc) && crc == request.m_crc;
        }
    }
}

// Whether the local file already is what the request describes; `written` receives the
// last-write time of the file that was read, taken from the open file once it has been read.
bool LocalFileIsCorrect(const FileRequest& request, int64_t& written) {
    HY_OS::File file = HY_OS::File::Open(request.m_localPath, HY_OS::FileMode::Read);
    bool correct = LocalFileMatches(request, file);
    // The time is read from the file that was just checked, and only when it matched.
    written = correct ? file.LastWriteTimeMs() : -1;
    return correct;
}

}  // namespace

HYHttpFileSession::HYHttpFileSession(HYHttpFileClient& client, int index)
    : m_client(client),
      m_index(index),
      m_downloadEngine(*this),
      m_comprEngine(*this),
      m_segEngine(*this),
      m_wadEngine(*this),
      m_dynWadEngine(*this),
      m_validateEngine(*this) {}

HYHttpFileSession::~HYHttpFileSession() {
    // The abort flag is set and waiters are woken before the join, so a thread held in
    // PushIndication waiting for room can get out and end. The engine is closed only once the
    // thread is gone.
    if (m_thread) {
        m_abort = true;
        m_client.WakeIndicationWaiters();
        m_thread->Stop(true);
        m_thread.reset();
    }
    if (m_engine) m_engine->Close();
}

void HYHttpFileSession::Init(const std::shared_ptr<HY_OS::HttpInternet>& internet) {
    m_internet = internet;
    m_state = HSS_Initialised;
}

int HYHttpFileSession::ThreadStarted(void* context) {
    auto* self = static_cast<HYHttpFileSession*>(context);
    self->m_event = std::make_unique<CallbackEvent>([self] { self->OnSessionEvent(); },
                                                    "HYHttpFileSession", __FILE__, __LINE__);
    self->m_state = HSS_Ready;
    // The owner waits for this start routine to return: this one push must not wait for room.
    self->m_client.PushIndication(IK_SessionReady, self->m_index, nullptr, false);
    // A request handed over while the thread was starting found no event to signal, so it is
    // signalled here, under the lock that StartDownload holds.
    std::lock_guard<std::mutex> lock(self->m_lock);
    if (self->m_request) self->m_event->Signal();
    return 0;
}

int HYHttpFileSession::ThreadStopping(void* context) {
    auto* self = static_cast<HYHttpFileSession*>(context);
    self->m_event.reset();
    return 0;
}

int HYHttpFileSession::StartSession() {
    // Only an initialised session starts a thread. A failed start puts the session back, so
    // StartSession can be tried again.
    if (State() != HSS_Initialised) return 1;
    m_state = HSS_ThreadStarting;
    m_abort = false;
    m_thread = std::make_shared<HYThread>("HttpFileSession", &ThreadStarted, &ThreadStopping, this);
    if (m_thread->Start(true, false) != 0) {
        HY_LOG(LL_Error, kHttpFileCategory, "HYHttpFileSession::StartSession",
               "Fail to start HYThread");
        m_thread.reset();
        m_state = HSS_Initialised;
        return 1;
    }
    return 0;
}

int HYHttpFileSession::StartDownload(const FileRequestRef& request) {
    // HSS_ThreadStarting is accepted too: the request then waits in m_request until ThreadStarted
    // signals it. The done count is reset because BytesInProgress sums it.
    int state = State();
    std::unique_lock<std::mutex> lock(m_lock);
    // A session holds one request at a time: a second one handed over before the thread took up
    // the first would replace it.
    if ((state != HSS_Ready && state != HSS_ThreadStarting) || m_request || !request) {
        lock.unlock();
        HY_LOG(LL_Error, kHttpFileCategory, "HYHttpFileSession::StartDownload",
               "HYHttpFileSession::StartDownload failed %d", state);
        return 1;
    }
    m_request = request;
    request->m_status = FRS_Started;
    request->m_bytesDone = 0;
    if (m_event) m_event->Signal();
    return 0;
}

bool HYHttpFileSession::Idle() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return State() == HSS_Ready && !m_request;
}

void HYHttpFileSession::Signal() {
    if (m_event) m_event->Signal();
}

void HYHttpFileSession::SendIndication(int kind, const FileRequestRef& request) {
    // Engines and the steps of the session run on the session's thread.
    m_client.PushIndication(kind, m_index, request, true);
}

void HYHttpFileSession::AddBytesReceived(uint64_t bytes) {
    m_bytesReceived.fetch_add(bytes, std::memory_order_relaxed);
}

// A correct local file ends the request with no engine, except a dynamic archive with
// validateWads, which goes on to be validated. A compressed request without a header size, and a
// plain archive whose local copy has no elements, fall through to the whole-file engine.
HttpEngine* HYHttpFileSession::ChooseEngine(FileRequest& request, bool& current) {
    current = false;
    int64_t written = -1;
    if (!request.m_forceDownload && LocalFileIsCorrect(request, written)) {
        if (written > 0) request.m_lastWriteTime = static_cast<uint64_t>(written);
        current = true;
        if (request.m_downloadType != DT_DynamicWadArchive || !request.m_validateWads)
            return nullptr;
    }
    uint32_t type = request.m_downloadType;
    if (type == DT_Compressed && request.m_headerSize != 0) return &m_comprEngine;
    if (type == DT_RangeSegment) return &m_segEngine;
    if (type == DT_WadArchive || type == DT_DynamicWadArchive) {
        auto local = std::make_unique<WadFile>(request.m_localPath);
        // The local archive is read only when the file is larger than kMinWadSizeForUpdate and a
        // header size is given. A failed read is replaced by an unread archive, which counts no
        // elements.
        if (request.m_size > kMinWadSizeForUpdate && request.m_headerSize != 0 && !local->Open(0))
            local = std::make_unique<WadFile>(request.m_localPath);  // read failed: no elements
        bool hasElements = local->ElementCount() > 0;
        if (type == DT_WadArchive && hasElements) {
            m_wadEngine.SetLocalArchive(std::move(local));
            return &m_wadEngine;
        }
        if (type == DT_DynamicWadArchive) {
            if (current && hasElements) {
                m_validateEngine.SetLocalArchive(std::move(local));
                return &m_validateEngine;
            }
            m_dynWadEngine.SetLocalArchive(std::move(local));
            return &m_dynWadEngine;
        }
    }
    return &m_downloadEngine;
}

void HYHttpFileSession::EndRequest(int kind, const FileRequestRef& snapshot) {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // A stop in progress reports the request itself.
        if (m_abort) return;
        // Cleared under the lock, so StartDownload and Idle see either the old request or a ready
        // session. The indication goes out after the lock is released, because that push may wait
        // for room.
        m_request.reset();
        m_engine = nullptr;
        m_state = HSS_Ready;
    }
    snapshot->m_status = FRS_Finished;
    SendIndication(kind, snapshot);
}

void HYHttpFileSession::OnSessionEvent() {
    FileRequestRef request;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_abort) return;
        request = m_request;
    }
    if (!request) return;
    switch (State()) {
        case HSS_Ready:
            m_state = HSS_RequestStarted;
            // The start is reported and the event is signalled again, so the engine is chosen in
            // the next pass.
            SendIndication(IK_DownloadStarted, request);
            Signal();
            return;
        case HSS_RequestStarted: {
            bool current = false;
            HttpEngine* engine = ChooseEngine(*request, current);
            if (!engine) {
                FileRequestRef snapshot = request->Snapshot();
                // A file found current is reported as fully done, with bytesDone set to its size.
                snapshot->m_bytesDone = request->m_size;
                EndRequest(IK_FileCurrent, snapshot);
                return;
            }
            m_engine = engine;
            request->m_status = FRS_Downloading;
            engine->Start(request);
            m_state = HSS_Downloading;
            Signal();
            return;
        }
        case HSS_Downloading: {
            DownloadFailure failure = DF_None;
            // One engine step per event. ESR_Continue signals again, ESR_Done reports the
            // download, and any other result reports the failure that Step filled in.
            EngineStepResult result = m_engine->Step(failure);
            if (result == ESR_Continue) {
                Signal();
                return;
            }
            if (result == ESR_Done)
                EndRequest(IK_Downloaded, request->Snapshot());
            else
                EndRequest(IndicationOfFailure(failure), request->Snapshot());
            return;
        }
        default:
            return;
    }
}

void HYHttpFileSession::StopDownload() {
    FileRequestRef request;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Runs on the owner's thread. The abort flag, set under the lock, makes OnSessionEvent and
        // EndRequest leave the request to this stop, which reports it after the thread has ended.
        m_abort = true;
        request = m_request;
    }
    // A thread waiting for room in the indication queue pushes at once now.
    m_client.WakeIndicationWaiters();
    if (m_thread) {
        m_thread->Stop(true);
        m_thread.reset();
    }
    // The thread has ended: the engine is ours to close.
    if (m_engine) m_engine->Close();
    m_engine = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_request.reset();
        m_abort = false;
    }
    // On the owner's thread: these never wait for room.
    if (request) m_client.PushIndication(IK_DownloadAborted, m_index, request->Snapshot());
    m_client.PushIndication(IK_SessionStopped, m_index, nullptr);
    // Set to Initialised last, which StartSession needs in order to start the thread again.
    m_state = HSS_Initialised;
}

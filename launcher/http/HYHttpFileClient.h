// The HTTP file client: a queue of files to download, handed one at a time to download sessions
// that each run on a thread of their own. The sessions report back through a bounded indication
// queue that the owner's worker thread drains, and the owner learns about every file through the
// virtual notifications, all called on that thread. The owner decides about retries.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "BoundedRing.h"
#include "FileRequest.h"
#include "OsHttp.h"

class CallbackEvent;
class CallbackTimer;
class HYHttpFileSession;

enum HttpClientState : int {
    HCS_Constructed = 0,
    HCS_Initialised = 1,
    HCS_Running = 2,
    HCS_Paused = 3,
};

// Answers of the owner to an aborted or failed download.
enum RetryAnswer : int {
    RA_Drop = 0,
    RA_Retry = 1,  // queue again; the temporary file is resumed where it allows
    RA_RetryFromScratch =
        2,  // delete "<local path>.tmp" (and ".gz") and the local file, then queue again
};

struct HttpIndication {
    int kind = 0;
    int session = 0;
    FileRequestRef request;
};

class HYHttpFileClient {
public:
    static constexpr size_t kIndicationCapacity = 1000;
    static constexpr size_t kPendingCapacity = 10000;

    // Must be made on the owner's worker thread, which receives the notifications.
    explicit HYHttpFileClient(int sessionCount = 1);
    virtual ~HYHttpFileClient();
    HYHttpFileClient(const HYHttpFileClient&) = delete;
    HYHttpFileClient& operator=(const HYHttpFileClient&) = delete;

    // Opens the internet handle (access type 0: proxy settings of the system) and sets the
    // time-outs in milliseconds: 0, or 1 unless just constructed. Logs the download rate limit
    // and the proxy in force (without its credentials).
    int Init(const std::string& agent, uint32_t accessType, uint32_t receiveTimeoutMs,
             uint32_t sendTimeoutMs);
    // Queues a file: 0, or 1 when the pending queue is full.
    int AddFile(const std::string& url, const std::string& localPath, uint32_t downloadType,
                uint32_t tag, uint32_t size, uint32_t crc, uint32_t headerSize,
                uint32_t compressedHeaderSize, uint32_t headerCrc, bool forceDownload,
                bool validateWads);
    int Start();
    int Pause();
    int Stop();
    void Reset();

    int State() const { return m_state.load(std::memory_order_acquire); }
    uint32_t PendingCount() const { return m_pendingCount.load(); }
    uint32_t ActiveCount() const { return m_activeCount.load(); }
    // Requests waiting for their retry delay (counted as pending).
    size_t DelayedCount() const { return m_delayed.size(); }
    int SessionCount() const { return static_cast<int>(m_sessions.size()); }
    uint64_t SessionBytesReceived(int session) const;
    // Bytes written so far of the requests the sessions are working on. Owner's thread only.
    uint64_t BytesInProgress() const;

    // Notifications, called on the owner's thread; the base versions do nothing.
    virtual void OnDownloadStarted(const std::string& url, const std::string& localPath, uint32_t tag) {}
    virtual void OnFileCurrent(const std::string& url, const std::string& localPath, uint32_t size,
                               uint32_t crc, uint64_t lastWriteTime, uint32_t tag) {}
    // Answers a RetryAnswer for a download aborted by Stop.
    virtual int OnRetryQuery(const std::string& url, const std::string& localPath, uint32_t bytesDone,
                             uint32_t size, uint32_t tag) {
        return RA_Retry;
    }
    virtual void OnDownloadProgress(const std::string& url, const std::string& localPath,
                                    uint32_t bytesDone, uint32_t size, uint32_t tag) {}
    virtual void OnFileDownloaded(const std::string& url, const std::string& localPath,
                                  uint32_t downloadType, uint32_t bytesDone, uint32_t crc,
                                  uint32_t bytesTransferred, uint64_t lastWriteTime, uint32_t tag) {}
    // Answers a RetryAnswer for a failed download.
    virtual int OnFileDownloadFailed(DownloadFailure failure, const std::string& url,
                                     const std::string& localPath, uint32_t tag) {
        return RA_Retry;
    }
    virtual void OnAllFilesProcessed() {}

    // Handles the oldest indication (runs on the owner's thread when the queue's event fires).
    void IndicationEvent();

    // For the sessions: queues an indication and wakes the owner's thread. A session's own
    // thread (`mayWait`) waits here while the queue is full, until the owner has taken
    // indications out or the session is being stopped; nothing a session reports is dropped for
    // lack of room. The owner's thread never waits (it is the one that makes room).
    void PushIndication(int kind, int session, const FileRequestRef& request, bool mayWait = false);
    // Wakes session threads that wait for room in the indication queue (a session being stopped
    // pushes into the room kept for stops instead of waiting).
    void WakeIndicationWaiters();
    // Hands the oldest pending request to the session when it is ready and holds no request whose
    // end the owner has not handled yet.
    void ProcessNextFile(int session);
    size_t QueuedIndications() const;

protected:
    // The request whose indication is being handled while a notification runs, else nullptr
    // (the owner reads its failure counters, for instance).
    const FileRequest* IndicatedRequest() const { return m_indicated; }
    // Called on the owner's thread right after a session accepted a request, before the owner
    // goes on. Tests use it to let the session finish at the worst moment.
    virtual void AfterRequestHandedOut(int session) {}
    // Whether the session may be handed a request now: it is ready and the owner has handled the
    // end of the last request it was given.
    bool SessionAvailable(int session) const;
    // Whether the session is ready and holds no request, as the session itself sees it.
    bool SessionIdle(int session) const;
    // Called from OnFileDownloadFailed or OnRetryQuery: a retry of the request being answered
    // waits `delayMs` before it is queued again, while the other sessions go on (the owner's
    // thread is not put to sleep). Until then the request counts as pending.
    void DelayRetry(uint32_t delayMs) { m_retryDelayMs = delayMs; }

private:
    void LogTransferSettings() const;
    // Offers the oldest pending requests to every available session.
    void OfferWork();

    void Requeue(const FileRequestRef& request);
    // Queues the request again after a delay (see DelayRetry).
    void RequeueLater(const FileRequestRef& request, uint32_t delayMs);
    // Moves the delayed requests that are due to the pending queue and arms the timer for the rest.
    void ReleaseDelayed();
    void ArmDelayTimer(uint64_t now);

    std::atomic<int> m_state{HCS_Constructed};
    std::shared_ptr<HY_OS::HttpInternet> m_internet;
    std::vector<std::unique_ptr<HYHttpFileSession>> m_sessions;
    // Per session, on the owner's thread only: a request was handed to it and the indication
    // that ends that request has not been handled yet. A session finishes a request (and reads
    // ready) before the owner hears of it; handing it another one then would let requests in
    // flight, and their indications, grow without bound.
    std::vector<bool> m_handedOut;
    // Per session, on the owner's thread only: the request it works on, until its end is handled.
    std::vector<FileRequestRef> m_working;
    mutable std::mutex m_indicationLock;
    std::condition_variable m_indicationRoom;
    int m_roomWaiters = 0;
    // Room beyond the capacity, for what the owner's thread pushes itself (a stop reports the
    // aborted request) and for sessions being stopped, which must not wait.
    BoundedRing<HttpIndication> m_indications;
    std::unique_ptr<CallbackEvent> m_indicationEvent;
    BoundedRing<FileRequestRef> m_pending{kPendingCapacity};
    std::atomic<uint32_t> m_pendingCount{0};
    std::atomic<uint32_t> m_activeCount{0};
    const FileRequest* m_indicated = nullptr;
    // Retries waiting for their delay: (due time on the monotonic clock, request), on the owner's
    // thread only.
    std::vector<std::pair<uint64_t, FileRequestRef>> m_delayed;
    std::unique_ptr<CallbackTimer> m_delayTimer;
    uint32_t m_retryDelayMs = 0;
};

// Requests `url` once with its own short-lived internet handle and discards the answer; used to
// report events to web servers. Answers 0 when the server answered, 1 otherwise.
int PingUrl(const std::string& url);

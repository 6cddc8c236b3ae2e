/*
 * Runs HTTP GET requests over libcurl's multi interface and hands the body to callers as a stream
 * they pull from. An HttpInternet carries the agent, the proxy choice and the time-outs, and pools
 * the multi handles of finished whole-file requests. HttpRequest::OpenUrl takes one of those and
 * sends at once; an HttpConnection keeps one multi handle of its own for the requests it opens,
 * which the caller sends. Nothing runs in the background: Send, WaitForHeaders and Read drive the
 * transfer through PumpOnce, whose libcurl callbacks OnHeader and OnBody fill the request's state.
 */
#include "OsHttp.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <strings.h>
#include <mutex>
#include <vector>

#include "OsHttpChecks.h"
#include "OsHttpRate.h"
#include "OsSysCalls.h"

namespace HY_OS {

namespace {

// Received bytes that no Read has asked for yet are kept up to this amount; beyond it the
// transfer is paused, so a fast server cannot grow memory without bound.
constexpr size_t kMaxBufferedBytes = 1 << 20;
// The library's receive buffer; larger than its default so a fast transfer takes few callbacks.
constexpr long kReceiveBufferBytes = 512 * 1024;
// Under a rate limit the library reads whatever the socket holds, up to a hundred buffers,
// between two of its waits; the buffer is made small enough (1/200 of the transfer's share, at
// least the library's minimum) for such a burst to stay near half a second's worth.
constexpr long kMinLimitedBufferBytes = 1024;
// Longest single wait for socket activity; bounds how late an abort or a time-out is noticed.
constexpr int kPollSliceMs = 100;
// Following more redirects than this fails the transfer, and MapCurlError reports that as a
// connection abort.
constexpr long kMaxRedirects = 10;

// Called by HttpInternet::Open, so the library's global setup is done before any handle exists;
// call_once keeps two threads opening at once from running it twice.
void InitialiseCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Any code not listed here, a redirect limit included, becomes a connection abort.
uint32_t MapCurlError(CURLcode code) {
    switch (code) {
        case CURLE_OK:
            return HTTP_OK;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return HTTP_ERROR_NAME_NOT_RESOLVED;
        case CURLE_COULDNT_CONNECT:
            return HTTP_ERROR_CANNOT_CONNECT;
        case CURLE_OPERATION_TIMEDOUT:
            return HTTP_ERROR_TIMEOUT;
        case CURLE_URL_MALFORMAT:
        case CURLE_UNSUPPORTED_PROTOCOL:
            return HTTP_ERROR_INVALID_URL;
        case CURLE_OUT_OF_MEMORY:
            return HTTP_ERROR_OUT_OF_HANDLES;
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_GOT_NOTHING:
        case CURLE_BAD_CONTENT_ENCODING:
            return HTTP_ERROR_INVALID_SERVER_RESPONSE;
        default:
            return HTTP_ERROR_CONNECTION_ABORTED;
    }
}

// curl_multi_init can fail and leave multi null, which OpenUrl and Connect check before using it.
struct MultiHandle {
    CURLM* multi = nullptr;
    MultiHandle() : multi(curl_multi_init()) {}
    ~MultiHandle() {
        if (multi) curl_multi_cleanup(multi);
    }
};

}  // namespace

HttpErrorClass ClassifyHttpError(uint32_t error) {
    if (error == HTTP_OK) return HEC_None;
    if (error == HTTP_ERROR_NAME_NOT_RESOLVED) return HEC_HostNotResolved;
    return HEC_RequestFailed;
}

void HttpInternet::SetReceiveTimeoutMs(uint32_t ms) { m_receiveTimeoutMs.store(ms); }

void HttpInternet::SetSendTimeoutMs(uint32_t ms) { m_sendTimeoutMs.store(ms); }

// The multi handle a connection's requests share: requests added to the same multi handle one
// after another reuse its cached keep-alive connection.
struct HttpConnection::Shared {
    MultiHandle multi;
};

// What an internet handle keeps for the requests opened from it: the multi handles of finished
// whole-file requests, with their connection caches. The next request takes one, so a download
// session fetching file after file from one server keeps its connection instead of opening one
// per file. Each is used by one request, and so by one thread, at a time.
struct HttpInternet::Native {
    // With this many idle, Give drops the returned handle, which is then cleaned up with its
    // connections.
    static constexpr size_t kMaxIdle = 16;
    std::mutex lock;
    std::vector<std::shared_ptr<HttpConnection::Shared>> idle;

    // Hands back the most recently returned handle, or a fresh one when none is idle; a fresh
    // one's multi may be null.
    std::shared_ptr<HttpConnection::Shared> Take() {
        std::lock_guard<std::mutex> hold(lock);
        if (idle.empty()) return std::make_shared<HttpConnection::Shared>();
        std::shared_ptr<HttpConnection::Shared> shared = std::move(idle.back());
        idle.pop_back();
        return shared;
    }
    void Give(std::shared_ptr<HttpConnection::Shared> shared) {
        std::lock_guard<std::mutex> hold(lock);
        if (idle.size() < kMaxIdle) idle.push_back(std::move(shared));
    }
};

// Global setup comes first; the pool is attached after construction, so requests opened from a
// handle made here take and return pooled multi handles.
std::shared_ptr<HttpInternet> HttpInternet::Open(const std::string& agent, uint32_t accessType) {
    InitialiseCurlOnce();
    auto internet = std::make_shared<HttpInternet>(agent, accessType == 0);
    internet->m_native = std::make_shared<Native>();
    return internet;
}

// One request's easy handle, its place on a shared multi handle, its header lines, and the
// response and body state that the callbacks fill and Read drains.
struct HttpRequest::Impl {
    std::shared_ptr<HttpInternet> internet;
    std::shared_ptr<HttpConnection::Shared> shared;
    CURL* easy = nullptr;
    // Rebuilt from headers by each Start; it must outlive the easy handle's use of it, so the
    // destructor frees it last.
    curl_slist* headerList = nullptr;
    // Configure sets these to the two no-cache lines, so AddHeader has to come after Configure.
    std::vector<std::string> headers;
    // Set only by OpenUrl; it decides both whether libcurl follows a Location answer and whether
    // OnHeader waits for the response after it.
    bool followRedirects = false;
    bool added = false;
    bool pooled = false;  // the multi handle came from the internet handle's idle ones
    // Counted among the running transfers that share the rate limit, and the generation of the
    // limit's share last applied.
    bool counted = false;
    uint64_t rateGeneration = 0;

    // Response state of the current send.
    int status = 0;
    bool headersComplete = false;
    bool hasLocation = false;
    bool bodySeen = false;
    bool done = false;
    CURLcode result = CURLE_OK;
    // Set when OnBody paused the transfer; libcurl then holds the refused chunk until Read resumes
    // it.
    bool paused = false;
    // Set by the HttpRequest constructor before any callback can run; OnHeader dereferences it
    // without a check.
    std::string* rawHeaders = nullptr;

    // Body bytes: first into the caller's buffer of the running Read, the rest buffered.
    char* target = nullptr;
    size_t targetSize = 0;
    size_t targetFilled = 0;
    std::string buffered;
    size_t bufferedPos = 0;
    uint64_t lastActivityMs = 0;

    // The easy handle leaves the multi handle before it is cleaned up. A pooled multi handle is
    // given back only when no other owner still holds it.
    ~Impl() {
        StopCounting();
        if (easy) {
            if (added) curl_multi_remove_handle(shared->multi.multi, easy);
            curl_easy_cleanup(easy);
        }
        if (headerList) curl_slist_free_all(headerList);
        // A whole-file request's multi handle, with the connection it keeps alive, serves the
        // next request opened from the same internet handle.
        if (pooled && shared && shared.use_count() == 1 && internet && internet->NativeHandle())
            internet->NativeHandle()->Give(std::move(shared));
    }

    // Starting one below the current generation makes ApplyRateShare set this transfer's limit at
    // once; at generation 0 the value wraps, which differs just the same.
    void StartCounting() {
        if (counted) return;
        RateTransferStarted();
        counted = true;
        rateGeneration = RateGeneration() - 1;
        ApplyRateShare();
    }

    void StopCounting() {
        if (!counted) return;
        RateTransferEnded();
        counted = false;
    }

    // libcurl reads the receive limit at every step of a transfer, so setting it between steps
    // reaches the running transfer too.
    void ApplyRateShare() {
        // Called on every PumpOnce; the option is set only when the generation has moved since the
        // last apply.
        uint64_t generation = RateGeneration();
        if (!counted || generation == rateGeneration) return;
        rateGeneration = generation;
        curl_easy_setopt(easy, CURLOPT_MAX_RECV_SPEED_LARGE,
                         static_cast<curl_off_t>(RateShareBytesPerSecond()));
    }

    size_t BufferedBytes() const { return buffered.size() - bufferedPos; }

    void Touch() { lastActivityMs = SysCalls().MonotonicMs(); }

    // Bytes still buffered from the previous send are dropped; hasLocation is reset by OnHeader at
    // the next status line.
    void ResetResponse() {
        status = 0;
        headersComplete = false;
        bodySeen = false;
        done = false;
        result = CURLE_OK;
        paused = false;
        buffered.clear();
        bufferedPos = 0;
        if (rawHeaders) rawHeaders->clear();
    }

    // Called once per header line, status line and closing blank line included, for each response
    // of the transfer. The status is the number after the first space: "HTTP/1.1 200 OK" gives
    // 200. At the blank line, a 1xx interim answer or a redirect libcurl will follow leaves
    // headersComplete false, as another response comes next.
    static size_t OnHeader(char* data, size_t size, size_t count, void* user) {
        auto* self = static_cast<Impl*>(user);
        size_t bytes = size * count;
        self->Touch();
        std::string line(data, bytes);
        if (line.compare(0, 5, "HTTP/") == 0) {
            // A new response (after an interim answer or a redirect) replaces the previous one.
            self->rawHeaders->clear();
            self->headersComplete = false;
            size_t space = line.find(' ');
            self->status = space == std::string::npos ? 0 : std::atoi(line.c_str() + space + 1);
            self->hasLocation = false;
        }
        if (strncasecmp(line.c_str(), "Location:", 9) == 0) self->hasLocation = true;
        self->rawHeaders->append(line);
        if (line == "\r\n" || line == "\n") {
            bool interim = self->status >= 100 && self->status < 200;
            bool redirected = self->followRedirects && self->status >= 300 && self->status < 400 &&
                              self->hasLocation;
            if (!interim && !redirected) self->headersComplete = true;
        }
        return bytes;
    }

    // The running Read's buffer is filled only while nothing is buffered, so bytes keep their
    // order: a 100-byte Read with 40 filled takes 60 of a 100-byte chunk and buffers 40. A pause
    // is returned only when nothing was taken, because libcurl delivers a paused chunk again
    // whole.
    static size_t OnBody(char* data, size_t size, size_t count, void* user) {
        auto* self = static_cast<Impl*>(user);
        size_t bytes = size * count;
        self->Touch();
        self->bodySeen = true;
        size_t taken = 0;
        if (self->target && self->BufferedBytes() == 0) {
            taken = std::min(bytes, self->targetSize - self->targetFilled);
            std::memcpy(self->target + self->targetFilled, data, taken);
            self->targetFilled += taken;
        }
        if (taken == bytes) return bytes;
        if (taken == 0 && self->BufferedBytes() >= kMaxBufferedBytes) {
            self->paused = true;
            return CURL_WRITEFUNC_PAUSE;
        }
        // Once every buffered byte has been read, the string restarts from empty instead of
        // growing.
        if (self->bufferedPos > 0 && self->bufferedPos == self->buffered.size()) {
            self->buffered.clear();
            self->bufferedPos = 0;
        }
        self->buffered.append(data + taken, bytes - taken);
        return bytes;
    }

    // Fails only when the easy handle cannot be created. Plain http alone is allowed, for
    // redirects too. The callbacks get this Impl's address, which stays put because the request
    // holds it through a unique_ptr; NOSIGNAL keeps libcurl's time-outs off signals in a threaded
    // program.
    bool Configure(const std::string& url) {
        easy = curl_easy_init();
        if (!easy) return false;
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http");
        curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http");
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, followRedirects ? 1L : 0L);
        curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
        curl_easy_setopt(easy, CURLOPT_USERAGENT, internet->Agent().c_str());
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                         static_cast<long>(internet->SendTimeoutMs()));
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Impl::OnHeader);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Impl::OnBody);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
        // No cache anywhere between us and the file: always the server's current copy.
        headers = {"Cache-Control: no-cache", "Pragma: no-cache"};
        if (!internet->UsesEnvironmentProxy()) {
            curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
        } else {
            // Set explicitly so that HTTP_PROXY counts as well as http_proxy; libcurl still
            // reaches the hosts of no_proxy directly.
            std::string proxy = EnvironmentHttpProxy();
            if (!proxy.empty()) curl_easy_setopt(easy, CURLOPT_PROXY, proxy.c_str());
        }
        return true;
    }

    // On a failed append, false is returned before libcurl is given the partial list, which stays
    // in headerList to be freed later.
    bool ApplyHeaders() {
        if (headerList) curl_slist_free_all(headerList);
        headerList = nullptr;
        for (const std::string& header : headers) {
            curl_slist* next = curl_slist_append(headerList, header.c_str());
            if (!next) return false;
            headerList = next;
        }
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headerList);
        return true;
    }

    // Adding the easy handle is what starts a transfer, so a handle already added is taken off and
    // added again. The receive buffer follows this transfer's rate share, counting it in if not
    // yet counted: 2,000,000 bytes a second gives 10,000 bytes, 100,000 gives the 1,024 minimum,
    // 104,857,600 or more gives 512 KiB, and a share of 0 keeps the full buffer.
    bool Start(uint32_t& error) {
        if (added) {
            curl_multi_remove_handle(shared->multi.multi, easy);
            added = false;
        }
        ResetResponse();
        if (!ApplyHeaders()) {
            error = HTTP_ERROR_OUT_OF_HANDLES;
            return false;
        }
        // Only while the handle is out of a transfer may its buffer change size.
        uint64_t share = RateShareIncluding(counted ? 0 : 1);
        long buffer = kReceiveBufferBytes;
        if (share != 0) buffer = static_cast<long>(std::clamp<uint64_t>(share / 200, kMinLimitedBufferBytes, kReceiveBufferBytes));
        curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, buffer);
        if (curl_multi_add_handle(shared->multi.multi, easy) != CURLM_OK) {
            error = HTTP_ERROR_OUT_OF_HANDLES;
            return false;
        }
        added = true;
        StartCounting();
        Touch();
        return true;
    }
};

HttpRequest::HttpRequest(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {
    m_impl->rawHeaders = &m_rawHeaders;
}

HttpRequest::~HttpRequest() = default;

// A whole-file request: it follows redirects, uses the internet handle's pool when it has one, and
// returns only once the headers, body bytes or the end have come. A failure after the Impl exists
// still returns its multi handle to the pool through the destructor.
std::unique_ptr<HttpRequest> HttpRequest::OpenUrl(const std::shared_ptr<HttpInternet>& internet,
                                                  const std::string& url, uint32_t& error,
                                                  const std::string& header) {
    error = HTTP_OK;
    if (!internet) {
        error = HTTP_ERROR_INCORRECT_HANDLE_STATE;
        return nullptr;
    }
    if ((error = CheckHttpUrl(url)) != HTTP_OK) return nullptr;
    auto impl = std::make_unique<Impl>();
    impl->internet = internet;
    impl->shared = internet->NativeHandle() ? internet->NativeHandle()->Take()
                                            : std::make_shared<HttpConnection::Shared>();
    impl->pooled = internet->NativeHandle() != nullptr;
    impl->followRedirects = true;
    if (!impl->shared->multi.multi || !impl->Configure(url)) {
        error = HTTP_ERROR_OUT_OF_HANDLES;
        return nullptr;
    }
    std::unique_ptr<HttpRequest> request(new HttpRequest(std::move(impl)));
    if (!header.empty() && !request->AddHeader(header)) {
        error = HTTP_ERROR_INVALID_HEADER;
        return nullptr;
    }
    if (!request->Send(error)) return nullptr;
    return request;
}

// Trailing CR and LF are stripped; a line with no name before its colon, or a line break left
// inside, is refused. A header of the same name, compared without case, is replaced:
// "cache-control: max-age=0" replaces "Cache-Control: no-cache". The change takes effect at the
// next Send.
bool HttpRequest::AddHeader(const std::string& header) {
    std::string line = header;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    size_t colon = line.find(':');
    if (colon == std::string::npos || colon == 0 || line.find_first_of("\r\n") != std::string::npos)
        return false;
    auto sameName = [&](const std::string& other) {
        if (other.size() <= colon || other[colon] != ':') return false;
        return strncasecmp(other.c_str(), line.c_str(), colon) == 0;
    };
    for (std::string& existing : m_impl->headers) {
        if (sameName(existing)) {
            existing = line;
            return true;
        }
    }
    m_impl->headers.push_back(line);
    return true;
}

// May be called again: Start resets the response and restarts the transfer.
bool HttpRequest::Send(uint32_t& error) {
    error = HTTP_OK;
    if (!m_impl->Start(error)) return false;
    return WaitForHeaders(error);
}

// Fails on abort, on a multi handle error, or on silence beyond the time-out: send plus receive
// time-out before the headers complete, the receive time-out alone afterwards, and none while
// paused, since that silence is the reader's. Otherwise it waits up to kPollSliceMs, unless the
// running Read's buffer is full or the headers are in with no Read waiting.
bool HttpRequest::PumpOnce(uint32_t& error) {
    Impl& impl = *m_impl;
    if (m_abort && m_abort->load(std::memory_order_acquire)) {
        error = HTTP_ERROR_OPERATION_CANCELLED;
        return false;
    }
    CURLM* multi = impl.shared->multi.multi;
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK) {
        error = HTTP_ERROR_OUT_OF_HANDLES;
        return false;
    }
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == impl.easy) {
            impl.done = true;
            impl.result = message->data.result;
            impl.StopCounting();
        }
    }
    if (impl.done) return true;
    impl.ApplyRateShare();
    uint64_t now = SysCalls().MonotonicMs();
    uint32_t timeout = impl.headersComplete ? impl.internet->ReceiveTimeoutMs()
                                            : impl.internet->SendTimeoutMs() +
                                                  impl.internet->ReceiveTimeoutMs();
    if (!impl.paused && now - impl.lastActivityMs > timeout) {
        error = HTTP_ERROR_TIMEOUT;
        return false;
    }
    if (impl.target && impl.targetFilled == impl.targetSize) return true;
    if (impl.headersComplete && impl.target == nullptr) return true;
    curl_multi_poll(multi, nullptr, 0, kPollSliceMs, nullptr);
    return true;
}

// A transfer error fails this only when the headers never completed; an error after them is left
// for Read to report.
bool HttpRequest::WaitForHeaders(uint32_t& error) {
    Impl& impl = *m_impl;
    while (!impl.headersComplete && !impl.bodySeen && !impl.done) {
        if (!PumpOnce(error)) return false;
    }
    if (impl.done && impl.result != CURLE_OK && !impl.headersComplete) {
        error = MapCurlError(impl.result);
        return false;
    }
    return true;
}

// libcurl gives -1 when the length is unknown, as with no Content-Length header; that returns
// false.
bool HttpRequest::ContentLength(int64_t& length) const {
    curl_off_t value = -1;
    if (curl_easy_getinfo(m_impl->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &value) != CURLE_OK ||
        value < 0)
        return false;
    length = static_cast<int64_t>(value);
    return true;
}

// Parameters and trailing spaces are cut: "text/html; charset=utf-8" gives "text/html".
bool HttpRequest::ContentType(std::string& type) const {
    char* value = nullptr;
    if (curl_easy_getinfo(m_impl->easy, CURLINFO_CONTENT_TYPE, &value) != CURLE_OK || !value)
        return false;
    type = value;
    size_t semicolon = type.find(';');
    if (semicolon != std::string::npos) type.resize(semicolon);
    while (!type.empty() && type.back() == ' ') type.pop_back();
    return true;
}

// The last status line seen, so the final response after followed redirects; 0 before any, or when
// that line had no space.
int HttpRequest::Status() const { return m_impl->status; }

std::string HttpRequest::PrimaryIp() const {
    char* ip = nullptr;
    if (curl_easy_getinfo(m_impl->easy, CURLINFO_PRIMARY_IP, &ip) != CURLE_OK || !ip) return {};
    return ip;
}

// Takes buffered bytes first, then resumes a paused transfer, then pumps, until the buffer is
// full, the transfer is done or a step fails. Resuming makes libcurl deliver the held chunk
// through OnBody inside curl_easy_pause, so the caller's buffer is the target around that call.
// Bytes received are returned with HTTP_OK even when a later step failed; 0 means a clean end, -1
// an error.
int64_t HttpRequest::Read(void* data, size_t size, uint32_t& error) {
    error = HTTP_OK;
    Impl& impl = *m_impl;
    if (!impl.added) {
        error = HTTP_ERROR_INCORRECT_HANDLE_STATE;
        return -1;
    }
    char* out = static_cast<char*>(data);
    size_t filled = 0;
    bool failed = false;
    while (filled < size) {
        size_t buffered = impl.BufferedBytes();
        if (buffered > 0) {
            size_t n = std::min(buffered, size - filled);
            std::memcpy(out + filled, impl.buffered.data() + impl.bufferedPos, n);
            impl.bufferedPos += n;
            filled += n;
            continue;
        }
        if (impl.paused) {
            impl.paused = false;
            impl.target = out;
            impl.targetSize = size;
            impl.targetFilled = filled;
            curl_easy_pause(impl.easy, CURLPAUSE_CONT);
            filled = impl.targetFilled;
            impl.target = nullptr;
            continue;
        }
        if (impl.done) break;
        impl.target = out;
        impl.targetSize = size;
        impl.targetFilled = filled;
        bool ok = PumpOnce(error);
        filled = impl.targetFilled;
        impl.target = nullptr;
        if (!ok) {
            failed = true;
            break;
        }
    }
    if (filled > 0) {
        error = HTTP_OK;
        return static_cast<int64_t>(filled);
    }
    if (failed) return -1;
    if (impl.done && impl.result != CURLE_OK) {
        error = MapCurlError(impl.result);
        return -1;
    }
    return 0;
}

// A paused transfer still holds a chunk no Read has taken, so it is not complete.
bool HttpRequest::BodyComplete() const {
    return m_impl->done && m_impl->result == CURLE_OK && m_impl->BufferedBytes() == 0 &&
           !m_impl->paused;
}

// The connection's own multi handle, not from the pool, shared by every request it opens.
HttpConnection::HttpConnection(std::shared_ptr<HttpInternet> internet, std::string host,
                               uint16_t port)
    : m_internet(std::move(internet)), m_host(std::move(host)), m_port(port),
      m_shared(std::make_shared<Shared>()) {}

HttpConnection::~HttpConnection() = default;

std::unique_ptr<HttpConnection> HttpConnection::Connect(
    const std::shared_ptr<HttpInternet>& internet, const std::string& host, uint16_t port,
    uint32_t& error) {
    error = HTTP_OK;
    if (!internet) {
        error = HTTP_ERROR_INCORRECT_HANDLE_STATE;
        return nullptr;
    }
    if ((error = CheckHttpHost(host, port)) != HTTP_OK) return nullptr;
    std::unique_ptr<HttpConnection> connection(new HttpConnection(internet, host, port));
    if (!connection->m_shared->multi.multi) {
        error = HTTP_ERROR_OUT_OF_HANDLES;
        return nullptr;
    }
    return connection;
}

std::unique_ptr<HttpRequest> HttpConnection::OpenRequest(const std::string& verb,
                                                         const std::string& path,
                                                         uint32_t& error) {
    error = HTTP_OK;
    if (verb != "GET" || path.empty() || path[0] != '/' ||
        path.find_first_of(" \r\n") != std::string::npos) {
        error = HTTP_ERROR_INVALID_URL;
        return nullptr;
    }
    auto impl = std::make_unique<HttpRequest::Impl>();
    impl->internet = m_internet;
    impl->shared = m_shared;
    std::string url = "http://" + m_host + ":" + std::to_string(m_port) + path;
    if (!impl->Configure(url)) {
        error = HTTP_ERROR_OUT_OF_HANDLES;
        return nullptr;
    }
    return std::unique_ptr<HttpRequest>(new HttpRequest(std::move(impl)));
}

}  // namespace HY_OS

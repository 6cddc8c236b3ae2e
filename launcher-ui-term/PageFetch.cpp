/*
 * Fetches one page for the terminal front-end and reports it as a FetchedPage. FetchPage sorts the
 * address: local addresses go through FetchLocal to ReadLocal, which reads a file only when its
 * canonical path lies under the web folder, and http addresses go to FetchHttp. FetchHttp splits
 * the address, escapes the request target, sends a GET through the shared internet handle and
 * follows redirects up to the limit. Both paths cap the body by reading one byte beyond maxBytes
 * and cutting there. Failures carry a code and a plain-words reason, and MaskedAddress hides
 * session and report values before an address is shown.
 */
#include "PageFetch.h"

#include <libxml/uri.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>

#include "Navigator.h"

namespace LarkTerm {

namespace {

using namespace LarkUi;

// Size of each read from the HTTP request; ReadBody asks for less when fewer bytes are left below
// the limit.
constexpr size_t kReadBlock = 64 * 1024;

// Lower-cases ASCII only: bytes outside A–Z, those above 0x7F included, pass unchanged, so the
// result does not depend on the locale.
std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return text;
}

// Only the text side is lowered, so this matches without regard to case only when `prefix` is
// already lower case, as every caller's prefix is.
bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && Lower(text.substr(0, prefix.size())) == prefix;
}

// `ok` stays false and the body stays empty; `code` is an HTTP status or a NavigateErrorCode.
FetchedPage Failure(int code, std::string reason) {
    FetchedPage page;
    page.code = code;
    page.reason = std::move(reason);
    return page;
}

// An http address taken apart: host, port and the request target (path and query).
struct HttpTarget {
    std::string host;
    uint16_t port = 80;
    std::string path;
};

bool SplitHttpAddress(const std::string& address, HttpTarget& target) {
    if (!StartsWithNoCase(address, "http://")) return false;
    std::string rest = address.substr(7);
    // The fragment is never sent to the server.
    rest = rest.substr(0, rest.find('#'));
    size_t end = rest.find_first_of("/?");
    std::string authority = rest.substr(0, end);
    target.path = end == std::string::npos ? "/" : rest.substr(end);
    // A query straight after the host gets a leading slash, because a request target must begin
    // with one.
    if (target.path[0] == '?') target.path.insert(0, "/");
    // Credentials in an address are not sent: the layer has no use for them.
    size_t at = authority.rfind('@');
    // Everything up to the last '@' is dropped, so a password that holds '@' goes with it.
    if (at != std::string::npos) authority.erase(0, at + 1);
    std::string port;
    // A bracketed host keeps its colons; only a ':' right after ']' starts the port, and any other
    // text after ']' rejects the address.
    if (!authority.empty() && authority[0] == '[') {
        size_t close = authority.find(']');
        if (close == std::string::npos) return false;
        target.host = authority.substr(1, close - 1);
        if (close + 1 < authority.size()) {
            if (authority[close + 1] != ':') return false;
            port = authority.substr(close + 2);
        }
    } else {
        size_t colon = authority.find(':');
        target.host = authority.substr(0, colon);
        if (colon != std::string::npos) port = authority.substr(colon + 1);
    }
    if (target.host.empty()) return false;
    if (!port.empty()) {
        if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos)
            return false;
        unsigned long value = std::stoul(port);
        if (value == 0 || value > 65535) return false;
        target.port = static_cast<uint16_t>(value);
    }
    return true;
}

// The value of the last Content-Type header line in `headers`, as sent.
std::string ContentTypeHeader(const std::string& headers) {
    std::string value;
    size_t from = 0;
    while (from < headers.size()) {
        size_t end = headers.find('\n', from);
        if (end == std::string::npos) end = headers.size();
        std::string line = headers.substr(from, end - from);
        // Header lines end in CRLF; without dropping the '\r' it would end up in the value.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // 13 is the length of "content-type:"; the value keeps its leading space for
        // ReadContentType to trim.
        if (StartsWithNoCase(line, "content-type:")) value = line.substr(13);
        from = end + 1;
    }
    return value;
}

// Strips spaces, tabs and both kinds of quote from both ends, so a quoted charset comes out bare;
// text made only of these gives an empty string.
std::string Trimmed(const std::string& text) {
    size_t begin = text.find_first_not_of(" \t\"'");
    if (begin == std::string::npos) return {};
    return text.substr(begin, text.find_last_not_of(" \t\"'") - begin + 1);
}

// Example: " text/HTML; charset=\"UTF-8\"" gives contentType "text/html" and charset "UTF-8",
// whose case is kept. Parameters run from one ';' to the next; when `next` is npos the length
// wraps and substr takes the rest. With several valid charsets the last wins.
void ReadContentType(const std::string& header, FetchedPage& page) {
    size_t semicolon = header.find(';');
    // With no ';' the whole header is the type; a missing header gives an empty type, which
    // ReadPage hands to the HTML reader.
    page.contentType = Lower(Trimmed(header.substr(0, semicolon)));
    while (semicolon != std::string::npos) {
        size_t next = header.find(';', semicolon + 1);
        std::string parameter = Trimmed(header.substr(semicolon + 1, next - semicolon - 1));
        if (StartsWithNoCase(parameter, "charset=")) {
            std::string name = Trimmed(parameter.substr(8));
            // A name the converter could take: letters, digits and a few marks only.
            if (name.size() < 40 &&
                name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                       "0123456789-_.:") == std::string::npos)
                page.charset = name;
        }
        semicolon = next;
    }
}

// The Location of a redirect, resolved against the address that answered it.
std::string RedirectTarget(const std::string& headers, const std::string& from) {
    std::string location;
    size_t start = 0;
    while (start < headers.size()) {
        size_t end = headers.find('\n', start);
        if (end == std::string::npos) end = headers.size();
        std::string line = headers.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // 9 is the length of "location:".
        if (StartsWithNoCase(line, "location:")) location = Trimmed(line.substr(9));
        start = end + 1;
    }
    if (location.empty()) return {};
    // The caller owns the string xmlBuildURI returns, so it is copied and then freed with xmlFree.
    xmlChar* built = xmlBuildURI(reinterpret_cast<const xmlChar*>(location.c_str()),
                                 reinterpret_cast<const xmlChar*>(from.c_str()));
    if (!built) return {};
    std::string target(reinterpret_cast<const char*>(built));
    xmlFree(built);
    return target;
}

}  // namespace

// Each byte is escaped on its own: the UTF-8 bytes C3 A9 become "%C3%A9". A space becomes "%20",
// so "/a b?s=x y" gives "/a%20b?s=x%20y".
std::string EscapedRequestTarget(const std::string& target) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string escaped;
    escaped.reserve(target.size());
    for (char ch : target) {
        unsigned char c = static_cast<unsigned char>(ch);
        // Comparing as unsigned char makes bytes above 0x7F count as high rather than negative.
        if (c <= 0x20 || c >= 0x7F || ch == '"' || ch == '<' || ch == '>' || ch == '`') {
            escaped += '%';
            // High nibble first, then low, in upper-case hex.
            escaped += kHex[c >> 4];
            escaped += kHex[c & 0x0F];
        } else {
            escaped += ch;
        }
    }
    return escaped;
}

namespace {

// The abort flag is looked at first: once the fetch was told to stop, whatever error the layer
// gave is reported as a time-out. A host whose name could not be resolved is picked out by
// ClassifyHttpError before the plain codes, and any code not listed reads as a broken connection.
FetchedPage FailureOfHttpError(uint32_t error, const std::atomic<bool>& abort) {
    if (abort.load()) return Failure(NE_Timeout, "it took too long to load");
    switch (HY_OS::ClassifyHttpError(error)) {
        case HY_OS::HEC_HostNotResolved:
            return Failure(NE_CannotConnect, "the server's name could not be found");
        default:
            break;
    }
    switch (error) {
        case HY_OS::HTTP_ERROR_TIMEOUT:
            return Failure(NE_Timeout, "the server did not answer in time");
        case HY_OS::HTTP_ERROR_CANNOT_CONNECT:
            return Failure(NE_CannotConnect, "the server could not be reached");
        case HY_OS::HTTP_ERROR_INVALID_URL:
            return Failure(NE_InvalidUrl, "its address is not one that can be fetched");
        case HY_OS::HTTP_ERROR_INVALID_SERVER_RESPONSE:
            return Failure(NE_DownloadFailure, "the server's answer could not be read");
        default:
            return Failure(NE_DownloadFailure, "the connection to the server broke off");
    }
}

// Reads the body, at most `limits.maxBytes` of it.
bool ReadBody(HY_OS::HttpRequest& request, const PageLimits& limits, FetchedPage& page,
              uint32_t& error) {
    std::string block(kReadBlock, '\0');
    for (;;) {
        // `room` is one byte more than is still allowed, so a body of exactly maxBytes ends on the
        // zero read without being cut, while a longer one overshoots by one byte and is cut and
        // marked. Example: with maxBytes 10 and 10 bytes held, room is 1.
        size_t room = limits.maxBytes + 1 - page.body.size();
        int64_t got = request.Read(block.data(), std::min(room, block.size()), error);
        // A negative count is an error, left in `error` for the caller; zero ends the body.
        if (got < 0) return false;
        if (got == 0) return true;
        page.body.append(block, 0, static_cast<size_t>(got));
        if (page.body.size() > limits.maxBytes) {
            page.body.resize(limits.maxBytes);
            page.truncated = true;
            return true;
        }
    }
}

// Only statuses that carry a Location are followed; 300 and 304 are not.
bool IsRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// `address` is taken by value so that a redirect can replace it, and the loop runs once per hop.
// The limit is checked against the hop count: with maxRedirects 10, ten redirects are followed and
// the eleventh fails.
FetchedPage FetchHttp(std::string address, const PageLimits& limits,
                      const std::shared_ptr<HY_OS::HttpInternet>& internet,
                      const std::atomic<bool>& abort) {
    // Without an internet handle, because OpenPageInternet returned none, nothing is tried.
    if (!internet) return Failure(NE_DownloadFailure, "the network could not be used");
    for (int hop = 0;; ++hop) {
        HttpTarget target;
        if (!SplitHttpAddress(address, target))
            return Failure(NE_InvalidUrl, "its address is not one that can be fetched");
        // The usage report in a launcher's address carries its values unescaped (a state such
        // as "File/Backing up files..."): they are escaped as a browser escapes them.
        target.path = EscapedRequestTarget(target.path);
        uint32_t error = HY_OS::HTTP_OK;
        // A failed connect leaves `connection` empty and `error` set, so the request is never
        // opened, and both kinds of failure meet the single check below.
        auto connection = HY_OS::HttpConnection::Connect(internet, target.host, target.port, error);
        std::unique_ptr<HY_OS::HttpRequest> request;
        if (connection) request = connection->OpenRequest("GET", target.path, error);
        if (!request) return FailureOfHttpError(error, abort);
        // Handed over before Send, so the send and the body reads can be cut short.
        request->SetAbortFlag(&abort);
        if (!request->Send(error)) return FailureOfHttpError(error, abort);
        int status = request->Status();
        if (IsRedirect(status)) {
            // Resolved against the address that answered this hop, not the first one, so relative
            // Locations chain across hops.
            std::string next = RedirectTarget(request->RawHeaders(), address);
            // A redirect without a usable Location fails with its own status as the code.
            if (next.empty())
                return Failure(status, "the server sent it elsewhere without saying where");
            if (hop + 1 > limits.maxRedirects)
                return Failure(NE_DownloadFailure,
                               "the server keeps sending it elsewhere (a redirect loop)");
            address = next;
            continue;
        }
        // Any other status below 400 goes on to read a body.
        if (status >= 400) return Failure(status, StatusReason(status));
        FetchedPage page;
        ReadContentType(ContentTypeHeader(request->RawHeaders()), page);
        // A read error after the headers fails the whole page, and whatever part of the body
        // arrived is dropped.
        if (!ReadBody(*request, limits, page, error)) return FailureOfHttpError(error, abort);
        page.ok = true;
        return page;
    }
}

// The local path an address names: a "file:" address or a path as the launcher writes it.
std::string LocalPath(const std::string& address) {
    // An address that is not "file:" is taken as a path as it stands.
    std::string path = address;
    if (StartsWithNoCase(address, "file:")) {
        xmlURIPtr uri = xmlParseURI(address.c_str());
        // A "file:" address that cannot be parsed gives an empty path, which ReadLocal then cannot
        // find.
        if (uri == nullptr) return {};
        path = uri->path ? uri->path : "";
        xmlFreeURI(uri);
        // "file:///C:/web/..." names the Windows path "C:/web/...".
        if (path.size() > 2 && path[0] == '/' && path[2] == ':') path.erase(0, 1);
    }
    // Backslashes become forward slashes, so Windows-style paths work with the '/' checks and the
    // path library.
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// Local means a "file:" address, a path starting with '/' or '\\', or a drive path such as
// "C:\\web" or "C:/web"; a drive-relative "C:web" is not.
bool IsLocalAddress(const std::string& address) {
    if (StartsWithNoCase(address, "file:")) return true;
    if (address.empty()) return false;
    if (address[0] == '/' || address[0] == '\\') return true;
    return address.size() > 2 && address[1] == ':' && (address[2] == '\\' || address[2] == '/');
}

FetchedPage ReadLocal(const std::string& address, const std::string& webRoot,
                      const PageLimits& limits) {
    namespace fs = std::filesystem;
    std::string path = LocalPath(address);
    std::error_code error;
    // Paths are in the system's own narrow encoding (the ANSI code page on Windows), as the
    // launcher's folder was given.
    fs::path root = fs::canonical(fs::path(webRoot), error);
    if (error) return Failure(NE_ResourceNotFound, "the launcher's page folder is missing");
    // canonical fails for a file that does not exist, so a missing page is reported here.
    fs::path file = fs::canonical(fs::path(path), error);
    if (error || !fs::is_regular_file(file, error))
        return Failure(NE_ResourceNotFound, "its file is missing from the launcher's folder");
    // Example: root "/bank/web" and file "/bank/web/../x.html" become "/bank/x.html", whose
    // relative path "../x.html" is refused. An empty relative path means the two share no root,
    // such as different drives on Windows.
    fs::path inside = file.lexically_relative(root);
    if (inside.empty() || *inside.begin() == "..")
        return Failure(NE_InvalidUrl, "it lies outside the launcher's page folder");
    std::ifstream in(file, std::ios::binary);
    FetchedPage page;
    // Reading one byte past the limit tells a page longer than maxBytes from one exactly that
    // long. A short file sets eof and fail but not bad, so only bad() counts as a read error, and
    // gcount gives the real size.
    page.body.resize(limits.maxBytes + 1);
    in.read(page.body.data(), static_cast<std::streamsize>(page.body.size()));
    if (in.bad()) return Failure(NE_DownloadFailure, "its file could not be read");
    page.body.resize(static_cast<size_t>(in.gcount()));
    if (page.body.size() > limits.maxBytes) {
        page.body.resize(limits.maxBytes);
        page.truncated = true;
    }
    // Only ".txt", in any case, is read as plain text; every other file is taken as HTML.
    std::string extension = Lower(file.extension().string());
    page.contentType = extension == ".txt" ? "text/plain" : "text/html";
    page.ok = true;
    return page;
}

FetchedPage FetchLocal(const std::string& address, const std::string& webRoot,
                       const PageLimits& limits) {
    // A name the path library cannot convert is a page that cannot be shown, not the end of the
    // launcher.
    try {
        return ReadLocal(address, webRoot, limits);
    } catch (const std::exception&) {
        return Failure(NE_ResourceNotFound, "its file name could not be read");
    }
}

// The key must start a parameter: it sits at the start or after '?', '&' or ';'. Its value runs to
// the next '&' or '#', or to the end. Example: "a?x=1&message=State&y=2" becomes
// "a?x=1&message=***&y=2", while "oldmessage=" is skipped. The match is case-sensitive.
void MaskValue(std::string& address, const std::string& key) {
    for (size_t at = 0; (at = address.find(key, at)) != std::string::npos;) {
        bool starts =
            at == 0 || address[at - 1] == '?' || address[at - 1] == '&' || address[at - 1] == ';';
        at += key.size();
        if (!starts) continue;
        size_t end = address.find_first_of("&#", at);
        address.replace(at, end == std::string::npos ? std::string::npos : end - at, "***");
    }
}

}  // namespace

// Statuses that are not listed get the number alone: 418 gives "the server answered 418", and 404
// gives "the server answered 404 (no such page)".
std::string StatusReason(int status) {
    std::string words;
    switch (status) {
        case 400:
            words = " (bad request)";
            break;
        case 401:
        case 403:
            words = " (not allowed)";
            break;
        case 404:
        case 410:
            words = " (no such page)";
            break;
        case 429:
            words = " (too many requests)";
            break;
        case 500:
            words = " (an error on the server)";
            break;
        case 502:
        case 504:
            words = " (a server behind it did not answer)";
            break;
        case 503:
            words = " (the service is unavailable)";
            break;
        default:
            break;
    }
    return "the server answered " + std::to_string(status) + words;
}

std::string MaskedAddress(const std::string& address) {
    std::string masked = address;
    MaskValue(masked, "jsessionid=");
    MaskValue(masked, "message=");
    return masked;
}

// The same limit serves as the send and the receive time-out for each wait inside the layer, and
// PageFetcher keeps the deadline for the whole fetch. An empty pointer, when the layer cannot be
// opened, makes FetchHttp fail.
std::shared_ptr<HY_OS::HttpInternet> OpenPageInternet(const PageLimits& limits) {
    auto internet = HY_OS::HttpInternet::Open("Halcyra Patcher", 0);
    if (internet) {
        internet->SetSendTimeoutMs(limits.timeLimitMs);
        internet->SetReceiveTimeoutMs(limits.timeLimitMs);
    }
    return internet;
}

FetchedPage FetchPage(const std::string& address, const std::string& webRoot,
                      const PageLimits& limits,
                      const std::shared_ptr<HY_OS::HttpInternet>& internet,
                      const std::atomic<bool>& abort) {
    if (IsLocalAddress(address)) return FetchLocal(address, webRoot, limits);
    if (StartsWithNoCase(address, "http://")) return FetchHttp(address, limits, internet, abort);
    return Failure(NE_InvalidUrl, "its address is not one that can be fetched");
}

}  // namespace LarkTerm

// Fetching one page for the terminal front-end, blocking the calling thread (a thread of its own;
// see PageFetcher). Web pages come through the platform's HTTP layer, which applies the system's
// proxy settings; redirects are followed up to a limit, so a loop ends. Local pages ("file:"
// addresses or paths, as the launcher names its fallback pages) are read from disk, but only from
// inside the bank's web folder. At most `maxBytes` of a page are read; a longer page is cut there.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "OsHttp.h"

namespace LarkTerm {

struct PageLimits {
    size_t maxBytes = 2 * 1024 * 1024;
    uint32_t timeLimitMs = 10000;  // the whole fetch, redirects and body included
    int maxRedirects = 10;
};

struct FetchedPage {
    bool ok = false;
    // On failure: the code the navigation's failure is reported with (an HTTP status, or one of
    // LarkUi::NavigateErrorCode) and the reason in plain words, without the address.
    int code = 0;
    std::string reason;
    std::string body;
    std::string contentType;  // lower case, without parameters ("text/html")
    std::string charset;      // the Content-Type's charset; empty when it names none
    bool truncated = false;   // the page was longer than maxBytes and is cut there
};

// The internet handle pages are fetched through, with the limits' time-outs. Opening it sets the
// HTTP library up, which is best done once, before any thread fetches.
std::shared_ptr<HY_OS::HttpInternet> OpenPageInternet(const PageLimits& limits);

// Fetches `address` through `internet`. `webRoot` is the folder local pages must lie in. While
// `abort` is true every wait ends early and the fetch fails.
FetchedPage FetchPage(const std::string& address, const std::string& webRoot,
                      const PageLimits& limits,
                      const std::shared_ptr<HY_OS::HttpInternet>& internet,
                      const std::atomic<bool>& abort);

// The path and query of an address as a browser sends them: spaces, control characters, quotes,
// angle brackets, back quotes and bytes above 0x7E percent-escaped; everything else (escapes
// already made included) unchanged.
std::string EscapedRequestTarget(const std::string& target);

// The reason for an HTTP status of 400 or above, in plain words.
std::string StatusReason(int status);

// `address` fit to be shown: the values of "jsessionid" (the web session) and "message" (the
// usage report) replaced by "***".
std::string MaskedAddress(const std::string& address);

}  // namespace LarkTerm

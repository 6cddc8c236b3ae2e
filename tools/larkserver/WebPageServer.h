// Serves the game's web pages (the launcher's news, error, fall-back and licence pages) from a
// folder over HTTP/1.1, at the addresses the launcher forms:
//
//   /news, /news/New, /news/Paid, ...   the file of that name, that name + ".html", or that
//                                       folder's "index.html"
//   /autologin/<any of these>           the same page: the launcher puts "autologin/" in front of
//                                       a page's path once the player has signed in
//   /error/<code>                       error/<code>.html
//   the metrics path (/metrics)         the usage reports: answered with 204, neither kept nor
//                                       logged
//
// The query (the usage report, the web session id) never chooses a page and is never logged. Only
// GET and HEAD are answered (other methods get 405), only the file kinds of a web page (.html,
// .css, images, fonts) are served, and a path with an empty, "." or ".." part, a character outside
// letters, digits and "._-+~@()", or a symbolic link leading out of the folder is refused with
// 403. The server runs on threads of its own; the counters may be read from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "HttpListener.h"

class WebPageServer {
  public:
    static constexpr const char* kDefaultMetricsPath = "/metrics";

    WebPageServer(std::string folder, std::string metricsPath = kDefaultMetricsPath);

    // Listens on `host` and `port` (0: a free port) and starts serving; false when it cannot or
    // the folder does not exist.
    bool Start(const std::string& host, uint16_t port);
    void Stop() { m_listener.Stop(); }
    uint16_t Port() const { return m_listener.Port(); }

    uint64_t PagesServed() const { return m_served.load(); }
    uint64_t Refused() const { return m_refused.load(); }
    uint64_t ReportsAnswered() const { return m_reports.load(); }

    // What a GET of `requestPath` (without its query) answers: the file and its content type with
    // status 200, or no file with 403 (refused) or 404 (no such page).
    struct Page {
        int status = 404;
        std::string file;
        const char* contentType = "";
    };
    Page Resolve(const std::string& requestPath) const;
    bool IsMetricsPath(const std::string& requestPath) const;

  private:
    std::string m_realRoot;
    std::string m_metricsPath;
    HttpListener m_listener;
    std::atomic<uint64_t> m_served{0};
    std::atomic<uint64_t> m_refused{0};
    std::atomic<uint64_t> m_reports{0};
};

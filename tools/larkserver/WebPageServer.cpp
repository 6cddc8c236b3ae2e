/*
 * Maps request paths to files below a folder that is resolved to its real path once, at
 * construction, and serves them over HTTP. Resolve normalises the path (drops "/autologin" and a
 * trailing slash, turns the root into index.html) and checks it. It then tries the name, the name
 * plus ".html" and the folder's index.html, taking the first regular file with a listed kind. The
 * GET handler answers the metrics path before resolving anything and sends resolved files with
 * fixed headers. It counts served, refused and reported requests in atomics and logs only the
 * path. The other methods get 405.
 */
#include "WebPageServer.h"

#include <httplib.h>

#include <string_view>

#include "LogMessage.h"
#include "OsFile.h"
#include "PublishManifest.h"
#include "ServedFile.h"

namespace {

constexpr const char* kCategory = "LARKSERVER";
constexpr std::string_view kAutoLogin = "/autologin";

struct FileKind {
    const char* extension;
    const char* contentType;
};
// The kinds of file a page is made of; anything else in the folder (notes, scripts of the
// operator's own) is not served.
constexpr FileKind kFileKinds[] = {
    {".html", "text/html; charset=utf-8"},
    {".htm", "text/html; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".png", "image/png"},
    {".gif", "image/gif"},
    {".svg", "image/svg+xml"},
    {".ico", "image/x-icon"},
    {".otf", "font/otf"},
    {".ttf", "font/ttf"},
    {".woff", "font/woff"},
    {".woff2", "font/woff2"},
    {".txt", "text/plain; charset=utf-8"},
};

// Only a dot in the last path part counts, and the match ignores case: "news/Page.HTML" gives
// text/html, while "v1.2/readme" and "news" give nullptr.
const char* ContentTypeOf(const std::string& path) {
    size_t dot = path.rfind('.');
    size_t slash = path.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return nullptr;
    std::string extension = path.substr(dot);
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const FileKind& kind : kFileKinds)
        if (extension == kind.extension) return kind.contentType;
    return nullptr;
}

void AnswerPlain(httplib::Response& res, int status, const char* text) {
    res.status = status;
    res.set_content(text, "text/plain; charset=utf-8");
}

}  // namespace

// An empty root marks the server unusable: it stays empty when the folder cannot be resolved and
// is cleared when it is not a directory, so Start fails and Resolve answers 403.
WebPageServer::WebPageServer(std::string folder, std::string metricsPath)
    : m_realRoot(served::RealPath(folder)), m_metricsPath(std::move(metricsPath)) {
    if (!m_realRoot.empty() && !HY_OS::IsDirectory(m_realRoot)) m_realRoot.clear();
}

bool WebPageServer::IsMetricsPath(const std::string& requestPath) const {
    // An empty metrics path matches nothing, which turns the reports off.
    return !m_metricsPath.empty() && requestPath == m_metricsPath;
}

// Example: "/autologin/news/" becomes "/news", and the candidates are then "news", "news.html" and
// "news/index.html". "/autologin" alone becomes the root, and "/autologinx" is left as it is,
// because the prefix must end at a slash.
WebPageServer::Page WebPageServer::Resolve(const std::string& requestPath) const {
    Page page;
    std::string path = requestPath;
    // After sign-in the launcher asks for the same pages below "autologin/".
    if (path.compare(0, kAutoLogin.size(), kAutoLogin) == 0 &&
        (path.size() == kAutoLogin.size() || path[kAutoLogin.size()] == '/'))
        path.erase(0, kAutoLogin.size());
    // A folder's address may end in a slash.
    if (path.size() > 1 && path.back() == '/') path.pop_back();
    if (path.empty() || path == "/") path = "/index.html";
    // The check runs after the normalising, so "/news/" is judged as "news".
    if (path[0] != '/' || !larkpublish::IsPublishablePath(path.substr(1)) || m_realRoot.empty()) {
        page.status = 403;
        return page;
    }
    std::string relative = path.substr(1);
    // The exact name wins over the ".html" form, which wins over the folder's index. A candidate
    // with no listed extension, such as "news", has no type and falls through to the next one.
    for (const std::string& candidate : {relative, relative + ".html", relative + "/index.html"}) {
        bool outside = false;
        std::string file = served::RegularFileBelow(m_realRoot, candidate, outside);
        // Any candidate leading outside the root refuses the whole request, even when a later
        // candidate would be a valid page.
        if (outside) {
            page.status = 403;
            return page;
        }
        const char* type = file.empty() ? nullptr : ContentTypeOf(candidate);
        if (type != nullptr) {
            page.status = 200;
            page.file = file;
            page.contentType = type;
            return page;
        }
    }
    // No candidate matched, so the default 404 with no file is returned.
    return page;
}

bool WebPageServer::Start(const std::string& host, uint16_t port) {
    if (m_realRoot.empty()) return false;
    httplib::Server& routes = m_listener.Routes();
    routes.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
        // Pages are never chosen by byte ranges.
        const_cast<httplib::Request&>(req).ranges.clear();
        // The report is checked before Resolve, so its path never maps to a file and is never
        // logged.
        if (IsMetricsPath(req.path)) {
            // A usage report says who the player is and what the machine holds: it is answered
            // and forgotten, and only the fact of it is counted.
            ++m_reports;
            res.status = 204;
            return;
        }
        Page page = Resolve(req.path);
        // With no file, an unopened File stands in, so 403 and 404 pages take the same path below.
        auto file = std::make_shared<HY_OS::File>(
            page.file.empty() ? HY_OS::File()
                              : HY_OS::File::Open(page.file, HY_OS::FileMode::Read));
        // A resolved file that fails to open is answered as a missing page.
        if (page.status == 200 && !file->IsOpen()) page.status = 404;
        if (page.status != 200) {
            // Only refusals are counted; 404s are logged but not counted.
            if (page.status == 403) ++m_refused;
            // The path only: a query may hold a usage report or a web session id.
            HY_LOG(LL_Warning, kCategory, "WebPageServer::Get", "%s %s from %s: %d",
                   req.method.c_str(), req.path.c_str(), req.remote_addr.c_str(), page.status);
            AnswerPlain(res, page.status, page.status == 403 ? "Forbidden\n" : "Not Found\n");
            return;
        }
        ++m_served;
        HY_LOG(LL_Status, kCategory, "WebPageServer::Get", "%s %s from %s (%s)", req.method.c_str(),
               req.path.c_str(), req.remote_addr.c_str(),
               page.file.substr(m_realRoot.size() + 1).c_str());
        // no-cache makes browsers check again for pages edited in the folder, and nosniff holds
        // them to the content type given.
        res.set_header("Cache-Control", "no-cache");
        res.set_header("X-Content-Type-Options", "nosniff");
        served::SendFile(req, res, file, page.contentType);
    });
    // A 405 answer carries Allow, which lists the methods that are answered.
    auto refuse = [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Allow", "GET, HEAD");
        AnswerPlain(res, 405, "Method Not Allowed\n");
    };
    routes.Post(".*", refuse);
    routes.Put(".*", refuse);
    routes.Patch(".*", refuse);
    routes.Delete(".*", refuse);
    routes.Options(".*", refuse);
    // The routes must be registered before the listener starts.
    return m_listener.Start(host, port);
}

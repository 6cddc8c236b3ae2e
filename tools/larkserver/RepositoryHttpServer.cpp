/*
 * Serves a patch repository's files. The constructor fixes the repository's real path once, and
 * Start adds one GET route for every path: it resolves the request through Resolve, opens the file
 * and hands it to served::SendFile. Refused names answer 403, absent files 404, and ranges past
 * the end 416. Every answer is logged, and only files served and refusals are counted.
 */
#include "RepositoryHttpServer.h"

#include <httplib.h>

#include "LogMessage.h"
#include "OsFile.h"
#include "PublishManifest.h"
#include "ServedFile.h"

namespace {

constexpr const char* kCategory = "LARKSERVER";

}  // namespace

// A repository that does not exist leaves m_realRoot empty, so Start returns false and Resolve
// refuses every path.
RepositoryHttpServer::RepositoryHttpServer(std::string repository)
    : m_realRoot(served::RealPath(repository)) {}

// Example: "/a/../b.pak" fails the name check and is refused; "/gone.pak" passes it but names no
// file, so it comes back empty with refused false and is answered 404.
std::string RepositoryHttpServer::Resolve(const std::string& requestPath, bool& refused) const {
    // Everything a repository holds has a publishable name, so nothing else is looked for.
    refused = requestPath.empty() || requestPath[0] != '/' ||
              !larkpublish::IsPublishablePath(requestPath.substr(1)) || m_realRoot.empty();
    if (refused) return {};
    return served::RegularFileBelow(m_realRoot, requestPath.substr(1), refused);
}

bool RepositoryHttpServer::Start(const std::string& host, uint16_t port) {
    if (m_realRoot.empty()) return false;
    m_listener.Routes().Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
        bool refused = false;
        std::string path = Resolve(req.path, refused);
        // Shared because the content provider SendFile installs keeps the file and reads from it
        // after this handler returns.
        auto file = std::make_shared<HY_OS::File>(
            path.empty() ? HY_OS::File() : HY_OS::File::Open(path, HY_OS::FileMode::Read));
        int status = refused ? 403
                     : !file->IsOpen()
                         ? 404
                         : served::SendFile(req, res, file, "application/octet-stream");
        if (status >= 400) {
            // An answer that is not the file carries no ranges.
            const_cast<httplib::Request&>(req).ranges.clear();
            if (refused) ++m_refused;
            HY_LOG(LL_Warning, kCategory, "RepositoryHttpServer::Get", "%s %s from %s: %d",
                   req.method.c_str(), req.path.c_str(), req.remote_addr.c_str(), status);
            res.status = status;
            // A 416 answer has no body; SendFile has already set its Content-Range header.
            if (status != 416)
                res.set_content(status == 403 ? "Forbidden\n" : "Not Found\n", "text/plain");
            return;
        }
        ++m_served;
        HY_LOG(LL_Status, kCategory, "RepositoryHttpServer::Get", "%s %s from %s (%lld bytes%s)",
               req.method.c_str(), req.path.c_str(), req.remote_addr.c_str(),
               static_cast<long long>(file->Length()), req.ranges.empty() ? "" : ", ranges");
    });
    return m_listener.Start(host, port);
}

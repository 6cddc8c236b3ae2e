/*
 * Runs the chosen roles on the calling thread: it reads the listen address, loads the accounts
 * when login is on, starts the log, then brings up patch (its HTTP server first), login and web in
 * that order. The first failure sets the result to 1, and every later role is skipped. Only when
 * every role listens are the lines printed and the thread's loop run until `stop` is set. The
 * servers live in an inner scope, so whichever ones were made are torn down before logging stops,
 * on success and failure alike.
 */
#include "ServerRoles.h"

#include <memory>
#include <ostream>

#include "HYInetAddress.h"
#include "HYThread.h"
#include "HYTimer.h"
#include "LauncherLog.h"
#include "LoginAccounts.h"
#include "LoginServer.h"
#include "OsFile.h"
#include "PatchServer.h"
#include "RepositoryHttpServer.h"
#include "WebPageServer.h"

namespace {

// Takes the address by value, so the shared listen address keeps port 0 and each role gets its own
// copy with its own port.
HYInetAddress WithPort(HYInetAddress address, uint16_t port) {
    address.SetPort(port);
    return address;
}

}  // namespace

int RunServers(const ServeConfig& config, std::ostream& out, std::ostream& err,
               const std::atomic<bool>& stop) {
    HYInetAddress address;
    // A bad address returns 2, the exit code of a bad command line, before any file or socket is
    // opened.
    if (address.SetAddress(config.listen, 0) != 0) {
        err << "larkserver: cannot use the address " << config.listen << "\n";
        return 2;
    }
    LoginAccounts accounts;
    std::string error;
    // The accounts are read only when the login role is on; a failure here returns before the log
    // is started.
    if (config.loginPort && !accounts.Load(config.accounts, error)) {
        err << "larkserver: " << error << "\n";
        return 1;
    }
    // A log that cannot be opened is reported but does not stop the servers.
    if (HYLog::StartLauncherLog(config.logFile) != 0)
        err << "larkserver: no log file " << config.logFile << "\n";

    int result = 0;
    {
        HYThread* thread = HYThread::Current();
        std::string host = address.ToText(false);
        std::string urlHost = !config.urlHost.empty() ? config.urlHost
                              : host == "0.0.0.0"     ? "127.0.0.1"
                                                      : host;
        std::unique_ptr<LoginServer> login;
        std::unique_ptr<PatchServer> patch;
        std::unique_ptr<RepositoryHttpServer> http;
        std::unique_ptr<WebPageServer> web;
        // The short-circuits load the message modules only for the roles that are on.
        if ((config.loginPort && !LoginServer::LoadMessageModules(config.data)) ||
            (config.patchPort && !PatchServer::LoadMessageModules(config.data))) {
            err << "larkserver: cannot load the message modules from " << config.data << "\n";
            result = 1;
        }
        larkpublish::RepositoryInfo repositoryInfo;
        if (result == 0 && config.patchPort &&
            !larkpublish::LoadRepositoryInfo(config.repository, repositoryInfo, error)) {
            err << "larkserver: " << error << "\n";
            result = 1;
        }
        // The HTTP server starts first, because the list URLs need its real port when --http-port
        // is 0.
        if (result == 0 && config.patchPort) {
            http = std::make_unique<RepositoryHttpServer>(config.repository);
            if (!http->Start(host, config.httpPort)) {
                err << "larkserver: cannot serve " << config.repository << " over HTTP on " << host
                    << ":" << config.httpPort << "\n";
                result = 1;
            } else {
                std::string urlBase = "http://" + urlHost + ":" + std::to_string(http->Port());
                patch = std::make_unique<PatchServer>(config.repository, urlBase, config.urlSuffix);
                if (!patch->LoadRepository(error)) {
                    err << "larkserver: " << error << "\n";
                    result = 1;
                } else if (patch->Listen(WithPort(address, *config.patchPort)) != 0) {
                    err << "larkserver: cannot listen on " << host << ":" << *config.patchPort
                        << "\n";
                    result = 1;
                }
            }
        }
        if (result == 0 && config.loginPort) {
            // The accounts are moved into the server, so `accounts` is empty from here on.
            login = std::make_unique<LoginServer>(std::move(accounts));
            if (login->Listen(WithPort(address, *config.loginPort)) != 0) {
                err << "larkserver: cannot listen on " << host << ":" << *config.loginPort << "\n";
                result = 1;
            }
        }
        if (result == 0 && config.webPort) {
            web = std::make_unique<WebPageServer>(config.web, config.metricsPath);
            // The constructor already leaves a missing folder unusable and Start would fail, but
            // checking here first gives the operator a clearer message.
            if (!HY_OS::IsDirectory(config.web)) {
                err << "larkserver: there is no folder of web pages at " << config.web << "\n";
                result = 1;
            } else if (!web->Start(host, *config.webPort)) {
                err << "larkserver: cannot serve " << config.web << " over HTTP on " << host << ":"
                    << *config.webPort << "\n";
                result = 1;
            }
        }
        // Nothing is printed until every role listens, so anything waiting on these lines only
        // sees ports that already answer.
        if (result == 0) {
            if (login)
                out << "larkserver: login server listening on " << host << ":" << login->Port()
                    << "\n";
            if (patch) {
                const larkpublish::RepositoryInfo& info = patch->Repository();
                out << "larkserver: patch server listening on " << host << ":" << patch->Port()
                    << "\n"
                    << "larkserver: http server listening on " << host << ":" << http->Port()
                    << "\n"
                    << "larkserver: serving " << info.ListFileName() << " version " << info.version
                    << " of " << config.repository << "\n";
            }
            if (web)
                out << "larkserver: web server listening on " << host << ":" << web->Port() << "\n"
                    << "larkserver: serving the pages of " << config.web << "\n";
            out << std::flush;
            // Wakes the loop a few times a second to look at the stop flag.
            CallbackTimer wake([] {}, "larkserver::Wake", __FILE__, __LINE__, 200);
            wake.StartTimer(200);
            while (!stop.load()) thread->RunOnce(true, true);
            wake.Stop();
        }
        // Reached after a failure too, with only the roles made so far.
        login.reset();
        patch.reset();
        if (http) http->Stop();
        if (web) web->Stop();
    }
    // Called even when StartLauncherLog failed.
    HYLog::StopLogging();
    return result;
}

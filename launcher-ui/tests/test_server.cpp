#include "test_server.h"

#include <chrono>

namespace uitest {

namespace {

// A page filled with one colour and, where asked, one link over its whole upper half.
std::string Page(const char* colour, const std::string& link = "", const std::string& target = "") {
    // The background colour differs per route. The anchor is a block of 50% height, so a click
    // near the top-left of the page lands on the link.
    std::string html =
        "<!DOCTYPE html><html><head><style>html,body{margin:0;height:100%;background:" +
        std::string(colour) + ";}a{display:block;height:50%;background:#336;}</style></head><body>";
    // With no link, the body stays empty. The target attribute is added only when one is given, as
    // "_blank" for /popup.
    if (!link.empty())
        html += "<a id=\"link\" href=\"" + link + "\"" +
                (target.empty() ? "" : " target=\"" + target + "\"") + "></a>";
    return html + "</body></html>";
}

}  // namespace

TestServer::TestServer() {
    // One counting lambda is shared by every route. Handlers may run on the server's worker
    // threads while Hits runs on the test thread, so both take m_lock.
    auto count = [this](const httplib::Request& req) {
        std::lock_guard<std::mutex> hold(m_lock);
        // req.path excludes the query string, so /autologin/news?moved=1 counts under
        // /autologin/news.
        ++m_hits[req.path];
    };
    m_server.Get("/news", [count](const httplib::Request& req, httplib::Response& res) {
        count(req);
        res.set_content(Page("#7fb069"), "text/html");
    });
    m_server.Get("/eula", [count](const httplib::Request& req, httplib::Response& res) {
        count(req);
        res.set_content(Page("#f4e9cd"), "text/html");
    });
    m_server.Get("/patcher", [count](const httplib::Request& req, httplib::Response& res) {
        count(req);
        // The page itself is served normally; the link's custom scheme is for the window to
        // intercept, and the server never sees it followed.
        res.set_content(Page("#e0e0e0", "patcher:LoginComplete@alice,s3cret"), "text/html");
    });
    // Captures this to read m_port. The port is set right after the routes are registered and
    // before listening starts, so it is known by the time any request arrives.
    m_server.Get("/popup", [count, this](const httplib::Request& req, httplib::Response& res) {
        count(req);
        res.set_content(
            Page("#e0e0e0", "http://127.0.0.1:" + std::to_string(m_port) + "/elsewhere", "_blank"),
            "text/html");
    });
    m_server.Get("/elsewhere", [count](const httplib::Request& req, httplib::Response& res) {
        count(req);
        res.set_content(Page("#ff0000"), "text/html");
    });
    // A sign-in page that sends the browser on to another address, as a web site's automatic
    // sign-in does; "?moved" marks the copy that it sends on to itself with another query.
    m_server.Get("/autologin/news", [count](const httplib::Request& req, httplib::Response& res) {
        count(req);
        // Three cases, in this order. With ?self and no ?moved, it redirects to itself with
        // moved=1. With ?moved, it serves the page. Otherwise it redirects to /landing. Example:
        // ?self=1 leads to ?moved=1, giving two hits on this path.
        if (req.has_param("self") && !req.has_param("moved")) {
            res.set_redirect("/autologin/news?moved=1");
        } else if (req.has_param("moved")) {
            res.set_content(Page("#7fb069"), "text/html");
        } else {
            res.set_redirect("/landing");
        }
    });
    m_server.Get("/landing", [count](const httplib::Request& req, httplib::Response& res) {
        count(req);
        res.set_content(Page("#d9a441"), "text/html");
    });
    // The route pattern is a regular expression, so /missing (with any query) and
    // /missing/firewall.html all get 404.
    m_server.Get("/missing.*", [count](const httplib::Request& req, httplib::Response& res) {
        count(req);
        res.status = 404;
        res.set_content("gone", "text/plain");
    });
    m_server.Get("/delay", [count](const httplib::Request& req, httplib::Response& res) {
        count(req);
        // The 700 ms delay keeps this page loading while later GotoPage calls arrive.
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        res.set_content(Page("#9999ff"), "text/html");
    });
    // Never answers (until the server stops): a page that never finishes loading.
    m_server.Get("/hang", [count, this](const httplib::Request& req, httplib::Response& res) {
        count(req);
        // Checks m_stopping every 100 ms, for at most 300 rounds (30 s). This lets the
        // destructor's stop and join finish without waiting the full time.
        for (int i = 0; i < 300 && !m_stopping; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        res.set_content(Page("#000000"), "text/html");
    });
    // Announces a long page, sends a part of it and closes the connection.
    m_server.Get("/cut", [count](const httplib::Request& req, httplib::Response& res) {
        count(req);
        // The provider announces 100000 bytes but writes only its first part at offset 0. It
        // returns false for any later offset, which ends the response short of the announced
        // length.
        res.set_content_provider(
            100000, "text/html", [](size_t offset, size_t, httplib::DataSink& sink) {
                if (offset > 0) return false;
                std::string part =
                    "<html><body style=\"background:#ccc\">" + std::string(2000, 'x');
                sink.write(part.data(), part.size());
                return true;
            });
    });
    // Binds to loopback only; the returned value is the port the system chose.
    m_port = m_server.bind_to_any_port("127.0.0.1");
    // listen_after_bind blocks, so it runs on its own thread. The loop below waits in 5 ms steps
    // until is_running, so Url works as soon as the constructor returns.
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
    while (!m_server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

TestServer::~TestServer() {
    // m_stopping is set first so a /hang handler stops sleeping, then stop unblocks listen, and
    // join waits for the thread.
    m_stopping = true;
    m_server.stop();
    m_thread.join();
}

std::string TestServer::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

// A path never requested answers 0; paths are compared without their query.
int TestServer::Hits(const std::string& path) const {
    std::lock_guard<std::mutex> hold(m_lock);
    auto found = m_hits.find(path);
    return found == m_hits.end() ? 0 : found->second;
}

}  // namespace uitest

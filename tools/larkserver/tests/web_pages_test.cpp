// The web role: the repository's web/ folder has a page for every address the launcher forms
// (every error code, the news forms with and without "autologin/" and their queries, the fall-back
// page and the licence), each readable as a player meets it; usage reports are answered and never
// logged; paths that try to leave the folder, other methods and oversized requests are refused
// while the pages go on being served.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <set>

#include "LogCapture.h"
#include "OsFile.h"
#include "WebPageServer.h"
#include "http_test_support.h"
#include "patch_test_support.h"
#include "server_process_support.h"

namespace {

using hytest::TempDir;
using patchtest::RawHttp;

// Every code the launcher shows an error page for; 149 is asked for as "149a".
std::vector<std::string> ErrorPageNames() {
    std::vector<std::string> names;
    for (int code = 100; code <= 150; ++code) {
        if (code == 107 || code == 124 || code == 126) continue;  // no cause leads to these
        names.push_back(std::to_string(code) + (code == 149 ? "a" : ""));
    }
    return names;
}

// The first match of `pattern`'s group 1 in `text`, or empty.
std::string First(const std::string& text, const char* pattern) {
    std::smatch match;
    return std::regex_search(text, match, std::regex(pattern)) ? match[1].str() : std::string();
}

// The launcher's form of an address once the player has signed in: "autologin/" after the host and
// the web session id in the query.
std::string AutoLogin(const std::string& path) {
    return "/autologin" + path + (path.find('?') != std::string::npos ? "&" : "?") +
           "jsessionid=9f3c0e11d2";
}

// `relative` resolved against the address path `base`, as a browser does it.
std::string ResolveRelative(const std::string& base, const std::string& relative) {
    std::string path = base.substr(0, base.find('?'));
    path = path.substr(0, path.rfind('/') + 1) + relative;
    std::vector<std::string> parts;
    size_t from = 1;
    while (from <= path.size()) {
        size_t slash = path.find('/', from);
        std::string part =
            path.substr(from, slash == std::string::npos ? std::string::npos : slash - from);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (part != ".") {
            parts.push_back(part);
        }
        if (slash == std::string::npos) break;
        from = slash + 1;
    }
    std::string resolved;
    for (const std::string& part : parts) resolved += "/" + part;
    return resolved;
}

struct WebPages : ::testing::Test {
    void SetUp() override { ASSERT_TRUE(server.Start("127.0.0.1", 0)); }
    int Get(const std::string& target, std::string* body = nullptr,
            std::string* headers = nullptr) {
        RawHttp http(server.Port());
        return http.Exchange("GET " + target + " HTTP/1.1\r\nHost: x\r\n\r\n", body, headers);
    }

    WebPageServer server{HY_WEB_SOURCE_DIR};
};

TEST_F(WebPages, EveryErrorCodeHasAPageThatSaysWhatHappenedAndWhatToDo) {
    std::set<std::string> leads;
    for (const std::string& name : ErrorPageNames()) {
        std::string body;
        ASSERT_EQ(Get("/error/" + name + "?message=" + name + ",18,AcctStatus,RET", &body), 200)
            << name;
        EXPECT_EQ(body, ReadFile(std::string(HY_WEB_SOURCE_DIR) + "/error/" + name + ".html"));
        std::string title = First(body, "<title>([^<]+)</title>");
        std::string lead = First(body, "<p class=\"lead\">([^<]+)</p>");
        std::string todo = First(body, "</p>\\s*<p>([^<]+)</p>");
        EXPECT_FALSE(title.empty()) << name;
        EXPECT_TRUE(lead.size() > 20 && lead.back() == '.') << name << ": " << lead;
        EXPECT_TRUE(todo.size() > 10 && todo.back() == '.') << name << ": " << todo;
        EXPECT_TRUE(leads.insert(lead).second) << name << " repeats another page: " << lead;
        EXPECT_EQ(body.find("<script"), std::string::npos) << name;
    }
    // The pages the player meets most often say the things that help.
    std::string wrongPassword, serverDown, diskFull;
    Get("/error/110", &wrongPassword);
    Get("/error/146", &serverDown);
    Get("/error/112", &diskFull);
    EXPECT_NE(wrongPassword.find("Caps Lock"), std::string::npos);
    EXPECT_NE(serverDown.find("try again later"), std::string::npos);
    EXPECT_NE(diskFull.find("Free some space"), std::string::npos);
    // A code no cause leads to has no page of its own; the window falls back on its own.
    EXPECT_EQ(Get("/error/107"), 404);
}

TEST_F(WebPages, NewsFormsResolveWithAndWithoutAutoLoginAndTheirStyleSheetWithThem) {
    const std::string report =
        "?message=patching,18,AcctStatus,NEW,IdType,N,Id,Rowan,MAC,02FC0A0B0C0D,OST,LI";
    const std::vector<std::pair<std::string, std::string>> pages = {
        {"/news", "news.html"},
        {"/news/New" + report, "news/New.html"},
        {"/news/New/patching" + report, "news/New/patching.html"},
        {"/news/New/patchComplete" + report, "news/New/patchComplete.html"},
        {"/news/Paid", "news/Paid.html"},
        {"/fallback.html", "fallback.html"},
        {"/eula.html", "eula.html"},
        {"/English/error.html", "English/error.html"},
    };
    for (const auto& [address, file] : pages) {
        for (const std::string& form : {address, AutoLogin(address)}) {
            std::string body, headers;
            ASSERT_EQ(Get(form, &body, &headers), 200) << form;
            EXPECT_EQ(body, ReadFile(std::string(HY_WEB_SOURCE_DIR) + "/" + file)) << form;
            EXPECT_NE(headers.find("Content-Type: text/html; charset=utf-8"), std::string::npos);
            EXPECT_FALSE(First(body, "<title>([^<]+)</title>").empty()) << form;
            EXPECT_FALSE(First(body, "<p class=\"lead\">([^<]+)</p>").empty()) << form;
            // The page's style sheet, reached from the address the page was asked for.
            std::string sheet = First(body, "<link rel=\"stylesheet\" href=\"([^\"]+)\"");
            ASSERT_FALSE(sheet.empty()) << form;
            std::string css;
            EXPECT_EQ(Get(ResolveRelative(form, sheet), &css), 200) << form << " -> " << sheet;
            std::string image = First(css, "url\\(\"(parchment.jpg)\"\\)");
            EXPECT_EQ(Get(ResolveRelative(ResolveRelative(form, sheet), image)), 200) << form;
        }
    }
    EXPECT_EQ(Get("/news/Old"), 404);
    EXPECT_EQ(Get("/autologinnews"), 404);
}

TEST_F(WebPages, UsageReportsAreAnsweredWithoutBeingLoggedAndQueriesNeverReachTheLog) {
    hytest::ScopedLogCapture capture;
    const std::string report =
        "?message=UserClosed,18,AcctStatus,NEW,IdType,N,Id,Rowan,MAC,"
        "02FC0A0B0C0D,OST,LI,DiskSpace,1234,";
    std::string body;
    EXPECT_EQ(Get("/metrics" + report, &body), 204);
    EXPECT_TRUE(body.empty());
    EXPECT_EQ(Get("/metrics"), 204);
    EXPECT_EQ(server.ReportsAnswered(), 2u);
    // A page asked for with a report and a session id is logged by its path alone.
    EXPECT_EQ(Get(AutoLogin("/news/New/patching" + report)), 200);
    std::string log;
    for (const std::string& text : capture->Texts()) log += text + "\n";
    EXPECT_NE(log.find("GET /autologin/news/New/patching from 127.0.0.1"), std::string::npos)
        << log;
    for (const char* secret : {"metrics", "Rowan", "02FC0A0B0C0D", "message=", "9f3c0e11d2"})
        EXPECT_EQ(log.find(secret), std::string::npos) << secret << " in:\n" << log;

    // Elsewhere, or with no metrics path, the same address is only a missing page.
    WebPageServer quiet(HY_WEB_SOURCE_DIR, "");
    ASSERT_TRUE(quiet.Start("127.0.0.1", 0));
    RawHttp http(quiet.Port());
    EXPECT_EQ(http.Exchange("GET /metrics" + report + " HTTP/1.1\r\nHost: x\r\n\r\n"), 404);
    EXPECT_EQ(quiet.ReportsAnswered(), 0u);
}

TEST(WebPagesFolder, EveryPageReadsWithoutScriptsAndFindsItsStyleAsAFile) {
    // The launcher's own folder shows its pages as files, with no server to resolve addresses.
    for (const char* local : {"default.html", "error.html", "firewall.html", "firewallVista.html"})
        EXPECT_TRUE(HY_OS::FileExists(std::string(HY_WEB_SOURCE_DIR) + "/English/" + local))
            << local;
    size_t pages = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(HY_WEB_SOURCE_DIR)) {
        if (entry.path().extension() != ".html") continue;
        ++pages;
        std::string name = entry.path().string();
        std::string body = ReadFile(name);
        EXPECT_FALSE(First(body, "<title>([^<]+)</title>").empty()) << name;
        EXPECT_FALSE(First(body, "<p class=\"lead\">([^<]+)</p>").empty()) << name;
        EXPECT_NE(body.find("<meta charset=\"utf-8\">"), std::string::npos) << name;
        EXPECT_EQ(body.find("<script"), std::string::npos) << name;
        std::string sheet = First(body, "<link rel=\"stylesheet\" href=\"([^\"]+)\"");
        EXPECT_TRUE(std::filesystem::is_regular_file(entry.path().parent_path() / sheet))
            << name << " -> " << sheet;
    }
    EXPECT_GE(pages, ErrorPageNames().size() + 10);
}

TEST(WebPagesRefuse, PathsOutOfTheFolderOtherMethodsAndOversizedRequests) {
    TempDir dir;
    std::string web = dir / "web";
    HY_OS::CreateDirectories(web + "/error");
    WriteFile(web + "/news.html", "<title>News</title>");
    WriteFile(web + "/error/110.html", "<title>Wrong password</title>");
    WriteFile(web + "/notes.md", "operator's notes");
    WriteFile(dir / "secret.html", "outside");
    ASSERT_EQ(::symlink((dir / "secret.html").c_str(), (web + "/link.html").c_str()), 0);
    ASSERT_EQ(::symlink("error/110.html", (web + "/inside.html").c_str()), 0);
    WebPageServer server(web);
    ASSERT_TRUE(server.Start("127.0.0.1", 0));
    auto exchange = [&](const std::string& request, std::string* body = nullptr) {
        RawHttp http(server.Port());
        return http.Exchange(request, body);
    };
    for (const char* path :
         {"/../secret.html", "/news/../../secret.html", "/%2e%2e/secret.html",
          "/error/..%2f..%2fsecret.html", "/a\\..\\secret.html", "/link", "/link.html",
          "/autologin/../secret.html", "//secret.html", "/error/%00110"}) {
        std::string body;
        EXPECT_EQ(exchange(std::string("GET ") + path + " HTTP/1.1\r\nHost: x\r\n\r\n", &body), 403)
            << path;
        EXPECT_EQ(body.find("outside"), std::string::npos) << path;
    }
    EXPECT_EQ(server.Refused(), 10u);
    // Inside the folder a link is followed; files that are not part of a page are not served.
    EXPECT_EQ(exchange("GET /inside HTTP/1.1\r\nHost: x\r\n\r\n"), 200);
    EXPECT_EQ(exchange("GET /notes.md HTTP/1.1\r\nHost: x\r\n\r\n"), 404);

    EXPECT_EQ(exchange("POST /news HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\n\r\nx"), 405);
    EXPECT_EQ(exchange("DELETE /news HTTP/1.1\r\nHost: x\r\n\r\n"), 405);
    EXPECT_EQ(exchange("GET /news" + std::string(10000, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n"),
              414);
    // A body beyond the limit is read past and refused, never kept.
    EXPECT_EQ(exchange("POST /news HTTP/1.1\r\nHost: x\r\nContent-Length: 70000\r\n\r\n" +
                       std::string(70000, 'x')),
              413);
    EXPECT_EQ(exchange("\x01\x02 nonsense\r\n\r\n"), 400);
    std::string body;
    EXPECT_EQ(exchange("GET /error/110 HTTP/1.1\r\nHost: x\r\n\r\n", &body), 200);
    EXPECT_EQ(body, "<title>Wrong password</title>");
    EXPECT_EQ(exchange("HEAD /news HTTP/1.1\r\nHost: x\r\n\r\n"), 200);

    // A folder that is not there is not served.
    WebPageServer missing(dir / "nothing");
    EXPECT_FALSE(missing.Start("127.0.0.1", 0));
}

TEST(WebPagesProgram, TheWebRoleAloneAndWithinServe) {
    TempDir dir;
    std::vector<std::string> lines;
    pid_t pid = StartServer(
        {"web", "--port", "0", "--web", HY_WEB_SOURCE_DIR, "--log", dir / "LarkServer.Log.txt"}, 2,
        lines);
    ASSERT_GT(pid, 0);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1],
              std::string("larkserver: serving the pages of ") + HY_WEB_SOURCE_DIR + "\n");
    uint16_t port = ListeningPort(lines, "web");
    ASSERT_NE(port, 0);
    {
        RawHttp http(port);
        EXPECT_EQ(http.Exchange("GET /autologin/news?jsessionid=1 HTTP/1.1\r\nHost: x\r\n\r\n"),
                  200);
        EXPECT_EQ(http.Exchange("GET /metrics?message=New HTTP/1.1\r\nHost: x\r\n\r\n"), 204);
    }
    EXPECT_EQ(StopServer(pid), 0);
    // The log holds the page but not the report.
    std::string log = ReadFile(dir / "LarkServer.Log.txt");
    EXPECT_NE(log.find("GET /autologin/news from"), std::string::npos);
    EXPECT_EQ(log.find("message"), std::string::npos);

    lines.clear();
    pid = StartServer({"serve", "--web-port", "0", "--web", HY_WEB_SOURCE_DIR, "--metrics-path",
                       "/usage", "--log", dir / "LarkServer.Log.txt"},
                      2, lines);
    ASSERT_GT(pid, 0);
    port = ListeningPort(lines, "web");
    ASSERT_NE(port, 0);
    {
        RawHttp again(port);
        EXPECT_EQ(again.Exchange("GET /usage?message=New HTTP/1.1\r\nHost: x\r\n\r\n"), 204);
    }
    EXPECT_EQ(StopServer(pid), 0);

    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"serve", "--web-port", "0"},
          {"serve", "--web", HY_WEB_SOURCE_DIR},
          {"web", "--web", HY_WEB_SOURCE_DIR},
          {"web", "--port", "0", "--web", HY_WEB_SOURCE_DIR, "--metrics-path", "metrics"}}) {
        std::vector<std::string> none;
        pid_t refused = StartServer(args, 1, none);
        EXPECT_TRUE(none.empty());
        EXPECT_EQ(StopServer(refused), 2) << args[1];
    }
    std::vector<std::string> none;
    pid_t missing = StartServer(
        {"web", "--port", "0", "--web", dir / "nothing", "--log", dir / "LarkServer.Log.txt"}, 1,
        none);
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(StopServer(missing), 1);
}

}  // namespace

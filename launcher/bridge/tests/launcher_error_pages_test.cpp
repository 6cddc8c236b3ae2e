// Every error page the launcher can be brought to by a real cause, reached the way a player
// reaches it: the launcher with the terminal front-end, its page addresses pointing at larkserver's
// web role serving the repository's web/ folder. Each run checks that the page's title and lead
// sentence reached the terminal and that its address (with the usage report) did not.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "OsEnv.h"
#include "launcher_e2e_support.h"
#include "server_process_support.h"

namespace {

using namespace e2e;

// The text of the first element of `page` that starts with `opening`, tags and entities removed,
// white space collapsed.
std::string ElementText(const std::string& page, const std::string& opening,
                        const std::string& closing) {
    size_t start = page.find(opening);
    if (start == std::string::npos) return std::string();
    start += opening.size();
    std::string text = page.substr(start, page.find(closing, start) - start);
    text = std::regex_replace(text, std::regex("<[^>]*>"), "");
    for (const auto& [entity, character] :
         std::initializer_list<std::pair<const char*, const char*>>{{"&#x27;", "'"},
                                                                    {"&#39;", "'"},
                                                                    {"&quot;", "\""},
                                                                    {"&lt;", "<"},
                                                                    {"&gt;", ">"},
                                                                    {"&amp;", "&"}})
        text = std::regex_replace(text, std::regex(entity), character);
    return std::regex_replace(text, std::regex("\\s+"), " ");
}

// What the player read: every line of the output joined, white space collapsed (the terminal
// wraps the page's text to its width).
std::string Screen(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + " ";
    return std::regex_replace(text, std::regex("\\s+"), " ");
}

// A port on this machine where nothing listens.
uint16_t ClosedPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    uint16_t port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

class ErrorPagesOnTheTerminal : public TerminalEndToEnd {
  protected:
    void SetUp() override {
        TerminalEndToEnd::SetUp();
        std::vector<std::string> lines;
        web = StartServer({"web", "--port", "0", "--web", HY_WEB_SOURCE_DIR, "--log",
                           world->dir.Path() + "/web.log"},
                          2, lines);
        ASSERT_GT(web, 0);
        webPort = ListeningPort(lines, "web");
        ASSERT_NE(webPort, 0);
        site = "http://127.0.0.1:" + std::to_string(webPort) + "/";
    }
    void TearDown() override {
        if (web > 0) StopServer(web);
        TerminalEndToEnd::TearDown();
    }

    // Installs the launcher into `bank` (its notes those of the build: no self-update) with its
    // pages on the web role, and with each `settings` line of its configuration replaced.
    void Install(const std::string& bank, const std::map<std::string, std::string>& settings = {}) {
        world->InstallLauncher(bank, "launcher v1\n");
        std::string path = world->root + "PatchClient/" + bank + "/PatchConfig.xml";
        std::string config;
        ASSERT_TRUE(HY_OS::ReadWholeFile(path, config));
        std::map<std::string, std::string> values = {
            {"NewsURL", "<NewsURL path=\"" + site + "news\"/>"},
            {"PatchErrorURL", "<PatchErrorURL path=\"" + site + "error/\"/>"},
            {"FallBackURL", "<FallBackURL path=\"" + site + "fallback.html\"/>"},
            {"SilentMetricsURL", "<SilentMetricsURL path=\"" + site + "metrics\"/>"},
            {"EulaURL", "<EulaURL path=\"" + site + "eula.html\"/>"}};
        for (const auto& [key, line] : settings) values[key] = line;
        for (const auto& [key, line] : values) {
            config = std::regex_replace(config, std::regex("<" + key + " [^>]*/>"), line);
        }
        ASSERT_TRUE(HY_OS::WriteFileAtomic(path, config));
        HY_OS::SetLastWriteTimeMs(path, 1000000000000);
    }

    // The page of an error code as the web role serves it.
    static std::string ErrorPage(int code) {
        std::string page;
        std::string name = std::to_string(code) + (code == 149 ? "a" : "");
        EXPECT_TRUE(
            HY_OS::ReadWholeFile(std::string(HY_WEB_SOURCE_DIR) + "/error/" + name + ".html", page))
            << name;
        return page;
    }

    // Runs the launcher in `bank` with `input` until the page of each of `codes` has been printed
    // (Enter is pressed when the game is offered, with `play`; `afterFirst` is typed once the
    // first page has been read), then closes its input and checks what reached the terminal and
    // the log.
    void ExpectPages(const std::string& bank, const std::vector<std::string>& args,
                     const std::string& input, const std::vector<int>& codes, bool play = false,
                     const std::string& afterFirst = "") {
        std::vector<std::string> leads;
        for (int code : codes)
            leads.push_back(ElementText(ErrorPage(code), "<p class=\"lead\">", "</p>"));
        int in = -1;
        pid_t runner = world->Launch(bank, args, input, &in);
        ASSERT_GT(runner, 0);
        bool played = !play;
        size_t shown = 0;
        for (uint64_t start = HY_OS::GetMonotonicMs();
             HY_OS::GetMonotonicMs() - start < 60000 && shown < leads.size();) {
            std::string screen = Screen(world->OutputLines());
            if (!played && screen.find("PLAY! Press Enter to play.") != std::string::npos) {
                (void)!::write(in, "\n", 1);
                played = true;
            }
            size_t before = shown;
            while (shown < leads.size() && screen.find(leads[shown]) != std::string::npos) ++shown;
            if (before == 0 && shown > 0 && !afterFirst.empty())
                (void)!::write(in, afterFirst.data(), afterFirst.size());
            HY_OS::SleepMs(20);
        }
        ::close(in);
        DriverRun run;
        EXPECT_TRUE(world->WaitChain(runner, run, 30000));
        SCOPED_TRACE(Dump(run));
        std::string screen = Screen(run.lines);
        std::string log = world->Read("PatchClient/" + bank + "/LarkLauncher.Log.txt");
        for (size_t i = 0; i < codes.size(); ++i) {
            std::string page = ErrorPage(codes[i]);
            std::string name = std::to_string(codes[i]) + (codes[i] == 149 ? "a" : "");
            EXPECT_NE(log.find("GotoPage - " + site + "error/" + name +
                               "?message=" + std::to_string(codes[i]) + ","),
                      std::string::npos)
                << "the launcher did not ask for page " << name;
            EXPECT_NE(screen.find(leads[i]), std::string::npos)
                << "page " << name << ": " << leads[i];
            EXPECT_NE(screen.find(ElementText(page, "<title>", "</title>")), std::string::npos)
                << "page " << name;
        }
        for (const std::string& line : run.lines) {
            EXPECT_EQ(line.find(site), std::string::npos) << line;
            EXPECT_EQ(line.find("message="), std::string::npos) << line;
            EXPECT_EQ(line.find("jsessionid"), std::string::npos) << line;
        }
    }

    pid_t web = -1;
    uint16_t webPort = 0;
    std::string site;
};

// Start-up: without -r the launcher refuses to update (100) and a sign-in is then refused (102);
// a launcher outside PatchClient/BankA or BankB cannot prepare itself (101).
TEST_F(ErrorPagesOnTheTerminal, StartUpRefusals) {
    Install("BankA");
    ExpectPages("BankA", {}, "a\n", {100, 102}, false, "player\nswordfish\n");
    Install("BankC");
    ExpectPages("BankC", {"-r"}, "a\n", {101});
}

// Sign-in: a wrong password, each refusal the login server can give (bans with and without an
// end date), a pass key the server does not know after a relaunch, and a login server that is
// not running.
TEST_F(ErrorPagesOnTheTerminal, SignInFailures) {
    const std::pair<const char*, int> outcomes[] = {
        {"close", 109},       {"auth-down", 129},   {"banned", 130},   {"machine-banned", 133},
        {"auth-banned", 136}, {"quarantined", 137}, {"no-login", 142}, {"mismatch", 149},
    };
    for (const auto& [outcome, code] : outcomes) world->AddAccount(outcome, {"--outcome", outcome});
    // Bans that say until when.
    world->AddAccount("banned-until", {"--outcome", "banned", "--ban", "2027-01-01"});
    world->AddAccount("machine-banned-until",
                      {"--outcome", "machine-banned", "--ban", "2027-01-01"});
    world->StartServers();
    Install("BankA");
    ExpectPages("BankA", {"-r"}, "a\nbanned-until\nswordfish\n", {131});
    ExpectPages("BankA", {"-r"}, "a\nmachine-banned-until\nswordfish\n", {134});
    ExpectPages("BankA", {"-r"}, "a\nplayer\nwrong\n", {110});
    for (const auto& [outcome, code] : outcomes) {
        SCOPED_TRACE(outcome);
        ExpectPages("BankA", {"-r"}, std::string("a\n") + outcome + "\nswordfish\n", {code});
    }
    ExpectPages("BankA", {"-r", "-u:1000", "-p:bogus", "-n:player"}, "a\n", {111});
    world->StopServers();
    ExpectPages("BankA", {"-r"}, "a\nplayer\nswordfish\n", {146});
}

// Patching: the launcher's copy cannot be made where a file stands in its way (116) or on a full
// disk (112); the patch server is not running (119); a file of the game is missing from the
// repository (123).
TEST_F(ErrorPagesOnTheTerminal, PatchFailures) {
    Install("BankA");
    ASSERT_TRUE(HY_OS::WriteFileAtomic(world->root + "PatchClient/BankB", "in the way"));
    ExpectPages("BankA", {"-r"}, "a\nplayer\nswordfish\n", {116});
    std::filesystem::remove_all(world->root + "PatchClient/BankB");

    std::string asan;
    HY_OS::GetEnv("ASAN_OPTIONS", asan);
    ::setenv("LD_PRELOAD", FULL_DISK_PRELOAD, 1);
    // A sanitized launcher accepts a library loaded ahead of its run-time library.
    ::setenv("ASAN_OPTIONS",
             (asan + (asan.empty() ? "" : ":") + "verify_asan_link_order=0").c_str(), 1);
    ExpectPages("BankA", {"-r"}, "a\nplayer\nswordfish\n", {112});
    ::unsetenv("LD_PRELOAD");
    if (asan.empty())
        ::unsetenv("ASAN_OPTIONS");
    else
        ::setenv("ASAN_OPTIONS", asan.c_str(), 1);

    Install("BankA", {{"PatchServerPort",
                       "<PatchServerPort port=\"" + std::to_string(ClosedPort()) + "\"/>"}});
    ExpectPages("BankA", {"-r"}, "a\nplayer\nswordfish\n", {119});

    // The repository lost one of the game's files.
    Install("BankA");
    for (const auto& entry : std::filesystem::directory_iterator(world->repository + "/files"))
        std::filesystem::remove_all(entry.path() / "Readme.txt");
    ExpectPages("BankA", {"-r"}, "a\nplayer\nswordfish\n", {123});
}

// The end of the run: the game patched but the sign-in capped (132); the game's program missing
// when Play is pressed (105).
TEST_F(ErrorPagesOnTheTerminal, GameFailures) {
    world->AddAccount("capped", {"--outcome", "ftp-capped"});
    world->StartServers();
    Install("BankA");
    ExpectPages("BankA", {"-r"}, "a\ncapped\nswordfish\n", {132});
    Install("BankA", {{"GameClientExecutable", "<GameClientExecutable file=\"NoSuchGame\"/>"}});
    ExpectPages("BankA", {"-r"}, "a\nplayer\nswordfish\n", {105}, true);
}

}  // namespace

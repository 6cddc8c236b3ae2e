// The library on a pseudo-terminal: the password without echo, the bars redrawn in place, links,
// and the terminal's modes restored however the window ends.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "OsEnv.h"
#include "OsFile.h"
#include "TempDir.h"
#include "host_runner.h"
#include "test_http_server.h"

namespace {

using termtest::HostRun;
using termtest::HostSetup;
using termtest::PtyHost;

HostSetup PtySetup(const hytest::TempDir& dir, std::vector<std::string> arguments) {
    HostSetup setup;
    setup.arguments = std::move(arguments);
    setup.configHome = dir.Path("config");
    return setup;
}

TEST(TermOnTerminal, ThePasswordIsNotEchoedAndTheBarsAreRedrawnInPlace) {
    hytest::TempDir dir;
    TestHttpServer server;
    server.SetFile("/news", "<title>News</title><p>Read the <a href=\"/faq.html\">FAQ</a>.</p>");
    PtyHost host(PtySetup(dir, {"--report-echo", "--page", server.Url("/news?x=1"), "--log-file",
                                dir.Path("log.txt")}));
    ASSERT_TRUE(host.WaitFor("FAQ")) << host.Output();
    ASSERT_TRUE(host.WaitFor("Username... ")) << host.Output();
    host.Type("alice\n");
    ASSERT_TRUE(host.WaitFor("Password... ")) << host.Output();
    EXPECT_FALSE(host.EchoOn());
    host.Type("pass/word\n");
    ASSERT_TRUE(host.WaitFor("PLAY!")) << host.Output();
    host.Type("\n");
    HostRun run = host.Finish();
    EXPECT_EQ(run.status, 0);
    const std::string& out = run.output;
    // The account name is echoed by the terminal; the password is not.
    EXPECT_NE(out.find("alice"), std::string::npos);
    EXPECT_EQ(out.find("pass/word"), std::string::npos) << out;
    EXPECT_NE(out.find("password-matches"), std::string::npos) << out;
    // The echo was off while the password was typed and is on again after the window.
    size_t off = out.find("> echo off");
    ASSERT_NE(off, std::string::npos) << out;
    size_t ended = out.find("> window ended");
    ASSERT_NE(ended, std::string::npos) << out;
    EXPECT_NE(out.find("> echo on", ended), std::string::npos) << out;
    // Two bar lines redrawn in place: back to the start of the area, each line cleared.
    EXPECT_NE(out.find("\r\033[1A\r\033[2KFile  ["), std::string::npos) << out;
    EXPECT_NE(out.find("Total [" + std::string(24, '#') + "] 100%"), std::string::npos) << out;
    // The page's text is shown, its link a hyperlink; the page's own address is not shown.
    EXPECT_NE(out.find("News\r\n====\r\n\r\nRead the \033]8;;" + server.Url("/faq.html") +
                       "\033\\FAQ\033]8;;\033\\.\r\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("/news?x=1"), std::string::npos) << out;
    // A file name from the server cannot clear the screen or set the title.
    EXPECT_EQ(out.find("\033[2J"), std::string::npos);
    EXPECT_EQ(out.find("\033]0;owned"), std::string::npos);
    EXPECT_NE(out.find("evil[2J]0;owned.wad"), std::string::npos);
}

TEST(TermOnTerminal, ADumbTerminalGetsPlainLines) {
    hytest::TempDir dir;
    HostSetup setup = PtySetup(dir, {});
    setup.terminalType = "dumb";
    PtyHost host(setup);
    ASSERT_TRUE(host.WaitFor("Username... ")) << host.Output();
    host.Type("alice\n");
    ASSERT_TRUE(host.WaitFor("Password... ")) << host.Output();
    host.Type("pass/word\n");
    ASSERT_TRUE(host.WaitFor("PLAY!")) << host.Output();
    host.Type("\n");
    HostRun run = host.Finish();
    EXPECT_NE(run.output.find("Total: Download Complete! 100%"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find('\033'), std::string::npos) << run.output;
    // Still a terminal: the password is not echoed.
    EXPECT_EQ(run.output.find("pass/word"), std::string::npos) << run.output;
}

TEST(TermOnTerminal, ASignalDuringThePasswordRestoresTheEcho) {
    hytest::TempDir dir;
    PtyHost host(PtySetup(dir, {}));
    ASSERT_TRUE(host.WaitFor("Username... ")) << host.Output();
    host.Type("alice\n");
    ASSERT_TRUE(host.WaitFor("Password... ")) << host.Output();
    EXPECT_FALSE(host.EchoOn());
    host.Signal(SIGTERM);
    HostRun run = host.Finish();
    // Ended by the signal, as it would have been without the window...
    EXPECT_EQ(run.status, -1);
    // ...with the terminal as it was.
    EXPECT_TRUE(host.EchoOn());
}

TEST(TermOnTerminal, ALauncherExitingDuringThePasswordLeavesTheEchoOn) {
    hytest::TempDir dir;
    PtyHost host(PtySetup(dir, {"--report-echo", "--exit-in-password"}));
    ASSERT_TRUE(host.WaitFor("Username... ")) << host.Output();
    host.Type("alice\n");
    ASSERT_TRUE(host.WaitFor("> exiting")) << host.Output();
    HostRun run = host.Finish();
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("> echo off"), std::string::npos);
    EXPECT_TRUE(host.EchoOn());
}

TEST(TermOnTerminal, TheEndOfInputOnATerminalClosesTheWindow) {
    hytest::TempDir dir;
    PtyHost host(PtySetup(dir, {"--report-echo"}));
    ASSERT_TRUE(host.WaitFor("Username... ")) << host.Output();
    host.Type("alice\n");
    ASSERT_TRUE(host.WaitFor("Password... ")) << host.Output();
    host.Type("\x04");  // Ctrl-D at the start of a line: end of input
    HostRun run = host.Finish();
    EXPECT_EQ(run.status, 0);
    size_t closed = run.output.find("> OnClose");
    ASSERT_NE(closed, std::string::npos) << run.output;
    EXPECT_NE(run.output.find("> echo on", closed), std::string::npos) << run.output;
}

// Every state a player meets, on a terminal: the licence, the news page of a signed-in player
// (whose address carries the usage report and the web session), the password prompt, progress,
// an error page that cannot be fetched and the local page the launcher falls back to.
class TermSecrets : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(HY_OS::CreateDirectories(m_dir.Path("bank/web/English")));
        ASSERT_TRUE(HY_OS::WriteFileAtomic(m_dir.Path("bank/web/English/error.html"),
                                           "<p>The servers cannot be reached.</p>"));
        m_server.SetFile("/eula.html", "<p>Licence text.</p>");
        m_server.SetFile("/autologin/news", "<title>Larkspur News</title><p>Welcome back.</p>");
    }
    HostRun Run() {
        std::string report =
            "?message=New,18,AcctStatus,NEW,IdType,N,Id,alice,MAC,02FCA1B2C3D4,"
            "OST,LI,PT,24105,CPUFMS,6-167-1,PatchClientID,77,CurrentState,Error110";
        HostSetup setup =
            PtySetup(m_dir, {"--eula", m_server.Url("/eula.html?jsessionid=" + kSession), "--page",
                             m_server.Url("/autologin/news" + report + "&jsessionid=" + kSession),
                             "--error-page", m_server.Url("/patchError/110" + report), "--fallback",
                             m_dir.Path("bank/web/English/error.html"), "--log-file",
                             m_dir.Path("log.txt")});
        setup.directory = m_dir.Path("bank");
        PtyHost host(setup);
        EXPECT_TRUE(host.WaitFor("Licence text.")) << host.Output();
        EXPECT_TRUE(host.WaitFor("[Accept/Decline]")) << host.Output();
        host.Type("Accept\n");
        EXPECT_TRUE(host.WaitFor("Welcome back.")) << host.Output();
        EXPECT_TRUE(host.WaitFor("Username... ")) << host.Output();
        host.Type("alice\n");
        EXPECT_TRUE(host.WaitFor("Password... ")) << host.Output();
        host.Type(std::string(kPassword) + "\n");
        EXPECT_TRUE(host.WaitFor("The servers cannot be reached.")) << host.Output();
        EXPECT_TRUE(host.WaitFor("PLAY!")) << host.Output();
        host.Type("\n");
        return host.Finish();
    }
    // With `masked`, the names of the masked values may be shown.
    static void ExpectNoSecret(const std::string& out, bool masked) {
        for (const char* secret : {kSession.c_str(), kPassword, "AcctStatus", "02FCA1B2C3D4",
                                   "PatchClientID", "CPUFMS", "24105", "Error110"})
            EXPECT_EQ(out.find(secret), std::string::npos) << secret << " in:\n" << out;
        if (masked) return;
        for (const char* key : {"jsessionid", "message="})
            EXPECT_EQ(out.find(key), std::string::npos) << key << " in:\n" << out;
    }
    static inline const std::string kSession = "e0c3d2b1a0f9";
    static constexpr const char* kPassword = "Tr0ub4dor&3";
    hytest::TempDir m_dir;
    TestHttpServer m_server;
};

TEST_F(TermSecrets, NothingOnTheTerminalHoldsTheUsageReportTheSessionOrThePassword) {
    HostRun run = Run();
    EXPECT_EQ(run.status, 0);
    const std::string& out = run.output;
    EXPECT_NE(out.find("Larkspur News"), std::string::npos) << out;
    EXPECT_NE(out.find("The page could not be shown: the server answered 404 (no such page)."),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("> credentials alice password-length 11"), std::string::npos) << out;
    ExpectNoSecret(out, false);
    // They were at hand: the addresses, report and session included, are in the log.
    std::string log;
    ASSERT_TRUE(HY_OS::ReadWholeFile(m_dir.Path("log.txt"), log));
    EXPECT_NE(log.find("jsessionid=" + kSession), std::string::npos) << log;
    EXPECT_NE(log.find("AcctStatus,NEW"), std::string::npos) << log;
    EXPECT_EQ(m_server.RequestCount("/autologin/news"), 1u);
}

TEST_F(TermSecrets, AddressesAskedForAreShownWithTheReportAndSessionMasked) {
    HY_OS::SetEnv("LARK_SHOW_PAGE_ADDRESSES", "1");
    HostRun run = Run();
    HY_OS::UnsetEnv("LARK_SHOW_PAGE_ADDRESSES");
    const std::string& out = run.output;
    EXPECT_NE(
        out.find("Page address: " + m_server.Url("/autologin/news?message=***&jsessionid=***")),
        std::string::npos)
        << out;
    EXPECT_NE(out.find("Page address: " + m_server.Url("/eula.html?jsessionid=***")),
              std::string::npos)
        << out;
    ExpectNoSecret(out, true);
}

}  // namespace

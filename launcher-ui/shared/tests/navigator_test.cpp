// The navigation rules, the Login/Play button's rule and the command sink, shared by every window
// front-end, against a recording host and a recording delegate.
#include "Navigator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "CommandSink.h"
#include "LoginButton.h"
#include "TextConvert.h"

namespace {

using namespace LarkUi;

// The navigator against a recording host and sink.
struct FakeHost : NavigationHost {
    // False makes the navigator keep every address waiting.
    bool exists = true;
    // Each host call as one string, in call order, compared as a whole by the tests.
    std::vector<std::string> calls;
    // What OpenExternally answers, so a test can make the system handler fail.
    bool openResult = true;
    bool BrowserExists() const override { return exists; }
    void Navigate(const std::string& a) override { calls.push_back("Navigate " + a); }
    void Refresh() override { calls.push_back("Refresh"); }
    void ShowBrowser() override { calls.push_back("Show"); }
    void FillLoginFields(const std::u16string& a, const std::u16string& p) override {
        calls.push_back("Fill " + Utf16ToUtf8(a) + "|" + Utf16ToUtf8(p));
    }
    bool OpenExternally(const std::string& a) override {
        calls.push_back("Open " + a);
        return openResult;
    }
};

// Records each command sent through the sink and sets its handled flag from `handled`, true by
// default. The tests expect Send to answer that flag.
struct Recorder {
    std::vector<std::string> commands;
    std::map<std::string, bool> handled;
    CommandDelegate delegate;
    Recorder() {
        delegate.object = this;
        delegate.function = [](void* self, ExeParams& p) {
            auto* r = static_cast<Recorder*>(self);
            r->commands.push_back(p.command);
            p.handled = r->handled.count(p.command) ? r->handled[p.command] : true;
        };
    }
    // Only the fallback chain's commands, in order, without the log lines.
    std::vector<std::string> Browses() const {
        std::vector<std::string> out;
        for (const auto& c : commands)
            if (c.rfind("Browse", 0) == 0) out.push_back(c);
        return out;
    }
};

TEST(Navigator, WaitsForTheRunningPageAndKeepsOnlyTheLastWaitingAddress) {
    FakeHost host;
    Recorder rec;
    CommandSink sink;
    sink.SetDelegate(&rec.delegate);
    Navigator nav(host, sink);
    nav.GotoPage("http://a/1", false);
    nav.GotoPage("http://a/2", false);
    nav.GotoPage("http://a/3", false);
    // The second and third addresses wait; only the first reaches the web view.
    EXPECT_EQ(host.calls, (std::vector<std::string>{"Navigate http://a/1"}));
    nav.OnDocumentComplete("http://a/1");
    EXPECT_EQ(host.calls,
              (std::vector<std::string>{"Navigate http://a/1", "Show", "Navigate http://a/3"}));
    EXPECT_TRUE(nav.Navigating());
    nav.GotoPage("http://a/4", true);
    EXPECT_EQ(host.calls.back(), "Navigate http://a/4") << "an immediate request is never deferred";
    // commands[0] is the log of the first navigation; the second GotoPage logged its deferral.
    EXPECT_EQ(rec.commands[1], "Log|Status|Setting next URL http://a/2");

    // The empty immediate address holds the browser and ends navigation. Completing a/4 then
    // neither shows, navigates nor refreshes, since the current address is still a/4.
    nav.GotoPage("", true);
    EXPECT_TRUE(nav.BrowserHeld());
    host.calls.clear();
    nav.OnDocumentComplete("http://a/4");
    EXPECT_EQ(host.calls, std::vector<std::string>{}) << "a held browser is never shown";

    FakeHost missing;
    missing.exists = false;
    Navigator early(missing, sink);
    // With no web view even an immediate request waits, and the host is never called.
    early.GotoPage("http://a/5", true);
    EXPECT_EQ(early.PendingUrl(), "http://a/5");
    EXPECT_TRUE(missing.calls.empty());
}

TEST(Navigator, RefreshesOnceWhenAnAutologinPageLoadsAnotherAddress) {
    FakeHost host;
    CommandSink sink;
    Navigator nav(host, sink);
    nav.GotoPage("http://h/autologin/news?jsessionid=1", false);
    // The addresses differ only after '?', so there is no Refresh. This completion also ends
    // navigation, so the next GotoPage navigates at once.
    nav.OnDocumentComplete("http://h/autologin/news?other");
    EXPECT_EQ(std::count(host.calls.begin(), host.calls.end(), "Refresh"), 0)
        << "differs after '?' only";
    nav.GotoPage("http://h/autologin/news?jsessionid=1", false);
    nav.OnDocumentComplete("http://h/login");
    EXPECT_EQ(std::count(host.calls.begin(), host.calls.end(), "Refresh"), 1);
    EXPECT_FALSE(nav.Navigating());
    nav.GotoPage("http://h/news", false);
    nav.OnDocumentComplete("http://h/other");
    EXPECT_EQ(std::count(host.calls.begin(), host.calls.end(), "Refresh"), 1)
        << "no autologin, no refresh";
}

TEST(Navigator, FailuresWalkTheFallbackChainInOrder) {
    FakeHost host;
    Recorder rec;
    CommandSink sink;
    sink.SetDelegate(&rec.delegate);
    Navigator nav(host, sink);
    nav.SetStaticTried();                      // a start without an EULA
    rec.handled["BrowseStaticError"] = false;  // refused outside the ready state
    // The first error sends BrowseFallBack. The next two try BrowseStaticError, are refused, and
    // so stay on that step.
    for (int i = 0; i < 3; ++i) nav.OnNavigateError("http://a/news", 404);
    rec.handled["BrowseStaticError"] = true;
    // Accepted this time, so the static error step is done.
    nav.OnNavigateError("http://a/news", 404);
    // After that, a failing page without "firewall" sends BrowseFirewall, and the failing firewall
    // page itself sends nothing.
    nav.OnNavigateError("file:///web/English/error.html", -1);
    nav.OnNavigateError("file:///web/English/firewall.html", -1);
    EXPECT_EQ(rec.Browses(),
              (std::vector<std::string>{"BrowseFallBack", "BrowseStaticError", "BrowseStaticError",
                                        "BrowseStaticError", "BrowseFirewall"}));
    nav.ResetFallback();
    nav.OnNavigateError("http://a/news", 404);
    EXPECT_EQ(rec.Browses().back(), "BrowseFallBack") << "the Login action starts the chain again";

    Recorder eula;
    CommandSink eulaSink;
    eulaSink.SetDelegate(&eula.delegate);
    Navigator withEula(host, eulaSink);
    for (int i = 0; i < 4; ++i) withEula.OnNavigateError("http://a/eula", 500);
    EXPECT_EQ(eula.Browses(), (std::vector<std::string>{"BrowseFallBack", "BrowseStatic",
                                                        "BrowseStaticError", "BrowseFirewall"}));
}

TEST(Navigator, PatcherLinksFillTheFieldsAndAreNeverFollowed) {
    FakeHost host;
    CommandSink sink;
    Navigator nav(host, sink);
    EXPECT_TRUE(nav.OnBeforeNavigate("patcher:LoginComplete@alice,s3cret"));
    EXPECT_TRUE(nav.OnBeforeNavigate("patcher:LoginComplete@bob"));
    // A patcher link without LoginComplete is cancelled without filling anything.
    EXPECT_TRUE(nav.OnBeforeNavigate("patcher:Other@x,y"));
    EXPECT_FALSE(nav.OnBeforeNavigate("http://a/page"));
    EXPECT_EQ(host.calls, (std::vector<std::string>{"Fill alice|s3cret", "Fill bob|bob"}));
    host.openResult = false;
    // OnNewWindow passes on OpenExternally's answer, so false lets the web view open the window.
    EXPECT_FALSE(nav.OnNewWindow("http://a/new")) << "the web view opens it when the system cannot";
}

TEST(CommandSink, LogLinesKeepPercentSignsOfTheirArgumentsAndAreCut) {
    Recorder rec;
    CommandSink sink;
    EXPECT_FALSE(sink.Send("Tick")) << "no delegate: dropped";
    sink.SetDelegate(&rec.delegate);
    // Only the format is expanded; the argument's % signs are copied as plain text.
    sink.LogToLauncher("Status", "Web page %s document has completed loading", "http://a/%d%s");
    sink.LogToLauncher("Status", "%s", std::string(9000, 'x').c_str());
    EXPECT_EQ(rec.commands[0], "Log|Status|Web page http://a/%d%s document has completed loading");
    // The test expects a long log line to be cut to 8191 characters, prefix included.
    EXPECT_EQ(rec.commands[1].size(), 8191u);
}

// The button accepts the licence, then signs in, then plays; every sign-in or play starts the
// page's fallback chain anew, and before the first mode it does nothing.
TEST(LoginButton, AcceptsTheLicenceThenSignsInThenPlays) {
    Recorder rec;
    CommandSink sink;
    sink.SetDelegate(&rec.delegate);
    std::vector<std::string> steps;
    // Each callback records how many commands had been sent when it ran, which shows its order
    // against the commands.
    auto press = [&](DialogMode mode, bool playReady) {
        PressLoginButton(
            mode, playReady, sink,
            [&] { steps.push_back("reset " + std::to_string(rec.commands.size())); },
            [&] { steps.push_back("login fields " + std::to_string(rec.commands.size())); });
    };
    // ModeInitial sends nothing and calls neither callback, whatever playReady is.
    press(ModeInitial, false);
    press(ModeInitial, true);
    EXPECT_TRUE(rec.commands.empty());
    EXPECT_TRUE(steps.empty());

    press(ModeEula, false);
    press(ModeLogin, false);
    press(ModeProgress, false);
    press(ModeProgress, true);
    press(ModeLogin, true);
    EXPECT_EQ(rec.commands,
              (std::vector<std::string>{"InitDialog", "Login", "Login", "Play", "Play"}));
    // The account fields follow the licence's command; the chain is reset before each command.
    EXPECT_EQ(steps, (std::vector<std::string>{"login fields 1", "reset 1", "reset 2", "reset 3",
                                               "reset 4"}));
}

}  // namespace

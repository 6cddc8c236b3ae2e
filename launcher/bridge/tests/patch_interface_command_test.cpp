// The window's commands as the bridge receives them through its delegate, with the recording
// window library bound in this process.
#include <gtest/gtest.h>

#include <algorithm>

#include "LogCapture.h"
#include "HYThread.h"
#include "OsEnv.h"
#include "OsFile.h"
#include "OsHttp.h"
#include "OsProcess.h"
#include "PatchClientConfig.h"
#include "PlayerSettings.h"
#include "TempDir.h"
#include "UserRegistryStore.h"
#include "bridge_test_support.h"

namespace {

using bridgetest::Send;
using bridgetest::TestBridge;

// Each test gets a fresh temp folder with a PatchClient/BankA folder for the bridge's launcher
// path, a config filled with known addresses, and a cleared call list on the shared recording
// window. TearDown puts XDG_CONFIG_HOME back as it was.
class BridgeCommands : public ::testing::Test {
protected:
    void SetUp() override {
        // The trailing slash lets every later path be built by plain concatenation.
        root = dir.Path() + "/";
        HY_OS::CreateDirectories(root + "PatchClient/BankA");
        config.HomeURL = "http://home.example/";
        config.RegistrationURL = "http://register.example/";
        // Left empty on purpose: ButtonsOpenTheirAddressesWhenSet relies on ClickAccount opening
        // nothing when its address is unset.
        config.MyAccountURL = "";
        config.FallBackURL = "http://fallback.example/";
        config.Language = "English";
        // The key under which Stored and Store, and the bridge, keep the player's settings.
        config.GameSpecificRegistry = "Software\\Halcyra\\Larkspur";
        // The recording window's list lives for the whole process, so it is cleared before each
        // test; otherwise WindowCalls would also return earlier tests' calls.
        bridgetest::ClearWindowCalls(window);
        // The player's settings go to a store of the test's own.
        if (HY_OS::GetEnv("XDG_CONFIG_HOME", savedConfigHome)) hadConfigHome = true;
        // The old value is saved first, and GetEnv reports whether it existed, so TearDown can
        // restore either the value or its absence.
        HY_OS::SetEnv("XDG_CONFIG_HOME", dir.Path("config"));
    }
    // An unset variable is unset again rather than set to an empty string, which would not be the
    // same environment.
    void TearDown() override {
        if (hadConfigHome)
            HY_OS::SetEnv("XDG_CONFIG_HOME", savedConfigHome);
        else
            HY_OS::UnsetEnv("XDG_CONFIG_HOME");
    }
    std::string Stored(const std::string& name) {
        std::string value;
        return UserRegistryStore(UserRegistryStore::DefaultPath()).ReadString(config.GameSpecificRegistry, name, value)
                   ? value
                   : "<none>";
    }
    // Writes a value for the bridge to find later, as the settings program would.
    void Store(const std::string& name, const std::string& value) {
        UserRegistryStore(UserRegistryStore::DefaultPath()).WriteString(config.GameSpecificRegistry, name, value);
    }
    // The launcher path lies inside BankA, and the bank's web pages and settings program are then
    // looked up in that folder.
    std::unique_ptr<TestBridge> MakeBridge(const LaunchOptions& options = {}) {
        return std::make_unique<TestBridge>(root + "PatchClient/BankA/LarkLauncher", options, window);
    }

    hytest::TempDir dir;
    std::string root;
    PatchClientConfig config;
    // A reference to the one recording window library in this process; every bridge in these tests
    // reports to it.
    WindowLibrary& window = bridgetest::RecordingWindow();
    std::string savedConfigHome;
    // Tells TearDown whether to restore the saved value or unset the variable.
    bool hadConfigHome = false;
};

// SplitCommand drops empty fields and keeps spaces inside a field, so "Log||Status|a b|" gives
// three fields. Send reports a command with at least one field as handled, even the unknown
// "SomethingNew". "||" and "" split to nothing and are not handled.
TEST_F(BridgeCommands, TextsAreSplitAtBarsAndMarkedHandled) {
    EXPECT_EQ(CPatchInterface::SplitCommand("Log||Status|a b|"), (std::vector<std::string>{"Log", "Status", "a b"}));
    EXPECT_TRUE(CPatchInterface::SplitCommand("|||").empty());
    EXPECT_TRUE(CPatchInterface::SplitCommand(nullptr).empty());
    auto bridge = MakeBridge();
    EXPECT_TRUE(Send(*bridge, "Tick"));
    EXPECT_TRUE(Send(*bridge, "SomethingNew|1"));
    EXPECT_FALSE(Send(*bridge, "||"));
    EXPECT_FALSE(Send(*bridge, ""));
}

// Only plain decimal digits up to 4194303 are accepted. Signs, suffixes, a leading space,
// exponents, the empty string and anything from 4194304 up are refused.
TEST_F(BridgeCommands, DownloadLimitRates) {
    uint32_t kbps = 99;
    EXPECT_TRUE(CPatchInterface::ParseDownloadLimit("0", kbps));
    EXPECT_EQ(kbps, 0u);
    EXPECT_TRUE(CPatchInterface::ParseDownloadLimit("250", kbps));
    EXPECT_EQ(kbps, 250u);
    EXPECT_TRUE(CPatchInterface::ParseDownloadLimit("4194303", kbps));
    EXPECT_EQ(kbps, 4194303u);
    // Set to 7 so the loop can show that a refused rate leaves the output untouched.
    kbps = 7;
    for (const char* bad : {"", "-1", "12k", " 5", "4194304", "99999999999", "1e3"}) {
        EXPECT_FALSE(CPatchInterface::ParseDownloadLimit(bad, kbps)) << bad;
        EXPECT_EQ(kbps, 7u) << bad;
    }
}

// The limit lives in HY_OS for the whole process, so it is saved first and restored at the end;
// otherwise later tests would run with a limit.
TEST_F(BridgeCommands, TheDownloadLimitCommandSetsTheLimitOfEveryTransfer) {
    auto bridge = MakeBridge();
    uint32_t before = HY_OS::DownloadRateLimit();
    hytest::ScopedLogCapture capture;
    EXPECT_TRUE(Send(*bridge, "SetDownloadLimit|250"));
    EXPECT_EQ(HY_OS::DownloadRateLimit(), 250u);
    // Exactly one line in this form is logged for an accepted rate.
    EXPECT_EQ(capture->Count("Download rate limit set to 250 KB/s"), 1);
    // A bad rate changes nothing.
    Send(*bridge, "SetDownloadLimit|fast");
    // A missing rate counts as a bad rate too. That is why two lines with the "not changed" prefix
    // are expected, one per refused command.
    Send(*bridge, "SetDownloadLimit");
    EXPECT_EQ(HY_OS::DownloadRateLimit(), 250u);
    EXPECT_EQ(capture->CountPrefix("Download rate limit not changed: bad rate"), 2);
    // Zero lifts the limit and logs its own message instead of "set to 0 KB/s".
    Send(*bridge, "SetDownloadLimit|0");
    EXPECT_EQ(HY_OS::DownloadRateLimit(), 0u);
    EXPECT_EQ(capture->Count("Download rate limit removed"), 1);
    HY_OS::SetDownloadRateLimit(before);
}

// An accepted rate is also written under kDownloadLimitValue, and ChooseTransferSettings reads it
// back as downloadLimitKbps.
TEST_F(BridgeCommands, TheDownloadLimitIsKeptForTheNextStart) {
    auto bridge = MakeBridge();
    uint32_t before = HY_OS::DownloadRateLimit();
    Send(*bridge, "SetDownloadLimit|250");
    EXPECT_EQ(Stored(kDownloadLimitValue), "250");
    // What the next launcher (the relaunch from the other bank) starts with.
    EXPECT_EQ(ChooseTransferSettings(UserRegistryStore(UserRegistryStore::DefaultPath()), config.GameSpecificRegistry)
                  .downloadLimitKbps,
              250u);
    Send(*bridge, "SetDownloadLimit|fast");
    // A refused rate leaves the stored "250" as it was.
    EXPECT_EQ(Stored(kDownloadLimitValue), "250");
    Send(*bridge, "SetDownloadLimit|0");
    // Zero is stored as "0", not erased, so the next start also runs without a limit.
    EXPECT_EQ(Stored(kDownloadLimitValue), "0");
    HY_OS::SetDownloadRateLimit(before);
}

// The settings program here is a script that only touches a marker file. The test itself writes
// the values the program would have chosen.
TEST_F(BridgeCommands, TheSettingsChosenInTheSettingsProgramApplyWhenItEnds) {
    std::string program = root + "PatchClient/BankA/SetupPanel";
    std::string marker = root + "settings-ran";
    ASSERT_TRUE(HY_OS::WriteFileAtomic(program, "#!/bin/sh\ntouch '" + marker + "'\n"));
    ASSERT_TRUE(HY_OS::MakeExecutable(program));
    // The environment variable is cleared and the live limit set to 0, so a 77 seen later can only
    // come from the stored value.
    HY_OS::UnsetEnv("LARK_MAX_DOWNLOAD_KBPS");
    uint32_t before = HY_OS::DownloadRateLimit();
    HY_OS::SetDownloadRateLimit(0);
    auto bridge = MakeBridge();
    // With realProcesses set, the script really runs, as the marker file checked at the end shows.
    bridge->realProcesses = true;
    // What the program would have written.
    Store(kDownloadLimitValue, "77");
    Store(kDownloadSessionsValue, "3");
    hytest::ScopedLogCapture capture;
    Send(*bridge, "ClickConfig");
    // Nothing is read while the program runs.
    EXPECT_EQ(HY_OS::DownloadRateLimit(), 0u);
    // Ticks are sent until the bridge notices the program's end and applies 77. The 5000-pass
    // bound makes a program that never ends fail the test instead of hanging it.
    for (int i = 0; i < 5000 && HY_OS::DownloadRateLimit() != 77u; ++i) Send(*bridge, "Tick");
    EXPECT_EQ(HY_OS::DownloadRateLimit(), 77u);
    EXPECT_EQ(capture->Count("Download rate limit set to 77 KB/s"), 1);
    // The stored session count is only reported, not applied: the line pairs the stored 3 with the
    // bridge's current SessionCount().
    EXPECT_EQ(capture->Count("Download sessions: 3 from the next start (" + std::to_string(bridge->SessionCount()) +
                             " now)"),
              1);
    EXPECT_TRUE(HY_OS::FileExists(marker));
    HY_OS::SetDownloadRateLimit(before);
}

// Each OnPCPrepareGamePatch reads kVerifyFilesValue, and "1" turns on VerifyAll. OnPCGamePatched
// clears both the flag and the stored value, writing "0", so a later prepare does not verify
// again.
TEST_F(BridgeCommands, AVerifyRequestIsHandedToTheGamePatchAndWithdrawnWhenItCompletes) {
    auto bridge = MakeBridge();
    hytest::ScopedLogCapture capture;
    bridge->OnPCPrepareGamePatch();
    EXPECT_FALSE(bridge->VerifyAll());
    Store(kVerifyFilesValue, "1");
    bridge->OnPCPrepareGamePatch();
    EXPECT_TRUE(bridge->VerifyAll());
    // The reason is logged once, at the prepare that found the request.
    EXPECT_EQ(capture->Count("Checking every game file: the player asked for it in the settings"), 1);
    // A patch that has not completed keeps the request for the next one.
    EXPECT_EQ(Stored(kVerifyFilesValue), "1");
    bridge->OnPCGamePatched();
    EXPECT_FALSE(bridge->VerifyAll());
    EXPECT_EQ(Stored(kVerifyFilesValue), "0");
    bridge->OnPCPrepareGamePatch();
    EXPECT_FALSE(bridge->VerifyAll());

    // The window's "VerifyFiles" (the terminal's /verify) asks the same of the next game patch.
    Send(*bridge, "VerifyFiles");
    EXPECT_EQ(Stored(kVerifyFilesValue), "1");
    bridge->OnPCPrepareGamePatch();
    EXPECT_TRUE(bridge->VerifyAll());
}

// The text is logged exactly as sent, so "%d" and "%s" show up literally instead of being read as
// format directives. The unknown level "Loud" drops its line, and a Log with a level but no text
// is also sent.
TEST_F(BridgeCommands, LogLinesKeepTheirPercentSignsAndUnknownLevelsAreDropped) {
    auto bridge = MakeBridge();
    hytest::ScopedLogCapture capture;
    Send(*bridge, "Log|Status|loaded %d pages %s");
    Send(*bridge, "Log|Error|navigation failed");
    Send(*bridge, "Log|Loud|never logged");
    Send(*bridge, "Log|Status");
    EXPECT_EQ(capture->Count("loaded %d pages %s"), 1);
    EXPECT_EQ(capture->Count("navigation failed"), 1);
    EXPECT_EQ(capture->Count("never logged"), 0);
    int errorLevel = 0;
    // Finds the error line by its text and keeps its level, to check that "Error" maps to
    // LL_Error.
    for (const LogRecord& record : capture->Records())
        if (std::string(record.text) == "navigation failed") errorLevel = record.level;
    EXPECT_EQ(errorLevel, LL_Error);
}

// The jsessionid value in a window's log line is masked before it is logged. The loop checks that
// no record at all, of any level, still holds the raw id.
TEST_F(BridgeCommands, AWindowLogLineNamingAPageLosesItsSessionId) {
    auto bridge = MakeBridge();
    hytest::ScopedLogCapture capture;
    Send(*bridge, "Log|Status|Navigate(http://web.example/autologin/news?x=1&jsessionid=SECRET7&y=2)");
    EXPECT_EQ(capture->Count("Navigate(http://web.example/autologin/news?x=1&jsessionid=***&y=2)"), 1);
    for (const LogRecord& record : capture->Records())
        EXPECT_EQ(std::string(record.text).find("SECRET7"), std::string::npos) << record.text;
}

// Every jsessionid value is replaced by "***", up to the next "&" or ")" or the end of the text.
// This holds for two ids in one text and also for an empty value.
TEST(BridgeMasking, EverySessionIdInATextIsMasked) {
    EXPECT_EQ(CPatchInterface::MaskedForLog("no id here"), "no id here");
    EXPECT_EQ(CPatchInterface::MaskedForLog("a?jsessionid=S1"), "a?jsessionid=***");
    EXPECT_EQ(CPatchInterface::MaskedForLog("a?jsessionid=S1&b=2 then c?jsessionid=S2)"),
              "a?jsessionid=***&b=2 then c?jsessionid=***)");
    EXPECT_EQ(CPatchInterface::MaskedForLog("jsessionid="), "jsessionid=***");
}

// Home and Register open their addresses. Account has the empty MyAccountURL, so opened holds two
// entries. The account click is still logged as "Manage Account".
TEST_F(BridgeCommands, ButtonsOpenTheirAddressesWhenSet) {
    auto bridge = MakeBridge();
    hytest::ScopedLogCapture capture;
    Send(*bridge, "ClickHome");
    Send(*bridge, "ClickRegister");
    Send(*bridge, "ClickAccount");
    EXPECT_EQ(bridge->opened, (std::vector<std::string>{"http://home.example/", "http://register.example/"}));
    EXPECT_EQ(capture->Count("User clicked the **Home** Button"), 1);
    EXPECT_EQ(capture->Count("User clicked the **Manage Account** Button"), 1);
}

// Lang.txt says German. The loop below shows that config.Language takes that value once the
// program's end has been noticed.
TEST_F(BridgeCommands, ConfigStartsTheSettingsProgramOnceAndNoticesItsEnd) {
    std::string marker = root + "settings-ran";
    std::string program = root + "PatchClient/BankA/SetupPanel";
    ASSERT_TRUE(HY_OS::WriteFileAtomic(program, "#!/bin/sh\ntouch '" + marker + "'\n"));
    ASSERT_TRUE(HY_OS::MakeExecutable(program));
    ASSERT_TRUE(HY_OS::WriteFileAtomic(root + "Lang.txt", "German"));
    auto bridge = MakeBridge();
    bridge->realProcesses = true;
    EXPECT_EQ(bridge->SettingsProgram(), program);
    Send(*bridge, "ClickConfig");
    Send(*bridge, "ClickConfig");  // still running (or not yet noticed): not started twice
    // The second click did not add a start, so started holds one entry.
    ASSERT_EQ(bridge->started.size(), 1u);
    EXPECT_EQ(bridge->started[0].program, program);
    // Beside a window (not the terminal front-end) it gets a console window of its own.
    EXPECT_EQ(bridge->started[0].console, HY_OS::SC_Own);
    // Its end is noticed on a later tick, which reads the language file again.
    for (int i = 0; i < 5000 && config.Language != "German"; ++i) Send(*bridge, "Tick");
    EXPECT_EQ(config.Language, "German");
    EXPECT_TRUE(HY_OS::FileExists(marker));
    // The window was told when the program opened and when it ended (a terminal front-end then
    // leaves the terminal to it), once each.
    std::vector<std::string> told;
    // Keeps only the window's SettingsProgramOpen calls: one opening, one closing, in that order.
    for (const std::string& call : bridgetest::WindowCalls(window))
        if (call.rfind("SettingsProgramOpen|", 0) == 0) told.push_back(call);
    EXPECT_EQ(told, (std::vector<std::string>{"SettingsProgramOpen|1", "SettingsProgramOpen|0"}));
    // Deleting the marker means that a marker seen again at the end proves the second run.
    HY_OS::DeleteFile(marker);
    // Once the end has been noticed, a further click starts the program again.
    Send(*bridge, "ClickConfig");
    EXPECT_EQ(bridge->started.size(), 2u);
    // A window sleeping on the loop's wait source sends no Tick until the loop has work: while
    // the program is open the loop wakes by itself a few times a second and notices its end.
    ASSERT_TRUE(HY_OS::WriteFileAtomic(root + "Lang.txt", "French"));
    // While the program is open, this thread's loop must have a timer due within 250 ms. The
    // blocking passes below then wake by themselves, about 200 × 250 ms = 50 s at most, instead of
    // waiting for a Tick.
    int timeout = HYThread::Current()->NextTimeoutMs();
    ASSERT_GE(timeout, 0) << "without a timer the blocking passes below would never end";
    ASSERT_LE(timeout, 250);
    HYThread* loop = HYThread::Current();
    // Runs the loop directly, with no Tick sent, until the rereading of Lang.txt shows French.
    for (int i = 0; i < 200 && config.Language != "French"; ++i) loop->RunOnce(true, true);
    EXPECT_EQ(config.Language, "French");
    EXPECT_TRUE(HY_OS::FileExists(marker));
}

TEST_F(BridgeCommands, LoginHandsTheWindowsFieldsToTheSignIn) {
    auto bridge = MakeBridge();
    // The window's fields hold these values; GetUserNameAndPassword hands them to the bridge.
    bridgetest::SetCredentials(window, u"player", u"swordfish");
    // Not initialised: the patch client refuses to start, which shows error page 102.
    config.PatchErrorURL = "http://errors.example/";
    EXPECT_TRUE(Send(*bridge, "Login"));
    std::vector<std::string> calls = bridgetest::WindowCalls(window);
    ASSERT_FALSE(calls.empty());
    // The sign-in first asks the window for its fields.
    EXPECT_EQ(calls.front(), "GetUserNameAndPassword");
    bool errorPage = false;
    // Looks for any GotoPage to the error address followed by "102?"; the query after it is not
    // checked.
    for (const std::string& call : calls) errorPage = errorPage || call.rfind("GotoPage|http://errors.example/102?", 0) == 0;
    EXPECT_TRUE(errorPage);
    EXPECT_EQ(bridge->CurrentStateText(), "Error102");
    EXPECT_EQ(bridge->CurrentPage(), PK_Error);
}

// Pages are taken from BankA/web/English, since config.Language is English, and each GotoPage
// carries the immediate flag 1.
TEST_F(BridgeCommands, StaticPagesComeFromTheRunningBank) {
    auto bridge = MakeBridge();
    Send(*bridge, "BrowseFirewall");
    // With osCode 108, BrowseFirewall shows firewallVista.html instead of firewall.html.
    bridge->osCode = 108;
    Send(*bridge, "BrowseFirewall");
    // Outside the ready state the static error page is not shown and the command is not handled;
    // the plain static page is shown in the same state.
    EXPECT_FALSE(Send(*bridge, "BrowseStaticError"));
    EXPECT_EQ(bridge->CurrentPage(), PK_Firewall);
    EXPECT_TRUE(Send(*bridge, "BrowseStatic"));
    EXPECT_EQ(bridge->CurrentPage(), PK_Static);
    // BrowseFallBack opens FallBackURL and records the page as PK_Error.
    EXPECT_TRUE(Send(*bridge, "BrowseFallBack"));
    EXPECT_EQ(bridge->CurrentPage(), PK_Error);
    std::vector<std::string> pages;
    for (const std::string& call : bridgetest::WindowCalls(window))
        if (call.rfind("GotoPage|", 0) == 0) pages.push_back(call);
    const std::string web = "GotoPage|" + root + "PatchClient/BankA/web/English/";
    EXPECT_EQ(pages, (std::vector<std::string>{web + "firewall.html|1", web + "firewallVista.html|1",
                                               web + "default.html|1", "GotoPage|http://fallback.example/|1"}));
}

TEST_F(BridgeCommands, ALanguageWithoutLocalPagesIsShownTheEnglishOnes) {
    const std::string web = root + "PatchClient/BankA/web/";
    HY_OS::CreateDirectories(web + "English");
    HY_OS::CreateDirectories(web + "German");
    for (const char* page : {"default.html", "firewall.html"})
        ASSERT_TRUE(HY_OS::WriteFileAtomic(web + "English/" + page, "<title>English</title>"));
    ASSERT_TRUE(HY_OS::WriteFileAtomic(web + "German/default.html", "<title>Deutsch</title>"));
    auto bridge = MakeBridge();
    // Clears the window's calls, sends the command and returns the address of the first GotoPage.
    // substr(9) drops "GotoPage|" and rfind('|') drops the flag, so
    // "GotoPage|/w/English/default.html|1" gives "/w/English/default.html".
    auto shown = [&](const std::string& language, const char* command) {
        config.Language = language;
        bridgetest::ClearWindowCalls(window);
        Send(*bridge, command);
        for (const std::string& call : bridgetest::WindowCalls(window))
            if (call.rfind("GotoPage|", 0) == 0) return call.substr(9, call.rfind('|') - 9);
        return std::string();
    };
    // A language's own page is shown; a page its folder lacks, or a language without a folder,
    // gets the English page.
    EXPECT_EQ(shown("German", "BrowseStatic"), web + "German/default.html");
    // German has its own default.html but no firewall.html, so the English firewall page is shown.
    EXPECT_EQ(shown("German", "BrowseFirewall"), web + "English/firewall.html");
    EXPECT_EQ(shown("French", "BrowseFirewall"), web + "English/firewall.html");
    // An empty language also falls back to the English folder.
    EXPECT_EQ(shown("", "BrowseStatic"), web + "English/default.html");
    // A name that would lead out of the web folder is never used as a folder.
    HY_OS::CreateDirectories(root + "PatchClient/BankA/elsewhere");
    ASSERT_TRUE(HY_OS::WriteFileAtomic(root + "PatchClient/BankA/elsewhere/default.html", "x"));
    // "../elsewhere" holds a default.html, yet the English page is shown.
    EXPECT_EQ(shown("../elsewhere", "BrowseStatic"), web + "English/default.html");
    // With no English page either, the language's own address is asked for (and the window
    // reports it missing).
    bridge->osCode = 108;
    // French has no folder and English has no firewallVista.html, so the French address is still
    // the one sent.
    EXPECT_EQ(shown("French", "BrowseFirewall"), web + "French/firewallVista.html");
}

// With kIgnoreWaitSourceVariable set, InstallTickWaitSource returns false and makes no window
// call. Once it is unset, exactly one SetTickWaitSource call is made.
TEST_F(BridgeCommands, TheWindowGetsTheLoopsWaitSourceUnlessSwitchedOff) {
    auto bridge = MakeBridge();
    HY_OS::SetEnv(CPatchInterface::kIgnoreWaitSourceVariable, "1");
    EXPECT_FALSE(bridge->InstallTickWaitSource());
    HY_OS::UnsetEnv(CPatchInterface::kIgnoreWaitSourceVariable);
    EXPECT_TRUE(bridgetest::WindowCalls(window).empty());
    ASSERT_TRUE(bridge->InstallTickWaitSource());
    std::vector<std::string> calls = bridgetest::WindowCalls(window);
    ASSERT_EQ(calls.size(), 1u);
    // The descriptor of this thread's loop.
    EXPECT_EQ(calls[0], "SetTickWaitSource|" + std::to_string(HYThread::Current()->WaitDescriptor()));
    EXPECT_NE(calls[0], "SetTickWaitSource|-1");
    // Ticks are still handled after the wait source is installed.
    EXPECT_TRUE(Send(*bridge, "Tick"));
}

// The partial window lacks IFnGotoPage. Its calls are cleared after the bridge is built, so only
// the calls made by the two steps below remain.
TEST_F(BridgeCommands, AMissingExportIsReportedAndSkipped) {
    TestBridge bridge(root + "PatchClient/BankA/LarkLauncher", {}, bridgetest::PartialWindow());
    bridgetest::ClearWindowCalls(bridgetest::PartialWindow());
    testing::internal::CaptureStderr();
    bridge.GotoPage("http://news.example/", PK_News, true);
    bridge.OnDisplayErrorMessage(0);
    std::string message = testing::internal::GetCapturedStderr();
    EXPECT_NE(message.find("GotoPage: Function IFnGotoPage was not found in"), std::string::npos) << message;
    // The page is still recorded as requested, and the other exports go on working.
    EXPECT_EQ(bridge.CurrentPage(), PK_News);
    // OnDisplayErrorMessage(0) still reaches HomeButtonFocus, the only call this window recorded.
    EXPECT_EQ(bridgetest::WindowCalls(bridgetest::PartialWindow()), std::vector<std::string>{"HomeButtonFocus"});
}

// The last two fields are speed and seconds left, -1 until known. Between the two reports,
// 5,200,000 bytes came in over 1000 ms, giving 5,200,000 B/s. The remaining 474,800,000 bytes then
// take about 91.3 s, printed as 91.
TEST_F(BridgeCommands, ByteCountsReachTheWindowWithSpeedAndTimeLeftOnceKnownAndGoWithTheStage) {
    auto bridge = MakeBridge();
    bridge->nowMs = 50000;
    bridge->OnReportBytesToUI(0, 480'000'000, 1000);
    bridge->nowMs = 51000;
    bridge->OnReportBytesToUI(5'200'000, 480'000'000, 5'201'000);
    // The total percent is not touched: it is the patcher's own, and travels in usage reports.
    EXPECT_EQ(bridge->TotalProgress(), 0);
    // ST_Completed clears the progress: the window gets 0|0|-1|-1, and LastByteProgress is reset
    // too.
    bridge->OnReportPatchingStateToUI(ST_Completed);
    std::vector<std::string> bytes;
    for (const std::string& call : bridgetest::WindowCalls(window))
        if (call.rfind("ReportByteProgress|", 0) == 0) bytes.push_back(call);
    EXPECT_EQ(bytes, (std::vector<std::string>{"ReportByteProgress|0|480000000|-1|-1",
                                               "ReportByteProgress|5200000|480000000|5200000|91",
                                               "ReportByteProgress|0|0|-1|-1"}));
    EXPECT_EQ(bridge->LastByteProgress().bytesTotal, 0u);
}

// The byte count stays at 1000 while nowMs moves on one second at a time. stalledSeconds stays 0
// up to 14 seconds and then counts the seconds since the last change: 15, then 16.
TEST_F(BridgeCommands, FifteenSecondsWithoutAByteTellTheWindowTheSecondsWaitedUntilBytesFlowAgain) {
    auto bridge = MakeBridge();
    bridge->nowMs = 1000;
    bridge->OnReportBytesToUI(1000, 9000, 1000);
    for (uint64_t second = 1; second <= 16; ++second) {
        bridge->nowMs = 1000 + second * 1000;
        bridge->OnReportBytesToUI(1000, 9000, 1000);
        EXPECT_EQ(bridge->LastByteProgress().stalledSeconds, second >= 15 ? second : 0u) << second;
    }
    bridge->nowMs += 300;
    // Any growth in bytesDone, here 1200, resets the count to 0.
    bridge->OnReportBytesToUI(1200, 9000, 1200);
    EXPECT_EQ(bridge->LastByteProgress().stalledSeconds, 0u);
    EXPECT_EQ(bridge->LastByteProgress().bytesDone, 1200u);
}

// IFnReportByteProgress is optional, so its absence writes nothing to stderr. The progress is
// still kept in LastByteProgress, and the window is not called for it.
TEST_F(BridgeCommands, AWindowWithoutTheByteExportIsNotToldAboutIt) {
    TestBridge bridge(root + "PatchClient/BankA/LarkLauncher", {}, bridgetest::PartialWindow());
    bridgetest::ClearWindowCalls(bridgetest::PartialWindow());
    testing::internal::CaptureStderr();
    bridge.OnReportBytesToUI(100, 200, 100);
    bridge.OnDisplayErrorMessage(0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(bridge.LastByteProgress().bytesDone, 100u);
    EXPECT_EQ(bridgetest::WindowCalls(bridgetest::PartialWindow()),
              std::vector<std::string>{"HomeButtonFocus"});
}

}  // namespace

// The Win32 window under Wine on a virtual display: the dialog is opened through the exports with
// a recording delegate, every export's effect is read back from the controls by id, synthesised
// keys and clicks act on it, and each mode is saved as a picture.
#include <gtest/gtest.h>
// Windows.h first, commctrl.h needs its types.
// clang-format off
#include <windows.h>
#include <commctrl.h>
// clang-format on

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "ResourceIds.h"
#include "Screenshot.h"
#include "WindowDriver.h"

namespace {

namespace S = WindowExportSymbols;

// Wine takes a path from the root as one on the drive of the current folder; Z: is the root of the
// Linux file system.
std::string WinePath(const std::string& path) { return path[0] == '/' ? "Z:" + path : path; }

// Creates the picture folder on each call; when it already exists, the failing call is ignored.
std::string ScreenshotPath(const char* name) {
    CreateDirectoryA(WinePath(SCREENSHOT_DIR).c_str(), nullptr);
    return WinePath(std::string(SCREENSHOT_DIR) + "/" + name);
}

// Saves the dialog's picture and checks that it is not a blank window: a good share of it differs
// from the dialog's background colour.
void SaveAndCheckPicture(HWND dialog, const char* name, Picture* kept = nullptr) {
    // ASSERT_GT leaves this helper at once on failure, so a too-narrow capture is neither saved
    // nor checked further.
    Picture picture = CaptureWindow(dialog);
    ASSERT_GT(picture.width, 300);
    EXPECT_TRUE(SavePng(picture, ScreenshotPath(name))) << name;
    COLORREF face = GetSysColor(COLOR_BTNFACE);
    // Packs the system button-face colour as 0xRRGGBB; for example, RGB(240,240,240) gives
    // 0xF0F0F0.
    uint32_t background = (GetRValue(face) << 16) | (GetGValue(face) << 8) | GetBValue(face);
    double share = ShareUnlike(picture, background, 8);
    // More than 3% of the picture must differ from the background, or the window counts as blank.
    EXPECT_GT(share, 0.03) << name << ": the window looks blank";
    // The picture is handed to the caller only after it was saved and checked.
    if (kept) *kept = std::move(picture);
}

// Each test gets its own registry key, named after the test. The key is deleted before and after
// the test, so a remembered name never carries over from one test to the next.
class Win32Window : public ::testing::Test {
  protected:
    void SetUp() override {
        // An ASSERT in SetUp skips the test body when the library did not load.
        ASSERT_TRUE(driver.Loaded()) << LARK_WIN32_LIBRARY;
        key = "Software\\LarkspurTests\\" +
              std::string(::testing::UnitTest::GetInstance()->current_test_info()->name());
        DeleteKey(key);
    }
    void TearDown() override { DeleteKey(key); }
    // Waits a few ticks so that queued input has been handled.
    static WindowDriver::Step Pause(int ticks) {
        // Steps are stored and copied as callables, so the countdown lives in a shared counter
        // that every copy uses. With Pause(20), calls 1 to 19 return false and the 20th returns
        // true.
        auto left = std::make_shared<int>(ticks);
        return [left] { return --*left <= 0; };
    }
    WindowDriver driver;
    std::string key;
};

TEST_F(Win32Window, EveryExportIsThere) {
    // Only checks that each symbol resolves; the void() signature is never called.
    for (const char* symbol : S::kAll) EXPECT_NE(driver.Export<void()>(symbol), nullptr) << symbol;
}

TEST_F(Win32Window, LoginProgressAndPlayThroughExportsAndInput) {
    WindowDriver& d = driver;
    // Leaves both strings empty but with room for at least 512 code units before the credentials
    // export fills them; they are checked after the run.
    std::u16string name(512, u'\0'), secret(512, u'\0');
    name.clear();
    secret.clear();
    name.reserve(512);
    secret.reserve(512);
    Picture progressPicture;
    // The steps run in order. A step that returns false is called again later, so the waiting
    // lambdas hold the sequence until their condition holds.
    std::vector<WindowDriver::Step> steps = {
        [&] { return d.Dialog() != nullptr && IsWindowVisible(d.Dialog()); },
        Pause(20),
        [&] {
            wchar_t title[64] = {};
            GetWindowTextW(d.Dialog(), title, 64);
            EXPECT_EQ(std::wstring(title), L"Larkspur");
            // The account field has the focus, so its cue is cleared; the password field shows its.
            EXPECT_EQ(GetFocus(), d.Item(IDC_USERNAME));
            EXPECT_EQ(d.Text(IDC_USERNAME), L"");
            EXPECT_EQ(d.Text(IDC_PASSWORD), L"Password...");
            // A password character of 0 means the cue is drawn as plain text, not masked.
            EXPECT_EQ(SendMessageW(d.Item(IDC_PASSWORD), EM_GETPASSWORDCHAR, 0, 0), 0)
                << "the password cue is readable";
            EXPECT_EQ(d.Text(IDC_LOGIN), L"Login");
            EXPECT_EQ(d.Text(IDC_SETTINGS), L"Settings");
            EXPECT_EQ(d.Text(IDC_LOADING), L"Loading...");
            EXPECT_EQ(d.Text(IDC_REMEMBER_LABEL), L"Remember Username");
            for (int id : {IDC_USERNAME, IDC_PASSWORD, IDC_LOGIN, IDC_SETTINGS, IDC_LOADING,
                           IDC_REMEMBER, IDC_REMEMBER_LABEL})
                EXPECT_TRUE(d.Visible(id)) << id;
            EXPECT_FALSE(d.Visible(IDC_FILE_PROGRESS));
            EXPECT_FALSE(d.Visible(IDC_TOTAL_PROGRESS));
            EXPECT_FALSE(d.Visible(IDC_BROWSER)) << "hidden until a page has loaded";
            EXPECT_EQ(GetWindowLongW(d.Item(IDC_REMEMBER), GWL_STYLE) & BS_PUSHLIKE, 0)
                << "no skin: a plain check box";
            SaveAndCheckPicture(d.Dialog(), "win32-login.png");
            // Moving the focus to the password field should bring back the account cue and clear
            // the password cue, which the next step checks.
            d.Click(IDC_PASSWORD);
            return true;
        },
        Pause(20),
        [&] {
            EXPECT_EQ(d.Text(IDC_USERNAME), L"Username...")
                << "the cue comes back without the focus";
            EXPECT_EQ(d.Text(IDC_PASSWORD), L"") << "the cue goes when the field has the focus";
            d.Click(IDC_USERNAME);
            return true;
        },
        Pause(20),
        [&] {
            // The space in the typed name checks that the field drops spaces.
            d.Type(L"ali ce");
            return true;
        },
        Pause(20),
        [&] {
            EXPECT_EQ(d.Text(IDC_USERNAME), L"alice") << "the space is removed";
            d.Click(IDC_PASSWORD);
            return true;
        },
        Pause(20),
        [&] {
            // Once the password field has the focus and no cue, it masks its input with '*'.
            EXPECT_EQ(SendMessageW(d.Item(IDC_PASSWORD), EM_GETPASSWORDCHAR, 0, 0), L'*');
            d.Type(L"s3 cret");
            d.Click(IDC_REMEMBER_LABEL);  // the label ticks the box
            return true;
        },
        // Input travels through the X server: the steps wait for its effect.
        [&] { return SendMessageW(d.Item(IDC_REMEMBER), BM_GETCHECK, 0, 0) == BST_CHECKED; },
        [&] {
            d.Click(IDC_REMEMBER_LABEL);  // and clears it again
            return true;
        },
        [&] { return SendMessageW(d.Item(IDC_REMEMBER), BM_GETCHECK, 0, 0) == BST_UNCHECKED; },
        [&] {
            // After the label has ticked and cleared the box, a click on the box itself ticks it
            // again; step 272 checks it stays ticked.
            d.Click(IDC_REMEMBER);
            return true;
        },
        Pause(20),
        [&] {
            EXPECT_EQ(d.Text(IDC_PASSWORD), L"s3cret") << "the space is removed";
            EXPECT_EQ(SendMessageW(d.Item(IDC_REMEMBER), BM_GETCHECK, 0, 0), BST_CHECKED);
            d.Click(IDC_PASSWORD);
            return true;
        },
        Pause(10),
        [&] {
            // Enter in the password field is what records the "Login" action in the expected list.
            d.Key(VK_RETURN);  // in the password field: Login
            d.Key(VK_ESCAPE);  // never closes the window
            d.Wheel();
            return true;
        },
        Pause(20),
        [&] {
            EXPECT_NE(d.Dialog(), nullptr) << "Escape closed the window";
            // Fills name and secret with the current field contents; they are compared with
            // "alice" and "s3cret" after the run.
            d.Export<decltype(IFnGetUserNameAndPassword)>(S::kGetUserNameAndPassword)(name, secret);
            std::wstring stored;
            EXPECT_TRUE(ReadUserName(key, stored));
            EXPECT_EQ(stored, L"alice") << "written at once when ticked";
            d.Export<decltype(IFnShowProgressControls)>(S::kShowProgressControls)();
            d.Export<decltype(IFnConnectToLogin)>(S::kConnectToLogin)();
            // false selects the "Patching" prefix, true the "Scanning" one (see 323). This
            // 34-character path is shown as "..." plus its last 25 characters.
            d.Export<decltype(IFnReportFileProgress)>(S::kReportFileProgress)(
                "Data/a-rather-long-folder/Root.wad", 40, false);
            d.Export<decltype(IFnReportTotalProgress)>(S::kReportTotalProgress)(70);
            return true;
        },
        Pause(10),
        [&] {
            EXPECT_TRUE(d.Visible(IDC_FILE_PROGRESS));
            EXPECT_TRUE(d.Visible(IDC_TOTAL_PROGRESS));
            EXPECT_FALSE(d.Visible(IDC_USERNAME));
            EXPECT_FALSE(d.Visible(IDC_PASSWORD));
            EXPECT_FALSE(d.Visible(IDC_REMEMBER));
            EXPECT_FALSE(d.Visible(IDC_LOADING));
            EXPECT_FALSE(d.Enabled(IDC_REMEMBER));
            EXPECT_EQ(SendMessageW(d.Item(IDC_FILE_PROGRESS), PBM_GETPOS, 0, 0), 40);
            EXPECT_EQ(SendMessageW(d.Item(IDC_TOTAL_PROGRESS), PBM_GETPOS, 0, 0), 70);
            EXPECT_EQ(d.Text(IDC_LOGIN), L"PLAY!");
            EXPECT_FALSE(d.Enabled(IDC_LOGIN));
            EXPECT_EQ(d.Text(IDC_FILE_PROGRESS), L"Patching : ...ther-long-folder/Root.wad");
            EXPECT_EQ(d.Text(IDC_TOTAL_PROGRESS), L"Total Progress");
            SaveAndCheckPicture(d.Dialog(), "win32-progress.png", &progressPicture);
            // A second call changes nothing.
            d.Export<decltype(IFnShowProgressControls)>(S::kShowProgressControls)();
            EXPECT_EQ(SendMessageW(d.Item(IDC_TOTAL_PROGRESS), PBM_GETPOS, 0, 0), 70);
            // Each status export overwrites the file bar's text, as the following checks show.
            d.Export<decltype(IFnConnectToLogin)>(S::kConnectToLogin)();
            EXPECT_EQ(d.Text(IDC_FILE_PROGRESS), L"Logging in...");
            d.Export<decltype(IFnPatchingPatchClient)>(S::kPatchingPatchClient)();
            EXPECT_EQ(d.Text(IDC_FILE_PROGRESS), L"Connecting to Patch Server...");
            d.Export<decltype(IFnLaunchingNewPatchClient)>(S::kLaunchingNewPatchClient)();
            EXPECT_EQ(d.Text(IDC_FILE_PROGRESS), L"Launching New Patch Client...");
            d.Export<decltype(IFnReportFileProgress)>(S::kReportFileProgress)(
                "1234567890123456789012345", 100, true);
            EXPECT_EQ(d.Text(IDC_FILE_PROGRESS), L"Scanning : 1234567890123456789012345")
                << "25 characters are shown whole";
            d.Export<decltype(IFnLaunchingGameClient)>(S::kLaunchingGameClient)();
            EXPECT_EQ(d.Text(IDC_TOTAL_PROGRESS), L"Download Complete!");
            EXPECT_EQ(d.Text(IDC_FILE_PROGRESS), L"");
            // Ready to play enables the PLAY! button, which step 334 checks.
            d.Export<decltype(IFnReadyToPlay)>(S::kReadyToPlay)();
            return true;
        },
        Pause(10),
        [&] {
            EXPECT_TRUE(d.Enabled(IDC_LOGIN));
            SaveAndCheckPicture(d.Dialog(), "win32-ready.png");
            // Space on the enabled PLAY! button records "Play"; the Settings click after it
            // records "ClickConfig".
            d.Key(VK_SPACE);  // with play ready: Play
            return true;
        },
        Pause(20),
        [&] {
            d.Click(IDC_SETTINGS);
            return true;
        },
        Pause(20),
        [&] {
            // Switching back to login mode restores the remembered name and puts the focus on the
            // password field.
            d.Export<decltype(IFnShowLoginControls)>(S::kShowLoginControls)();
            EXPECT_EQ(d.Text(IDC_USERNAME), L"alice") << "the remembered name comes back";
            EXPECT_EQ(GetFocus(), d.Item(IDC_PASSWORD));
            // The close request must reach the delegate as "OnClose". Because OnClose is answered
            // as unhandled (see 359), the window stays up.
            PostMessageW(d.Dialog(), WM_SYSCOMMAND, SC_CLOSE, 0);
            return true;
        },
        Pause(20),
        [&] {
            EXPECT_NE(d.Dialog(), nullptr) << "the launcher left the close unhandled";
            d.Export<decltype(IFnPostQuitMessage)>(S::kPostQuitMessage)();
            return true;
        },
    };
    // The recording delegate reports OnClose as not handled, so only PostQuitMessage ends this
    // run.
    d.handled["OnClose"] = false;
    d.Run(key, "", steps);
    EXPECT_FALSE(d.timedOut) << d.stuckAt;
    EXPECT_EQ(d.Dialog(), nullptr);
    // The order is part of the check: no action comes from typing, Escape or the wheel.
    EXPECT_EQ(d.Actions(), (std::vector<std::string>{"PreInitDialog", "InitDialog", "Login", "Play",
                                                     "ClickConfig", "OnClose"}));
    EXPECT_EQ(name, u"alice");
    EXPECT_EQ(secret, u"s3cret");
    std::wstring stored;
    EXPECT_TRUE(ReadUserName(key, stored));
    // The name is stored again when the window closes, in addition to the write made when the box
    // was ticked.
    EXPECT_EQ(stored, L"alice") << "written again when the window closed";
    EXPECT_GT(d.ticks, 10);

    // The progress picture against the kept reference, with a tolerance for font rendering.
    Picture reference;
    std::string referencePath = WinePath(std::string(REFERENCE_DIR) + "/win32-progress.png");
    // A missing reference picture is a failure, not a skip. Otherwise the share returned for
    // tolerance 48 must stay below 0.05.
    if (LoadPng(referencePath, reference)) {
        EXPECT_LT(ShareDifferent(progressPicture, reference, 48), 0.05)
            << "the progress screen differs from " << REFERENCE_DIR << "/win32-progress.png";
    } else {
        ADD_FAILURE() << "no reference picture " << referencePath;
    }
}

TEST_F(Win32Window, EulaShowsOnlyAcceptAndDeclineAndDeclineEndsWithoutACommand) {
    WindowDriver& d = driver;
    std::vector<WindowDriver::Step> accept = {
        [&] { return d.Dialog() != nullptr && IsWindowVisible(d.Dialog()); },
        Pause(10),
        [&] {
            // With an EULA address, the two buttons act as Accept and Decline, and the login and
            // progress controls stay hidden.
            EXPECT_EQ(d.Text(IDC_LOGIN), L"Accept");
            EXPECT_EQ(d.Text(IDC_SETTINGS), L"Decline");
            for (int id : {IDC_USERNAME, IDC_PASSWORD, IDC_REMEMBER, IDC_REMEMBER_LABEL,
                           IDC_FILE_PROGRESS, IDC_TOTAL_PROGRESS})
                EXPECT_FALSE(d.Visible(id)) << id;
            EXPECT_TRUE(d.Visible(IDC_LOADING));
            SaveAndCheckPicture(d.Dialog(), "win32-eula.png");
            // Accept switches the window to login mode without recording any action.
            d.Click(IDC_LOGIN);
            return true;
        },
        Pause(20),
        [&] {
            EXPECT_EQ(d.Text(IDC_LOGIN), L"Login");
            EXPECT_TRUE(d.Visible(IDC_USERNAME));
            d.Export<decltype(IFnPostQuitMessage)>(S::kPostQuitMessage)();
            return true;
        },
    };
    // Port 9 on the local host refuses the connection, so the EULA page can never load.
    d.Run(key, "http://127.0.0.1:9/eula.html", accept);
    EXPECT_FALSE(d.timedOut) << d.stuckAt;
    // The EULA address is refused by the port it names: the failure chain starts as well.
    auto withoutBrowse = [](std::vector<std::string> actions) {
        actions.erase(
            std::remove_if(actions.begin(), actions.end(),
                           [](const std::string& a) { return a.rfind("Browse", 0) == 0; }),
            actions.end());
        return actions;
    };
    EXPECT_EQ(withoutBrowse(d.Actions()),
              (std::vector<std::string>{"PreInitDialog", "InitDialog"}));

    WindowDriver declining;
    std::vector<WindowDriver::Step> decline = {
        [&] { return declining.Dialog() != nullptr && IsWindowVisible(declining.Dialog()); },
        Pause(10),
        [&] {
            declining.Click(IDC_SETTINGS);
            return true;
        },
    };
    // A fresh driver is used for Decline; the run must end through Decline itself, since no step
    // posts a quit.
    declining.Run(key, "http://127.0.0.1:9/eula.html", decline, 0, 15000);
    EXPECT_FALSE(declining.timedOut) << "Decline did not end the window";
    // After Decline, only PreInitDialog is recorded: there is neither InitDialog nor any command.
    EXPECT_EQ(withoutBrowse(declining.Actions()), (std::vector<std::string>{"PreInitDialog"}));
}

TEST_F(Win32Window, RememberedNameAndLanguageFileAndBadRegistryKey) {
    // A language file in UTF-16 with its byte-order mark replaces texts; the window reads it from
    // "<exe base name>\<language>.lang" below the current folder.
    char folder[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, folder);
    CreateDirectoryA("LangTest", nullptr);
    // Lines after the header come in groups: an id, "-", and the text. The test expects ids 102
    // and 115 to replace the Login and remember-label texts.
    std::u16string text = u"header\r\n102\r\n-\r\nAnmelden\r\n115\r\n-\r\nName merken\r\n";
    std::string bytes = "\xFF\xFE";
    // Writes UTF-16 little-endian after the FF FE mark; for example, 'h' (0x0068) becomes the
    // bytes 68 00.
    for (char16_t c : text) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    std::ofstream("LangTest/Deutsch.lang", std::ios::binary) << bytes;
    // The same in UTF-16 without the mark: read a byte per character, odd texts and no crash.
    std::string unmarked = bytes.substr(2);
    std::ofstream("LangTest/Odd.lang", std::ios::binary) << unmarked;
    auto initialize = driver.Export<decltype(IFnInitialize)>(S::kInitialize);
    // "Odd" is loaded first and "Deutsch" second, so the texts checked in the window come from the
    // marked file.
    initialize("LangTest", "Odd");
    initialize("LangTest", "Deutsch");

    HKEY created = nullptr;
    // Widens the key byte by byte, which is enough for its ASCII characters.
    std::wstring wideKey(key.begin(), key.end());
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, wideKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &created, nullptr),
              ERROR_SUCCESS);
    const wchar_t bob[] = L"bob";
    // sizeof bob counts the terminator: 4 wide characters, or 8 bytes.
    RegSetValueExW(created, L"UserName", 0, REG_SZ, reinterpret_cast<const BYTE*>(bob), sizeof bob);
    RegCloseKey(created);

    WindowDriver& d = driver;
    std::vector<WindowDriver::Step> steps = {
        [&] { return d.Dialog() != nullptr && IsWindowVisible(d.Dialog()); },
        Pause(5),
        [&] {
            EXPECT_EQ(d.Text(IDC_LOGIN), L"Anmelden");
            EXPECT_EQ(d.Text(IDC_REMEMBER_LABEL), L"Name merken");
            EXPECT_EQ(d.Text(IDC_SETTINGS), L"Settings") << "from the string table";
            EXPECT_EQ(d.Text(IDC_USERNAME), L"bob");
            // A remembered name ticks the remember box on open.
            EXPECT_EQ(SendMessageW(d.Item(IDC_REMEMBER), BM_GETCHECK, 0, 0), BST_CHECKED);
            EXPECT_EQ(GetFocus(), d.Item(IDC_PASSWORD)) << "a remembered name: the password next";
            d.Export<decltype(IFnPostQuitMessage)>(S::kPostQuitMessage)();
            return true;
        },
    };
    d.Run(key, "", steps);
    EXPECT_FALSE(d.timedOut) << d.stuckAt;
    DeleteFileA("LangTest/Deutsch.lang");
    DeleteFileA("LangTest/Odd.lang");
    RemoveDirectoryA("LangTest");
    initialize("LangTest", "Missing");  // a missing file leaves the table as it was

    // A key that cannot be opened (a name part longer than the registry allows): logged, and the
    // window works on with an empty name.
    WindowDriver bad;
    // A 300-character name part is longer than the registry's 255-character limit for a key name,
    // so opening the key fails.
    std::string badKey = "Software\\" + std::string(300, 'k');
    std::vector<WindowDriver::Step> badSteps = {
        [&] { return bad.Dialog() != nullptr && IsWindowVisible(bad.Dialog()); },
        [&] {
            EXPECT_EQ(bad.Text(IDC_PASSWORD), L"Password...");
            EXPECT_EQ(bad.Text(IDC_USERNAME), L"") << "no remembered name";
            bad.Export<decltype(IFnPostQuitMessage)>(S::kPostQuitMessage)();
            return true;
        },
    };
    bad.Run(badKey, "", badSteps);
    EXPECT_FALSE(bad.timedOut);
    // The error is only found in the logged commands; the window still opens with an empty name.
    EXPECT_TRUE(bad.Logged("Log|Error|Error in trying to access the user name registry. Code: "))
        << ::testing::PrintToString(bad.commands);
}

TEST_F(Win32Window, PagesWithoutTheHtmlEngineAndRefusedAddresses) {
    WindowDriver& d = driver;
    auto gotoPage = d.Export<decltype(IFnGotoPage)>(S::kGotoPage);
    std::vector<WindowDriver::Step> steps = {
        [&] { return d.Dialog() != nullptr && IsWindowVisible(d.Dialog()); },
        [&] {
            // The javascript: address must be refused. The two later addresses are requested while
            // a navigation may still be running.
            gotoPage("javascript:alert(1)", true);
            gotoPage("http://127.0.0.1:9/news.html", false);
            gotoPage("http://127.0.0.1:9/later.html", false);
            return true;
        },
        Pause(50),
        [&] {
            EXPECT_TRUE(d.Visible(IDC_LOADING)) << "no page has loaded: Loading... stays";
            SaveAndCheckPicture(d.Dialog(), "win32-loading.png");
            // Closed while a navigation runs.
            d.Export<decltype(IFnPostQuitMessage)>(S::kPostQuitMessage)();
            return true;
        },
    };
    d.Run(key, "", steps);
    EXPECT_FALSE(d.timedOut) << d.stuckAt;
    // Whether the browser control exists decides which set of log lines is expected.
    bool created = !d.Logged("The web browser control could not be created");
    std::cout << "[ browser  ] " << (created ? "control created" : "control could not be created")
              << "\n";
    for (const std::string& c : d.commands)
        if (c.find("browser") != std::string::npos || c.find("URL") != std::string::npos ||
            c.find("Navigate") != std::string::npos || c.find("Browse") == 0)
            std::cout << "[ browser  ] " << c << "\n";
    if (created) {
        // The refused address counts as a failed navigation, which leaves the navigation running:
        // the later requests wait.
        EXPECT_TRUE(d.Logged("Log|Error|Refused to show the address javascript:alert(1)"));
        EXPECT_EQ(d.Actions(),
                  (std::vector<std::string>{"PreInitDialog", "InitDialog", "BrowseFallBack"}));
        EXPECT_TRUE(d.Logged("Setting next URL http://127.0.0.1:9/news.html"));
        EXPECT_TRUE(d.Logged("Setting next URL http://127.0.0.1:9/later.html"));
    } else {
        // The browser-missing path: every request is kept as the waiting one.
        EXPECT_TRUE(d.Logged("Setting next URL javascript:alert(1)"));
        EXPECT_TRUE(d.Logged("Setting next URL http://127.0.0.1:9/later.html"));
    }
}

TEST_F(Win32Window, AWaitSourceLetsTheIdleWindowSleep) {
    WindowDriver& d = driver;
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    TickWaitSource source;
    // The event handle travels in the int descriptor field.
    source.descriptor = static_cast<int>(reinterpret_cast<intptr_t>(event));
    // Every wait on the source is told to last at most 200 ms.
    source.timeoutMs = [](void*) { return 200; };
    auto setSource = d.Export<decltype(IFnSetTickWaitSource)>(S::kSetTickWaitSource);
    int ticksBefore = 0;
    DWORD started = 0;
    int freeTicks = 0;
    std::vector<WindowDriver::Step> steps = {
        [&] { return d.Dialog() != nullptr && IsWindowVisible(d.Dialog()); },
        [&] {
            started = GetTickCount();
            ticksBefore = d.ticks;
            return true;
        },
        [&] {
            // Returning false for a second measures how many Ticks the idle window gets without a
            // source.
            if (GetTickCount() - started < 1000) return false;
            freeTicks = d.ticks - ticksBefore;  // without a source: a Tick whenever idle
            setSource(source);
            ticksBefore = d.ticks;
            started = GetTickCount();
            return true;
        },
        [&] {
            if (GetTickCount() - started < 1000) return false;
            int sleepingTicks = d.ticks - ticksBefore;
            EXPECT_LT(sleepingTicks, 20) << "the idle window kept ticking";
            // With the source set, the idle window must tick fewer than 20 times a second, and at
            // least five times less often than without it.
            EXPECT_GT(freeTicks, 5 * sleepingTicks);
            ticksBefore = d.ticks;
            started = GetTickCount();
            // An auto-reset event, so one wait that sees the signal also clears it.
            SetEvent(event);  // the launcher's loop has work: a Tick at once
            return true;
        },
        [&] {
            if (d.ticks == ticksBefore) return false;
            // 150 ms is below the 200 ms timeout, so a Tick this soon shows that the signal, not
            // the timeout, woke the loop.
            EXPECT_LT(GetTickCount() - started, 150u) << "the signalled handle was not waited on";
            setSource(TickWaitSource{});
            d.Export<decltype(IFnPostQuitMessage)>(S::kPostQuitMessage)();
            return true;
        },
    };
    d.Run(key, "", steps);
    // Cleared again after Run, in case the run stopped before the last step cleared it.
    setSource(TickWaitSource{});
    CloseHandle(event);
    EXPECT_FALSE(d.timedOut) << d.stuckAt;
}

}  // namespace

namespace {

// A page of the web folder: the control is asked for it, and either shows it or, under Wine without
// its HTML engine, never completes it; which of the two happens is printed.
TEST_F(Win32Window, ALocalPageCompletesOrIsToldAsNeverCompleting) {
    CreateDirectoryA("web", nullptr);
    std::ofstream("web/page.html")
        << "<html><body style='background:#2a6'><h1>Larkspur news</h1></body></html>";
    char folder[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, folder);
    // An absolute Windows path to the page written above, below the current folder.
    std::string page = std::string(folder) + "\\web\\page.html";
    WindowDriver& d = driver;
    auto gotoPage = d.Export<decltype(IFnGotoPage)>(S::kGotoPage);
    DWORD started = 0;
    bool loadingShown = false, laterKept = false;
    std::vector<WindowDriver::Step> steps = {
        [&] { return d.Dialog() != nullptr && IsWindowVisible(d.Dialog()); },
        [&] {
            gotoPage(page, false);
            started = GetTickCount();
            return true;
        },
        [&] {
            // Waits for one of the three outcomes to be logged, or gives up after 30 s.
            bool done = d.Logged("document has completed loading") ||
                        d.Logged("has not completed loading") || d.Logged("has no HTML engine");
            return done || GetTickCount() - started > 30000;
        },
        Pause(5),
        [&] {
            loadingShown = d.Visible(IDC_LOADING) && !d.Visible(IDC_BROWSER);
            gotoPage("http://127.0.0.1:9/later.html", true);
            laterKept = d.Logged("Setting next URL http://127.0.0.1:9/later.html");
            SaveAndCheckPicture(d.Dialog(), "win32-page.png");
            d.Export<decltype(IFnPostQuitMessage)>(S::kPostQuitMessage)();
            return true;
        },
    };
    d.Run(key, "", steps, 0, 60000);
    DeleteFileA("web/page.html");
    RemoveDirectoryA("web");
    for (const std::string& c : d.commands) std::cout << "[ page     ] " << c << "\n";
    bool completed = d.Logged("document has completed loading");
    bool noEngine = d.Logged("Log|Error|The web browser control has no HTML engine");
    bool stalled = d.Logged("has not completed loading");
    // Exactly one of the three outcome lines may appear in the log.
    EXPECT_EQ(int(completed) + int(noEngine) + int(stalled), 1)
        << "exactly one of: the page completed, the control has no HTML engine, the page stalled";
    if (noEngine) {
        EXPECT_TRUE(loadingShown) << "without pages, Loading... stays";
        EXPECT_TRUE(d.Logged("Setting next URL " + page))
            << "the failed page waits as the next one";
        EXPECT_FALSE(d.Logged("Log|Status|The navigation to web page"))
            << "no failure chain for pages that cannot be shown at all";
        EXPECT_TRUE(laterKept) << "requests after it are kept";
    }
}

}  // namespace

namespace {

// Looks only at this thread's windows, and finds the About box by its product-text control.
HWND FindAbout() {
    HWND found = nullptr;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM data) -> BOOL {
            if (GetDlgItem(window, IDC_ABOUT_PRODUCT) != nullptr && IsWindowVisible(window)) {
                *reinterpret_cast<HWND*>(data) = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// The About box from the system menu: modal to the player, while the launcher's work goes on.
TEST_F(Win32Window, TheAboutBoxKeepsTheLauncherTicking) {
    WindowDriver& d = driver;
    int ticksAtOpen = 0;
    std::vector<WindowDriver::Step> steps = {
        [&] { return d.Dialog() != nullptr && IsWindowVisible(d.Dialog()); },
        [&] {
            HMENU menu = GetSystemMenu(d.Dialog(), FALSE);
            int count = GetMenuItemCount(menu);
            wchar_t text[64] = {};
            GetMenuStringW(menu, IDM_ABOUTBOX, text, 64, MF_BYCOMMAND);
            EXPECT_EQ(std::wstring(text), L"&About Larkspur...");
            EXPECT_GT(count, 1);
            // Posted rather than sent, so this step returns instead of waiting inside the About
            // box's modal loop.
            PostMessageW(d.Dialog(), WM_SYSCOMMAND, IDM_ABOUTBOX, 0);
            return true;
        },
        [&] {
            if (FindAbout() == nullptr) return false;
            ticksAtOpen = d.ticks;
            return true;
        },
        Pause(20),
        [&] {
            HWND about = FindAbout();
            // While the About box is modal, the driver must keep counting Ticks: at least 20 more
            // since it opened.
            EXPECT_GE(d.ticks, ticksAtOpen + 20) << "the launcher kept getting its passes";
            wchar_t product[128] = {}, maker[128] = {};
            GetDlgItemTextW(about, IDC_ABOUT_PRODUCT, product, 128);
            GetDlgItemTextW(about, IDC_ABOUT_MAKER, maker, 128);
            EXPECT_EQ(std::wstring(product), L"Larkspur Launcher, version 1.0");
            EXPECT_EQ(std::wstring(maker), L"Copyright (C) Halcyra");
            EXPECT_FALSE(IsWindowEnabled(d.Dialog())) << "modal: the window waits for the box";
            SaveAndCheckPicture(about, "win32-about.png");
            RECT r{};
            GetWindowRect(GetDlgItem(about, IDOK), &r);
            SetForegroundWindow(about);
            // Clicks the OK button at its centre with the same absolute-coordinate scaling used
            // for clicks elsewhere, which closes the box.
            INPUT input[3] = {};
            for (INPUT& i : input) i.type = INPUT_MOUSE;
            input[0].mi.dx = ((r.left + r.right) / 2) * 65535 / (GetSystemMetrics(SM_CXSCREEN) - 1);
            input[0].mi.dy = ((r.top + r.bottom) / 2) * 65535 / (GetSystemMetrics(SM_CYSCREEN) - 1);
            input[0].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
            input[1].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
            input[2].mi.dwFlags = MOUSEEVENTF_LEFTUP;
            SendInput(3, input, sizeof(INPUT));
            return true;
        },
        [&] { return FindAbout() == nullptr; },
        [&] {
            EXPECT_TRUE(IsWindowEnabled(d.Dialog()));
            // Command ids no control bears, routed all the same.
            for (int id : {IDC_HOME, IDC_REGISTER, IDC_ACCOUNT, IDC_QUIT})
                SendMessageW(d.Dialog(), WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
            d.Export<decltype(IFnHideWindow)>(S::kHideWindow)();
            EXPECT_FALSE(IsWindowVisible(d.Dialog())) << "IFnHideWindow";
            // Focusing the home button has no checked effect; the call only has to return.
            d.Export<decltype(IFnHomeButtonFocus)>(S::kHomeButtonFocus)();
            d.Export<decltype(IFnPostQuitMessage)>(S::kPostQuitMessage)();
            return true;
        },
    };
    d.Run(key, "", steps, 0, 20000);
    EXPECT_FALSE(d.timedOut) << d.stuckAt;
    EXPECT_EQ(d.Actions(), (std::vector<std::string>{"PreInitDialog", "InitDialog", "ClickHome",
                                                     "ClickRegister", "ClickAccount", "Quit"}));
}

// The dialog keeps the template's size in dialog units, in a 10-point font; under Wine (OS code
// 0) on a screen of 800 pixels or less the 8-point copy of the template is used.
TEST_F(Win32Window, TemplateSizeAndFontFollowTheScreen) {
    WindowDriver& d = driver;
    std::vector<WindowDriver::Step> steps = {
        [&] { return d.Dialog() != nullptr && IsWindowVisible(d.Dialog()); },
        [&] {
            HWND dialog = d.Dialog();
            HFONT font = reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0));
            LOGFONTW face{};
            GetObjectW(font, sizeof face, &face);
            HDC dc = GetDC(dialog);
            int dpi = GetDeviceCaps(dc, LOGPIXELSY);
            ReleaseDC(dialog, dc);
            // Picks the point size the same way the dialog is expected to: 8 points on a screen
            // 800 pixels wide or less, otherwise 10.
            int points = GetSystemMetrics(SM_CXFULLSCREEN) <= 800 ? 8 : 10;
            std::cout << "[ template ] screen width " << GetSystemMetrics(SM_CXFULLSCREEN) << ", "
                      << points << "-point font \""
                      << std::string(face.lfFaceName, face.lfFaceName + wcslen(face.lfFaceName))
                      << "\"\n";
            // A negative height is the character height in pixels; 10 points at 96 dpi gives
            // -MulDiv(10, 96, 72) = -13.
            EXPECT_EQ(face.lfHeight, -MulDiv(points, dpi, 72));
            EXPECT_EQ(std::wstring(face.lfFaceName), L"Lark Fancy");
            // The template's size in dialog units, which MapDialogRect turns into pixels for the
            // dialog's font.
            RECT units{0, 0, 375, 277}, client{};
            MapDialogRect(dialog, &units);
            GetClientRect(dialog, &client);
            EXPECT_EQ(client.right, units.right);
            EXPECT_EQ(client.bottom, units.bottom);
            RECT login{317, 253, 317 + 48, 253 + 15}, placed{};
            MapDialogRect(dialog, &login);
            GetWindowRect(d.Item(IDC_LOGIN), &placed);
            // Converts the button's screen rectangle, as two points, into the dialog's client
            // coordinates.
            MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&placed), 2);
            EXPECT_EQ(placed.left, login.left);
            EXPECT_EQ(placed.top, login.top);
            SaveAndCheckPicture(dialog,
                                points == 8 ? "win32-login-8pt.png" : "win32-login-10pt.png");
            d.Export<decltype(IFnPostQuitMessage)>(S::kPostQuitMessage)();
            return true;
        },
    };
    d.Run(key, "", steps);
    EXPECT_FALSE(d.timedOut) << d.stuckAt;
}

}  // namespace

namespace {

// Keys from the X server itself: window_under_wine.sh types with xdotool into the Wine window once
// the test says the window is up (a marker file), as a player's keyboard would.
TEST_F(Win32Window, KeysTypedThroughTheXServer) {
    const char* marker = std::getenv("LARK_XDOTOOL_MARKER");
    // Without the marker path from the script, nothing would type the keys, so the test is
    // skipped.
    if (marker == nullptr || *marker == '\0') GTEST_SKIP() << "no xdotool beside this run";
    WindowDriver& d = driver;
    auto loggedIn = [&] {
        for (const std::string& a : d.Actions())
            if (a == "Login") return true;
        return false;
    };
    std::vector<WindowDriver::Step> steps = {
        [&] { return d.Dialog() != nullptr && IsWindowVisible(d.Dialog()); },
        Pause(10),
        [&] {
            // Writing the marker file tells the script that the window is up and ready for keys.
            std::ofstream(WinePath(marker)) << "ready\n";
            return true;
        },
        [&] { return loggedIn(); },
        [&] {
            EXPECT_EQ(d.Text(IDC_USERNAME), L"xdo") << "typed \"x do\": the space is removed";
            d.Export<decltype(IFnPostQuitMessage)>(S::kPostQuitMessage)();
            return true;
        },
    };
    d.Run(key, "", steps, 0, 30000);
    EXPECT_FALSE(d.timedOut) << d.stuckAt << ": xdotool's keys did not arrive";
}

}  // namespace

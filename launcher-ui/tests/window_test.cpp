// The launcher window on a display: every export's effect read back from the widgets, input
// synthesised through the X server, screenshots of each mode.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>

#include "DialogTemplate.h"
#include "FontFiles.h"
#include "OsFile.h"
#include "TempDir.h"
#include "UserRegistryStore.h"
#include "test_server.h"
#include "window_host.h"

namespace uitest {

using namespace LarkUi;

// Each test gets its own config folder through XDG_CONFIG_HOME and its own working folder. The
// host comes from WindowHost::Get rather than from the fixture, so its records, handled list,
// command hook and openSucceeds are reset before each test. Without a display every test is
// skipped before the host is touched.
class WindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!WindowHost::HaveDisplay()) {
            GTEST_SKIP() << "no display could be opened: the window tests need one (Xvfb)";
        }
        host = &WindowHost::Get();
        ASSERT_NE(host->ShowUI, nullptr);
        host->ClearRecords();
        host->handled.clear();
        host->onCommand = nullptr;
        host->openSucceeds = true;
        setenv("XDG_CONFIG_HOME", config.Path().c_str(), 1);
        // The current folder is saved so TearDown can return to it. Relative paths such as
        // LarkLauncher/English.lang, web/ and the store's folder are then created inside the
        // test's temporary working folder.
        ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
        ASSERT_EQ(::chdir(work.Path().c_str()), 0);
    }
    void TearDown() override {
        // previous stays all zero when SetUp skipped or getcwd failed; in that case there is no
        // folder to return to.
        if (previous[0]) {
            ASSERT_EQ(::chdir(previous), 0);
        }
    }
    std::string Remembered() {
        std::string value = "<none>";
        UserRegistryStore(UserRegistryStore::DefaultPath()).ReadString(kKey, "UserName", value);
        return value;
    }

    // The key the user name is stored under; the tests read UserName back from it after the window
    // has written it.
    static constexpr const char* kKey = "Software\\Halcyra\\Larkspur";
    WindowHost* host = nullptr;
    hytest::TempDir config;
    hytest::TempDir work;
    char previous[4096] = {};
    TestServer server;
};

// Walks the window through login, progress, ready and login again, calling each export and reading
// its effect back from the widgets.
TEST_F(WindowTest, ShowsTheTemplateAndEveryExportActsOnItsControls) {
    EXPECT_NE(host->SetTickWaitSource, nullptr);
    ::mkdir("LarkLauncher", 0755);
    // A language file whose string 116 is "All of it"; the total bar's overlay is later checked
    // against it.
    std::ofstream("LarkLauncher/English.lang") << "header\n116\n-\nAll of it\n";
    host->Initialize("LarkLauncher", "English");
    host->RunWindow("", [&] {
        // The store read and its error log fall between PreInitDialog and InitDialog, and nothing
        // else is sent before the window is shown.
        EXPECT_EQ(host->commands,
                  (std::vector<std::string>{
                      "PreInitDialog",
                      "Log|Error|Error in trying to access the user name registry. Code: 0x2",
                      "InitDialog"}));
        GtkWidget* window = MainWindow();
        ASSERT_NE(window, nullptr);
        EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(window)), "Larkspur");
        // The template's size in dialog units of the "Lark Fancy" 10-point font.
        DialogRect size = DialogUnits::ForFont(kButtonFace, kTemplatePoints).ToPixels(kDialogSize);
        // The window's content area must match the template's size converted from dialog units of
        // the template font. A fallback font of another width would fail both checks.
        EXPECT_EQ(gtk_widget_get_allocated_width(gtk_bin_get_child(GTK_BIN(window))), size.width);
        EXPECT_EQ(gtk_widget_get_allocated_height(gtk_bin_get_child(GTK_BIN(window))), size.height);
        EXPECT_GT(size.width, 375) << "the font's character width exceeds 4 pixels";

        // Login mode: fields, check box, Login and Settings; bars hidden; browser hidden until a
        // page loads.
        EXPECT_TRUE(Visible(IDC_USERNAME) && Visible(IDC_PASSWORD) && Visible(IDC_REMEMBER) &&
                    Visible(IDC_REMEMBER_LABEL));
        // Both bars stay hidden in login mode. The browser stays hidden until a page has loaded,
        // and the Loading label stands in for it.
        EXPECT_FALSE(Visible(IDC_FILE_PROGRESS) || Visible(IDC_TOTAL_PROGRESS) ||
                     Visible(IDC_BROWSER));
        EXPECT_TRUE(Visible(IDC_LOADING));
        EXPECT_EQ(ButtonText(IDC_LOGIN), "Login");
        EXPECT_EQ(ButtonText(IDC_SETTINGS), "Settings");
        EXPECT_EQ(EntryText(IDC_PASSWORD), "Password...") << "the cue of a field without focus";

        host->GotoPage(server.Url("/news"), false);
        EXPECT_TRUE(PumpUntil([] { return Visible(IDC_BROWSER); }));
        EXPECT_FALSE(Visible(IDC_LOADING));
        // The launcher is told through a Log command that the page finished loading, with the full
        // address in the text.
        EXPECT_TRUE(host->Received("Log|Status|Web page " + server.Url("/news") +
                                   " document has completed loading"));
        std::string shot = SaveScreenshot("login");
        ASSERT_FALSE(shot.empty());
        std::string why;
        // Difference answers the fraction of pixels that differ and fills why. Anything under 3%
        // of the reference counts as the same login screen.
        double diff = Difference(shot, std::string(REFERENCE_DIR) + "/login.png", why);
        EXPECT_LT(diff, 0.03) << why << " (compare " << shot << " with the reference)";

        host->ShowProgressControls();
        EXPECT_TRUE(Visible(IDC_FILE_PROGRESS) && Visible(IDC_TOTAL_PROGRESS));
        EXPECT_FALSE(Visible(IDC_USERNAME) || Visible(IDC_PASSWORD) || Visible(IDC_REMEMBER));
        EXPECT_EQ(ButtonText(IDC_LOGIN), "PLAY!");
        EXPECT_FALSE(Sensitive(IDC_LOGIN));
        EXPECT_EQ(BarOverlay(IDC_TOTAL_PROGRESS), "All of it")
            << "string 116 from the language file";
        host->ReportFileProgress("Data/GameData/Root.wad.x1", 30, false);  // 25 characters
        // A 25-character path is shown whole after "Patching : ".
        EXPECT_EQ(BarOverlay(IDC_FILE_PROGRESS), "Patching : Data/GameData/Root.wad.x1");
        EXPECT_EQ(BarPercent(IDC_FILE_PROGRESS), 30);
        host->ReportFileProgress("Data/GameData/Root.wad.x12", 100, true);  // 26 characters
        // The 26-character path keeps only its last 25 characters behind "...". Here
        // "Data/GameData/Root.wad.x12" becomes "...ata/GameData/Root.wad.x12", and the true flag
        // turns "Patching" into "Scanning".
        EXPECT_EQ(BarOverlay(IDC_FILE_PROGRESS), "Scanning : ...ata/GameData/Root.wad.x12");
        host->ReportTotalProgress(40);
        EXPECT_EQ(BarPercent(IDC_TOTAL_PROGRESS), 40);
        // The download's bytes, speed and time left follow the overlay on the total bar.
        ByteProgress bytes;
        // 312,000,000 of 480,000,000 bytes at 5,200,000 bytes per second shows as "312 / 480 MB"
        // and "5.2 MB/s". Megabytes here are millions of bytes.
        bytes.bytesDone = 312'000'000;
        bytes.bytesTotal = 480'000'000;
        bytes.bytesPerSecond = 5'200'000;
        bytes.secondsLeft = 32;
        host->ReportByteProgress(bytes);
        EXPECT_EQ(BarOverlay(IDC_TOTAL_PROGRESS),
                  "All of it \xC2\xB7 312 / 480 MB \xC2\xB7 5.2 MB/s \xC2\xB7 32 s left");
        SaveScreenshot("progress-bytes");
        // An empty ByteProgress drops the byte suffix and leaves only the language string.
        host->ReportByteProgress(ByteProgress());
        EXPECT_EQ(BarOverlay(IDC_TOTAL_PROGRESS), "All of it");
        host->ReportByteProgress(bytes);
        // Calling ShowProgressControls a second time while already in progress mode keeps the
        // bars' values; the total stays at 40.
        host->ShowProgressControls();  // again: nothing changes
        EXPECT_EQ(BarPercent(IDC_TOTAL_PROGRESS), 40);
        // Each stage export writes its own status text into the file bar's overlay.
        host->ConnectToLogin();
        EXPECT_EQ(BarOverlay(IDC_FILE_PROGRESS), "Logging in...");
        host->PatchingPatchClient();
        EXPECT_EQ(BarOverlay(IDC_FILE_PROGRESS), "Connecting to Patch Server...");
        host->LaunchingNewPatchClient();
        EXPECT_EQ(BarOverlay(IDC_FILE_PROGRESS), "Launching New Patch Client...");
        SaveScreenshot("progress");
        host->LaunchingGameClient();
        // Launching the game puts "Download Complete!" on the total bar and empties the file bar.
        EXPECT_EQ(BarOverlay(IDC_TOTAL_PROGRESS), "Download Complete!");
        EXPECT_EQ(BarOverlay(IDC_FILE_PROGRESS), "");
        host->HomeButtonFocus();

        // Records are cleared first, so the "Play" looked for next can only come from the click.
        host->ClearRecords();
        // ReadyToPlay makes the PLAY! button clickable; until then it was greyed out.
        host->ReadyToPlay();
        EXPECT_TRUE(Sensitive(IDC_LOGIN));
        ClickWidget(Control(IDC_LOGIN));
        EXPECT_TRUE(PumpUntil([&] { return host->Received("Play"); }));
        SaveScreenshot("ready");

        host->ShowLoginControls();
        EXPECT_TRUE(Visible(IDC_USERNAME) && Visible(IDC_LOADING));
        EXPECT_EQ(ButtonText(IDC_LOGIN), "Login");
        EXPECT_TRUE(Sensitive(IDC_LOGIN));

        // Hiding leaves the window alive while the callback still runs. It is destroyed only once
        // RunWindow returns.
        host->HideWindow();
        EXPECT_FALSE(gtk_widget_get_visible(window));
    });
    EXPECT_EQ(MainWindow(), nullptr) << "the window is gone once IFnShowUI has returned";
}

TEST_F(WindowTest, TypingAndClickingSendTheCommandsAndCuesFollowTheFocus) {
    host->RunWindow("", [&] {
        // Focus arrives after the window is mapped, so it is waited for rather than checked at
        // once.
        ASSERT_TRUE(PumpUntil([] { return gtk_widget_has_focus(Control(IDC_USERNAME)); }))
            << "the account field has the focus at start";
        EXPECT_EQ(EntryText(IDC_USERNAME), "") << "the cue leaves a focused field";
        EXPECT_EQ(EntryText(IDC_PASSWORD), "Password...");
        TypeText("al ice");
        // The space in "al ice" is typed but filtered out, so the field holds "alice".
        EXPECT_TRUE(PumpUntil([] { return EntryText(IDC_USERNAME) == "alice"; }))
            << "spaces never reach the field";
        ClickWidget(Control(IDC_PASSWORD));
        EXPECT_TRUE(PumpUntil([] { return EntryText(IDC_PASSWORD).empty(); }))
            << "the cue leaves on focus";
        EXPECT_FALSE(gtk_entry_get_visibility(GTK_ENTRY(Control(IDC_PASSWORD))));
        TypeText("s3 cret");
        EXPECT_TRUE(PumpUntil([] { return EntryText(IDC_PASSWORD) == "s3cret"; }));
        // Escape neither closes the window nor sends a command; the Return that follows still
        // sends Login.
        PressKey("Escape");
        PressKey("Return");
        EXPECT_TRUE(PumpUntil([&] { return host->commands.back() == "Login"; }))
            << "Enter in the password field";
        std::u16string name, password;
        name.reserve(512);
        password.reserve(512);
        host->GetUserNameAndPassword(name, password);
        EXPECT_EQ(name, u"alice");
        EXPECT_EQ(password, u"s3cret");
        EXPECT_EQ(Remembered(), "") << "not ticked: an empty name is remembered";

        // Clicking the label, not the box, toggles the check box.
        ClickWidget(Control(IDC_REMEMBER_LABEL));
        EXPECT_TRUE(PumpUntil(
            [] { return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(Control(IDC_REMEMBER))); }));
        // With the box ticked, this call writes the name into the store at once.
        host->GetUserNameAndPassword(name, password);
        EXPECT_EQ(Remembered(), "alice") << "ticked: written at once";

        ClickWidget(Control(IDC_SETTINGS));
        EXPECT_TRUE(PumpUntil([&] { return host->commands.back() == "ClickConfig"; }));

        // Emptied and left, the account field shows its cue again.
        gtk_entry_set_text(GTK_ENTRY(Control(IDC_USERNAME)), "");
        ClickWidget(Control(IDC_USERNAME));
        ClickWidget(Control(IDC_PASSWORD));
        EXPECT_TRUE(PumpUntil([] { return EntryText(IDC_USERNAME) == "Username..."; }));
        EXPECT_EQ(EntryText(IDC_PASSWORD), "s3cret");

        size_t before = host->commands.size();
        gtk_window_close(GTK_WINDOW(MainWindow()));
        // Closing through the window manager's close request sends exactly one command. The extra
        // 200 ms pump makes sure a second command would have time to show up.
        EXPECT_TRUE(PumpUntil([&] { return host->commands.size() > before; }));
        PumpFor(200);
        EXPECT_EQ(host->commands.size(), before + 1);
        EXPECT_EQ(host->commands.back(), "OnClose");
        EXPECT_TRUE(gtk_widget_get_visible(MainWindow()))
            << "the launcher closes the window, not the close box";
        ClickWidget(Control(IDC_USERNAME));
        TypeText("bob");
        EXPECT_TRUE(PumpUntil([] { return EntryText(IDC_USERNAME) == "bob"; }));
    });
    // "bob" was typed after the close request and is written to the store when the window ends.
    EXPECT_EQ(Remembered(), "bob") << "saved again when the window ends";

    // The next start shows the remembered name, ticked, and the focus in the password field.
    host->ClearRecords();
    // A second window in the same test reads back what the first one stored.
    host->RunWindow("", [&] {
        EXPECT_EQ(EntryText(IDC_USERNAME), "bob");
        EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(Control(IDC_REMEMBER))));
        EXPECT_TRUE(PumpUntil([] { return gtk_widget_has_focus(Control(IDC_PASSWORD)); }));
    });
}

TEST_F(WindowTest, TheEulaOffersAcceptAndDecline) {
    // Passing an address to RunWindow starts the window in EULA mode: Accept and Decline replace
    // Login and Settings.
    host->RunWindow(server.Url("/eula"), [&] {
        EXPECT_EQ(host->Actions(), std::vector<std::string>{"PreInitDialog"})
            << "nothing but PreInitDialog before Accept";
        EXPECT_EQ(ButtonText(IDC_LOGIN), "Accept");
        EXPECT_EQ(ButtonText(IDC_SETTINGS), "Decline");
        EXPECT_FALSE(Visible(IDC_USERNAME) || Visible(IDC_PASSWORD) || Visible(IDC_FILE_PROGRESS) ||
                     Visible(IDC_REMEMBER));
        EXPECT_TRUE(PumpUntil([] { return Visible(IDC_BROWSER); }));
        SaveScreenshot("eula");
        ClickWidget(Control(IDC_LOGIN));
        // Accept finishes the start-up that the EULA held back, sending InitDialog and switching
        // to login mode.
        EXPECT_TRUE(PumpUntil([&] { return host->commands.back() == "InitDialog"; }));
        EXPECT_TRUE(Visible(IDC_USERNAME));
        EXPECT_EQ(ButtonText(IDC_LOGIN), "Login");
    });

    host->ClearRecords();
    bool ended = false;
    host->RunWindow(server.Url("/eula"), [&] {
        ClickWidget(Control(IDC_SETTINGS));
        ended = PumpUntil(
            [] { return MainWindow() == nullptr || !gtk_widget_get_visible(MainWindow()); }, 300);
        // Records are cleared once the window has gone or been hidden. The empty list checked
        // below therefore covers only what the window's end sends after Decline.
        host->ClearRecords();
    });
    EXPECT_TRUE(host->commands.empty()) << "Decline sends nothing";
}

TEST_F(WindowTest, KeysTheWindowIgnoresAndTheSpaceThatPlays) {
    host->RunWindow("", [&] {
        ASSERT_TRUE(PumpUntil([] { return gtk_widget_has_focus(Control(IDC_USERNAME)); }));
        host->ClearRecords();
        PressKey("Escape");
        PressKey("Alt_L");
        PressKey("space");
        // Keys are handled in order, so once "x" reaches the field, Escape, Alt and Space have
        // already been processed.
        TypeText("x");  // once it arrives, the keys before it have been handled
        EXPECT_TRUE(PumpUntil([] { return EntryText(IDC_USERNAME) == "x"; }));
        EXPECT_TRUE(host->commands.empty()) << "before ready, Escape, Alt and Space send nothing";
        EXPECT_TRUE(gtk_widget_get_visible(MainWindow()));
        // Progress mode followed by ReadyToPlay is the state in which Space and Enter play.
        host->ShowProgressControls();
        host->ReadyToPlay();
        PressKey("space");
        EXPECT_TRUE(PumpUntil([&] { return !host->commands.empty(); }));
        EXPECT_EQ(host->commands, std::vector<std::string>{"Play"});
        PressKey("Return");
        EXPECT_TRUE(PumpUntil([&] { return host->commands.size() == 2; }));
        // Enter sends Play a second time even though the focus is not on the button.
        EXPECT_EQ(host->commands.back(), "Play") << "Enter plays anywhere once ready";
    });
}

TEST_F(WindowTest, TabWalksTheControlsInTheOrderTheyAreSeen) {
    host->RunWindow("", [&] {
        ASSERT_TRUE(PumpUntil([] { return gtk_widget_has_focus(Control(IDC_USERNAME)); }));
        auto focusAfter = [](const std::string& key, int id) {
            PressKey(key);
            // Each Tab press is given up to 3000 units of PumpUntil's wait to move the focus.
            return PumpUntil([id] { return gtk_widget_has_focus(Control(id)); }, 3000);
        };
        // Left to right along the window's foot, the check box included; Settings and the page
        // are not on the way.
        EXPECT_TRUE(focusAfter("Tab", IDC_PASSWORD));
        EXPECT_TRUE(focusAfter("Tab", IDC_REMEMBER));
        EXPECT_TRUE(focusAfter("Tab", IDC_LOGIN));
        EXPECT_TRUE(focusAfter("Tab", IDC_USERNAME)) << "round again";
        EXPECT_TRUE(focusAfter("shift+Tab", IDC_LOGIN));
        EXPECT_TRUE(focusAfter("shift+Tab", IDC_REMEMBER));
        // Space on the focused check box ticks it rather than playing, because the window is not
        // in ready mode.
        PressKey("space");
        EXPECT_TRUE(PumpUntil([] {
            return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(Control(IDC_REMEMBER)));
        })) << "the check box is ticked from the keyboard";
        // Only the two start-up actions were sent, so neither the Tab presses nor the tick sent a
        // command.
        EXPECT_EQ(host->Actions(), (std::vector<std::string>{"PreInitDialog", "InitDialog"}))
            << "and sends nothing";
    });
}

TEST_F(WindowTest, TicksWaitForTheLaunchersDescriptorAndTimer) {
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    // The launcher's next timer: milliseconds until a deadline, or none.
    struct Timer {
        gint64 due = -1;
    } timer;
    host->RunWindow("", [&] {
        EXPECT_TRUE(PumpUntil([&] { return host->ticks > 0; }))
            << "without a wait source the window ticks when idle";
        TickWaitSource source;
        source.descriptor = pipeEnds[0];
        // Answers -1 when there is no timer, otherwise the milliseconds left, floored at 0 once
        // the deadline has passed. For example, a deadline 50,000 µs away gives 50.
        source.timeoutMs = [](void* context) {
            gint64 due = static_cast<Timer*>(context)->due;
            return due < 0 ? -1
                           : static_cast<int>(
                                 std::max<gint64>(0, (due - g_get_monotonic_time()) / 1000));
        };
        source.context = &timer;
        // Once a source is set, ticks come only from the descriptor, the timer or input. The
        // counter is zeroed so the idle ticks before this point are not counted.
        host->SetTickWaitSource(source);
        host->ticks = 0;
        PumpFor(300);
        EXPECT_EQ(host->ticks, 0) << "nothing ready, no timer: no Tick";
        ASSERT_EQ(::write(pipeEnds[1], "x", 1), 1);
        EXPECT_TRUE(PumpUntil([&] { return host->ticks > 0; })) << "a ready descriptor ticks";
        char byte;
        // The byte is drained so the descriptor is no longer readable; otherwise it would keep
        // ticking and the timer check below would prove nothing.
        ASSERT_EQ(::read(pipeEnds[0], &byte, 1), 1);
        host->ticks = 0;
        timer.due = g_get_monotonic_time() + 50000;
        EXPECT_TRUE(PumpUntil([&] { return host->ticks > 0; })) << "a due timer ticks";
        // The timer is switched off and a pump lets any tick already due pass before the counter
        // is reset for the input check.
        timer.due = -1;
        PumpFor(100);
        host->ticks = 0;
        ClickWidget(Control(IDC_PASSWORD));
        EXPECT_TRUE(PumpUntil([&] { return host->ticks > 0; })) << "user input ticks";
        // An empty source restores idle ticking, so the host is left as the next test expects.
        host->SetTickWaitSource(TickWaitSource{});
    });
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
}

TEST_F(WindowTest, AStoreThatCannotBeReadIsReportedAndTheWindowWorksOn) {
    std::string store = UserRegistryStore::DefaultPath();
    ::mkdir(HY_OS::DirectoryPart(store).c_str(), 0755);
    // A line the store cannot parse, written where the store is looked for.
    std::ofstream(store) << "not a store line\n";
    host->RunWindow("", [&] {
        EXPECT_TRUE(host->Received(
            "Log|Error|User Name registry entries could not be accessed.The user may not "
            "be having administrative privileges"));
        EXPECT_EQ(EntryText(IDC_PASSWORD), "Password...");
        // The failed read is logged, yet the window still reaches InitDialog and shows its cues.
        EXPECT_EQ(host->Actions().back(), "InitDialog");
    });
    EXPECT_TRUE(
        host->Received("Log|Error|User name registry entry could not be created.The user may not "
                       "be having administrative privileges"))
        << "saving at the end fails the same way";
    std::string content;
    ASSERT_TRUE(HY_OS::ReadWholeFile(store, content));
    // The unreadable file keeps its exact content after the save at the window's end fails.
    EXPECT_EQ(content, "not a store line\n") << "a store that cannot be read is never overwritten";
}

TEST_F(WindowTest, AlreadyRunningShowsString103) {
    std::string text;
    // A one-shot timeout that runs from whichever main loop is active 200 ms on. It copies the
    // text of every message dialog among the toplevels into text and answers each with OK, so
    // AlreadyRunning can finish.
    g_timeout_add(
        200,
        [](gpointer data) -> gboolean {
            GList* windows = gtk_window_list_toplevels();
            for (GList* item = windows; item; item = item->next) {
                if (GTK_IS_MESSAGE_DIALOG(item->data)) {
                    GValue value = G_VALUE_INIT;
                    g_value_init(&value, G_TYPE_STRING);
                    g_object_get_property(G_OBJECT(item->data), "text", &value);
                    *static_cast<std::string*>(data) = g_value_get_string(&value);
                    g_value_unset(&value);
                    gtk_dialog_response(GTK_DIALOG(item->data), GTK_RESPONSE_OK);
                }
            }
            // Only the list returned by gtk_window_list_toplevels is freed; the windows in it are
            // not.
            g_list_free(windows);
            return G_SOURCE_REMOVE;
        },
        &text);
    host->AlreadyRunning();
    // rfind with position 0 checks that the text starts with the sentence; the dialog may add more
    // after it.
    EXPECT_EQ(text.rfind("Larkspur is already running on your computer.", 0), 0u) << text;
}

TEST(WindowWithoutDisplay, ReportsTheFailureInsteadOfAborting) {
    // The probe runs through the shell with its stderr discarded, so only its stdout is compared.
    // It must exit 0 after printing the log line and "returned", which shows that the missing
    // display is reported and the call returns.
    std::FILE* probe = ::popen(NO_DISPLAY_PROBE " 2>/dev/null", "r");
    ASSERT_NE(probe, nullptr);
    std::string output;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, probe)) output += buffer;
    EXPECT_EQ(::pclose(probe), 0);
    EXPECT_EQ(
        output,
        "Log|Error|The launcher window cannot be shown: no display could be opened\nreturned\n");
}

}  // namespace uitest

// The pieces of the terminal front-end on their own: the line reader, the output and its
// clean-up of outside text, the progress bars and their rate, the dialog's modes and commands.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "CommandSink.h"
#include "LineReader.h"
#include "OsEnv.h"
#include "ProgressView.h"
#include "TempDir.h"
#include "TermDialog.h"
#include "TermOutput.h"
#include "UserRegistryStore.h"

namespace {

using namespace LarkTerm;

// Wraps a pipe: fds[0] is the read end handed to LineReader and fds[1] the write end the test
// feeds. fds[1] becomes -1 once CloseWrite has closed it, so the destructor does not close it
// twice.
struct Pipe {
    int fds[2];
    // A failed pipe() is recorded as a test failure, but construction carries on with whatever fds
    // holds.
    Pipe() { EXPECT_EQ(pipe(fds), 0); }
    ~Pipe() {
        close(fds[0]);
        if (fds[1] >= 0) close(fds[1]);
    }
    // A short write fails the test at once, since the reader would otherwise see only part of the
    // text.
    void Write(const std::string& text) { ASSERT_EQ(write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size())); }
    void CloseWrite() {
        close(fds[1]);
        fds[1] = -1;
    }
    // The read end is made non-blocking so that the loop stops at the first read that finds
    // nothing, even while the write end is still open; with a blocking descriptor the last read
    // would wait forever.
    std::string Rest() {
        fcntl(fds[0], F_SETFL, O_NONBLOCK);
        std::string rest;
        char byte;
        while (read(fds[0], &byte, 1) == 1) rest += byte;
        return rest;
    }
};

// The line is read straight from the pipe's descriptor, so if ReadSome read ahead past the first
// line end, Rest() would come back short. The "\r" before "\n" is stripped as well as the "\n".
TEST(LineReader, ReadsOneLineAndLeavesTheRestInTheDescriptor) {
    Pipe pipe;
    pipe.Write("alice\r\nsecond line\nthird");
    LineReader reader(pipe.fds[0]);
    std::string line;
    ASSERT_EQ(reader.ReadSome(line), LineReader::RR_Line);
    EXPECT_EQ(line, "alice");
    // Nothing past the first line end was taken.
    EXPECT_EQ(pipe.Rest(), "second line\nthird");
}

// "par" has no line end, so it is held and RR_NoLine comes back; "tial\nlast" completes "partial".
// Once the writer closes, the unterminated "last" still arrives as a line, and only then does
// RR_End come back.
TEST(LineReader, APartialLineWaitsAndTheLastLineComesBeforeTheEnd) {
    Pipe pipe;
    LineReader reader(pipe.fds[0]);
    std::string line;
    pipe.Write("par");
    EXPECT_EQ(reader.ReadSome(line), LineReader::RR_NoLine);
    pipe.Write("tial\nlast");
    ASSERT_EQ(reader.ReadSome(line), LineReader::RR_Line);
    EXPECT_EQ(line, "partial");
    pipe.CloseWrite();
    ASSERT_EQ(reader.ReadSome(line), LineReader::RR_Line);
    EXPECT_EQ(line, "last");
    EXPECT_EQ(reader.ReadSome(line), LineReader::RR_End);
    EXPECT_TRUE(reader.Ended());
    // The end is sticky: reading again after RR_End gives RR_End again, not an error.
    EXPECT_EQ(reader.ReadSome(line), LineReader::RR_End);
}

// The first line comes back cut to kMaxLine characters, and the 100 characters left over are
// thrown away up to the newline. "next" therefore arrives whole rather than behind a run of x's.
TEST(LineReader, AnOverlongLineIsCutAndTheNextLineIsWhole) {
    Pipe pipe;
    LineReader reader(pipe.fds[0]);
    std::string line;
    pipe.Write(std::string(LineReader::kMaxLine + 100, 'x') + "\nnext\n");
    ASSERT_EQ(reader.ReadSome(line), LineReader::RR_Line);
    EXPECT_EQ(line.size(), LineReader::kMaxLine);
    ASSERT_EQ(reader.ReadSome(line), LineReader::RR_Line);
    EXPECT_EQ(line, "next");
}

// ESC (033), BEL (007) and DEL (7f) are removed, but the printable characters after them stay. So
// "\033[2J" shows as the harmless "[2J".
TEST(TermOutput, OutsideTextLosesItsControlCharacters) {
    EXPECT_EQ(Printable("ok\033[2J\033]0;title\007 \x7f" "done"), "ok[2J]0;title done");
    // C1 controls (U+009B is a one-character CSI) go; other non-ASCII characters stay.
    EXPECT_EQ(Printable("caf\xc3\xa9 \xc2\x9b" "31m!"), "caf\xc3\xa9 31m!");
    // With the second argument true, "\n" is kept and "\r" dropped; by default both go, giving
    // "onetwo".
    EXPECT_EQ(Printable("one\r\ntwo\n", true), "one\ntwo\n");
    EXPECT_EQ(Printable("one\r\ntwo\n"), "onetwo");
    // A sequence cut short at the end is dropped rather than passed on half.
    EXPECT_EQ(Printable("end\xe2\x82"), "end");
    // A lead byte followed by a control character: the lead byte goes, the control too.
    EXPECT_EQ(Printable("caf\xc3\x01\x7f!"), "caf!");
    // The incomplete three-byte lead "\xe2\x82" is dropped together with the ESC that cut it
    // short, leaving "a[2J".
    EXPECT_EQ(Printable("a\xe2\x82\x1b[2J"), "a[2J");
    // A stray continuation byte is no sequence either.
    EXPECT_EQ(Printable("a\x80z"), "az");
}

// open_memstream updates buffer and size only on fflush or fclose, so every caller flushes before
// capturing.
std::string Captured(char* buffer, size_t size) { return std::string(buffer, size); }

// The second constructor argument picks terminal or plain behaviour; the third is the column
// width.
TEST(TermOutput, ATerminalRedrawsTheStatusAreaInPlaceAndOtherStreamsGetPlainLines) {
    char* buffer = nullptr;
    size_t size = 0;
    FILE* stream = open_memstream(&buffer, &size);
    {
        TermOutput terminal(stream, true, 30);
        terminal.Status({"first", "second"});
        terminal.Status({"first again", "a line far too wide for thirty columns"});
        terminal.Link("Page: ", "http://host/p?q=1");
        std::fflush(stream);
        std::string shown = Captured(buffer, size);
        // The second Status call goes back up to the top of the two-line area before redrawing it.
        EXPECT_NE(shown.find("\r\033[1A"), std::string::npos) << shown;
        // Each redrawn line is cleared with "\033[2K" and cut to 29 characters, one under the
        // 30-column width: "a line far too wide for thirt".
        EXPECT_NE(shown.find("\r\033[2Ka line far too wide for thirt\n"), std::string::npos) << shown;
        // The link is written as an OSC 8 hyperlink: the address goes inside "\033]8;;...\033\\",
        // the shown text is the address itself, and an empty OSC 8 closes it.
        EXPECT_NE(shown.find("Page: \033]8;;http://host/p?q=1\033\\http://host/p?q=1\033]8;;\033\\\n"),
                  std::string::npos);
    }
    std::fclose(stream);
    free(buffer);

    buffer = nullptr;
    stream = open_memstream(&buffer, &size);
    {
        // On a plain stream, each status line is a plain line and a link is the prefix plus the
        // address with its controls stripped. A prompt is ended with a newline.
        TermOutput plain(stream, false, 30);
        plain.Status({"first", "second"});
        plain.Link("Page: ", "http://host/\033[31mred");
        plain.Prompt("Username... ");
        std::fflush(stream);
        EXPECT_EQ(Captured(buffer, size), "first\nsecond\nPage: http://host/[31mred\nUsername... \n");
    }
    std::fclose(stream);
    free(buffer);

    // A terminal that would print a hyperlink's sequence as text (Wine's console) gets the
    // address alone, while its status area is still redrawn in place.
    buffer = nullptr;
    stream = open_memstream(&buffer, &size);
    {
        TermOutput console(stream, true, 30);
        // With links turned off, only the address is printed, while the in-place redraw
        // ("\r\033[2K") still happens.
        console.SetShowsLinks(false);
        console.Status({"first"});
        console.Status({"again"});
        console.Link("Page: ", "http://host/p");
        std::fflush(stream);
        std::string shown = Captured(buffer, size);
        EXPECT_NE(shown.find("\r\033[2Kagain"), std::string::npos) << shown;
        EXPECT_NE(shown.find("Page: http://host/p\n"), std::string::npos) << shown;
        EXPECT_EQ(shown.find("]8;;"), std::string::npos) << shown;
    }
    std::fclose(stream);
    free(buffer);
}

// Hidden output suppresses both Line and Status, and only "shown\n" reaches the stream.
TEST(TermOutput, NothingIsWrittenWhileHidden) {
    char* buffer = nullptr;
    size_t size = 0;
    FILE* stream = open_memstream(&buffer, &size);
    TermOutput output(stream, false, 80);
    output.Line("shown");
    output.SetHidden(true);
    output.Line("not shown");
    output.Status({"nor this"});
    std::fflush(stream);
    EXPECT_EQ(Captured(buffer, size), "shown\n");
    std::fclose(stream);
    free(buffer);
}

// BarText(percent, width) rounds down, so 55% of 10 gives 5 '#'. Percent is capped at full, so 250
// fills all 4 cells. DurationText gives m:ss or h:mm:ss, so 3725 s is 1:02:05, and a negative
// value shows as 0:00.
TEST(Progress, BarsDurationsAndTheRateFromPercentOverTime) {
    EXPECT_EQ(BarText(0, 10), "[----------]");
    EXPECT_EQ(BarText(55, 10), "[#####-----]");
    EXPECT_EQ(BarText(250, 4), "[####]");
    EXPECT_EQ(DurationText(65), "1:05");
    EXPECT_EQ(DurationText(3725), "1:02:05");
    EXPECT_EQ(DurationText(-3), "0:00");

    // Add takes a time in milliseconds and a percent. One sample gives no rate. From (1000, 10) to
    // (11000, 60) is 50% in 10 s, or 5 %/s, which leaves (100-60)/5 = 8 s.
    RateEstimator rate;
    double perSecond = 0, left = 0;
    rate.Add(1000, 10);
    EXPECT_FALSE(rate.PercentPerSecond(perSecond));
    rate.Add(11000, 60);
    ASSERT_TRUE(rate.PercentPerSecond(perSecond));
    EXPECT_DOUBLE_EQ(perSecond, 5.0);
    ASSERT_TRUE(rate.SecondsLeft(left));
    EXPECT_DOUBLE_EQ(left, 8.0);
    // A percent going back (a new stage) starts the estimate over.
    rate.Add(12000, 5);
    EXPECT_FALSE(rate.PercentPerSecond(perSecond));
    // No progress: no time left can be told.
    rate.Add(13000, 5);
    EXPECT_FALSE(rate.SecondsLeft(left));
}

// A SetFile before Reset prints nothing. Reset then prints both bars at 0%, keeping the file name
// it was given. After that, a repeated name and percent, or a total whose percent is unchanged,
// prints nothing.
TEST(Progress, PlainOutputHasOneLinePerChange) {
    char* buffer = nullptr;
    size_t size = 0;
    FILE* stream = open_memstream(&buffer, &size);
    {
        TermOutput output(stream, false, 80);
        ProgressView view(output);
        view.SetFile("hidden before the bars are shown", 10);
        view.Reset("Total Progress");
        view.SetFile("Patching : a.wad", 10);
        view.SetFile("Patching : a.wad", 10);
        view.SetTotal(20, 1000);
        view.SetTotal(20, 2000);
        std::fflush(stream);
        EXPECT_EQ(Captured(buffer, size),
                  "File: hidden before the bars are shown 0%\nTotal: Total Progress 0%\n"
                  "File: Patching : a.wad 10%\nTotal: Total Progress 20%\n");
        // The rate runs from (1000 ms, 20%) to (6000 ms, 60%): 40% in 5 s is 8.0 %/s, and the 40%
        // left takes 5 s, shown as "0:05".
        view.SetTotal(60, 6000);
        EXPECT_NE(view.TotalLine().find("8.0 %/s  0:05 left"), std::string::npos)
            << view.TotalLine();
    }
    std::fclose(stream);
    free(buffer);
}

// The test moves this clock by hand, so the throttling below does not depend on real time.
uint64_t g_nowMs = 0;
uint64_t ManualClock() { return g_nowMs; }

TEST(Progress, ATerminalDrawsBarMovementsAtMostEveryHundredMilliseconds) {
    char* buffer = nullptr;
    size_t size = 0;
    FILE* stream = open_memstream(&buffer, &size);
    {
        TermOutput output(stream, true, 100);
        ProgressView view(output, &ManualClock);
        // Counts every "File  [" bar drawn so far, since the captured output holds all the redraws
        // and not just the latest one.
        auto draws = [&] {
            std::fflush(stream);
            std::string shown(buffer, size);
            size_t count = 0;
            for (size_t at = shown.find("File  ["); at != std::string::npos;
                 at = shown.find("File  [", at + 1))
                ++count;
            return count;
        };
        g_nowMs = 5000;
        view.Reset("Total Progress");
        EXPECT_EQ(draws(), 1u);
        view.SetFile("Patching : a.wad", 10);  // a new file: at once
        EXPECT_EQ(draws(), 2u);
        view.SetFile("Patching : a.wad", 20);  // the same file moving: held back
        view.SetFile("Patching : a.wad", 30);
        EXPECT_EQ(draws(), 2u);
        // The last draw was at 5000 ms, so the held-back 30% is due in 100 ms. At +60 ms, 40 ms
        // remain. At +100 ms, RedrawIfDue draws it, and -1 means nothing is pending.
        EXPECT_EQ(view.RedrawDueInMs(), 100);
        g_nowMs += 60;
        view.RedrawIfDue();
        EXPECT_EQ(draws(), 2u);
        EXPECT_EQ(view.RedrawDueInMs(), 40);
        g_nowMs += 40;
        view.RedrawIfDue();
        EXPECT_EQ(draws(), 3u);
        EXPECT_EQ(view.RedrawDueInMs(), -1);
        std::fflush(stream);
        EXPECT_NE(std::string(buffer, size).rfind(" 30%  Patching : a.wad"), std::string::npos);
        // The end of the whole download is never held back.
        view.SetTotal(100, g_nowMs);
        EXPECT_EQ(draws(), 4u);
    }
    std::fclose(stream);
    free(buffer);
}

// The dialog with a recording delegate and plain output.
class DialogTest : public ::testing::Test {
  protected:
    // The config home points at the temporary directory for the test and is cleared again in
    // TearDown.
    void SetUp() override {
        HY_OS::SetEnv("XDG_CONFIG_HOME", m_dir.Path());
        m_delegate.object = this;
        // The lambda captures nothing, so it can serve as the delegate's function; the test object
        // reaches it through the object pointer.
        m_delegate.function = [](void* self, ExeParams& params) {
            auto* test = static_cast<DialogTest*>(self);
            // Log lines (a first start has no user-name key yet) are not what these tests look at.
            if (std::string(params.command).rfind("Log|", 0) != 0)
                test->commands.push_back(params.command);
            // Only "OnClose" can be marked handled, and only once a test sets handleClose; every
            // other command stays unhandled.
            params.handled = test->handleClose && std::string(params.command) == "OnClose";
        };
        m_sink.SetDelegate(&m_delegate);
        m_stream = open_memstream(&m_buffer, &m_size);
        m_output = std::make_unique<TermOutput>(m_stream, false, 80);
    }
    void TearDown() override {
        // The dialog refers to the output, and the output writes to the stream, so they are torn
        // down in that order. The buffer is freed only after fclose has finished with it.
        m_dialog.reset();
        m_output.reset();
        std::fclose(m_stream);
        free(m_buffer);
        HY_OS::SetEnv("XDG_CONFIG_HOME", "");
    }
    TermDialog& Open(const std::string& eula = "") {
        m_dialog = std::make_unique<TermDialog>(DialogArgs{"Software\\Test", eula, -1}, m_sink,
                                                *m_output);
        m_dialog->Open();
        return *m_dialog;
    }
    std::string Shown() {
        std::fflush(m_stream);
        return std::string(m_buffer, m_size);
    }
    std::string Stored() {
        std::string name;
        // name starts empty, so a value that is not there reads as "".
        UserRegistryStore(UserRegistryStore::DefaultPath()).ReadString("Software\\Test", "UserName", name);
        return name;
    }

    std::vector<std::string> commands;
    bool handleClose = false;
    hytest::TempDir m_dir;
    CommandDelegate m_delegate;
    LarkUi::CommandSink m_sink;
    FILE* m_stream = nullptr;
    char* m_buffer = nullptr;
    size_t m_size = 0;
    std::unique_ptr<TermOutput> m_output;
    std::unique_ptr<TermDialog> m_dialog;
};

// A 25-character name is shown whole. A 26-character name loses its first character behind "...",
// keeping the last 25. The third argument selects "Scanning" over "Patching".
TEST_F(DialogTest, TheFileBarShowsTwentyFiveCharactersOfTheNameAtMost) {
    TermDialog& dialog = Open();
    dialog.ShowProgressControls();
    dialog.ReportFileProgress("abcdefghijklmnopqrstuvwxy", 1, false);   // 25 characters
    dialog.ReportFileProgress("Zabcdefghijklmnopqrstuvwxy", 2, true);   // 26 characters
    std::string shown = Shown();
    EXPECT_NE(shown.find("File: Patching : abcdefghijklmnopqrstuvwxy 1%"), std::string::npos) << shown;
    EXPECT_NE(shown.find("File: Scanning : ...abcdefghijklmnopqrstuvwxy 2%"), std::string::npos) << shown;
}

// The second ShowProgressControls writes nothing at all, which the unchanged output size shows.
// ShowLoginControls, by contrast, always goes back to the name step.
TEST_F(DialogTest, ProgressControlsTwiceChangeNothingTheSecondTime) {
    TermDialog& dialog = Open();
    dialog.ShowProgressControls();
    dialog.ReportTotalProgress(40, 1000);
    size_t before = Shown().size();
    dialog.ShowProgressControls();
    EXPECT_EQ(Shown().size(), before);
    // The login controls always start over.
    dialog.ShowLoginControls();
    EXPECT_EQ(dialog.Mode(), ModeLogin);
    EXPECT_EQ(dialog.Step(), LS_Name);
}

// The space in "ca rol" is removed, giving "carol". The password line sends "Login" and, with
// remembering on, stores the name. Turning remembering off and closing clears the stored name.
TEST_F(DialogTest, TheRememberSettingDecidesWhatIsStored) {
    TermDialog& dialog = Open();
    EXPECT_FALSE(dialog.Remember());  // nothing remembered yet
    dialog.OnLine("/remember on");
    dialog.OnLine("ca rol");
    dialog.OnLine("secret");
    ASSERT_EQ(commands.back(), "Login");
    std::u16string name, password;
    name.reserve(64);
    password.reserve(64);
    dialog.GetUserNameAndPassword(name, password);
    EXPECT_EQ(name, u"carol");
    EXPECT_EQ(password, u"secret");
    EXPECT_EQ(Stored(), "carol");

    dialog.OnLine("/remember off");
    dialog.Close();
    EXPECT_EQ(Stored(), "");
}

// A stored name turns remembering on and appears in brackets in the prompt; an empty line takes it
// and moves on to the password step.
TEST_F(DialogTest, TheRememberedNameIsOfferedAndTakenByAnEmptyLine) {
    UserRegistryStore(UserRegistryStore::DefaultPath()).WriteString("Software\\Test", "UserName", "bob");
    TermDialog& dialog = Open();
    EXPECT_TRUE(dialog.Remember());
    dialog.ShowPromptIfNeeded();
    EXPECT_NE(Shown().find("Username... [bob]"), std::string::npos) << Shown();
    dialog.OnLine("");
    EXPECT_EQ(dialog.Step(), LS_Password);
    dialog.OnLine("pw");
    std::u16string name, password;
    name.reserve(64);
    password.reserve(64);
    dialog.GetUserNameAndPassword(name, password);
    EXPECT_EQ(name, u"bob");
}

// "PreInitDialog" and "InitDialog" come from Open. "/limit -5" and "/limit 99999999999" send
// nothing and show the usage line instead. "/verify" prints a warning and then sends
// "VerifyFiles". "/nonsense" is reported as unknown.
TEST_F(DialogTest, CommandsBecomeLauncherCommands) {
    TermDialog& dialog = Open();
    for (const char* line : {"/settings", "/home", "/register", "/account", "/limit 250",
                             "/limit 0", "/limit -5", "/limit 99999999999", "/verify", "/quit", "/close",
                             "/nonsense"})
        dialog.OnLine(line);
    EXPECT_EQ(commands, (std::vector<std::string>{"PreInitDialog", "InitDialog", "ClickConfig",
                                                  "ClickHome", "ClickRegister", "ClickAccount",
                                                  "SetDownloadLimit|250", "SetDownloadLimit|0",
                                                  "VerifyFiles", "Quit", "OnClose"}));
    EXPECT_NE(Shown().find("Every game file will be checked"), std::string::npos);
    EXPECT_NE(Shown().find("Usage: /limit <kbps>"), std::string::npos);
    EXPECT_NE(Shown().find("Unknown command /nonsense"), std::string::npos);
    // The launcher left "OnClose" unhandled: the window stays.
    EXPECT_FALSE(dialog.QuitPosted());
    // Now the delegate marks "OnClose" handled, and only then is a quit posted.
    handleClose = true;
    dialog.OnLine("/close");
    EXPECT_TRUE(dialog.QuitPosted());
}

// In the password step, a line starting with "/" is not treated as a command: it becomes the
// password and sends "Login".
TEST_F(DialogTest, ThePasswordPromptTakesASlashLineAsThePassword) {
    TermDialog& dialog = Open();
    dialog.OnLine("alice");
    dialog.OnLine("/quit");
    EXPECT_EQ(commands.back(), "Login");
    std::u16string name, password;
    name.reserve(64);
    password.reserve(64);
    dialog.GetUserNameAndPassword(name, password);
    EXPECT_EQ(password, u"/quit");
}

// While the download runs, an empty line sends nothing, so the last command stays "Login". After
// ReadyToPlay, the same empty line sends "Play".
TEST_F(DialogTest, EnterPlaysOnlyOnceTheGameIsReady) {
    TermDialog& dialog = Open();
    dialog.OnLine("alice");
    dialog.OnLine("pw");
    dialog.ShowProgressControls();
    dialog.OnLine("");
    EXPECT_EQ(commands.back(), "Login");
    dialog.ReadyToPlay();
    dialog.OnLine("");
    EXPECT_EQ(commands.back(), "Play");
    EXPECT_NE(Shown().find("PLAY! Press Enter to play."), std::string::npos);
}

}  // namespace

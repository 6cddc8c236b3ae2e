// Pages in the terminal: reading HTML into text, laying it out, fetching it from servers that
// misbehave and from the web folder, and the navigation rules and failure chain around it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "CommandSink.h"
#include "Navigator.h"
#include "OsFile.h"
#include "OsTime.h"
#include "PageFetch.h"
#include "PageFetcher.h"
#include "PageLayout.h"
#include "PageText.h"
#include "TempDir.h"
#include "TermPages.h"
#include "test_http_server.h"

namespace {

using namespace LarkTerm;

// Concatenates every run of each block and ends each block with "|", so the expected strings show
// where blocks split; a page with no blocks gives "".
std::string AllText(const PageText& page) {
    std::string text;
    for (const PageBlock& block : page.blocks) {
        for (const PageRun& run : block.runs) text += run.text;
        text += "|";
    }
    return text;
}

// Flags bytes below 0x20, DEL, and a 0xC2 followed by any byte below 0xA0. In UTF-8 that covers
// the two-byte C1 controls; a 0xC2 before an ASCII byte is flagged as well.
bool HasControl(const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) return true;
        if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0)
            return true;
    }
    return false;
}

// The input holds a title with a line feed and extra spaces, a style, a script, a heading, a
// paragraph with two links, a list whose second item wraps a paragraph, a noscript and a form.
TEST(PageText, TitleTextListsAndLinksWithoutScriptsOrStyles) {
    PageText page = ReadHtmlPage(
        "<html><head><title> Patch\n  complete </title><style>p{color:red}</style>"
        "<script>document.write('hidden')</script></head><body>"
        "<h1>Ready</h1><p>The game is   up to\tdate. <a href=\"/help/faq.html\">Read the FAQ</a>"
        " or <a href=\"javascript:go()\">this</a>.</p><ul><li>One</li><li><p>Two</p></li></ul>"
        "<noscript>Works without scripts.</noscript><form><input value=\"x\">"
        "<button>Send</button></form></body></html>",
        "", "http://pages.example:8080/news/patchComplete?jsessionid=abc");
    // Whitespace inside the title collapses to single spaces and is trimmed at both ends.
    EXPECT_EQ(page.title, "Patch complete");
    // Script and style text is dropped, while noscript text is kept. The form's input value and
    // button text do not appear. Runs of spaces and tabs in the paragraph become single spaces.
    // The list item holding a paragraph stays one block.
    EXPECT_EQ(AllText(page),
              "Ready|The game is up to date. Read the FAQ or this.|One|Two|"
              "Works without scripts.|");
    ASSERT_GE(page.blocks.size(), 4u);
    EXPECT_TRUE(page.blocks[0].heading);
    EXPECT_TRUE(page.blocks[2].item);
    EXPECT_TRUE(page.blocks[3].item);
    // The relative link is resolved against the page; a script link is no link at all.
    std::vector<PageRun> runs = page.blocks[1].runs;
    ASSERT_GE(runs.size(), 3u);
    EXPECT_EQ(runs[1].text, "Read the FAQ");
    // "/help/faq.html" resolved against ".../news/patchComplete?jsessionid=abc" keeps scheme, host
    // and port, replaces the path, and carries none of the page's query.
    EXPECT_EQ(runs[1].link, "http://pages.example:8080/help/faq.html");
    // The run holding "this" came from the javascript: link and must carry no link.
    for (const PageRun& run : runs)
        if (run.text.find("this") != std::string::npos) {
            EXPECT_EQ(run.link, "");
        }
}

// Controls arrive in every form here: raw escape sequences, numeric references (&#27;, &#155;), a
// raw two-byte C1 control, BEL and DEL in text, and an escape inside an href.
TEST(PageText, ControlCharactersAndEscapeSequencesNeverReachTheText) {
    PageText page = ReadHtmlPage(
        "<title>Hi\033]0;owned\007</title><p>red\033[31m text &#27;[2J &#155;6n "
        "\xc2\x9b"
        "1m bell\x07 del\x7f end</p><a href=\"http://h/\033[2J\">x</a>",
        "", "");
    EXPECT_FALSE(HasControl(page.title)) << page.title;
    std::string text = AllText(page);
    EXPECT_FALSE(HasControl(text)) << text;
    // Only the control byte goes. The printable rest of the sequence, "[31m", stays in the text.
    EXPECT_NE(text.find("red[31m text"), std::string::npos) << text;
    // Text after the removed controls is still read; reading does not stop at the first bad byte.
    EXPECT_NE(text.find("end"), std::string::npos) << text;
    for (const PageBlock& block : page.blocks)
        for (const PageRun& run : block.runs) EXPECT_FALSE(HasControl(run.link)) << run.link;
}

TEST(PageText, TheCharacterSetComesFromTheServerOrFromThePage) {
    // "Café" in Latin-1, named by the server.
    EXPECT_EQ(AllText(ReadHtmlPage("<p>Caf\xe9</p>", "ISO-8859-1", "")), "Caf\xc3\xa9|");
    // "Привет" in KOI8-R, named by the page itself.
    EXPECT_EQ(AllText(ReadHtmlPage("<html><head><meta charset=\"koi8-r\"></head><body><p>"
                                   "\xf0\xd2\xc9\xd7\xc5\xd4</p></body></html>",
                                   "", "")),
              "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82|");
    // UTF-8 as it comes, and a charset the converter does not know does not lose the page.
    EXPECT_EQ(AllText(ReadHtmlPage("<p>\xc3\xa9t\xc3\xa9</p>", "", "")), "\xc3\xa9t\xc3\xa9|");
    // Only checks that the text survives an unknown charset name, not how the bytes were decoded.
    EXPECT_NE(AllText(ReadHtmlPage("<p>plain</p>", "no-such-charset", "")).find("plain"),
              std::string::npos);
}

// A first heading that only repeats the title is not printed twice; a different one is kept.
TEST(PageLayout, AFirstHeadingRepeatingTheTitleIsShownOnce) {
    // The heading's two runs join to exactly the title. The heading line is therefore dropped, and
    // the layout is title, an underline of 25 "=" (the title's length), a blank line, and the
    // paragraph.
    PageText page;
    page.title = "Larkspur is ready to play";
    page.blocks.push_back({{{"Larkspur is ready", ""}, {" to play", ""}}, true});
    page.blocks.push_back({{{"Press Play.", ""}}});
    std::vector<std::string> lines = PageLines(page, 60, false);
    EXPECT_EQ(lines, (std::vector<std::string>{"Larkspur is ready to play", "=========================", "",
                                               "Press Play."}));
    // With a heading that differs from the title, the heading follows the title, its underline and
    // the blank line, as line index 3.
    page.blocks[0].runs = {{"Patch notes", ""}};
    lines = PageLines(page, 60, false);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[3], "Patch notes");
}

// At width 20 the text is wrapped at spaces, and a word longer than the width is cut into
// 20-character pieces: "Supercalifragilistic", "expialidocious-and-m", then the rest.
TEST(PageLayout, LinesFitTheWidthAndLinksAreHyperlinksOnlyWhereShown) {
    PageText page;
    page.title = "News";
    page.blocks.push_back(
        {{{"A rather long sentence that must be wrapped at word boundaries ", ""},
          {"here", "http://h/faq"},
          {" and a word Supercalifragilisticexpialidocious-and-more that is cut.", ""}}});
    page.blocks.push_back({{{"secret", "http://h/x?jsessionid=abc"}}});
    // The flags after the runs are given by position; the layout prints these two blocks as bullet
    // items with no blank line between them.
    page.blocks.push_back({{{"one", ""}}, false, true, true});
    page.blocks.push_back({{{"two", ""}}, false, true, true});
    for (const std::string& line : PageLines(page, 20, false)) {
        // size() counts bytes, so any multi-byte character on a line counts more than once toward
        // the 20.
        EXPECT_LE(line.size(), 20u) << line;
        EXPECT_EQ(line.find('\033'), std::string::npos);
    }
    std::vector<std::string> plain = PageLines(page, 20, false);
    std::string joined;
    for (const std::string& line : plain) joined += line + "\n";
    EXPECT_EQ(plain[0], "News");
    EXPECT_EQ(plain[1], "====");
    // Without hyperlinks, a link's address follows its text in angle brackets and is wrapped like
    // a word.
    EXPECT_NE(joined.find("here\n<http://h/faq> and a\n"), std::string::npos) << joined;
    EXPECT_NE(joined.find("\nsecret\n\n\xE2\x80\xA2 one\n\xE2\x80\xA2 two\n"), std::string::npos)
        << joined;
    EXPECT_NE(joined.find("word\nSupercalifragilistic\nexpialidocious-and-m\nore that is cut.\n"),
              std::string::npos)
        << joined;
    std::string linked;
    for (const std::string& line : PageLines(page, 20, true)) linked += line + "\n";
    // With hyperlinks, the run is opened by an OSC 8 with the address, closed by an OSC 8 with an
    // empty address, and each sequence ends with ESC backslash.
    EXPECT_NE(linked.find("\033]8;;http://h/faq\033\\here\033]8;;\033\\"), std::string::npos)
        << linked;
    // A link carrying the web session is text only, in both forms.
    EXPECT_EQ(joined.find("jsessionid"), std::string::npos);
    // The session link's text "secret" stays, but its address appears in neither form.
    EXPECT_EQ(linked.find("jsessionid"), std::string::npos);
    EXPECT_NE(linked.find("secret"), std::string::npos);
}

// The values of message and jsessionid become "***". The fragment and other parameters, such as
// x=1, are left as they are.
TEST(PageFetch, AddressesShownAreMasked) {
    EXPECT_EQ(MaskedAddress("http://h/autologin/New/patching?message=patching,18,AcctStatus,NEW,"
                            "MAC,02FC&jsessionid=e0c3#top"),
              "http://h/autologin/New/patching?message=***&jsessionid=***#top");
    EXPECT_EQ(MaskedAddress("http://h/news?jsessionid=e0c3"), "http://h/news?jsessionid=***");
    EXPECT_EQ(MaskedAddress("http://h/news?x=1"), "http://h/news?x=1");
}

// Fixture pairing a local HTTP server with a temporary folder whose "web" subfolder is the web
// root for local pages.
class PageServer : public ::testing::Test {
  protected:
    FetchedPage Fetch(const std::string& address, PageLimits limits = {}) {
        // Each fetch gets its own abort flag, which is never set, so every fetch runs to its end
        // or its limits.
        std::atomic<bool> abort{false};
        return FetchPage(address, m_dir.Path("web"), limits, OpenPageInternet(limits), abort);
    }
    TestHttpServer m_server;
    hytest::TempDir m_dir;
};

// The Content-Type header names a quoted charset.
TEST_F(PageServer, APageComesWithItsTypeAndCharset) {
    m_server.SetFile("/news", "<p>Caf\xe9</p>");
    TestHttpServer::Fault type;
    type.contentType = "text/html; charset=\"ISO-8859-1\"";
    m_server.SetFault("/news", type);
    FetchedPage page = Fetch(m_server.Url("/news?x=1"));
    ASSERT_TRUE(page.ok) << page.reason;
    // contentType keeps only the media type, and the charset is stored without its quotes.
    EXPECT_EQ(page.contentType, "text/html");
    EXPECT_EQ(page.charset, "ISO-8859-1");
    // The body is kept as the bytes sent; the charset is not applied at fetch time.
    EXPECT_EQ(page.body, "<p>Caf\xe9</p>");
    EXPECT_FALSE(page.truncated);
}

// The launcher's usage report puts its values in the address as they are, spaces included.
TEST_F(PageServer, AnAddressWithSpacesIsEscapedAsABrowserEscapesIt) {
    // Spaces become %20, and commas, braces, slashes and dots pass through unchanged.
    EXPECT_EQ(EscapedRequestTarget(
                  "/New/patching?message=p,CurrentState,File/Backing up files...,X,{1A}"),
              "/New/patching?message=p,CurrentState,File/Backing%20up%20files...,X,{1A}");
    // Quotes, angle brackets, tab, DEL and each non-ASCII byte are escaped with uppercase hex,
    // while an existing %20 is not escaped a second time.
    EXPECT_EQ(EscapedRequestTarget("/a?b=\"<c>\"\t\x7f\xc3\xa9%20"),
              "/a?b=%22%3Cc%3E%22%09%7F%C3%A9%20");
    m_server.SetFile("/New/patching", "<title>Patching</title>");
    // Fetching the raw address with spaces reaches the server's /New/patching, so the escaped
    // target is what goes out.
    FetchedPage page = Fetch(m_server.Url(
        "/New/patching?message=patching,CurrentState,File/Backing up files...&jsessionid=1"));
    ASSERT_TRUE(page.ok) << page.reason;
    EXPECT_EQ(page.body, "<title>Patching</title>");
}

// A 500 and a 404 both give ok false, with the HTTP status as the code and a reason worded for
// people.
TEST_F(PageServer, ServerErrorsMissingPagesAndRedirectLoopsAreFailuresInPlainWords) {
    TestHttpServer::Fault broken;
    broken.status = 500;
    m_server.SetFile("/broken", "<p>Internal error</p>");
    m_server.SetFault("/broken", broken);
    FetchedPage failed = Fetch(m_server.Url("/broken"));
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.code, 500);
    EXPECT_EQ(failed.reason, "the server answered 500 (an error on the server)");

    FetchedPage missing = Fetch(m_server.Url("/nothing-here"));
    EXPECT_EQ(missing.code, 404);
    EXPECT_EQ(missing.reason, "the server answered 404 (no such page)");

    TestHttpServer::Fault loop;
    loop.redirectTo = "/loop";
    m_server.SetFault("/loop", loop);
    FetchedPage looped = Fetch(m_server.Url("/loop"));
    EXPECT_EQ(looped.code, LarkUi::NE_DownloadFailure);
    EXPECT_NE(looped.reason.find("redirect loop"), std::string::npos) << looped.reason;
    // The redirect loop gives up after the server has seen 11 requests for /loop.
    EXPECT_EQ(m_server.RequestCount("/loop"), 11u);

    // A redirect that ends somewhere is followed.
    TestHttpServer::Fault moved;
    // An absolute redirect target on the same server is followed to the page.
    moved.redirectTo = m_server.Url("/news");
    m_server.SetFault("/old", moved);
    m_server.SetFile("/news", "<p>News</p>");
    EXPECT_TRUE(Fetch(m_server.Url("/old")).ok);
}

// With default limits, a 50 MiB body is cut to 2 MiB, and the result still counts as ok, marked
// truncated.
TEST_F(PageServer, AHugePageIsCutAtTheLimit) {
    m_server.SetFile("/huge", std::string(50 * 1024 * 1024, 'a'));
    FetchedPage huge = Fetch(m_server.Url("/huge"));
    ASSERT_TRUE(huge.ok) << huge.reason;
    EXPECT_TRUE(huge.truncated);
    EXPECT_EQ(huge.body.size(), 2u * 1024 * 1024);

    // A body that never ends is cut exactly at a smaller maxBytes.
    TestHttpServer::Fault endless;
    endless.endless = true;
    m_server.SetFile("/endless", "");
    m_server.SetFault("/endless", endless);
    PageLimits small;
    small.maxBytes = 100000;
    FetchedPage cut = Fetch(m_server.Url("/endless"), small);
    ASSERT_TRUE(cut.ok) << cut.reason;
    EXPECT_TRUE(cut.truncated);
    EXPECT_EQ(cut.body.size(), 100000u);
}

TEST_F(PageServer, NoServerAndAddressesThatCannotBeFetched) {
    // Holds the port of a server destroyed at the end of the block, where nothing of this test is
    // listening any more.
    uint16_t closedPort;
    {
        TestHttpServer gone;
        closedPort = gone.Port();
    }
    FetchedPage unreachable = Fetch("http://127.0.0.1:" + std::to_string(closedPort) + "/news");
    EXPECT_EQ(unreachable.code, LarkUi::NE_CannotConnect);
    EXPECT_EQ(unreachable.reason, "the server could not be reached");
    // A javascript: address, a port above 65535 and an address with an empty host are each
    // NE_InvalidUrl.
    EXPECT_EQ(Fetch("javascript:alert(1)").code, LarkUi::NE_InvalidUrl);
    EXPECT_EQ(Fetch("http://127.0.0.1:99999/").code, LarkUi::NE_InvalidUrl);
    EXPECT_EQ(Fetch("http:///nohost").code, LarkUi::NE_InvalidUrl);
}

TEST_F(PageServer, LocalPagesComeOnlyFromTheWebFolder) {
    ASSERT_TRUE(HY_OS::CreateDirectories(m_dir.Path("web/English")));
    ASSERT_TRUE(HY_OS::WriteFileAtomic(m_dir.Path("web/English/error.html"), "<p>Offline</p>"));
    ASSERT_TRUE(HY_OS::WriteFileAtomic(m_dir.Path("outside.html"), "<p>Secret</p>"));
    FetchedPage byPath = Fetch(m_dir.Path("web/English/error.html"));
    ASSERT_TRUE(byPath.ok) << byPath.reason;
    EXPECT_EQ(byPath.body, "<p>Offline</p>");
    EXPECT_TRUE(Fetch("file://" + m_dir.Path("web/English/error.html")).ok);
    EXPECT_TRUE(Fetch("file://" + m_dir.Path("web/English/%65rror.html")).ok);

    // The ".." path points at a file that exists but lies outside the web folder, so it is refused
    // as an invalid address rather than read.
    FetchedPage escaped = Fetch(m_dir.Path("web/English/../../outside.html"));
    EXPECT_FALSE(escaped.ok);
    EXPECT_EQ(escaped.code, LarkUi::NE_InvalidUrl);
    // A missing file inside the web folder is NE_ResourceNotFound, not NE_InvalidUrl.
    FetchedPage missing = Fetch(m_dir.Path("web/German/error.html"));
    EXPECT_EQ(missing.code, LarkUi::NE_ResourceNotFound);
}

// The server sends 10 bytes and then stalls 3 s, against a 500 ms time limit.
TEST_F(PageServer, APageThatNeverFinishesEndsAtTheTimeLimitWithoutHoldingTheLoop) {
    TestHttpServer::Fault stalled;
    stalled.truncateAfter = 10;
    stalled.stallMs = 3000;
    m_server.SetFile("/stalled", std::string(1000, 'x'));
    m_server.SetFault("/stalled", stalled);
    PageLimits limits;
    limits.timeLimitMs = 500;
    PageFetcher fetcher(m_dir.Path("web"), limits);
    uint64_t start = HY_OS::GetMonotonicMs();
    fetcher.Start(m_server.Url("/stalled"), start);
    // Starting returned at once; the outcome comes when the time is up, not before.
    EXPECT_LT(HY_OS::GetMonotonicMs() - start, 200u);
    PageOutcome outcome;
    // At 100 ms nothing is ready yet, and DueInMs says how long to wait.
    EXPECT_FALSE(fetcher.TakeResult(outcome, start + 100));
    EXPECT_GT(fetcher.DueInMs(start + 100), 0);
    // Sleeps for DueInMs between polls, as the window's loop would, until TakeResult reports the
    // outcome.
    while (!fetcher.TakeResult(outcome, HY_OS::GetMonotonicMs()))
        std::this_thread::sleep_for(
            std::chrono::milliseconds(fetcher.DueInMs(HY_OS::GetMonotonicMs())));
    uint64_t took = HY_OS::GetMonotonicMs() - start;
    EXPECT_GE(took, 500u);
    EXPECT_LT(took, 2000u);
    EXPECT_EQ(outcome.fetched.code, LarkUi::NE_Timeout);
    // The 500 ms limit is worded as 1 second in the reason.
    EXPECT_EQ(outcome.fetched.reason, "it did not finish loading within 1 second");
    EXPECT_FALSE(fetcher.Running());
}

// The page view with a launcher stand-in that records commands and answers a failure with a local
// page, as the launcher's fallback chain does.
class PageView : public PageServer {
  protected:
    // The delegate keeps "Log|" commands in log and every other command in commands. It answers
    // "BrowseFallBack" by asking for the fallback page at once, from inside the command, and only
    // once pages exists.
    void SetUp() override {
        m_delegate.object = this;
        m_delegate.function = [](void* self, ExeParams& params) {
            auto* test = static_cast<PageView*>(self);
            std::string command = params.command;
            if (command.rfind("Log|", 0) == 0) {
                test->log += command + "\n";
                return;
            }
            test->commands.push_back(command);
            if (command == "BrowseFallBack" && test->pages)
                test->pages->GotoPage(test->fallback, true, HY_OS::GetMonotonicMs());
        };
        m_sink.SetDelegate(&m_delegate);
        m_stream = open_memstream(&m_buffer, &m_size);
        // Plain output, not a terminal, 60 columns wide, written to memory.
        m_output = std::make_unique<TermOutput>(m_stream, false, 60);
    }
    // Teardown order: the pages use the output and the sink, so they go first. The output writes
    // to the stream, so it goes before fclose, and the buffer is freed only after fclose.
    void TearDown() override {
        pages.reset();
        m_output.reset();
        std::fclose(m_stream);
        free(m_buffer);
    }
    TermPages& Open(bool showAddresses = false) {
        PageSettings settings;
        settings.webRoot = m_dir.Path("web");
        settings.showAddresses = showAddresses;
        pages = std::make_unique<TermPages>(m_sink, *m_output, settings);
        return *pages;
    }
    // Passes the real monotonic time, so fetch timing follows the wall clock.
    void Go(const std::string& address, bool immediate) {
        pages->GotoPage(address, immediate, HY_OS::GetMonotonicMs());
    }
    // Polls as the loop does until nothing is being fetched.
    void Settle() {
        // Stops when DueInMs turns negative, meaning nothing is pending. The cap is 2000 rounds of
        // 5 ms, about 10 s.
        for (int i = 0; i < 2000 && pages->DueInMs(HY_OS::GetMonotonicMs()) >= 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            pages->Poll(HY_OS::GetMonotonicMs());
        }
    }
    std::string Shown() {
        std::fflush(m_stream);
        return std::string(m_buffer, m_size);
    }

    std::vector<std::string> commands;
    std::string log;
    std::string fallback;
    std::unique_ptr<TermPages> pages;
    // m_sink keeps a pointer to this delegate, set in SetUp, so the delegate must outlive every
    // report the sink makes.
    CommandDelegate m_delegate;
    LarkUi::CommandSink m_sink;
    FILE* m_stream = nullptr;
    char* m_buffer = nullptr;
    size_t m_size = 0;
    std::unique_ptr<TermOutput> m_output;
};

// /first sends no body for 300 ms and then drops the connection, while /second and /third are
// asked for without "immediate".
TEST_F(PageView, AWaitingRequestIsReplacedByALaterOneAndShownAfterTheNextPageLoaded) {
    TestHttpServer::Fault slow;
    slow.truncateAfter = 0;  // nothing of the body for a while, then the connection ends
    slow.stallMs = 300;
    m_server.SetFile("/first", "<p>First page</p>");
    m_server.SetFault("/first", slow);
    m_server.SetFile("/second", "<p>Second page</p>");
    m_server.SetFile("/third", "<title>Third</title><p>Third page</p>");
    m_server.SetFile("/fallback", "<p>Fallback page</p>");
    fallback = m_server.Url("/fallback");
    Open();
    Go(m_server.Url("/first"), false);
    Go(m_server.Url("/second"), false);
    Go(m_server.Url("/third"), false);
    // A later waiting request replaces an earlier one, so /third waits and /second is never
    // requested.
    EXPECT_EQ(pages->Navigation().PendingUrl(), m_server.Url("/third"));
    Settle();
    std::string shown = Shown();
    EXPECT_EQ(m_server.RequestCount("/second"), 0u);
    EXPECT_EQ(shown.find("Second page"), std::string::npos) << shown;
    // The first page broke off: its failure went to the launcher, whose fallback page (asked for
    // at once) loaded, and the waiting third page came after it.
    EXPECT_NE(shown.find("The page could not be shown: the connection to the server broke off.\n"
                         "\nFallback page\n\nThird\n=====\n\nThird page\n"),
              std::string::npos)
        << shown;
    EXPECT_EQ(commands, std::vector<std::string>{"BrowseFallBack"});
}

// An immediate request made while /slow is still stalling replaces that fetch.
TEST_F(PageView, AnImmediateRequestReplacesTheRunningFetch) {
    TestHttpServer::Fault slow;
    slow.truncateAfter = 0;
    slow.stallMs = 500;
    m_server.SetFile("/slow", "<p>Slow page</p>");
    m_server.SetFault("/slow", slow);
    m_server.SetFile("/error", "<p>Error page</p>");
    Open();
    Go(m_server.Url("/slow"), false);
    Go(m_server.Url("/error"), true);
    Settle();
    std::string shown = Shown();
    EXPECT_NE(shown.find("Error page"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("Slow page"), std::string::npos) << shown;
    // The abandoned fetch is no failure of its own.
    EXPECT_EQ(shown.find("could not be shown"), std::string::npos) << shown;
    // The abandoned fetch sends no command and shows no failure line.
    EXPECT_TRUE(commands.empty());
}

// A 404 gives one failure line and a "BrowseFallBack". The delegate answers with the local error
// page, which is then shown.
TEST_F(PageView, AFailedPageIsOneLineAndTheFallbackChainAsTheWindowSendsIt) {
    ASSERT_TRUE(HY_OS::CreateDirectories(m_dir.Path("web/English")));
    ASSERT_TRUE(HY_OS::WriteFileAtomic(m_dir.Path("web/English/error.html"),
                                       "<title>No connection</title><p>The servers cannot be "
                                       "reached.</p>"));
    fallback = m_dir.Path("web/English/error.html");
    std::string address = m_server.Url(
        "/autologin/news/missing?message=New,18,AcctStatus,NEW&"
        "jsessionid=e0c3secret");
    Open();
    Go(address, false);
    Settle();
    std::string shown = Shown();
    EXPECT_NE(shown.find("The page could not be shown: the server answered 404 (no such page).\n"),
              std::string::npos)
        << shown;
    EXPECT_NE(shown.find("No connection\n"), std::string::npos) << shown;
    EXPECT_NE(shown.find("The servers cannot be reached."), std::string::npos) << shown;
    ASSERT_EQ(commands, std::vector<std::string>{"BrowseFallBack"});
    // The address is in the log, and nowhere on the screen.
    EXPECT_NE(log.find("has failed with code 404"), std::string::npos) << log;
    // The log holds the full address, session included, while the screen holds neither its path
    // nor its query.
    EXPECT_NE(log.find("jsessionid=e0c3secret"), std::string::npos) << log;
    EXPECT_EQ(shown.find("e0c3secret"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("AcctStatus"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("autologin"), std::string::npos) << shown;

    // Later failures go on down the chain: no "BrowseStatic" on a start without a licence.
    pages->SetStaticTried();
    Go(m_server.Url("/missing-too"), true);
    Settle();
    // Once the static page is marked as tried, the next failure sends "BrowseStaticError" instead
    // of "BrowseFallBack".
    EXPECT_EQ(commands.back(), "BrowseStaticError");
}

// With showAddresses set, each page is preceded by "Page address: " and the masked address.
TEST_F(PageView, AddressesAreShownMaskedOnlyWhenAskedFor) {
    m_server.SetFile("/news", "<p>Hello</p>");
    std::string address = m_server.Url("/news?message=New,18,AcctStatus&jsessionid=e0c3secret");
    Open(true);
    Go(address, false);
    Settle();
    std::string shown = Shown();
    EXPECT_NE(shown.find("Page address: " + m_server.Url("/news?message=***&jsessionid=***")),
              std::string::npos)
        << shown;
    EXPECT_NE(shown.find("Hello"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("e0c3secret"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("AcctStatus"), std::string::npos) << shown;
}

// 300 paragraphs make more lines than are shown. The last ones are left out, and a note gives the
// count of lines not shown.
TEST_F(PageView, ALongPageIsCutAndSaysSo) {
    std::string html;
    for (int i = 0; i < 300; ++i) html += "<p>Line " + std::to_string(i) + "</p>";
    m_server.SetFile("/long", html);
    Open();
    Go(m_server.Url("/long"), false);
    Settle();
    std::string shown = Shown();
    EXPECT_NE(shown.find("more lines of this page are not shown.)"), std::string::npos);
    EXPECT_EQ(shown.find("Line 299"), std::string::npos);
}

}  // namespace

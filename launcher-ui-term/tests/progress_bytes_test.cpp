// The terminal's progress view with the launcher's byte counts: a third status line on a
// terminal, a plain line every few seconds elsewhere, and the percent-based estimate out of the
// way once bytes are reported.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "ProgressView.h"
#include "TermOutput.h"

namespace LarkTerm {
namespace {

// Fake clock read by every view through Clock. Each test sets it before making a view and before
// each report, so choices that depend on time, such as the five-second interval and the stall
// lines, come out the same on every run.
uint64_t g_now = 0;
uint64_t Clock() { return g_now; }

// Output to memory, read back as a string.
class Capture {
  public:
    // open_memstream grows m_buffer as the stream is written. m_buffer and m_size are only current
    // after a flush or an fclose, which is why Text flushes first. The destructor closes the
    // stream before freeing, since fclose writes into the buffer a last time.
    Capture() { m_stream = open_memstream(&m_buffer, &m_size); }
    ~Capture() {
        std::fclose(m_stream);
        std::free(m_buffer);
    }
    std::FILE* Stream() { return m_stream; }
    // Returns everything written since the stream opened. Tests remember the size after Reset and
    // use substr(start) to compare only what the reports wrote.
    std::string Text() {
        std::fflush(m_stream);
        return std::string(m_buffer, m_size);
    }

  private:
    char* m_buffer = nullptr;
    size_t m_size = 0;
    std::FILE* m_stream = nullptr;
};

// rate and left default to -1. Any other ByteProgress field, such as stalledSeconds, keeps the
// struct's own default.
ByteProgress Bytes(uint64_t done, uint64_t total, double rate = -1, double left = -1) {
    ByteProgress progress;
    progress.bytesDone = done;
    progress.bytesTotal = total;
    progress.bytesPerSecond = rate;
    progress.secondsLeft = left;
    return progress;
}

TEST(ProgressBytes, ATerminalShowsTheBytesOnAThirdLineInsteadOfThePercentEstimate) {
    Capture capture;
    TermOutput output(capture.Stream(), true, 120);
    g_now = 1000;
    ProgressView view(output, &Clock);
    view.Reset("Total Progress");
    // Two total reports, at the same clock value, give the view what it needs for the
    // percent-based estimate that TotalLine shows with "%/s".
    view.SetTotal(10, 1000);
    view.SetTotal(30, 5000);
    EXPECT_NE(view.TotalLine().find("%/s"), std::string::npos) << "percentages only: the estimate";
    EXPECT_EQ(view.BytesLine(), "");
    g_now = 6000;
    // At 6000 ms the byte counts arrive. The bytes line is indented six spaces, and the total line
    // drops its estimate.
    view.SetBytes(Bytes(312'000'000, 480'000'000, 5'200'000, 32));
    EXPECT_EQ(view.BytesLine(), "      312 / 480 MB \xC2\xB7 5.2 MB/s \xC2\xB7 32 s left");
    EXPECT_EQ(view.TotalLine().find("%/s"), std::string::npos) << view.TotalLine();
    std::string shown = capture.Text();
    // rfind runs over the whole capture, so the line must already be written by SetBytes itself,
    // not only by a later redraw.
    EXPECT_NE(shown.rfind("312 / 480 MB"), std::string::npos) << "the new line is drawn at once";
    // A stage's end takes the line away; the area shrinks back to the two bars.
    view.SetBytes(ByteProgress());
    EXPECT_EQ(view.BytesLine(), "");
    // The empty report removes the third line; the drawn area is erased from the cursor down.
    EXPECT_NE(capture.Text().rfind("\033[J"), std::string::npos);
}

// Reports every 500 ms, from 500 ms to 10000 ms. The first report (1 MB at 500 ms) is written. The
// next one written is i=11 at 5500 ms, exactly 5000 ms later; i=20 at 10000 ms is only 4500 ms
// after that, so it is skipped. The final report, with done equal to total, is written at once,
// and its secondsLeft of 0 leaves out the time-left part. The expected lines show 1.0 with a
// decimal and 11 and 30 without one.
TEST(ProgressBytes, PlainOutputWritesTheBytesEveryFiveSecondsAndAtTheEnd) {
    Capture capture;
    TermOutput output(capture.Stream(), false, 80);
    g_now = 0;
    ProgressView view(output, &Clock);
    view.Reset("Total Progress");
    size_t start = capture.Text().size();
    for (int i = 1; i <= 20; ++i) {
        g_now = static_cast<uint64_t>(i) * 500;
        view.SetBytes(Bytes(static_cast<uint64_t>(i) * 1'000'000, 30'000'000, 2'000'000, 30 - i));
    }
    view.SetBytes(Bytes(30'000'000, 30'000'000, 2'000'000, 0));
    std::string lines = capture.Text().substr(start);
    EXPECT_EQ(lines,
              "Bytes: 1.0 / 30 MB \xC2\xB7 2.0 MB/s \xC2\xB7 29 s left\n"
              "Bytes: 11 / 30 MB \xC2\xB7 2.0 MB/s \xC2\xB7 19 s left\n"
              "Bytes: 30 / 30 MB \xC2\xB7 2.0 MB/s\n");
}

// The report at 0 s is written. The stall reports at 15, 16 and 17 s produce only the first stall
// line, at 15 s. The recovery at 18 s is written although only 3 s have passed since that line.
// Its 289 s left is worded "4 min 49 s", and 100000 bytes/s shows as 0.10 MB/s.
TEST(ProgressBytes, AStallIsWrittenWhenItBeginsAndWhenItEndsWithoutWaitingForTheInterval) {
    Capture capture;
    TermOutput output(capture.Stream(), false, 80);
    g_now = 0;
    ProgressView view(output, &Clock);
    view.Reset("Total Progress");
    size_t start = capture.Text().size();
    view.SetBytes(Bytes(1'000'000, 30'000'000, 2'000'000, 14));
    ByteProgress stalled = Bytes(1'000'000, 30'000'000, 2'000'000, 14);
    for (uint32_t second = 15; second <= 17; ++second) {
        g_now = 1000 * second;
        stalled.stalledSeconds = second;
        view.SetBytes(stalled);
    }
    g_now = 18000;
    view.SetBytes(Bytes(1'100'000, 30'000'000, 100'000, 289));
    EXPECT_EQ(capture.Text().substr(start),
              "Bytes: 1.0 / 30 MB \xC2\xB7 2.0 MB/s \xC2\xB7 14 s left\n"
              "Bytes: 1.0 / 30 MB \xC2\xB7 Waiting for the server\xE2\x80\xA6 15 s\n"
              "Bytes: 1.1 / 30 MB \xC2\xB7 0.10 MB/s \xC2\xB7 4 min 49 s left\n");
    // On a terminal the seconds count up on the bytes line.
    TermOutput terminal(capture.Stream(), true, 120);
    // A second view that writes to the same capture through a terminal output. Only its BytesLine
    // is checked, so the stall's latest count, 17 s, is what it shows.
    ProgressView drawn(terminal, &Clock);
    drawn.Reset("Total Progress");
    drawn.SetBytes(stalled);
    EXPECT_EQ(drawn.BytesLine(),
              "      1.0 / 30 MB \xC2\xB7 Waiting for the server\xE2\x80\xA6 17 s");
}

// Active() returns the view made last, only on the thread that made it, and nullptr after that
// view is destroyed.
TEST(ProgressBytes, ReportsReachTheViewMadeLastAndOnlyFromItsThread) {
    Capture capture;
    TermOutput output(capture.Stream(), false, 80);
    {
        ProgressView first(output, &Clock);
        EXPECT_EQ(ProgressView::Active(), &first);
        ProgressView* fromOther = &first;
        // The thread is joined before fromOther is read, so the value it stored is the one
        // checked.
        std::thread([&] { fromOther = ProgressView::Active(); }).join();
        EXPECT_EQ(fromOther, nullptr);
    }
    EXPECT_EQ(ProgressView::Active(), nullptr) << "a destroyed view is never reported to";
}

}  // namespace
}  // namespace LarkTerm

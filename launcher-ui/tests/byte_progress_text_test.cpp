// The text every front-end shows for the download's bytes, speed and time left.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ByteProgressText.h"

namespace {

using LarkUi::ByteProgressText;
using LarkUi::DurationText;

// Fills only the four fields the tests vary. A rate or time left of -1 means that figure is not
// given, and every other ByteProgress field keeps its default.
ByteProgress Progress(uint64_t done, uint64_t total, double rate = -1, double left = -1) {
    ByteProgress progress;
    progress.bytesDone = done;
    progress.bytesTotal = total;
    progress.bytesPerSecond = rate;
    progress.secondsLeft = left;
    return progress;
}

TEST(ByteProgressText, BytesThenSpeedThenTimeLeftEachOnceKnown) {
    EXPECT_EQ(ByteProgressText(Progress(312'000'000, 480'000'000, 5'200'000, 32)),
              "312 / 480 MB \xC2\xB7 5.2 MB/s \xC2\xB7 32 s left");
    EXPECT_EQ(ByteProgressText(Progress(312'000'000, 480'000'000)), "312 / 480 MB")
        << "no speed known yet";
    // A rate of 0 still prints the speed part, but no time-left part follows it.
    EXPECT_EQ(ByteProgressText(Progress(3'400'000, 8'000'000, 0)), "3.4 / 8.0 MB \xC2\xB7 0 MB/s")
        << "a speed of nothing leaves no time left";
    // Small figures keep two decimals: 380'000 bytes shows as 0.38 while 8'000'000 shows as 8.0.
    // 46'000 B/s shows as 0.05 MB/s, and 169 s becomes 2 min 49 s.
    EXPECT_EQ(ByteProgressText(Progress(380'000, 8'000'000, 46'000, 169)),
              "0.38 / 8.0 MB \xC2\xB7 0.05 MB/s \xC2\xB7 2 min 49 s left");
    // A total of 0 empties the whole text, even with a rate and time left set.
    EXPECT_EQ(ByteProgressText(Progress(0, 0, 1e6, 3)), "") << "no download, no text";
}

TEST(ByteProgressText, FiguresThatMakeNoSenseAreNotShown) {
    double nan = std::numeric_limits<double>::quiet_NaN();
    double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(ByteProgressText(Progress(1'000'000, 2'000'000, nan, 1)), "1.0 / 2.0 MB");
    EXPECT_EQ(ByteProgressText(Progress(1'000'000, 2'000'000, inf, 1)), "1.0 / 2.0 MB");
    // A NaN time left drops only the time-left part; the valid speed is still shown.
    EXPECT_EQ(ByteProgressText(Progress(1'000'000, 2'000'000, 1e6, nan)),
              "1.0 / 2.0 MB \xC2\xB7 1.0 MB/s");
    // A server sending more than there is never shows more done than the total, nor time left.
    EXPECT_EQ(ByteProgressText(Progress(600'000'000, 480'000'000, 1e6, 5)),
              "480 / 480 MB \xC2\xB7 1.0 MB/s");
}

TEST(ByteProgressText, AStalledDownloadSaysItWaitsForTheServerInsteadOfASpeed) {
    ByteProgress stalled = Progress(312'000'000, 480'000'000, 5'200'000, 32);
    // A nonzero stalledSeconds replaces both the speed and the time left with the waiting notice
    // and the stalled count.
    stalled.stalledSeconds = 17;
    EXPECT_EQ(ByteProgressText(stalled),
              "312 / 480 MB \xC2\xB7 Waiting for the server\xE2\x80\xA6 17 s");
    stalled.bytesTotal = 0;
    EXPECT_EQ(ByteProgressText(stalled), "") << "no download, no notice";
}

TEST(ByteProgressText, DurationsInSecondsMinutesAndHours) {
    EXPECT_EQ(DurationText(0.4), "0 s");
    EXPECT_EQ(DurationText(59.4), "59 s");
    // Minutes are followed by seconds padded to two digits, so 65 s is 1 min 05 s.
    EXPECT_EQ(DurationText(65), "1 min 05 s");
    // From an hour up, seconds are dropped: 3725 s is 1 h plus 125 s, shown as 02 min.
    EXPECT_EQ(DurationText(3725), "1 h 02 min");
    EXPECT_EQ(DurationText(-3), "0 s");
    // 1e12 s is cut to 2400 h, that is 100 days of 24 h.
    EXPECT_EQ(DurationText(1e12), "2400 h 00 min") << "capped at a hundred days";
}

}  // namespace

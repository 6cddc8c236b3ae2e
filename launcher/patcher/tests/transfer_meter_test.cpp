// The download speed and time left: when they are told, how they settle, and the figures that
// must never come out (a division by zero, a speed before there is one).
#include <gtest/gtest.h>

#include "TransferMeter.h"

namespace {

TEST(TransferMeter, NothingIsToldBeforeASecondOfBytesHasBeenWatched) {
    TransferMeter meter;
    double rate = -1, left = -1;
    EXPECT_FALSE(meter.BytesPerSecond(rate));
    EXPECT_FALSE(meter.SecondsLeft(left));
    meter.Sample(10000, 0, 10'000'000, 0);
    meter.Sample(10600, 600'000, 10'000'000, 600'000);
    EXPECT_FALSE(meter.BytesPerSecond(rate)) << "0.6 s is not enough to tell a speed";
    EXPECT_FALSE(meter.SecondsLeft(left));
    meter.Sample(11000, 1'000'000, 10'000'000, 1'000'000);
    ASSERT_TRUE(meter.BytesPerSecond(rate));
    EXPECT_DOUBLE_EQ(rate, 1'000'000.0);
    ASSERT_TRUE(meter.SecondsLeft(left));
    EXPECT_DOUBLE_EQ(left, 9.0);
}

TEST(TransferMeter, TheSpeedSettlesSmoothlyAndTheTimeLeftFollowsTheBytesDone) {
    TransferMeter meter;
    uint64_t now = 0, received = 0;
    meter.Sample(now, 0, 100'000'000, 0);
    // A steady megabyte a second for ten seconds...
    for (int i = 0; i < 40; ++i) {
        now += 250;
        received += 250'000;
        meter.Sample(now, received, 100'000'000, received);
    }
    double rate = 0;
    ASSERT_TRUE(meter.BytesPerSecond(rate));
    EXPECT_NEAR(rate, 1'000'000.0, 1.0);
    // ...then twice as fast: one second later the speed has moved part of the way, not all of it.
    for (int i = 0; i < 4; ++i) {
        now += 250;
        received += 500'000;
        meter.Sample(now, received, 100'000'000, received);
    }
    ASSERT_TRUE(meter.BytesPerSecond(rate));
    EXPECT_GT(rate, 1'100'000.0);
    EXPECT_LT(rate, 1'500'000.0);
    // Ten seconds on it has all but arrived.
    for (int i = 0; i < 40; ++i) {
        now += 250;
        received += 500'000;
        meter.Sample(now, received, 100'000'000, received);
    }
    ASSERT_TRUE(meter.BytesPerSecond(rate));
    EXPECT_NEAR(rate, 2'000'000.0, 300'000.0);
    // Bytes done jump (files found current) without network time: the speed stays, the time
    // left drops with them.
    double before = 0, after = 0;
    ASSERT_TRUE(meter.SecondsLeft(before));
    meter.Sample(now + 10, received + 50'000'000, 100'000'000, received);
    ASSERT_TRUE(meter.SecondsLeft(after));
    EXPECT_LT(after, before - 20);
    double unchanged = 0;
    ASSERT_TRUE(meter.BytesPerSecond(unchanged));
    EXPECT_DOUBLE_EQ(unchanged, rate);
}

TEST(TransferMeter, NoBytesGivesNoTimeLeftAndAStallAfterFifteenSeconds) {
    TransferMeter meter;
    meter.Sample(0, 0, 1000, 0);
    meter.Sample(2000, 0, 1000, 0);
    double rate = -1, left = -1;
    ASSERT_TRUE(meter.BytesPerSecond(rate));
    EXPECT_EQ(rate, 0.0);
    EXPECT_FALSE(meter.SecondsLeft(left)) << "no division by a zero speed";
    EXPECT_FALSE(meter.Stalled());
    meter.Sample(14999, 0, 1000, 0);
    EXPECT_FALSE(meter.Stalled());
    meter.Sample(15000, 0, 1000, 0);
    EXPECT_TRUE(meter.Stalled());
    EXPECT_EQ(meter.MsSinceLastByte(), 15000u);
    // A byte ends the stall.
    meter.Sample(16000, 1, 1000, 1);
    EXPECT_FALSE(meter.Stalled());
    EXPECT_EQ(meter.MsSinceLastByte(), 0u);
}

TEST(TransferMeter, ACounterOrClockGoingBackStartsOverAndMoreDoneThanTotalLeavesNoTime) {
    TransferMeter meter;
    meter.Sample(0, 0, 1000, 5000);
    meter.Sample(2000, 500, 1000, 7000);
    double rate = 0, left = -1;
    ASSERT_TRUE(meter.BytesPerSecond(rate));
    meter.Sample(2500, 600, 1000, 100);  // another client's count
    EXPECT_FALSE(meter.BytesPerSecond(rate));
    meter.Sample(3500, 1200, 1000, 2100);
    ASSERT_TRUE(meter.SecondsLeft(left));
    EXPECT_EQ(left, 0.0);
    meter.Sample(1000, 0, 1000, 2200);  // the clock went back
    EXPECT_FALSE(meter.BytesPerSecond(rate));
}

TEST(TransferMeter, FilesFoundCurrentAreNoStallAndTheRecordCarriesTheSecondsWaited) {
    struct Record {
        uint64_t bytesDone = 0, bytesTotal = 0;
        double bytesPerSecond = 0, secondsLeft = 0;
        uint32_t stalledSeconds = 99;
    } record;
    TransferMeter meter;
    meter.Sample(0, 0, 1000, 0);
    meter.Fill(record);
    EXPECT_EQ(record.stalledSeconds, 0u);
    EXPECT_EQ(record.bytesPerSecond, -1);
    EXPECT_EQ(record.secondsLeft, -1);
    // No network byte, but files found current move the bytes done: no stall.
    meter.Sample(10000, 400, 1000, 0);
    meter.Sample(20000, 400, 1000, 0);
    EXPECT_FALSE(meter.Stalled());
    meter.Sample(27500, 400, 1000, 0);
    meter.Fill(record);
    EXPECT_EQ(record.stalledSeconds, 17u);
    EXPECT_EQ(record.bytesDone, 400u);
    EXPECT_EQ(record.bytesTotal, 1000u);
}

}  // namespace

#include "app/TransferRate.h"

#include <gtest/gtest.h>

namespace {

// Feeds bytes at a steady rate every tenth of a second, from tenth `from` to tenth `to`.
void Feed(TransferRate& rate, int from, int to, double bytesAtFrom, double bytesPerSecond) {
    for (int i = from; i <= to; ++i) rate.Sample(i / 10.0, bytesAtFrom + (i - from) / 10.0 * bytesPerSecond);
}

TEST(TransferRateTest, ASteadyTransferShowsItsRate) {
    TransferRate rate;
    Feed(rate, 0, 50, 0.0, 1000.0);
    EXPECT_NEAR(rate.BytesPerSecond(5.0), 1000.0, 1.0);
    EXPECT_FALSE(rate.Stalled(5.0));
}

// A smoothed rate only decays once the bytes stop, so its estimate of the time left grew to hours
// ("17h54m"); a transfer without a byte for a few seconds is stalled and has no rate instead.
TEST(TransferRateTest, NoByteForTheStallTimeMakesTheTransferStalledWithNoRateUntilBytesComeAgain) {
    TransferRate rate;
    Feed(rate, 0, 50, 0.0, 1000.0);
    const double held = 5000.0;
    // In tenths of a second: the last byte came at 5 s.
    const struct {
        int at;
        bool stalled;
    } moments[] = {{55, false}, {79, false}, {80, true}, {600, true}, {36000, true}};
    int fed = 50;
    for (const auto& m : moments) {
        const double now = m.at / 10.0;
        SCOPED_TRACE(now);
        for (; fed < m.at; ++fed) rate.Sample((fed + 1) / 10.0, held);
        EXPECT_EQ(rate.Stalled(now), m.stalled);
        if (m.stalled) {
            EXPECT_EQ(rate.BytesPerSecond(now), 0.0);
            EXPECT_NEAR(rate.SecondsSinceProgress(now), now - 5.0, 1e-6);
        } else {
            EXPECT_GT(rate.BytesPerSecond(now), 0.0);
        }
    }
    rate.Sample(3600.1, held + 10.0);
    EXPECT_FALSE(rate.Stalled(3600.1)) << "a byte ends the stall";
    EXPECT_EQ(rate.SecondsSinceProgress(3600.1), 0.0);
}

TEST(TransferRateTest, AFileStartingAgainOrANewTransferStartsANewMeasurement) {
    TransferRate rate;
    Feed(rate, 0, 20, 0.0, 1000.0);
    rate.Sample(2.1, 0.0);
    EXPECT_EQ(rate.BytesPerSecond(2.1), 0.0) << "fewer bytes than before: measured anew";
    EXPECT_FALSE(rate.Stalled(2.1));
    rate.Reset();
    EXPECT_FALSE(rate.Stalled(100.0)) << "nothing followed, nothing stalled";
    rate.Sample(100.0, 50.0);
    EXPECT_FALSE(rate.Stalled(102.0));
    EXPECT_TRUE(rate.Stalled(103.0)) << "a transfer that never moved stalls too";
}

} // namespace

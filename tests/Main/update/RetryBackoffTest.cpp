/*
 * Feeds RetryBackoff fixed draws in place of random ones, so that each delay can be worked out
 * from the bound of its attempt.
 */
#include "Main/update/RetryBackoff.h"

#include <gtest/gtest.h>

TEST(RetryBackoff, FirstRetryAtOnceThenFullJitterUnderADoublingBoundUpToTheCeiling) {
    double draw = 1.0;
    RetryBackoff backoff(0.25, 30.0, [&] { return draw; });
    const double bounds[] = {0.0, 0.25, 0.5, 1.0, 2.0, 4.0, 8.0, 16.0, 30.0, 30.0};
    for (double bound : bounds) {
        SCOPED_TRACE(bound);
        EXPECT_DOUBLE_EQ(backoff.NextDelay(), bound);
    }
    draw = 0.5;
    // The bound still stands at 30, so a draw of 0.5 gives half of it.
    EXPECT_DOUBLE_EQ(backoff.NextDelay(), 15.0) << "a uniform draw below the bound";
    backoff.Reset();
    EXPECT_DOUBLE_EQ(backoff.NextDelay(), 0.0) << "progress makes the next retry immediate again";
    // The second delay after Reset is 0.25 times the draw of 0.5.
    EXPECT_DOUBLE_EQ(backoff.NextDelay(), 0.125);
}

TEST(RetryBackoff, ManyFailuresNeitherOverflowNorExceedTheCeiling) {
    RetryBackoff backoff(0.25, 30.0, [] { return 0.999; });
    double longest = 0;
    for (int i = 0; i < 5000; ++i) longest = std::max(longest, backoff.NextDelay());
    EXPECT_LE(longest, 30.0);
    EXPECT_GT(longest, 29.0);
}

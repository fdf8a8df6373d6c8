// Processor-time stop-watch: reading stops it, reset, misuse.
#include <gtest/gtest.h>

#include "Public/StopWatch.h"

TEST(StopWatch, ReadingARunningWatchStopsIt)
{
    StopWatch watch(true);
    volatile double sink = 0.0;
    for (int i = 0; i < 100000; ++i)
        sink = sink + i;
    const double first = watch.Elapsed();
    EXPECT_GE(first, 0.0);
    EXPECT_EQ(watch.Elapsed(), first);
    watch.Start();  // allowed: the first read stopped it
    EXPECT_GE(watch.Elapsed(), first);
}

TEST(StopWatch, ResetOfARunningWatchLeavesItStoppedAtZero)
{
    StopWatch watch(true);
    watch.Reset();
    EXPECT_EQ(watch.Elapsed(), 0.0);
    watch.Start();
    watch.Stop();
    EXPECT_GE(watch.Elapsed(), 0.0);
    StopWatch idle;
    EXPECT_EQ(idle.Elapsed(), 0.0);
    StopWatch notStarted(false);
    EXPECT_EQ(notStarted.Elapsed(), 0.0);
}

TEST(StopWatchDeathTest, StartingTwiceOrStoppingAStoppedWatchAsserts)
{
    EXPECT_DEATH(
        {
            StopWatch w(true);
            w.Start();
        },
        "!running");
    EXPECT_DEATH(
        {
            StopWatch w;
            w.Stop();
        },
        "running");
}

// A record fault goes to standard error as its own line, or, while a collector is alive, to the
// collector (only the first), which the reader of a whole file reports in its one line.
#include <gtest/gtest.h>

#include <sstream>

#include "Public/Matrix.h"
#include "Public/RecordFault.h"

TEST(RecordFault, WithoutACollectorTheFaultIsALineOnStandardError)
{
    testing::internal::CaptureStderr();
    ReportRecordFault("Thing record: truncated");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Thing record: truncated\n");
}

TEST(RecordFault, ACollectorKeepsTheFirstFaultAndPrintsNothing)
{
    testing::internal::CaptureStderr();
    {
        RecordFaultCollector outer;
        EXPECT_EQ(outer.First(), "");
        {
            RecordFaultCollector inner;
            ReportRecordFault("first");
            ReportRecordFault("second");
            EXPECT_EQ(inner.First(), "first");
        }
        EXPECT_EQ(outer.First(), "");  // the inner one took it
        // A matrix record cut short reports through the same path.
        std::istringstream cut(std::string("\x02\x00\x00\x00", 4));
        Matrix<double> m;
        m << cut;
        EXPECT_EQ(outer.First(), "Matrix record: truncated or oversized record");
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    testing::internal::CaptureStderr();
    ReportRecordFault("after");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "after\n");
}

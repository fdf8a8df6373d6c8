// Shared fixture of the region competition tests of both builds: a scratch directory with the
// subject image's path, the process state reset around each test, and whole competitions run
// with their printed text kept.
#ifndef TESTS_GMMGMR_REGIONCOMPETITIONTESTSUPPORT_H
#define TESTS_GMMGMR_REGIONCOMPETITIONTESTSUPPORT_H

#include <gtest/gtest.h>

#include <string>

#include "Public/mcPoint.h"
#include "pbt/PbtSwitches.h"
#include "tests/gmm-gmr/GmmTestSupport.h"

namespace gmmtest {

// Competition is CRegionCompetition or a build's own competition with the same Calculate.
template <class Competition>
class CompetitionTest : public ::testing::Test
{
protected:
    // Derived fixtures call this first, then write the image to `image`.
    void SetUp() override
    {
        ResetProcessStateForTests();
        image = dir.File("image.3dm");
    }
    void TearDown() override { ResetProcessStateForTests(); }

    // Runs a whole competition quietly; returns its result and keeps its output text.
    int Run(Competition& rc, const std::string& labels, int iterations,
            const char* output = nullptr, Rect3D<int>* box = nullptr)
    {
        testing::internal::CaptureStdout();
        const int result = rc.Calculate(image.c_str(), labels.c_str(), iterations, output, box);
        printed = testing::internal::GetCapturedStdout();
        return result;
    }

    ScratchDir dir;
    std::string image;
    std::string printed;
};

}  // namespace gmmtest

#endif

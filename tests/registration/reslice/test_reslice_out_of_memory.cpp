// Memory running out anywhere in a reslice: the allocations of the two drivers failing in turn
// (alone, and with every later one) end the call with code 1 or std::bad_alloc and leave the
// folder with its inputs and a whole output at most, or the call succeeds with the clean call's
// output; AddressSanitizer watches what the failure paths free, LeakSanitizer what they lose.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "registration/rgl_analyze.h"
#include "registration/rgl_reslice.h"
#include "registration/rgl_transform.h"
#include "tests/registration/AllocationSweep.h"
#include "tests/registration/RglTestSupport.h"
#include "tests/registration/ResliceTestSupport.h"

namespace {

using reslicetest::Volume;

class ResliceOutOfMemoryTest : public testing::Test
{
protected:
    void SetUp() override
    {
        Volume labels(9, 8, 7, 1.0, 1.0, 1.0);
        labels.fill([](unsigned x, unsigned y, unsigned z) { return int((x + 2 * y + z) % 7); });
        Volume brain(9, 8, 7, 1.0, 1.0, 1.0);
        brain.fill(reslicetest::pattern);
        testing::internal::CaptureStdout();
        ASSERT_EQ(RGL_save(labels.v, &labels.stats, dir.file("labels.img").c_str(), 1, "t"), 0);
        ASSERT_EQ(RGL_save(brain.v, &brain.stats, dir.file("brain.img").c_str(), 1, "t"), 0);
        testing::internal::GetCapturedStdout();
        // x' = 0.8 x + 0.3 + 0.01 x^2, y' = y - 0.2 + 0.05 x, z' = z; and a small rotation.
        const RGL_Key_info subject{16, 10, 9, 7, 0.9, 0.9, 1.0};
        const std::string recorded = dir.file("brain.img");
        reslicetest::write_warp(dir.file("t.warp"), subject, brain.stats, recorded.c_str(), 2, 3,
                                {{0.3, 0.8, 0, 0, 0.01, 0, 0, 0, 0, 0},
                                 {-0.2, 0.05, 1, 0, 0, 0, 0, 0, 0, 0},
                                 {0, 0, 0, 1, 0, 0, 0, 0, 0, 0}});
        const double m[4][4] = {
            {0.95, 0.05, 0, 0}, {-0.05, 0.95, 0, 0}, {0, 0, 1, 0}, {0.4, 0.2, 0, 1}};
        reslicetest::write_rgl(dir.file("t.rgl"), subject, brain.stats, recorded.c_str(), m);
    }

    rgltest::TempDir dir;
};

// Labels carried through a warp as the labelling run does (nearest neighbour, another file in
// place of the recorded one; every allocation), and a volume with linear and windowed-sinc
// interpolation (every fifth: most allocations are the saving's, swept already).
TEST_F(ResliceOutOfMemoryTest, ThroughAWarp)
{
    const struct
    {
        unsigned interp;
        const char* input;
        long every;
    } cases[] = {{0, "labels.img", 1}, {1, "brain.img", 5}, {5, "brain.img", 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE("interpolation " + std::to_string(c.interp));
        const unsigned window[3] = {2, 2, 2};
        rgltest::SweepFolderWriter(
            [&] {
                return RGL_do_warp_reslice("warp_reslice", dir.file("out.img").c_str(),
                                           dir.file(c.input).c_str(), dir.file("t.warp").c_str(),
                                           c.interp, window, 1.0, nullptr, nullptr, 1);
            },
            dir.path(), c.every);
        if (HasFailure())
            return;
    }
}

// A matrix reslice onto a cubic grid by each kind of reslicer: trilinear, windowed sinc and the
// chirp-z line reslicer (every fifth allocation).
TEST_F(ResliceOutOfMemoryTest, ThroughAMatrix)
{
    for (const unsigned interp : {1u, 2u, 6u}) {
        SCOPED_TRACE("interpolation " + std::to_string(interp));
        const unsigned window[3] = {2, 2, 2};
        rgltest::SweepFolderWriter(
            [&] {
                return RGL_do_reslice("reslice", dir.file("t.rgl").c_str(),
                                      dir.file("out.img").c_str(), nullptr, interp, window, 1, 1.0,
                                      nullptr, nullptr, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0);
            },
            dir.path(), 5);
        if (HasFailure())
            return;
    }
}

}  // namespace

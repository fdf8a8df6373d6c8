// Memory running out anywhere in a linear registration: the driver's allocations failing in turn
// (alone, and with every later one) end the call with code 1 or std::bad_alloc and leave the
// folder with its inputs and whole outputs at most, or the call succeeds with the clean call's
// files; AddressSanitizer watches what the failure paths free, LeakSanitizer what they lose.
#include "registration/rgl_linearfit.h"
#include "tests/registration/AllocationSweep.h"
#include "tests/registration/LinearfitTestSupport.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

using namespace lftest;

namespace {

// The requests the sweeps vary; the rest are those of a quick registration of small volumes.
struct Request
{
    unsigned costfxn = 2;
    bool companions = false;  // masks, smoothing, zooming, start and termination files
};

class LinearFitOutOfMemoryTest : public testing::Test
{
protected:
    void SetUp() override
    {
        const double shift[3] = {0.5, -0.4, 0.3};
        write_pair(dir.file("std.img"), dir.file("res.img"), 12,
                   rotation_about_centre(0.02, 1.01, 5.5, shift), 1.0);
        Volume mask(12, 12, 12);
        mask.fill([](unsigned i, unsigned, unsigned) { return i > 1 ? 1.0 : 0.0; });
        testing::internal::CaptureStdout();
        const RGL_Error saved = RGL_save(mask.v, &mask.info, dir.file("mask.img").c_str(), 1, "t");
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(saved, 0);
        std::ofstream(dir.file("start.scale")) << "1.0\n";
    }

    rgltest::DriverCall fit(const Request& q) const
    {
        return [this, q] {
            const auto companion = [&q](const std::string& name) {
                return q.companions ? name.c_str() : nullptr;
            };
            const std::string mask = dir.file("mask.img"), scale = dir.file("start.scale");
            const std::string termination = dir.file("out.param");
            const std::string scaling = dir.file("out.scale");
            const float k = q.companions ? 2.0f : 0.0f;
            return RGL_do_linearfit("linearfit", 12, dir.file("out.rgl").c_str(), 1,
                                    dir.file("std.img").c_str(), 1, k, k, k, 1, 1, companion(mask),
                                    dir.file("res.img").c_str(), 1, k, k, k, 1, 1, companion(mask),
                                    nullptr, companion(scale), companion(termination), 1,
                                    q.costfxn == 3 ? scaling.c_str() : nullptr, 1, 27, 9, 3, 1e-5f,
                                    25, 5, 1, 0, q.companions ? 1 : 0, q.costfxn, 1);
        };
    }

    rgltest::TempDir dir;
};

// Least squares, as the labelling run asks by default: every allocation.
TEST_F(LinearFitOutOfMemoryTest, LeastSquares)
{
    rgltest::SweepFolderWriter(fit(Request{}), dir.path());
}

// Ratio image uniformity, and rescaled least squares with its scaling file: every third
// allocation (the two share the optimiser's allocations with least squares).
TEST_F(LinearFitOutOfMemoryTest, OtherCostFunctions)
{
    for (const unsigned cost : {1u, 3u}) {
        SCOPED_TRACE("cost function " + std::to_string(cost));
        Request q;
        q.costfxn = cost;
        rgltest::SweepFolderWriter(fit(q), dir.path(), 3);
        if (HasFailure())
            return;
    }
}

// With masks, smoothing, zooming, a start scale and the termination file: every fifth
// allocation.
TEST_F(LinearFitOutOfMemoryTest, CompanionVolumesAndParameterFiles)
{
    Request q;
    q.costfxn = 3;
    q.companions = true;
    rgltest::SweepFolderWriter(fit(q), dir.path(), 5);
}

}  // namespace

// Memory running out anywhere in a warp registration: the driver's allocations failing in turn
// (alone, and with every later one) end the call with code 1 or std::bad_alloc and leave the
// folder with its inputs and whole outputs at most (no temporary), or the call succeeds with the
// clean call's files; AddressSanitizer watches what the failure paths free, LeakSanitizer what
// they lose.
#include "registration/rgl_transform.h"
#include "tests/registration/AllocationSweep.h"
#include "tests/registration/RglTestSupport.h"
#include "WarpfitTestSupport.h"

#include <cmath>
#include <filesystem>
#include <string>

using warptest::Volume;

namespace {

double texture(double x, double y, double z)
{
    return 20000 + 8000 * std::sin(x / 2.0) * std::cos(y / 3.0) +
           6000 * std::sin(z / 2.5 + y / 4.0) + 3000 * std::cos((x + z) / 3.5);
}

void save(Volume& v, const std::string& name)
{
    testing::internal::CaptureStdout();
    const RGL_Error code = RGL_save(v.v, &v.info, name.c_str(), 1, "test");
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(code, 0) << name;
}

// The options the sweeps vary; the rest are those of a quick fit of small volumes.
struct Request
{
    unsigned imodel = 1, fmodel = 3;
    bool start = false;       // a first-order start warp, as the labelling run passes its ".rgl"
    bool companions = false;  // masks, a lesion volume, smoothing, a start scale, scale files
    bool intermediate = false;
};

class WarpFitOutOfMemoryTest : public testing::Test
{
protected:
    void SetUp() override
    {
        Volume s(10, 9, 8), r(10, 9, 8), mask(10, 9, 8, 1), lesion(10, 9, 8);
        s.fill([](double x, double y, double z) { return texture(x, y, z); });
        r.fill([](double x, double y, double z) { return texture(x - 0.3, y + 0.2, z - 0.1); });
        lesion.at(5, 5, 5) = 1;
        save(s, dir.file("standard.img"));
        save(r, dir.file("reslice.img"));
        save(mask, dir.file("mask.img"));
        save(lesion, dir.file("lesion.img"));
        RGL_Warp start{};
        start.order = 1;
        start.coeffp = 4;
        start.coord = 3;
        start.s = s.info;
        start.r = r.info;
        double rows[3][4] = {{0.1, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
        double* e[3] = {rows[0], rows[1], rows[2]};
        testing::internal::CaptureStdout();
        ASSERT_EQ(RGL_write_rglw(dir.file("start.warp").c_str(), 1, e, &start), 0);
        testing::internal::GetCapturedStdout();
        std::FILE* scale = std::fopen(dir.file("start.scale").c_str(), "w");
        ASSERT_NE(scale, nullptr);
        std::fputs("1.0\n", scale);
        std::fclose(scale);
    }

    rgltest::DriverCall fit(const Request& q) const
    {
        return [this, q] {
            const std::string warp = dir.file("out.warp"), scale = dir.file("out.scale");
            const std::string mask = dir.file("mask.img"), lesion = dir.file("lesion.img");
            const std::string start = dir.file("start.warp");
            const std::string start_scale = dir.file("start.scale");
            const float k = q.companions ? 2.0f : 0.0f;
            const auto companion = [&q](const std::string& name) {
                return q.companions ? name.c_str() : nullptr;
            };
            return RGL_do_warp_fit("warp_fit", q.imodel, q.fmodel, warp.c_str(), 1,
                                   dir.file("standard.img").c_str(), 1, k, k, k, companion(mask),
                                   dir.file("reslice.img").c_str(), 1, k, k, k, companion(mask),
                                   companion(lesion), q.start ? start.c_str() : nullptr,
                                   companion(start_scale), companion(scale), 1, 3, 3, 2, 100.0f, 5,
                                   2, 1, 0, q.intermediate ? 1 : 0, 1);
        };
    }

    rgltest::TempDir dir;
};

// A fit climbing three orders: the rows of each order are freed before the next fit, also when
// memory runs out inside it. Every allocation.
TEST_F(WarpFitOutOfMemoryTest, ClimbingOrders)
{
    // The fit climbs to the final model (it writes the intermediate file of the one before when
    // asked to), so that the sweep fails allocations of each.
    Request intermediate;
    intermediate.intermediate = true;
    ASSERT_EQ(rgltest::CallWithFailure(fit(intermediate), -1, false).code, 0);
    ASSERT_TRUE(std::filesystem::exists(dir.file("out.warp_2")));
    for (const char* name : {"out.warp", "out.warp_1", "out.warp_2"})
        std::filesystem::remove(dir.file(name));
    rgltest::SweepFolderWriter(fit(Request{}), dir.path());
}

// From a first-order start warp (as the labelling run starts from its linear transform), with
// masks, a lesion volume, smoothing, scale files and the intermediate files of each order; every
// fifth allocation.
TEST_F(WarpFitOutOfMemoryTest, StartFilesCompanionVolumesAndIntermediateFiles)
{
    Request q;
    q.fmodel = 2;
    q.start = true;
    q.companions = true;
    q.intermediate = true;
    rgltest::SweepFolderWriter(fit(q), dir.path(), 5);
}

}  // namespace

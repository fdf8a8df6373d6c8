// The byte edge map of region competition: Canny strength at sigma 1, times 50, capped at 255.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "GmmTestSupport.h"
#include "features/mcmcEdgeOp3D.h"
#include "gmm-gmr/intensity/OVQ_InputPreparation.h"

using gmmtest::MakeVolume;

namespace {

// Canny strength at sigma 1 without voxel sizes of the volume value(z, y, x), 16 on a side.
SimpleMatrix3D<float> Strength(const std::function<float(int, int, int)>& value)
{
    SimpleMatrix3D<float> volume;
    volume.SetDimension(16, 16, 16);
    for (int z = 0; z < 16; ++z)
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                volume(z, y, x) = value(z, y, x);
    MCMC_EdgeOp3D op;
    op = volume;
    SimpleMatrix3D<float> out;
    op.Canny(out, 1.0f, nullptr);
    return out;
}

}  // namespace

TEST(EdgeMap, StrongEdgesSaturateAndWeakOnesScaleBy50)
{
    for (int step : {2, 200}) {
        // A partial-volume voxel at x = 8 puts the steepest point on one voxel (an edge exactly
        // between two voxels gives two equal maxima, and neither is strictly the larger).
        auto value = [=](int, int, int x) {
            return x < 8 ? 20 : x == 8 ? 20 + step / 2 : 20 + step;
        };
        HeapMatrix3D<unsigned char> volume = MakeVolume<unsigned char>(16, 16, 16, value);
        HeapMatrix3D<unsigned char> edges;
        OVQ_InputPreparation::Compute3DCanny(edges, volume);
        ASSERT_EQ(edges.Depth(), 16);
        ASSERT_EQ(edges.Width(), 16);
        SimpleMatrix3D<float> s = Strength(value);
        int kept = 0;
        for (int z = 0; z < 16; ++z)
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x) {
                    const float v = s(z, y, x);
                    kept += v > 0;
                    if (v >= 5.1f)
                        ASSERT_EQ(edges(z, y, x), 255);
                    else
                        ASSERT_EQ(edges(z, y, x), static_cast<unsigned char>(50 * v));
                }
        EXPECT_GT(kept, 0) << "step " << step;
        if (step == 200)
            EXPECT_EQ(edges(8, 8, 8), 255);
        else
            EXPECT_LT(*std::max_element(&edges(8, 8, 0), &edges(8, 8, 0) + 16), 255);
    }
}

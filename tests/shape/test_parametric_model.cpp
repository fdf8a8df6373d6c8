// Implicit-surface model of a binary structure's boundary.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <tuple>

#include "Public/mcRandom.h"
#include "shape/ovqShapeParametricModel.h"

namespace {

// A side x side x side cube with every voxel set to fill.
HeapMatrix3D<short> Volume(int side, short fill)
{
    HeapMatrix3D<short> v;
    v.SetDimension(side, side, side);
    v.InitValue(fill);
    return v;
}

// A ball of 1s of the given radius around (c, c, c).
HeapMatrix3D<short> Ball(int side, double c, double radius)
{
    // The test uses <=, so voxels exactly at the radius belong to the ball.
    HeapMatrix3D<short> v = Volume(side, 0);
    for (int z = 0; z < side; ++z)
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                if ((z - c) * (z - c) + (y - c) * (y - c) + (x - c) * (x - c) <= radius * radius)
                    v(z, y, x) = 1;
    return v;
}

TEST(ParametricModel, BoundaryPointsOfABlock)
{
    // A 3 x 3 x 3 block has 27 voxels. Only the centre (3, 3, 3) is surrounded by 1s, which leaves
    // the 26 boundary points expected below.
    HeapMatrix3D<short> v = Volume(7, 0);
    for (int z = 2; z <= 4; ++z)
        for (int y = 2; y <= 4; ++y)
            for (int x = 2; x <= 4; ++x)
                v(z, y, x) = 1;
    OVQ_ShapeParametricModel m;
    HeapMatrix3D<short> map;
    // The map holds a 1 at each boundary voxel and 0 elsewhere, so its sum equals the point count.
    m.ExtractBoundaryPoints(v, &map);
    EXPECT_EQ(m.Points().size(), 26u);
    int marked = 0;
    for (int z = 0; z < 7; ++z)
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 7; ++x)
                marked += map(z, y, x);
    EXPECT_EQ(marked, 26);
    EXPECT_EQ(map(3, 3, 3), 0);
    // The raster scan meets (2, 2, 2) first. Point3D is built as (x, y, z).
    EXPECT_EQ(m.Points().front(), Point3D<short>(2, 2, 2));  // (x, y, z), raster order

    // Values other than 1 are not boundaries; the outermost layer is not examined.
    HeapMatrix3D<short> w = Volume(5, 0);
    // The value 2 is not 1, so this voxel is not a boundary. The two 1s lie on the outermost layer
    // of the 5 x 5 x 5 volume.
    w(2, 2, 2) = 2;
    w(0, 2, 2) = 1;
    w(2, 4, 2) = 1;
    // A null map is accepted when only the points are wanted.
    m.ExtractBoundaryPoints(w, nullptr);
    EXPECT_TRUE(m.Points().empty());
}

TEST(ParametricModel, SphereFitGivesEqualSquaredTermsAndAShell)
{
    const double radius = 7;
    // A radius-7 ball centred at voxel (10, 10, 10) of a 21-voxel cube, far from the border.
    const HeapMatrix3D<short> ball = Ball(21, 10, radius);
    OVQ_ShapeParametricModel m;
    m.ExtractBoundaryPoints(ball, nullptr);
    ASSERT_GT(m.Points().size(), 300u);
    ASSERT_TRUE(m.Estimate());
    EXPECT_NEAR(m.Centre().x(), 10.0f, 1e-4);
    EXPECT_NEAR(m.Centre().z(), 10.0f, 1e-4);
    const double* c = m.Coefficients();
    // The boundary voxels lie about half a voxel inside the sphere.
    const double expected = 1 / ((radius - 0.5) * (radius - 0.5));
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(c[k], expected, 0.25 * expected) << k;
    // The six mixed terms should vanish for a sphere, to within 2% of the squared-term value.
    for (int k = 3; k < 9; ++k)
        EXPECT_NEAR(c[k], 0.0, 0.02 * expected) << k;
    for (int k = 9; k < 12; ++k)
        EXPECT_NEAR(c[k], 0.0, 0.05 * expected) << k;

    // Filled with 7 so that the check below shows MaskBoundaries rewrote every voxel to 0 or 1.
    HeapMatrix3D<short> shell = Volume(21, 7);
    m.MaskBoundaries(shell);
    int marked = 0;
    for (int z = 0; z < 21; ++z)
        for (int y = 0; y < 21; ++y)
            for (int x = 0; x < 21; ++x) {
                const short v = shell(z, y, x);
                ASSERT_TRUE(v == 0 || v == 1);
                if (v == 1) {
                    ++marked;
                    const double r = std::sqrt((z - 10.0) * (z - 10.0) + (y - 10.0) * (y - 10.0) +
                                               (x - 10.0) * (x - 10.0));
                    // Each marked voxel lies within one voxel of the radius 6.5 used above.
                    EXPECT_NEAR(r, radius - 0.5, 1.0);
                }
            }
    EXPECT_GT(marked, 100);
}

TEST(ParametricModel, SamplingKeepsDistinctPointsAndFollowsTheGenerator)
{
    OVQ_ShapeParametricModel m;
    const HeapMatrix3D<short> ball = Ball(15, 7, 5);
    m.ExtractBoundaryPoints(ball, nullptr);
    // Kept to compare against, because SamplePoints replaces the point list.
    const auto all = m.Points();
    ASSERT_GT(all.size(), 60u);
    // Asking for as many points as exist, or more, leaves the list unchanged.
    m.SamplePoints(static_cast<int>(all.size()));
    EXPECT_EQ(m.Points(), all);
    m.SamplePoints(static_cast<int>(all.size()) + 5);
    EXPECT_EQ(m.Points(), all);

    // Resetting the generator makes the following sample repeatable.
    ResetRandomGeneratorForTests();
    m.SamplePoints(40);
    const auto first = m.Points();
    ASSERT_EQ(first.size(), 40u);
    // The set proves that no voxel was drawn twice, and the search shows that each drawn point
    // came from the full list.
    std::set<std::tuple<short, short, short>> distinct;
    for (const auto& p : first) {
        distinct.insert({p.x(), p.y(), p.z()});
        EXPECT_NE(std::find(all.begin(), all.end(), p), all.end());
    }
    EXPECT_EQ(distinct.size(), 40u);

    // Extracting again is needed because the previous sampling cut the list to 40. With the
    // generator reset, the same 40 come back; without a reset, a different sample follows.
    m.ExtractBoundaryPoints(ball, nullptr);
    ResetRandomGeneratorForTests();
    m.SamplePoints(40);
    EXPECT_EQ(m.Points(), first);
    m.ExtractBoundaryPoints(ball, nullptr);
    m.SamplePoints(40);
    EXPECT_NE(m.Points(), first);

    // Sampled down to nothing.
    m.SamplePoints(0);
    EXPECT_TRUE(m.Points().empty());
}

TEST(ParametricModel, DegenerateInputs)
{
    OVQ_ShapeParametricModel m;
    // With no points, Estimate returns false and leaves all twelve coefficients at zero.
    EXPECT_FALSE(m.Estimate());  // no points
    for (int k = 0; k < 12; ++k)
        EXPECT_EQ(m.Coefficients()[k], 0.0);
    // A flat sheet: the depth terms cannot be fitted, so the normal matrix is singular.
    HeapMatrix3D<short> sheet = Volume(9, 0);
    // A 5 x 5 sheet one voxel thick at depth 4. Every voxel has background above and below, so all
    // 25 are boundary points.
    for (int y = 2; y <= 6; ++y)
        for (int x = 2; x <= 6; ++x)
            sheet(4, y, x) = 1;
    m.ExtractBoundaryPoints(sheet, nullptr);
    ASSERT_EQ(m.Points().size(), 25u);
    // Estimate still returns true here, even though every coefficient stays zero.
    EXPECT_TRUE(m.Estimate());
    for (int k = 0; k < 12; ++k)
        EXPECT_EQ(m.Coefficients()[k], 0.0);
    // Evaluates the basis terms at x = 1, y = 2, z = 3. The test checks three of them.
    m.ComputeBases(1, 2, 3);
    EXPECT_EQ(m.Bases()[9], 1.0);
    EXPECT_EQ(m.Bases()[11], 81.0);
    EXPECT_EQ(m.Bases()[5], 6.0);
    m.Clear();
    EXPECT_TRUE(m.Points().empty());
}

}  // namespace

// Drawing of sulcus segments, sulci and their end points into 16-bit label volumes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "gmm-gmr/intensity/Sulci_InputPreparation.h"
#include "sulci/Sulci_SulcusTools.h"
#include "tests/sulci/SulcusTestSupport.h"

namespace {

using namespace sulcustest;

HeapMatrix3D<short> Empty(int d, int h, int w)
{
    return MakeVolume<short>(d, h, w, [](int, int, int) { return 0; });
}

// The voxels holding value, as (plane, row, column) points in scan order.
Points VoxelsOf(HeapMatrix3D<short>& v, int value)
{
    Points points;
    for (int z = 0; z < v.Depth(); ++z)
        for (int y = 0; y < v.Height(); ++y)
            for (int x = 0; x < v.Width(); ++x)
                if (v(z, y, x) == value)
                    points.push_back(P(z, y, x));
    return points;
}

void ExpectVoxels(HeapMatrix3D<short>& v, int value, const Points& expected)
{
    const Points got = VoxelsOf(v, value);
    ASSERT_EQ(got.size(), expected.size()) << "value " << value;
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_TRUE(got[i] == expected[i])
            << i << ": " << got[i].x() << " " << got[i].y() << " " << got[i].z();
}

TEST(SulcusDrawing, PointThinSetsTheVoxelAndThickItsSixNeighbours)
{
    HeapMatrix3D<short> v = Empty(5, 5, 5);
    Sulci_SulcusTools::DrawLine(P(2, 2, 2), P(2, 2, 2), v, 7, false);
    ExpectVoxels(v, 7, {P(2, 2, 2)});

    HeapMatrix3D<short> w = Empty(5, 5, 5);
    Sulci_SulcusTools::DrawLine(P(2, 2, 2), P(2, 2, 2), w, 9, true);
    ExpectVoxels(w, 9, {P(1, 2, 2), P(2, 1, 2), P(2, 2, 1), P(2, 2, 3), P(2, 3, 2), P(3, 2, 2)});
    EXPECT_EQ(w(2, 2, 2), 0);
}

TEST(SulcusDrawing, ThinOntoATakenVoxelUsesTheFirstFreeNeighbour)
{
    // Order: plane - 1, plane + 1, column - 1, row - 1, column + 1, row + 1.
    HeapMatrix3D<short> v = Empty(5, 5, 5);
    v(2, 2, 2) = 1;
    v(1, 2, 2) = 1;
    v(3, 2, 2) = 1;
    Sulci_SulcusTools::DrawLine(P(2, 2, 2), P(2, 2, 2), v, 4, false);
    ExpectVoxels(v, 4, {P(2, 2, 1)});
    Sulci_SulcusTools::DrawLine(P(2, 2, 2), P(2, 2, 2), v, 5, false);
    ExpectVoxels(v, 5, {P(2, 1, 2)});

    // All six taken: nothing changes.
    HeapMatrix3D<short> full = MakeVolume<short>(5, 5, 5, [](int, int, int) { return 1; });
    Sulci_SulcusTools::DrawLine(P(2, 2, 2), P(2, 2, 2), full, 6, false);
    EXPECT_EQ(CountValue(full, 1), 125);

    // A neighbour outside the volume is passed over.
    HeapMatrix3D<short> corner = Empty(3, 3, 3);
    corner(0, 0, 0) = 1;
    Sulci_SulcusTools::DrawLine(P(0, 0, 0), P(0, 0, 0), corner, 3, false);
    ExpectVoxels(corner, 3, {P(1, 0, 0)});
}

TEST(SulcusDrawing, SegmentSamplesAtUnitStepsRoundedToTheNearestVoxel)
{
    HeapMatrix3D<short> v = Empty(4, 4, 8);
    Sulci_SulcusTools::DrawLine(P(1, 1, 1), P(1, 1, 5), v, 2, false);
    ExpectVoxels(v, 2, {P(1, 1, 1), P(1, 1, 2), P(1, 1, 3), P(1, 1, 4), P(1, 1, 5)});

    // Samples 0.4, 1.4, 2.4 along the column round to 0, 1, 2; 2.5 rounds up.
    HeapMatrix3D<short> w = Empty(2, 2, 6);
    Sulci_SulcusTools::DrawLine(P(0, 0, 0.4), P(0, 0, 2.9), w, 3, false);
    ExpectVoxels(w, 3, {P(0, 0, 0), P(0, 0, 1), P(0, 0, 2)});
    HeapMatrix3D<short> u = Empty(2, 2, 6);
    Sulci_SulcusTools::DrawLine(P(0.5, 0, 2.5), P(0.5, 0, 2.5), u, 3, false);
    ExpectVoxels(u, 3, {P(1, 0, 3)});
}

TEST(SulcusDrawing, OnlyWhatLiesInsideIsDrawn)
{
    // The nearest voxel truncates toward zero, so samples at -1.5, -0.5, 0.5 fall on -1, 0, 1.
    HeapMatrix3D<short> v = Empty(3, 3, 5);
    Sulci_SulcusTools::DrawLine(P(1, 1, -3.5), P(1, 1, 2.5), v, 2, false);
    ExpectVoxels(v, 2, {P(1, 1, 0), P(1, 1, 1), P(1, 1, 2), P(1, 1, 3)});

    // Samples -0.6 and 0.4 both fall on voxel 0: the second takes the first free neighbour.
    HeapMatrix3D<short> twice = Empty(3, 3, 5);
    Sulci_SulcusTools::DrawLine(P(1, 1, -0.6), P(1, 1, 0.4), twice, 2, false);
    ExpectVoxels(twice, 2, {P(0, 1, 0), P(1, 1, 0)});

    // Thick: a sample one voxel outside still marks its neighbour inside.
    HeapMatrix3D<short> w = Empty(3, 3, 5);
    Sulci_SulcusTools::DrawLine(P(1, 1, -1.5), P(1, 1, -1.5), w, 2, true);
    ExpectVoxels(w, 2, {P(1, 1, 0)});

    // A segment from far away draws its part inside without stepping through the rest.
    HeapMatrix3D<short> far = Empty(3, 3, 5);
    Sulci_SulcusTools::DrawLine(P(1, 1, -5e6 - 0.5), P(1, 1, 1.5), far, 2, false);
    ExpectVoxels(far, 2, {P(1, 1, 0), P(1, 1, 1), P(1, 1, 2)});
}

TEST(SulcusDrawing, SegmentsWithEndsBeyondAnyVolumeDrawNothing)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const Point3D<double>& bad : {P(1, 1, inf), P(nan, 1, 1), P(1, -1e9, 1), P(1e300, 1, 1)}) {
        HeapMatrix3D<short> v = Empty(3, 3, 3);
        Sulci_SulcusTools::DrawLine(P(1, 1, 1), bad, v, 2, false);
        Sulci_SulcusTools::DrawLine(bad, bad, v, 2, true);
        EXPECT_EQ(CountValue(v, 0), 27);
    }
}

TEST(SulcusDrawing, SulciAreDrawnThickWithTheirNumberPlusOne)
{
    std::vector<Sulcus> sulci(3);
    sulci[0].Points() = {P(2, 2, 1), P(2, 2, 3)};
    sulci[2].Points() = {P(6, 6, 6)};  // a single point has no segment
    sulci[1].Points() = {P(5, 1, 1), P(5, 1, 1), P(5, 1, 2)};
    HeapMatrix3D<short> v = Empty(8, 8, 8);
    Sulci_SulcusTools::LabelSulci(sulci, v);
    EXPECT_EQ(v(1, 2, 2), 1);
    EXPECT_EQ(v(2, 2, 4), 1);
    EXPECT_EQ(v(2, 2, 0), 1);
    EXPECT_EQ(v(4, 1, 2), 2);
    EXPECT_EQ(CountValue(v, 3), 0);
}

TEST(SulcusDrawing, EndPointsCarryTheirSulcusNumberAndFiveHundredMore)
{
    std::vector<Sulcus> sulci(3);
    sulci[0].Points() = {P(1, 1, 1)};  // one point: no end points
    sulci[1].Points() = {P(2, 2, 2), P(2, 3, 2), P(2, 4, 2)};
    sulci[2].Points() = {P(4, 4, 1), P(4, 4, 5), P(5, 6, 7)};
    HeapMatrix3D<short> v = Empty(8, 8, 8);
    Sulci_SulcusTools::LabelSulciEndingPoints(sulci, v, false);
    ExpectVoxels(v, 3, {P(4, 4, 1)});
    ExpectVoxels(v, 503, {P(5, 6, 7)});
    ExpectVoxels(v, 2, {P(2, 2, 2)});
    ExpectVoxels(v, 502, {P(2, 4, 2)});
    EXPECT_EQ(CountValue(v, 0), 512 - 4);

    // Training: both ends of every sulcus as their six neighbours, value 1; (2, 3, 2) neighbours
    // two ends and (5, 6, 8) lies outside.
    HeapMatrix3D<short> t = Empty(8, 8, 8);
    Sulci_SulcusTools::LabelSulciEndingPoints(sulci, t, true);
    EXPECT_EQ(CountValue(t, 1), 22);
    EXPECT_EQ(t(4, 4, 1), 0);
    EXPECT_EQ(t(4, 4, 0), 1);
    EXPECT_EQ(t(5, 6, 6), 1);
}

// The training-preparation class takes these tools as a second base beside the intensity
// normalisations; their names must not collide.
class PreparationWithTools : public Sulci_InputPreparation, public Sulci_SulcusTools
{};

TEST(SulcusDrawing, ToolsServeUnderTheNameOfADerivedClass)
{
    HeapMatrix3D<short> v = Empty(3, 3, 3);
    PreparationWithTools::DrawLine(P(1, 1, 1), P(1, 1, 1), v, 5, false);
    EXPECT_EQ(v(1, 1, 1), 5);
    PreparationWithTools preparation;
    EXPECT_TRUE(preparation.SulciPerVolume().empty());
}

}  // namespace

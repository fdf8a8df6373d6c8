// The curve-evolution tracer: end points and search range, the plane maxima and their pieces,
// the sweeps, and what it writes and draws.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sulci/ovqCurveEvolution.h"
#include "tests/sulci/SulcusTestSupport.h"

namespace {

using namespace sulcustest;

HeapMatrix3D<unsigned char> Zero(int d, int h, int w)
{
    return MakeVolume<unsigned char>(d, h, w, [](int, int, int) { return 0; });
}

Rect3D<int> WholeBox(const HeapMatrix3D<unsigned char>& v)
{
    Rect3D<int> box;
    box.Set(0, 0, 0, v.Width() - 1, v.Height() - 1, v.Depth() - 1);
    return box;
}

std::vector<TraceTriple> CurveRows(const OVQ_CurveEvolution& ce)
{
    std::vector<TraceTriple> rows;
    for (int r = 0; r < ce.Curve().rows(); ++r)
        rows.push_back({ce.Curve().Data(r, 0), ce.Curve().Data(r, 1), ce.Curve().Data(r, 2)});
    return rows;
}

TEST(CurveEvolution, TracesABentTubeBetweenTheBoxes)
{
    const Tube tube = BentTube();
    const HeapMatrix3D<unsigned char> prob =
        TubeVolume(kBentDepth, kBentHeight, kBentWidth, tube, 255);
    OVQ_CurveEvolution ce;
    ce.Initialize(P(6, 8, 5), P(1, 1, 1), P(6, 8, 33), P(1, 1, 1), prob, WholeBox(prob));
    EXPECT_EQ(ce.MainAxis(), 'X');
    // Widened by three half-sizes along every axis.
    EXPECT_EQ(ce.StartPoint(), (TraceTriple{2, 5, 3}));
    EXPECT_EQ(ce.EndPoint(), (TraceTriple{36, 11, 9}));
    // The tube covers columns 3 .. 35: one maximum per column.
    EXPECT_EQ(ce.NumPoints(), 33);
    ce.Evolve();
    const Points& traced = ce.TracedSulcus().Points();
    ASSERT_GE(traced.size(), 33u);
    EXPECT_LE(FarthestFromAxis(tube, traced), 1.5);
    EXPECT_EQ(traced.front().z(), 3);
    EXPECT_EQ(traced.back().z(), 35);
    for (const TraceTriple& row : CurveRows(ce))
        EXPECT_TRUE(tube.Contains(row[0], row[1], row[2]))
            << row[0] << " " << row[1] << " " << row[2];

    // Drawn thick: the six neighbours of every sample, all about the trace.
    HeapMatrix3D<short> labels =
        MakeVolume<short>(kBentDepth, kBentHeight, kBentWidth, [](int, int, int) { return 0; });
    ce.DrawLine(labels, 2, WholeBox(prob));
    EXPECT_GT(ExpectMarkedNear(labels, 2, traced, 1.5), 4 * 33);
}

TEST(CurveEvolution, NoProbabilityLeavesAnEmptyCurve)
{
    const HeapMatrix3D<unsigned char> prob = Zero(6, 6, 12);
    OVQ_CurveEvolution ce;
    ce.Initialize(P(3, 3, 1), P(0, 0, 0), P(3, 3, 10), P(0, 0, 0), prob, WholeBox(prob));
    ce.Evolve();
    EXPECT_EQ(ce.NumPoints(), 0);
    EXPECT_EQ(ce.TracedSulcus().NumPoints(), 0);
    ScratchDir dir;
    ASSERT_TRUE(ce.SaveToObj(dir.File("e.obj").c_str(), WholeBox(prob)));
    EXPECT_EQ(ReadText(dir.File("e.obj")), "L 3 0\n1 \n  0 1 0 1 1 \n0\n");
    HeapMatrix3D<short> labels = MakeVolume<short>(6, 6, 12, [](int, int, int) { return 0; });
    ce.DrawLine(labels, 1, WholeBox(prob));
    EXPECT_EQ(CountValue(labels, 0), 6 * 6 * 12);
}

TEST(CurveEvolution, ShortStretchesBetweenJumpsAreDropped)
{
    // One probable voxel per column: columns 0-4 in row 2, 5-6 in row 20, 7-11 in row 2 again.
    HeapMatrix3D<unsigned char> prob = Zero(5, 24, 12);
    for (int x = 0; x < 12; ++x)
        prob(2, x == 5 || x == 6 ? 20 : 2, x) = 255;
    OVQ_CurveEvolution ce;
    ce.Initialize(P(2, 2, 0), P(0, 0, 0), P(2, 2, 11), P(0, 0, 0), prob, WholeBox(prob));
    EXPECT_EQ(ce.PlaneMaxima().size(), 12u);
    ASSERT_EQ(ce.Pieces().size(), 2u);
    EXPECT_EQ(ce.Pieces()[0].size(), 5u);
    EXPECT_EQ(ce.Pieces()[1].size(), 5u);
    const std::vector<TraceTriple> rows = CurveRows(ce);
    ASSERT_EQ(rows.size(), 10u);
    EXPECT_EQ(rows[4], (TraceTriple{2, 2, 4}));
    EXPECT_EQ(rows[5], (TraceTriple{2, 2, 7}));  // joined directly
    EXPECT_EQ(ce.NumPoints(), 10);
}

TEST(CurveEvolution, ThreeRowsMoveOnlyTheMiddleTowardsAShorterCurve)
{
    HeapMatrix3D<unsigned char> prob = Zero(5, 16, 3);
    prob(2, 5, 0) = 255;
    prob(2, 9, 1) = 255;  // the maximum of column 1, four rows off
    prob(2, 5, 1) = 230;  // slightly less probable, on the straight line
    prob(2, 5, 2) = 255;
    OVQ_CurveEvolution ce;
    ce.Initialize(P(2, 5, 0), P(0, 0, 0), P(2, 5, 2), P(0, 0, 0), prob, WholeBox(prob));
    ASSERT_EQ(CurveRows(ce), (std::vector<TraceTriple>{{2, 5, 0}, {2, 9, 1}, {2, 5, 2}}));
    ce.Evolve();
    EXPECT_EQ(CurveRows(ce), (std::vector<TraceTriple>{{2, 5, 0}, {2, 5, 1}, {2, 5, 2}}));
    EXPECT_EQ(ce.TracedSulcus().NumPoints(), 3);
}

TEST(CurveEvolution, AMoreProbableVoxelWinsOverAShorterCurve)
{
    // Moving one row up costs length (gain -2 x 2 x (sqrt(2) - 1)) but gains probability.
    HeapMatrix3D<unsigned char> prob = Zero(5, 16, 3);
    prob(2, 5, 0) = 255;
    prob(2, 5, 1) = 100;
    prob(2, 4, 1) = 255;
    prob(2, 5, 2) = 255;
    prob(2, 9, 1) = 90;
    OVQ_CurveEvolution ce;
    ce.Initialize(P(2, 5, 0), P(0, 0, 0), P(2, 5, 2), P(0, 0, 0), prob, WholeBox(prob));
    ASSERT_EQ(CurveRows(ce)[1], (TraceTriple{2, 4, 1}));
    ce.Evolve();
    EXPECT_EQ(CurveRows(ce)[1], (TraceTriple{2, 4, 1}));
}

TEST(CurveEvolution, CoincidingCentresSpanThreeHalfSizesEachWay)
{
    const HeapMatrix3D<unsigned char> prob = Zero(12, 12, 30);
    OVQ_CurveEvolution ce;
    ce.Initialize(P(5, 5, 10), P(1, 1, 2), P(5, 5, 10), P(1, 1, 1), prob, WholeBox(prob));
    EXPECT_EQ(ce.MainAxis(), 'X');
    EXPECT_EQ(ce.StartPoint()[0], 4);
    EXPECT_EQ(ce.EndPoint()[0], 13);  // 3 x 2 + 3 x 1 + 1 = 10 planes
    // Clipped to the box.
    Rect3D<int> box;
    box.Set(6, 0, 0, 11, 11, 11);
    ce.Initialize(P(5, 5, 10), P(1, 1, 2), P(5, 5, 10), P(1, 1, 1), prob, box);
    EXPECT_EQ(ce.StartPoint()[0], 6);
    EXPECT_EQ(ce.EndPoint()[0], 11);
}

TEST(CurveEvolution, MaximaOnTheLastPlaneOfTheBoxAreFoundAlongEveryAxis)
{
    struct Case
    {
        Point3D<double> start, end;
        char axis;
    };
    const std::vector<Case> cases = {
        {P(5, 5, 0), P(5, 5, 9), 'X'},
        {P(5, 0, 5), P(5, 9, 5), 'Y'},
        {P(0, 5, 5), P(9, 5, 5), 'Z'},
    };
    for (const Case& c : cases) {
        // Three probable voxels in the far corner, the last one on the box's last plane.
        HeapMatrix3D<unsigned char> prob = Zero(10, 10, 10);
        for (int k = 7; k <= 9; ++k) {
            if (c.axis == 'X')
                prob(9, 9, k) = 200;
            else if (c.axis == 'Y')
                prob(9, k, 9) = 200;
            else
                prob(k, 9, 9) = 200;
        }
        OVQ_CurveEvolution ce;
        ce.Initialize(c.start, P(0, 0, 0), c.end, P(0, 0, 0), prob, WholeBox(prob));
        EXPECT_EQ(ce.MainAxis(), c.axis);
        const std::vector<TraceTriple> rows = CurveRows(ce);
        ASSERT_EQ(rows.size(), 3u) << c.axis;
        EXPECT_EQ(rows.back(), (TraceTriple{9, 9, 9})) << c.axis;
    }
}

TEST(CurveEvolution, TheFirstMaximumInVisitingOrderWins)
{
    // Along X the rows are visited outer, the planes inner: of two equal maxima in a column the
    // one in the lower row wins, even in a later plane.
    HeapMatrix3D<unsigned char> prob = Zero(6, 6, 5);
    for (int x = 0; x < 5; ++x) {
        prob(1, 4, x) = 200;
        prob(4, 2, x) = 200;
    }
    OVQ_CurveEvolution ce;
    ce.Initialize(P(0, 0, 0), P(0, 0, 0), P(0, 0, 4), P(0, 0, 0), prob, WholeBox(prob));
    ASSERT_EQ(ce.PlaneMaxima().size(), 5u);
    EXPECT_TRUE(ce.PlaneMaxima()[0] == P(0, 2, 4));  // (column, row, plane)
}

TEST(CurveEvolution, TrackingAlternativeAndCornerBoxes)
{
    const Tube tube = BentTube();
    const HeapMatrix3D<unsigned char> prob =
        TubeVolume(kBentDepth, kBentHeight, kBentWidth, tube, 255);
    OVQ_CurveEvolution ce;
    ce.Initialize(P(6, 8, 34), P(0, 0, 0), P(6, 8, 4), P(0, 0, 0), prob, WholeBox(prob));
    ce.InitializeCurve();
    const Points& maxima = ce.PlaneMaxima();
    ASSERT_EQ(maxima.size(), 31u);  // the start, columns 5 .. 33, the end
    EXPECT_TRUE(maxima.front() == P(4, 8, 6));
    EXPECT_TRUE(maxima.back() == P(34, 8, 6));
    for (const Point3D<double>& m : maxima)
        EXPECT_TRUE(tube.Contains(static_cast<int>(m.z()), static_cast<int>(m.y()),
                                  static_cast<int>(m.x())));

    // The corners straight from the boxes, without ordering them.
    ce.FindBoundingBox(P(6, 8, 34), P(1, 1, 1), P(6, 8, 4), P(1, 1, 2));
    EXPECT_EQ(ce.StartPoint(), (TraceTriple{31, 5, 3}));
    EXPECT_EQ(ce.EndPoint(), (TraceTriple{10, 11, 9}));
}

}  // namespace

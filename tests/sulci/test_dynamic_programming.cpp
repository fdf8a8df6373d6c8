// The dynamic-programming tracer: end points in their boxes, main axis and candidate planes,
// the accumulated energy, the backward choice along a bent tube, and its line-object file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sulci/ovqDynamicProgramming.h"
#include "tests/sulci/SulcusTestSupport.h"

namespace {

using namespace sulcustest;

HeapMatrix3D<unsigned char> Filled(int d, int h, int w, int value)
{
    return MakeVolume<unsigned char>(d, h, w, [value](int, int, int) { return value; });
}

// The bent tube with a hot end-point byte at each end.
class BentTube : public ::testing::Test
{
protected:
    void SetUp() override
    {
        tube = sulcustest::BentTube();
        probabilities = TubeVolume(kBentDepth, kBentHeight, kBentWidth, tube, 255);
        endMap = Filled(kBentDepth, kBentHeight, kBentWidth, 0);
        endMap(6, 8, 4) = 200;
        endMap(6, 8, 34) = 200;
        // Intensities with a slope and a ripple, so that the gradient terms are not all zero.
        intensities =
            MakeVolume<unsigned char>(kBentDepth, kBentHeight, kBentWidth,
                                      [](int z, int y, int x) { return 60 + 3 * y + (x * z) % 7; });
    }

    void Initialize(OVQ_DynamicProgramming& dp)
    {
        dp.Initialize(P(6, 8, 5), P(2, 2, 2), P(6, 8, 33), P(2, 2, 2), probabilities, intensities,
                      &endMap);
    }

    Tube tube;
    HeapMatrix3D<unsigned char> probabilities, endMap, intensities;
};

TEST_F(BentTube, TheTraceFollowsTheTubeFromEndToEnd)
{
    OVQ_DynamicProgramming dp;
    Initialize(dp);
    EXPECT_EQ(dp.StartPoint(), (TraceTriple{4, 8, 6}));
    EXPECT_EQ(dp.EndPoint(), (TraceTriple{34, 8, 6}));
    EXPECT_EQ(dp.MainAxis(), 'X');
    ASSERT_EQ(dp.CandidateCounts().size(), 31u);  // the start plane, then columns 5 .. 34

    Sulcus reference;
    reference.Points() = tube.axis;
    reference.InterpolatePoint();
    const double distance = dp.Detect(DP_ParamSulcus(), reference);
    const Matrix<int>& path = dp.Path();
    ASSERT_EQ(path.rows(), 31);
    for (int r = 0; r < path.rows(); ++r) {
        EXPECT_EQ(path.Data(r, 2), r == 0 ? 4 : 4 + r) << r;
        EXPECT_TRUE(tube.Contains(path.Data(r, 0), path.Data(r, 1), path.Data(r, 2)))
            << "row " << r;
    }
    EXPECT_GE(path.Data(15, 1), 13);  // the bend, 6 rows off the straight line
    EXPECT_LT(distance, 1.0);
    EXPECT_LT(FarthestFromAxis(tube, dp.TracedSulcus().Points()), 1.5);

    HeapMatrix3D<short> labels =
        MakeVolume<short>(kBentDepth, kBentHeight, kBentWidth, [](int, int, int) { return 0; });
    EXPECT_EQ(dp.DrawLine(labels, 4, Rect3D<int>()), 30);
    // Thin segments: a row shared by two segments is met twice, the second time marking a free
    // neighbour instead.
    for (int r = 0; r < path.rows(); ++r)
        EXPECT_EQ(labels(path.Data(r, 0), path.Data(r, 1), path.Data(r, 2)), 4) << r;
    EXPECT_GE(ExpectMarkedNear(labels, 4, dp.TracedSulcus().Points(), 1.5), 31 + 29);
}

TEST_F(BentTube, OtherWeightsReuseTheCandidates)
{
    OVQ_DynamicProgramming dp;
    Initialize(dp);
    const size_t candidates = dp.Candidates().size();
    DP_ParamSulcus ignoreProbability;
    ignoreProbability.ChangeParamBy(3, 5.0f);  // weight 3 becomes 0: the band line is cheapest
    dp.Detect(ignoreProbability);
    EXPECT_EQ(dp.Candidates().size(), candidates);
    EXPECT_EQ(dp.Path().Data(15, 1), 8);
    dp.Detect(DP_ParamSulcus());
    EXPECT_GE(dp.Path().Data(15, 1), 13);
}

TEST(DynamicProgramming, PlanesAlongEachAxis)
{
    // A difference of 10 along the columns: axis X, the start plane and 10 planes after it;
    // along rows or planes the start point's own plane is searched too.
    struct Case
    {
        Point3D<double> start, end;
        char axis;
        size_t planes;
        int sameAsStartColumn;  // path column holding the main-axis coordinate
    };
    const std::vector<Case> cases = {
        {P(5, 5, 3), P(7, 6, 13), 'X', 11, 2},
        {P(5, 3, 5), P(6, 13, 7), 'Y', 12, 1},
        {P(2, 5, 5), P(12, 7, 6), 'Z', 12, 0},
        {P(12, 7, 6), P(2, 5, 5), 'Z', 12, 0},  // end below start: exchanged
    };
    for (const Case& c : cases) {
        HeapMatrix3D<unsigned char> none = Filled(16, 16, 16, 0), grey = Filled(16, 16, 16, 90);
        OVQ_DynamicProgramming dp;
        dp.Initialize(c.start, P(1, 1, 1), c.end, P(1, 1, 1), none, grey, nullptr);
        EXPECT_EQ(dp.MainAxis(), c.axis);
        EXPECT_EQ(dp.CandidateCounts().size(), c.planes) << c.axis;
        dp.Detect(DP_ParamSulcus());
        ASSERT_EQ(dp.Path().rows(), static_cast<int>(c.planes));
        const int m = c.sameAsStartColumn;
        EXPECT_EQ(dp.Path().Data(1, m), dp.Path().Data(0, m) + (c.axis == 'X' ? 1 : 0)) << c.axis;
        EXPECT_LE(dp.Path().Data(0, m), dp.Path().Data(static_cast<int>(c.planes) - 1, m));
    }
}

TEST(DynamicProgramming, WithoutProbableVoxelsThePlanesHoldTheBandAlongTheLine)
{
    HeapMatrix3D<unsigned char> none = Filled(10, 10, 20, 0), grey = Filled(10, 10, 20, 90);
    OVQ_DynamicProgramming dp;
    dp.Initialize(P(5, 5, 2.9), P(1, 1, 1), P(5, 5, 12.5), P(1, 1, 1), none, grey, nullptr);
    // The boxes hold nothing probable: the end points are the truncated centres.
    EXPECT_EQ(dp.StartPoint(), (TraceTriple{2, 5, 5}));
    EXPECT_EQ(dp.EndPoint(), (TraceTriple{12, 5, 5}));
    const std::vector<int>& counts = dp.CandidateCounts();
    ASSERT_EQ(counts.size(), 11u);
    EXPECT_EQ(counts[0], 1);
    for (size_t k = 1; k < 10; ++k)
        EXPECT_EQ(counts[k], 13) << k;
    EXPECT_EQ(counts[10], 12);  // the end point itself is never a candidate
    for (const Point3D<double>& c : dp.Candidates())
        EXPECT_FALSE(c.x() == 12 && c.y() == 5 && c.z() == 5);
    const std::vector<int>& offsets = dp.PlaneOffsets();
    EXPECT_EQ(offsets.front(), 0);
    EXPECT_EQ(offsets.back(), static_cast<int>(dp.Candidates().size()));
}

TEST(DynamicProgramming, ProbabilityThresholdsAsBytes)
{
    // End voxels need 26 of 255 (0.1); window candidates 21 of 255 (0.08).
    HeapMatrix3D<unsigned char> prob = Filled(10, 10, 20, 0), endMap = Filled(10, 10, 20, 0),
                                grey = Filled(10, 10, 20, 90);
    prob(5, 5, 2) = 25;
    endMap(5, 5, 2) = 255;
    prob(5, 6, 2) = 26;
    prob(5, 5, 12) = 255;
    prob(1, 1, 6) = 21;  // far from the band in column 6
    prob(1, 1, 7) = 20;  // far from the band in column 7
    OVQ_DynamicProgramming dp;
    dp.Initialize(P(5, 5, 2), P(1, 1, 1), P(5, 5, 12), P(1, 1, 1), prob, grey, &endMap);
    EXPECT_EQ(dp.StartPoint(), (TraceTriple{2, 6, 5}));
    const std::vector<int>& counts = dp.CandidateCounts();
    ASSERT_EQ(counts.size(), 11u);
    EXPECT_EQ(counts[6 - 2], 14);  // column 6: band and the byte of 21
    EXPECT_EQ(counts[7 - 2], 13);
}

TEST(DynamicProgramming, EndPointMapDecidesAndTheFirstBestWins)
{
    HeapMatrix3D<unsigned char> prob = Filled(10, 10, 20, 200), endMap = Filled(10, 10, 20, 0),
                                grey = Filled(10, 10, 20, 90);
    endMap(4, 6, 3) = 1;  // 2 x 1 + 0.78 beats 0 + 1.0 elsewhere
    prob(4, 6, 3) = 200;
    prob(5, 5, 3) = 255;
    endMap(5, 5, 14) = 9;
    endMap(6, 5, 14) = 9;  // same score, later in the scan
    OVQ_DynamicProgramming dp;
    dp.Initialize(P(5, 5, 3), P(1, 1, 1), P(5, 5, 14), P(1, 1, 1), prob, grey, &endMap);
    EXPECT_EQ(dp.StartPoint(), (TraceTriple{3, 6, 4}));
    EXPECT_EQ(dp.EndPoint(), (TraceTriple{14, 5, 5}));
}

TEST(DynamicProgramming, JumpsOfThreeVoxelsArePricedFifty)
{
    // Start (2, 5, 5) and end (4, 5, 5) along the columns; column 3 holds the band and one
    // probable voxel exactly 3 from the start (one column, two rows and two planes away).
    HeapMatrix3D<unsigned char> prob = Filled(10, 10, 10, 0), grey = Filled(10, 10, 10, 90);
    prob(7, 7, 3) = 255;
    OVQ_DynamicProgramming dp;
    dp.Initialize(P(5, 5, 2), P(0, 0, 0), P(5, 5, 4), P(0, 0, 0), prob, grey, nullptr);
    dp.ComputeEnergy();
    const std::vector<Point3D<double>>& candidates = dp.Candidates();
    bool seen = false;
    for (int p = dp.PlaneOffsets()[1]; p < dp.PlaneOffsets()[2]; ++p) {
        const Point3D<double>& c = candidates[static_cast<size_t>(p)];
        const float energy = dp.Energies()[static_cast<size_t>(p)];
        if (c.x() == 3 && c.y() == 7 && c.z() == 7) {
            EXPECT_EQ(energy, static_cast<float>(50.0 + 1.0f * -5.0f));
            seen = true;
        } else {
            EXPECT_EQ(energy, static_cast<float>(static_cast<double>(
                                  OVQ_DynamicProgramming::PointDist(P(2, 5, 5), c) * 0.05f)));
        }
    }
    EXPECT_TRUE(seen);
}

TEST(DynamicProgramming, CoincidingOrOutsideEndPointsTraceNothing)
{
    HeapMatrix3D<unsigned char> prob = Filled(8, 8, 8, 0), grey = Filled(8, 8, 8, 90);
    OVQ_DynamicProgramming dp;
    std::string out = Captured([&] {
        dp.Initialize(P(3, 3, 3), P(1, 1, 1), P(3.5, 3.2, 3.9), P(1, 1, 1), prob, grey, nullptr);
    });
    EXPECT_EQ(out, "sulcus end points coincide at (3, 3, 3): nothing is traced\n");
    dp.Detect(DP_ParamSulcus());
    EXPECT_EQ(dp.Path().rows(), 1);
    EXPECT_EQ(dp.TracedSulcus().NumPoints(), 0);
    HeapMatrix3D<short> labels = MakeVolume<short>(8, 8, 8, [](int, int, int) { return 0; });
    EXPECT_EQ(dp.DrawLine(labels, 1, Rect3D<int>()), 0);
    EXPECT_EQ(CountValue(labels, 1), 0);

    out = Captured([&] {
        dp.Initialize(P(3, 3, 3), P(1, 1, 1), P(3, 3, 40), P(1, 1, 1), prob, grey, nullptr);
    });
    EXPECT_EQ(out, "sulcus end point (3, 3, 40) lies outside the volume: nothing is traced\n");
    Sulcus reference;
    reference.Points() = {P(3, 3, 3)};
    EXPECT_EQ(dp.Detect(DP_ParamSulcus(), reference), 1e10);
    EXPECT_EQ(dp.TracedSulcus().NumPoints(), 0);
}

TEST(DynamicProgramming, GradientsAtTheVolumeFaceStayInside)
{
    // A tube along the corner edge of the volume; the gradient of every candidate on a face
    // reads the voxel itself for a missing neighbour.
    Tube edge;
    edge.axis = {P(0, 0, 1), P(0, 0, 14)};
    HeapMatrix3D<unsigned char> prob = TubeVolume(4, 4, 16, edge, 255);
    HeapMatrix3D<unsigned char> ripple = MakeVolume<unsigned char>(
        4, 4, 16, [](int z, int y, int x) { return 40 * z + 20 * y + (x % 3) * 9; });
    OVQ_DynamicProgramming dp;
    dp.Initialize(P(0, 0, 1), P(0, 0, 0), P(0, 0, 14), P(0, 0, 0), prob, ripple, nullptr);
    dp.Detect(DP_ParamSulcus());
    ASSERT_EQ(dp.Path().rows(), 14);
    for (int r = 0; r < 14; ++r)
        EXPECT_TRUE(edge.Contains(dp.Path().Data(r, 0), dp.Path().Data(r, 1), dp.Path().Data(r, 2)))
            << r;
}

TEST(DynamicProgramming, LineObjectOfTheTrace)
{
    // A straight tube over 7 columns traces 8 points: the index block is 0, then 1 to 7.
    Tube straight;
    straight.axis = {P(2, 3, 1), P(2, 3, 8)};
    straight.radius = 0.5;
    HeapMatrix3D<unsigned char> prob = TubeVolume(5, 6, 12, straight, 255),
                                grey = Filled(5, 6, 12, 90);
    OVQ_DynamicProgramming dp;
    dp.Initialize(P(2, 3, 1), P(0, 0, 0), P(2, 3, 8), P(0, 0, 0), prob, grey, nullptr);
    dp.Detect(DP_ParamSulcus());
    ScratchDir dir;
    ASSERT_TRUE(dp.SaveToObj(dir.File("t.obj").c_str(), Rect3D<int>()));
    EXPECT_EQ(ReadText(dir.File("t.obj")),
              "L 3 8\n2.00 3.00 1.00\n2.00 3.00 2.00\n2.00 3.00 3.00\n2.00 3.00 4.00\n"
              "2.00 3.00 5.00\n2.00 3.00 6.00\n2.00 3.00 7.00\n2.00 3.00 8.00\n"
              "1 \n  0 1 0 1 1 \n8\n0 \n1 2 3 4 5 6 7 \n");
}

TEST(DynamicProgramming, NearestPointAndMeanShape)
{
    EXPECT_EQ(OVQ_DynamicProgramming::HausdorffDist(P(1, 2, 3), {}), 100000.0);
    EXPECT_FLOAT_EQ(static_cast<float>(OVQ_DynamicProgramming::HausdorffDist(
                        P(0, 0, 0), {P(0, 3, 4), P(1, 0, 0), P(9, 9, 9)})),
                    1.0f);

    ScratchDir dir;
    OVQ_DynamicProgramming dp;
    WriteText(dir.File("Mean_shape.txt"), "1 2 3\n4.5 5 6\n");
    ASSERT_TRUE(dp.GetMeanShape(dir.Path().c_str()));
    ASSERT_EQ(dp.MeanShape().size(), 2u);
    EXPECT_TRUE(dp.MeanShape()[0] == P(3, 2, 1));
    EXPECT_TRUE(dp.MeanShape()[1] == P(6, 5, 4.5));

    WriteText(dir.File("Mean_shape.txt"), "7 8 9\nseven\n");
    bool read = true;
    std::string out = Captured([&] { read = dp.GetMeanShape(dir.Path().c_str()); });
    EXPECT_FALSE(read);
    EXPECT_EQ(dp.MeanShape().size(), 3u);  // appended until the bad triple
    EXPECT_NE(out.find("point 3 does not read"), std::string::npos) << out;

    out = Captured([&] { read = dp.GetMeanShape(dir.File("none").c_str()); });
    EXPECT_FALSE(read);
    EXPECT_EQ(out, "ERROR: Failed to open file " + dir.File("none") + "/Mean_shape.txt\n");
}

}  // namespace

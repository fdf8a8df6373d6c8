// Sulcus polylines and their line-object files: the two writers byte for byte against text
// written out here, the reader's refusals, resampling and the polyline distance.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sulci/Sulci_SulcusTools.h"
#include "sulci/Sulcus.h"
#include "sulci/SulcusLineObject.h"
#include "tests/sulci/SulcusTestSupport.h"

namespace {

using namespace sulcustest;

// Nine points (i, 10 - i, i / 2) and their coordinate lines.
Points NinePoints()
{
    // Each point is (i, 10 - i, i / 2) for i = 0..8, so the third coordinate moves in half steps
    // and every value prints exactly with two decimals.
    Points points;
    for (int i = 0; i < 9; ++i)
        points.push_back(P(i, 10 - i, 0.5 * i));
    return points;
}

const char* const kNineLines =
    "0.00 10.00 0.00\n1.00 9.00 0.50\n2.00 8.00 1.00\n3.00 7.00 1.50\n4.00 6.00 2.00\n5.00 5.00 "
    "2.50\n"
    "6.00 4.00 3.00\n7.00 3.00 3.50\n8.00 2.00 4.00\n";

// After the points come a fixed block and the point count, then the indices, with a line break
// after indices 7 and 14; with nine points the last index 8 keeps its trailing space and gets no
// newline.
TEST(LineObjectWriters, ToolsWriterBreaksAfterSevenAndFourteen)
{
    ScratchDir dir;
    // A null box adds no offset, so the coordinates come out as kNineLines prints them.
    ASSERT_TRUE(Sulci_SulcusTools::SaveToObj(NinePoints(), dir.File("a.obj").c_str(), nullptr));
    EXPECT_EQ(ReadText(dir.File("a.obj")),
              std::string("L 3 9\n") + kNineLines + "1 \n  0 1 0 1 1 \n9\n0 1 2 3 4 5 6 7 \n8 ");

    Points eight = NinePoints();
    eight.pop_back();
    ASSERT_TRUE(Sulci_SulcusTools::SaveToObj(eight, dir.File("b.obj").c_str(), nullptr));
    // With eight points the break after index 7 is also the end of the file; rfind lands on the
    // count line because no coordinate line here ends in 8.
    EXPECT_EQ(ReadText(dir.File("b.obj")).substr(ReadText(dir.File("b.obj")).rfind("8\n")),
              "8\n0 1 2 3 4 5 6 7 \n");

    Points sixteen;
    for (int i = 0; i < 16; ++i)
        sixteen.push_back(P(0, 0, i));
    ASSERT_TRUE(Sulci_SulcusTools::SaveToObj(sixteen, dir.File("c.obj").c_str(), nullptr));
    const std::string c = ReadText(dir.File("c.obj"));
    EXPECT_EQ(c.substr(c.rfind("16\n")), "16\n0 1 2 3 4 5 6 7 \n8 9 10 11 12 13 14 \n15 ");
}

TEST(LineObjectWriters, ToolsWriterAddsTheBoxOriginInIndexOrder)
{
    ScratchDir dir;
    Rect3D<int> box;
    box.Set(100, 20, 3, 180, 90, 40);  // left, top, front, right, bottom, back
    // The box offsets the coordinates in index order: the first by front, the second by top and
    // the third by left, so (1, 2, 3) becomes (4, 22, 103) and (0.5, 0.25, 7) becomes (3.5, 20.25,
    // 107).
    ASSERT_TRUE(Sulci_SulcusTools::SaveToObj({P(1, 2, 3), P(0.5, 0.25, 7)},
                                             dir.File("a.obj").c_str(), &box));
    EXPECT_EQ(ReadText(dir.File("a.obj")),
              "L 3 2\n4.00 22.00 103.00\n3.50 20.25 107.00\n1 \n  0 1 0 1 1 \n2\n0 1 ");
}

TEST(LineObjectWriters, TracerFormatBreaksAfterZeroAlone)
{
    ScratchDir dir;
    // This format breaks after index 0 and again after 7, not after 7 and 14; the default origin
    // leaves the coordinates as kNineLines prints them.
    ASSERT_TRUE(WriteLineObject(dir.File("a.obj").c_str(), NinePoints(), Point3D<double>(),
                                LineObjectBreaks::EverySeventhFromZero));
    EXPECT_EQ(ReadText(dir.File("a.obj")),
              std::string("L 3 9\n") + kNineLines + "1 \n  0 1 0 1 1 \n9\n0 \n1 2 3 4 5 6 7 \n8 ");
    // An empty polyline still gets the header, the fixed block and a count of 0, but no index
    // line.
    ASSERT_TRUE(WriteLineObject(dir.File("e.obj").c_str(), {}, Point3D<double>(),
                                LineObjectBreaks::EverySeventhFromZero));
    EXPECT_EQ(ReadText(dir.File("e.obj")), "L 3 0\n1 \n  0 1 0 1 1 \n0\n");
}

TEST(LineObjectWriters, UnwritablePathIsReported)
{
    ScratchDir dir;
    std::string out;
    bool written = true;
    out = Captured([&] {
        written =
            Sulci_SulcusTools::SaveToObj(NinePoints(), dir.File("no/such/a.obj").c_str(), nullptr);
    });
    EXPECT_FALSE(written);
    EXPECT_NE(out.find(dir.File("no/such/a.obj")), std::string::npos) << out;
    // The message names the path and carries the system's error text for a missing directory.
    EXPECT_NE(out.find("No such file or directory"), std::string::npos) << out;
}

TEST(LineObjectReader, ReadsTheHeaderCountOfPointsAndIgnoresTheRest)
{
    ScratchDir dir;
    // The header says 2, so exactly two points are read, 6e1 reads as 60, and the block after the
    // points is not checked; the stale P(9, 9, 9) shows that the reader replaces the vector's
    // contents.
    WriteText(dir.File("a.obj"), "L 3 2\n1.5 2 3\n-4 5.25 6e1\n1 \n  0 1 0 1 1 \n2\n0 1 ");
    Points points = {P(9, 9, 9)};
    ASSERT_TRUE(Sulci_SulcusTools::LoadObjFile(dir.File("a.obj").c_str(), points));
    ASSERT_EQ(points.size(), 2u);
    EXPECT_TRUE(points[0] == P(1.5, 2, 3));
    EXPECT_TRUE(points[1] == P(-4, 5.25, 60));

    // Single precision, widened.
    Sulcus sulcus;
    WriteText(dir.File("b.obj"), "P 3 1\n0.1 0.2 0.3\n");
    ASSERT_TRUE(sulcus.LoadFromFile(dir.File("b.obj").c_str()));
    ASSERT_EQ(sulcus.NumPoints(), 1);
    // The stored value equals 0.1 as a float widened to double, not the double 0.1; this reader
    // also accepts the header word P.
    EXPECT_EQ(sulcus.Points()[0].x(), static_cast<double>(0.1f));
}

TEST(LineObjectReader, RoundTripKeepsTheWrittenPrecision)
{
    ScratchDir dir;
    // Every coordinate is exact in binary and at two decimals, so equality after the round trip is
    // exact.
    const Points written = {P(1.25, 2.5, 3.75), P(100, 200.5, 0), P(7, 8, 9)};
    ASSERT_TRUE(Sulci_SulcusTools::SaveToObj(written, dir.File("a.obj").c_str(), nullptr));
    Points read;
    ASSERT_TRUE(Sulci_SulcusTools::LoadObjFile(dir.File("a.obj").c_str(), read));
    ASSERT_EQ(read.size(), written.size());
    for (size_t i = 0; i < read.size(); ++i)
        EXPECT_TRUE(read[i] == written[i]) << i;
}

TEST(LineObjectReader, EmptyFileIsAnEmptySulcusAndMissingFileFails)
{
    ScratchDir dir;
    WriteText(dir.File("empty.obj"), "");
    Points points = {P(1, 1, 1)};
    EXPECT_TRUE(Sulci_SulcusTools::LoadObjFile(dir.File("empty.obj").c_str(), points));
    EXPECT_TRUE(points.empty());
    points = {P(1, 1, 1)};
    // A missing file fails without printing anything, yet the stale point is cleared as well.
    EXPECT_EQ(
        Captured([&] {
            EXPECT_FALSE(Sulci_SulcusTools::LoadObjFile(dir.File("none.obj").c_str(), points));
        }),
        "");
    EXPECT_TRUE(points.empty());
}

TEST(LineObjectReader, RefusesWhatDoesNotHoldItsPoints)
{
    struct Case
    {
        const char* name;
        std::string text;
        const char* message;
    };
    // Point numbers in the messages count from 0, so the second point line is point 1 of 2; twelve
    // trailing spaces do not make a third point.
    const std::vector<Case> cases = {
        {"header word too long", std::string(80, 'L') + " 3 1\n1 2 3\n", "does not scan"},
        {"header without count", "L 3\n", "does not scan"},
        {"negative count", "L 3 -1\n1 2 3\n", "does not fit"},
        {"count beyond the file", "L 3 2000000000\n1 2 3\n", "does not fit"},
        {"count one too many", "L 3 3\n1 2 3\n4 5 6\n" + std::string(12, ' '), "point 2 of 3"},
        {"point that does not scan", "L 3 2\n1 2 3\n4 x 6\n", "point 1 of 2"},
        {"not a finite point", "L 3 2\n1 2 3\n4 nan 6\n", "point 1 of 2"},
        {"infinite point", "L 3 1\ninf 2 3 \n", "point 0 of 1"},
    };
    ScratchDir dir;
    for (const Case& c : cases) {
        WriteText(dir.File("a.obj"), c.text);
        // The stale point must be gone after each refusal.
        Points points = {P(1, 1, 1)};
        bool read = true;
        const std::string out = Captured(
            [&] { read = Sulci_SulcusTools::LoadObjFile(dir.File("a.obj").c_str(), points); });
        EXPECT_FALSE(read) << c.name;
        EXPECT_TRUE(points.empty()) << c.name;
        EXPECT_NE(out.find(c.message), std::string::npos) << c.name << ": " << out;
    }
}

// Resamples a copy of the points in place on a Sulcus and returns the result.
Points Resampled(const Points& points)
{
    Sulcus sulcus;
    sulcus.Points() = points;
    sulcus.InterpolatePoint();
    return sulcus.Points();
}

void ExpectPoints(const Points& got, const Points& expected)
{
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_TRUE(got[i] == expected[i])
            << i << ": " << got[i].x() << " " << got[i].y() << " " << got[i].z();
}

TEST(SulcusPolyline, ResamplingAtUnitSteps)
{
    // The last vertex of a segment of fractional length is lost.
    ExpectPoints(Resampled({P(0, 0, 0), P(0, 0, 2.5)}), {P(0, 0, 0), P(0, 0, 1), P(0, 0, 2)});
    // A shared vertex appears once.
    ExpectPoints(Resampled({P(0, 0, 0), P(0, 0, 2), P(0, 0, 4)}),
                 {P(0, 0, 0), P(0, 0, 1), P(0, 0, 2), P(0, 0, 3), P(0, 0, 4)});
    // Along a diagonal the unit steps are Euclidean.
    const Points diagonal = Resampled({P(0, 0, 0), P(3, 4, 0)});
    // The segment has length 5, so there are six points at t = 0..5, each step (0.6, 0.8).
    ASSERT_EQ(diagonal.size(), 6u);
    for (int t = 0; t < 6; ++t) {
        EXPECT_NEAR(diagonal[static_cast<size_t>(t)].x(), 0.6 * t, 1e-12);
        EXPECT_NEAR(diagonal[static_cast<size_t>(t)].y(), 0.8 * t, 1e-12);
    }
    // Repeated vertices draw one point; fewer than two points leave nothing.
    ExpectPoints(Resampled({P(1, 2, 3), P(1, 2, 3)}), {P(1, 2, 3)});
    ExpectPoints(Resampled({P(1, 2, 3)}), {});
    ExpectPoints(Resampled({}), {});
    // A segment longer than any volume (a corrupt file) gives no samples; the others still do.
    ExpectPoints(Resampled({P(0, 0, 0), P(0, 0, 2e6), P(0, 0, 2e6 + 2)}),
                 {P(0, 0, 2e6), P(0, 0, 2e6 + 1), P(0, 0, 2e6 + 2)});
}

TEST(SulcusPolyline, DistanceIsTheMeanNearestDistanceOfThisSulcusPoints)
{
    Sulcus a, b;
    a.Points() = {P(0, 0, 0), P(0, 0, 1), P(0, 0, 2)};
    EXPECT_EQ(a.Distance(a), 0.0);
    b.Points() = {P(0, 3, 0)};
    // The nearest distances from a's points to (0, 3, 0) are 3, sqrt(10) and sqrt(13), and the
    // distance is their mean.
    EXPECT_DOUBLE_EQ(a.Distance(b), (3.0 + std::sqrt(10.0) + std::sqrt(13.0)) / 3.0);
    EXPECT_DOUBLE_EQ(b.Distance(a), 3.0);  // not symmetric
    Sulcus empty;
    // A sulcus with no points has distance 0, while any sulcus measured against an empty one gets
    // 1e10.
    EXPECT_EQ(empty.Distance(a), 0.0);
    EXPECT_EQ(a.Distance(empty), 1e10);
}

TEST(SulcusPolyline, SumIsPointWiseOverTheFirstOperand)
{
    Sulcus a, b;
    a.Points() = {P(1, 2, 3), P(4, 5, 6)};
    b.Points() = {P(10, 20, 30), P(40, 50, 60), P(7, 7, 7)};
    // Only a's two points are summed with b's first two; b's third point (7, 7, 7) is dropped.
    const Sulcus sum = a + b;
    ExpectPoints(sum.Points(), {P(11, 22, 33), P(44, 55, 66)});
}

}  // namespace

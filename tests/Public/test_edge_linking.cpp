// Edge tracking, thinning, junction flags, labels, junction attachment and end growth.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Public/mcEdgeLinking.h"

namespace {

using Pixels = std::vector<std::pair<int, int>>;

// A 0/1 edge map from text ('#' edge, '.' background).
Raster<int> MapOf(const std::vector<std::string>& lines)
{
    // The row count comes from the number of lines, the column count from the first line's length.
    Raster<int> r(static_cast<int>(lines.size()), static_cast<int>(lines[0].size()));
    for (int i = 0; i < r.rows(); ++i)
        for (int j = 0; j < r.cols(); ++j)
            r(i, j) = lines[i][j] == '#' ? 1 : 0;
    return r;
}

std::vector<std::string> TextOf(Raster<int>& r)
{
    std::vector<std::string> lines(r.rows(), std::string(r.cols(), '.'));
    for (int i = 0; i < r.rows(); ++i)
        for (int j = 0; j < r.cols(); ++j) {
            const int v = r(i, j);
            // Labels 1 to 9 print as their digit and larger labels as '+', so the labels k + 3
            // stay readable for the first seven edges.
            lines[i][j] = v == 0 ? '.' : (v < 10 ? static_cast<char>('0' + v) : '+');
        }
    return lines;
}

// A linker whose edge map is given directly.
MCMC_EdgeLinking LinkerWithMap(const Raster<int>& map)
{
    MCMC_EdgeLinking linker;
    // Strength is sized to the map and zeroed, and the map is copied in as it stands, so no
    // tracking step runs.
    linker.Strength().SetDimension(map.rows(), map.cols());
    linker.Strength().Zero();
    linker.EdgeMap() = map;
    return linker;
}

Pixels PointsOf(MCMC_OpAnEdge& edge)
{
    Pixels out;
    // Points come from the edge's array as (row, column) pairs; the pixel list is not read.
    for (int p = 0; p < edge.NumPoints(); ++p)
        out.emplace_back(edge.y(p), edge.x(p));
    return out;
}

TEST(EdgeTracking, LoneStrongPixelIsAnEdge)
{
    MCMC_EdgeLinking linker;
    linker.Strength().SetDimension(5, 5);
    linker.Strength().Zero();
    linker.Strength()(2, 2) = 30.0;
    linker.Strength()(2, 3) = 0.3;  // rounds to 0: not followed
    // With thresholds 0 and 25, the pixel of strength 30 starts a track and gives a one-pixel edge
    // labelled 1.
    linker.LinkEdges(0.0, 25.0, 1.0);
    EXPECT_EQ(TextOf(linker.EdgeMap()),
              (std::vector<std::string>{".....", ".....", "..1..", ".....", "....."}));
    // Tracking sets each visited pixel's strength to 0.
    EXPECT_EQ(linker.Strength()(2, 2), 0.0);
}

TEST(EdgeTracking, FadingEndsAreCutBack)
{
    MCMC_EdgeLinking linker;
    linker.Strength().SetDimension(3, 8);
    linker.Strength().Zero();
    // Only columns 1, 2, 3 and 7 exceed the high threshold of 25, and column 6 is empty, so the
    // tracks from column 1 and column 7 cannot join.
    const double row[8] = {10, 30, 40, 30, 20, 10, 0, 26};
    for (int j = 0; j < 8; ++j)
        linker.Strength()(1, j) = row[j];
    linker.LinkEdges(0.0, 25.0, 1.0);
    // The track from column 1 runs right to column 5 and is cut back to column 3; from there
    // it is continued at the front through the cut-free neighbours, and the head is cut back
    // too. Column 7 starts a track of its own.
    EXPECT_EQ(TextOf(linker.EdgeMap()),
              (std::vector<std::string>{"........", ".111...1", "........"}));
    // Tracked pixels keep strength 0, the cut ones included.
    EXPECT_EQ(linker.Strength()(1, 4), 0.0);
    EXPECT_EQ(linker.Strength()(1, 0), 0.0);
}

TEST(EdgeTracking, NextPointRoundsStrength)
{
    MCMC_EdgeLinking linker;
    Raster<double> magnitude(5, 6), gx(5, 6), gy(5, 6);
    magnitude.Zero();
    gx.InitValue(1.0);
    gy.Zero();
    magnitude(2, 2) = 0.1;   // strength 1.2266...
    magnitude(2, 4) = 0.04;  // strength 0.49...
    // The gradients go in as gy then gx, and the stored strength is the magnitude times 184 / 15.
    linker.ObtainAtomicRegions(magnitude, gy, gx, 0.0);
    EXPECT_NEAR(linker.Strength()(2, 2), 0.1 / 15 * 184, 1e-12);
    int row = 1, col = 1;
    // NextPoint looks among the neighbours of (row, col): from (1, 1) it finds the diagonal
    // neighbour (2, 2), whose strength rounds to 1, and moves there.
    EXPECT_TRUE(linker.NextPoint(&row, &col));
    EXPECT_EQ(row, 2);
    EXPECT_EQ(col, 2);
    row = 1;
    col = 5;
    // From (1, 5) the only neighbour with any strength is (2, 4), which rounds to 0, so the call
    // fails and leaves the position unchanged.
    EXPECT_FALSE(linker.NextPoint(&row, &col));
    EXPECT_EQ(row, 1);

    Raster<double> strong(3, 3);
    strong.InitValue(100.0);
    Raster<double> zero(3, 3);
    zero.Zero();
    MCMC_EdgeLinking capped;
    // With both gradient components zero the orientation is still defined, coming out 0 at pixel
    // 0.
    capped.ObtainAtomicRegions(strong, zero, zero, 0.0);
    EXPECT_EQ(capped.Orientation()(0), 0.0);
}

TEST(EdgeThinning, LinesStayAndThickLinesThin)
{
    // One-pixel lines, straight, diagonal or short, pass through thinning unchanged.
    const std::vector<std::string> thin = {"..........", ".#####....", "......#...", ".......#..",
                                           "........#.", "....#.....", "....#.....", ".........."};
    MCMC_EdgeLinking linker = LinkerWithMap(MapOf(thin));
    linker.ThinEdges();
    Raster<int> expected = MapOf(thin);
    EXPECT_EQ(TextOf(linker.EdgeMap()), TextOf(expected));

    MCMC_EdgeLinking thick =
        LinkerWithMap(MapOf({"............", ".##########.", ".##########.", "............"}));
    thick.ThinEdges();
    // Of the two-row bar exactly one pixel per interior column survives; the end columns 1 and 10
    // are not checked.
    for (int j = 2; j <= 9; ++j)
        EXPECT_EQ(thick.EdgeMap()(1, j) + thick.EdgeMap()(2, j), 1) << j;
}

TEST(EdgeThinning, CornersOfLAndTAreRemoved)
{
    MCMC_EdgeLinking l = LinkerWithMap(
        MapOf({"........", ".#####..", ".#......", ".#......", ".#......", "........"}));
    l.ThinEdges();
    // The corner pixel of the L goes, leaving the two arms joined diagonally.
    EXPECT_EQ(TextOf(l.EdgeMap()), (std::vector<std::string>{"........", "..1111..", ".1......",
                                                             ".1......", ".1......", "........"}));

    MCMC_EdgeLinking t = LinkerWithMap(
        MapOf({".........", ".#######.", "....#....", "....#....", "....#....", "........."}));
    t.ThinEdges();
    // In the T the bar pixel above the stem goes, splitting the bar into two halves that each meet
    // the stem's top diagonally.
    EXPECT_EQ(TextOf(t.EdgeMap()),
              (std::vector<std::string>{".........", ".111.111.", "....1....", "....1....",
                                        "....1....", "........."}));
    // Junction and end flags on the thinned T.
    t.LabelJunctions();
    // Label 2 marks the line ends and also the stem's top, where three branches meet; the pixels
    // next to it stay 1.
    EXPECT_EQ(TextOf(t.EdgeMap()),
              (std::vector<std::string>{".........", ".211.112.", "....2....", "....1....",
                                        "....2....", "........."}));
}

TEST(EdgeLabels, StraightLineEndsAndInterior)
{
    MCMC_EdgeLinking linker = LinkerWithMap(MapOf({"........", ".######.", "........"}));
    // LabelJunctions flags both ends with 2; LabelNumberOnEdgePixels then gives the connected
    // interior pixels the first edge label, 3.
    linker.LabelJunctions();
    linker.LabelNumberOnEdgePixels(linker.EdgeMap());
    EXPECT_EQ(TextOf(linker.EdgeMap()),
              (std::vector<std::string>{"........", ".233332.", "........"}));
    // EctractEdges makes one edge per label holding only the labelled pixels, in column order, and
    // DetectedEdgesToImage returns the edge count.
    linker.EctractEdges();
    ASSERT_EQ(linker.NumEdges(), 1);
    EXPECT_EQ(PointsOf(linker.Edges().Edge(0)), (Pixels{{1, 2}, {1, 3}, {1, 4}, {1, 5}}));
    EXPECT_EQ(linker.DetectedEdgesToImage(), 1);
    // The two end pixels join the edge and leave the map.
    linker.ConnectEdges();
    // Each end is appended after the interior points of the edge it touches, the left end first,
    // then the right.
    EXPECT_EQ(PointsOf(linker.Edges().Edge(0)),
              (Pixels{{1, 2}, {1, 3}, {1, 4}, {1, 5}, {1, 1}, {1, 6}}));
    EXPECT_EQ(TextOf(linker.EdgeMap()),
              (std::vector<std::string>{"........", "..3333..", "........"}));
}

TEST(EdgeLabels, ClosedRingIsOneEdge)
{
    // An octagon, one pixel wide, without junctions.
    Pixels ring;
    for (int c = 6; c <= 10; ++c)
        ring.emplace_back(3, c);
    for (int t = 1; t <= 3; ++t)
        ring.emplace_back(3 + t, 10 + t);
    for (int r = 7; r <= 10; ++r)
        ring.emplace_back(r, 13);
    for (int t = 1; t <= 3; ++t)
        ring.emplace_back(10 + t, 13 - t);
    for (int c = 9; c >= 6; --c)
        ring.emplace_back(13, c);
    for (int t = 1; t <= 3; ++t)
        ring.emplace_back(13 - t, 6 - t);
    for (int r = 9; r >= 6; --r)
        ring.emplace_back(r, 3);
    for (int t = 1; t <= 2; ++t)
        ring.emplace_back(6 - t, 3 + t);
    Raster<int> map(17, 17);
    map.Zero();
    for (const auto& [r, c] : ring)
        map(r, c) = 1;
    MCMC_EdgeLinking linker = LinkerWithMap(map);
    linker.LabelJunctions();
    linker.LabelNumberOnEdgePixels(linker.EdgeMap());
    // Every pixel of the closed loop, those at the diagonal turns included, takes label 3: nothing
    // is flagged as end or junction, and one label reaches all around.
    for (const auto& [r, c] : ring)
        EXPECT_EQ(linker.EdgeMap()(r, c), 3) << r << "," << c;
}

TEST(EdgeLabels, JunctionSplitsEdgesAndSortsByLength)
{
    // A long bar and a short stem meeting it.
    MCMC_EdgeLinking linker =
        LinkerWithMap(MapOf({"..............", ".############.", "......#.......", "......#.......",
                             "......#.......", ".............."}));
    linker.ThinEdges();
    linker.LabelJunctions();
    linker.LabelNumberOnEdgePixels(linker.EdgeMap());
    linker.EctractEdges();
    // The junction splits the thinned shape into at least three edges, and they come sorted
    // longest first.
    ASSERT_GE(linker.NumEdges(), 3);
    for (int k = 1; k < linker.NumEdges(); ++k)
        EXPECT_GE(linker.Edges().Edge(k - 1).NumPoints(), linker.Edges().Edge(k).NumPoints());
    // Each point is rewritten with k + 3 for its edge's position k after sorting, so the map
    // labels follow the new order.
    linker.DetectedEdgesToImage();
    for (int k = 0; k < linker.NumEdges(); ++k)
        for (int p = 0; p < linker.Edges().Edge(k).NumPoints(); ++p)
            EXPECT_EQ(linker.EdgeMap()(linker.Edges().Edge(k).y(p), linker.Edges().Edge(k).x(p)),
                      k + 3);

    // A single isolated pixel yields no edge.
    MCMC_EdgeLinking empty = LinkerWithMap(MapOf({"...", ".#.", "..."}));
    empty.LabelJunctions();
    empty.EctractEdges();
    EXPECT_EQ(empty.NumEdges(), 0);
}

TEST(EdgeLabels, LongEdgeNeedsNoDeepRecursion)
{
    // One line of 100000 pixels: the label spreads along it without a call per pixel.
    const int length = 100000;
    Raster<int> map(3, length + 2);
    map.Zero();
    for (int j = 1; j <= length; ++j)
        map(1, j) = 1;
    MCMC_EdgeLinking linker = LinkerWithMap(map);
    linker.LabelJunctions();
    linker.LabelNumberOnEdgePixels(linker.EdgeMap());
    EXPECT_EQ(linker.EdgeMap()(1, 2), 3);
    EXPECT_EQ(linker.EdgeMap()(1, length - 1), 3);
    // The far end is flagged 2 and the pixel before it carries label 3, so the label covered the
    // whole line.
    EXPECT_EQ(linker.EdgeMap()(1, length), 2);
}

TEST(EdgeExtension, DigitalLines)
{
    MCMC_EdgeLinking linker;
    MCMC_OpAnEdge line;
    // Each end is given as column then row: the line runs from column 0, row 0 to column 3, row 1,
    // here one point per column with the row rounded and both ends included.
    linker.BrenDda(line, 0, 0, 3, 1);
    EXPECT_EQ(PointsOf(line), (Pixels{{0, 0}, {0, 1}, {1, 2}, {1, 3}}));
    // Drawing leftwards and downwards works the same way, from column 5 to column 0.
    linker.BrenDda(line, 5, 5, 0, 7);
    EXPECT_EQ(PointsOf(line), (Pixels{{5, 5}, {5, 4}, {6, 3}, {6, 2}, {7, 1}, {7, 0}}));
    // Equal endpoints give an empty line in both stores.
    linker.BrenDda(line, 4, 4, 4, 4);
    EXPECT_EQ(line.NumPoints(), 0);
    EXPECT_EQ(line.pixels.Num(), 0);
}

TEST(EdgeExtension, NeighbourCountAndStraightGrowth)
{
    MCMC_EdgeLinking linker;
    Raster<int> map = MapOf({"#..", "##.", "..#"});
    // NumNeighbors counts the edge pixels in the square window of the given half-width around the
    // pixel, the pixel itself included and the window clipped to the map: 3 at the corner, 4 at
    // the centre, still 4 with half-width 5.
    EXPECT_EQ(linker.NumNeighbors(map, 0, 0, 1), 3);
    EXPECT_EQ(linker.NumNeighbors(map, 1, 1, 1), 4);
    EXPECT_EQ(linker.NumNeighbors(map, 1, 1, 5), 4);

    MCMC_OpAnEdge one, grown;
    one.AddPoint(3, 3);
    // A one-point edge has no direction, so nothing is grown.
    linker.ExtendEdgeNew(grown, one, 0, 5, 10);
    EXPECT_EQ(grown.NumPoints(), 0);
    MCMC_OpAnEdge two;
    two.AddPoint(3, 3);
    two.AddPoint(3, 4);
    // End 1 grows from the last point onward along the edge's direction, end 0 from the first
    // point backward; with these arguments two pixels are added each time.
    linker.ExtendEdgeNew(grown, two, 1, 5, 10);
    EXPECT_EQ(PointsOf(grown), (Pixels{{3, 5}, {3, 6}}));
    linker.ExtendEdgeNew(grown, two, 0, 5, 10);
    EXPECT_EQ(PointsOf(grown), (Pixels{{3, 2}, {3, 1}}));
}

// A linker holding the given straight edges, labelled k + 3 in its map.
MCMC_EdgeLinking LinkerWithEdges(int rows, int cols, const std::vector<Pixels>& edges)
{
    Raster<int> map(rows, cols);
    map.Zero();
    MCMC_EdgeLinking linker = LinkerWithMap(map);
    // Points go into the lists first and CopyFromPixelList fills the arrays, keeping the two
    // stores the same length.
    linker.Edges().SetNumEdges(static_cast<int>(edges.size()));
    for (size_t k = 0; k < edges.size(); ++k)
        for (const auto& [r, c] : edges[k]) {
            linker.Edges().Edge(static_cast<int>(k)).InsertPoint(r, c);
            linker.EdgeMap()(r, c) = static_cast<int>(k) + 3;
        }
    linker.Edges().CopyFromPixelList();
    return linker;
}

Pixels Row(int row, int from, int to)
{
    Pixels out;
    for (int c = from; c <= to; ++c)
        out.emplace_back(row, c);
    return out;
}

Pixels Column(int col, int from, int to)
{
    Pixels out;
    for (int r = from; r <= to; ++r)
        out.emplace_back(r, col);
    return out;
}

Pixels Tail(MCMC_OpAnEdge& edge, int count)
{
    Pixels all = PointsOf(edge);
    // The last count points of the edge's array, in order.
    return Pixels(all.end() - count, all.end());
}

// The horizontal edges start 12 columns from the left border, so that their heads, growing
// left by 10, end in empty space.
TEST(EdgeExtension, TailMeetsAnotherEdge)
{
    MCMC_EdgeLinking linker = LinkerWithEdges(20, 40, {Row(10, 12, 21), Column(25, 5, 15)});
    MCMC_OpEdges out;
    // The grown copies go into out; the tail's last step lands diagonally at (11, 24), next to the
    // vertical edge at (11, 25), and the count of 13 shows the head added nothing.
    linker.ExtendParallelEdges(out, 5, 10);
    ASSERT_EQ(out.NumEdges(), 2);
    ASSERT_EQ(out.Edge(0).NumPoints(), 13);
    EXPECT_EQ(Tail(out.Edge(0), 3), (Pixels{{10, 22}, {10, 23}, {11, 24}}));
    // The vertical edge's ends reach row 0 and one row beyond the last row and are kept.
    EXPECT_EQ(Tail(out.Edge(1), 10), (Pixels{{16, 25},
                                             {17, 25},
                                             {18, 25},
                                             {19, 25},
                                             {20, 25},
                                             {4, 25},
                                             {3, 25},
                                             {2, 25},
                                             {1, 25},
                                             {0, 25}}));
    // The object's own edges stay as they were.
    EXPECT_EQ(linker.Edges().Edge(0).NumPoints(), 10);
}

TEST(EdgeExtension, GrowingEndsMeetHalfway)
{
    MCMC_EdgeLinking linker = LinkerWithEdges(20, 60, {Row(10, 12, 21), Row(10, 26, 35)});
    MCMC_OpEdges out;
    // The first edge's tail and the second edge's head both reach column 24, closing the gap of
    // columns 22 to 25 from both sides; points grown at the head are appended after the original
    // points as well.
    linker.ExtendParallelEdges(out, 5, 10);
    ASSERT_EQ(out.Edge(0).NumPoints(), 13);
    EXPECT_EQ(Tail(out.Edge(0), 3), (Pixels{{10, 22}, {10, 23}, {10, 24}}));
    ASSERT_EQ(out.Edge(1).NumPoints(), 12);
    EXPECT_EQ(Tail(out.Edge(1), 2), (Pixels{{10, 25}, {10, 24}}));
}

TEST(EdgeExtension, LinesTowardNegativeCoordinatesRoundTowardZero)
{
    // trunc(x + 0.5) of -1 is 0: a line drawn from column 0 leftwards repeats column 0 once.
    MCMC_EdgeLinking linker;
    MCMC_OpAnEdge line;
    linker.BrenDda(line, 0, 3, -3, 3);
    EXPECT_EQ(PointsOf(line), (Pixels{{3, 0}, {3, 0}, {3, -1}, {3, -2}}));
}

TEST(EdgeExtension, EndsLeavingThroughTheBorderAndInEmptySpace)
{
    MCMC_EdgeLinking linker = LinkerWithEdges(12, 32, {Row(5, 20, 29)});
    MCMC_OpEdges out;
    linker.ExtendParallelEdges(out, 5, 10);
    // Right: columns 30, 31 and one beyond, 32. Left: runs out of length in empty space.
    EXPECT_EQ(PointsOf(out.Edge(0)).size(), 13u);
    EXPECT_EQ(Tail(out.Edge(0), 3), (Pixels{{5, 30}, {5, 31}, {5, 32}}));
}

TEST(EdgeExtension, JunctionsJoinTheEdgesTheyTouch)
{
    MCMC_EdgeLinking linker = LinkerWithEdges(8, 12, {Row(3, 1, 4), Row(3, 6, 9)});
    linker.EdgeMap()(3, 5) = 2;   // between the two edges
    linker.EdgeMap()(6, 10) = 2;  // alone
    // The junction touching both edges is appended to each of them and cleared from the map; the
    // lone one touches no edge and keeps its flag 2.
    linker.ConnectEdges();
    EXPECT_EQ(Tail(linker.Edges().Edge(0), 1), (Pixels{{3, 5}}));
    EXPECT_EQ(Tail(linker.Edges().Edge(1), 1), (Pixels{{3, 5}}));
    EXPECT_EQ(linker.EdgeMap()(3, 5), 0);
    EXPECT_EQ(linker.EdgeMap()(6, 10), 2);
}

}  // namespace

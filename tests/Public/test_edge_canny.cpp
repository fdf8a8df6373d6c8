// The grey Canny operator and its non-maximum suppression.
#include <gtest/gtest.h>

#include <cmath>

#include "Public/mcEdgeOp.h"

namespace {

// A vertical step: columns below `at` hold low, the others high.
MCMC_EdgeOp Step(int rows, int cols, int at, double low, double high)
{
    MCMC_EdgeOp op;
    Raster<double> image(rows, cols);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j)
            image(i, j) = j < at ? low : high;
    op = image;
    return op;
}

int NonZero(const Raster<double>& r)
{
    int n = 0;
    for (int32_t k = 0; k < r.size(); ++k)
        n += r.Data(k) != 0.0;
    return n;
}

TEST(EdgeCanny, Distance)
{
    EXPECT_FLOAT_EQ(euclid_dist(0, 0, 3, 4), 5.0f);
    EXPECT_FLOAT_EQ(euclid_dist(-1, 2, -1, 2), 0.0f);
}

TEST(EdgeCanny, TinySigmaAndConstantImageGiveNothing)
{
    MCMC_EdgeOp step = Step(16, 16, 8, 0, 100);
    EXPECT_EQ(NonZero(step.Canny(0.3, 0.1, nullptr, nullptr)), 0);
    MCMC_EdgeOp flat = Step(16, 16, 0, 0, 42);
    EXPECT_EQ(NonZero(flat.Canny(1.0, 0.1, nullptr, nullptr)), 0);
    EXPECT_EQ(NonZero(flat.CannySmallImage(1.0, 0.1, nullptr, nullptr)), 0);
    EXPECT_EQ(NonZero(step.Canny(-1.0, 0.1, nullptr, nullptr)), 0);
}

TEST(EdgeCanny, VerticalStepGivesThinLineAtTheJump)
{
    MCMC_EdgeOp op = Step(24, 24, 12, 10, 110);
    Raster<double> gx, gy;
    Raster<double> edges = op.Canny(1.0, 0.2, &gx, &gy);
    // h = 3, border w = 5.
    for (int i = 0; i < 24; ++i)
        for (int j = 0; j < 24; ++j) {
            const bool border = i < 5 || i >= 19 || j < 5 || j >= 19;
            if (border || (j != 11 && j != 12)) {
                EXPECT_EQ(edges(i, j), 0.0) << i << "," << j;
            }
        }
    for (int i = 5; i < 19; ++i)
        EXPECT_GT(edges(i, 11) + edges(i, 12), 0.0) << i;
    EXPECT_GT(gx(10, 11), 0.0);  // brightness grows to the right
    EXPECT_NEAR(gy(10, 11), 0.0, 1e-9);
    EXPECT_NEAR(edges(10, 11) > 0 ? edges(10, 11) : edges(10, 12),
                std::hypot(gx(10, 11), gy(10, 11)), 1e-6);

    Raster<double> untouched(1, 1);
    untouched(0) = 7.0;
    op.Canny(1.0, 0.2, nullptr, nullptr);
    EXPECT_EQ(untouched(0), 7.0);
}

TEST(EdgeCanny, SmallImageKernels)
{
    MCMC_EdgeOp op = Step(8, 8, 4, 0, 8);
    Raster<double> gx, gy;
    Raster<double> a = op.CannySmallImage(1.0, 0.2, &gx, &gy);
    Raster<double> b = op.CannySmallImage(5.0, 0.2, nullptr, nullptr);
    for (int32_t k = 0; k < a.size(); ++k)
        EXPECT_EQ(a.Data(k), b.Data(k));
    // e = in(j+1) - in(j-1) smoothed down the column: 8 next to the jump, 0 elsewhere inside.
    EXPECT_DOUBLE_EQ(gx(4, 3), 8.0);
    EXPECT_DOUBLE_EQ(gx(4, 4), 8.0);
    EXPECT_DOUBLE_EQ(gx(4, 2), 0.0);
    EXPECT_DOUBLE_EQ(gy(4, 3), 0.0);
    EXPECT_DOUBLE_EQ(a(4, 3), 8.0);
}

TEST(EdgeCanny, DiscGivesThinClosedContour)
{
    const int n = 41;
    const double cx = 20.0, cy = 20.0, radius = 11.0;
    Raster<double> image(n, n);
    image.Zero();
    image.DrawSolidCircle(radius, cx, cy, 200.0);
    MCMC_EdgeOp op;
    op = image;
    Raster<double> edges = op.Canny(1.2, 0.3, nullptr, nullptr);
    int count = 0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            if (edges(i, j) == 0.0)
                continue;
            ++count;
            EXPECT_NEAR(std::hypot(i - cx, j - cy), radius, 1.5) << i << "," << j;
        }
    EXPECT_GT(count, 50);
    // Closed: every ray from the centre meets an edge pixel near the circle.
    for (int a = 0; a < 360; a += 5) {
        const double t = a * 3.141592653589793 / 180;
        bool met = false;
        for (double r = radius - 2; r <= radius + 2 && !met; r += 0.25) {
            const int i = static_cast<int>(std::lround(cx + r * std::sin(t)));
            const int j = static_cast<int>(std::lround(cy + r * std::cos(t)));
            for (int di = -1; di <= 1 && !met; ++di)
                for (int dj = -1; dj <= 1 && !met; ++dj)
                    met = edges(i + di, j + dj) != 0.0;
        }
        EXPECT_TRUE(met) << a;
    }
    // Thin: a 2 x 2 block of edge pixels appears only where the contour crosses an axis and
    // two rows or columns carry the same peak; nowhere is the contour three pixels thick.
    int blocks = 0;
    for (int i = 0; i + 1 < n; ++i)
        for (int j = 0; j + 1 < n; ++j)
            blocks += edges(i, j) != 0 && edges(i + 1, j) != 0 && edges(i, j + 1) != 0 &&
                      edges(i + 1, j + 1) != 0;
    EXPECT_LE(blocks, 4);
    // Where the contour runs near-vertically (rows near the centre) no row holds three edge
    // pixels side by side; likewise for columns.
    for (int i = 0; i < n; ++i)
        for (int j = 0; j + 2 < n; ++j) {
            if (std::fabs(i - cx) < radius / 2) {
                EXPECT_FALSE(edges(i, j) != 0 && edges(i, j + 1) != 0 && edges(i, j + 2) != 0)
                    << i << "," << j;
            }
            if (std::fabs(i - cy) < radius / 2) {
                EXPECT_FALSE(edges(j, i) != 0 && edges(j + 1, i) != 0 && edges(j + 2, i) != 0)
                    << j << "," << i;
            }
        }
}

TEST(EdgeCanny, SuppressionThresholdsAndModes)
{
    // A ridge along column 3 whose height grows down the rows.
    Raster<double> mag(7, 7), gx(7, 7), gy(7, 7);
    mag.Zero();
    gx.InitValue(1.0);
    gy.Zero();
    for (int i = 0; i < 7; ++i) {
        mag(i, 3) = 10.0 + i;
        mag(i, 2) = 5.0;
        mag(i, 4) = 5.0;
    }
    Raster<double> all = NonMaximalSuppress(mag, gx, gy, 0.0, false);
    for (int i = 2; i <= 4; ++i)
        EXPECT_EQ(all(i, 3), 10.0 + i);
    EXPECT_EQ(all(1, 3), 0.0);  // the two outermost rows stay 0
    EXPECT_EQ(all(3, 2), 0.0);
    Raster<double> top = NonMaximalSuppress(mag, gx, gy, 1.0, false);
    EXPECT_EQ(top(4, 3), 0.0);  // 14 is below the largest magnitude 16
    // Four-neighbour mode: a strict maximum horizontally is kept even when a diagonal
    // neighbour across its (vertical) gradient is higher.
    gx.Zero();
    gy.InitValue(1.0);
    mag(2, 4) = 20.0;
    Raster<double> four = NonMaximalSuppress(mag, gx, gy, 0.0, true);
    EXPECT_EQ(four(3, 3), 13.0);
    Raster<double> along = NonMaximalSuppress(mag, gx, gy, 0.0, false);
    EXPECT_EQ(along(3, 3), 0.0);
    // Both derivatives zero: nothing is kept in either mode.
    gy.Zero();
    EXPECT_EQ(NonZero(NonMaximalSuppress(mag, gx, gy, 0.0, true)), 0);
    EXPECT_EQ(NonZero(NonMaximalSuppress(mag, gx, gy, 0.0, false)), 0);
}

TEST(EdgeLists, InsertAndIterate)
{
    MCMC_EdgeList list;
    EXPECT_EQ(list.GetFirst(), nullptr);
    list.InsertEdgePoint(0, 1, 1);  // no edges yet
    list.SetEdgeNum(2);
    list.InsertEdgePoint(-1, 1, 1);
    list.InsertEdgePoint(2, 1, 1);
    list.InsertEdgePoint(1, 4, 7);
    MCMC_Edge* first = list.GetFirst();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->Num(), 0);
    MCMC_Edge* second = list.GetNext();
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(second->Num(), 1);
    MCMC_Pos p;
    second->points.GetFirst(p);
    EXPECT_EQ(p.row, 4);
    EXPECT_EQ(p.col, 7);
    EXPECT_EQ(list.GetNext(), nullptr);
    EXPECT_EQ(list.GetNext(), nullptr);
    list.SetEdgeNum(-3);
    EXPECT_EQ(list.GetFirst(), nullptr);
}

}  // namespace

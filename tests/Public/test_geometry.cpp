// Plane geometry functions: angle normalisation, directions, distances, intersections,
// polygon tests, areas, normals and the normal form of a line.
#include "Public/mcGeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

const double kPi = 3.141592653589793;
using P = Point2D<double>;

TEST(PlaneGeometry, AngleConversionsAndNormalisation)
{
    EXPECT_DOUBLE_EQ(DegToRad(180), kPi);
    EXPECT_DOUBLE_EQ(RadToDeg(kPi / 2), 90);
    struct Case
    {
        double in, opi, o2pi;
    };
    // Each case gives an input, the AngleOPI result and the AngleO2PI result. For AngleO2PI, -pi/2
    // + 2 pi = 3 pi/2 and 5 pi - 4 pi = pi.
    const Case cases[] = {
        {-kPi / 2, kPi / 2, 3 * kPi / 2}, {3 * kPi / 2, kPi / 2, 3 * kPi / 2}, {0, 0, 0},
        {2 * kPi, kPi, 2 * kPi},  // 2 pi stays 2 pi in [0, 2 pi]
        {5 * kPi, 4 * kPi, kPi},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(AngleOPI(c.in), c.opi, 1e-12) << c.in;
        EXPECT_NEAR(AngleO2PI(c.in), c.o2pi, 1e-12) << c.in;
    }
    // Beyond ten turns the reduction stops.
    EXPECT_LT(AngleO2PI(-25 * kPi), 0);
}

TEST(PlaneGeometry, DirectionsAndDistances)
{
    EXPECT_DOUBLE_EQ(xysa(0, 0, 1, 0), 0);
    EXPECT_DOUBLE_EQ(xysa(0, 0, 0, 1), kPi / 2);
    EXPECT_DOUBLE_EQ(xysa(0, 0, -1, 0), kPi);
    EXPECT_DOUBLE_EQ(xysa(0, 0, 0, -1), 3 * kPi / 2);
    EXPECT_EQ(xysa(3, 4, 3, 4), 0);
    // The direction runs from the first point to the second: (1, 1) to (2, 0) has dx = 1 and dy =
    // -1, which gives 7 pi / 4. Coincident points give 0.
    EXPECT_NEAR(xysa(1, 1, 2, 0), 7 * kPi / 4, 1e-12);

    // Distance2 is compared exactly with sqrt(2) cut to 8 decimals, 1.41421356.
    EXPECT_EQ(Distance2(0, 0, 1, 1), 1.41421356);
    EXPECT_DOUBLE_EQ(Distance(0, 0, 3, 4), 5);
    EXPECT_DOUBLE_EQ(Distance(P(1, 1), P(4, 5)), 5);
    // The six-argument form is the 3-D distance: sqrt(2^2 + 3^2 + 6^2) = sqrt(49) = 7.
    EXPECT_DOUBLE_EQ(Distance(0, 0, 0, 2, 3, 6), 7);
}

TEST(PlaneGeometry, PerpendicularDistance)
{
    EXPECT_NEAR(PerDistance(P(0, 1), P(-1, 0), P(1, 0)), 1, 1e-12);
    EXPECT_NEAR(PerDistance(P(5, -2), P(-1, 0), P(1, 0)), 2, 1e-12);  // beyond the segment's end
    // When both line points coincide the result is 0, not the distance to that point.
    EXPECT_EQ(PerDistance(P(0, 1), P(2, 2), P(2, 2)), 0);
    // PerDistance2 cuts its result to 8 decimals the same way: the distance from (0, 1) to the
    // line y = x is sqrt(0.5), floored at 1e-8.
    EXPECT_EQ(PerDistance2(P(0, 1), P(0, 0), P(3, 3)), std::floor(std::sqrt(0.5) * 1e8) / 1e8);
}

TEST(PlaneGeometry, SidesAndBoundingBoxes)
{
    const P a(0, 0);
    const P b(2, 0);
    // Points on the line through a and b count as left only on the ray opposite a -> b.
    EXPECT_FALSE(PointOnLeftSide(P(5, 0), a, b));  // on the ray a -> b
    EXPECT_TRUE(PointOnLeftSide(P(-5, 0), a, b));  // on the opposite ray
    EXPECT_TRUE(PointOnLeftSide(P(1, 1), a, b));   // positive-angle side
    EXPECT_FALSE(PointOnLeftSide(P(1, -1), a, b));

    EXPECT_TRUE(PointInLine(P(1, 5), P(0, 5), P(2, 5)));
    // PointInLine tests the segment's bounding box, and a horizontal segment has a zero-height box
    // that still contains points on it.
    EXPECT_TRUE(PointInLine(P(1, 1.5), P(0, 0), P(2, 2)));  // inside the box, off the line
    EXPECT_FALSE(PointInLine(P(3, 1), P(0, 0), P(2, 2)));
    EXPECT_FALSE(PointInLine(P(1, 3), P(0, 0), P(2, 2)));
}

TEST(PlaneGeometry, LineIntersectionCases)
{
    struct Case
    {
        const char* name;
        P a1, a2, b1, b2;
        int result;
        bool hasPoint;
        double x, y;
    };
    const Case cases[] = {
        {"crossing diagonals", {0, 0}, {2, 2}, {0, 2}, {2, 0}, 1, true, 1, 1},
        {"lines meet outside", {0, 0}, {1, 1}, {2, 0}, {3, -1}, 0, true, 1, 1},
        {"horizontal parallels", {0, 0}, {2, 0}, {0, 1}, {2, 1}, -1, false, 0, 0},
        {"both vertical", {0, 0}, {0, 2}, {1, 0}, {1, 2}, -1, false, 0, 0},
        {"vertical point segment", {0, 0}, {2, 2}, {1, 5}, {1, 5}, -2, false, 0, 0},
        {"a is a vertical point", {1, 5}, {1, 5}, {0, 0}, {2, 2}, -2, false, 0, 0},
        {"vertical b crosses", {0, 0}, {2, 2}, {1, -1}, {1, 3}, 1, true, 1, 1},
        {"vertical a crosses", {1, -1}, {1, 3}, {0, 2}, {2, 0}, 1, true, 1, 1},
        {"vertical a misses", {1, 2}, {1, 3}, {0, 0}, {2, 2}, 0, true, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The sentinel -7 shows whether LineIntersection wrote the point.
        P out(-7, -7);
        EXPECT_EQ(LineIntersection(&out, c.a1, c.a2, c.b1, c.b2), c.result);
        if (c.hasPoint) {
            EXPECT_NEAR(out.X(), c.x, 1e-12);
            EXPECT_NEAR(out.Y(), c.y, 1e-12);
        } else {
            EXPECT_EQ(out.X(), -7);
        }
        // A null output pointer is accepted and gives the same result code.
        EXPECT_EQ(LineIntersection(nullptr, c.a1, c.a2, c.b1, c.b2), c.result);
    }
}

TEST(PlaneGeometry, AngleOfTwoLinesIsSignedAndWrapped)
{
    // The result is the first line's direction minus the second's, wrapped into the signed range:
    // pi/2 - 0 and 0 - pi/2.
    EXPECT_NEAR(AngleOfTwoLines(P(0, 0), P(0, 1), P(0, 0), P(1, 0)), kPi / 2, 1e-12);
    EXPECT_NEAR(AngleOfTwoLines(P(0, 0), P(1, 0), P(0, 0), P(0, 1)), -kPi / 2, 1e-12);
    // 7 pi / 4 - 0 wraps to -pi / 4.
    EXPECT_NEAR(AngleOfTwoLines(P(0, 0), P(1, -1), P(0, 0), P(1, 0)), -kPi / 4, 1e-12);
}

TEST(PlaneGeometry, PointOnLine)
{
    EXPECT_FALSE(PointOnLine(P(0.5, 0.03), P(0, 0), P(1, 0)));  // outside the flat bounding box
    // (0.02, 0.03) is near an end of the segment.
    EXPECT_TRUE(PointOnLine(P(0.02, 0.03), P(0, 0), P(1, 0)));  // near an end
    // Off-line distances of about 0.014 count as on the line, while 0.071 does not.
    EXPECT_TRUE(PointOnLine(P(0.5, 0.52), P(0, 0), P(1, 1)));
    EXPECT_FALSE(PointOnLine(P(0.5, 0.6), P(0, 0), P(1, 1)));
}

TEST(PlaneGeometry, VeriPointWindingAndBoundary)
{
    std::vector<P> ccw = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    std::vector<P> cw = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    // Inside gives 1 for a counter-clockwise polygon and 2 for a clockwise one, and 0 outside.
    EXPECT_EQ(VeriPoint(ccw.data(), 4, 0.5, 0.5), 1);
    EXPECT_EQ(VeriPoint(cw.data(), 4, 0.5, 0.5), 2);
    EXPECT_EQ(VeriPoint(ccw.data(), 4, 2, 2), 0);
    EXPECT_EQ(VeriPoint(ccw.data(), 4, 0.5, 0), 1);     // on the first edge
    EXPECT_EQ(VeriPoint(cw.data(), 4, 0.5, 0), 1);      // the boundary gives 1 either way
    EXPECT_EQ(VeriPoint(ccw.data(), 4, 1.02, 0.5), 0);  // flat box of an axis-parallel edge

    std::vector<P> triangle = {{0, 0}, {2, 0}, {0, 2}};
    // The hypotenuse is x + y = 2. (1.01, 1.01) is 0.02 past it yet still gives 1, while (1.2,
    // 1.2) gives 0.
    EXPECT_EQ(VeriPoint(triangle.data(), 3, 1.01, 1.01), 1);
    EXPECT_EQ(VeriPoint(triangle.data(), 3, 1.2, 1.2), 0);
    // A null polygon with no vertices gives 0.
    EXPECT_EQ(VeriPoint(nullptr, 0, 0, 0), 0);
}

TEST(PlaneGeometry, SegmentCrossingPolygon)
{
    std::vector<P> square = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    // A segment from inside the square to outside crosses its boundary.
    EXPECT_TRUE(IsLineCrossPlgn(P(0.5, 0.5), P(2, 0.5), square.data(), 4));
    // Segments wholly inside or wholly outside do not count as crossing.
    EXPECT_FALSE(IsLineCrossPlgn(P(0.2, 0.5), P(0.8, 0.5), square.data(), 4));
    EXPECT_FALSE(IsLineCrossPlgn(P(2, 2), P(3, 3), square.data(), 4));
    // A vertex count of 0 never crosses.
    EXPECT_FALSE(IsLineCrossPlgn(P(0.5, 0.5), P(2, 0.5), square.data(), 0));
}

TEST(PlaneGeometry, AreaOfRegion)
{
    double x[] = {0, 1, 1, 0};
    double y[] = {0, 0, 1, 1};
    double yReversed[] = {1, 1, 0, 0};
    EXPECT_DOUBLE_EQ(AreaOfRegion(x, y, 4), 1);
    // The area is returned without the sign of the winding, so the reversed vertex order also
    // gives 1.
    EXPECT_DOUBLE_EQ(AreaOfRegion(x, yReversed, 4), 1);
    // Fewer than three vertices, or a null array, give 0.
    EXPECT_EQ(AreaOfRegion(x, y, 2), 0);
    EXPECT_EQ(AreaOfRegion(nullptr, y, 4), 0);
    double tx[] = {0, 4, 0};
    double ty[] = {0, 0, 3};
    // A right triangle with legs 4 and 3 has area 4 * 3 / 2 = 6.
    EXPECT_DOUBLE_EQ(AreaOfRegion(tx, ty, 3), 6);
}

TEST(PlaneGeometry, NormalAndCurvature)
{
    // The value 99 shows whether the curvature was written.
    double curvature = 99;
    // On a straight line through p1 the normal points at pi/2 and the curvature is 0.
    EXPECT_NEAR(ComputeNormalCurvature(P(-1, 0), P(0, 0), P(1, 0), &curvature), kPi / 2, 1e-12);
    EXPECT_NEAR(curvature, 0, 1e-12);

    // Right-angle corner: arms towards p2 = (1, 0) at 0 and p0 = (0, 1) at pi/2; the bisector
    // points at pi/4 and the turn is -pi/2 over arms of total length 2.
    EXPECT_NEAR(ComputeNormalCurvature(P(0, 1), P(0, 0), P(1, 0), &curvature), kPi / 4, 1e-12);
    EXPECT_NEAR(curvature, -kPi / 2, 1e-12);
    // The other turn has the other sign.
    EXPECT_NEAR(ComputeNormalCurvature(P(1, 0), P(0, 0), P(0, 1), nullptr), 5 * kPi / 4, 1e-12);
    ComputeNormalCurvature(P(1, 0), P(0, 0), P(0, 1), &curvature);
    EXPECT_NEAR(curvature, kPi / 2, 1e-12);
    // Coincident points: no arms, curvature 0.
    ComputeNormalCurvature(P(0, 0), P(0, 0), P(0, 0), &curvature);
    EXPECT_EQ(curvature, 0);
}

TEST(PlaneGeometry, PolarCoordinatesOfLines)
{
    double rho = 0;
    double theta = 0;
    // The line y = 1 has distance 1 from the origin and a normal at pi/2.
    PolarCoordinatesLines(rho, theta, P(0, 1), P(1, 1));
    EXPECT_NEAR(rho, 1, 1e-12);
    EXPECT_NEAR(theta, kPi / 2, 1e-12);
    // Swapping the two points leaves theta unchanged.
    PolarCoordinatesLines(rho, theta, P(1, 1), P(0, 1));
    EXPECT_NEAR(theta, kPi / 2, 1e-12);
    // The vertical line x = -2 gives rho 2, positive, with a normal at pi pointing towards
    // negative x.
    PolarCoordinatesLines(rho, theta, P(-2, 0), P(-2, 5));
    EXPECT_NEAR(rho, 2, 1e-12);
    EXPECT_NEAR(theta, kPi, 1e-12);
}

}  // namespace

// Plane geometry functions.
#include "Public/mcGeometry.h"

#include <cmath>

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kHalfPi = 1.5707963267948966;

// floor(value * 1e8) / 1e8.
double TruncateTo8Decimals(double value)
{
    // Because floor is used, a negative value moves away from zero; e.g. 1.234567891 becomes
    // 1.23456789.
    return std::floor(value * 1e8) / 1e8;
}

double DirectionTo(const Point2D<double>& from, const Point2D<double>& to)
{
    return xysa(from.X(), from.Y(), to.X(), to.Y());
}

// v lies between q1 and q2 (within the 1e-10 tolerance of the product test).
bool WithinRange(double v, double q1, double q2)
{
    // The product is at most zero when v lies between the bounds, in either order, and the
    // endpoints count as inside.
    return (v - q2) * (v - q1) <= 1e-10;
}

}  // namespace

double DegToRad(double degrees)
{
    return degrees * kPi / 180;
}

double RadToDeg(double radians)
{
    return radians * 180 / kPi;
}

double AngleOPI(double angle)
{
    // At most ten turns are added and π is taken off only once, so the result falls in 0 .. π only
    // for inputs from -20π up to 2π.
    for (int turn = 0; angle < 0 && turn < 10; ++turn)
        angle += kTwoPi;
    if (angle >= kPi)
        angle -= kPi;
    return angle;
}

double AngleO2PI(double angle)
{
    // The upper test is strict, so exactly 2π is kept; each side allows at most ten turns.
    for (int turn = 0; angle < 0 && turn < 10; ++turn)
        angle += kTwoPi;
    for (int turn = 0; angle > kTwoPi && turn < 10; ++turn)
        angle -= kTwoPi;
    return angle;
}

double Distance(double x1, double y1, double x2, double y2)
{
    return std::sqrt((y2 - y1) * (y2 - y1) + (x2 - x1) * (x2 - x1));
}

double Distance2(double x1, double y1, double x2, double y2)
{
    return TruncateTo8Decimals(Distance(x1, y1, x2, y2));
}

double Distance(double x1, double y1, double z1, double x2, double y2, double z2)
{
    return std::sqrt((x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1) + (z2 - z1) * (z2 - z1));
}

double Distance(Point2D<double> a, Point2D<double> b)
{
    return Distance(a.X(), a.Y(), b.X(), b.Y());
}

double xysa(double x1, double y1, double x2, double y2)
{
    const double dx = x2 - x1;
    const double d = Distance(x1, y1, x2, y2);
    if (d <= 1e-10)
        return 0;
    // acos of the x share gives 0 .. π, and a target with a smaller y is mirrored to 2π - t; e.g.
    // (0,0) to (0,-1) gives 3π/2, and coincident points give 0.
    const double t = std::acos(dx / d);
    return y1 <= y2 ? t : kTwoPi - t;
}

double PerDistance(const Point2D<double>& p, const Point2D<double>& a, const Point2D<double>& b)
{
    const double dPA = Distance(p, a);
    const double dAB = Distance(a, b);
    const double dBP = Distance(b, p);
    const double t1 = DirectionTo(p, a);
    const double t2 = DirectionTo(p, b);
    if (dAB <= 1e-10)
        return 0;
    // The sine of the angle at p times the two sides is twice the triangle's area, and dividing by
    // the base ab gives the height of p over line ab.
    return std::fabs(std::sin(std::fabs(t1 - t2)) * dPA * dBP / dAB);
}

double PerDistance2(const Point2D<double>& p, const Point2D<double>& a, const Point2D<double>& b)
{
    return TruncateTo8Decimals(PerDistance(p, a, b));
}

bool PointOnLeftSide(const Point2D<double>& p, const Point2D<double>& a, const Point2D<double>& b)
{
    const double u = DirectionTo(a, b);
    const double v = DirectionTo(a, p);
    // This is true when the turn from direction a→b to direction a→p, taken mod 2π, lies in (0,
    // π]: a point straight ahead of a gives false, and one straight behind a gives true.
    return AngleO2PI(u - v) >= kPi;
}

bool PointInLine(const Point2D<double>& p, const Point2D<double>& a, const Point2D<double>& b)
{
    // Only the bounding box of a and b is tested, with the same product test; whether p lies on
    // the line is not checked.
    if ((p.X() - b.X()) * (p.X() - a.X()) > 1e-10)
        return false;
    if ((p.Y() - b.Y()) * (p.Y() - a.Y()) > 1e-10)
        return false;
    return true;
}

int LineIntersection(Point2D<double>* out, Point2D<double> a1, Point2D<double> a2,
                     Point2D<double> b1, Point2D<double> b2)
{
    const bool aVertical = std::fabs(a2.X() - a1.X()) < 1e-10;
    const bool bVertical = std::fabs(b2.X() - b1.X()) < 1e-10;
    // Return codes are -1 for parallel lines, -2 when the vertical segment is a single point, 0
    // when the crossing lies outside a segment, and 1 when both segments hold it.
    if (aVertical && bVertical)
        return -1;

    const double ka = aVertical ? 0.0 : (a2.Y() - a1.Y()) / (a2.X() - a1.X());
    const double kb = bVertical ? 0.0 : (b2.Y() - b1.Y()) / (b2.X() - b1.X());
    double x;
    double y;
    if (!aVertical && !bVertical) {
        if (std::fabs(ka - kb) < 1e-10)
            return -1;
        // Solving ka(x - a1x) + a1y = kb(x - b1x) + b1y for x; e.g. (0,0)-(2,2) against
        // (0,2)-(2,0) gives ka = 1, kb = -1, so x = 2 / 2 = 1 and y = 1.
        x = (ka * a1.X() + (b1.Y() - kb * b1.X()) - a1.Y()) / (ka - kb);
        y = (x - a1.X()) * ka + a1.Y();
    } else if (bVertical) {
        if (std::fabs(b1.Y() - b2.Y()) < 1e-10)
            return -2;
        x = b1.X();
        y = (x - a1.X()) * ka + a1.Y();
    } else {
        if (std::fabs(a1.Y() - a2.Y()) < 1e-10)
            return -2;
        x = a1.X();
        y = (x - b1.X()) * kb + b1.Y();
    }

    // The crossing point is written even when the result is 0, because the range tests come after.
    if (out != nullptr)
        *out = Point2D<double>(x, y);
    // A vertical a holds x within its range by construction.
    if (!aVertical && !WithinRange(x, a1.X(), a2.X()))
        return 0;
    if (!WithinRange(x, b1.X(), b2.X()))
        return 0;
    if (!WithinRange(y, a1.Y(), a2.Y()))
        return 0;
    if (!WithinRange(y, b1.Y(), b2.Y()))
        return 0;
    return 1;
}

double AngleOfTwoLines(Point2D<double> a1, Point2D<double> a2, Point2D<double> b1,
                       Point2D<double> b2)
{
    // Both directions lie in 0 .. 2π, so a single fold brings the difference into -π .. π.
    double h = DirectionTo(a1, a2) - DirectionTo(b1, b2);
    if (h < -kPi)
        h += kTwoPi;
    if (h > kPi)
        h -= kTwoPi;
    return h;
}

bool PointOnLine(Point2D<double> p, Point2D<double> a, Point2D<double> b)
{
    // A point within 0.05 of either endpoint counts as on the segment.
    if (Distance(p, a) < 0.05 || Distance(p, b) < 0.05)
        return true;
    const bool insideX = p.X() >= std::fmin(a.X(), b.X()) && p.X() <= std::fmax(a.X(), b.X());
    const bool insideY = p.Y() >= std::fmin(a.Y(), b.Y()) && p.Y() <= std::fmax(a.Y(), b.Y());
    double d = 100.0;
    // The distance from p to line ab is sin(angle between ab and ap) times |ap|; outside the
    // bounding box d stays 100, so the result is false.
    if (insideX && insideY)
        d = std::fabs(std::sin(AngleOfTwoLines(a, b, a, p)) * Distance(a, p));
    return d < 0.05;
}

int VeriPoint(Point2D<double>* polygon, int n, double x, double y)
{
    if (polygon == nullptr || n <= 0)
        return 0;
    const Point2D<double> point(x, y);
    for (int i = 0; i < n; ++i)
        if (PointOnLine(point, polygon[i], polygon[(i + 1) % n]))
            return 1;

    // The signed changes of direction, each folded into (-π, π], sum to about ±2π inside the
    // polygon and about 0 outside; e.g. the unit square with point (0.5, 0.5) steps by π/2 four
    // times, giving 2π and a result of 1, while a negative sum gives 2.
    const double first = DirectionTo(point, polygon[0]);
    double previous = first;
    double total = 0;
    for (int i = 1; i < n; ++i) {
        const double current = DirectionTo(point, polygon[i]);
        double diff = current - previous;
        if (diff > kPi)
            diff -= kTwoPi;
        else if (diff <= -kPi)
            diff += kTwoPi;
        total += diff;
        previous = current;
    }
    double diff = first - previous;
    if (diff >= kPi)
        diff -= kTwoPi;
    else if (diff <= -kPi)
        diff += kTwoPi;
    total += diff;

    if (total > kPi)
        return 1;
    if (total < -kPi)
        return 2;
    return 0;
}

bool IsLineCrossPlgn(Point2D<double> a, Point2D<double> b, Point2D<double>* polygon, int n)
{
    // Only a crossing inside both segments (code 1) counts; parallel edges and crossings beyond a
    // segment do not.
    for (int i = 0; i < n; ++i)
        if (LineIntersection(nullptr, a, b, polygon[i], polygon[(i + 1) % n]) == 1)
            return true;
    return false;
}

double AreaOfRegion(double* x, double* y, int n)
{
    if (x == nullptr || y == nullptr || n < 3)
        return 0;
    double sum = 0;
    for (int i = 0; i < n; ++i)
        sum += x[i] * (y[(i + n - 1) % n] - y[(i + 1) % n]);
    return std::fabs(sum) / 2;
}

double ComputeNormalCurvature(const Point2D<double>& p0, const Point2D<double>& p1,
                              const Point2D<double>& p2, double* curvature)
{
    const double u0 = DirectionTo(p1, p0);
    const double u2 = DirectionTo(p1, p2);
    const double diff = u0 - u2;
    // The result bisects the angle swept from the arm p1→p2 to the arm p1→p0; e.g. p0 = (-1,0), p1
    // = (0,0), p2 = (1,0) gives u0 = π, u2 = 0, and a direction of π/2.
    const double direction = AngleO2PI(AngleO2PI(diff) / 2 + u2);
    if (curvature != nullptr) {
        const double swept = AngleO2PI(diff);
        const double arms = std::fabs(Distance(p1, p0) + Distance(p1, p2));
        if (arms > 0) {
            // A straight path sweeps π and so has zero turn, and the turn is divided by half the
            // total arm length; the curvature is 0 when both arms have zero length.
            double turn = swept - kPi;
            if (turn > kPi)
                turn -= kTwoPi;
            *curvature = turn * 2 / arms;
        } else {
            *curvature = 0;
        }
    }
    return direction;
}

void PolarCoordinatesLines(double& rho, double& theta, const Point2D<double>& a,
                           const Point2D<double>& b)
{
    // rho is the distance from the origin to line ab; of the two normals, theta keeps the one
    // along which a projects to +rho; e.g. a = (0,1), b = (1,1) rejects 3π/2 and gives π/2.
    rho = PerDistance(Point2D<double>(0, 0), a, b);
    const double t1 = AngleO2PI(DirectionTo(a, b) - kHalfPi);
    const double t2 = AngleO2PI(t1 + kPi);
    theta = std::fabs(std::cos(t1) * a.X() + std::sin(t1) * a.Y() - rho) < 1e-4 ? t1 : t2;
}

// World placement of voxel grids: the NIfTI-1 quaternion and affine forms, and how they follow
// a rearrangement of the voxel axes.
#include "vol3d/geometry.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <algorithm>
#include <limits>
#include <sstream>

namespace {

// A double as float, out-of-range values as infinities (a plain conversion would be undefined;
// header values can be anything).
float narrowed(double value)
{
    if (value > double(FLT_MAX))
        return std::numeric_limits<float>::infinity();
    if (value < -double(FLT_MAX))
        return -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

using Matrix3 = double[3][3];

// Rotation matrix of the unit quaternion (a, b, c, d) whose a is not stored: a = sqrt(1 - b^2 -
// c^2 - d^2), or 0 with (b, c, d) normalised when their squares add up to more than 1.
void rotationOfQuaternion(const float q[3], Matrix3& r)
{
    double b = q[0], c = q[1], d = q[2];
    const double sum = b * b + c * c + d * d;
    double a = 0.0;
    if (sum > 1.0) {
        const double norm = std::sqrt(sum);
        b /= norm;
        c /= norm;
        d /= norm;
    } else {
        a = std::sqrt(1.0 - sum);
    }
    r[0][0] = a * a + b * b - c * c - d * d;
    r[0][1] = 2.0 * (b * c - a * d);
    r[0][2] = 2.0 * (b * d + a * c);
    r[1][0] = 2.0 * (b * c + a * d);
    r[1][1] = a * a + c * c - b * b - d * d;
    r[1][2] = 2.0 * (c * d - a * b);
    r[2][0] = 2.0 * (b * d - a * c);
    r[2][1] = 2.0 * (c * d + a * b);
    r[2][2] = a * a + d * d - b * b - c * c;
}

// (b, c, d) of the quaternion with a >= 0 of a proper rotation matrix.
void quaternionOfRotation(const Matrix3& r, float q[3])
{
    double a, b, c, d;
    const double trace = r[0][0] + r[1][1] + r[2][2];
    if (trace > 0.0) {
        const double s = 2.0 * std::sqrt(1.0 + trace);  // 4a
        a = 0.25 * s;
        b = (r[2][1] - r[1][2]) / s;
        c = (r[0][2] - r[2][0]) / s;
        d = (r[1][0] - r[0][1]) / s;
    } else if (r[0][0] >= r[1][1] && r[0][0] >= r[2][2]) {
        const double s = 2.0 * std::sqrt(1.0 + r[0][0] - r[1][1] - r[2][2]);  // 4b
        a = (r[2][1] - r[1][2]) / s;
        b = 0.25 * s;
        c = (r[0][1] + r[1][0]) / s;
        d = (r[0][2] + r[2][0]) / s;
    } else if (r[1][1] >= r[2][2]) {
        const double s = 2.0 * std::sqrt(1.0 + r[1][1] - r[0][0] - r[2][2]);  // 4c
        a = (r[0][2] - r[2][0]) / s;
        b = (r[0][1] + r[1][0]) / s;
        c = 0.25 * s;
        d = (r[1][2] + r[2][1]) / s;
    } else {
        const double s = 2.0 * std::sqrt(1.0 + r[2][2] - r[0][0] - r[1][1]);  // 4d
        a = (r[1][0] - r[0][1]) / s;
        b = (r[0][2] + r[2][0]) / s;
        c = (r[1][2] + r[2][1]) / s;
        d = 0.25 * s;
    }
    const double sign = a < 0.0 ? -1.0 : 1.0;
    q[0] = narrowed(sign * b);
    q[1] = narrowed(sign * c);
    q[2] = narrowed(sign * d);
}

double handedness(float qfac)
{
    return qfac < 0.0f ? -1.0 : 1.0;
}

// The quaternion form's rotation with its third column mirrored when qfac is negative.
void signedRotation(const VolumeGeometry& g, Matrix3& u)
{
    rotationOfQuaternion(g.quatern, u);
    const double h = handedness(g.qfac);
    for (int row = 0; row < 3; ++row)
        u[row][2] *= h;
}

// old index = p * new index + t for a rearrangement of a grid with dimensions `dims`.
void oldFromNew(const AxisRearrangement& r, const int dims[3], Matrix3& p, double t[3])
{
    for (int i = 0; i < 3; ++i) {
        t[i] = 0.0;
        for (int k = 0; k < 3; ++k)
            p[i][k] = 0.0;
    }
    for (int k = 0; k < 3; ++k) {
        const int old = r.from[k];
        p[old][k] = r.reversed[k] ? -1.0 : 1.0;
        t[old] = r.reversed[k] ? double(dims[old] - 1) : 0.0;
    }
}

double determinant(const Matrix3& m)
{
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
           m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

void multiply(const Matrix3& a, const Matrix3& b, Matrix3& out)
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            out[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
}

bool placesTheGrid(const double map[3][4])
{
    for (int k = 0; k < 3; ++k) {
        double length = 0.0;
        for (int row = 0; row < 3; ++row) {
            if (!std::isfinite(map[row][k]) || !std::isfinite(map[row][3]))
                return false;
            length += map[row][k] * map[row][k];
        }
        if (!(length > 0.0))
            return false;
    }
    return true;
}

// The originator of the rearranged grid: each of the first three values follows its axis and
// counts from the other end where the axis is read backwards, so it names the same voxel. An
// originator that sets no origin (all 0) stays as it is.
void rearrangeOriginator(const int16_t in[5], const AxisRearrangement& r, const int dims[3],
                         int16_t out[5])
{
    if (in[0] == 0 && in[1] == 0 && in[2] == 0)
        return;
    for (int k = 0; k < 3; ++k) {
        const int old = r.from[k];
        const long counted = r.reversed[k] ? long(dims[old]) + 1 - in[old] : long(in[old]);
        out[k] = int16_t(std::min<long>(SHRT_MAX, std::max<long>(SHRT_MIN, counted)));
    }
}

}  // namespace

bool AxisRearrangement::isIdentity() const
{
    for (int k = 0; k < 3; ++k)
        if (from[k] != k || reversed[k])
            return false;
    return true;
}

AxisRearrangement AxisRearrangement::inverse() const
{
    AxisRearrangement back;
    for (int k = 0; k < 3; ++k) {
        back.from[from[k]] = k;
        back.reversed[from[k]] = reversed[k];
    }
    return back;
}

std::vector<AxisRearrangement> allAxisRearrangements()
{
    static const int orders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2},
                                     {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    std::vector<AxisRearrangement> all;
    for (const auto& order : orders)
        for (int reversals = 0; reversals < 8; ++reversals) {
            AxisRearrangement r;
            for (int k = 0; k < 3; ++k) {
                r.from[k] = order[k];
                r.reversed[k] = (reversals >> k) & 1;
            }
            all.push_back(r);
        }
    return all;
}

bool hasPlacingTransform(const VolumeGeometry& g)
{
    return g.known && (g.sformCode > 0 || g.qformCode > 0);
}

AxisRearrangement mirroredOnReading(const VolumeGeometry& geometry, const float storedRes[3])
{
    AxisRearrangement mirror;
    if (hasPlacingTransform(geometry))
        return mirror;
    for (int k = 0; k < 3; ++k)
        mirror.reversed[k] = storedRes[k] < 0.0f;
    return mirror;
}

bool voxelToWorld(const VolumeGeometry& g, const float res[3], double map[3][4])
{
    if (!g.known)
        return false;
    if (g.sformCode > 0 && headercheck::SformDefect(g.srow).empty()) {
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 4; ++col)
                map[row][col] = g.srow[row][col];
        return placesTheGrid(map);
    }
    if (g.qformCode <= 0 || !headercheck::QformDefect(g).empty())
        return false;
    Matrix3 u;
    signedRotation(g, u);
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col)
            map[row][col] = u[row][col] * std::fabs(double(res[col]));
        map[row][3] = g.qoffset[row];
    }
    return placesTheGrid(map);
}

TransformCheck checkTransforms(const VolumeGeometry& g)
{
    if (!g.known)
        return TransformCheck();
    return headercheck::CheckTransforms(g);
}

VolumeGeometry geometryOf(const headercheck::Transforms& t)
{
    VolumeGeometry g;
    static_cast<headercheck::Transforms&>(g) = t;
    g.known = true;
    return g;
}

bool originatorPlaces(const VolumeGeometry& g, const int dims[3])
{
    bool set = false;
    for (int k = 0; k < 3; ++k) {
        const int origin = g.originator[k];
        if (origin <= -dims[k] || origin >= 2 * dims[k])
            return false;
        set = set || origin != 0;
    }
    return set;
}

void originatorAffine(const VolumeGeometry& g, const float res[3], float srow[3][4])
{
    for (int row = 0; row < 3; ++row) {
        const double size = (row == 0 ? -1.0 : 1.0) * std::fabs(double(res[row]));
        for (int col = 0; col < 3; ++col)
            srow[row][col] = col == row ? narrowed(size) : 0.0f;
        srow[row][3] = narrowed(-double(g.originator[row] - 1) * size);
    }
}

bool storedGridToWorld(const VolumeGeometry& g, const float storedRes[3], const int dims[3],
                       double map[3][4])
{
    if (hasPlacingTransform(g))
        return voxelToWorld(g, storedRes, map);
    const bool byOriginator = originatorPlaces(g, dims);
    for (int row = 0; row < 3; ++row) {
        const double size = (row == 0 ? -1.0 : 1.0) * std::fabs(double(storedRes[row]));
        const double origin =
            byOriginator ? double(g.originator[row]) - 1.0 : (double(dims[row]) - 1.0) / 2.0;
        for (int col = 0; col < 3; ++col)
            map[row][col] = col == row ? size : 0.0;
        map[row][3] = -origin * size;
    }
    return placesTheGrid(map);
}

void rearrangedMap(const double map[3][4], const AxisRearrangement& r, const int dims[3],
                   double out[3][4])
{
    Matrix3 p;
    double t[3];
    oldFromNew(r, dims, p, t);
    // world = M old + m = (M p) new + (M t + m).
    for (int row = 0; row < 3; ++row) {
        for (int k = 0; k < 3; ++k)
            out[row][k] = map[row][0] * p[0][k] + map[row][1] * p[1][k] + map[row][2] * p[2][k];
        out[row][3] = map[row][0] * t[0] + map[row][1] * t[1] + map[row][2] * t[2] + map[row][3];
    }
}

namespace {

// The relative rounding of a float.
constexpr double kFloatRounding = 1.0 / 16777216.0;
// Voxel sizes that agree within this (mm) describe one grid, as the registration library takes
// them.
constexpr double kVoxelSizeAgreement = 0.0001;

// How far the rotation of a quaternion form may be off, entry by entry, through the rounding of
// its stored b, c and d: its first component a = sqrt(1 - b^2 - c^2 - d^2) is off by the
// rounding of the sum over 2a, or by the square root of that rounding where a is near 0.
double quaternionRotationSlack(const VolumeGeometry& g)
{
    const double b = g.quatern[0], c = g.quatern[1], d = g.quatern[2];
    const double sum = b * b + c * c + d * d;
    const double rounding = 4.0 * kFloatRounding * std::max(sum, 1.0);
    const double a = sum < 1.0 ? std::sqrt(1.0 - sum) : 0.0;
    const double aSlack = std::min(std::sqrt(rounding), rounding / std::max(2.0 * a, 1e-300));
    return 4.0 * (aSlack + 3.0 * kFloatRounding);
}

bool placedByQuaternion(const VolumeGeometry& g)
{
    return hasPlacingTransform(g) && !(g.sformCode > 0 && headercheck::SformDefect(g.srow).empty());
}

}  // namespace

double placementSlack(const VolumeGeometry& g, const int dims[3], const double map[3][4])
{
    double extent = 0.0;  // the length of the path from the first voxel to the last
    int most = 1;
    for (int k = 0; k < 3; ++k) {
        const double step =
            std::sqrt(map[0][k] * map[0][k] + map[1][k] * map[1][k] + map[2][k] * map[2][k]);
        extent += step * double(std::max(dims[k] - 1, 0));
        most = std::max(most, dims[k]);
    }
    double offset = 0.0;
    for (int row = 0; row < 3; ++row)
        offset = std::max(offset, std::fabs(map[row][3]));
    // Each header value holds its own rounding; a writer that rounded a double adds as much.
    double slack = 8.0 * kFloatRounding * (extent + offset) + kVoxelSizeAgreement * most;
    if (placedByQuaternion(g))
        slack += quaternionRotationSlack(g) * extent;
    return slack;
}

namespace {

// The part of the smallest voxel size by which a grid placed elsewhere is another grid.
constexpr double kVisibleVoxelPart = 0.1;

double smallestStep(const double map[3][4])
{
    double smallest = std::numeric_limits<double>::infinity();
    for (int k = 0; k < 3; ++k)
        smallest = std::min(smallest, std::sqrt(map[0][k] * map[0][k] + map[1][k] * map[1][k] +
                                                map[2][k] * map[2][k]));
    return smallest;
}

}  // namespace

double sameGridTolerance(double slack, const double map[3][4], double otherSlack,
                         const double otherMap[3][4])
{
    const double visible = kVisibleVoxelPart * std::min(smallestStep(map), smallestStep(otherMap));
    // Below the visible distance by more than the rounding of the distances computed from maps
    // whose offsets are far larger than a voxel.
    return std::min(slack + otherSlack, visible * (1.0 - 1e-6));
}

VolumeGeometry rearrangedGeometry(const VolumeGeometry& g, const AxisRearrangement& r,
                                  const int dims[3], const float res[3])
{
    if (r.isIdentity())
        return g;
    VolumeGeometry out = g;
    rearrangeOriginator(g.originator, r, dims, out.originator);
    if (!g.known)
        return out;
    Matrix3 p;
    double t[3];
    oldFromNew(r, dims, p, t);

    // Affine rows: world = S * old + s = (S p) * new + (S t + s).
    for (int row = 0; row < 3; ++row) {
        const float* s = g.srow[row];
        for (int k = 0; k < 3; ++k)
            out.srow[row][k] = narrowed(s[0] * p[0][k] + s[1] * p[1][k] + s[2] * p[2][k]);
        out.srow[row][3] = narrowed(double(s[0]) * t[0] + double(s[1]) * t[1] +
                                    double(s[2]) * t[2] + double(s[3]));
    }

    // Quaternion form: world = U D old + o with U the signed rotation and D the voxel sizes;
    // the new signed rotation is U p (voxel sizes follow their axes), split again into a
    // proper rotation and the sign of its third column.
    Matrix3 u, up;
    signedRotation(g, u);
    multiply(u, p, up);
    const double newQfac = determinant(up) < 0.0 ? -1.0 : 1.0;
    for (int row = 0; row < 3; ++row)
        up[row][2] *= newQfac;
    quaternionOfRotation(up, out.quatern);
    out.qfac = static_cast<float>(newQfac);
    for (int row = 0; row < 3; ++row) {
        double shift = 0.0;
        for (int col = 0; col < 3; ++col)
            shift += u[row][col] * std::fabs(double(res[col])) * t[col];
        out.qoffset[row] = narrowed(double(g.qoffset[row]) + shift);
    }
    return out;
}

// World placement of voxel grids: the NIfTI-1 quaternion and affine forms, and how they follow
// a rearrangement of the voxel axes.
#include "vol3d/geometry.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <algorithm>
#include <limits>
#include <sstream>
#include <utility>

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

double cornerDistance(const double map[3][4], const double otherMap[3][4], const int dims[3])
{
    double largest = 0.0;
    for (int corner = 0; corner < 8; ++corner) {
        double squared = 0.0;
        for (int row = 0; row < 3; ++row) {
            double d = map[row][3] - otherMap[row][3];
            for (int k = 0; k < 3; ++k)
                d += (map[row][k] - otherMap[row][k]) * ((corner >> k) & 1 ? dims[k] - 1 : 0);
            squared += d * d;
        }
        largest = std::max(largest, std::sqrt(squared));
    }
    return largest;
}

namespace {

// Half the distance from a float's magnitude to the next float towards `towards`: how far the
// value its writer rounded may have been on that side.
double halfFloatStep(float value, float towards)
{
    const float magnitude = std::fabs(value);
    return std::fabs(double(std::nextafter(magnitude, towards)) - double(magnitude)) / 2.0;
}

// A unit quaternion's first component from the squares of the other three, as readers compute it.
double firstComponent(double squares)
{
    return std::sqrt(std::max(0.0, 1.0 - squares));
}

}  // namespace

RoundingTurn roundingTurnOf(const VolumeGeometry& g)
{
    RoundingTurn turn;
    if (!placedByQuaternion(g) || !headercheck::QformDefect(g).empty())
        return turn;
    double stored = 0.0, least = 0.0, most = 0.0, spread = 0.0;
    for (int k = 0; k < 3; ++k) {
        turn.pivot[k] = g.qoffset[k];
        const double value = std::fabs(double(g.quatern[k]));
        const double below = halfFloatStep(g.quatern[k], 0.0f);
        const double above = halfFloatStep(g.quatern[k], std::numeric_limits<float>::infinity());
        stored += value * value;
        least += (value - below) * (value - below);
        most += (value + above) * (value + above);
        spread += std::max(below, above) * std::max(below, above);
    }
    // The meant quaternion's first component lies between those of the largest and the smallest
    // squares b, c and d can have had; the reading normalises b, c and d whose squares add up to
    // more than 1 (moving them by up to sqrt(stored) - 1) and takes 0.
    const double read = firstComponent(stored);
    const double firstOff = std::max(read - firstComponent(most), firstComponent(least) - read);
    const double normalised = stored > 1.0 ? std::sqrt(stored) - 1.0 : 0.0;
    const double apart = std::sqrt(firstOff * firstOff + spread) + normalised;
    // Unit quaternions |q - q'| apart give rotations 4 asin(|q - q'| / 2) apart; the last factor
    // covers the rounding of these sums.
    turn.angle = 4.0 * std::asin(std::min(1.0, apart / 2.0)) * (1.0 + 1e-6);
    return turn;
}

namespace {

void cross(const double u[3], const double v[3], double out[3])
{
    out[0] = u[1] * v[2] - u[2] * v[1];
    out[1] = u[2] * v[0] - u[0] * v[2];
    out[2] = u[0] * v[1] - u[1] * v[0];
}

void worldOf(const double map[3][4], const double voxel[3], double world[3])
{
    for (int row = 0; row < 3; ++row)
        world[row] =
            map[row][0] * voxel[0] + map[row][1] * voxel[1] + map[row][2] * voxel[2] + map[row][3];
}

// Turns a map by the small angle `angle` * y (radians, as a vector) about the turn's pivot, to
// first order: each point x moves by w x (x - pivot).
void turnMap(const RoundingTurn& turn, const double y[3], double map[3][4])
{
    const double w[3] = {turn.angle * y[0], turn.angle * y[1], turn.angle * y[2]};
    double moved[3];
    for (int col = 0; col < 4; ++col) {
        double arm[3];
        for (int row = 0; row < 3; ++row)
            arm[row] = map[row][col] - (col == 3 ? turn.pivot[row] : 0.0);
        cross(w, arm, moved);
        for (int row = 0; row < 3; ++row)
            map[row][col] += moved[row];
    }
}

// The least-squares problem of the turns: residual r = b' - a' at the 8 corners (24 rows), where
// each map with a rounding turn is turned by w = angle * y, |y| <= 1 (3 unknowns per such turn,
// those of `map` first).
class TurnFit
{
public:
    static constexpr int kRows = 24, kMost = 6;

    TurnFit(const double map[3][4], const RoundingTurn& turn, const double otherMap[3][4],
            const RoundingTurn& otherTurn, const int dims[3])
    {
        const int otherFirst = turn.angle > 0.0 ? 3 : 0;
        unknowns_ = otherFirst + (otherTurn.angle > 0.0 ? 3 : 0);
        for (int corner = 0; corner < 8; ++corner) {
            double voxel[3], a[3], b[3];
            for (int k = 0; k < 3; ++k)
                voxel[k] = (corner >> k) & 1 ? double(dims[k] - 1) : 0.0;
            worldOf(map, voxel, a);
            worldOf(otherMap, voxel, b);
            for (int row = 0; row < 3; ++row)
                residual_[3 * corner + row] = b[row] - a[row];
            if (turn.angle > 0.0)
                setColumns(3 * corner, 0, turn, a, -1.0);
            if (otherTurn.angle > 0.0)
                setColumns(3 * corner, otherFirst, otherTurn, b, 1.0);
        }
    }

    int unknowns() const { return unknowns_; }

    // The unknowns that leave the least sum of squared residuals with |y| <= 1 for each turn:
    // the least-squares solution (a touch of damping picks the smallest where turns about both
    // pivots move the grid alike), else projected gradient steps from its projection.
    void solve(double y[kMost]) const
    {
        double normal[kMost][kMost], right[kMost];
        normalEquations(normal, right);
        double trace = 0.0;
        for (int i = 0; i < unknowns_; ++i)
            trace += normal[i][i];
        if (!(trace > 0.0))
            return;
        double damped[kMost][kMost];
        std::copy(&normal[0][0], &normal[0][0] + kMost * kMost, &damped[0][0]);
        for (int i = 0; i < unknowns_; ++i)
            damped[i][i] += 1e-12 * trace;
        solveLinear(damped, right, y);
        if (project(y))
            return;
        // The trace bounds the largest eigenvalue: a step that never overshoots.
        for (int step = 0; step < kProjectedSteps; ++step) {
            double gradient[kMost];
            for (int i = 0; i < unknowns_; ++i) {
                gradient[i] = right[i];
                for (int j = 0; j < unknowns_; ++j)
                    gradient[i] -= normal[i][j] * y[j];
            }
            for (int i = 0; i < unknowns_; ++i)
                y[i] += gradient[i] / trace;
            project(y);
        }
    }

private:
    static constexpr int kProjectedSteps = 200;

    // The columns of one turn at a corner the map places at `world`: angle * (e_j x (world -
    // pivot)), with the sign its map takes in the residual.
    void setColumns(int row0, int first, const RoundingTurn& turn, const double world[3],
                    double sign)
    {
        double arm[3];
        for (int k = 0; k < 3; ++k)
            arm[k] = world[k] - turn.pivot[k];
        for (int j = 0; j < 3; ++j) {
            double axis[3] = {0, 0, 0}, moved[3];
            axis[j] = 1.0;
            cross(axis, arm, moved);
            for (int row = 0; row < 3; ++row)
                jacobian_[row0 + row][first + j] = sign * turn.angle * moved[row];
        }
    }

    // J^T J and -J^T r.
    void normalEquations(double normal[kMost][kMost], double right[kMost]) const
    {
        for (int i = 0; i < unknowns_; ++i) {
            right[i] = 0.0;
            for (int r = 0; r < kRows; ++r)
                right[i] -= jacobian_[r][i] * residual_[r];
            for (int j = 0; j < unknowns_; ++j) {
                normal[i][j] = 0.0;
                for (int r = 0; r < kRows; ++r)
                    normal[i][j] += jacobian_[r][i] * jacobian_[r][j];
            }
        }
    }

    // Gaussian elimination with partial pivoting (the damped system is positive definite).
    void solveLinear(double m[kMost][kMost], const double right[kMost], double y[kMost]) const
    {
        double b[kMost];
        std::copy(right, right + unknowns_, b);
        for (int col = 0; col < unknowns_; ++col) {
            int pivot = col;
            for (int row = col + 1; row < unknowns_; ++row)
                if (std::fabs(m[row][col]) > std::fabs(m[pivot][col]))
                    pivot = row;
            std::swap_ranges(m[col], m[col] + unknowns_, m[pivot]);
            std::swap(b[col], b[pivot]);
            for (int row = col + 1; row < unknowns_; ++row) {
                const double factor = m[row][col] / m[col][col];
                for (int k = col; k < unknowns_; ++k)
                    m[row][k] -= factor * m[col][k];
                b[row] -= factor * b[col];
            }
        }
        for (int row = unknowns_ - 1; row >= 0; --row) {
            double value = b[row];
            for (int k = row + 1; k < unknowns_; ++k)
                value -= m[row][k] * y[k];
            y[row] = value / m[row][row];
        }
    }

    // Puts each turn's unknowns within the unit ball; true when they were.
    bool project(double y[kMost]) const
    {
        bool within = true;
        for (int first = 0; first < unknowns_; first += 3) {
            const double length = std::sqrt(y[first] * y[first] + y[first + 1] * y[first + 1] +
                                            y[first + 2] * y[first + 2]);
            if (length <= 1.0)
                continue;
            within = false;
            for (int k = first; k < first + 3; ++k)
                y[k] /= length;
        }
        return within;
    }

    double jacobian_[kRows][kMost] = {};
    double residual_[kRows] = {};
    int unknowns_ = 0;
};

}  // namespace

double distanceBeyondRounding(const double map[3][4], const RoundingTurn& turn,
                              const double otherMap[3][4], const RoundingTurn& otherTurn,
                              const int dims[3])
{
    double turned[3][4], otherTurned[3][4];
    std::copy(&map[0][0], &map[0][0] + 12, &turned[0][0]);
    std::copy(&otherMap[0][0], &otherMap[0][0] + 12, &otherTurned[0][0]);
    const TurnFit problem(map, turn, otherMap, otherTurn, dims);
    double y[TurnFit::kMost] = {0, 0, 0, 0, 0, 0};
    if (problem.unknowns() > 0)
        problem.solve(y);
    const double* w = y;
    if (turn.angle > 0.0) {
        turnMap(turn, w, turned);
        w += 3;
    }
    if (otherTurn.angle > 0.0)
        turnMap(otherTurn, w, otherTurned);
    return cornerDistance(turned, otherTurned, dims);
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

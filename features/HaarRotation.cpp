/*
 * Builds 3 x 3 rotation matrices as products of three plane rotations, either from three angles or
 * from two directions and a turn, and applies them to points and Haar filters.
 * ComputeRotationMatrixWithBase derives angles for each direction and composes the two angle-based
 * rotations. TransformAllHaar rotates the eight corners of the window through ComputeRoatedPos to
 * find the translation, then hands the matrix and that translation to every filter.
 */
#include "features/HaarRotation.h"

#include <algorithm>
#include <cmath>

namespace {

// Identity with the rotation by theta in the plane of the axes k + 1 and k + 2 (mod 3).
Matrix<double> PlaneRotation(int k, double theta)
{
    Matrix<double> G(3, 3);
    G.Identity();
    // k picks the axis left fixed: k = 0 turns the (1, 2) plane, k = 1 the (2, 0) plane and k = 2
    // the (0, 1) plane.
    const int i = (k + 1) % 3, j = (k + 2) % 3;
    G(i, i) = std::cos(theta);
    G(i, j) = std::sin(theta);
    G(j, i) = -std::sin(theta);
    G(j, j) = std::cos(theta);
    return G;
}

// The first two angles that turn the z axis onto direction v (single precision).
void AnglesOfDirection(const Point3D<float>& v, double angles[3])
{
    // Example: v = (0, 0, 1) gives atan2(1, 0) - pi/2 = 0 and atan2(0, 1) = 0, so the z axis maps
    // to zero angles; both results are rounded through float before being widened again.
    const float a0 =
        static_cast<float>(std::atan2(double(v.z()), double(v.y())) - 1.5707963267948966);
    const float a1 = static_cast<float>(
        std::atan2(double(v.x()), std::sqrt(double(v.z() * v.z() + v.y() * v.y()))));
    angles[0] = double(a0);
    angles[1] = double(a1);
}

}  // namespace

void ComputeRotationMatrix(Matrix<double>& R, Matrix<double>& Rinv, double* angles)
{
    // Applied to a column vector, G0 acts first and G2 last.
    R = PlaneRotation(2, angles[2]) * PlaneRotation(1, angles[1]) * PlaneRotation(0, angles[0]);
    // Each plane rotation is undone by the same plane turned by minus its angle, so the reversed
    // product of negated angles is the exact inverse of R.
    Rinv =
        PlaneRotation(0, -angles[0]) * PlaneRotation(1, -angles[1]) * PlaneRotation(2, -angles[2]);
}

void ComputeRotationMatrixWithBase(Matrix<double>& R, Matrix<double>& Rinv,
                                   const Point3D<float>& base, const Point3D<float>& direction,
                                   float angle)
{
    // Only the direction keeps the turn angle in a[2]; the base's third angle stays 0.
    double a[3] = {0.0, 0.0, double(angle)};
    AnglesOfDirection(direction, a);
    double b[3] = {0.0, 0.0, 0.0};
    AnglesOfDirection(base, b);
    Matrix<double> A, Ainv, B, Binv;
    ComputeRotationMatrix(A, Ainv, a);
    ComputeRotationMatrix(B, Binv, b);
    // A is applied first and then the inverse of the base's rotation, so Rinv reverses both in the
    // opposite order.
    R = Binv * A;
    Rinv = Ainv * B;
}

void ComputeRoatedPos(const Matrix<double>& M, Point3D<float>& out, Point3D<float>& in)
{
    const double p[3] = {double(in.x()), double(in.y()), double(in.z())};
    double r[3] = {0.0, 0.0, 0.0};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r[i] += M.Data(i, j) * p[j];
    out.Set(static_cast<float>(r[0]), static_cast<float>(r[1]), static_cast<float>(r[2]));
}

void TransformAllHaar(std::vector<HaarFilter3D*>& filters, WQL_Size3D size, Matrix<double>& M)
{
    // The start value is larger than any expected coordinate, so the first corner always replaces
    // it.
    float lo[3] = {1e10f, 1e10f, 1e10f};
    const float xs[2] = {0.0f, float(size.Width() - 1)};
    const float ys[2] = {0.0f, float(size.Height() - 1)};
    const float zs[2] = {0.0f, float(size.Depth() - 1)};
    // A linear map sends the box to a parallelepiped whose extremes are at images of its corners,
    // so these eight points give the per-axis minimum.
    for (float z : zs)
        for (float y : ys)
            for (float x : xs) {
                Point3D<float> in(x, y, z), out;
                ComputeRoatedPos(M, out, in);
                lo[0] = std::min(lo[0], out.x());
                lo[1] = std::min(lo[1], out.y());
                lo[2] = std::min(lo[2], out.z());
            }
    // Minus the minimum, so that after the shift the smallest rotated coordinate on each axis is
    // 0.
    const Point3D<double> t(-double(lo[0]), -double(lo[1]), -double(lo[2]));
    for (HaarFilter3D* f : filters)
        if (f != nullptr)
            f->Transform(M, t);
}

// Differential and profile features of Edg3DSample: finite differences, one-dimensional
// intensity profiles, curvature quantities, shape index and curvedness, and their pools.
#include "features/Edg3DSample.h"

#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace {

// Builds a fid carrying only its kind letter and name. Every other field keeps the value of a
// default-built PbtFid, and each Create method below fills only the fields that its kind is read
// by.
PbtFid NamedFid(char kind, const char* name)
{
    PbtFid fid;
    fid._kind = kind;
    fid.setName(name);
    return fid;
}

// The plain box sum of the integral volume for corners formed in 64 bits.
double BoxSum(ItgImage3D<double>& itg, int64_t left, int64_t top, int64_t front, int64_t right,
              int64_t bottom, int64_t back)
{
    // Each 64-bit corner goes through OutsideClampedCoordinate with the extent of its own axis (x
    // with width, y with height, z with depth) before RectSum, whose arguments are left, top,
    // front, then right, bottom, back.
    const int w = itg.Width(), h = itg.Height(), d = itg.Depth();
    return itg.RectSum(OutsideClampedCoordinate(left, w), OutsideClampedCoordinate(top, h),
                       OutsideClampedCoordinate(front, d), OutsideClampedCoordinate(right, w),
                       OutsideClampedCoordinate(bottom, h), OutsideClampedCoordinate(back, d));
}

// Compares in 64 bits, so a coordinate such as z + L for a huge L is judged outside instead of
// wrapping to a small int.
bool Holds(const HeapMatrix3D<unsigned char>& v, int64_t z, int64_t y, int64_t x)
{
    return z >= 0 && y >= 0 && x >= 0 && z < v.Depth() && y < v.Height() && x < v.Width();
}

}  // namespace

// Finite difference along one axis at the current voxel, shifted by the fid's offsets. _subtype
// picks the axis (0 z, 1 y, 2 x) and _index the form: 0/1 are the forward difference p - up and
// its magnitude, 2/3 the backward p - down and its magnitude, 4/5 the second difference 2p - up -
// down and its magnitude. Example: axis 2 with offsets (0, 0, 2) at (5, 5, 5) reads p at x 7, up
// at x 8 and down at x 6.
float Edg3DSample::CalculateDerivative(const PbtFid& fid, int z, int y, int x)
{
    const int axis = fid._subtype, form = fid._index;
    if (axis < 0 || axis > 2 || form < 0 || form > 5)
        return 0.0f;
    const int pz = z + fid._depth, py = y + fid._height, px = x + fid._width;
    const int ez = axis == 0, ey = axis == 1, ex = axis == 2;
    // Both neighbours must lie in the volume; p lies between them on the axis, so it is inside
    // too. A point at a face gives 0 instead of a one-sided difference.
    if (!_image.Valid(pz - ez, py - ey, px - ex) || !_image.Valid(pz + ez, py + ey, px + ex))
        return 0.0f;
    // Values are read into int so that differences can be negative. Example: p 10, up 4, down 6
    // gives form 0 → 6, form 2 → 4, form 4 → 10.
    const int p = _image.Data(pz, py, px);
    const int up = _image.Data(pz + ez, py + ey, px + ex);
    const int down = _image.Data(pz - ez, py - ey, px - ex);
    switch (form) {
    case 0: return static_cast<float>(p - up);
    case 1: return static_cast<float>(std::fabs(double(p - up)));
    case 2: return static_cast<float>(p - down);
    case 3: return static_cast<float>(std::fabs(double(p - down)));
    case 4: return static_cast<float>(2 * p - up - down);
    default: return static_cast<float>(std::fabs(double(2 * p - up - down)));
    }
}

// Intensity profile of length L = _index along the axis chosen by _types[0] (0 y, 1 z, 2 x). Forms
// 1 and 3 give the raw difference; forms 0 and 2 multiply it by the sign of gradient components.
// Forms 0/1 use integral-volume boxes on the axis itself, while forms 2/3 sum single voxels along
// a two-axis diagonal.
float Edg3DSample::Compute1DFeature(const PbtFid& fid)
{
    const int direction = fid._types[0], form = fid._subtype;
    // The length comes from a model file: positions are formed in 64 bits, so that any length
    // gives the value of a profile reaching outside the volume instead of an overflow.
    const int64_t L = fid._index;
    if (direction < 0 || direction > 2 || form < 0 || form > 3)
        return 0.0f;
    const int64_t z = _z, y = _y, x = _x;
    // The gradient is computed on every call, before the form is known; c(i) reads its components
    // by index.
    _grad.ComputeGradAt_Int3(_z, _y, _x);
    auto c = [this](int i) { return _grad.Component(i); };
    // Unit steps of the profile and of its diagonal along the direction.
    const int64_t dz = direction == 1, dy = direction == 0, dx = direction == 2;
    if (form < 2) {
        // after spans positions 1..L past the voxel and upTo spans positions L-1 before it through
        // the voxel, both one voxel wide across the axis. Example: L 3 along y at y 10 gives
        // corners y 11..13 and y 8..10.
        const double after =
            BoxSum(_itg, x + dx, y + dy, z + dz, x + dx * L, y + dy * L, z + dz * L);
        const double upTo =
            BoxSum(_itg, x - dx * (L - 1), y - dy * (L - 1), z - dz * (L - 1), x, y, z);
        const float P = static_cast<float>(after - upTo);
        if (form == 1)
            return P;
        // For form 0, the profile difference takes the sign of one gradient component: c(1), c(3)
        // or c(6), depending on direction.
        const double g = direction == 0 ? c(1) : (direction == 1 ? c(3) : c(6));
        return static_cast<float>(Sign(g)) * P;
    }
    // Diagonal pairs: along y the diagonal also steps x, along z it steps y, along x it steps z.
    const int64_t qz = direction == 1 || direction == 2, qy = direction == 0 || direction == 1,
                  qx = direction == 0 || direction == 2;
    // When L ≤ 0, this check and the loop below are both skipped, so such lengths give 0.
    if (L > 0 && (!Holds(_image, z + qz * L, y + qy * L, x + qx * L) ||
                  !Holds(_image, z - qz * (L - 1), y - qy * (L - 1), x - qx * (L - 1))))
        return 0.0f;
    // Both ends inside: every voxel between them is, and L is below the volume's extent.
    float Q = 0.0f;
    // Each term pairs the voxel i+1 steps ahead with the voxel i steps back. Example: L 2 gives Q
    // = (v[+1] - v[0]) + (v[+2] - v[-1]).
    for (int i = 0; i < L; ++i)
        Q += static_cast<float>(
            int(_image.Data(_z + int(qz) * (i + 1), _y + int(qy) * (i + 1),
                            _x + int(qx) * (i + 1))) -
            int(_image.Data(_z - int(qz) * i, _y - int(qy) * i, _x - int(qx) * i)));
    if (form == 3)
        return Q;
    // For form 2, Q takes the sign of a product of two gradient components, chosen by direction.
    const double g = direction == 0 ? c(1) * c(2) : (direction == 1 ? c(3) * c(4) : c(6) * c(5));
    return static_cast<float>(Sign(g)) * Q;
}

// A quantity outside 0-15, or a voxel outside _curvature.volume, gives 0. Quantities 0-2 give the
// gradient's x, y, z; 3-11 give the Hessian entry at row (q-3)/3, column (q-3)%3, so q 7 gives
// H(1, 1); 12 and 13 give the stored _k1 and _k2; 14 and 15 give ComputeCurvature's Gaussian and
// mean. The gradient and Hessian are computed for every quantity.
float Edg3DSample::GetCurvatureFeature(int quantity, int z, int y, int x)
{
    if (quantity < 0 || quantity > 15 || !_curvature.volume.Valid(z, y, x))
        return 0.0f;
    Point3D<float> g;
    Matrix<float> H(3, 3);
    H.Zero();
    _curvature.ComputeGrad(g, z, y, x);
    _curvature.ComputeHessian(H, z, y, x);
    if (quantity <= 2)
        return quantity == 0 ? g.x() : (quantity == 1 ? g.y() : g.z());
    if (quantity <= 11)
        return H((quantity - 3) / 3, (quantity - 3) % 3);
    if (quantity == 12)
        return _k1.Valid(z, y, x) ? _k1.Data(z, y, x) : 0.0f;
    if (quantity == 13)
        return _k2.Valid(z, y, x) ? _k2.Data(z, y, x) : 0.0f;
    float gaussian = 0.0f, mean = 0.0f;
    // ComputeCurvature takes no position; it is called after the gradient and Hessian calls at
    // this voxel.
    _curvature.ComputeCurvature(gaussian, mean);
    return quantity == 14 ? gaussian : mean;
}

// s = 0.5 - atan2(k1 + k2, k1 - k2) × the constant, and c = sqrt((k1² + k2²) / 2). Example k1 = k2
// = 1: atan2(2, 0) is π/2, which times the constant is 0.5, so s = 0 and c = 1. For k1 = 3, k2 =
// 1, c = sqrt(5) ≈ 2.24.
void Compute3DShapeIndex(float& s, float& c, float k1, float k2)
{
    const float sum = k1 + k2, difference = k1 - k2;
    s = static_cast<float>(0.5 - std::atan2(double(sum), double(difference)) * 0.3183098861837907);
    const float squares = k1 * k1 + k2 * k2;
    c = static_cast<float>(std::sqrt(double(squares) / 2));
}

// The output sizes come from the k1 argument, which is asserted equal to K2. The values read at
// each voxel, however, are the members _k1 and _k2, each taken as 0 where it does not cover the
// voxel.
void Edg3DSample::Compute3DShapeIndexForAll(HeapMatrix3D<float>& shapeIndex,
                                            HeapMatrix3D<float>& curvedness,
                                            HeapMatrix3D<float>& k1, HeapMatrix3D<float>& K2)
{
    const int depth = k1.Depth(), height = k1.Height(), width = k1.Width();
    assert(depth==K2.Depth() && height==K2.Height() && width==K2.Width());
    shapeIndex.SetDimension(depth, height, width);
    curvedness.SetDimension(depth, height, width);
    for (int z = 0; z < depth; ++z)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const float a = _k1.Valid(z, y, x) ? _k1.Data(z, y, x) : 0.0f;
                const float b = _k2.Valid(z, y, x) ? _k2.Data(z, y, x) : 0.0f;
                float s = 0.0f, c = 0.0f;
                // Where both curvatures are within 1e-5 of 0, the voxel keeps s = 0 and c = 0
                // instead of the 0.5 that atan2(0, 0) would give.
                if (std::fabs(a) > 1e-5 || std::fabs(b) > 1e-5)
                    Compute3DShapeIndex(s, c, a, b);
                shapeIndex(z, y, x) = s;
                curvedness(z, y, x) = c;
            }
}

// 3 axes × 6 forms × 27 offset triples from {-2, 0, 2} give 486 fids, with the axis outermost and
// the x offset innermost.
void Edg3DSample::CreateDerivativeFeatures()
{
    const int offsets[3] = {-2, 0, 2};
    for (int axis = 0; axis < 3; ++axis)
        for (int form = 0; form < 6; ++form)
            for (int dz : offsets)
                for (int dy : offsets)
                    for (int dx : offsets) {
                        char name[PbtFid::kNameSize];
                        std::snprintf(name, sizeof name,
                                      "derivative feature: subtype=%i, index= %i, depth=%i, "
                                      "height=%i, width=%i",
                                      axis, form, dz, dy, dx);
                        PbtFid fid = NamedFid('D', name);
                        fid._subtype = axis;
                        fid._index = form;
                        fid._depth = static_cast<int16_t>(dz);
                        fid._height = static_cast<int16_t>(dy);
                        fid._width = static_cast<int16_t>(dx);
                        _fids.push_back(fid);
                    }
}

void Edg3DSample::Create1DFeatures()
{
    // Lengths run 1..r-1. Example: span 11 gives r 5, L 1..4 and 3 × 4 × 4 = 48 fids. A span below
    // 4 makes no fids.
    const int r = _windowSpan / 2;
    for (int direction = 0; direction < 3; ++direction)
        for (int form = 0; form < 4; ++form)
            for (int L = 1; L <= r - 1; ++L) {
                char name[PbtFid::kNameSize];
                std::snprintf(
                    name, sizeof name,
                    "1D features with the gradient direction: type=%i, subtype=%i, index= %i",
                    direction, form, L);
                PbtFid fid = NamedFid('1', name);
                fid._types[0] = direction;
                fid._subtype = form;
                fid._index = L;
                _fids.push_back(fid);
            }
}

void Edg3DSample::CreateCurvatureFeatures()
{
    // Position q in this list is the quantity number that GetCurvatureFeature reads from _index.
    static const char* const kNames[16] = {
        "f_x",  "f_y",  "f_z",  "f_xx", "f_xy",       "f_xz",       "f_yx",     "f_yy",
        "f_yz", "f_zx", "f_zy", "f_zz", "principle1", "principle2", "Gaussian", "mean"};
    for (int q = 0; q < 16; ++q) {
        char name[PbtFid::kNameSize];
        std::snprintf(name, sizeof name, "3D Curvature feature: %s", kNames[q]);
        PbtFid fid = NamedFid('C', name);
        fid._index = q;
        _fids.push_back(fid);
    }
}

void Edg3DSample::CreateShapeIndexAndCurvedness()
{
    // These fids hold only a kind and a name; calculateFeature answers them from the stored
    // _shapeIndex and _curvedness volumes.
    _fids.push_back(NamedFid('S', "Shape index feature"));
    _fids.push_back(NamedFid('V', "curvedness feature"));
}

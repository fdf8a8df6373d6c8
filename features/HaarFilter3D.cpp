/*
 * Lays out the weighted cubes of each Haar filter type and keeps them placed in the sample window.
 * Create and CreateSpecial first zero the stored position. A type builder then fills the cube
 * array from the window origin through CreateCubes, SetWholeBox and SetAxis. MoveTo shifts every
 * cube by the full requested position, the counts are computed, and only then is that position
 * stored. Each builder sets valid to 1, or to 0 through Invalidate when an axis is too short; Free
 * clears it along with the cubes.
 */
#include "features/HaarFilter3D.h"

#include <cassert>
#include <cstdlib>
#include <new>

#include "Public/Allocation.h"

namespace {

constexpr int kAxisX = 0;
constexpr int kAxisY = 1;
constexpr int kAxisZ = 2;

// Sets the bounds of one axis (0 x, 1 y, 2 z) of a cube.
void SetAxis(HaarCube& c, int axis, int lo, int hi)
{
    // The rows follow the axis numbering, so axis 1 writes top and bottom.
    int16_t* bounds[3][2] = {{&c.left, &c.right}, {&c.top, &c.bottom}, {&c.front, &c.back}};
    *bounds[axis][0] = static_cast<int16_t>(lo);
    *bounds[axis][1] = static_cast<int16_t>(hi);
}

// Quadrant orders of types 6 to 8 as (half of axis A, half of axis B), 0 low and 1 high.
constexpr int kOrderPlane[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
// Unlike kOrderPlane, the second cube differs from the first along axis B (z), so IsTooSmall
// compares the z halves for type 8.
constexpr int kOrderXZ[4][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};

constexpr float kHalves[2] = {1.0f, -1.0f};
constexpr float kThirds[3] = {1.0f, -2.0f, 1.0f};

}  // namespace

HaarFilter3D::HaarFilter3D(char t, int f, int tp, int l, int d, int h, int w)
{
    Create(t, f, tp, l, d, h, w);
}

HaarFilter3D::~HaarFilter3D()
{
    HaarFilter3D::Free();
}

HaarFilter3D& HaarFilter3D::operator=(const HaarFilter3D& other)
{
    if (this == &other)
        return *this;
    // The array is reused when the counts match. Otherwise Free zeroes valid, and the copy of
    // valid below restores it.
    CreateCubes(other.numCubes);
    for (int i = 0; i < numCubes; ++i)
        _m_p_cubes[i] = other._m_p_cubes[i];
    type = other.type;
    valid = other.valid;
    front = other.front;
    top = other.top;
    left = other.left;
    depth = other.depth;
    height = other.height;
    width = other.width;
    return *this;
}

void HaarFilter3D::Free()
{
    delete[] _m_p_cubes;
    _m_p_cubes = nullptr;
    numCubes = 0;
    valid = 0;
}

void HaarFilter3D::CreateCubes(int n)
{
    // A matching count keeps the array along with its old cube contents.
    if (n == numCubes && _m_p_cubes != nullptr)
        return;
    Free();
    // n <= 0 leaves no cubes and valid 0.
    if (n <= 0)
        return;
    _m_p_cubes = allocation::NewArray<HaarCube>(n);
    numCubes = static_cast<int16_t>(n);
}

int HaarFilter3D::Create(char t, int f, int tp, int l, int d, int h, int w)
{
    type = static_cast<int8_t>(t);
    // MoveTo shifts by the difference from the stored position, so zeroing the position first
    // makes the shift the full (f, tp, l).
    front = top = left = 0;
    depth = static_cast<int16_t>(d);
    height = static_cast<int16_t>(h);
    width = static_cast<int16_t>(w);
    switch (type) {
    case 0: CreateType0(); break;
    case 1: CreateType1(); break;
    case 2: CreateType2(); break;
    case 3: CreateType3(); break;
    case 4: CreateType4(); break;
    case 5: CreateType5(); break;
    case 6: CreateType6(); break;
    case 7: CreateType7(); break;
    case 8: CreateType8(); break;
    case 9: CreateType9(); break;
    default: break;  // type 10 is built by CreateSpecial only
    }
    MoveTo(f, tp, l);
    // Every cube's count is set here, and a cube with an inverted bound gets 0.
    for (int i = 0; i < numCubes; ++i)
        _m_p_cubes[i].ComputeSize();
    front = static_cast<int16_t>(f);
    top = static_cast<int16_t>(tp);
    left = static_cast<int16_t>(l);
    return valid;
}

int HaarFilter3D::CreateSpecial(int f, int tp, int l, int D, int H, int W, int d, int h, int w)
{
    type = 10;
    front = top = left = 0;
    depth = static_cast<int16_t>(D);
    height = static_cast<int16_t>(H);
    width = static_cast<int16_t>(W);
    // The check returns before any cube is touched. W = 10 with w = 8 passes, leaving one voxel on
    // each side, while w = 9 fails.
    if (H - h < 2 || W - w < 2 || D - d < 2) {
        valid = 0;
        return 0;
    }
    CreateCubes(2);
    SetWholeBox(0, 1.0f);
    HaarCube& inner = _m_p_cubes[1];
    inner.weight = -2.0f;
    // The inner box is centred with any odd voxel on the far side: W = 9, w = 4 gives x0 = 2 and
    // inner x 2..5, leaving 2 voxels before and 3 after.
    const int x0 = (W - w) / 2, y0 = (H - h) / 2, z0 = (D - d) / 2;
    inner.SetBounds(x0, y0, z0, x0 + w - 1, y0 + h - 1, z0 + d - 1);
    MoveTo(f, tp, l);
    _m_p_cubes[0].ComputeSize();
    _m_p_cubes[1].ComputeSize();
    front = static_cast<int16_t>(f);
    top = static_cast<int16_t>(tp);
    left = static_cast<int16_t>(l);
    valid = 1;
    return 1;
}

void HaarFilter3D::MoveTo(int f, int tp, int l)
{
    for (int i = 0; i < numCubes; ++i)
        _m_p_cubes[i].Shift(f - front, tp - top, l - left);
}

int HaarFilter3D::Extent(int axis) const
{
    return axis == kAxisX ? width : (axis == kAxisY ? height : depth);
}

int HaarFilter3D::Invalidate()
{
    // It returns 0 so that builders can return its result directly.
    valid = 0;
    return 0;
}

void HaarFilter3D::SetWholeBox(int i, float w)
{
    _m_p_cubes[i].weight = w;
    _m_p_cubes[i].SetBounds(0, 0, 0, width - 1, height - 1, depth - 1);
}

int HaarFilter3D::CreateSplit(int axis, int parts, const float* weights)
{
    const int n = Extent(axis);
    // An axis shorter than the part count would give an empty part, so the filter is marked
    // invalid and the earlier cubes are kept.
    if (n < parts)
        return Invalidate();
    CreateCubes(parts);
    SetWholeBox(0, weights[0]);
    // Part i runs from i n / parts to (i + 1) n / parts - 1: the last part takes the remainder.
    SetAxis(_m_p_cubes[0], axis, 0, n / parts - 1);
    // Example: n = 7, parts = 3 gives x ranges 0..1, 2..3 and 4..6.
    for (int i = 1; i < parts; ++i) {
        _m_p_cubes[i].weight = weights[i];
        // This copies cube 0's full-window bounds on the other axes, and SetAxis then overwrites
        // only this axis.
        _m_p_cubes[i].CopyPos(_m_p_cubes[0]);
        SetAxis(_m_p_cubes[i], axis, (i * n) / parts, ((i + 1) * n) / parts - 1);
    }
    valid = 1;
    return 1;
}

int HaarFilter3D::CreateQuadrants(int axisA, int axisB, const int order[4][2])
{
    const int na = Extent(axisA), nb = Extent(axisB);
    // Both axes need 2 voxels so that every quadrant is non-empty.
    if (na < 2 || nb < 2)
        return Invalidate();
    CreateCubes(4);
    const float weights[4] = {1.0f, -1.0f, -1.0f, 1.0f};
    SetWholeBox(0, 1.0f);
    for (int i = 0; i < 4; ++i) {
        HaarCube& c = _m_p_cubes[i];
        if (i > 0)
            c.CopyPos(_m_p_cubes[0]);
        c.weight = weights[i];
        const int ha = order[i][0], hb = order[i][1];
        // With na = 5, the low half is 0..1 and the high half is 2..4. With the weights above,
        // diagonal quadrants share a sign.
        SetAxis(c, axisA, ha == 0 ? 0 : na / 2, ha == 0 ? na / 2 - 1 : na - 1);
        SetAxis(c, axisB, hb == 0 ? 0 : nb / 2, hb == 0 ? nb / 2 - 1 : nb - 1);
    }
    valid = 1;
    return 1;
}

int HaarFilter3D::CreateType0()
{
    return CreateSplit(kAxisX, 2, kHalves);
}
int HaarFilter3D::CreateType1()
{
    return CreateSplit(kAxisY, 2, kHalves);
}
int HaarFilter3D::CreateType2()
{
    return CreateSplit(kAxisZ, 2, kHalves);
}
int HaarFilter3D::CreateType3()
{
    return CreateSplit(kAxisX, 3, kThirds);
}
int HaarFilter3D::CreateType4()
{
    return CreateSplit(kAxisY, 3, kThirds);
}
int HaarFilter3D::CreateType5()
{
    return CreateSplit(kAxisZ, 3, kThirds);
}
int HaarFilter3D::CreateType6()
{
    return CreateQuadrants(kAxisX, kAxisY, kOrderPlane);
}
int HaarFilter3D::CreateType7()
{
    return CreateQuadrants(kAxisY, kAxisZ, kOrderPlane);
}
int HaarFilter3D::CreateType8()
{
    return CreateQuadrants(kAxisX, kAxisZ, kOrderXZ);
}

int HaarFilter3D::CreateType9()
{
    // One cube covering the whole window, weight +1.
    CreateCubes(1);
    SetWholeBox(0, 1.0f);
    valid = 1;
    return 1;
}

int HaarFilter3D::IsTooSmall()
{
    // An invalid filter counts as too small, and a single-cube filter never does.
    if (valid == 0)
        return 1;
    if (numCubes <= 1)
        return 0;
    const HaarCube& a = _m_p_cubes[0];
    const HaarCube& b = _m_p_cubes[1];
    // Only cubes 0 and 1 are compared. Halves along z with depth 2, or thirds with depth 3 (z 0..0
    // and 1..1), are flagged here.
    if (a.Depth() == 1 && b.Depth() == 1 && b.front == a.back + 1)
        return 1;
    if (a.Height() == 1 && b.Height() == 1 && b.top == a.bottom + 1)
        return 1;
    if (a.Width() == 1 && b.Width() == 1 && b.left == a.right + 1)
        return 1;
    // Only type 10 goes on to the extent test.
    if (type != 10)
        return 0;
    const int extents[3][2] = {
        {a.Depth(), b.Depth()}, {a.Height(), b.Height()}, {a.Width(), b.Width()}};
    for (const auto& e : extents)
        if (e[0] != e[1] && std::abs(e[0] - e[1]) < 4)
            return 1;
    return 0;
}

void HaarFilter3D::Transform(const Matrix<double>& M, const Point3D<double>& t)
{
    // Only the cubes move, and the filter's stored position and extents stay as they were.
    for (int i = 0; i < numCubes; ++i)
        _m_p_cubes[i].Transform(M, t);
}

void HaarFilter3D::Flipover(int a, int b, int c)
{
    // With M = -I and t = (c - 1, b - 1, a - 1) as (x, y, z), x maps to c - 1 - x. Width c = 10
    // sends a cube at x 0..3 to 6..9.
    Matrix<double> M(3, 3);
    M.Zero();
    for (int i = 0; i < 3; ++i)
        M(i, i) = -1.0;
    Transform(M, Point3D<double>(c - 1, b - 1, a - 1));
}

int HaarFilter3D::Resize(double fz, double fy, double fx)
{
    // Types 0..9 are rebuilt from the scaled position and extents, so the parts again tile the
    // window exactly and the result is valid. Other types scale each bound on its own and return
    // the cube count.
    if (type >= 0 && type <= 9)
        return Create(static_cast<char>(type), IntClose(front * fz), IntClose(top * fy),
                      IntClose(left * fx), IntClose(depth * fz), IntClose(height * fy),
                      IntClose(width * fx));
    auto scaled = [](int16_t v, double f) { return static_cast<int16_t>(IntClose(v * f)); };
    for (int i = 0; i < numCubes; ++i) {
        HaarCube& c = _m_p_cubes[i];
        c.front = scaled(c.front, fz);
        c.back = scaled(c.back, fz);
        c.top = scaled(c.top, fy);
        c.bottom = scaled(c.bottom, fy);
        c.left = scaled(c.left, fx);
        c.right = scaled(c.right, fx);
        c.ComputeSize();
    }
    front = scaled(front, fz);
    top = scaled(top, fy);
    left = scaled(left, fx);
    depth = scaled(depth, fz);
    height = scaled(height, fy);
    width = scaled(width, fx);
    return numCubes;
}

void HaarFilter3D::SetNumCubes(int n, unsigned char)
{
    // n = 2 and n = 3 both give 2 cubes. Only the weights are set, and any other n leaves the
    // filter unchanged.
    static const float kWeights[3] = {1.0f, -2.0f, -2.0f};
    int cubes = 0;
    switch (n) {
    case 1: cubes = 1; break;
    case 2:
    case 3: cubes = 2; break;
    case 4: cubes = 3; break;
    default: return;
    }
    CreateCubes(cubes);
    for (int i = 0; i < cubes; ++i)
        _m_p_cubes[i].weight = kWeights[i];
}

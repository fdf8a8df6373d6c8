/*
 * Keeps one weighted box of a Haar filter. Shift, SetBounds and Transform set its bounds, and
 * ComputeSize refreshes the voxel count from them after each change. Save and Load exchange a
 * fixed little-endian record byte by byte, so a file reads back the same whatever the host's byte
 * order.
 */
#include "features/HaarCube.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <istream>
#include <ostream>

namespace {

void PutInt16(unsigned char* at, int16_t v)
{
    // The low byte goes first: -2 becomes 0xfffe and is written as 0xfe, 0xff.
    const uint16_t u = static_cast<uint16_t>(v);
    at[0] = static_cast<unsigned char>(u & 0xff);
    at[1] = static_cast<unsigned char>(u >> 8);
}

int16_t GetInt16(const unsigned char* at)
{
    // The bytes are combined as unsigned and then cast, so 0xfe, 0xff reads back as -2.
    return static_cast<int16_t>(static_cast<uint16_t>(at[0] | (at[1] << 8)));
}

void PutFloat32(unsigned char* at, float v)
{
    uint32_t u = 0;
    // memcpy moves the float's bits into an integer without aliasing, and the bytes are then
    // written low first.
    std::memcpy(&u, &v, sizeof u);
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<unsigned char>((u >> (8 * i)) & 0xff);
}

float GetFloat32(const unsigned char* at)
{
    uint32_t u = 0;
    for (int i = 0; i < 4; ++i)
        u |= static_cast<uint32_t>(at[i]) << (8 * i);
    float v = 0.0f;
    std::memcpy(&v, &u, sizeof v);
    return v;
}

}  // namespace

HaarCube& HaarCube::operator=(const HaarCube& other)
{
    // The weight is copied along with the position, which CopyPos alone leaves out.
    if (this != &other) {
        CopyPos(other);
        weight = other.weight;
    }
    return *this;
}

void HaarCube::CopyPos(const HaarCube& other)
{
    left = other.left;
    right = other.right;
    top = other.top;
    bottom = other.bottom;
    front = other.front;
    back = other.back;
    size = other.size;
}

void HaarCube::SetBounds(int x0, int y0, int z0, int x1, int y1, int z1)
{
    left = static_cast<int16_t>(x0);
    top = static_cast<int16_t>(y0);
    front = static_cast<int16_t>(z0);
    right = static_cast<int16_t>(x1);
    bottom = static_cast<int16_t>(y1);
    back = static_cast<int16_t>(z1);
}

void HaarCube::ComputeSize()
{
    // A box of x 0..3, y 0..1, z 0..0 gives 4 x 2 x 1 = 8. Any inverted axis gives 0 rather than a
    // negative or wrong product.
    if (right >= left && bottom >= top && back >= front)
        size = Width() * Height() * Depth();
    else
        size = 0;
}

void HaarCube::Shift(int dz, int dy, int dx)
{
    front = static_cast<int16_t>(front + dz);
    back = static_cast<int16_t>(back + dz);
    top = static_cast<int16_t>(top + dy);
    bottom = static_cast<int16_t>(bottom + dy);
    left = static_cast<int16_t>(left + dx);
    right = static_cast<int16_t>(right + dx);
}

void HaarCube::Get8Corners(Point3D<short>* corners) const
{
    // An inclusive box sum over an integral volume subtracts the prefix that ends just before the
    // box, so the lower corner sits one voxel before each start bound. A box starting at 0
    // therefore asks for -1.
    const short l = static_cast<short>(left - 1), t = static_cast<short>(top - 1),
                f = static_cast<short>(front - 1);
    corners[0].Set(l, t, f);
    corners[1].Set(right, t, f);
    corners[2].Set(l, bottom, f);
    corners[3].Set(l, t, back);
    corners[4].Set(right, bottom, f);
    corners[5].Set(l, bottom, back);
    corners[6].Set(right, t, back);
    corners[7].Set(right, bottom, back);
}

void HaarCube::Transform(const Matrix<double>& M, const Point3D<double>& t)
{
    // The extremes let the first mapped corner set both bounds.
    int lo[3] = {INT_MAX, INT_MAX, INT_MAX};
    int hi[3] = {INT_MIN, INT_MIN, INT_MIN};
    const double xs[2] = {double(left), double(right)};
    const double ys[2] = {double(top), double(bottom)};
    const double zs[2] = {double(front), double(back)};
    const double shift[3] = {t.x(), t.y(), t.z()};
    for (double z : zs)
        for (double y : ys)
            for (double x : xs) {
                const double p[3] = {x, y, z};
                for (int i = 0; i < 3; ++i) {
                    const double mapped =
                        M.Data(i, 0) * p[0] + M.Data(i, 1) * p[1] + M.Data(i, 2) * p[2] + shift[i];
                    // Each mapped coordinate is rounded, and the min and max over all eight
                    // corners keep left <= right even when M flips an axis. For example, swapping
                    // x and y turns x 0..3, y 0..1 into x 0..1, y 0..3.
                    const int r = IntClose(mapped);
                    lo[i] = std::min(lo[i], r);
                    hi[i] = std::max(hi[i], r);
                }
            }
    SetBounds(lo[0], lo[1], lo[2], hi[0], hi[1], hi[2]);
    ComputeSize();
}

void HaarCube::Save(std::ostream& out) const
{
    unsigned char record[kRecordBytes] = {};
    const int16_t bounds[6] = {left, right, top, bottom, front, back};
    for (int i = 0; i < 6; ++i)
        PutInt16(record + 2 * i, bounds[i]);
    PutFloat32(record + 12, weight);
    PutInt16(record + 16, static_cast<int16_t>(size));
    out.write(reinterpret_cast<const char*>(record), kRecordBytes);
}

void HaarCube::Load(std::istream& in)
{
    unsigned char record[kRecordBytes] = {};
    in.read(reinterpret_cast<char*>(record), kRecordBytes);
    // A short read sets failbit before anything is decoded, so the cube keeps its old values.
    if (in.gcount() != kRecordBytes) {
        in.setstate(std::ios::failbit);
        return;
    }
    // The order matches Save's record layout.
    int16_t* bounds[6] = {&left, &right, &top, &bottom, &front, &back};
    for (int i = 0; i < 6; ++i)
        *bounds[i] = GetInt16(record + 2 * i);
    weight = GetFloat32(record + 12);
    size = GetInt16(record + 16);
}

// The spatial fields of a NIfTI-1 header and the one rule of whether its coded transforms can
// place the voxel grid, shared by every reader that places or carries a NIfTI-1 grid.
#ifndef HEADERCHECK_TRANSFORMS_H
#define HEADERCHECK_TRANSFORMS_H

#include <cstdint>
#include <string>

namespace headercheck {

// The quaternion form (qform) and the affine rows (sform) with their codes, the handedness
// factor of the quaternion form (pixdim[0]) and the units byte, in the machine's byte order.
struct Transforms
{
    int16_t qformCode = 0;
    int16_t sformCode = 0;
    float quatern[3] = {0.0f, 0.0f, 0.0f};  // b, c, d
    float qoffset[3] = {0.0f, 0.0f, 0.0f};
    float qfac = 1.0f;  // below 0: the third axis is mirrored in the quaternion form
    float srow[3][4] = {
        {0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f}};
    uint8_t xyztUnits = 0;
};

// Byte positions of those fields in the 348-byte record.
constexpr size_t kPixdim0Offset = 76;
constexpr size_t kXyztUnitsOffset = 123;
constexpr size_t kQformCodeOffset = 252;
constexpr size_t kSformCodeOffset = 254;
constexpr size_t kQuaternOffset = 256;  // quatern_b, _c, _d
constexpr size_t kQoffsetOffset = 268;  // qoffset_x, _y, _z
constexpr size_t kSrowOffset = 280;     // srow_x, srow_y, srow_z, four floats each

// Why the affine rows cannot place voxels (a value that is not finite, a row of zeros, axes that
// (nearly) lie in a plane), naming the field; "" when they can.
std::string SformDefect(const float srow[3][4]);

// Why the quaternion form cannot place voxels (a quaternion or offset value that is not finite),
// naming the field; "" when it can.
std::string QformDefect(const Transforms& transforms);

// What a reader makes of a header whose coded transform (code above 0) cannot place the grid:
// the other transform places it (the sform first, then the qform), with a warning naming the
// field, or, when no coded transform can, the header is refused naming it. Both empty for a
// header whose coded transforms can all place the grid (or that has none).
struct TransformCheck
{
    std::string refusal;
    std::string warning;
};
TransformCheck CheckTransforms(const Transforms& transforms);

}  // namespace headercheck

#endif

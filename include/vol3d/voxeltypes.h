// Voxel element types of the volume library and the names of their type ids.
#pragma once

#include <cstdint>

// Colour voxel: three 8-bit channels with no gap between voxels.
struct rgb8
{
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
};

// 32 one-bit voxels packed into a word; rows of a bit volume are padded to whole words.
// Bit k of a row lives in word k / 32 at bit position k % 32.
struct VBit
{
    uint32_t word;
};

// A 3-vector voxel.
struct DSPoint
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

// Eigen-decomposition voxel of a 3x3 tensor: twelve floats handled only as a whole.
struct Eigenstate3x3f
{
    float component[12] = {};
};

// A 3x3 tensor voxel, row-major.
template <class T>
struct Tensor3x3
{
    T m[9] = {};
};

static_assert(sizeof(rgb8) == 3, "rgb8 voxels are packed");
static_assert(sizeof(VBit) == 4, "VBit is one 32-bit word");
static_assert(sizeof(DSPoint) == 12, "DSPoint is three floats");
static_assert(sizeof(Eigenstate3x3f) == 48, "Eigenstate3x3f is twelve floats");
static_assert(sizeof(Tensor3x3<float>) == 36, "Tensor3x3<float> is nine floats");

// Name of a voxel type id ("uint8", "sint16", "tensor3x3f", ...; "unknown" for ids without one).
const char* duffTypeName(int typeId);

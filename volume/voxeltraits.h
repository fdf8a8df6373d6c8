// Per-voxel-type constants of the volume library: type ids, header codes and byte layout.
#pragma once

// Internal header: volume_internals defines this for the library, its programs and its tests.
#ifndef NEURAKIT_VOLUME_INTERNALS
#error "internal header of the volume library: use its public headers instead"
#endif

#include <climits>
#include <cstdint>
#include <type_traits>

#include "vol3d/vol3d.h"

namespace vol3d_detail {

// Elements a volume of x, y, z voxels holds (packed words for bit volumes); -1 when an extent
// is negative or the count exceeds the 32-bit capacity.
template <class T>
int64_t elementsFor(int x, int y, int z)
{
    if (x < 0)
        return -1;
    return std::is_same<T, VBit>::value ? boundedProduct(y, z, vbitWordsPerRow(x), INT_MAX)
                                        : boundedProduct(x, y, z, INT_MAX);
}

// Prints the volume template's " Allocation failed." line on standard output.
void reportAllocationFailure();

// duffId: the library's type id as reported by duffTypeID(); analyzeCode: datatype written to
// Analyze headers; niftiCode: datatype written to NIfTI-1 headers; bits: bitpix;
// glmin/glmax: header constants; swapBytes: size of one component swapped for the other byte order.
template <class T>
struct VoxelTraits;

#define VOL3D_VOXEL_TRAITS(T, duff, analyze, nifti, nbits, lo, hi, swap) \
    template <>                                                          \
    struct VoxelTraits<T>                                                \
    {                                                                    \
        static constexpr int duffId = duff;                              \
        static constexpr int analyzeCode = analyze;                      \
        static constexpr int niftiCode = nifti;                          \
        static constexpr int bits = nbits;                               \
        static constexpr int glmin = lo;                                 \
        static constexpr int glmax = hi;                                 \
        static constexpr int swapBytes = swap;                           \
    };

// NIfTI-1 stores the unsigned 16/32-bit and signed 8-bit types under their own codes;
// Analyze 7.5 keeps the twin's code and tells the 16-bit types apart by glmax.
VOL3D_VOXEL_TRAITS(unsigned char, 0, 2, 2, 8, 0, 255, 1)
VOL3D_VOXEL_TRAITS(signed char, 1, 2, 256, 8, 0, 0, 1)
VOL3D_VOXEL_TRAITS(unsigned short, 2, 4, 512, 16, 0, 65535, 2)
VOL3D_VOXEL_TRAITS(short, 3, 4, 4, 16, 0, 32767, 2)
VOL3D_VOXEL_TRAITS(unsigned int, 4, 8, 768, 32, 0, 0, 4)
VOL3D_VOXEL_TRAITS(int, 5, 8, 8, 32, 0, 0, 4)
VOL3D_VOXEL_TRAITS(float, 6, 16, 16, 32, 0, 0, 4)
VOL3D_VOXEL_TRAITS(double, 7, 64, 64, 64, 0, 0, 8)
VOL3D_VOXEL_TRAITS(rgb8, 8, 128, 128, 24, 0, 0, 1)
VOL3D_VOXEL_TRAITS(VBit, -1, 1, 1, 32, 0, 0, 4)
VOL3D_VOXEL_TRAITS(DSPoint, -1, 0, 0, 96, 0, 0, 4)
VOL3D_VOXEL_TRAITS(Eigenstate3x3f, 21, 0, 0, 384, 0, 0, 4)
VOL3D_VOXEL_TRAITS(Tensor3x3<float>, -1, 0, 0, 288, 0, 0, 4)

#undef VOL3D_VOXEL_TRAITS

}  // namespace vol3d_detail

// Applies M to each of the thirteen voxel types.
#define VOL3D_FOR_EACH_VOXEL_TYPE(M) \
    M(unsigned char)                 \
    M(signed char)                   \
    M(unsigned short)                \
    M(short)                         \
    M(unsigned int)                  \
    M(int)                           \
    M(float)                         \
    M(double)                        \
    M(rgb8)                          \
    M(VBit)                          \
    M(DSPoint)                       \
    M(Eigenstate3x3f)                \
    M(Tensor3x3<float>)

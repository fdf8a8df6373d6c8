// Small routines on the library's 16-bit volumes and their descriptions. None prints.
#pragma once

#include "registration/rgl_types.h"

#include <cstddef>

// XOR of the voxel block read as 32-bit host-order words (x_dim*y_dim*2*z_dim bytes rounded
// down to a multiple of 4); the upper half of the result is 0.
unsigned long RGL_hash(RGL_Pixels*** volume, const RGL_Key_info* stats);

// 1 when the dimensions are equal, the voxel sizes agree within 0.0001 and all voxels are equal.
RGL_Boolean RGL_identical(RGL_Pixels*** volume1, const RGL_Key_info* stats1, RGL_Pixels*** volume2,
                          const RGL_Key_info* stats2);

// The largest voxel value (0 for an all-zero volume).
RGL_Pixels RGL_maxvoxel(RGL_Pixels*** volume, const RGL_Key_info* stats);

// 0 when x_dim, y_dim and z_dim agree; else 701 RGL_INFO_DIM_MISMATCH_ERROR.
RGL_Error RGL_same_dim(const RGL_Key_info* stats1, const RGL_Key_info* stats2);

// 0 when the voxel sizes differ by at most 0.0001 each; else 702 RGL_INFO_SIZE_MISMATCH_ERROR.
RGL_Error RGL_same_size(const RGL_Key_info* stats1, const RGL_Key_info* stats2);

// Sets every voxel to 0.
void RGL_zeros(RGL_Pixels*** volume, const RGL_Key_info* stats);

// Reverses in place the byte order of `elements` consecutive elements of 2*byte_pairs bytes.
void RGL_swapbytes(void* array, const size_t byte_pairs, const size_t elements);

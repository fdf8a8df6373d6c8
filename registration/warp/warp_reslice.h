// Shared walk of the two warp reslicers: checks, allocation and the voxel loop.
#pragma once

// Internal header: only the library, its tests and benchmarks define this (registration_internals).
#ifndef NEURAKIT_REGISTRATION_INTERNALS
#error "internal header of the registration library: use its public headers instead"
#endif

#include "registration/rgl_types.h"

namespace rgl_warp {

// Output volume and term scratch for a warp reslice of `terms` terms; prints the unit's
// message, sets *errcode and returns false on failure: 700 for a zero dimension, 719 when a
// plane-by-plane reslice would read planes the input lacks, 1 for an allocation failure.
// On success `out` is zero-filled.
struct WarpResliceBuffers {
    RGL_Pixels*** out = nullptr;
    double* dx = nullptr;
};
bool prepare_warp_reslice(const char* unit, const RGL_Key_info* stats,
                          const RGL_Key_info* new_stats, unsigned terms, bool planewise,
                          WarpResliceBuffers& buffers, RGL_Error* errcode);

// Inside test of a warped position on an axis of `dim` voxels: 0 <= p <= dim - 1 (false for NaN).
inline bool within_axis(double p, unsigned dim)
{
    return p >= 0.0 && p <= static_cast<double>(dim) - 1.0;
}

}  // namespace rgl_warp

// Shared part of RGL_zoom and RGL_zoom2D: the cubic-voxel description and the resampling.
#pragma once

// Internal header: only the library, its tests and benchmarks define this (registration_internals).
#ifndef NEURAKIT_REGISTRATION_INTERNALS
#error "internal header of the registration library: use its public headers instead"
#endif

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "registration/rgl_reslice.h"
#include "registration/rgl_types.h"

namespace rgl_zoom {

// One axis of the new description: resampled to the edge m unless its size is within 0.0001
// of m. Returns the factor m/s of the resampling matrix (1 when the axis is copied). The first
// voxel keeps its place and the axis never reaches beyond the old one.
inline double cubic_axis(unsigned int dim, double size, double m, unsigned int* new_dim,
                         double* new_size)
{
    if (!(std::fabs(size - m) > 0.0001)) {
        *new_dim = dim;
        *new_size = size;
        return 1.0;
    }
    const double extent = std::floor((static_cast<double>(dim) - 1.0) * size / m + 1.0 + DBL_MIN);
    // An empty axis, or one too long to count, gets dimension 0, which the reslicer refuses.
    *new_dim = dim > 0 && extent <= 4294967295.0 ? static_cast<unsigned int>(extent) : 0u;
    *new_size = m;
    return m / size;
}

// Fills new_stats for cubic voxels (x and y always, z when `zoom_z`) and returns the factors.
inline void cubic_description(const RGL_Key_info* stats, RGL_Key_info* new_stats, bool zoom_z,
                              double factor[3])
{
    const double m = std::min(std::min(stats->x_size, stats->y_size), stats->z_size);
    new_stats->bits = stats->bits;
    factor[0] = cubic_axis(stats->x_dim, stats->x_size, m, &new_stats->x_dim, &new_stats->x_size);
    factor[1] = cubic_axis(stats->y_dim, stats->y_size, m, &new_stats->y_dim, &new_stats->y_size);
    if (zoom_z) {
        factor[2] =
            cubic_axis(stats->z_dim, stats->z_size, m, &new_stats->z_dim, &new_stats->z_size);
    } else {
        new_stats->z_dim = stats->z_dim;
        new_stats->z_size = stats->z_size;
        factor[2] = 1.0;
    }
}

// New voxel (i, j, k) takes the trilinear value of the old volume at the factored position.
inline RGL_Pixels*** resample(RGL_Pixels*** volume, const RGL_Key_info* stats,
                              RGL_Key_info* new_stats, const double factor[3], RGL_Error* errcode)
{
    double f[4][4] = {};
    for (int a = 0; a < 3; ++a)
        f[a][a] = factor[a];
    f[3][3] = 1.0;
    double* rows[4] = {f[0], f[1], f[2], f[3]};
    return RGL_r_affine_lin(volume, stats, new_stats, rows, 1.0, errcode);
}

}  // namespace rgl_zoom

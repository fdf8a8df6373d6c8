// The walk shared by the matrix reslicers: checks, output allocation and the output grid
// traversal with incrementally stepped input coordinates and the row cut-off.
#pragma once

// Internal header: only the library, its tests and benchmarks define this (registration_internals).
#ifndef NEURAKIT_REGISTRATION_INTERNALS
#error "internal header of the registration library: use its public headers instead"
#endif

#include "registration/rgl_interp.h"
#include "registration/rgl_types.h"

namespace rgl_matrix {

// Column 3 exactly (0, 0, 0, 1).
bool is_affine(double** es);

// Prints "Invalid volume dimension" after the unit's prefix and sets 700 when a dimension of
// either description is 0.
bool dimensions_valid(const char* unit, int line, const RGL_Key_info* stats,
                      const RGL_Key_info* new_stats, RGL_Error* errcode);

// Zero-filled output volume of the dimensions of new_stats, or null after the unit's
// allocation message with *errcode 1.
RGL_Pixels*** allocate_output(const char* unit, int line, const RGL_Key_info* new_stats,
                              RGL_Error* errcode);

// The perspective windowed-sinc reslicers: checks, then every inside voxel from the point
// interpolator `interp` with the half-widths `window` (in the interpolator's axis order).
RGL_Pixels*** reslice_with_interpolator(const char* unit, RGL_Pixels*** volume,
                                        const RGL_Key_info* stats, const RGL_Key_info* new_stats,
                                        double** es, double scale, const unsigned* window,
                                        RGL_Interp3D interp, RGL_Error* errcode);

// Walks with perspective division, or without it for an affine matrix: T is then exactly 1 at
// every voxel (its steps are all 0), so X/T is X and the results are the same.
template <class Sample>
void walk_any(double** es, const RGL_Key_info* stats, const RGL_Key_info* new_stats,
              RGL_Pixels*** out, Sample sample);

// Visits the output grid, planes k outermost, rows j, voxels i innermost. Plane k starts at
// plane k - 1 plus row 2 (plane 0 at row 3), row j at row j - 1 plus row 1, voxel i at voxel
// i - 1 plus row 0. The input position is (X, Y, Z), or (X/T, Y/T, Z/T) with Perspective.
// Inside positions (0 <= p <= dim - 1 on every axis) get sample(px, py, pz); once a row has been
// inside, its first outside voxel ends the row.
template <bool Perspective, class Sample>
void walk(double** es, const RGL_Key_info* stats, const RGL_Key_info* new_stats, RGL_Pixels*** out,
          Sample sample)
{
    constexpr int n = Perspective ? 4 : 3;
    const double x_max = double(stats->x_dim) - 1.0;
    const double y_max = double(stats->y_dim) - 1.0;
    const double z_max = double(stats->z_dim) - 1.0;
    double plane[4];
    for (int c = 0; c < n; ++c)
        plane[c] = es[3][c];
    for (unsigned k = 0; k < new_stats->z_dim; ++k) {
        if (k > 0)
            for (int c = 0; c < n; ++c)
                plane[c] += es[2][c];
        double row[4];
        for (int c = 0; c < n; ++c)
            row[c] = plane[c];
        for (unsigned j = 0; j < new_stats->y_dim; ++j) {
            if (j > 0)
                for (int c = 0; c < n; ++c)
                    row[c] += es[1][c];
            double v[4];
            for (int c = 0; c < n; ++c)
                v[c] = row[c];
            RGL_Pixels* out_row = out[k][j];
            bool entered = false;
            for (unsigned i = 0; i < new_stats->x_dim; ++i) {
                if (i > 0)
                    for (int c = 0; c < n; ++c)
                        v[c] += es[0][c];
                double px = v[0], py = v[1], pz = v[2];
                if constexpr (Perspective) {
                    px = v[0] / v[3];
                    py = v[1] / v[3];
                    pz = v[2] / v[3];
                }
                if (px >= 0.0 && px <= x_max && py >= 0.0 && py <= y_max && pz >= 0.0 &&
                    pz <= z_max) {
                    out_row[i] = sample(px, py, pz);
                    entered = true;
                } else if (entered) {
                    break;
                }
            }
        }
    }
}

template <class Sample>
void walk_any(double** es, const RGL_Key_info* stats, const RGL_Key_info* new_stats,
              RGL_Pixels*** out, Sample sample)
{
    if (is_affine(es))
        walk<false>(es, stats, new_stats, out, sample);
    else
        walk<true>(es, stats, new_stats, out, sample);
}

}  // namespace rgl_matrix

// Shared walk of the two warp reslicers: checks, allocation and the voxel loop.
#pragma once

// Internal header: only the library, its tests and benchmarks define this (registration_internals).
#ifndef NEURAKIT_REGISTRATION_INTERNALS
#error "internal header of the registration library: use its public headers instead"
#endif

#include <cmath>
#include <type_traits>

#include "registration/rgl_alloc.h"
#include "registration/rgl_interp.h"
#include "registration/rgl_types.h"
#include "registration/rgl_warp.h"
#include "warp/warp_terms.h"

namespace rgl_warp {

// Output volume and term scratch for a warp reslice of `terms` terms; prints the unit's
// message, sets *errcode and returns false on failure: 700 for a zero dimension, 719 when a
// plane-by-plane reslice would read planes the input lacks, 1 for an allocation failure.
// On success `out` is zero-filled.
struct WarpResliceBuffers
{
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

// The reslice through a warp of valid `order` with `Dims` warped axes: 3, or 2 for the
// plane-by-plane reslice that samples output plane k from input plane k. Each output voxel is
// mapped through the warp's terms and, where the position lies inside the input, takes the
// value of `interp` there; the rest stay 0. Failures as prepare_warp_reslice reports them.
template <unsigned Dims>
RGL_Pixels*** reslice_through_warp(const char* unit, RGL_Pixels*** volume,
                                   const RGL_Key_info* stats, const RGL_Key_info* new_stats,
                                   double** es, double scale, unsigned order,
                                   const unsigned* window,
                                   std::conditional_t<Dims == 3, RGL_Interp3D, RGL_Interp2D> interp,
                                   RGL_Error* errcode)
{
    static_assert(Dims == 2 || Dims == 3, "warps are 2-D or 3-D");
    const unsigned terms = RGL_warp_term_count(order, Dims);
    WarpResliceBuffers buffers;
    if (!prepare_warp_reslice(unit, stats, new_stats, terms, Dims == 2, buffers, errcode))
        return nullptr;

    const double pi = 2.0 * std::acos(0.0);
    const TermTable& table = Dims == 3 ? terms_3D() : terms_2D();
    double* dx = buffers.dx;
    for (unsigned k = 0; k < new_stats->z_dim; ++k) {
        for (unsigned j = 0; j < new_stats->y_dim; ++j) {
            RGL_Pixels* out_row = buffers.out[k][j];
            for (unsigned i = 0; i < new_stats->x_dim; ++i) {
                // A 2-D term table never reads the third coordinate.
                const double point[3] = {double(i), double(j), double(k)};
                term_values(table, terms, point, dx);
                double p[Dims];
                if constexpr (Dims == 3) {
                    term_sums_3D(dx, es, terms, p);
                    if (within_axis(p[0], stats->x_dim) && within_axis(p[1], stats->y_dim) &&
                        within_axis(p[2], stats->z_dim))
                        out_row[i] = interp(stats, volume, p[0], p[1], p[2], scale, window, pi);
                } else {
                    term_sums_2D(dx, es, terms, p);
                    if (within_axis(p[0], stats->x_dim) && within_axis(p[1], stats->y_dim))
                        out_row[i] = interp(stats, volume, p[0], p[1], k, scale, window, pi);
                }
            }
        }
    }
    RGL_free_1(dx);
    *errcode = 0;
    return buffers.out;
}

}  // namespace rgl_warp

// Polynomial warps of order 0 to 12 in 2-D and 3-D: evaluation at a point (with the values of
// every polynomial term) and reslicing of a volume through a warp with a point interpolator.
#pragma once

#include "registration/rgl_interp.h"
#include "registration/rgl_types.h"

// Highest polynomial order the library evaluates.
constexpr unsigned RGL_MAX_WARP_ORDER = 12;

// Number of terms of a warp of `order` with `coord` coordinates (2 or 3):
// (n+1)(n+2)/2 in 2-D, (n+1)(n+2)(n+3)/6 in 3-D; 0 for an unsupported order or dimension.
unsigned RGL_warp_term_count(unsigned order, unsigned coord);

// Evaluates the 3-D warp es (rows x', y', z') at (i1, j1, k1). Terms are grouped by degree,
// then by the power of z, then of y, ascending: 1, x, y, z, x^2, xy, y^2, xz, yz, z^2, ...
// dx receives every term value. Order above 12: outputs -10000 and 715.
RGL_Error RGL_warp3D(double** es, double i1, double j1, double k1, double* i_new, double* j_new,
                     double* k_new, unsigned order, double* dx);

// The same in 2-D (rows x', y'; terms 1, x, y, x^2, xy, y^2, ...).
RGL_Error RGL_warp2D(double** es, double i1, double j1, double* i_new, double* j_new,
                     unsigned order, double* dx);

// Reslices `volume` (described by `stats`) into a new volume of the dimensions of `new_stats`:
// output voxel (i, j, k) takes interp3D at the warped position, or 0 outside the input.
// Null with *errcode set on failure (715, 700, 1).
RGL_Pixels*** RGL_r_warp_3D(RGL_Pixels*** volume, const RGL_Key_info* stats,
                            const RGL_Key_info* new_stats, double** es, double scale,
                            unsigned order, const unsigned* window, RGL_Interp3D interp3D,
                            RGL_Error* errcode);

// 2-D form: output plane k is sampled from input plane k, so the input must have at least as
// many planes as the output (else 719).
RGL_Pixels*** RGL_r_warp_2D(RGL_Pixels*** volume, const RGL_Key_info* stats,
                            const RGL_Key_info* new_stats, double** es, double scale,
                            unsigned order, const unsigned* window, RGL_Interp2D interp2D,
                            RGL_Error* errcode);

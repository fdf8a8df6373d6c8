// The engine shared by the scanline reslicers: factoring of the affine map into line passes,
// the doubling and line passes over single-precision intermediate volumes, and the output.
#pragma once

// Internal header: only the library, its tests and benchmarks define this (registration_internals).
#ifndef NEURAKIT_REGISTRATION_INTERNALS
#error "internal header of the registration library: use its public headers instead"
#endif

#include "registration/rgl_types.h"

namespace rgl_scan {

enum class LineMethod { Chirp, Sinc, WindowedSinc };

// Where a reslicer reports each failure: its unit, the source line of each check and its
// allocation message.
struct Diagnostics
{
    const char* unit;
    int affine_line;
    int dims_line;
    int pivot1_line;
    int pivot2_line;
    int alloc_line;
    const char* alloc_message;
};

// One reslicer: its line interpolator and the roles of the axes (0 x, 1 y, 2 z): P resampled
// first and never doubled, Q resampled second and doubled, L last; `planar` reslicers
// interpolate L linearly at the end, the others double L and resample it by a third pass.
struct Plan
{
    LineMethod method;
    int P, Q, L;
    bool planar;
    unsigned kern[3];  // windowed-sinc half-widths per input axis x, y, z
    Diagnostics diag;
};

RGL_Pixels*** scanline_reslice(const Plan& plan, RGL_Pixels*** volume, const RGL_Key_info* stats,
                               const RGL_Key_info* new_stats, double** es, double scale,
                               RGL_Error* errcode);

}  // namespace rgl_scan

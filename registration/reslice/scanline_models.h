// The scanline interpolation models of RGL_do_reslice (6, 7 and 10-13), reached through one
// calling convention so that the driver can hold any of them.
#pragma once

// Internal header: only the library, its tests and benchmarks define this (registration_internals).
#ifndef NEURAKIT_REGISTRATION_INTERNALS
#error "internal header of the registration library: use its public headers instead"
#endif

#include "registration/rgl_types.h"

namespace rgl_driver {

// A scanline reslicer; `window` holds the x, y, z half-widths (only model 6 reads them).
typedef RGL_Pixels*** (*ScanlineReslicer)(RGL_Pixels*** volume, const RGL_Key_info* stats,
                                          RGL_Key_info* new_stats, double** es, double scale,
                                          const unsigned* window, RGL_Error* errcode);

// The reslicer of scanline model `interp`, or null when the library does not provide it.
ScanlineReslicer scanline_reslicer(unsigned interp);

}  // namespace rgl_driver

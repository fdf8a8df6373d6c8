// Opening a file handed in for reading: without blocking on a FIFO or device, refused unless
// it is a regular file, and read only through the descriptor that open returned.
#pragma once

// Internal header: only the library, its tests and benchmarks define this (registration_internals).
#ifndef NEURAKIT_REGISTRATION_INTERNALS
#error "internal header of the registration library: use its public headers instead"
#endif

#include "registration/rgl_types.h"

#include <cstdio>

namespace rgl_detail {

// The stream of the regular file `name` ("rb"); null when it can't be opened, *code then 1 when
// memory ran out, else the probe's code for the name (RGL_fprobr: 105 for a FIFO or device), or
// 117.
std::FILE* open_for_reading(const char* name, RGL_Error* code);

}  // namespace rgl_detail

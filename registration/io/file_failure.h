// The message of a file that could not be probed, opened or written, told apart from memory
// running out (code 1), which is reported as such and never as a problem of the file.
#pragma once

// Internal header: only the library, its tests and benchmarks define this (registration_internals).
#ifndef NEURAKIT_REGISTRATION_INTERNALS
#error "internal header of the registration library: use its public headers instead"
#endif

#include "registration/rgl_types.h"

namespace rgl_detail {

// `failure` (a format whose one argument is the file's name), or, when `code` says memory ran
// out, "memory allocation failure related to %s", ending with a newline where `failure` does.
__attribute__((format_arg(2))) const char* file_failure_message(RGL_Error code,
                                                                const char* failure);

}  // namespace rgl_detail

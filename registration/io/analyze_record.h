// Byte layout of the 348-byte Analyze 7.5 header record.
#pragma once

// Internal header: only the library, its tests and benchmarks define this (registration_internals).
#ifndef NEURAKIT_REGISTRATION_INTERNALS
#error "internal header of the registration library: use its public headers instead"
#endif

#include "registration/rgl_analyze.h"

namespace rgl_detail {

// Reads the used fields of a header record, reversing their bytes when `reversed`.
RGL_hdr decode_header(const unsigned char* bytes, bool reversed);

// Writes the used fields in host byte order into a zeroed record of RGL_HDR_SIZE bytes;
// `descrip` is copied up to its first NUL, at most 79 characters.
void encode_header(const RGL_hdr& header, unsigned char* bytes);

}  // namespace rgl_detail

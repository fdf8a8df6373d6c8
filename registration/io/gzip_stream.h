// A read stream of the decompressed data of a gzip file, decompressed in process.
#pragma once

// Internal header: only the library, its tests and benchmarks define this (registration_internals).
#ifndef NEURAKIT_REGISTRATION_INTERNALS
#error "internal header of the registration library: use its public headers instead"
#endif

#include "registration/rgl_types.h"

#include <cstdint>
#include <cstdio>

namespace rgl_detail {

// Opens `path` (a gzip file) as a FILE* delivering its decompressed bytes; the file is opened
// once, without blocking (open_for_reading). Reading stops short when the data is corrupt or
// ends early; fclose then fails. Null with *errcode set: 201 when the file is not gzip data,
// the probe's code when it cannot be opened (105 a FIFO or device), 1 when memory runs out.
FILE* open_gzip_stream(const char* path, RGL_Error* errcode);

// The bytes a stream of RGL_fopen_decompress(infile) announces before it is read: a plain
// file's size, or for a decompressed infile.gz the size its gzip trailer gives (modulo 2^32,
// and never more than deflate's largest expansion of the compressed size), read from the
// stream's own descriptor. 0 when unknown. A reader sizes its buffers from this and verifies
// it by reading.
uint64_t announced_size(FILE* stream, RGL_Boolean compressed, const char* infile);

// Reads up to `limit` bytes of `stream` into a buffer (free with std::free) that starts at
// `announced` bytes (at most `limit`) and grows only after the stream has delivered more than
// it holds, so that a stream which ends early never costs much more memory than it gave.
// *got is the count read. Null only when memory runs out.
unsigned char* read_growing(FILE* stream, uint64_t limit, uint64_t announced, uint64_t* got);

}  // namespace rgl_detail

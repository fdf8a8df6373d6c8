// A read stream of the decompressed data of a gzip file, decompressed in process.
#pragma once

#include "registration/rgl_types.h"

#include <cstdio>

namespace rgl_detail {

// Opens `path` (a gzip file) as a FILE* delivering its decompressed bytes. Reading stops short
// when the data is corrupt or ends early; fclose then fails. Null with *errcode set: 201 when
// the file is not gzip data, 117 when it cannot be opened, 1 when memory runs out.
FILE* open_gzip_stream(const char* path, RGL_Error* errcode);

}  // namespace rgl_detail

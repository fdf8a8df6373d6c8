// File access probes: may a file (or an Analyze pair) be read or written? They decide from
// stat/lstat data and the permission bits, never open the file, and print nothing except
// allocation failures; the caller reports the code.
#pragma once

#include "registration/rgl_types.h"

// Removes, in place, a final ".img" or ".hdr" of the last path component, with a ".gz"
// after it; x.IMG, x.img.bak and .img stay as they are.
void RGL_clip_suffix(char* filename);

// 0 when `filename` is a regular file (or a link to one) that the permission bits let this
// process read; else a code of 100-119.
RGL_Error RGL_fprobr(const char* filename);

// 0 when `filename` may be written: an existing one only with `ow` and write permission, a
// new one when its directory exists and is writable; else a code of 400-418, or 1.
RGL_Error RGL_fprobw(const char* filename, const RGL_Boolean ow);

// 0 when the Analyze pair named by `infile` can be read; a compressed image counts only
// when `decompressable_read` is non-zero (else 209).
RGL_Error RGL_load_probr(const char* infile, const RGL_Boolean decompressable_read);

// 0 when the Analyze pair named by `outfile` can be written; `permission` allows replacing
// an existing image (the header is always replaceable).
RGL_Error RGL_save_probw(const char* outfile, const RGL_Boolean permission);

// The header of an Analyze pair written as a member of the pair's file set (RGL_save), or
// alone (RGL_write_header).
#pragma once

// Internal header: only the library, its tests and benchmarks define this (registration_internals).
#ifndef NEURAKIT_REGISTRATION_INTERNALS
#error "internal header of the registration library: use its public headers instead"
#endif

#include <string>

#include "registration/rgl_analyze.h"
#include "safefiles/FileSet.h"

namespace rgl_detail {

// Writes the header of `outfile` (named as RGL_write_header names it; the name is left in
// `name`) through its temporary into `pair`. 0, or the code after its message.
RGL_Error write_header_member(safefiles::FileSet& pair, const char* outfile,
                              const RGL_Key_info* stats, const char* comment, const int* flag,
                              std::string& name);

// Reports that the header `name` cannot be created or put in place; the code the write probe
// gives for it, else RGL_UNSPECIFIED_FILE_WRITE_ERROR.
RGL_Error report_header_not_created(const std::string& name);

}  // namespace rgl_detail

// Names of Analyze pair members and other derived file names, built without fixed buffers.
#pragma once

// Internal header: only the library, its tests and benchmarks define this (registration_internals).
#ifndef NEURAKIT_REGISTRATION_INTERNALS
#error "internal header of the registration library: use its public headers instead"
#endif

#include <string>

namespace rgl_detail {

// Length of `filename` once RGL_clip_suffix has removed a final ".img"/".hdr" (with ".gz").
size_t clipped_length(const char* filename);

// `filename` with its Analyze suffix clipped and `suffix` appended; false when memory runs out.
bool analyze_member_name(std::string& out, const char* filename, const char* suffix) noexcept;

// `filename` followed by `suffix`; false when memory runs out.
bool joined_name(std::string& out, const char* filename, const char* suffix) noexcept;

// True when the text from the last '.' of `filename` is exactly `suffix`.
bool ends_with_own_suffix(const char* filename, const char* suffix);

}  // namespace rgl_detail

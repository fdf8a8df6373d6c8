// Files of the library written through safefiles temporaries, with the step that failed told
// apart: each writer keeps its own messages and error codes for each step.
#pragma once

// Internal header: only the library, its tests and benchmarks define this (registration_internals).
#ifndef NEURAKIT_REGISTRATION_INTERNALS
#error "internal header of the registration library: use its public headers instead"
#endif

#include <cstdio>
#include <functional>
#include <string>

#include "safefiles/FileSet.h"

namespace rgl_detail {

// Writes a file's whole content to an open stream; false when a write failed.
using Payload = std::function<bool(std::FILE* out)>;

// How a write ended: written, or the step that failed (safefiles has printed its reason).
enum class WriteEnd {
    written,
    not_created,     // no temporary could be made or opened; the payload never ran
    payload_failed,  // the payload returned false
    not_completed,   // the flush or the close failed
    not_placed,      // written whole, but it could not be put in place
};

// Writes `name` through its temporary as a member of `files` (put in place by its Commit).
WriteEnd write_member(safefiles::FileSet& files, const std::string& name, const Payload& payload);

// Writes `name` through its temporary and puts it in place alone (or, inside a
// safefiles::CommitTogether, with the run's other outputs).
WriteEnd write_file(const std::string& name, const Payload& payload);

}  // namespace rgl_detail

// Steps shared by the linear and the warp registration drivers. Every message starts with the
// location prefix of the calling driver's unit, passed in as `unit`.
#pragma once

// Internal header: only the library, its tests and benchmarks define this (registration_internals).
#ifndef NEURAKIT_REGISTRATION_INTERNALS
#error "internal header of the registration library: use its public headers instead"
#endif

#include <cstdio>
#include <initializer_list>

#include "registration/rgl_errors.h"
#include "registration/rgl_transform.h"
#include "registration/rgl_types.h"

namespace rgl_detail {

// Warns that an existing output file will be replaced (only when `overwrite`).
RGL_Error warn_existing_output(const char* unit, const char* name, RGL_Boolean overwrite);

// The first sampling, smoothing or precision problem of a request (the text of its message),
// or null.
const char* sampling_request_problem(const float* k1, const float* k2, unsigned int samplefactor,
                                     unsigned int samplefactor2, unsigned int sffactor,
                                     float precision);

// Names stored in a record must fit its fields; `record` is the record's suffix (".rgl").
RGL_Error check_name_lengths(const char* unit, std::initializer_list<const char*> names,
                             const char* record);

// Every named volume loadable, every named parameter file readable (null names skipped), then
// the record file writable.
RGL_Error probe_files(const char* unit, std::initializer_list<const char*> volumes,
                      std::initializer_list<const char*> parameter_files, const char* record_file,
                      RGL_Boolean overwrite);

// Copies a name that check_name_lengths accepted into a record field.
void copy_name(char (&field)[RGL_RECORD_TEXT_SIZE], const char* name);

// Reads the header of `name` into `stats`.
RGL_Error read_header(const char* unit, const char* name, RGL_Key_info* stats);

// The internal value of `threshold` in `file`; `which` names the threshold in the message.
RGL_Error map_threshold(const char* unit, const char* file, long int threshold, const char* which,
                        RGL_Pixels* mapped);

// Refuses a 3-D model when both volumes have a single plane.
RGL_Error check_not_single_plane(const char* unit, const char* standard_file,
                                 const char* reslice_file, const RGL_Key_info& s,
                                 const RGL_Key_info& rs);

// The message for a mask or lesion header whose grid does not match its volume's.
void report_dimension_mismatch(const char* unit, const char* volume_name,
                               const RGL_Key_info& volume, const char* name,
                               const RGL_Key_info& stats);

// Closes a file; false after the message when that fails.
bool close_file(const char* unit, std::FILE* fp, const char* name);

// Smooths a volume unless every kernel width is zero.
RGL_Error smooth(const char* unit, RGL_Pixels*** volume, const RGL_Key_info& stats, const float* k);

// The program's name without its folder, cut to 15 characters, for a record comment.
void program_label(const char* program, char (&label)[16]);

// How a parameter file that is being written reports its failures.
struct ParameterFileKind
{
    const char* create_failure;  // message when the file cannot be created
    const char* write_failure;   // message when a number cannot be written
    RGL_Error write_code;
};

// Writes `count` numbers, one a line ("%e\n"), through a temporary put in place whole.
RGL_Error write_parameter_values(const char* unit, const char* name, const double* values,
                                 unsigned int count, const ParameterFileKind& kind);

}  // namespace rgl_detail

// Shared pieces of the Analyze header routines: the failure prefix and name clipping.
#ifndef IMG_ANALYZEINTERNAL_H
#define IMG_ANALYZEINTERNAL_H

// Internal header: img_internals defines this for the library, its programs and its tests.
#ifndef NEURAKIT_IMG_INTERNALS
#error "internal header of the img library: use its public headers instead"
// Writes the 348-byte header RGL_write_header writes to an open stream (for writers that
// open the file themselves); false when the write failed.
bool WriteAnalyzeHeader(std::FILE* file, const RGL_Key_info& stats, const char* comment,
                        const int* flag);

#endif

#include <cstdio>
#include <string>

#include "img/AnalyzeHeader.h"

// Prints "<source>: <line>: " then the formatted message on standard output.
void ReportRglFailure(const char* source, int line, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

#define RGL_REPORT(source, ...) ReportRglFailure(source, __LINE__, __VA_ARGS__)

// Why a file handed in did not open, as the reason safefiles gives it (a FIFO, device or folder
// named as such), with a missing file said as the system says it.
std::string OpenFailureText(const std::string& why);

// name without a trailing ".img" or ".hdr" of its file-name part (letter case counts).
std::string ClipAnalyzeSuffix(const std::string& name);

// The header name of a pair: the name without its Analyze suffix, in any letter case, and ".hdr"
// in that suffix's letter case ('x.img', 'x.hdr' and 'x' name 'x.hdr'; 'x.IMG' names 'x.HDR').
std::string AnalyzeHeaderName(const std::string& name);

// Writes the 348-byte header RGL_write_header writes to an open stream (for writers that
// open the file themselves); false when the write failed.
bool WriteAnalyzeHeader(std::FILE* file, const RGL_Key_info& stats, const char* comment,
                        const int* flag);

#endif

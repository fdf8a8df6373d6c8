// Formatted lines of the training log.
#ifndef PBT_PBTLOG_H
#define PBT_PBTLOG_H

// Internal header: pbt_internals defines this for the library, its programs and its tests.
#ifndef NEURAKIT_PBT_INTERNALS
#error "internal header of the pbt library: use its public headers instead"
#endif

#include <string>

// printf-style formatting into a string of any length.
std::string PbtFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Formats a message and appends it to the log (PbtClassifier::appendToLog).
void PbtLogf(const char* logFile, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The section separator: 112 '-' characters and a line end.
const char* PbtLogSeparator();

#endif

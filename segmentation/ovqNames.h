// Paths of the segmentation program: names formed from a directory, and bounded copies into
// the process-wide fixed name buffers.
#ifndef SEGMENTATION_OVQNAMES_H
#define SEGMENTATION_OVQNAMES_H

#include <cstddef>
#include <string>

// dir + "/" + name (a null dir counts as empty).
std::string PathIn(const char* dir, const char* name);

// Copies src into the buffer of dstSize bytes when it fits with its terminator; otherwise
// prints "the value of <what> is longer than <dstSize-1> characters" and leaves dst unchanged.
bool CopyName(char* dst, size_t dstSize, const char* src, const char* what);

#endif

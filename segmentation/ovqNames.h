// Paths of the segmentation program: names formed from a directory, and bounded copies into
// the process-wide fixed name buffers.
#ifndef SEGMENTATION_OVQNAMES_H
#define SEGMENTATION_OVQNAMES_H

#include <cstddef>
#include <string>

#include "Public/mcPublic.h"

// dir + "/" + name (a null dir counts as empty).
std::string PathIn(const char* dir, const char* name);
// The path with every backslash turned into a slash.
std::string Slashed(std::string path);
// The text of a string that may be unset ("" for none).
const char* TextOf(const McString& s);

// Copies src into the buffer of dstSize bytes when it fits with its terminator; otherwise
// prints "the value of <what> is longer than <dstSize-1> characters" and leaves dst unchanged.
bool CopyName(char* dst, size_t dstSize, const char* src, const char* what);

#endif

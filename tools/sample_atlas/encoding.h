// Scanner encodings of a brain volume: the voxel type and value range a file stores it in.
#ifndef TOOLS_SAMPLE_ATLAS_ENCODING_H
#define TOOLS_SAMPLE_ATLAS_ENCODING_H

#include <string>
#include <vector>

#include "tools/sample_atlas/sample_grid.h"

enum class VoxelKind { Uint8, Int16, Uint16, Int32, Float32, Float64 };

// A brain value v > 0 is stored as low + (high - low) * v / (largest brain value), rounded to
// the nearest integer for the integer kinds; background (0) stays 0.
struct Encoding
{
    const char* name;
    VoxelKind kind;
    double low;
    double high;
    const char* what;
};

// The encodings the sample tool can write, in a fixed order.
const std::vector<Encoding>& sampleEncodings();
// The encoding of that name, or null.
const Encoding* findEncoding(const std::string& name);

// Writes the brain in the encoding (the file name chooses Analyze or NIfTI); false after a
// message.
bool writeEncoded(const std::string& file, const Grid& grid, const std::vector<float>& brain,
                  const Encoding& encoding, const std::string& description);

#endif

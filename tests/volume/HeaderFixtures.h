// Hand-built Analyze 7.5 and NIfTI-1 header bytes for reader and detection tests.
#pragma once

#include <string>

#include "VolumeTestSupport.h"

namespace voltest {

struct HeaderSpec
{
    int dims[3] = {1, 1, 1};
    int datatype = 2;
    int bitpix = 8;
    float pixdim[3] = {1.0f, 1.0f, 1.0f};
    int32_t glmax = 0;
    int32_t glmin = 0;
    bool bigEndian = false;
    int dim0 = 3;
    float voxOffset = 352.0f;  // NIfTI-1 only
    std::string descrip;
};

// 348 header bytes laid out at the published offsets.
Bytes analyzeHeader(const HeaderSpec& spec);
// 348 header bytes plus the four extension bytes, NIfTI-1 magic "n+1".
Bytes niftiHeader(const HeaderSpec& spec);
// Header followed by `voxels`.
Bytes niftiFile(const HeaderSpec& spec, const Bytes& voxels);

}  // namespace voltest

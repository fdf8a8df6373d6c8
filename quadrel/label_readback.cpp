/*
 * Reads back atlas labels that were resliced on the registration library's 16-bit scale.
 * libraryMapOf asks the library how it maps the values 0 and 1 of the atlas label file.
 * readBackLabels inverts that linear map voxel by voxel into bytes.
 */
#include "quadrel/label_readback.h"

#include <cstdint>
#include <iostream>

#include "quadrel/masking.h"
#include "registration/rgl_analyze.h"

namespace {

// The registration library maps a file value v to a*v + b on its 16-bit scale (a = 256 for
// 8-bit files, 2 for 16-bit files with a small maximum, offset 32768 for signed ones).
struct LinearMap
{
    long scale;
    long offset;
};

bool libraryMapOf(const std::string& file, LinearMap& map)
{
    RGL_Error error = 0;
    // Two probes fix the line: value 0 gives the offset b, and value 1 gives a + b. For example,
    // an 8-bit file gives 0 and 256, so offset 0 and scale 256.
    const long at0 = RGL_map_value(file.c_str(), 0, &error);
    if (error != 0)
        return false;
    const long at1 = RGL_map_value(file.c_str(), 1, &error);
    if (error != 0)
        return false;
    map.offset = at0;
    map.scale = at1 - at0;
    // A scale not above 0 is refused, which also keeps the division in readBackLabels from
    // dividing by zero or flipping sign.
    return map.scale > 0;
}

}  // namespace

bool readBackLabels(const std::string& labelFile, const std::string& atlasLabelFile,
                    Vol3D<unsigned char>& labels)
{
    LinearMap map{1, 0};
    if (!libraryMapOf(atlasLabelFile, map)) {
        std::cerr << "unable to read the header of " << atlasLabelFile << std::endl;
        return false;
    }
    Vol3D<unsigned short> resliced;
    if (!resliced.read(labelFile, KERV::Undetermined)) {
        std::cerr << "unable to read resliced labels " << labelFile << std::endl;
        return false;
    }
    if (!sizeLike(labels, resliced)) {
        std::cerr << "unable to create label volume" << std::endl;
        return false;
    }
    const int64_t n = resliced.voxelCount();
    const unsigned short* src = resliced.data();
    unsigned char* dst = labels.data();
    for (int64_t i = 0; i < n; ++i) {
        // Integer division truncates. With scale 256 and offset 0, a resliced 768 gives 3, and so
        // does 900. A value far enough below the offset goes negative and is clamped to 0.
        const long value = (long(src[i]) - map.offset) / map.scale;
        // Values above 255 keep only their low byte, so 256 becomes 0.
        dst[i] = static_cast<unsigned char>(value < 0 ? 0 : value & 0xff);
    }
    return true;
}

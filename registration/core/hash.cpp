// Checksum of a volume's voxels.
#include "registration/rgl_volume.h"

#include <cstdint>
#include <cstring>

// XORs the voxels as 32-bit words in host byte order, reading volume[0][0] as one contiguous
// block. Fewer than two voxels give 0.
unsigned long RGL_hash(RGL_Pixels*** volume, const RGL_Key_info* stats)
{
    const uint64_t bytes = uint64_t(stats->x_dim) * stats->y_dim * 2 * stats->z_dim;
    // Only whole words count: 3 x 3 x 1 voxels are 18 bytes, so 4 words (16 bytes) are read.
    const uint64_t words = bytes / 4;
    if (words == 0)
        return 0;
    const unsigned char* data = reinterpret_cast<const unsigned char*>(volume[0][0]);
    uint32_t checksum = 0;
    for (uint64_t i = 0; i < words; ++i) {
        uint32_t word;
        std::memcpy(&word, data + 4 * i, 4);
        checksum ^= word;
    }
    return checksum;
}

// Clears a volume.
#include "registration/rgl_volume.h"

// Sets every voxel within the recorded dimensions to 0; a zero dimension leaves the volume
// untouched.
void RGL_zeros(RGL_Pixels*** volume, const RGL_Key_info* stats)
{
    for (uint32_t z = 0; z < stats->z_dim; ++z)
        for (uint32_t y = 0; y < stats->y_dim; ++y)
            for (uint32_t x = 0; x < stats->x_dim; ++x)
                volume[z][y][x] = 0;
}

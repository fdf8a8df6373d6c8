// Largest voxel of a volume.
#include "registration/rgl_volume.h"

// Starts from 0 and keeps the largest voxel seen in a z, y, x scan, so a volume with no voxels
// yields 0.
RGL_Pixels RGL_maxvoxel(RGL_Pixels*** volume, const RGL_Key_info* stats)
{
    RGL_Pixels largest = 0;
    for (uint32_t z = 0; z < stats->z_dim; ++z)
        for (uint32_t y = 0; y < stats->y_dim; ++y)
            for (uint32_t x = 0; x < stats->x_dim; ++x)
                if (volume[z][y][x] > largest)
                    largest = volume[z][y][x];
    return largest;
}

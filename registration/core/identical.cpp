// Are two volumes the same?
#include "registration/rgl_volume.h"

RGL_Boolean RGL_identical(RGL_Pixels*** volume1, const RGL_Key_info* stats1, RGL_Pixels*** volume2,
                          const RGL_Key_info* stats2)
{
    // Volumes whose dimensions differ, or whose voxel sizes differ by more than 0.0001 on any
    // axis, count as different before any voxel is compared. After that, the first unequal voxel
    // ends the scan.
    if (RGL_same_dim(stats1, stats2) != 0 || RGL_same_size(stats1, stats2) != 0)
        return 0;
    for (uint32_t z = 0; z < stats1->z_dim; ++z)
        for (uint32_t y = 0; y < stats1->y_dim; ++y)
            for (uint32_t x = 0; x < stats1->x_dim; ++x)
                if (volume1[z][y][x] != volume2[z][y][x])
                    return 0;
    return 1;
}

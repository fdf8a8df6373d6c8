// Do two descriptions have the same voxel sizes (within 0.0001)?
#include "registration/rgl_volume.h"
#include "registration/rgl_errors.h"

#include <cmath>

namespace {
// Absolute tolerance per axis: sizes 1.00005 and 1.0 match, while 1.0002 and 1.0 do not. All three
// axes must pass.
constexpr double kSizeTolerance = 0.0001;
}

RGL_Error RGL_same_size(const RGL_Key_info* stats1, const RGL_Key_info* stats2)
{
    if (std::fabs(stats1->x_size - stats2->x_size) > kSizeTolerance ||
        std::fabs(stats1->y_size - stats2->y_size) > kSizeTolerance ||
        std::fabs(stats1->z_size - stats2->z_size) > kSizeTolerance)
        return RGL_INFO_SIZE_MISMATCH_ERROR;
    return 0;
}

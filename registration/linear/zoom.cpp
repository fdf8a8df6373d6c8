// Resampling of a volume to cubic voxels on all three axes.
#include "linear/linear_cubic_zoom.h"
#include "registration/rgl_linear.h"

RGL_Pixels*** RGL_zoom(RGL_Pixels*** volume, const RGL_Key_info* stats, RGL_Key_info* new_stats,
                       RGL_Error* errcode)
{
    double factor[3];
    rgl_zoom::cubic_description(stats, new_stats, true, factor);
    if (volume == nullptr) {
        *errcode = 0;
        return nullptr;
    }
    return rgl_zoom::resample(volume, stats, new_stats, factor, errcode);
}

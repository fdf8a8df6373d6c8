// Resampling of a volume to square voxels within its planes; the planes stay as they are.
#include "linear/linear_cubic_zoom.h"
#include "registration/rgl_linear.h"

RGL_Pixels*** RGL_zoom2D(RGL_Pixels*** volume, const RGL_Key_info* stats, RGL_Key_info* new_stats,
                         RGL_Error* errcode)
{
    double factor[3];
    rgl_zoom::cubic_description(stats, new_stats, false, factor);
    return rgl_zoom::resample(volume, stats, new_stats, factor, errcode);
}

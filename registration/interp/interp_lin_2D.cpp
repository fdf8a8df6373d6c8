// Bilinear value within one plane.
#include "interp/interp_kernels.h"
#include "registration/rgl_interp.h"

// Bilinear sum within plane k, then scaled, offset by 0.5 and truncated; the info record, window
// and pi go unused.
RGL_Pixels RGL_interp_lin_2D(const RGL_Key_info*, RGL_Pixels*** volume, double x_p, double y_p,
                             unsigned int k, double scale, const unsigned int*, double)
{
    using namespace rgl_interp;
    return pixel_from_direct(bilinear_sum(volume[k], x_p, y_p), scale);
}

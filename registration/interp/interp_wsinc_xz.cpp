// Windowed sinc in each xz slice, linear between the two slices around y.
#include "interp/interp_kernels.h"
#include "registration/rgl_interp.h"

RGL_Pixels RGL_interp_wsinc_xz(const RGL_Key_info* stats, RGL_Pixels*** volume, double x_p,
                               double y_p, double z_p, double scale, const unsigned int* window,
                               double pi)
{
    using namespace rgl_interp;
    const auto slice = [&](unsigned y) {
        const auto at = [volume, y](unsigned x, unsigned z) { return volume[z][y][x]; };
        return sinc_plane_sum(at, x_p, window[0], stats->x_dim, z_p, window[1], stats->z_dim, pi);
    };
    return pixel_from_sinc(linear_across_slices(slice, y_p), scale);
}

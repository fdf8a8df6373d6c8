// Windowed sinc in each yz slice, linear between the two slices around x.
#include "interp/interp_kernels.h"
#include "registration/rgl_interp.h"

RGL_Pixels RGL_interp_wsinc_yz(const RGL_Key_info* stats, RGL_Pixels*** volume, double x_p,
                               double y_p, double z_p, double scale, const unsigned int* window,
                               double pi)
{
    using namespace rgl_interp;
    const auto slice = [&](unsigned x) {
        const auto at = [volume, x](unsigned y, unsigned z) { return volume[z][y][x]; };
        return sinc_plane_sum(at, y_p, window[0], stats->y_dim, z_p, window[1], stats->z_dim, pi);
    };
    return pixel_from_sinc(linear_across_slices(slice, x_p), scale);
}

// Windowed sinc in each xy plane, linear between the two planes around z.
#include "interp/interp_kernels.h"
#include "registration/rgl_interp.h"

RGL_Pixels RGL_interp_wsinc_xy(const RGL_Key_info* stats, RGL_Pixels*** volume, double x_p,
                               double y_p, double z_p, double scale, const unsigned int* window,
                               double pi)
{
    using namespace rgl_interp;
    // slice(z) is the windowed-sinc sum over xy plane z.
    const auto slice = [&](unsigned z) {
        RGL_Pixels** plane = volume[z];
        const auto at = [plane](unsigned x, unsigned y) { return plane[y][x]; };
        return sinc_plane_sum(at, x_p, window[0], stats->x_dim, y_p, window[1], stats->y_dim, pi);
    };
    // A whole z_p reads plane z_p alone; z_p = 4.25 weights plane 4 by 0.75 and plane 5 by 0.25
    // before the sinc conversion.
    return pixel_from_sinc(linear_across_slices(slice, z_p), scale);
}

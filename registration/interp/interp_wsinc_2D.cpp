// Windowed-sinc value within one plane.
#include "interp/interp_kernels.h"
#include "registration/rgl_interp.h"

// Windowed sinc within plane k: window[0] is the half-width along x, window[1] along y, spans cut
// at the plane's faces; a negative scaled sum stores 0.
RGL_Pixels RGL_interp_wsinc_2D(const RGL_Key_info* stats, RGL_Pixels*** volume, double x_p,
                               double y_p, unsigned int k, double scale, const unsigned int* window,
                               double pi)
{
    using namespace rgl_interp;
    RGL_Pixels** plane = volume[k];
    const auto at = [plane](unsigned x, unsigned y) { return plane[y][x]; };
    return pixel_from_sinc(
        sinc_plane_sum(at, x_p, window[0], stats->x_dim, y_p, window[1], stats->y_dim, pi), scale);
}

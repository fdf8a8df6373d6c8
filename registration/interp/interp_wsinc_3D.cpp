// Windowed-sinc value at a 3-D position: each axis weight evaluated once, the y and z weights
// multiplied together once per row.
#include "interp/interp_kernels.h"
#include "registration/rgl_interp.h"

RGL_Pixels RGL_interp_wsinc_3D(const RGL_Key_info* stats, RGL_Pixels*** volume, double x_p,
                               double y_p, double z_p, double scale, const unsigned int* window,
                               double pi)
{
    using namespace rgl_interp;
    const SincWeights wx(x_p, window[0], stats->x_dim, pi);
    const SincWeights wy(y_p, window[1], stats->y_dim, pi);
    const SincWeights wz(z_p, window[2], stats->z_dim, pi);
    double sum = 0.0;
    for (unsigned z = wz.start(); z < wz.end(); ++z) {
        for (unsigned y = wy.start(); y < wy.end(); ++y) {
            const double wyz = wy[y] * wz[z];
            const RGL_Pixels* row = volume[z][y];
            for (unsigned x = wx.start(); x < wx.end(); ++x)
                sum += row[x] * wx[x] * wyz;
        }
    }
    return pixel_from_sinc(sum, scale);
}

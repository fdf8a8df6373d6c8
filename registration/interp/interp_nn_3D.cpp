// Nearest-neighbour value at a 3-D position.
#include "interp/interp_kernels.h"
#include "registration/rgl_interp.h"

RGL_Pixels RGL_interp_nn_3D(const RGL_Key_info*, RGL_Pixels*** volume, double x_p, double y_p,
                            double z_p, double scale, const unsigned int*, double)
{
    using namespace rgl_interp;
    // Each axis rounds half up, so x_p = 2.5 reads voxel 3; the voxel value is then scaled, offset
    // by 0.5, capped and truncated.
    return pixel_from_direct(volume[nearest_index(z_p)][nearest_index(y_p)][nearest_index(x_p)],
                             scale);
}

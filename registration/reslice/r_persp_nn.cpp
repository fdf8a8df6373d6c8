// Nearest-neighbour reslicing through any matrix, perspective included.
#include "interp/interp_kernels.h"
#include "reslice/matrix_reslice.h"
#include "registration/rgl_reslice.h"

namespace {
const char* const kUnit = "r_persp_nn";
}

RGL_Pixels*** RGL_r_persp_nn(RGL_Pixels*** volume, const RGL_Key_info* stats,
                             RGL_Key_info* new_stats, double** es, const double scale,
                             RGL_Error* errcode)
{
    using namespace rgl_interp;
    if (!rgl_matrix::dimensions_valid(kUnit, 24, stats, new_stats, errcode))
        return nullptr;
    RGL_Pixels*** out = rgl_matrix::allocate_output(kUnit, 61, new_stats, errcode);
    if (out == nullptr)
        return nullptr;
    // The walk calls this only for positions with 0 <= p <= dim - 1 on every axis. nearest_index
    // of each coordinate picks the voxel, read in volume[z][y][x] order (plane, row, column), and
    // the scale is applied by pixel_from_direct.
    rgl_matrix::walk_any(es, stats, new_stats, out, [&](double x, double y, double z) {
        return pixel_from_direct(volume[nearest_index(z)][nearest_index(y)][nearest_index(x)],
                                 scale);
    });
    *errcode = 0;
    return out;
}

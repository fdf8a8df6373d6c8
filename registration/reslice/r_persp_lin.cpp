// Trilinear reslicing through any matrix, perspective included.
#include "interp/interp_kernels.h"
#include "reslice/matrix_reslice.h"
#include "registration/rgl_reslice.h"

namespace {
const char* const kUnit = "r_persp_lin";
}

RGL_Pixels*** RGL_r_persp_lin(RGL_Pixels*** volume, const RGL_Key_info* stats,
                              RGL_Key_info* new_stats, double** es, const double scale,
                              RGL_Error* errcode)
{
    // The dimension check comes before the allocation, so a zero dimension never allocates. Each
    // helper reports its own error.
    if (!rgl_matrix::dimensions_valid(kUnit, 22, stats, new_stats, errcode))
        return nullptr;
    RGL_Pixels*** out = rgl_matrix::allocate_output(kUnit, 59, new_stats, errcode);
    if (out == nullptr)
        return nullptr;
    // walk_any takes the cheaper affine walk when column 3 is (0, 0, 0, 1) and divides by T
    // otherwise. Both walks give the same voxels for an affine matrix.
    rgl_matrix::walk_any(es, stats, new_stats, out, [&](double x, double y, double z) {
        return rgl_interp::pixel_from_direct(rgl_interp::trilinear_sum(volume, x, y, z), scale);
    });
    *errcode = 0;
    return out;
}

// Trilinear reslicing through an affine matrix.
#include <cstdio>

#include "registration/report_location.h"
#include "interp/interp_kernels.h"
#include "reslice/matrix_reslice.h"
#include "registration/rgl_errors.h"
#include "registration/rgl_reslice.h"

namespace {
const char* const kUnit = "r_affine_lin";
}

RGL_Pixels*** RGL_r_affine_lin(RGL_Pixels*** volume, const RGL_Key_info* stats,
                               RGL_Key_info* new_stats, double** es, const double scale,
                               RGL_Error* errcode)
{
    // Only matrices whose column 3 is exactly (0, 0, 0, 1) get past this check. The walk<false>
    // below never divides by T, so a perspective matrix is refused with RGL_NO_PERSPECTIVE_ERROR
    // before anything is allocated.
    if (!rgl_matrix::is_affine(es)) {
        rgl_detail::print_location(kUnit, 24);
        std::puts(
            "Routine r_affine_lin() inappropriately called to perform perspective "
            "transformation");
        *errcode = RGL_NO_PERSPECTIVE_ERROR;
        return nullptr;
    }
    // dimensions_valid prints the message and sets *errcode itself, so a false result only needs
    // the null return.
    if (!rgl_matrix::dimensions_valid(kUnit, 30, stats, new_stats, errcode))
        return nullptr;
    RGL_Pixels*** out = rgl_matrix::allocate_output(kUnit, 62, new_stats, errcode);
    if (out == nullptr)
        return nullptr;
    // Each inside output voxel gets the trilinear sum at its input position, converted with scale.
    // Voxels the walk skips keep the zero fill from allocate_output.
    rgl_matrix::walk<false>(es, stats, new_stats, out, [&](double x, double y, double z) {
        return rgl_interp::pixel_from_direct(rgl_interp::trilinear_sum(volume, x, y, z), scale);
    });
    *errcode = 0;
    return out;
}

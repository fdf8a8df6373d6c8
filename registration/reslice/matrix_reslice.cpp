// Checks and output allocation shared by the matrix reslicers.
#include "reslice/matrix_reslice.h"

#include <cmath>
#include <cstdio>

#include "registration/report_location.h"
#include "registration/rgl_alloc.h"
#include "registration/rgl_errors.h"
#include "registration/rgl_volume.h"

namespace rgl_matrix {

// The comparison is exact, so any nonzero perspective entry makes the matrix non-affine.
bool is_affine(double** es)
{
    return es[0][3] == 0.0 && es[1][3] == 0.0 && es[2][3] == 0.0 && es[3][3] == 1.0;
}

// A zero dimension in either the input or the output volume fails. On success errcode is left
// untouched.
bool dimensions_valid(const char* unit, int line, const RGL_Key_info* stats,
                      const RGL_Key_info* new_stats, RGL_Error* errcode)
{
    if (stats->x_dim == 0 || stats->y_dim == 0 || stats->z_dim == 0 || new_stats->x_dim == 0 ||
        new_stats->y_dim == 0 || new_stats->z_dim == 0) {
        rgl_detail::print_location(unit, line);
        std::puts("Invalid volume dimension");
        *errcode = RGL_VOLUME_ZERO_DIM_ERROR;
        return false;
    }
    return true;
}

// On failure this reports under the caller's unit and line and sets RGL_MEMORY_ALLOCATION_ERROR.
RGL_Pixels*** allocate_output(const char* unit, int line, const RGL_Key_info* new_stats,
                              RGL_Error* errcode)
{
    RGL_Pixels*** out = RGL_create_vol3(new_stats->x_dim, new_stats->y_dim, new_stats->z_dim);
    if (out == nullptr) {
        rgl_detail::print_location(unit, line);
        std::puts("unable to allocate memory to reslice file");
        *errcode = RGL_MEMORY_ALLOCATION_ERROR;
        return nullptr;
    }
    // The new volume is zeroed, so any output voxel the walk does not write reads 0.
    RGL_zeros(out, new_stats);
    return out;
}

RGL_Pixels*** reslice_with_interpolator(const char* unit, RGL_Pixels*** volume,
                                        const RGL_Key_info* stats, const RGL_Key_info* new_stats,
                                        double** es, double scale, const unsigned* window,
                                        RGL_Interp3D interp, RGL_Error* errcode)
{
    if (!dimensions_valid(unit, 21, stats, new_stats, errcode))
        return nullptr;
    // pi is computed once as 2 * acos(0) and passed to every interpolator call.
    const double pi = 2.0 * std::acos(0.0);
    RGL_Pixels*** out = allocate_output(unit, 60, new_stats, errcode);
    if (out == nullptr)
        return nullptr;
    // The lambda forwards each (x, y, z) coordinate from walk_any to interp, together with the
    // caller's scale and window.
    walk_any(es, stats, new_stats, out, [&](double x, double y, double z) {
        return interp(stats, volume, x, y, z, scale, window, pi);
    });
    *errcode = 0;
    return out;
}

}  // namespace rgl_matrix

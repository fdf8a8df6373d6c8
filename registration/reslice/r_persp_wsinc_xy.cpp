// Windowed sinc in x and y, linear along z, through any matrix.
#include "reslice/matrix_reslice.h"
#include "registration/rgl_interp.h"
#include "registration/rgl_reslice.h"

RGL_Pixels*** RGL_r_persp_wsinc_xy(RGL_Pixels*** volume, const RGL_Key_info* stats,
                                   RGL_Key_info* new_stats, double** es, const double scale,
                                   const unsigned int xkern, const unsigned int ykern,
                                   RGL_Error* errcode)
{
    // The half-widths are in the interpolator's axis order, x then y. The z axis is interpolated
    // linearly and takes none.
    const unsigned window[] = {xkern, ykern};
    // reslice_with_interpolator does the checks, the allocation and the walk, and prefixes every
    // message with this unit name.
    return rgl_matrix::reslice_with_interpolator("r_persp_wsinc_xy", volume, stats, new_stats, es,
                                                 scale, window, RGL_interp_wsinc_xy, errcode);
}

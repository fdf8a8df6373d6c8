// Windowed sinc in y and z, linear along x, through any matrix.
#include "reslice/matrix_reslice.h"
#include "registration/rgl_interp.h"
#include "registration/rgl_reslice.h"

RGL_Pixels*** RGL_r_persp_wsinc_yz(RGL_Pixels*** volume, const RGL_Key_info* stats,
                                   RGL_Key_info* new_stats, double** es, const double scale,
                                   const unsigned int ykern, const unsigned int zkern,
                                   RGL_Error* errcode)
{
    // The half-widths are in the interpolator's axis order, y then z. The x axis is interpolated
    // linearly and takes none.
    const unsigned window[] = {ykern, zkern};
    // reslice_with_interpolator does the checks, the allocation and the walk, and prefixes every
    // message with this unit name.
    return rgl_matrix::reslice_with_interpolator("r_persp_wsinc_yz", volume, stats, new_stats, es,
                                                 scale, window, RGL_interp_wsinc_yz, errcode);
}

// Chirp-z scanline reslicing along x and z within each y slice, linear along y.
#include "registration/rgl_scanline.h"
#include "reslice/scanline_reslice.h"

RGL_Pixels*** RGL_r_scan_chirp_xz(RGL_Pixels*** volume, const RGL_Key_info* stats,
                                  RGL_Key_info* new_stats, double** es, const double scale,
                                  RGL_Error* errcode)
{
    const rgl_scan::Diagnostics diag = {
        "r_scan_chirp_xz", 41, 47, 105, 117, 194, "chirperxz() memory allocation failure"};
    const rgl_scan::Plan plan = {rgl_scan::LineMethod::Chirp, 0, 2, 1, true, {1, 1, 1}, diag};
    return rgl_scan::scanline_reslice(plan, volume, stats, new_stats, es, scale, errcode);
}

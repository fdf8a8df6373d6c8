// Chirp-z scanline reslicing along z and y within each x slice, linear along x.
#include "registration/rgl_scanline.h"
#include "reslice/scanline_reslice.h"

RGL_Pixels*** RGL_r_scan_chirp_yz(RGL_Pixels*** volume, const RGL_Key_info* stats,
                                  RGL_Key_info* new_stats, double** es, const double scale,
                                  RGL_Error* errcode)
{
    const rgl_scan::Diagnostics diag = {
        "r_scan_chirp_yz", 39, 45, 103, 115, 191, "chirperyz() memory allocation failure: wa"};
    const rgl_scan::Plan plan = {rgl_scan::LineMethod::Chirp, 2, 1, 0, true, {1, 1, 1}, diag};
    return rgl_scan::scanline_reslice(plan, volume, stats, new_stats, es, scale, errcode);
}

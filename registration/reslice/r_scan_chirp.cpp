// Chirp-z scanline reslicing along x, y and z (y and z doubled).
#include "registration/rgl_scanline.h"
#include "reslice/scanline_reslice.h"

RGL_Pixels*** RGL_r_scan_chirp(RGL_Pixels*** volume, const RGL_Key_info* stats,
                               RGL_Key_info* new_stats, double** es, const double scale,
                               RGL_Error* errcode)
{
    const rgl_scan::Diagnostics diag = {
        "r_scan_chirp", 40, 46, 107, 119, 206, "r_scan_chirp() memory allocation failure"};
    // The roles are P = x, Q = y and L = z, and the plan is not planar, so both y and z are
    // doubled and L is resampled. The chirp lines ignore the half-widths {1, 1, 1}.
    const rgl_scan::Plan plan = {rgl_scan::LineMethod::Chirp, 0, 1, 2, false, {1, 1, 1}, diag};
    return rgl_scan::scanline_reslice(plan, volume, stats, new_stats, es, scale, errcode);
}

// Scanline models of RGL_do_reslice: 6 -> RGL_r_scan_wsinc(window[0], window[1], window[2]),
// 7 -> RGL_r_scan_sinc, 10 -> RGL_r_scan_chirp, 11 -> _xy, 12 -> _xz, 13 -> _yz.
#include "reslice/scanline_models.h"

#include "registration/rgl_scanline.h"

namespace rgl_driver {

namespace {

// Unpacks the three half-widths in x, y, z order, so window must hold three entries for model 6.
RGL_Pixels*** reslice_scan_wsinc(RGL_Pixels*** v, const RGL_Key_info* s, RGL_Key_info* n,
                                 double** es, double scale, const unsigned* w, RGL_Error* e)
{
    return RGL_r_scan_wsinc(v, s, n, es, scale, w[0], w[1], w[2], e);
}

// The scanline reslicers that take no half-widths.
template <RGL_Pixels*** (*Reslicer)(RGL_Pixels***, const RGL_Key_info*, RGL_Key_info*, double**,
                                    const double, RGL_Error*)>
RGL_Pixels*** without_window(RGL_Pixels*** v, const RGL_Key_info* s, RGL_Key_info* n, double** es,
                             double scale, const unsigned*, RGL_Error* e)
{
    // The window pointer is dropped unread, so a caller may pass null for these models.
    return Reslicer(v, s, n, es, scale, e);
}

}  // namespace

// Maps a model number to a function of the one ScanlineReslicer signature. Each without_window
// instantiation is a distinct function forwarding to its reslicer.
ScanlineReslicer scanline_reslicer(unsigned interp)
{
    switch (interp) {
    case 6: return reslice_scan_wsinc;
    case 7: return without_window<RGL_r_scan_sinc>;
    case 10: return without_window<RGL_r_scan_chirp>;
    case 11: return without_window<RGL_r_scan_chirp_xy>;
    case 12: return without_window<RGL_r_scan_chirp_xz>;
    case 13: return without_window<RGL_r_scan_chirp_yz>;
    // Any other model number gives null, and the caller must test for it before calling.
    default: return nullptr;
    }
}

}  // namespace rgl_driver

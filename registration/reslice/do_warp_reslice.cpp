// Applies a ".warp" file (or a ".rgl" file read as a first-order warp) to a volume and saves
// the result on the standard grid the warp records.
#include <cstdio>

#include "registration/report_location.h"
#include "reslice/reslice_driver.h"
#include "registration/rgl_alloc.h"
#include "registration/rgl_analyze.h"
#include "registration/rgl_errors.h"
#include "registration/rgl_interp.h"
#include "registration/rgl_reslice.h"
#include "registration/rgl_transform.h"
#include "registration/rgl_warp.h"
#include "transforms/transform_records.h"

namespace {

// The unit name is handed to every shared driver helper so their reports name this unit.
const char* const kUnit = "do_warp_reslice";

// The point interpolator of a model for the warp's dimensionality; `widths` is how many
// half-widths it reads (0, 2 or 3).
struct WarpInterpolator
{
    // Only one of these is used, chosen by the warp's dimensionality. interp2D stays null for the
    // planar models that have no 2-D form.
    RGL_Interp3D interp3D = nullptr;
    RGL_Interp2D interp2D = nullptr;
    // This is the number of leading window entries that choose_interpolator requires to be
    // nonzero.
    unsigned widths = 0;
};

// Models 0-5; false for any other model number.
bool warp_interpolator(unsigned interp, bool three_d, WarpInterpolator& chosen)
{
    switch (interp) {
    case 0: chosen = {RGL_interp_nn_3D, RGL_interp_nn_2D, 0}; return true;
    case 1: chosen = {RGL_interp_lin_3D, RGL_interp_lin_2D, 0}; return true;
    case 2: chosen = {RGL_interp_wsinc_xy, RGL_interp_wsinc_2D, 2}; return true;
    // The xz and yz models have no 2-D interpolator, so choose_interpolator refuses them for a 2-D
    // warp.
    case 3: chosen = {RGL_interp_wsinc_xz, nullptr, 2}; return true;
    case 4: chosen = {RGL_interp_wsinc_yz, nullptr, 2}; return true;
    // Model 5 reads three half-widths for a 3-D warp but only two for a 2-D warp.
    case 5: chosen = {RGL_interp_wsinc_3D, RGL_interp_wsinc_2D, three_d ? 3u : 2u}; return true;
    default: return false;
    }
}

// Checks the model against the warp: zero half-widths and unknown models give 12, a planar
// model that a 2-D warp cannot use 707.
RGL_Error choose_interpolator(unsigned interp, const unsigned* window, bool three_d,
                              WarpInterpolator& chosen)
{
    // The model is checked first, then the half-widths, then 2-D compatibility, so a zero window
    // on a planar model reports the window error.
    if (!warp_interpolator(interp, three_d, chosen)) {
        RGL_PRINT_LOCATION();
        std::puts("User interface provided invalid interpolation model");
        return RGL_USER_INTERFACE_ERROR;
    }
    for (unsigned a = 0; a < chosen.widths; ++a) {
        if (window[a] == 0) {
            RGL_PRINT_LOCATION();
            std::puts("User interface allowed invalid interpolation window widths");
            return RGL_USER_INTERFACE_ERROR;
        }
    }
    if (!three_d && chosen.interp2D == nullptr) {
        RGL_PRINT_LOCATION();
        std::puts("A 2D warp is not compatible with the selected interpolation model");
        return RGL_INTERP_CANT_2D_ERROR;
    }
    return 0;
}

}  // namespace

RGL_Error RGL_do_warp_reslice(const char* program, const char* outfile,
                              const char* alternate_reslice_file, const char* warpfile,
                              unsigned interp, const unsigned* window, double scale,
                              const char* mult_scale_file, const char* div_scale_file,
                              RGL_Boolean ow)
{
    using namespace rgl_driver;
    // Unlike RGL_do_reslice, a scale of exactly 0 passes this check.
    if (scale < 0.0) {
        RGL_PRINT_LOCATION();
        std::puts("User interface allowed negative scale");
        return RGL_USER_INTERFACE_ERROR;
    }
    if (alternate_reslice_file != nullptr) {
        if (const RGL_Error code = check_alternate(kUnit, alternate_reslice_file, ".warp"))
            return code;
    }
    if (const RGL_Error code =
            probe_files(kUnit, warpfile, outfile, ow, mult_scale_file, div_scale_file))
        return code;
    if (const RGL_Error code = apply_scale_files(kUnit, scale, mult_scale_file, div_scale_file))
        return code;

    ResliceResources held;
    RGL_Warp warp;
    RGL_Error code = 0;
    // The warp is read before the model is checked, because the check depends on warp.coord. A
    // null result means reading failed, with code set.
    held.rows = RGL_read_rglw(warpfile, &warp, &code);
    if (held.rows == nullptr)
        return code;
    if (alternate_reslice_file != nullptr)
        rgl_record::copy_text(warp.r_file, sizeof warp.r_file, alternate_reslice_file,
                              sizeof warp.r_file - 1);

    // Any coord value other than 3 takes the 2-D path.
    const bool three_d = warp.coord == 3;
    WarpInterpolator chosen;
    if ((code = choose_interpolator(interp, window, three_d, chosen)) != 0)
        return code;

    RGL_Key_info loaded;
    // nullptr takes the place of the rglfile argument that RGL_do_reslice passes.
    held.input = load_reslice_volume(kUnit, warp.r_file, interp == 0, warp.r, outfile, nullptr,
                                     loaded, &code);
    if (held.input == nullptr)
        return code;

    // The output grid is always the standard the warp records; there are no cubic or per-axis
    // geometry options here.
    RGL_Key_info out_stats = warp.s;
    // The warp order and the coefficient rows from RGL_read_rglw go to the reslicer that matches
    // three_d, together with the interpolator chosen for that dimensionality.
    held.output = three_d ? RGL_r_warp_3D(held.input, &warp.r, &out_stats, held.rows, scale,
                                          warp.order, window, chosen.interp3D, &code)
                          : RGL_r_warp_2D(held.input, &warp.r, &out_stats, held.rows, scale,
                                          warp.order, window, chosen.interp2D, &code);
    if (held.output == nullptr)
        return code;
    out_stats.bits = 16;
    return RGL_save(held.output, &out_stats, outfile, ow, program);
}

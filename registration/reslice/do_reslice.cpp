// Applies a ".rgl" file to a volume and saves the result on the standard grid, resampled to
// cubic voxels or to an explicit output geometry.
#include <cmath>
#include <cstdio>

#include "registration/report_location.h"
#include "reslice/reslice_driver.h"
#include "registration/rgl_alloc.h"
#include "registration/rgl_analyze.h"
#include "registration/rgl_errors.h"
#include "registration/rgl_reslice.h"
#include "registration/rgl_transform.h"
#include "reslice/scanline_models.h"
#include "transforms/transform_records.h"

namespace {

// The unit name is handed to every shared driver helper, so their reports name this unit.
const char* const kUnit = "do_reslice";

using rgl_driver::ScanlineReslicer;

// Output geometry requested for one axis.
struct AxisRequest
{
    // A dimout of 0 keeps the standard grid on this axis, and check_geometry then requires
    // distance and shift to be 0 as well.
    unsigned dimout;
    float distance;
    // adjust_matrix adds shift times this axis's scaled row to the translation row, so the shift
    // is counted in output voxels.
    float shift;
    // The axis letter appears only in error messages.
    const char* name;
};

// Returns 0 or RGL_USER_INTERFACE_ERROR at the first axis that fails. Example: x_dimout 0 with
// x_shift 2.0 fails on the else branch.
RGL_Error check_geometry(const AxisRequest (&axes)[3])
{
    for (const AxisRequest& axis : axes) {
        if (axis.dimout != 0) {
            // Written as a negated comparison so that a NaN size is refused as well as zero and
            // negative sizes.
            if (!(axis.distance > 0.0f)) {
                RGL_PRINT_LOCATION();
                std::printf("User interface allowed negative or zero voxel %s size\n", axis.name);
                return RGL_USER_INTERFACE_ERROR;
            }
        } else if (axis.distance != 0.0f || axis.shift != 0.0f) {
            RGL_PRINT_LOCATION();
            std::printf("User interface allowed negative or zero %s dimension\n", axis.name);
            return RGL_USER_INTERFACE_ERROR;
        }
    }
    return 0;
}

// The matrix reslicers under the scanline calling convention.
RGL_Pixels*** reslice_nn(RGL_Pixels*** v, const RGL_Key_info* s, RGL_Key_info* n, double** es,
                         double scale, const unsigned*, RGL_Error* e)
{
    // These wrappers give every matrix reslicer the ScanlineReslicer signature, so that
    // reslice_model can store any of them in one pointer. Wrappers whose reslicer takes no widths
    // ignore the window argument.
    return RGL_r_persp_nn(v, s, n, es, scale, e);
}
RGL_Pixels*** reslice_affine_lin(RGL_Pixels*** v, const RGL_Key_info* s, RGL_Key_info* n,
                                 double** es, double scale, const unsigned*, RGL_Error* e)
{
    return RGL_r_affine_lin(v, s, n, es, scale, e);
}
RGL_Pixels*** reslice_persp_lin(RGL_Pixels*** v, const RGL_Key_info* s, RGL_Key_info* n,
                                double** es, double scale, const unsigned*, RGL_Error* e)
{
    return RGL_r_persp_lin(v, s, n, es, scale, e);
}
RGL_Pixels*** reslice_wsinc_xy(RGL_Pixels*** v, const RGL_Key_info* s, RGL_Key_info* n, double** es,
                               double scale, const unsigned* w, RGL_Error* e)
{
    // choose_reslicer has already checked that w[0] and w[1] are nonzero, because models 2 to 4
    // set widths to 2.
    return RGL_r_persp_wsinc_xy(v, s, n, es, scale, w[0], w[1], e);
}
RGL_Pixels*** reslice_wsinc_xz(RGL_Pixels*** v, const RGL_Key_info* s, RGL_Key_info* n, double** es,
                               double scale, const unsigned* w, RGL_Error* e)
{
    return RGL_r_persp_wsinc_xz(v, s, n, es, scale, w[0], w[1], e);
}
RGL_Pixels*** reslice_wsinc_yz(RGL_Pixels*** v, const RGL_Key_info* s, RGL_Key_info* n, double** es,
                               double scale, const unsigned* w, RGL_Error* e)
{
    return RGL_r_persp_wsinc_yz(v, s, n, es, scale, w[0], w[1], e);
}
RGL_Pixels*** reslice_wsinc(RGL_Pixels*** v, const RGL_Key_info* s, RGL_Key_info* n, double** es,
                            double scale, const unsigned* w, RGL_Error* e)
{
    // This is the only wrapper that reads three half-widths; model 5 sets widths to 3, so all
    // three have been checked as nonzero.
    return RGL_r_persp_wsinc(v, s, n, es, scale, w[0], w[1], w[2], e);
}

// The reslicer of a model, how many half-widths it needs and whether it needs an affine matrix.
struct ModelChoice
{
    // A null reslicer is turned into the invalid-model error only after the window and affinity
    // checks have passed.
    ScanlineReslicer reslicer = nullptr;  // null: a scanline model the library lacks
    // This is the number of leading window entries that must be nonzero.
    unsigned widths = 0;
    // When true, the model is refused for a matrix whose column 3 is not exactly (0, 0, 0, 1).
    bool needs_affine = false;
};

// Models 0-7 and 10-13; false for 8, 9 and above 13.
bool reslice_model(unsigned interp, bool affine, ModelChoice& choice)
{
    switch (interp) {
    case 0: choice = {reslice_nn, 0, false}; return true;
    // Model 1 picks the linear reslicer to fit the matrix. Example: e[0][3] = 0.001 makes the
    // matrix non-affine and selects reslice_persp_lin.
    case 1: choice = {affine ? reslice_affine_lin : reslice_persp_lin, 0, false}; return true;
    case 2: choice = {reslice_wsinc_xy, 2, false}; return true;
    case 3: choice = {reslice_wsinc_xz, 2, false}; return true;
    case 4: choice = {reslice_wsinc_yz, 2, false}; return true;
    case 5: choice = {reslice_wsinc, 3, false}; return true;
    // Models 6, 7 and 11 to 13 come from the scanline driver and require an affine matrix; model
    // 10 does not. Of these, only model 6 reads half-widths, three of them.
    case 6: choice = {rgl_driver::scanline_reslicer(6), 3, true}; return true;
    case 7: choice = {rgl_driver::scanline_reslicer(7), 0, true}; return true;
    case 10: choice = {rgl_driver::scanline_reslicer(10), 0, false}; return true;
    case 11:
    case 12:
    case 13: choice = {rgl_driver::scanline_reslicer(interp), 0, true}; return true;
    default: return false;
    }
}

// Shared by unknown model numbers and by models whose scanline reslicer is null, so both print the
// same message and code.
RGL_Error invalid_model()
{
    RGL_PRINT_LOCATION();
    std::puts("User interface provided invalid interpolation model");
    return RGL_USER_INTERFACE_ERROR;
}

// The checks run in a fixed order: known model, nonzero half-widths, affinity, then availability.
// A model without a reslicer that is given a perspective matrix therefore reports
// RGL_NO_PERSPECTIVE_ERROR.
RGL_Error choose_reslicer(unsigned interp, const unsigned* window, bool affine, ModelChoice& choice)
{
    if (!reslice_model(interp, affine, choice))
        return invalid_model();
    for (unsigned a = 0; a < choice.widths; ++a) {
        if (window[a] == 0) {
            RGL_PRINT_LOCATION();
            std::puts("User interface allowed invalid interpolation window widths");
            return RGL_USER_INTERFACE_ERROR;
        }
    }
    if (choice.needs_affine && !affine) {
        RGL_PRINT_LOCATION();
        std::puts("Scanline interpolation model cannot be used with perspective distortions");
        return RGL_NO_PERSPECTIVE_ERROR;
    }
    if (choice.reslicer == nullptr)
        return invalid_model();
    return 0;
}

// The test is exact, so any nonzero perspective entry, however small, sends model 1 to the
// perspective reslicer and makes the affine-only models refuse.
bool is_affine(const RGL_Rgl16& record)
{
    return record.e[0][3] == 0.0 && record.e[1][3] == 0.0 && record.e[2][3] == 0.0 &&
           record.e[3][3] == 1.0;
}

// trunc((dimension - 1) * size / m + 1); a result outside the 32-bit range (or NaN) gives 0,
// which the reslicer refuses as an invalid dimension.
uint32_t cubic_dimension(uint32_t dim, double size, double m)
{
    // Example: dim 128, size 1.5, m 1.0 gives 127 * 1.5 + 1 = 191.5, which truncates to 191
    // voxels.
    const double v = (double(dim) - 1.0) * size / m + 1.0;
    // 4294967296 is 2^32, one past the largest uint32_t. A NaN fails both comparisons and so also
    // yields 0.
    return (v >= 0.0 && v < 4294967296.0) ? static_cast<uint32_t>(v) : 0;
}

// The output grid, from the standard description: cubic voxels of the smallest size, or the
// requested dimensions and sizes.
RGL_Key_info output_geometry(const RGL_Key_info& standard, RGL_Boolean cubic,
                             const AxisRequest (&axes)[3])
{
    // The result starts as a copy of the standard, so every field other than the three dimensions
    // and sizes keeps the standard's value.
    RGL_Key_info out = standard;
    uint32_t* dims[3] = {&out.x_dim, &out.y_dim, &out.z_dim};
    double* sizes[3] = {&out.x_size, &out.y_size, &out.z_size};
    const double m = rgl_record::smallest_voxel_size(standard);
    for (int a = 0; a < 3; ++a) {
        // Cubic mode takes precedence: the requested dimout and distance are ignored here, but
        // adjust_matrix still applies each axis's shift.
        if (cubic) {
            // An axis within 0.0001 of m keeps its dimension and size.
            if (std::fabs(*sizes[a] - m) > 0.0001) {
                *dims[a] = cubic_dimension(*dims[a], *sizes[a], m);
                *sizes[a] = m;
            }
        } else if (axes[a].dimout != 0) {
            *dims[a] = axes[a].dimout;
            *sizes[a] = axes[a].distance;
        }
    }
    return out;
}

// The stored matrix takes standard positions in units of m: rows scaled to output voxel
// steps, then output voxel 0 of each axis moved to its shift.
void adjust_matrix(const RGL_Rgl16& record, const RGL_Key_info& out, double m,
                   const AxisRequest (&axes)[3], double** e)
{
    const double sizes[3] = {out.x_size, out.y_size, out.z_size};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            e[r][c] = record.e[r][c];
    // The same 0.0001 tolerance as in output_geometry means a row is scaled exactly when its
    // output size differs from m. Example: an output size of 2.0 with m 1.0 doubles row a, so one
    // output voxel step covers two standard units.
    for (int a = 0; a < 3; ++a) {
        if (std::fabs(sizes[a] - m) > 0.0001) {
            const double factor = sizes[a] / m;
            for (int c = 0; c < 4; ++c)
                e[a][c] *= factor;
        }
    }
    // Row 3 is the translation, and this step must follow the scaling so that shifts count output
    // voxels. For an affine matrix, column 3 stays (0, 0, 0, 1) through both steps, so the
    // reslicer chosen from the stored matrix remains valid.
    for (int c = 0; c < 4; ++c)
        e[3][c] += axes[0].shift * e[0][c] + axes[1].shift * e[1][c] + axes[2].shift * e[2][c];
}

}  // namespace

RGL_Error RGL_do_reslice(const char* program, const char* rglfile, const char* outfile,
                         const char* alternate_reslice_file, unsigned interp,
                         const unsigned* window, RGL_Boolean cubic, double scale,
                         const char* mult_scale_file, const char* div_scale_file, RGL_Boolean ow,
                         unsigned x_dimout, float x_distance, float x_shift, unsigned y_dimout,
                         float y_distance, float y_shift, unsigned z_dimout, float z_distance,
                         float z_shift)
{
    using namespace rgl_driver;
    // A zero scale is refused here, whereas the warp path accepts it.
    if (scale <= 0.0) {
        RGL_PRINT_LOCATION();
        std::puts("User interface allowed negative scale");
        return RGL_USER_INTERFACE_ERROR;
    }
    const AxisRequest axes[3] = {{x_dimout, x_distance, x_shift, "x"},
                                 {y_dimout, y_distance, y_shift, "y"},
                                 {z_dimout, z_distance, z_shift, "z"}};
    // The requested geometry is checked before any file is touched.
    RGL_Error code = check_geometry(axes);
    if (code != 0)
        return code;
    if (alternate_reslice_file != nullptr) {
        if ((code = check_alternate(kUnit, alternate_reslice_file, ".rgl")) != 0)
            return code;
    }
    if ((code = probe_files(kUnit, rglfile, outfile, ow, mult_scale_file, div_scale_file)) != 0)
        return code;
    // The scale files are applied only after probe_files has returned 0 for every named file.
    if ((code = apply_scale_files(kUnit, scale, mult_scale_file, div_scale_file)) != 0)
        return code;

    RGL_Rgl16 record;
    if ((code = RGL_read_rgl16(rglfile, &record)) != 0)
        return code;
    // Replacing r_file after reading the record changes which volume load_reslice_volume opens.
    // The copy is limited to one less than the buffer size.
    if (alternate_reslice_file != nullptr)
        rgl_record::copy_text(record.r_file, sizeof record.r_file, alternate_reslice_file,
                              sizeof record.r_file - 1);

    ModelChoice choice;
    // Affinity is judged from the stored matrix, before adjust_matrix changes it.
    if ((code = choose_reslicer(interp, window, is_affine(record), choice)) != 0)
        return code;

    ResliceResources held;
    RGL_Key_info loaded;
    // The third argument is true only for model 0. A null input means loading failed, with code
    // filled in.
    held.input = load_reslice_volume(kUnit, record.r_file, interp == 0, record.r, outfile, rglfile,
                                     loaded, &code);
    if (held.input == nullptr)
        return code;

    // Output geometry is derived from the record's standard description, not from the loaded
    // volume.
    RGL_Key_info out_stats = output_geometry(record.s, cubic, axes);
    held.rows = RGL_matrix2(4, 4);
    if (held.rows == nullptr) {
        RGL_PRINT_LOCATION();
        std::puts("memory allocation failure");
        return RGL_MEMORY_ALLOCATION_ERROR;
    }
    // m is recomputed from record.s with the same helper output_geometry used, so both agree on
    // which axes are scaled.
    adjust_matrix(record, out_stats, rgl_record::smallest_voxel_size(record.s), axes, held.rows);

    // record.r describes the input grid and out_stats the output grid; the reslicer leaves its
    // error in code and returns null on failure.
    held.output =
        choice.reslicer(held.input, &record.r, &out_stats, held.rows, scale, window, &code);
    if (held.output == nullptr)
        return code;
    // bits is set to 16 only after reslicing, so the reslicer sees the standard's original bits
    // value.
    out_stats.bits = 16;
    return RGL_save(held.output, &out_stats, outfile, ow, program);
}

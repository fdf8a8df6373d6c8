// Linear registration driver: request checks, file probes, model and cost choice, start
// parameters, volume preparation, the optimiser run and the output files.
#include "registration/rgl_linearfit.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "detail/driver_support.h"
#include "io/file_failure.h"
#include "io/read_open.h"
#include "registration/report_location.h"
#include "registration/rgl.h"
#include "registration/rgl_linear.h"
#include "registration/rgl_linear_costs.h"
#include "registration/rgl_numerics.h"
#include "registration/rgl_transform.h"

namespace {

// Runs one linear registration from a caller's request to its output files. RGL_do_linearfit packs
// the arguments into a Request, and `run` performs the numbered steps in order, returning the
// first nonzero code: request and file checks, then `prepare` (model, headers, thresholds, start
// parameters, cost, plane checks, zoom rescaling, mask headers), then `register_volumes` (loading,
// smoothing, masking, RGL_align), then `write_outputs`. Owned frees the volumes and the matrix on
// every return path. Every cost function is wrapped by counted_cost, so a thread-local count tells
// whether any evaluation found samples.
const char* const kUnit = "do_linearfit";

// A driver message: the location prefix, then the text on the same line.
#define LINEARFIT_REPORT(...) (RGL_PRINT_LOCATION(), std::printf(__VA_ARGS__))

// The request as the caller passed it.
struct Request
{
    const char* program;
    unsigned int model;
    const char* rgl_file;
    RGL_Boolean overwrite;
    const char* standard_file;
    // Thresholds in the caller's units; map_threshold turns them into RGL_Pixels values.
    long int threshold1;
    // Per-axis smoothing values handed to rgl_detail::smooth.
    float k1[3];
    unsigned int partitions1;
    RGL_Boolean dynamic1;
    const char* standard_file_mask;
    const char* reslice_file;
    long int threshold2;
    float k2[3];
    unsigned int partitions2;
    RGL_Boolean dynamic2;
    const char* reslice_file_mask;
    const char* initialization_file;
    const char* scaling_initialization_file;
    const char* termination_file;
    RGL_Boolean overwrite_termination_file;
    const char* scaling_termination_file;
    RGL_Boolean overwrite_scaling_termination_file;
    unsigned int samplefactor;
    unsigned int samplefactor2;
    unsigned int sffactor;
    float precision;
    unsigned int iterations;
    unsigned int noprogtries;
    RGL_Boolean interaction;
    RGL_Boolean verbosity;
    RGL_Boolean zooming;
    // 1 to 3; prepare refuses any other value. Only 1 allows several partitions and only 3 uses
    // the intensity scale.
    unsigned int costfxn;
    RGL_Boolean posdefreq;
};

// Size of the parameter vector: the largest model's parameters and the intensity scale.
constexpr unsigned int kMaxParameters = 16;

// ---------------------------------------------------------------------------------------------
// Model and cost-function tables.

struct ModelChoice
{
    unsigned int model;
    unsigned int parameters;
    unsigned int param_int;
    RGL_SpatialModel* uvfN;
};

// Columns are model number, parameter count, element count (param_int) and model function. Numbers
// from 23 up are the in-plane models, each with model minus 20 parameters and 6 or 8 elements.
const ModelChoice kModels[] = {
    {6, 6, 12, RGL_uv3D6},    {7, 7, 12, RGL_uv3D7},    {9, 9, 12, RGL_uv3D9},
    {12, 12, 12, RGL_uv3D12}, {15, 15, 15, RGL_uv3D15}, {23, 3, 6, RGL_uv2D3},
    {24, 4, 6, RGL_uv2D4},    {25, 5, 6, RGL_uv2D5},    {26, 6, 6, RGL_uv2D6},
    {28, 8, 8, RGL_uv2D8},
};

// Holds because every in-plane model number in kModels is at least 23 and every 3D one is below
// it.
bool in_plane_model(unsigned int model)
{
    return model >= 23;
}

const ModelChoice* find_model(unsigned int model)
{
    for (const ModelChoice& choice : kModels)
        if (choice.model == model)
            return &choice;
    return nullptr;
}

// Successful cost evaluations of the current registration: when the optimiser never found a
// usable sample the run has no result, although the optimiser returns its start matrix.
thread_local unsigned long successful_evaluations = 0;

// Each instantiation is a plain function with the RGL_LinearCost signature, so it can sit in
// kCosts. An evaluation counts as successful when it leaves the caller's failure count unchanged.
template <RGL_LinearCost* Cost>
double counted_cost(const unsigned int spatial_parameters, double** es, double*** des,
                    double**** ees, const unsigned int samplefactor, RGL_Pixels*** pixel2,
                    const RGL_Key_info* stats2, RGL_Pixels*** pixel5, const RGL_Key_info* stats5,
                    const RGL_Pixels threshold5, double* dcff, double** ecff, unsigned int* count,
                    double* mean, double* square, double** dmean, double** dsquare, double*** emean,
                    double*** esquare, const unsigned int partitions, RGL_Pixels max_actual_value,
                    double scale, const RGL_Boolean forward, unsigned int* error)
{
    const unsigned int failures_before = *error;
    const double cost = Cost(spatial_parameters, es, des, ees, samplefactor, pixel2, stats2, pixel5,
                             stats5, threshold5, dcff, ecff, count, mean, square, dmean, dsquare,
                             emean, esquare, partitions, max_actual_value, scale, forward, error);
    if (*error == failures_before)
        ++successful_evaluations;
    return cost;
}

// [costfxn - 1][interaction][element count 6, 8, 12, 15].
RGL_LinearCost* const kCosts[3][2][4] = {
    {{counted_cost<RGL_qvderivsN6>, counted_cost<RGL_qvderivsN8>, counted_cost<RGL_qvderivsN12>,
      counted_cost<RGL_qvderivsN15>},
     {counted_cost<RGL_uvderivsN6>, counted_cost<RGL_uvderivsN8>, counted_cost<RGL_uvderivsN12>,
      counted_cost<RGL_uvderivsN15>}},
    {{counted_cost<RGL_qvderivsLS6>, counted_cost<RGL_qvderivsLS8>, counted_cost<RGL_qvderivsLS12>,
      counted_cost<RGL_qvderivsLS15>},
     {counted_cost<RGL_uvderivsLS6>, counted_cost<RGL_uvderivsLS8>, counted_cost<RGL_uvderivsLS12>,
      counted_cost<RGL_uvderivsLS15>}},
    {{counted_cost<RGL_qvderivsRS6>, counted_cost<RGL_qvderivsRS8>, counted_cost<RGL_qvderivsRS12>,
      counted_cost<RGL_qvderivsRS15>},
     {counted_cost<RGL_uvderivsRS6>, counted_cost<RGL_uvderivsRS8>, counted_cost<RGL_uvderivsRS12>,
      counted_cost<RGL_uvderivsRS15>}},
};

// The cost member for a cost function and element count; null for an element count without
// members.
RGL_LinearCost* find_cost(unsigned int costfxn, RGL_Boolean interaction, unsigned int param_int)
{
    int size = -1;
    switch (param_int) {
    case 6: size = 0; break;
    case 8: size = 1; break;
    case 12: size = 2; break;
    case 15: size = 3; break;
    default: return nullptr;
    }
    return kCosts[costfxn - 1][interaction ? 1 : 0][size];
}

// ---------------------------------------------------------------------------------------------
// Checks made before any file is read.

bool same_name(const char* a, const char* b)
{
    // Two null names do not count as equal, so unrequested outputs never clash.
    return a != nullptr && b != nullptr && std::strcmp(a, b) == 0;
}

// The cost, partition and output-name combinations of step 2; null when they are usable.
const char* cost_request_problem(const Request& r)
{
    // The first matching problem is the one reported.
    if (r.costfxn != 1 && (r.partitions1 > 1 || r.partitions2 > 1))
        return "User interface allowed use of more than one partition with cost function other "
               "than ratio image uniformity";
    if (r.scaling_initialization_file != nullptr && r.costfxn != 3)
        return "User interface allowed use of scaling initialization file with a cost function "
               "that does not use scaling";
    if (r.scaling_termination_file != nullptr && r.costfxn != 3)
        return "User interface allowed use of scaling termination file with a cost function "
               "that does not use scaling";
    if (r.partitions1 + r.partitions2 == 0)
        return "User interface allowed allocation of no partitions for either standard or "
               "reslice file";
    if (same_name(r.rgl_file, r.termination_file) ||
        same_name(r.rgl_file, r.scaling_termination_file) ||
        same_name(r.termination_file, r.scaling_termination_file))
        return "User interface allowed output files with identical names";
    return nullptr;
}

// Step 2: combinations the command front end refuses already.
RGL_Error check_request(const Request& r)
{
    // Sampling problems are looked for first; cost problems only when the sampling is usable.
    const char* problem = rgl_detail::sampling_request_problem(
        r.k1, r.k2, r.samplefactor, r.samplefactor2, r.sffactor, r.precision);
    if (problem == nullptr)
        problem = cost_request_problem(r);
    if (problem == nullptr)
        return 0;
    LINEARFIT_REPORT("%s\n", problem);
    return RGL_USER_INTERFACE_ERROR;
}

// Steps 3 and 4: names that fit the ".rgl" record, every input readable, every output
// writable.
RGL_Error probe_files(const Request& r)
{
    // Names are checked against the record's text field before any probe opens a file.
    if (const RGL_Error code = rgl_detail::check_name_lengths(
            kUnit, {r.standard_file, r.reslice_file, r.standard_file_mask, r.reslice_file_mask},
            ".rgl"))
        return code;
    if (const RGL_Error code = rgl_detail::probe_files(
            kUnit, {r.standard_file, r.standard_file_mask, r.reslice_file, r.reslice_file_mask},
            {r.initialization_file, r.scaling_initialization_file}, r.rgl_file, r.overwrite))
        return code;
    // Each optional output is probed with its own overwrite flag; a null name is skipped.
    const struct
    {
        const char* name;
        RGL_Boolean ow;
    } outputs[] = {{r.termination_file, r.overwrite_termination_file},
                   {r.scaling_termination_file, r.overwrite_scaling_termination_file}};
    for (const auto& output : outputs) {
        if (output.name == nullptr)
            continue;
        if (const RGL_Error code = RGL_fprobw(output.name, output.ow)) {
            // The helper picks the message format from the code; the format takes the file name.
            LINEARFIT_REPORT(rgl_detail::file_failure_message(code, "\nProblem with file %s\n"),
                             output.name);
            return code;
        }
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Headers, thresholds and start parameters.

// Opens a parameter file for reading; the code when it cannot be opened.
std::FILE* open_parameter_file(const char* name, RGL_Error* code)
{
    std::FILE* fp = rgl_detail::open_for_reading(name, code);
    if (fp == nullptr)
        LINEARFIT_REPORT(
            rgl_detail::file_failure_message(*code, "\nunable to open initialization file '%s'\n"),
            name);
    return fp;
}

bool close_file(std::FILE* fp, const char* name)
{
    return rgl_detail::close_file(kUnit, fp, name);
}

// Step 8: the first number of the scaling initialisation file.
RGL_Error read_initial_scale(const char* name, double* scale)
{
    RGL_Error code = 0;
    std::FILE* fp = open_parameter_file(name, &code);
    if (fp == nullptr)
        return code;
    // Only the first number is read; anything after it is ignored.
    if (std::fscanf(fp, "%le", scale) != 1) {
        LINEARFIT_REPORT("unable to read value from initialization file '%s'\n", name);
        close_file(fp, name);
        return RGL_READ_SCALING_FILE_ERROR;
    }
    // A value read successfully still fails the step when the file cannot be closed.
    return close_file(fp, name) ? 0 : RGL_CANT_CLOSE_READ_ERROR;
}

// Step 9: exactly `parameters` numbers.
RGL_Error read_initial_parameters(const char* name, unsigned int parameters, double* tps)
{
    RGL_Error code = 0;
    std::FILE* fp = open_parameter_file(name, &code);
    if (fp == nullptr)
        return code;
    for (unsigned int k = 0; k < parameters; ++k) {
        // fscanf gives EOF only when the input ends before a value, so this catches a file with
        // fewer than `parameters` numbers.
        if (std::fscanf(fp, "%le", &tps[k]) == EOF) {
            LINEARFIT_REPORT(
                "The initialization file %s provided fewer than the expected %u parameters\n", name,
                parameters);
            close_file(fp, name);
            return RGL_READ_INIT_FILE_ERROR;
        }
    }
    double extra = 0.0;
    // After the last expected value, only whitespace lets fscanf return EOF; any further number or
    // other text counts as an extra.
    if (std::fscanf(fp, "%le", &extra) != EOF) {
        LINEARFIT_REPORT(
            "The initialization file %s provided more than the expected %u parameters\n", name,
            parameters);
        close_file(fp, name);
        return RGL_READ_INIT_FILE_ERROR;
    }
    return close_file(fp, name) ? 0 : RGL_CANT_CLOSE_READ_ERROR;
}

// Start parameters without an initialisation file: the volume centres on each other, scaled by
// the voxel size ratio.
void default_parameters(const ModelChoice& choice, const RGL_Key_info& s, const RGL_Key_info& r,
                        double* tps)
{
    // Only the model's own parameters are zeroed; the scale at index `parameters` keeps the value
    // prepare set.
    for (unsigned int k = 0; k < choice.parameters; ++k)
        tps[k] = 0.0;
    const double ratio[3] = {s.x_size / r.x_size, s.y_size / r.y_size, s.z_size / r.z_size};
    const double n[3] = {static_cast<double>(s.x_dim), static_cast<double>(s.y_dim),
                         static_cast<double>(s.z_dim)};
    const double m[3] = {static_cast<double>(r.x_dim), static_cast<double>(r.y_dim),
                         static_cast<double>(r.z_dim)};
    // Centres the scaled standard axis on the reslice axis. Standard 256 voxels of size 1 against
    // reslice 128 of size 2 gives ratio 0.5 and shift (127 - 0.5 * 255) / 2 = -0.25.
    auto centre_shift = [&](int axis, double scale) {
        return ((m[axis] - 1) - scale * (n[axis] - 1)) / 2;
    };
    switch (choice.model) {
    case 7: tps[6] = 1.0; break;
    case 9: tps[6] = tps[7] = tps[8] = 1.0; break;
    case 12:
    case 15:
        // For 12 and 15 parameters, the ratios go to indices 0, 5 and 10 and the shifts to 3, 7
        // and 11.
        for (int axis = 0; axis < 3; ++axis) {
            tps[5 * axis] = ratio[axis];
            tps[4 * axis + 3] = centre_shift(axis, ratio[axis]);
        }
        break;
    case 24: tps[3] = 1.0; break;
    case 25:
        tps[0] = ratio[0];
        tps[2] = centre_shift(0, tps[0]);
        tps[4] = centre_shift(1, ratio[1]);
        break;
    case 26:
    case 28:
        tps[0] = ratio[0];
        tps[2] = centre_shift(0, tps[0]);
        tps[4] = ratio[1];
        tps[5] = centre_shift(1, tps[4]);
        break;
    default:  // 6, 23: all zero
        break;
    }
}

// Zoom factors m/sx, m/sy, m/sz of the standard voxel sizes (m the smallest).
void zoom_factors(const RGL_Key_info& s, double* f)
{
    double m = s.x_size;
    if (s.y_size < m)
        m = s.y_size;
    if (s.z_size < m)
        m = s.z_size;
    // For sizes 1, 1, 2 the factors are 1, 1 and 0.5.
    f[0] = m / s.x_size;
    f[1] = m / s.y_size;
    f[2] = m / s.z_size;
}

// Step 12 (and its undoing in step 22): the parameters that multiply a standard coordinate are
// carried between stored and cubic-voxel coordinates.
void zoom_rescale(unsigned int model, const RGL_Key_info& s, double* tps, bool undo)
{
    // Factors come from the standard volume's voxel sizes, as in the optimiser's zoom.
    double f[3];
    zoom_factors(s, f);
    // Parameter index and the axis whose factor applies to it.
    struct Scaled
    {
        unsigned int index;
        int axis;
    };
    // Each list gives a parameter index and the axis whose factor it takes; shifts are not in the
    // lists and keep their values.
    static const Scaled k3D[] = {{0, 0}, {4, 0},  {8, 0}, {12, 0}, {1, 1},  {5, 1},
                                 {9, 1}, {13, 1}, {2, 2}, {6, 2},  {10, 2}, {14, 2}};
    static const Scaled k2D5[] = {{0, 0}, {3, 0}, {1, 1}};
    static const Scaled k2D[] = {{0, 0}, {3, 0}, {6, 0}, {1, 1}, {4, 1}, {7, 1}};
    const Scaled* list = nullptr;
    size_t count = 0;
    // Entries at or past the model's parameter count are skipped; for model 12, indices 12, 13 and
    // 14 stay as they are.
    unsigned int limit = 0;  // parameters of the model
    switch (model) {
    case 12:
        list = k3D;
        count = 12;
        limit = 12;
        break;
    case 15:
        list = k3D;
        count = 12;
        limit = 15;
        break;
    case 25:
        list = k2D5;
        count = 3;
        limit = 5;
        break;
    case 26:
        list = k2D;
        count = 6;
        limit = 6;
        break;
    case 28:
        list = k2D;
        count = 6;
        limit = 8;
        break;
    // Models without entries (6, 7, 9, 23, 24) are left unchanged.
    default: return;
    }
    for (size_t n = 0; n < count; ++n) {
        if (list[n].index >= limit)
            continue;
        double& p = tps[list[n].index];
        // Multiplying carries a parameter into cubic-voxel coordinates and dividing brings it
        // back, so a rescale followed by its undo returns the value.
        p = undo ? p / f[list[n].axis] : p * f[list[n].axis];
    }
}

// Step 11: plane counts that the model can work with.
RGL_Error check_planes(const Request& r, const RGL_Key_info& s, const RGL_Key_info& rs)
{
    // In-plane models need equal plane counts; a differing z voxel size only produces a warning.
    if (in_plane_model(r.model)) {
        if (s.z_dim != rs.z_dim) {
            LINEARFIT_REPORT(
                "The number of planes in the standard and reslice files must be "
                "identical for 2D alignment models\n");
            std::printf("Standard file (%s) has %u planes and reslice file (%s) has %u planes\n",
                        r.standard_file, s.z_dim, r.reslice_file, rs.z_dim);
            return RGL_CANT_2D_UNMATCHED_ERROR;
        }
        if (s.z_size != rs.z_size) {
            LINEARFIT_REPORT(
                "WARNING: the voxel z_size differs for the two files that you are "
                "aligning using a 2D in-plane model\n");
            std::printf("standard (%s) z_size=%e, reslice (%s) z_size=%e\n", r.standard_file,
                        s.z_size, r.reslice_file, rs.z_size);
        }
        return 0;
    }
    return rgl_detail::check_not_single_plane(kUnit, r.standard_file, r.reslice_file, s, rs);
}

// Step 13: a mask header must match its volume's dimensions.
RGL_Error read_mask_header(const char* mask, const char* volume_name, const RGL_Key_info& volume,
                           char (&field)[RGL_RECORD_TEXT_SIZE], RGL_Key_info* mask_stats)
{
    // The mask name is stored in the mask record before its header is read.
    rgl_detail::copy_name(field, mask);
    if (const RGL_Error code = rgl_detail::read_header(kUnit, mask, mask_stats))
        return code;
    // A nonzero result from RGL_same_dim means the dimensions differ.
    if (RGL_same_dim(&volume, mask_stats) != 0) {
        rgl_detail::report_dimension_mismatch(kUnit, volume_name, volume, mask, *mask_stats);
        return RGL_INFO_DIM_MISMATCH_ERROR;
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Volumes.

// The driver's volumes and the optimiser's matrix; release() frees whichever exist.
struct Owned
{
    RGL_Pixels*** pixel1 = nullptr;
    RGL_Pixels*** pixel2 = nullptr;
    RGL_Pixels*** pixel1e = nullptr;
    RGL_Pixels*** pixel2e = nullptr;
    double** es = nullptr;

    // Copying is deleted so that exactly one Owned frees each pointer; release nulls them, so the
    // destructor after an explicit release frees nothing twice.
    Owned() = default;
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    ~Owned() { release(); }

    void release()
    {
        for (RGL_Pixels*** volume : {pixel1, pixel2, pixel1e, pixel2e})
            if (volume != nullptr)
                RGL_free_vol3(volume);
        pixel1 = pixel2 = pixel1e = pixel2e = nullptr;
        if (es != nullptr)
            RGL_free_2(es);
        es = nullptr;
    }
};

// Step 14: the volumes (hashes taken before smoothing) and the masks.
RGL_Error load_volumes(const Request& r, RGL_Rgl16& rgl1, RGL_Rgl16& rgl1e, Owned& owned)
{
    // Volumes loaded before a failure stay in `owned` and are freed by its destructor.
    RGL_Error code = 0;
    owned.pixel1 = RGL_load(rgl1.s_file, &rgl1.s, 0, &code);
    if (owned.pixel1 == nullptr)
        return code;
    rgl1.s_hash = RGL_hash(owned.pixel1, &rgl1.s);
    owned.pixel2 = RGL_load(rgl1.r_file, &rgl1.r, 0, &code);
    if (owned.pixel2 == nullptr)
        return code;
    rgl1.r_hash = RGL_hash(owned.pixel2, &rgl1.r);
    if (r.standard_file_mask != nullptr) {
        // Masks are loaded with a different final flag from the volumes.
        owned.pixel1e = RGL_load(rgl1e.s_file, &rgl1e.s, 1, &code);
        if (owned.pixel1e == nullptr)
            return code;
    }
    if (r.reslice_file_mask != nullptr) {
        owned.pixel2e = RGL_load(rgl1e.r_file, &rgl1e.r, 1, &code);
        if (owned.pixel2e == nullptr)
            return code;
    }
    return 0;
}

// Step 16: the mask becomes the masked copy of its (smoothed) volume.
void apply_mask(RGL_Pixels*** mask, RGL_Pixels*** volume, const RGL_Key_info& stats)
{
    if (mask == nullptr)
        return;
    // Treats each volume as one contiguous block of x * y * z voxels; read_mask_header has already
    // matched the mask's dimensions to its volume.
    const size_t count = size_t(stats.x_dim) * stats.y_dim * stats.z_dim;
    RGL_Pixels* m = &mask[0][0][0];
    const RGL_Pixels* v = &volume[0][0][0];
    // Nonzero mask voxels take the volume's value and zero voxels stay zero, so the mask becomes
    // the masked volume.
    for (size_t n = 0; n < count; ++n)
        if (m[n] != 0)
            m[n] = v[n];
}

// Step 18: the ".rgl" comment, at most 127 characters.
void build_comment(const Request& r, char (&comment)[RGL_RECORD_TEXT_SIZE])
{
    char lprogram[16];
    rgl_detail::program_label(r.program, lprogram);
    // Formatted into a larger buffer first, so snprintf never cuts the text mid-field before the
    // copy below takes its first characters.
    char full[256] = {};
    std::snprintf(full, sizeof full,
                  "%s t=(%li %li) sf=(%u %u %u) prec=%.4f its=%u %u zm=%i pts=%u  %u model=%u",
                  lprogram, r.threshold1, r.threshold2, r.samplefactor, r.samplefactor2, r.sffactor,
                  static_cast<double>(r.precision), r.iterations, r.noprogtries,
                  static_cast<int>(r.zooming), r.partitions1, r.partitions2, r.model);
    std::memset(comment, 0, sizeof comment);  // the first 127 characters, zero-filled after
    // strnlen bounds the copy, and the memset leaves at least the last byte zero as the
    // terminator.
    std::memcpy(comment, full, strnlen(full, sizeof comment - 1));
}

// ---------------------------------------------------------------------------------------------
// Parameter files written after the ".rgl" file.

// Steps 21 and 22: `count` numbers, one a line.
RGL_Error write_parameter_file(const char* name, RGL_Boolean ow, const double* values,
                               unsigned int count, const rgl_detail::ParameterFileKind& kind)
{
    // Each parameter file is probed again with its overwrite flag right before it is written.
    if (const RGL_Error code = RGL_fprobw(name, ow)) {
        LINEARFIT_REPORT(rgl_detail::file_failure_message(code, "\nProblem with file %s\n"), name);
        return code;
    }
    return rgl_detail::write_parameter_values(kUnit, name, values, count, kind);
}

const rgl_detail::ParameterFileKind kScalingTermination = {
    "\nunable to create termination file '%s'\n",
    "Failed to write data into scale termination file '%s'\n", RGL_WRITE_SCALING_FILE_ERROR};
const rgl_detail::ParameterFileKind kTermination = {
    "\nunable to create termination file '%s'\n",
    "Failed to write data into termination file '%s'\n", RGL_WRITE_INIT_FILE_ERROR};

// ---------------------------------------------------------------------------------------------

// Everything the optimiser needs once the request has been read.
struct Setup
{
    const ModelChoice* model = nullptr;
    RGL_LinearCost* cost = nullptr;
    unsigned int param_int = 0;
    RGL_Pixels threshold1 = 0;
    RGL_Pixels threshold2 = 0;
    // Model parameters first, then the intensity scale at index `parameters`.
    double tps[kMaxParameters] = {};
};

// Steps 5 to 13.
RGL_Error prepare(const Request& r, RGL_Rgl16& rgl1, RGL_Rgl16& rgl1e, Setup& setup)
{
    setup.model = find_model(r.model);
    if (setup.model == nullptr) {
        LINEARFIT_REPORT("User interface passed invalid model number\n");
        return RGL_USER_INTERFACE_ERROR;
    }
    // Headers and thresholds come before the start parameters because default_parameters needs
    // both headers.
    const unsigned int parameters = setup.model->parameters;
    rgl_detail::copy_name(rgl1.s_file, r.standard_file);
    if (const RGL_Error code = rgl_detail::read_header(kUnit, r.standard_file, &rgl1.s))
        return code;
    rgl_detail::copy_name(rgl1.r_file, r.reslice_file);
    if (const RGL_Error code = rgl_detail::read_header(kUnit, r.reslice_file, &rgl1.r))
        return code;
    if (const RGL_Error code = rgl_detail::map_threshold(kUnit, r.standard_file, r.threshold1,
                                                         "threshold1", &setup.threshold1))
        return code;
    if (const RGL_Error code = rgl_detail::map_threshold(kUnit, r.reslice_file, r.threshold2,
                                                         "threshold2", &setup.threshold2))
        return code;
    // The scale defaults to 1 before any file is read, so a run without a scaling file starts at
    // 1.
    setup.tps[parameters] = 1.0;
    if (r.scaling_initialization_file != nullptr) {
        if (const RGL_Error code =
                read_initial_scale(r.scaling_initialization_file, &setup.tps[parameters]))
            return code;
    }
    // An initialisation file replaces all the model parameters; otherwise default_parameters
    // centres the volumes.
    if (r.initialization_file != nullptr) {
        if (const RGL_Error code =
                read_initial_parameters(r.initialization_file, parameters, setup.tps))
            return code;
    } else {
        default_parameters(*setup.model, rgl1.s, rgl1.r, setup.tps);
    }
    if (r.costfxn < 1 || r.costfxn > 3) {
        LINEARFIT_REPORT("User interface allowed the choice of an unimplemented cost function\n");
        return RGL_USER_INTERFACE_ERROR;
    }
    setup.cost = find_cost(r.costfxn, r.interaction, setup.model->param_int);
    if (setup.cost == nullptr) {
        LINEARFIT_REPORT(
            "User interface allowed the choice of an invalid number of internal "
            "parameters\n");
        return RGL_USER_INTERFACE_ERROR;
    }
    // Cost function 3 adds one element for the intensity scale, so 12 elements become 13.
    setup.param_int = setup.model->param_int + (r.costfxn == 3 ? 1 : 0);
    if (const RGL_Error code = check_planes(r, rgl1.s, rgl1.r))
        return code;
    // Start parameters, whether read or defaulted, move into cubic-voxel coordinates before the
    // optimiser sees them.
    if (r.zooming)
        zoom_rescale(r.model, rgl1.s, setup.tps, false);
    if (r.standard_file_mask != nullptr) {
        if (const RGL_Error code = read_mask_header(r.standard_file_mask, r.standard_file, rgl1.s,
                                                    rgl1e.s_file, &rgl1e.s))
            return code;
    }
    if (r.reslice_file_mask != nullptr) {
        if (const RGL_Error code = read_mask_header(r.reslice_file_mask, r.reslice_file, rgl1.r,
                                                    rgl1e.r_file, &rgl1e.r))
            return code;
    }
    return 0;
}

// Steps 14 to 17: the optimised matrix in owned.es.
RGL_Error register_volumes(const Request& r, RGL_Rgl16& rgl1, RGL_Rgl16& rgl1e, Setup& setup,
                           Owned& owned)
{
    if (const RGL_Error code = load_volumes(r, rgl1, rgl1e, owned))
        return code;
    // Smoothing runs after load_volumes has taken the hashes, so the record holds hashes of the
    // files as read.
    if (const RGL_Error code = rgl_detail::smooth(kUnit, owned.pixel1, rgl1.s, r.k1))
        return code;
    if (const RGL_Error code = rgl_detail::smooth(kUnit, owned.pixel2, rgl1.r, r.k2))
        return code;
    // Masks are applied after smoothing, so the masked copies hold smoothed values.
    apply_mask(owned.pixel1e, owned.pixel1, rgl1.s);
    apply_mask(owned.pixel2e, owned.pixel2, rgl1.r);

    RGL_Error code = 0;
    // RGL_align changes setup.tps in place, and write_outputs writes those values.
    successful_evaluations = 0;
    // Scaling is on only for cost function 3 and the partition work arrays only for cost function
    // 1; 4 and 4 fill the two arguments RGL_align leaves unnamed.
    owned.es = RGL_align(setup.model->parameters, setup.tps, setup.model->uvfN, setup.param_int,
                         setup.cost, owned.pixel1, owned.pixel1e, &rgl1.s, setup.threshold1,
                         owned.pixel2, owned.pixel2e, &rgl1.r, setup.threshold2, r.samplefactor,
                         r.samplefactor2, r.sffactor, static_cast<double>(r.precision),
                         r.iterations, r.noprogtries, r.zooming, r.partitions1, r.partitions2,
                         r.dynamic1, r.dynamic2, r.costfxn == 3 ? 1 : 0, 4, 4,
                         r.costfxn == 1 ? 1 : 0, r.posdefreq, r.verbosity, &code);
    if (owned.es == nullptr)
        return code;
    // Identical volumes are aligned without evaluating the cost; otherwise a run in which no
    // evaluation found a usable sample has no result.
    if (successful_evaluations == 0 &&
        !RGL_identical(owned.pixel1, &rgl1.s, owned.pixel2, &rgl1.r)) {
        LINEARFIT_REPORT(
            "No voxels above the thresholds could be compared at any sampling level; "
            "no transformation was found\n");
        return RGL_EMPTY_ROI_ERROR;
    }
    return 0;
}

// Steps 18 to 22.
RGL_Error write_outputs(const Request& r, RGL_Rgl16& rgl1, Setup& setup, Owned& owned)
{
    build_comment(r, rgl1.comment);
    if (const RGL_Error code = RGL_write_rgl16(r.rgl_file, 1, owned.es, r.zooming, &rgl1)) {
        LINEARFIT_REPORT("\nAttempt to save .rgl file %s failed.\n", r.rgl_file);
        return code;
    }
    // The volumes and the matrix are no longer needed once the ".rgl" file is written.
    owned.release();
    const unsigned int parameters = setup.model->parameters;
    // The scale is written as optimised; no zoom list contains its index.
    if (r.scaling_termination_file != nullptr) {
        if (const RGL_Error code = write_parameter_file(
                r.scaling_termination_file, r.overwrite_scaling_termination_file,
                &setup.tps[parameters], 1, kScalingTermination))
            return code;
    }
    if (r.termination_file != nullptr) {
        // Undoing the zoom rescale makes the termination file hold parameters in stored-voxel
        // coordinates, the same form an initialisation file is read in.
        if (r.zooming)
            zoom_rescale(r.model, rgl1.s, setup.tps, true);
        if (const RGL_Error code =
                write_parameter_file(r.termination_file, r.overwrite_termination_file, setup.tps,
                                     parameters, kTermination))
            return code;
    }
    return 0;
}

RGL_Error run(const Request& r)
{
    if (const RGL_Error code = rgl_detail::warn_existing_output(kUnit, r.rgl_file, r.overwrite))
        return code;
    if (const RGL_Error code = check_request(r))
        return code;
    if (const RGL_Error code = probe_files(r))
        return code;
    RGL_Rgl16 rgl1;
    RGL_Rgl16 rgl1e;
    // The records are zeroed before use because the steps fill them only field by field (names,
    // headers, hashes, comment).
    std::memset(&rgl1, 0, sizeof rgl1);
    std::memset(&rgl1e, 0, sizeof rgl1e);
    Setup setup;
    if (const RGL_Error code = prepare(r, rgl1, rgl1e, setup))
        return code;
    Owned owned;
    if (const RGL_Error code = register_volumes(r, rgl1, rgl1e, setup, owned))
        return code;
    return write_outputs(r, rgl1, setup, owned);
}

}  // namespace

RGL_Error RGL_do_linearfit(
    const char* program, const unsigned int model, const char* rgl_file,
    const RGL_Boolean overwrite, const char* standard_file, const long int threshold1,
    const float kx1, const float ky1, const float kz1, const unsigned int partitions1,
    const RGL_Boolean dynamic1, const char* standard_file_mask, const char* reslice_file,
    const long int threshold2, const float kx2, const float ky2, const float kz2,
    const unsigned int partitions2, const RGL_Boolean dynamic2, const char* reslice_file_mask,
    const char* initialization_file, const char* scaling_initialization_file,
    const char* termination_file, const RGL_Boolean overwrite_termination_file,
    const char* scaling_termination_file, const RGL_Boolean overwrite_scaling_termination_file,
    const unsigned int samplefactor, const unsigned int samplefactor2, const unsigned int sffactor,
    const float precision, const unsigned int iterations, const unsigned int noprogtries,
    const RGL_Boolean interaction, const RGL_Boolean verbosity, const RGL_Boolean zooming,
    const unsigned int costfxn, const RGL_Boolean posdefreq)
{
    // The three smoothing values of each volume become its k1 or k2 array.
    const Request request = {program,
                             model,
                             rgl_file,
                             overwrite,
                             standard_file,
                             threshold1,
                             {kx1, ky1, kz1},
                             partitions1,
                             dynamic1,
                             standard_file_mask,
                             reslice_file,
                             threshold2,
                             {kx2, ky2, kz2},
                             partitions2,
                             dynamic2,
                             reslice_file_mask,
                             initialization_file,
                             scaling_initialization_file,
                             termination_file,
                             overwrite_termination_file,
                             scaling_termination_file,
                             overwrite_scaling_termination_file,
                             samplefactor,
                             samplefactor2,
                             sffactor,
                             precision,
                             iterations,
                             noprogtries,
                             interaction,
                             verbosity,
                             zooming,
                             costfxn,
                             posdefreq};
    return run(request);
}

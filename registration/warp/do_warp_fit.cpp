// Warp registration driver: request checks, file probes, start coefficients, volume
// preparation, the order climb of the optimiser and the ".warp", intermediate and scaling files.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "detail/driver_support.h"
#include "io/file_failure.h"
#include "io/read_open.h"
#include "registration/report_location.h"
#include "registration/rgl.h"
#include "registration/rgl_numerics.h"
#include "registration/rgl_transform.h"
#include "registration/rgl_warp.h"
#include "registration/rgl_warpfit.h"

namespace {

const char* const kUnit = "do_warp_fit";

// A driver message: the location prefix, then the text on the same line.
#define WARPFIT_REPORT(...) (RGL_PRINT_LOCATION(), std::printf(__VA_ARGS__))

// The request as the caller passed it.
struct Request
{
    // Source of the short label that build_comment puts first in each record comment.
    const char* program;
    unsigned int imodel;
    unsigned int fmodel;
    const char* warp_file;
    RGL_Boolean overwrite;
    const char* standard_file;
    // Requested threshold of the standard volume; prepare maps it through
    // rgl_detail::map_threshold into Setup::threshold1.
    long int threshold1;
    // Per-axis values for the standard volume, checked with the sampling values in check_request
    // and passed to rgl_detail::smooth before the fit.
    float k1[3];
    const char* standard_file_mask;
    const char* reslice_file;
    long int threshold2;
    float k2[3];
    const char* reslice_file_mask;
    // Lesion volume in the reslice grid; its nonzero voxels join the exclusion volume built by
    // assemble_exclusion.
    const char* lesion_file;
    // A .warp file whose rows give the start coefficients; without it default_coefficients
    // supplies them.
    const char* initialization_file;
    const char* scaling_initialization_file;
    // Receives the final scale, plus one per completed order when intermediate is set; it must not
    // share warp_file's name.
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
    // Asks for files named <name>_<model> after each order below fmodel whose fit changed the
    // parameters.
    RGL_Boolean intermediate;
    RGL_Boolean posdefreq;
};

// ---------------------------------------------------------------------------------------------
// Models and coefficient counts.

bool valid_model(unsigned int model)
{
    // Models 1-12 are the 3-D orders 1-12 and 21-32 the 2-D ones; for example, 25 is a 2-D order-5
    // warp. Rejecting 13-20 here lets two_dimensional test only model > 12.
    return (model >= 1 && model <= 12) || (model >= 21 && model <= 32);
}

bool two_dimensional(unsigned int model)
{
    return model > 12;
}

unsigned int order_of(unsigned int model)
{
    return two_dimensional(model) ? model - 20 : model;
}

// Coefficients of a row at `order` (0 to 13; 13 repeats 12, so the next order of 12 adds none).
unsigned int term_count(unsigned int order, unsigned int coord)
{
    return RGL_warp_term_count(order > RGL_MAX_WARP_ORDER ? RGL_MAX_WARP_ORDER : order, coord);
}

// ---------------------------------------------------------------------------------------------
// Checks made before any file is read.

// Step 2: combinations the command front end refuses already.
RGL_Error check_request(const Request& r)
{
    // The intermediate check runs only when the sampling values pass, so at most one of these two
    // problems is reported.
    const char* problem = rgl_detail::sampling_request_problem(
        r.k1, r.k2, r.samplefactor, r.samplefactor2, r.sffactor, r.precision);
    // With equal models no order lies below the final one, so no intermediate file could ever be
    // written.
    if (problem == nullptr && r.intermediate && r.imodel == r.fmodel)
        problem =
            "User interface has requested intermediate warp files, but initial and final "
            "models are identical";
    if (problem != nullptr) {
        WARPFIT_REPORT("%s\n", problem);
        return RGL_USER_INTERFACE_ERROR;
    }
    if (!valid_model(r.fmodel)) {
        WARPFIT_REPORT(
            "User interface supplied an invalid final spatial transformation model "
            "(%u)\n",
            r.fmodel);
        return RGL_USER_INTERFACE_ERROR;
    }
    if (!valid_model(r.imodel)) {
        WARPFIT_REPORT(
            "User interface supplied an invalid initial spatial transformation model "
            "(%u)\n",
            r.imodel);
        return RGL_USER_INTERFACE_ERROR;
    }
    // This runs before the size check. Once both models are valid and of the same kind, comparing
    // the model numbers compares their orders, since both or neither carry the offset of 20.
    if (two_dimensional(r.imodel) != two_dimensional(r.fmodel)) {
        WARPFIT_REPORT(
            "User interface supplied initial spatial transformation model %u which is "
            "incompatible with the final spatial transformation model of %u\n",
            r.imodel, r.fmodel);
        return RGL_USER_INTERFACE_ERROR;
    }
    if (r.imodel > r.fmodel) {
        WARPFIT_REPORT(
            "User interface supplied initial spatial transformation model %u which is "
            "larger than the final spatial transformation model of %u\n",
            r.imodel, r.fmodel);
        return RGL_USER_INTERFACE_ERROR;
    }
    // warp_file must not be null here. Only the two base names are compared, not the intermediate
    // names made from them.
    if (r.scaling_termination_file != nullptr &&
        std::strcmp(r.scaling_termination_file, r.warp_file) == 0) {
        WARPFIT_REPORT("User interface allowed output files with identical names\n");
        return RGL_USER_INTERFACE_ERROR;
    }
    return 0;
}

// Room after a name for "_" and a model number.
constexpr size_t kSuffixRoom = 16;

// "<base>_<model>" in a new buffer of strlen(base) + kSuffixRoom bytes (std::free), or null
// when memory runs out.
char* intermediate_name(const char* base, unsigned int model)
{
    // The 16 spare bytes hold the '_', the digits of an unsigned int (10 when it has 32 bits) and
    // the terminator; snprintf truncates anything longer.
    const size_t size = std::strlen(base) + kSuffixRoom;
    char* name = static_cast<char*>(std::malloc(size));
    if (name != nullptr)
        std::snprintf(name, size, "%s_%u", base, model);
    return name;
}

// Step 4: the intermediate names of every model, overwriting allowed.
RGL_Error probe_intermediate_names(const char* base, const Request& r)
{
    // Each name from imodel to fmodel inclusive is probed with overwriting allowed, whatever the
    // request's overwrite flag.
    for (unsigned int model = r.imodel; model <= r.fmodel; ++model) {
        char* name = intermediate_name(base, model);
        if (name == nullptr) {
            std::printf("memory allocation failure\n");
            return RGL_MEMORY_ALLOCATION_ERROR;
        }
        const RGL_Error code = RGL_fprobw(name, 1);
        if (code != 0)
            WARPFIT_REPORT(rgl_detail::file_failure_message(code, "problem with file %s\n"), name);
        std::free(name);
        if (code != 0)
            return code;
    }
    return 0;
}

// Steps 3 and 4: names that fit the ".warp" record, every input readable, every output
// writable.
RGL_Error probe_files(const Request& r)
{
    if (const RGL_Error code =
            rgl_detail::check_name_lengths(kUnit,
                                           {r.standard_file, r.reslice_file, r.standard_file_mask,
                                            r.reslice_file_mask, r.lesion_file},
                                           ".warp"))
        return code;
    // The five volume names, the two initialisation files and the output warp_file with the
    // request's overwrite flag are probed in one call; absent optional names are passed as null.
    if (const RGL_Error code = rgl_detail::probe_files(
            kUnit,
            {r.standard_file, r.standard_file_mask, r.reslice_file, r.reslice_file_mask,
             r.lesion_file},
            {r.initialization_file, r.scaling_initialization_file}, r.warp_file, r.overwrite))
        return code;
    // Intermediate names of both outputs are probed only when intermediate files were requested.
    if (r.intermediate) {
        if (const RGL_Error code = probe_intermediate_names(r.warp_file, r))
            return code;
        if (r.scaling_termination_file != nullptr) {
            if (const RGL_Error code = probe_intermediate_names(r.scaling_termination_file, r))
                return code;
        }
    }
    // The scaling output is probed under its own overwrite flag, not the .warp one.
    if (r.scaling_termination_file != nullptr) {
        if (const RGL_Error code =
                RGL_fprobw(r.scaling_termination_file, r.overwrite_scaling_termination_file)) {
            WARPFIT_REPORT(rgl_detail::file_failure_message(code, "\nProblem with file %s\n"),
                           r.scaling_termination_file);
            return code;
        }
    }
    return 0;
}

// Step 5: the cost member. The reslice mask acts through the exclusion volume of the lesion
// members (see assemble_exclusion).
RGL_WarpCost* choose_cost(const Request& r)
{
    // Either a lesion or a reslice mask selects a lesion member, because assemble_exclusion folds
    // both into one volume. The standard mask goes to RGL_warpfit separately and plays no part in
    // the choice.
    const bool excluding = r.lesion_file != nullptr || r.reslice_file_mask != nullptr;
    // fmodel picks 2-D or 3-D and interaction picks uv or qv, which with the exclusion choice
    // gives eight members.
    if (two_dimensional(r.fmodel)) {
        if (r.interaction)
            return excluding ? RGL_uvderiv2Dlesion_warp : RGL_uvderiv2Dwarp;
        return excluding ? RGL_qvderiv2Dlesion_warp : RGL_qvderiv2Dwarp;
    }
    if (r.interaction)
        return excluding ? RGL_uvderiv3Dlesion_warp : RGL_uvderiv3Dwarp;
    return excluding ? RGL_qvderiv3Dlesion_warp : RGL_qvderiv3Dwarp;
}

// ---------------------------------------------------------------------------------------------
// Headers, thresholds and start coefficients.

// Step 9.
RGL_Error check_planes(const Request& r, const RGL_Key_info& s, const RGL_Key_info& rs)
{
    // 3-D models get the shared single-plane check, while 2-D models only need equal plane counts.
    if (!two_dimensional(r.fmodel))
        return rgl_detail::check_not_single_plane(kUnit, r.standard_file, r.reslice_file, s, rs);
    if (s.z_dim != rs.z_dim) {
        WARPFIT_REPORT(
            "For 2D models, standard and reslice files must have the same number of "
            "planes\n");
        WARPFIT_REPORT("File %s has %u planes; file %s has %u\n", r.standard_file, s.z_dim,
                       r.reslice_file, rs.z_dim);
        return RGL_CANT_2D_UNMATCHED_ERROR;
    }
    return 0;
}

// Step 10: a mask or lesion volume must lie in its volume's grid.
RGL_Error check_companion(const char* name, const char* volume_name, const RGL_Key_info& volume,
                          bool same_voxel_size, RGL_Key_info* stats)
{
    // The companion header is read into stats. Dimensions must always match, but voxel sizes only
    // when same_voxel_size is set, which prepare sets for the lesion file alone.
    if (const RGL_Error code = rgl_detail::read_header(kUnit, name, stats))
        return code;
    RGL_Error code = RGL_same_dim(&volume, stats);
    if (code == 0 && same_voxel_size)
        code = RGL_same_size(&volume, stats);
    if (code != 0)
        rgl_detail::report_dimension_mismatch(kUnit, volume_name, volume, name, *stats);
    return code;
}

bool close_file(std::FILE* fp, const char* name)
{
    return rgl_detail::close_file(kUnit, fp, name);
}

// Step 11: exactly one number.
RGL_Error read_initial_scale(const char* name, double* scale)
{
    RGL_Error code = 0;
    // open_for_reading sets code on failure, and that code is returned unchanged.
    std::FILE* fp = rgl_detail::open_for_reading(name, &code);
    if (fp == nullptr) {
        WARPFIT_REPORT(rgl_detail::file_failure_message(
                           code, "unable to open scaling initialization file '%s'\n"),
                       name);
        return code;
    }
    const char* problem = nullptr;
    // EOF from the first %le means nothing was read before the end. A second read that returns
    // anything other than EOF means more text followed, numeric or not; trailing whitespace alone
    // reaches EOF and passes.
    if (std::fscanf(fp, "%le", scale) == EOF) {
        problem = "unable to read parameter from initialization file '%s'\n";
    } else {
        double extra = 0.0;
        if (std::fscanf(fp, "%le", &extra) != EOF)
            problem = "initialization file '%s' contains more than the one expected parameter\n";
    }
    if (problem != nullptr) {
        WARPFIT_REPORT(problem, name);
        // On this path the stream is closed without checking, because the read problem is what
        // gets returned.
        std::fclose(fp);
        return RGL_READ_SCALING_FILE_ERROR;
    }
    // A failed close turns a good read into RGL_CANT_CLOSE_READ_ERROR.
    return close_file(fp, name) ? 0 : RGL_CANT_CLOSE_READ_ERROR;
}

// A first-order 3-D record whose z' row is (0, 0, 0, 1) describes an in-plane warp.
bool in_plane_first_order(const RGL_Warp& record, double** rows)
{
    // A 3-D first-order row has 4 terms, and the z' row must lie within 0.0001 of (0, 0, 0, 1),
    // that is z' = z. The negated <= makes any NaN entry fail.
    if (record.coord != 3 || record.coeffp != 4)
        return false;
    const double expected[4] = {0.0, 0.0, 0.0, 1.0};
    for (int n = 0; n < 4; ++n)
        if (!(std::abs(rows[2][n] - expected[n]) <= 0.0001))
            return false;
    return true;
}

// Step 12 with an initialisation file: its rows at the start of the parameter rows.
RGL_Error read_initial_coefficients(const Request& r, unsigned int coord, unsigned int coeffp,
                                    double* tps)
{
    RGL_Warp record{};
    RGL_Error code = 0;
    double** rows = RGL_read_rglw(r.initialization_file, &record, &code);
    if (rows == nullptr) {
        WARPFIT_REPORT(
            rgl_detail::file_failure_message(code, "failed to read initialization file '%s'\n"),
            r.initialization_file);
        return code;
    }
    unsigned int rows_read = record.coord;
    unsigned int terms_read = record.coeffp;
    // For a 2-D fit such a file is read as 2 rows of 3 terms: the constant, x and y terms of the
    // x' and y' rows, without their z terms.
    if (coord == 2 && in_plane_first_order(record, rows)) {
        rows_read = 2;
        terms_read = 3;
    }
    const unsigned int order = order_of(r.imodel);
    // The file fits when its row count matches and its terms match the start order or the one
    // below; for example, imodel 23 accepts 2-D rows of order 2 or 3. A lower-order file fills
    // only the first terms of each row, which keep stride coeffp, and the rest stay zero from
    // prepare.
    const bool fits = rows_read == coord && (terms_read == term_count(order - 1, coord) ||
                                             terms_read == term_count(order, coord));
    if (fits) {
        for (unsigned int a = 0; a < coord; ++a)
            for (unsigned int n = 0; n < terms_read; ++n)
                tps[a * coeffp + n] = rows[a][n];
    }
    // The rows are freed on both paths before the result is reported.
    RGL_free_2(rows);
    if (!fits) {
        WARPFIT_REPORT(
            "unable to obtain expected number of parameters from initialization file "
            "'%s'\n",
            r.initialization_file);
        return RGL_READ_INIT_FILE_ERROR;
    }
    return 0;
}

// Step 12 without one: the voxel-size ratio, volume centres on each other.
void default_coefficients(const Request& r, const RGL_Key_info& s, const RGL_Key_info& rs,
                          unsigned int coord, unsigned int coeffp, double* tps)
{
    // Row a maps a standard index to a reslice index, with factor ratio[a] at term a + 1 and a
    // constant that puts the two centres on each other. For example, 256 voxels of size 1 against
    // 128 of size 2 give ratio 0.5 and constant (127 - 127.5) / 2 = -0.25, so the standard centre
    // 127.5 maps to 63.5, the reslice centre.
    const double ratio[3] = {s.x_size / rs.x_size, s.y_size / rs.y_size, s.z_size / rs.z_size};
    const double n[3] = {static_cast<double>(s.x_dim), static_cast<double>(s.y_dim),
                         static_cast<double>(s.z_dim)};
    const double m[3] = {static_cast<double>(rs.x_dim), static_cast<double>(rs.y_dim),
                         static_cast<double>(rs.z_dim)};
    // For 2-D only the x and y rows are set; every other term keeps the zero that prepare wrote.
    for (unsigned int a = 0; a < coord; ++a) {
        tps[a * coeffp] = ((m[a] - 1) - (n[a] - 1) * ratio[a]) / 2;
        tps[a * coeffp + a + 1] = ratio[a];
    }
    // Only first-order starts (models 1 and 21) skip the warning.
    if (r.imodel != 1 && r.imodel != 21)
        WARPFIT_REPORT(
            "WARNING: It is recommended that you use initialization files with "
            "nonlinear transformations\n");
}

// ---------------------------------------------------------------------------------------------
// Owned storage.

struct Owned
{
    // Holds coord rows of coeffp coefficients followed by the scale, and is sized for fmodel so
    // every order climbed fits.
    double* tps = nullptr;
    // Same size as tps. It keeps the values from before a fit for the no-change test and serves as
    // scratch when the rows are laid out for the next order.
    double* tps_old = nullptr;
    double** es = nullptr;  // row pointers into tps (std::free)
    RGL_Pixels*** standard = nullptr;
    RGL_Pixels*** reslice = nullptr;
    RGL_Pixels*** standard_mask = nullptr;
    RGL_Pixels*** reslice_mask = nullptr;
    RGL_Pixels*** lesion = nullptr;

    Owned() = default;
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    ~Owned()
    {
        // Each member is freed only if set, so one destructor covers every early return of prepare
        // and run.
        for (double* v : {tps, tps_old})
            if (v != nullptr)
                RGL_free_1(v);
        std::free(es);
        for (RGL_Pixels*** volume : {standard, reslice, standard_mask, reslice_mask, lesion})
            if (volume != nullptr)
                RGL_free_vol3(volume);
    }
};

// Step 14.
RGL_Error load_volumes(const Request& r, RGL_Warp& record, Owned& owned)
{
    RGL_Error code = 0;
    // RGL_load fills record.s and record.r again from the files, and each hash is computed from
    // the loaded volume and that description.
    owned.standard = RGL_load(r.standard_file, &record.s, 0, &code);
    if (owned.standard == nullptr)
        return code;
    record.s_hash = RGL_hash(owned.standard, &record.s);
    owned.reslice = RGL_load(r.reslice_file, &record.r, 0, &code);
    if (owned.reslice == nullptr)
        return code;
    record.r_hash = RGL_hash(owned.reslice, &record.r);
    struct Companion
    {
        const char* name;
        RGL_Pixels**** volume;
    } companions[] = {{r.standard_file_mask, &owned.standard_mask},
                      {r.reslice_file_mask, &owned.reslice_mask},
                      {r.lesion_file, &owned.lesion}};
    for (const Companion& c : companions) {
        if (c.name == nullptr)
            continue;
        // Companion descriptions go into this discarded local, since their grids were already
        // checked in prepare.
        RGL_Key_info stats{};
        *c.volume = RGL_load(c.name, &stats, 1, &code);
        // A failed load returns at once; volumes loaded so far stay in owned, whose destructor
        // frees them.
        if (*c.volume == nullptr)
            return code;
    }
    return 0;
}

// The reslice-grid volume whose nonzero voxels keep a sample out of the cost: the lesion
// voxels and the voxels outside the reslice mask. Built in the mask's storage when there is a
// mask; null when there is neither.
RGL_Pixels*** assemble_exclusion(Owned& owned, const RGL_Key_info& reslice)
{
    // Without a reslice mask, the lesion volume (null when there is none) is used unchanged.
    if (owned.reslice_mask == nullptr)
        return owned.lesion;
    // The voxels are walked as one run of x_dim * y_dim * z_dim values from [0][0][0], and the
    // lesion is read at the same index because check_companion required the same grid.
    const size_t count = size_t(reslice.x_dim) * reslice.y_dim * reslice.z_dim;
    RGL_Pixels* m = &owned.reslice_mask[0][0][0];
    const RGL_Pixels* l = owned.lesion != nullptr ? &owned.lesion[0][0][0] : nullptr;
    for (size_t v = 0; v < count; ++v)
        m[v] = (m[v] == 0 || (l != nullptr && l[v] != 0)) ? 1 : 0;
    return owned.reslice_mask;
}

// ---------------------------------------------------------------------------------------------
// Output files.

// The record comment, at most 127 characters.
void build_comment(const Request& r, unsigned int model, char (&comment)[RGL_RECORD_TEXT_SIZE])
{
    char lprogram[16];
    rgl_detail::program_label(r.program, lprogram);
    // The full text is formatted into 256 bytes (snprintf truncating beyond that) and then cut to
    // 127 characters for the record.
    char full[256] = {};
    std::snprintf(
        full, sizeof full, "%s t=(%li %li) sf=(%u %u %u) prec=%.4f its=%u %u model=%u %u %u",
        lprogram, r.threshold1, r.threshold2, r.samplefactor, r.samplefactor2, r.sffactor,
        static_cast<double>(r.precision), r.iterations, r.noprogtries, r.imodel, model, r.fmodel);
    std::memset(comment, 0, sizeof comment);  // the first 127 characters, zero-filled after
    std::memcpy(comment, full, strnlen(full, sizeof comment - 1));
}

// Steps 17 and 18: the record at the lowest order that holds every nonzero coefficient
// (NaN counts as nonzero), written with overwriting allowed.
RGL_Error write_warp(const char* name, const Request& r, unsigned int model, unsigned int coord,
                     unsigned int coeffp, double** es, RGL_Warp& record)
{
    // The comment is rebuilt for each file, so every intermediate and final record names its own
    // model.
    build_comment(r, model, record.comment);
    // highest is the largest term index with a nonzero value in any row; an all-zero set leaves it
    // at 0.
    unsigned int highest = 0;
    for (unsigned int a = 0; a < coord; ++a)
        for (unsigned int n = 0; n < coeffp; ++n)
            if (es[a][n] != 0.0 && n > highest)
                highest = n;
    // The order is the first whose term count exceeds highest, so its terms cover indices 0 to
    // highest. For example, 3-D coefficients that are nonzero only up to index 3 stop the loop at
    // order 1, whose count is 4, or earlier.
    unsigned int order = 0;
    while (term_count(order, coord) <= highest)
        ++order;
    record.order = order;
    record.coeffp = term_count(order, coord);
    record.coord = coord;
    // es keeps the fit's row length, but the writer reads only the first record.coeffp values of
    // each row, whose dropped tail is all zero. Overwriting is allowed here because probe_files
    // has already probed every name written.
    return RGL_write_rglw(name, 1, es, &record);
}

// Steps 18 and 19: one scale, "%e\n".
RGL_Error write_scale(const char* name, double scale, const char* create_failure,
                      const char* write_failure)
{
    const rgl_detail::ParameterFileKind kind = {create_failure, write_failure,
                                                RGL_WRITE_SCALING_FILE_ERROR};
    return rgl_detail::write_parameter_values(kUnit, name, &scale, 1, kind);
}

// Step 18: the files of a completed order below the final one.
RGL_Error write_intermediate(const Request& r, unsigned int model, unsigned int coord,
                             unsigned int coeffp, double** es, double scale, RGL_Warp& record,
                             char* warp_name, char* scale_name)
{
    // The buffer from run was allocated with this same length, so it can hold the name for any
    // model.
    std::snprintf(warp_name, std::strlen(r.warp_file) + kSuffixRoom, "%s_%u", r.warp_file, model);
    // A file that cannot be written is passed over; memory running out ends the registration.
    const RGL_Error code = write_warp(warp_name, r, model, coord, coeffp, es, record);
    // Only running out of memory ends the climb; any other .warp failure is reported as a warning
    // and the climb goes on. A failed scaling file, by contrast, is returned.
    if (code == RGL_MEMORY_ALLOCATION_ERROR)
        return code;
    if (code != 0)
        WARPFIT_REPORT("WARNING: Failed to save intermediate .warp file %s\n", warp_name);
    if (r.scaling_termination_file == nullptr)
        return 0;
    std::snprintf(scale_name, std::strlen(r.scaling_termination_file) + kSuffixRoom, "%s_%u",
                  r.scaling_termination_file, model);
    return write_scale(scale_name, scale,
                       "\nunable to create intermediate scaling termination file '%s'\n",
                       "Failed to write data into intermediate scaling termination file '%s'\n");
}

// Buffers of the intermediate names (step 13).
struct NameBuffers
{
    // Allocated once in run with model 0, then rewritten by write_intermediate for each model;
    // null when not needed.
    char* warp = nullptr;
    char* scale = nullptr;
    NameBuffers() = default;
    NameBuffers(const NameBuffers&) = delete;
    NameBuffers& operator=(const NameBuffers&) = delete;
    ~NameBuffers()
    {
        std::free(warp);
        std::free(scale);
    }
};

// ---------------------------------------------------------------------------------------------

// Everything the order climb needs once the request has been read.
struct Setup
{
    // Chosen by choose_cost from fmodel, interaction and the exclusion inputs.
    RGL_WarpCost* cost = nullptr;
    unsigned int coord = 0;
    // Mapped thresholds that RGL_warpfit receives for the standard and reslice volumes.
    RGL_Pixels threshold1 = 0;
    RGL_Pixels threshold2 = 0;
};

// Steps 6 to 12.
RGL_Error prepare(const Request& r, RGL_Warp& record, Setup& setup, Owned& owned)
{
    // Record names and descriptions are filled here; load_volumes later replaces the descriptions
    // with what RGL_load returns.
    rgl_detail::copy_name(record.s_file, r.standard_file);
    if (const RGL_Error code = rgl_detail::read_header(kUnit, r.standard_file, &record.s))
        return code;
    rgl_detail::copy_name(record.r_file, r.reslice_file);
    if (const RGL_Error code = rgl_detail::read_header(kUnit, r.reslice_file, &record.r))
        return code;
    if (const RGL_Error code = rgl_detail::map_threshold(kUnit, r.standard_file, r.threshold1,
                                                         "threshold1", &setup.threshold1))
        return code;
    if (const RGL_Error code = rgl_detail::map_threshold(kUnit, r.reslice_file, r.threshold2,
                                                         "threshold2", &setup.threshold2))
        return code;

    // The final model fixes the row count: 3 rows for 3-D, 2 for 2-D.
    const unsigned int coord = two_dimensional(r.fmodel) ? 2 : 3;
    setup.coord = coord;
    // Room for the final order's rows plus the scale; for example, a 3-D final model 1 needs 3 * 4
    // + 1 = 13 values.
    const unsigned int size = coord * term_count(order_of(r.fmodel), coord) + 1;
    owned.tps = RGL_matrix1(size);
    if (owned.tps == nullptr) {
        WARPFIT_REPORT("unable to allocate memory for parameters\n");
        return RGL_MEMORY_ALLOCATION_ERROR;
    }
    owned.tps_old = RGL_matrix1(size);
    if (owned.tps_old == nullptr) {
        WARPFIT_REPORT("unable to allocate memory for parameters copy\n");
        return RGL_MEMORY_ALLOCATION_ERROR;
    }
    // Unset terms start at zero, which default_coefficients and a lower-order initialisation file
    // both rely on.
    for (unsigned int k = 0; k < size; ++k)
        owned.tps[k] = owned.tps_old[k] = 0.0;

    if (const RGL_Error code = check_planes(r, record.s, record.r))
        return code;
    // Scratch description shared by the three companion checks; only their result codes matter.
    RGL_Key_info companion{};
    if (r.standard_file_mask != nullptr) {
        if (const RGL_Error code =
                check_companion(r.standard_file_mask, r.standard_file, record.s, false, &companion))
            return code;
    }
    if (r.reslice_file_mask != nullptr) {
        if (const RGL_Error code =
                check_companion(r.reslice_file_mask, r.reslice_file, record.r, false, &companion))
            return code;
    }
    if (r.lesion_file != nullptr) {
        if (const RGL_Error code =
                check_companion(r.lesion_file, r.reslice_file, record.r, true, &companion))
            return code;
    }

    const unsigned int coeffp = term_count(order_of(r.imodel), coord);
    // The scale sits right after the start order's rows, for example at tps[12] for a 3-D model 1
    // start, and climb_orders moves it as the rows grow.
    double* scale = &owned.tps[coord * coeffp];
    *scale = 1.0;
    if (r.scaling_initialization_file != nullptr) {
        if (const RGL_Error code = read_initial_scale(r.scaling_initialization_file, scale))
            return code;
    }
    // With an initialisation file, default_coefficients and its warning are skipped entirely.
    if (r.initialization_file != nullptr)
        return read_initial_coefficients(r, coord, coeffp, owned.tps);
    default_coefficients(r, record.s, record.r, coord, coeffp, owned.tps);
    return 0;
}

// Step 16: optimises every model from imodel up; the model reached in *model.
RGL_Error climb_orders(const Request& r, Setup& setup, Owned& owned, RGL_Warp& record,
                       RGL_Pixels*** exclusion, NameBuffers& names, unsigned int* model)
{
    const unsigned int coord = setup.coord;
    *model = r.imodel;
    // The rows start at the start order's length and grow each time the climb moves on.
    unsigned int coeffp = term_count(order_of(*model), coord);
    for (;;) {
        // entries covers the rows and the scale.
        const unsigned int entries = coord * coeffp + 1;
        // This snapshot, compared after the fit, shows whether the fit moved any value.
        for (unsigned int k = 0; k < entries; ++k)
            owned.tps_old[k] = owned.tps[k];
        // Freed and forgotten before the fit: when it fails (or memory runs out inside it), the
        // clean-up must not free the rows of the order before again.
        std::free(owned.es);
        owned.es = nullptr;
        RGL_Error code = 0;
        owned.es = RGL_warpfit(owned.tps, setup.cost, owned.standard, &record.s, setup.threshold1,
                               owned.reslice, &record.r, setup.threshold2, exclusion,
                               r.samplefactor, r.samplefactor2, r.sffactor,
                               static_cast<double>(r.precision), r.iterations, r.noprogtries, coord,
                               coeffp, r.posdefreq, r.verbosity, &code, owned.standard_mask);
        // A null result means the fit failed, with the reason in code.
        if (owned.es == nullptr)
            return code;
        // The final model ends the climb with its rows in es, and no intermediate file is written
        // for it.
        if (*model >= r.fmodel)
            return 0;
        // Every entry, scale included, is compared exactly. A fit that changed nothing stops the
        // climb early, and run then writes the result at this lower model.
        bool unchanged = true;
        for (unsigned int k = 0; k < entries; ++k)
            unchanged = unchanged && owned.tps[k] == owned.tps_old[k];
        if (unchanged)
            return 0;
        // Intermediate files are written only for a model below fmodel whose fit changed
        // something.
        if (r.intermediate) {
            if (const RGL_Error ierr =
                    write_intermediate(r, *model, coord, coeffp, owned.es,
                                       owned.tps[coord * coeffp], record, names.warp, names.scale))
                return ierr;
        }
        // The next order starts at this warp: its new terms are zero.
        const unsigned int next = term_count(order_of(*model) + 1, coord);
        // The rows are laid out again with stride next instead of coeffp, each padded with zeros.
        // For example, term 2 of row 1 moves from coeffp + 2 to next + 2, and the scale moves from
        // coord * coeffp to coord * next. Since *model is below fmodel here, next stays within the
        // size tps was allocated for.
        unsigned int at = 0;
        for (unsigned int a = 0; a < coord; ++a) {
            for (unsigned int n = 0; n < coeffp; ++n)
                owned.tps_old[at++] = owned.tps[a * coeffp + n];
            for (unsigned int n = coeffp; n < next; ++n)
                owned.tps_old[at++] = 0.0;
        }
        owned.tps_old[at] = owned.tps[coord * coeffp];
        *model += 1;
        coeffp = next;
        // The padded rows are copied back so the next fit starts from them; tps_old is refreshed
        // again at the top of the loop.
        for (unsigned int k = 0; k < coord * coeffp + 1; ++k)
            owned.tps[k] = owned.tps_old[k];
    }
}

RGL_Error run(const Request& r)
{
    // The existing-output step runs first, before the request and the files are checked.
    if (const RGL_Error code = rgl_detail::warn_existing_output(kUnit, r.warp_file, r.overwrite))
        return code;
    if (const RGL_Error code = check_request(r))
        return code;
    if (const RGL_Error code = probe_files(r))
        return code;

    RGL_Warp record{};
    Setup setup;
    // The cost member depends only on the request, so it is chosen before any file is read.
    setup.cost = choose_cost(r);
    Owned owned;
    if (const RGL_Error code = prepare(r, record, setup, owned))
        return code;

    NameBuffers names;
    // Both buffers are made with model 0 before the volumes load; a failure returns with Owned
    // freeing the parameters.
    if (r.intermediate) {
        names.warp = intermediate_name(r.warp_file, 0);
        if (names.warp == nullptr) {
            WARPFIT_REPORT("memory allocation failure\n");
            return RGL_MEMORY_ALLOCATION_ERROR;
        }
        if (r.scaling_termination_file != nullptr) {
            names.scale = intermediate_name(r.scaling_termination_file, 0);
            if (names.scale == nullptr) {
                WARPFIT_REPORT("memory allocation failure\n");
                return RGL_MEMORY_ALLOCATION_ERROR;
            }
        }
    }

    // Volumes are loaded only after every header, plane and companion check in prepare has passed.
    if (const RGL_Error code = load_volumes(r, record, owned))
        return code;
    // Each volume is smoothed with its own per-axis values: k1 for the standard, k2 for the
    // reslice.
    if (const RGL_Error code = rgl_detail::smooth(kUnit, owned.standard, record.s, r.k1))
        return code;
    if (const RGL_Error code = rgl_detail::smooth(kUnit, owned.reslice, record.r, r.k2))
        return code;
    // Built after loading; it may rewrite the reslice mask in place, and it is null when there is
    // neither a mask nor a lesion.
    RGL_Pixels*** exclusion = assemble_exclusion(owned, record.r);

    unsigned int model = r.imodel;
    if (const RGL_Error code = climb_orders(r, setup, owned, record, exclusion, names, &model))
        return code;
    // model is the last model fitted, possibly below fmodel when a fit changed nothing. Its term
    // count gives the stride of es and the position of the scale.
    const unsigned int coeffp = term_count(order_of(model), setup.coord);
    // The final .warp is written at the lowest order that holds its nonzero terms, which can be
    // below model.
    if (const RGL_Error code =
            write_warp(r.warp_file, r, model, setup.coord, coeffp, owned.es, record))
        return code;
    // The final scale is the entry after the rows, tps[coord * coeffp].
    if (r.scaling_termination_file != nullptr)
        return write_scale(r.scaling_termination_file, owned.tps[setup.coord * coeffp],
                           "\nunable to create termination file '%s'\n",
                           "Failed to write data into scale termination file '%s'\n");
    return 0;
}

}  // namespace

// Gathers the arguments into a Request, with each volume's three per-axis values in one array, and
// runs the registration.
RGL_Error RGL_do_warp_fit(
    const char* program, unsigned int imodel, unsigned int fmodel, const char* warp_file,
    RGL_Boolean overwrite, const char* standard_file, long int threshold1, float kx1, float ky1,
    float kz1, const char* standard_file_mask, const char* reslice_file, long int threshold2,
    float kx2, float ky2, float kz2, const char* reslice_file_mask, const char* lesion_file,
    const char* initialization_file, const char* scaling_initialization_file,
    const char* scaling_termination_file, RGL_Boolean overwrite_scaling_termination_file,
    unsigned int samplefactor, unsigned int samplefactor2, unsigned int sffactor, float precision,
    unsigned int iterations, unsigned int noprogtries, RGL_Boolean interaction,
    RGL_Boolean verbosity, RGL_Boolean intermediate, RGL_Boolean posdefreq)
{
    const Request request = {program,
                             imodel,
                             fmodel,
                             warp_file,
                             overwrite,
                             standard_file,
                             threshold1,
                             {kx1, ky1, kz1},
                             standard_file_mask,
                             reslice_file,
                             threshold2,
                             {kx2, ky2, kz2},
                             reslice_file_mask,
                             lesion_file,
                             initialization_file,
                             scaling_initialization_file,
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
                             intermediate,
                             posdefreq};
    return run(request);
}

// Steps shared by the registration drivers; see driver_support.h.
#include "detail/driver_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "io/file_failure.h"
#include "io/safe_write.h"
#include "registration/report_location.h"
#include "registration/rgl_analyze.h"
#include "registration/rgl_numerics.h"
#include "registration/rgl_probe.h"
#include "registration/rgl_volume.h"

// A driver message: the caller's location prefix, then the text on the same line.
#define DRIVER_REPORT(unit, ...) \
    (::rgl_detail::print_location(unit, __LINE__), std::printf(__VA_ARGS__))

namespace rgl_detail {

// Only warns. With overwrite off it returns 0 at once. With it on, an output that opens for
// reading draws a warning, while an absent or unreadable one passes silently. Only a failed close
// is an error.
RGL_Error warn_existing_output(const char* unit, const char* name, RGL_Boolean overwrite)
{
    if (!overwrite)
        return 0;
    // Opened without waiting: an output name that is a FIFO must not block the check.
    const int existing = ::open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (existing < 0)
        return 0;
    if (::close(existing) != 0) {
        DRIVER_REPORT(unit, "failed to close file %s\n", name);
        return RGL_CANT_CLOSE_READ_ERROR;
    }
    DRIVER_REPORT(unit, "\nWARNING: File '%s' will be overwritten by the output of this program\n",
                  name);
    return 0;
}

// Returns the first broken rule as a message, or null when all hold. The checks run in a fixed
// order, so negative kernel widths are reported before zero sampling.
const char* sampling_request_problem(const float* k1, const float* k2, unsigned int samplefactor,
                                     unsigned int samplefactor2, unsigned int sffactor,
                                     float precision)
{
    if (k1[0] < 0 || k1[1] < 0 || k1[2] < 0 || k2[0] < 0 || k2[1] < 0 || k2[2] < 0)
        return "User interface allowed negative FWHM for smoothing kernel";
    if (samplefactor == 0 || samplefactor2 == 0 || sffactor == 0)
        return "User interface allowed zero sampling";
    if (samplefactor < samplefactor2)
        return "User interface allowed final sampling sparser than initial sampling";
    // With sffactor 1 the initial and final sampling must be equal, so 8 and 1 is refused here,
    // having passed the check above.
    if (sffactor == 1 && samplefactor != samplefactor2)
        return "User interface allowed sampling that will never converge";
    // Written as !(precision > 0) so that NaN is refused along with zero and negative values.
    if (!(precision > 0))
        return "User interface allowed zero or negative precision";
    return nullptr;
}

// Null names are skipped. The first name longer than RGL_FILENAME_LIMIT is reported and ends the
// check with RGL_PATH_TOO_LONG_ERROR.
RGL_Error check_name_lengths(const char* unit, std::initializer_list<const char*> names,
                             const char* record)
{
    for (const char* name : names) {
        if (name != nullptr && std::strlen(name) > static_cast<size_t>(RGL_FILENAME_LIMIT)) {
            DRIVER_REPORT(unit, "File name %s is too long to incorporate into a %s file\n", name,
                          record);
            return RGL_PATH_TOO_LONG_ERROR;
        }
    }
    return 0;
}

// Checks volumes first, then parameter files, then whether the record file can be written under
// overwrite. It stops at the first failure and returns its code; null names are skipped.
RGL_Error probe_files(const char* unit, std::initializer_list<const char*> volumes,
                      std::initializer_list<const char*> parameter_files, const char* record_file,
                      RGL_Boolean overwrite)
{
    for (const char* name : volumes) {
        if (name == nullptr)
            continue;
        if (const RGL_Error code = RGL_load_probr(name, 1)) {
            DRIVER_REPORT(unit, file_failure_message(code, "problem with file %s\n"), name);
            return code;
        }
    }
    for (const char* name : parameter_files) {
        if (name == nullptr)
            continue;
        if (const RGL_Error code = RGL_fprobr(name)) {
            DRIVER_REPORT(unit, file_failure_message(code, "\nProblem with file %s\n"), name);
            return code;
        }
    }
    if (const RGL_Error code = RGL_fprobw(record_file, overwrite)) {
        DRIVER_REPORT(unit, file_failure_message(code, "problem with file %s\n"), record_file);
        return code;
    }
    return 0;
}

void copy_name(char (&field)[RGL_RECORD_TEXT_SIZE], const char* name)
{
    // snprintf keeps the field terminated and cuts a longer name to RGL_RECORD_TEXT_SIZE - 1
    // characters.
    std::snprintf(field, sizeof field, "%s", name);
}

// The header is closed even when opening failed, and the open error takes precedence. A close
// error is reported only after a successful open, since fp.errcode then holds the close result.
RGL_Error read_header(const char* unit, const char* name, RGL_Key_info* stats)
{
    RGL_Fptrs fp{};
    int flag[3] = {0, 0, 0};
    RGL_open_header(name, &fp, stats, flag);
    const RGL_Error open_code = fp.errcode;
    RGL_close_header(&fp);
    if (open_code != 0)
        return open_code;
    if (fp.errcode != 0) {
        DRIVER_REPORT(unit, "Failed to close file %s\n", name);
        return fp.errcode;
    }
    return 0;
}

RGL_Error map_threshold(const char* unit, const char* file, long int threshold, const char* which,
                        RGL_Pixels* mapped)
{
    // Starts at 0 so that the returned code reflects only what RGL_map_value sets.
    RGL_Error code = 0;
    *mapped = RGL_map_value(file, threshold, &code);
    if (code != 0)
        DRIVER_REPORT(unit, "Unable to map %s to internal representation value\n", which);
    return code;
}

RGL_Error check_not_single_plane(const char* unit, const char* standard_file,
                                 const char* reslice_file, const RGL_Key_info& s,
                                 const RGL_Key_info& rs)
{
    // Refused only when both volumes are single planes; one single-plane volume passes.
    if (s.z_dim == 1 && rs.z_dim == 1) {
        DRIVER_REPORT(unit,
                      "Standard (%s) and reslice (%s) files both have only a single plane "
                      "of data\n",
                      standard_file, reslice_file);
        DRIVER_REPORT(unit, "You must use a 2D model in this situation\n");
        return RGL_CANT_3D_SINGLE_PLANE_ERROR;
    }
    return 0;
}

void report_dimension_mismatch(const char* unit, const char* volume_name,
                               const RGL_Key_info& volume, const char* name,
                               const RGL_Key_info& stats)
{
    DRIVER_REPORT(unit, "Dimension mismatch: %s: %u %u %u, %s: %u %u %u\n", volume_name,
                  volume.x_dim, volume.y_dim, volume.z_dim, name, stats.x_dim, stats.y_dim,
                  stats.z_dim);
}

bool close_file(const char* unit, std::FILE* fp, const char* name)
{
    // fclose releases the stream even when it fails, so fp must not be used after this call either
    // way.
    if (std::fclose(fp) == 0)
        return true;
    DRIVER_REPORT(unit, "failed to close file %s\n", name);
    return false;
}

RGL_Error smooth(const char* unit, RGL_Pixels*** volume, const RGL_Key_info& stats, const float* k)
{
    // Zero widths on all three axes skip smoothing. A single non-zero width, e.g. {0, 0, 2}, still
    // smooths the whole volume.
    if (k[0] == 0 && k[1] == 0 && k[2] == 0)
        return 0;
    const RGL_Error code = RGL_gausssmaller(volume, &stats, k[0], k[1], k[2]);
    if (code != 0)
        DRIVER_REPORT(unit, "Failure in smoothing routine\n");
    return code;
}

void program_label(const char* program, char (&label)[16])
{
    // Keeps the text after the last '/' and cuts it to 15 characters plus the terminator:
    // "/opt/tools/register_volumes" gives "register_volume".
    const char* slash = std::strrchr(program, '/');
    const char* progname = slash != nullptr ? slash + 1 : program;
    // All 16 bytes are cleared first, so no stale bytes follow a short name.
    std::memset(label, 0, sizeof label);
    std::snprintf(label, sizeof label, "%s", progname);
}

RGL_Error write_parameter_values(const char* unit, const char* name, const double* values,
                                 unsigned int count, const ParameterFileKind& kind)
{
    // Written through a temporary and put in place whole: a failure keeps an earlier file.
    const WriteEnd end = write_file(name, [values, count](std::FILE* fp) {
        // Writes one value per line in %e form. A failed or empty write marks the payload as
        // failed.
        for (unsigned int k = 0; k < count; ++k)
            if (std::fprintf(fp, "%e\n", values[k]) <= 0)
                return false;
        return true;
    });
    if (end == WriteEnd::written)
        return 0;
    // The message and code come from kind, so each parameter file type reports in its own words.
    if (end == WriteEnd::payload_failed) {
        DRIVER_REPORT(unit, kind.write_failure, name);
        return kind.write_code;
    }
    if (end == WriteEnd::not_completed) {
        DRIVER_REPORT(unit, "failed to close file %s\n", name);
        return RGL_CANT_CLOSE_WRITE_ERROR;
    }
    // Any other end means the file could not be created. Probing it with overwrite on recovers a
    // specific code, and RGL_UNSPECIFIED_FILE_WRITE_ERROR is returned when the probe finds none.
    const RGL_Error code = RGL_fprobw(name, 1);
    DRIVER_REPORT(unit, kind.create_failure, name);
    return code != 0 ? code : RGL_UNSPECIFIED_FILE_WRITE_ERROR;
}

}  // namespace rgl_detail

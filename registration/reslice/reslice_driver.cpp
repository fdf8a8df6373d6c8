// Steps shared by RGL_do_warp_reslice and RGL_do_reslice.
#include "reslice/reslice_driver.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "io/file_failure.h"
#include "io/read_open.h"
#include "registration/report_location.h"
#include "registration/rgl_alloc.h"
#include "registration/rgl_analyze.h"
#include "registration/rgl_errors.h"
#include "registration/rgl_probe.h"
#include "registration/rgl_volume.h"

namespace rgl_driver {

namespace {

// Pairs a scale file's path with the kind that its messages quote.
struct ScaleFile
{
    const char* kind;  // "multiply-by" or "divide-by"
    const char* name;
};

RGL_Error probe_readable(const char* unit, const char* file)
{
    // A nonzero probe result is printed with the format file_failure_message gives for that code,
    // then returned unchanged. 0 means the file can be read.
    if (const RGL_Error code = RGL_fprobr(file)) {
        rgl_detail::print_location(unit, __LINE__);
        std::printf(rgl_detail::file_failure_message(code, "Problem with file %s\n"), file);
        return code;
    }
    return 0;
}

// The first number of a scale file, read as "%le".
RGL_Error read_scale_value(const char* unit, const ScaleFile& file, double& value)
{
    // Stays 0 unless open_for_reading sets it.
    RGL_Error code = 0;
    std::FILE* fp = rgl_detail::open_for_reading(file.name, &code);
    if (fp == nullptr) {
        rgl_detail::print_location(unit, __LINE__);
        // Allocation failure and open failure get different messages, but both return the code
        // that open_for_reading set.
        if (code == RGL_MEMORY_ALLOCATION_ERROR)
            std::printf("memory allocation failure related to %s\n", file.name);
        else
            std::printf("\nunable to open '%s' scaling file '%s'\n", file.kind, file.name);
        return code;
    }
    // An empty file or one that does not start with a number fails here, and the stream is closed
    // before returning.
    if (std::fscanf(fp, "%le", &value) != 1) {
        rgl_detail::print_location(unit, __LINE__);
        std::printf("unable to read value from '%s' scaling file '%s'\n", file.kind, file.name);
        std::fclose(fp);
        return RGL_READ_SCALING_FILE_ERROR;
    }
    // A close failure still fails the call even after a good read.
    if (std::fclose(fp) != 0) {
        rgl_detail::print_location(unit, __LINE__);
        std::printf("failed to close file %s\n", file.name);
        return RGL_CANT_CLOSE_READ_ERROR;
    }
    return 0;
}

}  // namespace

RGL_Error check_alternate(const char* unit, const char* alternate, const char* record_kind)
{
    // The limit is the 127-character name field of a record. A 127-character path passes, and a
    // 128-character one is refused with RGL_PATH_TOO_LONG_ERROR.
    if (std::strlen(alternate) > 127) {
        rgl_detail::print_location(unit, __LINE__);
        std::printf("File name %s is too long to incorporate into a %s file\n", alternate,
                    record_kind);
        return RGL_PATH_TOO_LONG_ERROR;
    }
    // Once the length fits, the result is whatever RGL_load_probr reports for the alternate.
    return RGL_load_probr(alternate, 1);
}

RGL_Error probe_files(const char* unit, const char* transform_file, const char* outfile,
                      RGL_Boolean ow, const char* mult_scale_file, const char* div_scale_file)
{
    // The probes run in a fixed order and stop at the first failure, so later files are not probed
    // at all.
    if (const RGL_Error code = probe_readable(unit, transform_file))
        return code;
    if (const RGL_Error code = RGL_save_probw(outfile, ow))
        return code;
    // A null entry is skipped. When both files are given, the multiply-by file is probed first.
    for (const char* file : {mult_scale_file, div_scale_file}) {
        if (file != nullptr) {
            if (const RGL_Error code = probe_readable(unit, file))
                return code;
        }
    }
    return 0;
}

RGL_Error apply_scale_files(const char* unit, double& scale, const char* mult_scale_file,
                            const char* div_scale_file)
{
    double value = 0.0;
    if (mult_scale_file != nullptr) {
        // scale is changed in place. A multiply-by failure leaves it untouched, but a divide-by
        // failure comes after the multiplication has already been applied.
        if (const RGL_Error code = read_scale_value(unit, {"multiply-by", mult_scale_file}, value))
            return code;
        // Example: scale 2 with multiply-by 3 and divide-by 4 gives 2 * 3 / 4 = 1.5, since the
        // multiplication always comes first.
        scale = scale * value;
    }
    if (div_scale_file != nullptr) {
        if (const RGL_Error code = read_scale_value(unit, {"divide-by", div_scale_file}, value))
            return code;
        // A zero divisor would make every voxel saturate; refuse it like unreadable data.
        if (value == 0.0) {
            rgl_detail::print_location(unit, __LINE__);
            std::printf("'divide-by' scaling file '%s' holds the value 0\n", div_scale_file);
            return RGL_READ_SCALING_FILE_ERROR;
        }
        scale = scale / value;
    }
    return 0;
}

RGL_Pixels*** load_reslice_volume(const char* unit, const char* file, RGL_Boolean binaryok,
                                  const RGL_Key_info& expected, const char* outfile,
                                  const char* rgl_file, RGL_Key_info& loaded, RGL_Error* errcode)
{
    // On failure RGL_load has already set *errcode, and there is nothing to free.
    RGL_Pixels*** volume = RGL_load(file, &loaded, binaryok, errcode);
    if (volume == nullptr)
        return nullptr;
    // Dimensions are compared before voxel sizes, and a nonzero result means they differ. Each
    // mismatch frees the loaded volume, so the caller never owns anything when null is returned.
    if (RGL_same_dim(&expected, &loaded) != 0) {
        rgl_detail::print_location(unit, __LINE__);
        std::printf("File '%s' not created because of matrix size incompatibility\n", outfile);
        // A null rgl_file means the expectation came from a warp file.
        if (rgl_file != nullptr)
            std::printf("Dimensions expected based on file '%s': %u %u %u\n", rgl_file,
                        expected.x_dim, expected.y_dim, expected.z_dim);
        else
            std::printf("Dimensions expected based on warp file: %u %u %u\n", expected.x_dim,
                        expected.y_dim, expected.z_dim);
        std::printf("Dimensions of matrix in image file '%s': %u %u %u\n", file, loaded.x_dim,
                    loaded.y_dim, loaded.z_dim);
        RGL_free_vol3(volume);
        *errcode = RGL_INFO_DIM_MISMATCH_ERROR;
        return nullptr;
    }
    // Reached only when the dimensions agree, so a size mismatch is reported on its own.
    if (RGL_same_size(&expected, &loaded) != 0) {
        rgl_detail::print_location(unit, __LINE__);
        std::printf("File '%s' not created because of voxel size discrepancy\n", outfile);
        if (rgl_file != nullptr)
            std::printf("Voxel dimensions expected based on file '%s': %.4f %.4f %.4f\n", rgl_file,
                        expected.x_size, expected.y_size, expected.z_size);
        else
            std::printf("Voxel dimensions expected based on warp file: %.4f %.4f %.4f\n",
                        expected.x_size, expected.y_size, expected.z_size);
        std::printf("Voxel dimensions in image file '%s': %.4f %.4f %.4f\n", file, loaded.x_size,
                    loaded.y_size, loaded.z_size);
        RGL_free_vol3(volume);
        *errcode = RGL_INFO_SIZE_MISMATCH_ERROR;
        return nullptr;
    }
    return volume;
}

}  // namespace rgl_driver

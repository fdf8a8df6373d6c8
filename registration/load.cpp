// Loads an Analyze pair into a new 16-bit volume.
#include "registration/rgl_analyze.h"
#include "registration/rgl_alloc.h"
#include "registration/rgl_errors.h"
#include "registration/detail/file_names.h"
#include "registration/detail/report_location.h"

#include <string>

namespace {

const char* const kUnit = "load";

// Reads and discards the rest of a stream (surplus data; lets a decompressed stream reach its
// end so that a damaged tail is reported when it is closed).
void drain(FILE* stream)
{
    // The loop stops at the first short read, which happens at end of stream or on an error.
    char buffer[65536];
    while (std::fread(buffer, 1, sizeof buffer, stream) == sizeof buffer) {
    }
}

// Reads every plane of the open pair into `volume`; 0 or the failing code after its message.
RGL_Error read_planes(RGL_Pixels*** volume, const std::string& name, RGL_Fptrs* fp, RGL_Key_info* stats,
                      int* flag, float header_scale)
{
    // The header is consulted again for every plane, and its per-plane scale multiplies the scale
    // from the opening call.
    for (uint32_t k = 0; k < stats->z_dim; ++k) {
        const float image_scale = RGL_consult_header(name.c_str(), fp, stats, 0, flag);
        if (fp->errcode != 0) {
            RGL_PRINT_LOCATION();
            std::printf("failed to get needed information from header regarding plane %i in image file %s\n",
                        static_cast<int>(k + 1), name.c_str());
            return fp->errcode;
        }
        // Returns on the first failing plane, leaving the planes already read in place; the caller
        // frees the volume.
        const RGL_Error code = RGL_read_image(volume[k][0], &fp->fp_img, stats, flag, header_scale * image_scale);
        if (code != 0) {
            RGL_PRINT_LOCATION();
            std::printf("failed to read plane %i in image file %s\n", static_cast<int>(k + 1), name.c_str());
            return code;
        }
    }
    return 0;
}

RGL_Pixels*** fail(RGL_Error* errcode, RGL_Error code)
{
    *errcode = code;
    return nullptr;
}

}  // namespace

// Returns a new volume, or nullptr with *errcode set. A 1-bit file is passed to RGL_load1 only
// when binaryok is set, and refused otherwise. A null volume is returned with *errcode 0 only if
// RGL_load1 does so.
RGL_Pixels*** RGL_load(const char* infile, RGL_Key_info* stats, RGL_Boolean binaryok, RGL_Error* errcode)
{
    *errcode = 0;
    RGL_Fptrs fp;
    int flag[3] = {0, 0, 0};
    const float header_scale = RGL_open_header(infile, &fp, stats, flag);
    // Saved before closing, because closing reports into the same fp.errcode.
    const RGL_Error header_code = fp.errcode;
    if (header_code != 0) {
        RGL_close_header(&fp);
        return fail(errcode, header_code);
    }
    if (stats->bits == 1) {
        RGL_close_header(&fp);
        if (fp.errcode != 0) {
            RGL_PRINT_LOCATION();
            std::printf("Failed to close a header associated with %s\n", infile);
            return fail(errcode, fp.errcode);
        }
        if (binaryok)
            return RGL_load1(infile, stats, errcode);
        RGL_PRINT_LOCATION();
        std::printf("%s is a 1-bit per pixel file and was therefore not loaded\n", infile);
        return fail(errcode, RGL_READ_BINARYASNON_FILE_ERROR);
    }
    RGL_Pixels*** volume = RGL_create_vol3(stats->x_dim, stats->y_dim, stats->z_dim);
    std::string name;
    // A failure to form the image file name is reported and coded as an allocation failure, the
    // same as a failed volume allocation.
    if (volume == nullptr || !rgl_detail::analyze_member_name(name, infile, ".img")) {
        RGL_PRINT_LOCATION();
        std::printf("memory allocation failure associated with %s\n", infile);
        RGL_close_header(&fp);
        if (volume != nullptr)
            RGL_free_vol3(volume);
        return fail(errcode, RGL_MEMORY_ALLOCATION_ERROR);
    }
    RGL_Error code = read_planes(volume, name, &fp, stats, flag, header_scale);
    if (code == 0) {
        // Drained only after a full read, so that closing can report a damaged tail.
        drain(fp.fp_img);
        RGL_close_header(&fp);
        if (fp.errcode != 0) {
            RGL_PRINT_LOCATION();
            std::printf("failed to close the image or header file %s\n", name.c_str());
            code = fp.errcode;
        }
    } else {
        // On a read failure the close result is not checked, and the read error code is the one
        // returned.
        RGL_close_header(&fp);
    }
    if (code != 0) {
        RGL_free_vol3(volume);
        return fail(errcode, code);
    }
    // The loaded volume is 16-bit whatever the file's depth, so stats now describes the volume in
    // memory.
    stats->bits = 16;
    return volume;
}

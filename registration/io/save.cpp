// Writes a 16-bit volume as an Analyze pair (image, then header).
#include "registration/rgl_analyze.h"
#include "registration/rgl_errors.h"
#include "registration/rgl_probe.h"
#include "io/file_names.h"
#include "io/safe_write.h"
#include "io/write_header.h"
#include "registration/report_location.h"

#include <string>

namespace {

const char* const kUnit = "save";

constexpr uint32_t kLargestDimension = 32767;  // the header's dimension fields are int16

// Writes the voxels plane by plane, row by row through the volume's pointer tables, in host
// byte order; rows that lie back to back in memory (normally the whole block) go out in one
// write. False when a write failed.
bool write_voxels(RGL_Pixels*** pixels, const RGL_Key_info* stats, FILE* file)
{
    const size_t row = stats->x_dim;
    const RGL_Pixels* run = nullptr;
    size_t run_length = 0;
    for (uint32_t z = 0; z < stats->z_dim; ++z)
        for (uint32_t y = 0; y < stats->y_dim; ++y) {
            const RGL_Pixels* next = pixels[z][y];
            if (run != nullptr && next == run + run_length) {
                run_length += row;
                continue;
            }
            if (run != nullptr &&
                std::fwrite(run, sizeof(RGL_Pixels), run_length, file) != run_length)
                return false;
            run = next;
            run_length = row;
        }
    return run == nullptr || std::fwrite(run, sizeof(RGL_Pixels), run_length, file) == run_length;
}

// Reports that the image cannot be created or put in place; the code the write probe gives for
// it, else RGL_UNSPECIFIED_FILE_WRITE_ERROR.
RGL_Error report_image_not_created(const std::string& image, RGL_Boolean ow)
{
    RGL_PRINT_LOCATION();
    std::printf("Failed to write output file %s\n", image.c_str());
    const RGL_Error probe = RGL_fprobw(image.c_str(), ow);
    return probe != 0 ? probe : RGL_UNSPECIFIED_FILE_WRITE_ERROR;
}

// Writes the image through its temporary into `pair`; 0, or the code after its message.
RGL_Error write_image_member(safefiles::FileSet& pair, RGL_Pixels*** pixels,
                             const RGL_Key_info* stats, const std::string& image, RGL_Boolean ow)
{
    switch (rgl_detail::write_member(pair, image, [pixels, stats](std::FILE* file) {
        return write_voxels(pixels, stats, file);
    })) {
    case rgl_detail::WriteEnd::written: return 0;
    case rgl_detail::WriteEnd::not_created: return report_image_not_created(image, ow);
    case rgl_detail::WriteEnd::payload_failed:
        RGL_PRINT_LOCATION();
        std::printf("fill write error writing %s\n", image.c_str());
        return RGL_WRITE_IMAGE_FILE_ERROR;
    case rgl_detail::WriteEnd::not_completed:
    case rgl_detail::WriteEnd::not_placed: break;  // members are put in place by the set
    }
    RGL_PRINT_LOCATION();
    std::printf("failed to close file %s\n", image.c_str());
    return RGL_CANT_CLOSE_WRITE_ERROR;
}

// Puts the pair in place; when that fails, reports it as the member the write probe refuses
// (the image when it refuses neither).
RGL_Error put_pair_in_place(safefiles::FileSet& pair, const std::string& image,
                            const std::string& header)
{
    if (pair.Commit())
        return 0;
    if (RGL_fprobw(image.c_str(), 1) == 0 && RGL_fprobw(header.c_str(), 1) != 0)
        return rgl_detail::report_header_not_created(header);
    return report_image_not_created(image, 1);
}

}  // namespace

RGL_Error RGL_save(RGL_Pixels*** pixels, const RGL_Key_info* stats, const char* outfile,
                   RGL_Boolean ow, const char* comment)
{
    if (stats->bits != 16) {
        RGL_PRINT_LOCATION();
        std::printf("%s not saved because struct indicates %u bits/pixel instead of expected %u\n",
                    outfile, stats->bits, 16u);
        return RGL_WRITE_BADBITS_CODING_ERROR;
    }
    if (stats->x_dim == 0 || stats->y_dim == 0 || stats->z_dim == 0 ||
        stats->x_dim > kLargestDimension || stats->y_dim > kLargestDimension ||
        stats->z_dim > kLargestDimension) {
        RGL_PRINT_LOCATION();
        std::printf(
            "%s not saved because struct indicates impossible file dimension %u x %u x %u\n",
            outfile, stats->x_dim, stats->y_dim, stats->z_dim);
        return RGL_WRITE_BAD_DIM_ERROR;
    }
    // out.img is written as given; any other name gets its Analyze suffix replaced by ".img".
    const bool own_image_name = rgl_detail::ends_with_own_suffix(outfile, ".img");
    std::string image;
    const bool named = own_image_name ? rgl_detail::joined_name(image, outfile, "")
                                      : rgl_detail::analyze_member_name(image, outfile, ".img");
    if (!named) {
        RGL_PRINT_LOCATION();
        std::printf("memory allocation failure associated with %s\n", outfile);
        return RGL_MEMORY_ALLOCATION_ERROR;
    }
    if (!ow) {
        const RGL_Error probe = RGL_fprobw(image.c_str(), 0);
        if (probe != 0) {
            RGL_PRINT_LOCATION();
            std::printf("Failed to write output file %s\n", image.c_str());
            return probe;
        }
    }
    // Both files are written through temporaries and put in place together: a failure keeps
    // the earlier pair whole.
    safefiles::FileSet pair;
    if (const RGL_Error code = write_image_member(pair, pixels, stats, image, ow))
        return code;
    // out.img names its header itself; any other name through its image's name.
    std::string header_of_image;
    if (!own_image_name &&
        !rgl_detail::analyze_member_name(header_of_image, image.c_str(), ".hdr")) {
        RGL_PRINT_LOCATION();
        std::printf("memory allocation failure associated with %s\n", outfile);
        return RGL_MEMORY_ALLOCATION_ERROR;
    }
    const int flag[2] = {0, 65535};
    std::string header;
    if (const RGL_Error code = rgl_detail::write_header_member(
            pair, own_image_name ? outfile : header_of_image.c_str(), stats, comment, flag, header))
        return code;
    return put_pair_in_place(pair, image, header);
}

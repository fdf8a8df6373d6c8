// Writes a 16-bit volume as an Analyze pair (image, then header).
#include "registration/rgl_analyze.h"
#include "registration/rgl_errors.h"
#include "registration/rgl_probe.h"
#include "io/file_names.h"
#include "registration/report_location.h"

#include <string>

namespace {

const char* const kUnit = "save";

constexpr uint32_t kLargestDimension = 32767;  // the header's dimension fields are int16

RGL_Error report_write_failure(const std::string& name, FILE* file)
{
    RGL_PRINT_LOCATION();
    std::printf("fill write error writing %s\n", name.c_str());
    if (std::fclose(file) != 0) {
        RGL_PRINT_LOCATION();
        std::printf("failed to close file %s\n", name.c_str());
        return RGL_CANT_CLOSE_WRITE_ERROR;
    }
    return RGL_WRITE_IMAGE_FILE_ERROR;
}

// Writes the voxels plane by plane, row by row through the volume's pointer tables, in host
// byte order; rows that lie back to back in memory (normally the whole block) go out in one
// write.
RGL_Error write_voxels(RGL_Pixels*** pixels, const RGL_Key_info* stats, const std::string& name,
                       FILE* file)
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
                return report_write_failure(name, file);
            run = next;
            run_length = row;
        }
    if (run != nullptr && std::fwrite(run, sizeof(RGL_Pixels), run_length, file) != run_length)
        return report_write_failure(name, file);
    if (std::fclose(file) != 0) {
        RGL_PRINT_LOCATION();
        std::printf("failed to close file %s\n", name.c_str());
        return RGL_CANT_CLOSE_WRITE_ERROR;
    }
    return 0;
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
    FILE* file = std::fopen(image.c_str(), "wb");
    if (file == nullptr) {
        RGL_PRINT_LOCATION();
        std::printf("Failed to write output file %s\n", image.c_str());
        const RGL_Error probe = RGL_fprobw(image.c_str(), ow);
        return probe != 0 ? probe : RGL_UNSPECIFIED_FILE_WRITE_ERROR;
    }
    const RGL_Error written = write_voxels(pixels, stats, image, file);
    if (written != 0)
        return written;
    const int flag[2] = {0, 65535};
    if (own_image_name)
        return RGL_write_header(outfile, stats, comment, flag);
    std::string header;
    if (!rgl_detail::analyze_member_name(header, image.c_str(), ".hdr")) {
        RGL_PRINT_LOCATION();
        std::printf("memory allocation failure associated with %s\n", outfile);
        return RGL_MEMORY_ALLOCATION_ERROR;
    }
    return RGL_write_header(header.c_str(), stats, comment, flag);
}

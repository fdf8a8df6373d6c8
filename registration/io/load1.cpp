// Loads a 1-bit Analyze pair (voxels 0 or 1).
#include "registration/rgl_analyze.h"
#include "registration/rgl_alloc.h"
#include "registration/rgl_errors.h"
#include "io/file_names.h"
#include "io/file_failure.h"
#include "io/gzip_stream.h"
#include "registration/report_location.h"

#include <cstdlib>
#include <string>

namespace {

const char* const kUnit = "load1";

// Stores `code` in *errcode and returns null, so each failure path of RGL_load1 can report and
// leave in one statement.
RGL_Pixels*** fail(RGL_Error* errcode, RGL_Error code)
{
    *errcode = code;
    return nullptr;
}

// Reads the whole image file, which must hold exactly `size` bytes, into *bytes (free with
// std::free). A plain file's length is checked before anything is allocated; a compressed
// one is read into memory that grows with the data.
RGL_Error read_packed_image(const std::string& name, uint64_t size, unsigned char** bytes)
{
    *bytes = nullptr;
    RGL_Boolean compressed = 0;
    RGL_Error code = 0;
    FILE* stream = RGL_fopen_decompress(name.c_str(), &compressed, &code);
    if (stream == nullptr) {
        RGL_PRINT_LOCATION();
        std::printf(
            rgl_detail::file_failure_message(code, "unable to open 1 bit per pixel file %s\n"),
            name.c_str());
        return code;
    }
    // For a plain file the size the stream announces is compared with `size` before anything is
    // allocated. On a mismatch nothing is read and `got` keeps the announced size, so the checks
    // below report a short or long file. For example, with x=5, y=3, z=2, `size` is 4, and a
    // 5-byte plain file gives "more data than header predicted".
    const uint64_t announced = rgl_detail::announced_size(stream, compressed, name.c_str());
    uint64_t got = announced;
    if (compressed || announced == size) {
        *bytes = rgl_detail::read_growing(stream, size, announced, &got);
        if (*bytes == nullptr) {
            RGL_PRINT_LOCATION();
            std::printf("memory allocation failure related to %s\n", name.c_str());
            RGL_fclose_decompress(stream, compressed);
            return RGL_MEMORY_ALLOCATION_ERROR;
        }
    }
    if (got < size) {
        RGL_PRINT_LOCATION();
        std::printf("file read error for 1 bit per pixel file %s\n", name.c_str());
        code = RGL_READ_IMAGE_FILE_ERROR;
    } else if (got > size || std::fgetc(stream) != EOF) {
        RGL_PRINT_LOCATION();
        std::printf("more data than header predicted in image file %s\n", name.c_str());
        code = RGL_READ_IMAGE_FILE_ERROR;
    }
    // The close result is ignored here so the read error stays the code returned; std::free on a
    // null pointer does nothing.
    if (code != 0) {
        std::free(*bytes);
        *bytes = nullptr;
        RGL_fclose_decompress(stream, compressed);
        return code;
    }
    // A failed close on an otherwise good read still fails the load and discards the bytes.
    code = RGL_fclose_decompress(stream, compressed);
    if (code != 0) {
        RGL_PRINT_LOCATION();
        std::printf("failed to close file %s\n", name.c_str());
        std::free(*bytes);
        *bytes = nullptr;
    }
    return code;
}

// Voxel p of a plane is bit p % 8 (least significant first) of byte p / 8 of its block.
void unpack_planes(const unsigned char* bytes, uint64_t plane_bytes, const RGL_Key_info* stats,
                   RGL_Pixels*** volume)
{
    for (uint32_t z = 0; z < stats->z_dim; ++z) {
        // Each plane starts on a byte boundary, so a plane whose voxel count is not a multiple of
        // 8 leaves unused high bits in its last byte.
        const unsigned char* block = bytes + z * plane_bytes;
        // All x_dim*y_dim voxels are written through the row-0 pointer, so this relies on the
        // plane's rows lying back to back.
        RGL_Pixels* plane = volume[z][0];
        const uint64_t count = uint64_t(stats->x_dim) * stats->y_dim;
        for (uint64_t p = 0; p < count; ++p)
            plane[p] = (block[p / 8] >> (p % 8)) & 1u;
    }
}

}  // namespace

RGL_Pixels*** RGL_load1(const char* infile, RGL_Key_info* stats, RGL_Error* errcode)
{
    *errcode = 0;
    RGL_Fptrs fp;
    int flag[3] = {0, 0, 0};
    // RGL_open_header reports through fp.errcode, and the close reports through the same field.
    // The header's code and the image offset are copied first, and the header error is given
    // precedence over a close error.
    RGL_open_header(infile, &fp, stats, flag);
    const RGL_Error header_code = fp.errcode;
    const uint64_t image_offset = fp.image_offset;
    RGL_close_header(&fp);
    if (header_code != 0)
        return fail(errcode, header_code);
    if (fp.errcode != 0) {
        RGL_PRINT_LOCATION();
        std::printf("failed to close a header associated with %s\n", infile);
        return fail(errcode, fp.errcode);
    }
    if (stats->bits != 1) {
        RGL_PRINT_LOCATION();
        std::printf("header of %s indicates %u bits/pixel instead of expected %u\n", infile,
                    stats->bits, 1u);
        return fail(errcode, RGL_READ_NONASBINARY_FILE_ERROR);
    }
    // The image is read from its first byte, so any nonzero offset is refused rather than skipped.
    if (image_offset != 0) {
        std::printf(
            "Analyze header of %s refused: vox_offset %llu; 1-bit images are read from "
            "their first byte\n",
            infile, static_cast<unsigned long long>(image_offset));
        return fail(errcode, RGL_READ_NONASBINARY_FILE_ERROR);
    }
    // Bits are rounded up to whole bytes per plane, for example 5x3=15 voxels needs (15+7)/8 = 2
    // bytes.
    const uint64_t plane_bytes = (uint64_t(stats->x_dim) * stats->y_dim + 7) / 8;
    const uint64_t size = plane_bytes * stats->z_dim;
    std::string name;
    if (!rgl_detail::analyze_member_name(name, infile, ".img")) {
        RGL_PRINT_LOCATION();
        std::puts("memory allocation failure");
        return fail(errcode, RGL_MEMORY_ALLOCATION_ERROR);
    }
    unsigned char* bytes = nullptr;
    const RGL_Error code = read_packed_image(name, size, &bytes);
    if (code != 0)
        return fail(errcode, code);
    // The volume is allocated only after a successful read, so this failure path has only `bytes`
    // to free.
    RGL_Pixels*** volume = RGL_create_vol3(stats->x_dim, stats->y_dim, stats->z_dim);
    if (volume == nullptr) {
        std::free(bytes);
        RGL_PRINT_LOCATION();
        std::printf("memory allocation failure related to %s\n", name.c_str());
        return fail(errcode, RGL_MEMORY_ALLOCATION_ERROR);
    }
    unpack_planes(bytes, plane_bytes, stats, volume);
    std::free(bytes);
    // The returned volume holds unscaled 0/1 values in RGL_Pixels, and `bits` is set to 16 to
    // describe the returned volume rather than the file.
    stats->bits = 16;
    return volume;
}

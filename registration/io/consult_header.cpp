// Opens the image stream of an Analyze pair and positions it at a plane.
#include "registration/rgl_analyze.h"
#include "registration/rgl_errors.h"
#include "io/file_names.h"
#include "io/file_failure.h"
#include "registration/report_location.h"

#include <string>
#include <climits>

namespace {

const char* const kUnit = "consult_header";

// Advances a decompressed stream, which cannot seek, by reading and discarding `count` bytes.
bool skip_by_reading(FILE* stream, uint64_t count)
{
    // A 64 KiB stack buffer. The bytes read into it are only discarded.
    char buffer[65536];
    while (count > 0) {
        const size_t chunk = count < sizeof buffer ? static_cast<size_t>(count) : sizeof buffer;
        if (std::fread(buffer, 1, chunk, stream) != chunk)
            return false;
        count -= chunk;
    }
    return true;
}

RGL_Error skip_planes_of(RGL_Fptrs* fp, const RGL_Key_info* stats, unsigned skip_planes,
                         const std::string& name)
{
    // Plane bytes are computed in 64 bits before multiplying by the count. For example, 256×256×2
    // bytes × 3 planes gives 393216.
    const uint64_t count = uint64_t(stats->x_dim) * stats->y_dim * (stats->bits / 8) * skip_planes;
    if (!fp->image_was_compressed) {
        // `fseek` takes a `long`, so a count above LONG_MAX is refused, not truncated. SEEK_CUR
        // moves relative to where the previous plane read stopped.
        if (count > uint64_t(LONG_MAX) ||
            std::fseek(fp->fp_img, static_cast<long>(count), SEEK_CUR) != 0) {
            RGL_PRINT_LOCATION();
            std::printf("unable to seek in image file %s\n", name.c_str());
            return RGL_FSEEK_READ_ERROR;
        }
        return 0;
    }
    if (!skip_by_reading(fp->fp_img, count)) {
        RGL_PRINT_LOCATION();
        std::printf("unable to advance to desired image location in file %s\n", name.c_str());
        return RGL_READ_IMAGE_FILE_ERROR;
    }
    return 0;
}

// Moves a newly opened image stream past the header's vox_offset.
RGL_Error skip_offset(RGL_Fptrs* fp, const std::string& name)
{
    // Only runs right after the image stream is opened, so SEEK_SET below is an absolute move to
    // the first voxel.
    if (fp->image_offset == 0)
        return 0;
    // A compressed stream is advanced by reading; a plain one seeks, limited to LONG_MAX like the
    // plane skip.
    const bool moved = fp->image_was_compressed
                           ? skip_by_reading(fp->fp_img, fp->image_offset)
                           : fp->image_offset <= uint64_t(LONG_MAX) &&
                                 std::fseek(fp->fp_img, long(fp->image_offset), SEEK_SET) == 0;
    if (moved)
        return 0;
    std::printf("image file %s refused: it ends before its vox_offset %llu\n", name.c_str(),
                static_cast<unsigned long long>(fp->image_offset));
    return RGL_READ_IMAGE_FILE_ERROR;
}

}  // namespace

// Returns 1.0 on success and 0.0 on failure, with the code left in fp->errcode. The `flag`
// argument is not used.
float RGL_consult_header(const char* infile, RGL_Fptrs* fp, RGL_Key_info* stats,
                         unsigned skip_planes, int* /*flag*/)
{
    // The header must already be open; an image stream without one is treated as a caller error.
    if (fp->fp_hdr == nullptr) {
        RGL_PRINT_LOCATION();
        std::puts("Coding error");
        fp->errcode = RGL_HEADER_INIT_CODING_ERROR;
        return 0.0f;
    }
    std::string name;
    // Derives the image member from any Analyze name. For example, "brain.hdr" or "brain.hdr.gz"
    // becomes "brain.img".
    if (!rgl_detail::analyze_member_name(name, infile, ".img")) {
        RGL_PRINT_LOCATION();
        std::puts("memory allocation failure");
        fp->errcode = RGL_MEMORY_ALLOCATION_ERROR;
        return 0.0f;
    }
    // An already open stream is neither reopened nor moved back to vox_offset, so repeated calls
    // continue from its current position.
    if (fp->fp_img == nullptr) {
        fp->fp_img = RGL_fopen_decompress(name.c_str(), &fp->image_was_compressed, &fp->errcode);
        if (fp->fp_img == nullptr) {
            RGL_PRINT_LOCATION();
            std::printf(
                rgl_detail::file_failure_message(fp->errcode, "unable to open input file %s"),
                name.c_str());
            rgl_detail::end_stream_name(fp->image_was_compressed);
            return 0.0f;
        }
        fp->errcode = skip_offset(fp, name);
        if (fp->errcode != 0)
            return 0.0f;
    }
    if (skip_planes > 0) {
        fp->errcode = skip_planes_of(fp, stats, skip_planes, name);
        if (fp->errcode != 0)
            return 0.0f;
    }
    // Cleared explicitly so that a success never leaves a stale code from an earlier call.
    fp->errcode = 0;
    return 1.0f;
}

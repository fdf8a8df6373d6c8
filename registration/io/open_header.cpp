// Opens and checks the header of an Analyze pair.
#include "registration/rgl_analyze.h"
#include "registration/rgl_errors.h"
#include "io/analyze_record.h"
#include "byteorder/byteorder.h"
#include "io/file_names.h"
#include "io/file_failure.h"
#include "registration/report_location.h"
#include "headercheck/PairHeader.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const char* const kUnit = "open_header";

// Nulls fp_hdr after closing so the stream is not closed twice. The close result is discarded so
// the earlier error stays in fp->errcode.
void close_header_stream(RGL_Fptrs* fp)
{
    RGL_fclose_decompress(fp->fp_hdr, fp->header_was_compressed);
    fp->fp_hdr = nullptr;
}

// The voxel types the library reads: 1-, 8- and 16-bit integers.
const headercheck::ReadableTypes& readable_types()
{
    // A function-local static, built on first call and shared by reference with every header
    // check.
    static const headercheck::ReadableTypes types{
        {1, 2, 4, 256, 512},
        {1, 8, 16},
        "the registration library reads 1-, 8- and 16-bit integer voxels; convert the volume to "
        "one of those"};
    return types;
}

// Reads the whole header file and checks it as every reader of pairs does; 0, or the error
// after a message naming the file and the field. On success `bytes` holds the header.
RGL_Error read_checked_header(RGL_Fptrs* fp, const std::string& pair_name,
                              std::vector<unsigned char>& bytes, headercheck::PairLayout& layout)
{
    // The name in messages gains ".gz" when the header was opened compressed, so it matches the
    // file on disk.
    const std::string name = pair_name + (fp->header_was_compressed ? ".gz" : "");
    const std::string unread = headercheck::ReadHeaderFile(fp->fp_hdr, bytes);
    if (!unread.empty()) {
        std::printf("Analyze header %s refused: %s\n", name.c_str(), unread.c_str());
        return RGL_READ_HEADER_FILE_ERROR;
    }
    const headercheck::PairCheck check =
        headercheck::CheckPairHeader(bytes.data(), bytes.size(), readable_types());
    if (!check.Accepted()) {
        std::printf("Analyze header %s refused: %s\n", name.c_str(), check.refusal.c_str());
        // The refused field picks the error code by prefix test (rfind at 0). For example,
        // "dim[3]" gives RGL_INFO_DIM_ERROR, "pixdim[1]" gives RGL_INFO_SIZE_ERROR, and any
        // unlisted field gives RGL_READ_HEADER_FILE_ERROR.
        if (check.field == "sizeof_hdr")
            return RGL_INFO_HLENGTHFIELD_ERROR;
        if (check.field == "datatype" || check.field == "bitpix")
            return RGL_INFO_BITS_ERROR;
        if (check.field.rfind("pixdim[", 0) == 0)
            return RGL_INFO_SIZE_ERROR;
        return check.field.rfind("dim[", 0) == 0 ? RGL_INFO_DIM_ERROR : RGL_READ_HEADER_FILE_ERROR;
    }
    // `layout` is written only when the header is accepted.
    layout = check.layout;
    return 0;
}

// Checks the dimensions and voxel sizes; 208 replaces 205 when both are wrong. The header
// stays open: these are reported to the caller through fp->errcode.
RGL_Error check_extent(const RGL_hdr& header, const std::string& name, int compressed)
{
    RGL_Error code = 0;
    if (header.x_dim <= 0 || header.y_dim <= 0 || header.z_dim <= 0) {
        RGL_PRINT_LOCATION();
        std::printf("invalid dimensions less than or equal to zero in header file %s",
                    name.c_str());
        rgl_detail::end_stream_name(compressed);
        code = RGL_INFO_DIM_ERROR;
    }
    // This check runs even after a dimension error, so both messages are printed and its code
    // overwrites the earlier one.
    if (header.x_size <= 0 || header.y_size <= 0 || header.z_size <= 0) {
        RGL_PRINT_LOCATION();
        std::printf("invalid voxel sizes less than or equal to zero in header file %s",
                    name.c_str());
        rgl_detail::end_stream_name(compressed);
        code = RGL_INFO_SIZE_ERROR;
    }
    return code;
}

}  // namespace

float RGL_open_header(const char* infile, RGL_Fptrs* fp, RGL_Key_info* stats, int* flag)
{
    *fp = RGL_Fptrs{nullptr, nullptr, 0, 0, 0, 0};
    std::string name;
    if (!rgl_detail::analyze_member_name(name, infile, ".hdr")) {
        RGL_PRINT_LOCATION();
        std::puts("memory allocation failure");
        fp->errcode = RGL_MEMORY_ALLOCATION_ERROR;
        // The return value only tells whether the end was reached. 1.0f is returned even when
        // check_extent sets an error, so callers must test fp->errcode.
        return 0.0f;
    }
    fp->fp_hdr = RGL_fopen_decompress(name.c_str(), &fp->header_was_compressed, &fp->errcode);
    if (fp->fp_hdr == nullptr) {
        RGL_PRINT_LOCATION();
        std::printf(rgl_detail::file_failure_message(fp->errcode, "unable to open input file %s"),
                    name.c_str());
        rgl_detail::end_stream_name(fp->header_was_compressed);
        return 0.0f;
    }
    std::vector<unsigned char> bytes;
    headercheck::PairLayout layout;
    fp->errcode = read_checked_header(fp, name, bytes, layout);
    if (fp->errcode != 0) {
        // On success the header stream is left open for RGL_close_header, so the caller must close
        // it on every path.
        close_header_stream(fp);
        return 0.0f;
    }
    fp->image_offset = layout.voxOffset;
    const bool reversed = layout.swapped;
    const RGL_hdr header = rgl_detail::decode_header(bytes.data(), reversed);
    // flag[2] records the byte order. RGL_read_image byte-reverses 16-bit words when it is 1.
    flag[2] = reversed ? 1 : 0;

    stats->bits = static_cast<uint32_t>(header.bits);
    // The stats get magnitudes, but check_extent sees the raw header, so x_dim = -4 stores 4 yet
    // still sets RGL_INFO_DIM_ERROR.
    stats->x_dim = static_cast<uint32_t>(std::abs(header.x_dim));
    stats->y_dim = static_cast<uint32_t>(std::abs(header.y_dim));
    stats->z_dim = static_cast<uint32_t>(std::abs(header.z_dim));
    stats->x_size = static_cast<double>(std::fabs(header.x_size));
    stats->y_size = static_cast<double>(std::fabs(header.y_size));
    stats->z_size = static_cast<double>(std::fabs(header.z_size));

    fp->errcode = check_extent(header, name, fp->header_was_compressed);
    // glmin and glmax pick the 16-bit mapping in RGL_read_image and RGL_map_value. A negative
    // glmin adds 32768, and a glmax of at most 32767 doubles values.
    flag[0] = header.glmin;
    flag[1] = header.glmax;
    return 1.0f;
}

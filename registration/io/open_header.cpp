// Opens and checks the header of an Analyze pair.
#include "registration/rgl_analyze.h"
#include "registration/rgl_errors.h"
#include "io/analyze_record.h"
#include "byteorder/byteorder.h"
#include "io/file_names.h"
#include "registration/report_location.h"

#include <cmath>
#include <cstdlib>
#include <string>

namespace {

const char* const kUnit = "open_header";

void close_header_stream(RGL_Fptrs* fp)
{
    RGL_fclose_decompress(fp->fp_hdr, fp->header_was_compressed);
    fp->fp_hdr = nullptr;
}

// Reads exactly one record; 0 or 211 (after its message) when the file is shorter or longer.
RGL_Error read_record(RGL_Fptrs* fp, const std::string& name, unsigned char* bytes)
{
    if (std::fread(bytes, 1, RGL_HDR_SIZE, fp->fp_hdr) != static_cast<size_t>(RGL_HDR_SIZE)) {
        RGL_PRINT_LOCATION();
        std::printf("failed to read data from file %s", name.c_str());
        rgl_detail::end_stream_name(fp->header_was_compressed);
        return RGL_READ_HEADER_FILE_ERROR;
    }
    if (std::fgetc(fp->fp_hdr) != EOF) {
        RGL_PRINT_LOCATION();
        std::printf("more data than expected was found in file %s", name.c_str());
        rgl_detail::end_stream_name(fp->header_was_compressed);
        return RGL_READ_HEADER_FILE_ERROR;
    }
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
    *fp = RGL_Fptrs{nullptr, nullptr, 0, 0, 0};
    std::string name;
    if (!rgl_detail::analyze_member_name(name, infile, ".hdr")) {
        RGL_PRINT_LOCATION();
        std::puts("memory allocation failure");
        fp->errcode = RGL_MEMORY_ALLOCATION_ERROR;
        return 0.0f;
    }
    fp->fp_hdr = RGL_fopen_decompress(name.c_str(), &fp->header_was_compressed, &fp->errcode);
    if (fp->fp_hdr == nullptr) {
        RGL_PRINT_LOCATION();
        std::printf("unable to open input file %s", name.c_str());
        rgl_detail::end_stream_name(fp->header_was_compressed);
        return 0.0f;
    }
    unsigned char bytes[RGL_HDR_SIZE];
    fp->errcode = read_record(fp, name, bytes);
    if (fp->errcode != 0) {
        close_header_stream(fp);
        return 0.0f;
    }
    bool reversed = false;
    if (byteorder::get<int32_t>(bytes, false) != RGL_HDR_SIZE) {
        reversed = true;
        if (byteorder::get<int32_t>(bytes, true) != RGL_HDR_SIZE) {
            RGL_PRINT_LOCATION();
            std::printf("invalid header for file %s", name.c_str());
            rgl_detail::end_stream_name(fp->header_was_compressed);
            close_header_stream(fp);
            fp->errcode = RGL_INFO_HLENGTHFIELD_ERROR;
            return 0.0f;
        }
    }
    const RGL_hdr header = rgl_detail::decode_header(bytes, reversed);
    flag[2] = reversed ? 1 : 0;

    stats->bits = static_cast<uint32_t>(header.bits);
    stats->x_dim = static_cast<uint32_t>(std::abs(header.x_dim));
    stats->y_dim = static_cast<uint32_t>(std::abs(header.y_dim));
    stats->z_dim = static_cast<uint32_t>(std::abs(header.z_dim));
    stats->x_size = static_cast<double>(std::fabs(header.x_size));
    stats->y_size = static_cast<double>(std::fabs(header.y_size));
    stats->z_size = static_cast<double>(std::fabs(header.z_size));

    if (header.bits != 1 && header.bits != 8 && header.bits != 16) {
        RGL_PRINT_LOCATION();
        std::printf("cannot read %i bit/pixel data from file %s", header.bits, name.c_str());
        rgl_detail::end_stream_name(fp->header_was_compressed);
        close_header_stream(fp);
        fp->errcode = RGL_INFO_BITS_ERROR;
        return 0.0f;
    }
    fp->errcode = check_extent(header, name, fp->header_was_compressed);
    flag[0] = header.glmin;
    flag[1] = header.glmax;
    return 1.0f;
}

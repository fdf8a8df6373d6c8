// Writing of a ".warp" file: the 616-byte header, then the coefficient rows.
#include "byteorder/byteorder.h"
#include "registration/rgl_errors.h"
#include "registration/rgl_transform.h"
#include "transforms/transform_records.h"

namespace {

const char* const kUnit = "write_rglw";

// Writes coord rows of coeffp doubles through byteorder::put, in the layout decode_warp_rows reads
// back. The first short fwrite returns false, which makes write_record_file report
// RGL_WRITE_WARP_FILE_ERROR.
bool write_rows(std::FILE* fp, double** e, const RGL_Warp& header)
{
    for (uint32_t j = 0; j < header.coord; ++j) {
        for (uint32_t t = 0; t < header.coeffp; ++t) {
            unsigned char value[8];
            byteorder::put<double>(value, e[j][t]);
            if (std::fwrite(value, 1, sizeof value, fp) != sizeof value)
                return false;
        }
    }
    return true;
}

}  // namespace

RGL_Error RGL_write_rglw(const char* filename, RGL_Boolean ow, double** e, const RGL_Warp* rgl1)
{
    // The header is encoded before any file is opened. The && in the payload skips the rows when
    // the header write is short. e must hold rgl1->coord rows of at least rgl1->coeffp values.
    unsigned char header[rgl_record::kWarpHeaderSize];
    rgl_record::encode_warp_header(*rgl1, header);
    const rgl_record::WriterMessages messages = {"Failed to write output .warp file %s\n",
                                                 "error writing warp file %s\n"};
    return rgl_record::write_record_file(
        kUnit, filename, ow, messages, RGL_WRITE_WARP_FILE_ERROR, [&](std::FILE* fp) {
            return std::fwrite(header, 1, sizeof header, fp) == sizeof header &&
                   write_rows(fp, e, *rgl1);
        });
}

// Reading of a ".rgl" file: a current or old record, or a first-order ".warp" file.
#include <cstdio>
#include <cstring>

#include "registration/report_location.h"
#include "registration/rgl_alloc.h"
#include "registration/rgl_errors.h"
#include "registration/rgl_probe.h"
#include "registration/rgl_transform.h"
#include "io/file_failure.h"
#include "io/read_open.h"
#include "transforms/transform_records.h"

namespace {

const char* const kUnit = "read_rgl16";

// A failed close is reported only after the whole record has been read and decoded. It then gives
// RGL_CANT_CLOSE_READ_ERROR; otherwise the result is 0.
RGL_Error finish_record(bool close_failed, const char* filename)
{
    if (close_failed) {
        RGL_PRINT_LOCATION();
        std::printf("failed to close file %s\n", filename);
        return RGL_CANT_CLOSE_READ_ERROR;
    }
    return 0;
}

// The matrix of a warp of order 0 or 1: row 3 the constants, rows 0-2 the x, y, z factors of
// each coordinate row (identity for order 0; a 2-D warp leaves z alone), column 3 (0, 0, 0, 1),
// then rows 0-2 divided by the ratio of each standard voxel size to the smallest one.
void matrix_from_warp(const RGL_Warp& warp, double** rows, RGL_Rgl16& record)
{
    const bool three_d = warp.coord == 3;
    // Column 3 becomes (0, 0, 0, 1), and all other entries start at 0. For order 0, rows 0-2 also
    // start as the identity, so the warp only translates.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            record.e[r][c] = (r == c && (r == 3 || warp.order == 0)) ? 1.0 : 0.0;
    record.e[3][0] = rows[0][0];
    record.e[3][1] = rows[1][0];
    // A 2-D warp has only x and y coordinate rows, so the z translation is 0 and rows[2] is never
    // read.
    record.e[3][2] = three_d ? rows[2][0] : 0.0;
    if (warp.order == 1) {
        // Entry e[r][c] takes term r + 1 of coordinate row c, the factor of x, y or z in that
        // coordinate. For a 2-D warp, term 3 is never read and row 2 stays 0.
        for (unsigned c = 0; c < warp.coord; ++c) {
            record.e[0][c] = rows[c][1];
            record.e[1][c] = rows[c][2];
            record.e[2][c] = three_d ? rows[c][3] : 0.0;
        }
        // The loop covered only the x and y columns, so this maps z to itself.
        if (!three_d)
            record.e[2][2] = 1.0;
    }
    const double m = rgl_record::smallest_voxel_size(warp.s);
    // Row 3, the constants, is not divided. For example, with sizes 1, 1, 2 and a smallest size of
    // 1, the ratios are 1, 1, 2 and only row 2 is halved.
    const double ratios[3] = {warp.s.x_size / m, warp.s.y_size / m, warp.s.z_size / m};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            record.e[r][c] /= ratios[r];
}

void description_from_warp(const RGL_Warp& warp, RGL_Rgl16& record)
{
    // Each text field is copied whole at the record's size, bytes after any terminator included.
    std::memcpy(record.s_file, warp.s_file, sizeof record.s_file);
    std::memcpy(record.r_file, warp.r_file, sizeof record.r_file);
    std::memcpy(record.comment, warp.comment, sizeof record.comment);
    std::memcpy(record.reserved, warp.reserved, sizeof record.reserved);
    record.s = warp.s;
    record.r = warp.r;
    record.s_hash = warp.s_hash;
    record.r_hash = warp.r_hash;
    record.s_volume = warp.s_volume;
    record.r_volume = warp.r_volume;
}

// The file is parsed again through RGL_read_rglw, which accepts any of its four formats. Anything
// above order 1 or outside 2-3 coordinates is refused here. The error code that RGL_read_rglw set
// is not passed on: the caller always gets RGL_READ_RGL_FILE_ERROR, and rows is freed on every
// path.
RGL_Error read_first_order_warp(const char* filename, RGL_Rgl16* rgl1)
{
    RGL_Warp warp;
    RGL_Error error = 0;
    double** rows = RGL_read_rglw(filename, &warp, &error);
    if (rows == nullptr || warp.order > 1 || (warp.coord != 2 && warp.coord != 3)) {
        if (rows != nullptr)
            RGL_free_2(rows);
        RGL_PRINT_LOCATION();
        std::printf("file read error for file %s--EOF not at expected location\n", filename);
        return RGL_READ_RGL_FILE_ERROR;
    }
    matrix_from_warp(warp, rows, *rgl1);
    description_from_warp(warp, *rgl1);
    RGL_free_2(rows);
    return 0;
}

}  // namespace

// A file of exactly kRgl16Size or kOldRglSize bytes is that record. A longer file is decoded first
// and then re-read as a warp, which overwrites the matrix and description. For example,
// kOldRglSize + 1 bytes takes the old decoder and then the warp path.
RGL_Error RGL_read_rgl16(const char* filename, RGL_Rgl16* rgl1)
{
    using namespace rgl_record;
    RGL_Error code = 0;
    std::FILE* fp = rgl_detail::open_for_reading(filename, &code);
    if (fp == nullptr) {
        RGL_PRINT_LOCATION();
        std::printf(rgl_detail::file_failure_message(code, "unable to open file %s for input\n"),
                    filename);
        return code;
    }
    // The extra byte shows whether data follows a current record.
    unsigned char data[kRgl16Size + 1];
    const size_t size = read_up_to(fp, data, sizeof data);
    // The file is closed before decoding, and a failed close is only reported for exact-size
    // records.
    const bool close_failed = std::fclose(fp) != 0;

    if (size >= kRgl16Size) {
        decode_rgl16(data, *rgl1);
        if (size == kRgl16Size)
            return finish_record(close_failed, filename);
    } else if (size >= kOldRglSize) {
        decode_oldrgl(data, *rgl1);
        if (size == kOldRglSize)
            return finish_record(close_failed, filename);
    } else {
        RGL_PRINT_LOCATION();
        std::printf("file read error for file %s\n", filename);
        return RGL_READ_RGL_FILE_ERROR;
    }
    // More data follows the record: a ".warp" file of order 0 or 1.
    return read_first_order_warp(filename, rgl1);
}

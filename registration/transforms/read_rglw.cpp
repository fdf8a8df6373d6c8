// Reading of a ".warp" file. The file is tried as a current warp, an old 168-parameter warp,
// a current ".rgl" record and an old ".rgl" record, in that order; the first that fits decides.
// Linear records become first-order 3-D warps.
#include <cstdio>
#include <initializer_list>
#include <optional>

#include "registration/report_location.h"
#include "registration/rgl_alloc.h"
#include "registration/rgl_errors.h"
#include "registration/rgl_probe.h"
#include "registration/rgl_transform.h"
#include "registration/rgl_warp.h"
#include "io/file_failure.h"
#include "io/read_open.h"
#include "transforms/transform_records.h"

namespace {

const char* const kUnit = "read_rglw";

// nullopt: the bytes are not in this format, try the next one. A value: the reader's result
// (null after a failure, with *error set and the message printed).
using Attempt = std::optional<double**>;

// The returned optional holds a value, so the loop in RGL_read_rglw stops at this failure.
Attempt fail(RGL_Error* error, RGL_Error code)
{
    *error = code;
    return Attempt(nullptr);
}

struct FileBytes
{
    const unsigned char* data;
    size_t size;
    // Each reader checks this only after the size has shown the file is in its format.
    bool close_failed;
};

Attempt read_current_warp(const FileBytes& file, const char* filename, RGL_Warp* rgl1,
                          RGL_Error* error)
{
    using namespace rgl_record;
    // *rgl1 is written only on success, so a rejected format leaves it unchanged.
    if (file.size < kWarpHeaderSize)
        return std::nullopt;
    const RecordReader in(file.data, kWarpStandardBitsOffset);
    RGL_Warp header;
    decode_warp_header(in, header);
    // The header fits only if coeffp equals the term count for its order and coord.
    const bool fits = header.coeffp >= 1 && header.coeffp <= 455 &&
                      header.order <= RGL_MAX_WARP_ORDER &&
                      (header.coord == 2 || header.coord == 3) &&
                      header.coeffp == RGL_warp_term_count(header.order, header.coord);
    // The data after the header must be exactly coord × coeffp doubles. For example, order 1 with
    // 3 coordinates has 4 terms, so 3 × 4 × 8 = 96 bytes.
    if (!fits || file.size != kWarpHeaderSize + size_t(header.coord) * header.coeffp * 8)
        return std::nullopt;
    // The matrix is indexed rows[coordinate][term], as every loop in this file uses it.
    double** rows = RGL_matrix2(header.coeffp, header.coord);
    if (rows == nullptr) {
        RGL_PRINT_LOCATION();
        std::printf("unable to allocate memory to load .warp file %s\n", filename);
        return fail(error, RGL_MEMORY_ALLOCATION_ERROR);
    }
    decode_warp_rows(in, header, rows);
    *rgl1 = header;
    return Attempt(rows);
}

// Order of an old warp whose highest non-zero term is term d - 1: the lowest order with at
// least d terms, at most 5.
unsigned old_warp_order(unsigned d, unsigned coord)
{
    unsigned order = 0;
    // At order 5 the loop stops even if fewer than d terms exist. coeffp then counts only order
    // 5's terms, and rows drops the later ones.
    while (order < 5 && RGL_warp_term_count(order, coord) < d)
        ++order;
    return order;
}

Attempt read_old_warp(const FileBytes& file, const char* filename, RGL_Warp* rgl1, RGL_Error* error)
{
    using namespace rgl_record;
    if (file.size < kRgl168Size)
        return std::nullopt;
    // Any file at least this long that was not a current warp is decided here. Longer files fail,
    // so the later readers only ever see shorter files.
    if (file.size > kRgl168Size) {
        RGL_PRINT_LOCATION();
        std::printf("file read error for .warp file %s--incorrect format and/or size\n", filename);
        return fail(error, RGL_READ_WARP_FILE_ERROR);
    }
    if (file.close_failed) {
        RGL_PRINT_LOCATION();
        std::printf("error closing file %s\n", filename);
        return fail(error, RGL_CANT_CLOSE_READ_ERROR);
    }
    OldWarp old;
    decode_rgl168(file.data, old);
    unsigned last_term = 0;
    unsigned last_column = 0;
    // The scan finds the highest non-zero term and column. For example, if e[0][0] and e[3][1] are
    // non-zero, last_term is 3 and last_column is 1, giving coord 2 and d = 4.
    for (unsigned t = 0; t < kOldWarpTerms; ++t) {
        for (unsigned c = 0; c < 3; ++c) {
            if (old.e[t][c] != 0.0) {  // a NaN counts as non-zero
                if (t > last_term)
                    last_term = t;
                if (c > last_column)
                    last_column = c;
            }
        }
    }
    // Only the x column, or nothing at all, is non-zero, which gives no 2- or 3-coordinate warp.
    if (last_column == 0) {
        RGL_PRINT_LOCATION();
        std::printf("error reading old 168 parameter .warp file %s\n", filename);
        return fail(error, RGL_READ_OLDWARP_FILE_ERROR);
    }
    RGL_Warp header = old.header;
    header.coord = last_column + 1;
    header.order = old_warp_order(last_term + 1, header.coord);
    header.coeffp = RGL_warp_term_count(header.order, header.coord);
    double** rows = RGL_matrix2(header.coeffp, header.coord);
    if (rows == nullptr) {
        RGL_PRINT_LOCATION();
        std::printf("unable to allocate memory to load old 168 parameter .warp file %s\n",
                    filename);
        return fail(error, RGL_MEMORY_ALLOCATION_ERROR);
    }
    // The old layout is term-major, e[term][coordinate], so it is transposed into
    // rows[coordinate][term].
    for (unsigned l = 0; l < header.coord; ++l)
        for (unsigned j = 0; j < header.coeffp; ++j)
            rows[l][j] = old.e[j][l];
    *rgl1 = header;
    return Attempt(rows);
}

// First-order 3-D warp of a linear record: row c = (e[3][c], e[0][c] * rx, e[1][c] * ry,
// e[2][c] * rz), r the ratio of each standard voxel size to the smallest one.
Attempt warp_from_linear(const RGL_Rgl16& record, const char* alloc_message, const char* filename,
                         RGL_Warp* rgl1, RGL_Error* error)
{
    double** rows = RGL_matrix2(4, 3);
    if (rows == nullptr) {
        RGL_PRINT_LOCATION();
        std::printf(alloc_message, filename);
        return fail(error, RGL_MEMORY_ALLOCATION_ERROR);
    }
    // Multiplying by these ratios undoes the division in matrix_from_warp when the standard voxel
    // sizes are the same. An .rgl matrix read this way and converted back gives the same rows 0-2,
    // up to rounding.
    const double m = rgl_record::smallest_voxel_size(record.s);
    const double rx = record.s.x_size / m;
    const double ry = record.s.y_size / m;
    const double rz = record.s.z_size / m;
    for (int c = 0; c < 3; ++c) {
        rows[c][0] = record.e[3][c];
        rows[c][1] = record.e[0][c] * rx;
        rows[c][2] = record.e[1][c] * ry;
        rows[c][3] = record.e[2][c] * rz;
    }
    RGL_Warp header;
    header.order = 1;
    header.coeffp = 4;
    header.coord = 3;
    rgl_record::copy_description(header, record);
    *rgl1 = header;
    return Attempt(rows);
}

bool is_perspective(const RGL_Rgl16& record)
{
    // Column 3 must be exactly (0, 0, 0, 1). A NaN compares unequal and so counts as perspective.
    return record.e[0][3] != 0.0 || record.e[1][3] != 0.0 || record.e[2][3] != 0.0 ||
           record.e[3][3] != 1.0;
}

Attempt read_linear(const FileBytes& file, const char* filename, RGL_Warp* rgl1, RGL_Error* error)
{
    using namespace rgl_record;
    if (file.size < kRgl16Size)
        return std::nullopt;
    // A file longer than a current record fails here and is not tried as an old record.
    if (file.size > kRgl16Size) {
        RGL_PRINT_LOCATION();
        std::printf("file read error for .rgl file %s--EOF not at expected location\n", filename);
        return fail(error, RGL_READ_WARP_FILE_ERROR);
    }
    if (file.close_failed) {
        RGL_PRINT_LOCATION();
        std::printf("error closing file %s\n", filename);
        return fail(error, RGL_CANT_CLOSE_READ_ERROR);
    }
    RGL_Rgl16 record;
    decode_rgl16(file.data, record);
    if (is_perspective(record)) {
        RGL_PRINT_LOCATION();
        std::printf(".rgl file %s contains perspective transformations which are not supported\n",
                    filename);
        return fail(error, RGL_READ_PERSPWARP_FILE_ERROR);
    }
    return warp_from_linear(record, "unable to allocate memory to load .rgl file %s\n", filename,
                            rgl1, error);
}

// This reader never returns nullopt: as the last attempt, it decides every file the others passed
// on, including one too short for any format.
Attempt read_old_linear(const FileBytes& file, const char* filename, RGL_Warp* rgl1,
                        RGL_Error* error)
{
    using namespace rgl_record;
    if (file.size < kOldRglSize) {
        RGL_PRINT_LOCATION();
        std::printf(".warp or .rgl file %s format not recognized\n", filename);
        return fail(error, RGL_READ_WARP_FILE_ERROR);
    }
    if (file.size > kOldRglSize) {
        RGL_PRINT_LOCATION();
        std::printf(
            "file read error for old 12 parameter .rgl file %s--EOF not at expected location\n",
            filename);
        return fail(error, RGL_READ_WARP_FILE_ERROR);
    }
    if (file.close_failed) {
        RGL_PRINT_LOCATION();
        std::printf("failed to close file %s\n", filename);
        return fail(error, RGL_CANT_CLOSE_READ_ERROR);
    }
    RGL_Rgl16 record;
    decode_oldrgl(file.data, record);
    return warp_from_linear(record,
                            "unable to allocate memory to load old 12 parameter .rgl file %s\n",
                            filename, rgl1, error);
}

}  // namespace

// On success, *error is 0, *rgl1 holds the header and the result holds coord rows of coeffp terms,
// which are freed with RGL_free_2. On failure, *rgl1 is unchanged and the message has already been
// printed.
double** RGL_read_rglw(const char* filename, RGL_Warp* rgl1, RGL_Error* error)
{
    std::FILE* fp = rgl_detail::open_for_reading(filename, error);
    if (fp == nullptr) {
        RGL_PRINT_LOCATION();
        std::printf(rgl_detail::file_failure_message(*error, "unable to open file %s for input\n"),
                    filename);
        return nullptr;
    }
    *error = 0;
    // One byte beyond the largest format shows whether more data follows a record.
    unsigned char data[rgl_record::kMaxWarpFileSize + 1];
    FileBytes file;
    file.data = data;
    // The read stops one byte beyond the largest format, so a longer file shows as oversized
    // without being read whole.
    file.size = rgl_record::read_up_to(fp, data, sizeof data);
    // The file is closed before any parsing. A failed close is reported only by the reader whose
    // format matches.
    file.close_failed = std::fclose(fp) != 0;

    // The order matters: the first reader returning a value decides, failures included.
    for (const auto attempt : {read_current_warp, read_old_warp, read_linear, read_old_linear}) {
        if (const Attempt result = attempt(file, filename, rgl1, error))
            return *result;
    }
    return nullptr;  // not reached: the last attempt always decides
}

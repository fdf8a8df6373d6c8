// Byte layouts of the ".rgl" and ".warp" records.
#include "transforms/transform_records.h"

#include <cstring>

#include "byteorder/byteorder.h"
#include "io/safe_write.h"
#include "registration/report_location.h"
#include "registration/rgl_errors.h"
#include "registration/rgl_probe.h"

namespace rgl_record {

namespace {

// Offsets of the descriptive fields that follow the coefficients of a record.
struct TrailerLayout
{
    // Each member is the byte offset of one trailer field from the start of the whole record, not
    // of the trailer, so encoders and decoders add it straight to the record's first byte.
    size_t s_file, s, r_file, r, comment, s_hash, r_hash, s_volume, r_volume, reserved;
};

// The trailer of the ".rgl" records and the old warp, starting at `base`.
constexpr TrailerLayout rgl_trailer(size_t base)
{
    // The trailer takes 600 bytes after base: a 128-byte s_file, the 40-byte s, a 128-byte r_file,
    // the 40-byte r, a 128-byte comment, two 8-byte hashes, two 2-byte volume numbers, then
    // reserved from base + 484 to the end.
    return {base,       base + 128, base + 168, base + 296, base + 336,
            base + 464, base + 472, base + 480, base + 482, base + 484};
}

// Sixteen doubles (128 bytes) come before this trailer, so it ends at 128 + 600 = 728 =
// kRgl16Size.
constexpr TrailerLayout kRgl16Trailer = rgl_trailer(128);
// Twelve doubles (96 bytes) come before this trailer, so the old record ends at 96 + 600 = 696 =
// kOldRglSize.
constexpr TrailerLayout kOldRglTrailer = rgl_trailer(96);
// Fifty-six terms of 4 doubles fill 56 * 32 = 1792 bytes, and 1792 + 600 = 2392 = kRgl168Size.
constexpr TrailerLayout kRgl168Trailer = rgl_trailer(1792);
// The ".warp" header keeps 4 alignment bytes (140..143) between s_file and s.
constexpr TrailerLayout kWarpTrailer = {12, 144, 184, 312, 352, 480, 488, 496, 498, 500};

// One byte of each 128-byte text field is kept for the terminator, so at most this many characters
// are read or written.
constexpr size_t kTextChars = RGL_RECORD_TEXT_SIZE - 1;
constexpr size_t kReservedChars = RGL_RECORD_RESERVED_SIZE - 1;

// Which bytes of `reserved` a decoder keeps: all of them from a record of the same kind,
// bounded text when converting between kinds.
enum class Reserved { raw, bounded };

// Writes the 40-byte description in field order: bits and the three dimensions as uint32 at 0-15,
// then the three voxel sizes as doubles at 16-39; the caller's pointer places it in the record.
void encode_key_info(unsigned char* b, const RGL_Key_info& info)
{
    using byteorder::put;
    put<uint32_t>(b + 0, info.bits);
    put<uint32_t>(b + 4, info.x_dim);
    put<uint32_t>(b + 8, info.y_dim);
    put<uint32_t>(b + 12, info.z_dim);
    put<double>(b + 16, info.x_size);
    put<double>(b + 24, info.y_size);
    put<double>(b + 32, info.z_size);
}

// Mirrors encode_key_info. Each value is read in the byte order the reader detected, and `at` is
// an offset from the start of the reader's bytes.
RGL_Key_info decode_key_info(const RecordReader& in, size_t at)
{
    RGL_Key_info info;
    info.bits = in.u32(at + 0);
    info.x_dim = in.u32(at + 4);
    info.y_dim = in.u32(at + 8);
    info.z_dim = in.u32(at + 12);
    info.x_size = in.f64(at + 16);
    info.y_size = in.f64(at + 24);
    info.z_size = in.f64(at + 32);
    return info;
}

// Text of at most 127 characters into zeroed record bytes.
void encode_text(unsigned char* b, const char* text)
{
    // A text of 127 or more characters fills the field up to its last byte, which keeps the zero
    // from the earlier memset and so ends the string.
    std::memcpy(b, text, strnlen(text, kTextChars));
}

// Names, descriptions and hashes; volume numbers and reserved bytes stay zero.
template <class Record>
void encode_trailer(const Record& record, const TrailerLayout& at, unsigned char* b)
{
    // Must run after the record's memset: it writes only names, descriptions and hashes, and
    // relies on the zero fill for terminators and for every field it leaves alone.
    encode_text(b + at.s_file, record.s_file);
    encode_key_info(b + at.s, record.s);
    encode_text(b + at.r_file, record.r_file);
    encode_key_info(b + at.r, record.r);
    encode_text(b + at.comment, record.comment);
    byteorder::put<uint64_t>(b + at.s_hash, record.s_hash);
    byteorder::put<uint64_t>(b + at.r_hash, record.r_hash);
}

// Numbers go through `in` for byte order, while texts are taken from `b` directly, since text
// needs no swapping; `b` and the reader must cover the same record bytes.
template <class Record>
void decode_trailer(const RecordReader& in, const unsigned char* b, const TrailerLayout& at,
                    Reserved reserved, Record& record)
{
    const char* text = reinterpret_cast<const char*>(b);
    // copy_text stops after 127 bytes, so a source field with no terminator still gives a
    // terminated string in the record.
    copy_text(record.s_file, sizeof record.s_file, text + at.s_file, kTextChars);
    record.s = decode_key_info(in, at.s);
    copy_text(record.r_file, sizeof record.r_file, text + at.r_file, kTextChars);
    record.r = decode_key_info(in, at.r);
    copy_text(record.comment, sizeof record.comment, text + at.comment, kTextChars);
    record.s_hash = in.u64(at.s_hash);
    record.r_hash = in.u64(at.r_hash);
    record.s_volume = in.u16(at.s_volume);
    record.r_volume = in.u16(at.r_volume);
    // raw keeps every reserved byte as it is, including bytes after a zero. bounded stops at the
    // first zero or at 115 characters and zero-fills the rest, the same way copy_description does.
    if (reserved == Reserved::raw)
        std::memcpy(record.reserved, text + at.reserved, sizeof record.reserved);
    else
        copy_text(record.reserved, sizeof record.reserved, text + at.reserved, kReservedChars);
}

}  // namespace

// A real bits value is small, so a native read above 65535 means the record was written in the
// other byte order. For example, 16 stored with its four bytes reversed reads as 0x10000000 =
// 268435456, which sets reversed_.
RecordReader::RecordReader(const unsigned char* bytes, size_t s_bits_offset)
    : bytes_(bytes), reversed_(byteorder::get<uint32_t>(bytes + s_bits_offset, false) > 65535)
{}

// Each accessor reads at an offset from the record start and swaps the bytes when reversed_ is
// set; no bound is checked, so every offset must lie inside the caller's buffer.
uint16_t RecordReader::u16(size_t offset) const
{
    return byteorder::get<uint16_t>(bytes_ + offset, reversed_);
}

uint32_t RecordReader::u32(size_t offset) const
{
    return byteorder::get<uint32_t>(bytes_ + offset, reversed_);
}

uint64_t RecordReader::u64(size_t offset) const
{
    return byteorder::get<uint64_t>(bytes_ + offset, reversed_);
}

double RecordReader::f64(size_t offset) const
{
    return byteorder::get<double>(bytes_ + offset, reversed_);
}

void encode_rgl16(const RGL_Rgl16& record, unsigned char* bytes)
{
    // Zero fill comes first because encode_trailer and encode_text rely on it for terminators and
    // for the fields they skip.
    std::memset(bytes, 0, kRgl16Size);
    // The matrix is stored row-major, e[r][c] at (r * 4 + c) * 8; for example, e[2][1] is at 72.
    for (size_t r = 0; r < 4; ++r)
        for (size_t c = 0; c < 4; ++c)
            byteorder::put<double>(bytes + (r * 4 + c) * 8, record.e[r][c]);
    encode_trailer(record, kRgl16Trailer, bytes);
}

void decode_rgl16(const unsigned char* bytes, RGL_Rgl16& record)
{
    // The standard description's bits lies at kRgl16Trailer.s = 256 and decides the byte order of
    // the whole record.
    const RecordReader in(bytes, kRgl16Trailer.s);
    for (size_t r = 0; r < 4; ++r)
        for (size_t c = 0; c < 4; ++c)
            record.e[r][c] = in.f64((r * 4 + c) * 8);
    // raw: a record of the same kind keeps its reserved bytes exactly.
    decode_trailer(in, bytes, kRgl16Trailer, Reserved::raw, record);
}

void decode_oldrgl(const unsigned char* bytes, RGL_Rgl16& record)
{
    // Here the bits field is at 96 + 128 = 224.
    const RecordReader in(bytes, kOldRglTrailer.s);
    // The old layout stores row 0 (constants) at bytes 0-23 and rows 1-3 at (r * 3 + c) * 8. For
    // example, old row 2, column 1 is at 56 and becomes e[1][1].
    for (size_t c = 0; c < 3; ++c) {
        record.e[3][c] = in.f64(c * 8);
        for (size_t r = 1; r < 4; ++r)
            record.e[r - 1][c] = in.f64((r * 3 + c) * 8);
    }
    record.e[0][3] = 0.0;
    record.e[1][3] = 0.0;
    record.e[2][3] = 0.0;
    record.e[3][3] = 1.0;
    // bounded: the reserved bytes are treated as text because the record changes kind.
    decode_trailer(in, bytes, kOldRglTrailer, Reserved::bounded, record);
}

void encode_warp_header(const RGL_Warp& header, unsigned char* bytes)
{
    // The zero fill also covers the 4 alignment bytes at 140-143 and every field that
    // encode_trailer skips.
    std::memset(bytes, 0, kWarpHeaderSize);
    // order, coeffp and coord are stored as uint32 at 0, 4 and 8; the trailer starts at 12.
    byteorder::put<uint32_t>(bytes + 0, header.order);
    byteorder::put<uint32_t>(bytes + 4, header.coeffp);
    byteorder::put<uint32_t>(bytes + 8, header.coord);
    encode_trailer(header, kWarpTrailer, bytes);
}

void decode_warp_header(const RecordReader& in, RGL_Warp& header)
{
    // The reader must be built over the header with offset 144 (kWarpStandardBitsOffset, equal to
    // kWarpTrailer.s), so its byte order comes from the standard's bits.
    header.order = in.u32(0);
    header.coeffp = in.u32(4);
    header.coord = in.u32(8);
    // The reader was built over the header bytes; the trailer decoder needs them as text.
    decode_trailer(in, in.bytes(), kWarpTrailer, Reserved::raw, header);
}

void decode_warp_rows(const RecordReader& in, const RGL_Warp& header, double** rows)
{
    // Coefficients follow the 616-byte header, 8 bytes each, row after row. For example, with
    // coeffp 4, row 2, term 1 is at 616 + (2 * 4 + 1) * 8 = 688. rows must hold coord rows of
    // coeffp values, and the reader's bytes must reach that far.
    size_t at = kWarpHeaderSize;
    for (uint32_t j = 0; j < header.coord; ++j)
        for (uint32_t t = 0; t < header.coeffp; ++t, at += 8)
            rows[j][t] = in.f64(at);
}

void decode_rgl168(const unsigned char* bytes, OldWarp& old)
{
    // Here the bits field is at 1792 + 128 = 1920.
    const RecordReader in(bytes, kRgl168Trailer.s);
    // e[t][c] is at (t * 4 + c) * 8 with t up to 55, so the matrix ends at 1792, where the trailer
    // begins.
    for (size_t t = 0; t < kOldWarpTerms; ++t)
        for (size_t c = 0; c < 4; ++c)
            old.e[t][c] = in.f64((t * 4 + c) * 8);
    old.header.order = 0;
    old.header.coeffp = 0;
    old.header.coord = 0;
    decode_trailer(in, bytes, kRgl168Trailer, Reserved::bounded, old.header);
}

void copy_text(char* to, size_t to_size, const char* from, size_t max_chars)
{
    // to_size must be at least 1. For example, a 200-character source with max_chars 127 copies
    // 127 characters into a 128-byte destination and zeroes to[127], while an 8-byte destination
    // takes 7 characters and a zero.
    size_t n = strnlen(from, max_chars);
    if (n > to_size - 1)
        n = to_size - 1;
    std::memcpy(to, from, n);
    std::memset(to + n, 0, to_size - n);
}

size_t read_up_to(std::FILE* fp, unsigned char* bytes, size_t capacity)
{
    size_t total = 0;
    // fread may return fewer bytes than asked, so the loop asks again until capacity is reached or
    // a call returns 0 (end of file or error); the total can therefore be short.
    while (total < capacity) {
        const size_t got = std::fread(bytes + total, 1, capacity - total, fp);
        if (got == 0)
            break;
        total += got;
    }
    return total;
}

RGL_Error write_record_file(const char* unit, const char* filename, RGL_Boolean ow,
                            const WriterMessages& messages, RGL_Error write_code,
                            const std::function<bool(std::FILE*)>& write_payload)
{
    // Without ow, the name is probed with 0 first, so a refused name ends the call before anything
    // is written.
    if (!ow) {
        if (const RGL_Error code = RGL_fprobw(filename, 0)) {
            rgl_detail::print_location(unit, __LINE__);
            std::printf(messages.open_failed, filename);
            return code;
        }
    }
    // Written through a temporary beside the name and put in place whole (see safefiles):
    // a failed write leaves an earlier file of that name as it was.
    const rgl_detail::WriteEnd end = rgl_detail::write_file(filename, write_payload);
    if (end == rgl_detail::WriteEnd::written)
        return 0;
    rgl_detail::print_location(unit, __LINE__);
    // A failed payload or an unfinished temporary counts as a write error and returns write_code,
    // for example RGL_WRITE_RGL_FILE_ERROR from the .rgl writer.
    if (end == rgl_detail::WriteEnd::payload_failed || end == rgl_detail::WriteEnd::not_completed) {
        std::printf(messages.write_failed, filename);
        return write_code;
    }
    // Otherwise the file could not be made or put in place. Probing the name again, now with ow,
    // gives a specific code, and RGL_UNSPECIFIED_FILE_WRITE_ERROR when that probe passes.
    std::printf(messages.open_failed, filename);
    const RGL_Error code = RGL_fprobw(filename, ow);
    return code ? code : RGL_UNSPECIFIED_FILE_WRITE_ERROR;
}

double smallest_voxel_size(const RGL_Key_info& info)
{
    // A NaN y or z size fails its comparison and is passed over, while a NaN x size is returned as
    // it is.
    double m = info.x_size;
    if (info.y_size < m)
        m = info.y_size;
    if (info.z_size < m)
        m = info.z_size;
    return m;
}

}  // namespace rgl_record

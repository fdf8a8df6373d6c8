// Byte layouts of the transform records and their conversion to and from the in-memory
// records. Written records are built from zero-initialised bytes: the alignment pad, the
// reserved bytes, the volume numbers and every byte after a text's terminator are zero, so
// the same transform always gives the same file.
#pragma once

// Internal header: only the library, its tests and benchmarks define this (registration_internals).
#ifndef NEURAKIT_REGISTRATION_INTERNALS
#error "internal header of the registration library: use its public headers instead"
#endif

#include <cstddef>
#include <cstdio>
#include <functional>

#include "registration/rgl_transform.h"

namespace rgl_record {

constexpr size_t kRgl16Size = 728;       // current ".rgl"
constexpr size_t kOldRglSize = 696;      // older ".rgl" (4 x 3 matrix)
constexpr size_t kWarpHeaderSize = 616;  // ".warp" header
constexpr size_t kRgl168Size = 2392;     // old 168-parameter warp
constexpr size_t kOldWarpTerms = 56;     // terms (rows) of the old warp's matrix
// Largest current ".warp" file: a 3-D warp of order 12.
constexpr size_t kMaxWarpFileSize = kWarpHeaderSize + 3 * 455 * 8;
// Offset of the standard description's `bits` in a ".warp" header (tells the byte order).
constexpr size_t kWarpStandardBitsOffset = 144;

// Record bytes in the byte order the standard file's `bits` field reveals.
class RecordReader
{
public:
    // `s_bits_offset`: offset of the standard description's `bits` field.
    RecordReader(const unsigned char* bytes, size_t s_bits_offset);
    bool reversed() const { return reversed_; }
    const unsigned char* bytes() const { return bytes_; }
    uint16_t u16(size_t offset) const;
    uint32_t u32(size_t offset) const;
    uint64_t u64(size_t offset) const;
    double f64(size_t offset) const;

private:
    const unsigned char* bytes_;
    bool reversed_;
};

// Current ".rgl" record.
void encode_rgl16(const RGL_Rgl16& record, unsigned char* bytes /* kRgl16Size */);
void decode_rgl16(const unsigned char* bytes, RGL_Rgl16& record);

// Older ".rgl" record converted to the current one: old rows 1-3 (x, y, z factors) become
// rows 0-2, old row 0 (constants) row 3, column 3 (0, 0, 0, 1); texts bounded.
void decode_oldrgl(const unsigned char* bytes, RGL_Rgl16& record);

// ".warp" header, and the coefficients that follow it (row j, term t at j * coeffp + t).
void encode_warp_header(const RGL_Warp& header, unsigned char* bytes /* kWarpHeaderSize */);
void decode_warp_header(const RecordReader& reader, RGL_Warp& header);
void decode_warp_rows(const RecordReader& reader, const RGL_Warp& header, double** rows);

// Old 168-parameter warp: matrix e[term][column] and the descriptive fields (texts bounded).
struct OldWarp
{
    double e[kOldWarpTerms][4];
    RGL_Warp header;  // order, coeffp and coord left 0
};
void decode_rgl168(const unsigned char* bytes, OldWarp& old);

// Descriptive fields (names, descriptions, hashes, volume numbers, reserved) of one record
// copied into another; texts bounded to 127 characters, the reserved bytes to 115.
template <class To, class From>
void copy_description(To& to, const From& from);

// Bounded copy of text: at most max_chars characters of `from` (which holds at least that
// many bytes) and never more than to_size - 1, terminated, the rest of `to` zero.
void copy_text(char* to, size_t to_size, const char* from, size_t max_chars);

// Reads up to `capacity` bytes of `fp` into `bytes`; returns the count (a read error ends the
// data like the end of the file does).
size_t read_up_to(std::FILE* fp, unsigned char* bytes, size_t capacity);

// Messages of a record writer, each with one %s for the file name.
struct WriterMessages
{
    const char* open_failed;
    const char* write_failed;
};

// Writes one record file through its temporary (rgl_detail::write_file), put in place only
// whole: without `ow` the name must pass RGL_fprobw first; `write_payload` writes the bytes and
// returns false on a short write. A write, flush or close that fails returns `write_code`; a
// file that cannot be made or put in place the probe's code. Every failure prints the unit's
// location prefix and a message.
RGL_Error write_record_file(const char* unit, const char* filename, RGL_Boolean ow,
                            const WriterMessages& messages, RGL_Error write_code,
                            const std::function<bool(std::FILE*)>& write_payload);

// Smallest of the three voxel sizes of a description.
double smallest_voxel_size(const RGL_Key_info& info);

template <class To, class From>
void copy_description(To& to, const From& from)
{
    copy_text(to.s_file, sizeof to.s_file, from.s_file, sizeof from.s_file - 1);
    copy_text(to.r_file, sizeof to.r_file, from.r_file, sizeof from.r_file - 1);
    copy_text(to.comment, sizeof to.comment, from.comment, sizeof from.comment - 1);
    copy_text(to.reserved, sizeof to.reserved, from.reserved, sizeof from.reserved - 1);
    to.s = from.s;
    to.r = from.r;
    to.s_hash = from.s_hash;
    to.r_hash = from.r_hash;
    to.s_volume = from.s_volume;
    to.r_volume = from.r_volume;
}

}  // namespace rgl_record

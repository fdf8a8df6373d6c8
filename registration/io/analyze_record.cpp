// Byte layout of the Analyze 7.5 header record.
#include "io/analyze_record.h"
#include "byteorder/byteorder.h"

#include <cstring>

namespace {

// Byte offsets, within the header record, of the fields read and written here; every other byte is
// left out of RGL_hdr and written as zero.
enum HeaderOffset : size_t {
    kSizeofHdr = 0,
    kExtents = 32,
    kRegular = 38,
    kDims = 40,
    kXDim = 42,
    kYDim = 44,
    kZDim = 46,
    kTDim = 48,
    kDatatype = 70,
    kBits = 72,
    kXSize = 80,
    kYSize = 84,
    kZSize = 88,
    kGlmax = 140,
    kGlmin = 144,
    kDescrip = 148,
};

// The description field spans 80 bytes, so it holds at most 79 characters plus a terminating NUL.
constexpr size_t kDescripSize = 80;

}  // namespace

// Reads each field at its offset, passing `reversed` to every multi-byte read; fields not listed
// stay zero from the value-initialisation.
RGL_hdr rgl_detail::decode_header(const unsigned char* bytes, bool reversed)
{
    RGL_hdr header{};
    header.sizeof_hdr = byteorder::get<int32_t>(bytes + kSizeofHdr, reversed);
    header.extents = byteorder::get<int32_t>(bytes + kExtents, reversed);
    // A single byte, so no byte order applies.
    header.regular = static_cast<char>(bytes[kRegular]);
    header.dims = byteorder::get<int16_t>(bytes + kDims, reversed);
    header.x_dim = byteorder::get<int16_t>(bytes + kXDim, reversed);
    header.y_dim = byteorder::get<int16_t>(bytes + kYDim, reversed);
    header.z_dim = byteorder::get<int16_t>(bytes + kZDim, reversed);
    header.t_dim = byteorder::get<int16_t>(bytes + kTDim, reversed);
    header.datatype = byteorder::get<int16_t>(bytes + kDatatype, reversed);
    header.bits = byteorder::get<int16_t>(bytes + kBits, reversed);
    header.x_size = byteorder::get<float>(bytes + kXSize, reversed);
    header.y_size = byteorder::get<float>(bytes + kYSize, reversed);
    header.z_size = byteorder::get<float>(bytes + kZSize, reversed);
    header.glmax = byteorder::get<int32_t>(bytes + kGlmax, reversed);
    header.glmin = byteorder::get<int32_t>(bytes + kGlmin, reversed);
    std::memcpy(header.descrip, bytes + kDescrip, kDescripSize);
    // The last byte is forced to NUL, so a stored description of 80 nonzero bytes keeps only its
    // first 79.
    header.descrip[kDescripSize - 1] = '\0';
    return header;
}

void rgl_detail::encode_header(const RGL_hdr& header, unsigned char* bytes)
{
    // Clearing the whole record first makes every unlisted byte zero and gives the description its
    // terminator.
    std::memset(bytes, 0, RGL_HDR_SIZE);
    byteorder::put(bytes + kSizeofHdr, header.sizeof_hdr);
    byteorder::put(bytes + kExtents, header.extents);
    bytes[kRegular] = static_cast<unsigned char>(header.regular);
    byteorder::put(bytes + kDims, header.dims);
    byteorder::put(bytes + kXDim, header.x_dim);
    byteorder::put(bytes + kYDim, header.y_dim);
    byteorder::put(bytes + kZDim, header.z_dim);
    byteorder::put(bytes + kTDim, header.t_dim);
    byteorder::put(bytes + kDatatype, header.datatype);
    byteorder::put(bytes + kBits, header.bits);
    byteorder::put(bytes + kXSize, header.x_size);
    byteorder::put(bytes + kYSize, header.y_size);
    byteorder::put(bytes + kZSize, header.z_size);
    byteorder::put(bytes + kGlmax, header.glmax);
    byteorder::put(bytes + kGlmin, header.glmin);
    // Copies at most 79 characters, so byte 227 (148 + 79) stays zero from the memset even for a
    // longer string.
    const size_t length = strnlen(header.descrip, kDescripSize - 1);
    std::memcpy(bytes + kDescrip, header.descrip, length);
}

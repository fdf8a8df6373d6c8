// Byte layout of the Analyze 7.5 header record.
#include "io/analyze_record.h"
#include "detail/byte_order.h"

#include <cstring>

namespace {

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

constexpr size_t kDescripSize = 80;

}  // namespace

RGL_hdr rgl_detail::decode_header(const unsigned char* bytes, bool reversed)
{
    RGL_hdr header{};
    header.sizeof_hdr = read_field<int32_t>(bytes + kSizeofHdr, reversed);
    header.extents = read_field<int32_t>(bytes + kExtents, reversed);
    header.regular = static_cast<char>(bytes[kRegular]);
    header.dims = read_field<int16_t>(bytes + kDims, reversed);
    header.x_dim = read_field<int16_t>(bytes + kXDim, reversed);
    header.y_dim = read_field<int16_t>(bytes + kYDim, reversed);
    header.z_dim = read_field<int16_t>(bytes + kZDim, reversed);
    header.t_dim = read_field<int16_t>(bytes + kTDim, reversed);
    header.datatype = read_field<int16_t>(bytes + kDatatype, reversed);
    header.bits = read_field<int16_t>(bytes + kBits, reversed);
    header.x_size = read_field<float>(bytes + kXSize, reversed);
    header.y_size = read_field<float>(bytes + kYSize, reversed);
    header.z_size = read_field<float>(bytes + kZSize, reversed);
    header.glmax = read_field<int32_t>(bytes + kGlmax, reversed);
    header.glmin = read_field<int32_t>(bytes + kGlmin, reversed);
    std::memcpy(header.descrip, bytes + kDescrip, kDescripSize);
    header.descrip[kDescripSize - 1] = '\0';
    return header;
}

void rgl_detail::encode_header(const RGL_hdr& header, unsigned char* bytes)
{
    std::memset(bytes, 0, RGL_HDR_SIZE);
    write_field(bytes + kSizeofHdr, header.sizeof_hdr);
    write_field(bytes + kExtents, header.extents);
    bytes[kRegular] = static_cast<unsigned char>(header.regular);
    write_field(bytes + kDims, header.dims);
    write_field(bytes + kXDim, header.x_dim);
    write_field(bytes + kYDim, header.y_dim);
    write_field(bytes + kZDim, header.z_dim);
    write_field(bytes + kTDim, header.t_dim);
    write_field(bytes + kDatatype, header.datatype);
    write_field(bytes + kBits, header.bits);
    write_field(bytes + kXSize, header.x_size);
    write_field(bytes + kYSize, header.y_size);
    write_field(bytes + kZSize, header.z_size);
    write_field(bytes + kGlmax, header.glmax);
    write_field(bytes + kGlmin, header.glmin);
    const size_t length = strnlen(header.descrip, kDescripSize - 1);
    std::memcpy(bytes + kDescrip, header.descrip, length);
}

/*
 * Builds Analyze 7.5 and NIfTI-1 header bytes from a HeaderSpec. commonHeader writes the fields
 * both formats share into a zeroed 348-byte buffer, in the byte order the spec asks for.
 * niftiHeader adds the NIfTI-only fields, the magic and four extension bytes, and niftiFile
 * appends the voxels.
 */
#include "HeaderFixtures.h"

#include <algorithm>
#include <cstring>

namespace voltest {

namespace {

Bytes commonHeader(const HeaderSpec& s)
{
    Bytes h(348, 0);
    const bool be = s.bigEndian;
    put32(h, 0, 348, be);
    h[38] = 'r';
    put16(h, 40, uint16_t(s.dim0), be);
    for (int i = 0; i < 3; ++i)
        put16(h, 42 + 2 * i, uint16_t(s.dims[i]), be);
    put16(h, 48, 1, be);
    put16(h, 70, uint16_t(s.datatype), be);
    put16(h, 72, uint16_t(s.bitpix), be);
    for (int i = 0; i < 3; ++i)
        putFloat(h, 80 + 4 * i, s.pixdim[i], be);
    put32(h, 140, uint32_t(s.glmax), be);
    put32(h, 144, uint32_t(s.glmin), be);
    // At most 79 bytes are copied, so the last byte of the 80-byte description field keeps the 0
    // of the zeroed buffer; an empty descrip copies nothing.
    std::memcpy(h.data() + 148, s.descrip.data(), std::min<size_t>(s.descrip.size(), 79));
    return h;
}

}  // namespace

Bytes analyzeHeader(const HeaderSpec& spec)
{
    return commonHeader(spec);
}

Bytes niftiHeader(const HeaderSpec& spec)
{
    Bytes h = commonHeader(spec);
    putFloat(h, 76, 1.0f, spec.bigEndian);
    putFloat(h, 108, spec.voxOffset, spec.bigEndian);
    std::memcpy(h.data() + 344, "n+1", 4);
    // Growing to 352 puts the voxels right after the header, where the default voxOffset of 352
    // points; the four added bytes stay 0.
    h.resize(352, 0);
    return h;
}

Bytes niftiFile(const HeaderSpec& spec, const Bytes& voxels)
{
    Bytes file = niftiHeader(spec);
    file.insert(file.end(), voxels.begin(), voxels.end());
    return file;
}

}  // namespace voltest

// Analyze 7.5 / NIfTI-1 pair headers built byte for byte, in either byte order, for the tests
// of the header check and of the readers that use it.
#ifndef TESTS_HEADERCHECK_PAIRFIXTURES_H
#define TESTS_HEADERCHECK_PAIRFIXTURES_H

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace pairfixtures {

// The fields of a header; every other byte is zero. The default is a 4 x 3 x 2 volume of
// signed 16-bit voxels at offset 0.
struct HeaderFields
{
    int32_t sizeofHdr = 348;
    int16_t dim[8] = {3, 4, 3, 2, 1, 1, 1, 1};
    int16_t datatype = 4;
    int16_t bitpix = 16;
    float pixdim[4] = {1.0f, 1.0f, 1.5f, 2.0f};
    float voxOffset = 0.0f;
    int32_t glmax = 1000;
    int32_t glmin = 0;
    float sclSlope = 0.0f;  // NIfTI-1 scaling (bytes 112 and 116)
    float sclInter = 0.0f;
    int16_t qformCode = 0;  // NIfTI-1 placement (bytes 252, 254 and the affine rows at 280)
    int16_t sformCode = 0;
    float srow[3][4] = {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}};
    float quatern[3] = {0, 0, 0};  // quatern_b, _c, _d (byte 256) and qoffset (byte 268)
    float qoffset[3] = {0, 0, 0};
    uint8_t xyztUnits = 0;  // byte 123
    // An Analyze header's originator (bytes 253 to 262, over NIfTI-1's transform codes),
    // written when it is not all 0.
    int16_t originator[5] = {0, 0, 0, 0, 0};
    const char* magic = "";  // "ni1" for a NIfTI-1 pair
    // Bytes after the 348 of the record: the extender and extensions, or a stray tail.
    std::vector<uint8_t> tail;
};

// Writes the n-byte value v at `at`, most significant byte first when bigEndian.
inline void Put(std::vector<uint8_t>& bytes, size_t at, const void* value, size_t n, bool bigEndian)
{
    uint8_t raw[8];
    std::memcpy(raw, value, n);
    for (size_t i = 0; i < n; ++i)
        bytes[at + i] = raw[bigEndian ? n - 1 - i : i];
}

template <class T>
void Put(std::vector<uint8_t>& bytes, size_t at, T value, bool bigEndian)
{
    Put(bytes, at, &value, sizeof value, bigEndian);
}

inline std::vector<uint8_t> HeaderBytes(const HeaderFields& f, bool bigEndian)
{
    std::vector<uint8_t> bytes(348, 0);
    Put(bytes, 0, f.sizeofHdr, bigEndian);
    Put(bytes, 32, int32_t(16384), bigEndian);
    bytes[38] = 'r';
    for (int i = 0; i < 8; ++i)
        Put(bytes, 40 + 2 * size_t(i), f.dim[i], bigEndian);
    Put(bytes, 70, f.datatype, bigEndian);
    Put(bytes, 72, f.bitpix, bigEndian);
    for (int i = 0; i < 4; ++i)
        Put(bytes, 76 + 4 * size_t(i), f.pixdim[i], bigEndian);
    Put(bytes, 108, f.voxOffset, bigEndian);
    Put(bytes, 112, f.sclSlope, bigEndian);
    Put(bytes, 116, f.sclInter, bigEndian);
    Put(bytes, 140, f.glmax, bigEndian);
    Put(bytes, 144, f.glmin, bigEndian);
    Put(bytes, 252, f.qformCode, bigEndian);
    Put(bytes, 254, f.sformCode, bigEndian);
    for (int row = 0; row < 3; ++row)
        for (int i = 0; i < 4; ++i)
            Put(bytes, 280 + 16 * size_t(row) + 4 * size_t(i), f.srow[row][i], bigEndian);
    for (int i = 0; i < 3; ++i) {
        Put(bytes, 256 + 4 * size_t(i), f.quatern[i], bigEndian);
        Put(bytes, 268 + 4 * size_t(i), f.qoffset[i], bigEndian);
    }
    bytes[123] = f.xyztUnits;
    bool originatorSet = false;
    for (int16_t value : f.originator)
        originatorSet = originatorSet || value != 0;
    for (int i = 0; originatorSet && i < 5; ++i)
        Put(bytes, 253 + 2 * size_t(i), f.originator[i], bigEndian);
    std::memcpy(bytes.data() + 344, f.magic, std::strlen(f.magic));
    bytes.insert(bytes.end(), f.tail.begin(), f.tail.end());
    return bytes;
}

// The 4-byte extender, announcing extensions or not.
inline std::vector<uint8_t> Extender(bool extensions)
{
    return {uint8_t(extensions ? 1 : 0), 0, 0, 0};
}

// The extender and one extension of `size` bytes (size field, code 6, then zeros).
inline std::vector<uint8_t> OneExtension(int32_t size, bool bigEndian)
{
    std::vector<uint8_t> tail = Extender(true);
    std::vector<uint8_t> extension(size > 8 ? size_t(size) : 8, 0);
    Put(extension, 0, size, bigEndian);
    Put(extension, 4, int32_t(6), bigEndian);
    tail.insert(tail.end(), extension.begin(), extension.end());
    return tail;
}

}  // namespace pairfixtures

#endif

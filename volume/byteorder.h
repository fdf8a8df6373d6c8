// Little-endian field access on byte records and in-place byte swapping.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vol3d_detail {

inline uint32_t getU32(const unsigned char* p, bool bigEndian = false)
{
    // With bigEndian, p[0] is the most significant byte, otherwise the least. Bytes 01 02 03 04
    // read as 0x01020304 and 0x04030201 respectively.
    return bigEndian ? (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]
                     : (uint32_t(p[3]) << 24) | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
}
inline uint16_t getU16(const unsigned char* p, bool bigEndian = false)
{
    return bigEndian ? uint16_t((p[0] << 8) | p[1]) : uint16_t((p[1] << 8) | p[0]);
}
inline int32_t getI32(const unsigned char* p, bool bigEndian = false) { return int32_t(getU32(p, bigEndian)); }
inline int16_t getI16(const unsigned char* p, bool bigEndian = false) { return int16_t(getU16(p, bigEndian)); }
inline float getF32(const unsigned char* p, bool bigEndian = false)
{
    uint32_t bits = getU32(p, bigEndian);
    float value;
    // memcpy reinterprets the bit pattern as a float without breaking aliasing rules.
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The writers emit little-endian only; they take no byte-order flag.
inline void putU32(unsigned char* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}
inline void putU16(unsigned char* p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void putI32(unsigned char* p, int32_t v) { putU32(p, uint32_t(v)); }
inline void putI16(unsigned char* p, int16_t v) { putU16(p, uint16_t(v)); }
inline void putF32(unsigned char* p, float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    putU32(p, bits);
}
inline void putF64(unsigned char* p, double v)
{
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    // The low word is written first, so the eight bytes are little-endian overall.
    putU32(p, uint32_t(bits));
    putU32(p + 4, uint32_t(bits >> 32));
}

// Reverses the bytes of each `width`-byte component of a block of `bytes` bytes.
inline void swapComponents(void* block, size_t bytes, int width)
{
    unsigned char* p = static_cast<unsigned char*>(block);
    if (width <= 1)
        return;
    // A trailing part shorter than width is left as it is: 10 bytes of width 4 swap bytes 0 to 7
    // only.
    for (size_t i = 0; i + size_t(width) <= bytes; i += size_t(width))
        for (int a = 0, b = width - 1; a < b; ++a, --b) {
            unsigned char t = p[i + a];
            p[i + a] = p[i + b];
            p[i + b] = t;
        }
}

// Reverses every byte of one value, treating it as a single component as wide as its type.
template <class V>
inline void swapValue(V& value) { swapComponents(&value, sizeof value, int(sizeof value)); }

}  // namespace vol3d_detail

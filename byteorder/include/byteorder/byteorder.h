// Little-endian field access on raw record bytes and in-place byte reversal: the one byte-order
// helper of the labelling tool's libraries (volume, registration). Records are little-endian;
// readers also take the other order when a header says so.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace byteorder {

namespace detail {

template <size_t Bytes>
struct Bits;
template <>
struct Bits<1>
{
    using type = uint8_t;
};
template <>
struct Bits<2>
{
    using type = uint16_t;
};
template <>
struct Bits<4>
{
    using type = uint32_t;
};
template <>
struct Bits<8>
{
    using type = uint64_t;
};

}  // namespace detail

// The value of type T stored at `p` little-endian, or big-endian when `bigEndian`.
template <class T>
T get(const unsigned char* p, bool bigEndian = false)
{
    static_assert(std::is_arithmetic_v<T>, "fields are numbers");
    using U = typename detail::Bits<sizeof(T)>::type;
    U bits = 0;
    for (size_t i = 0; i < sizeof(T); ++i) {
        const U byte = p[bigEndian ? sizeof(T) - 1 - i : i];
        bits = static_cast<U>(bits | static_cast<U>(byte << (8 * i)));
    }
    T value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Stores `value` at `p` little-endian.
template <class T>
void put(unsigned char* p, T value)
{
    static_assert(std::is_arithmetic_v<T>, "fields are numbers");
    using U = typename detail::Bits<sizeof(T)>::type;
    U bits;
    std::memcpy(&bits, &value, sizeof bits);
    for (size_t i = 0; i < sizeof(T); ++i)
        p[i] = static_cast<unsigned char>(bits >> (8 * i));
}

// The names the record readers and writers use.
inline uint32_t getU32(const unsigned char* p, bool bigEndian = false)
{
    return get<uint32_t>(p, bigEndian);
}
inline uint16_t getU16(const unsigned char* p, bool bigEndian = false)
{
    return get<uint16_t>(p, bigEndian);
}
inline int32_t getI32(const unsigned char* p, bool bigEndian = false)
{
    return get<int32_t>(p, bigEndian);
}
inline int16_t getI16(const unsigned char* p, bool bigEndian = false)
{
    return get<int16_t>(p, bigEndian);
}
inline float getF32(const unsigned char* p, bool bigEndian = false)
{
    return get<float>(p, bigEndian);
}
inline void putU32(unsigned char* p, uint32_t v)
{
    put(p, v);
}
inline void putU16(unsigned char* p, uint16_t v)
{
    put(p, v);
}
inline void putI32(unsigned char* p, int32_t v)
{
    put(p, v);
}
inline void putI16(unsigned char* p, int16_t v)
{
    put(p, v);
}
inline void putF32(unsigned char* p, float v)
{
    put(p, v);
}
inline void putF64(unsigned char* p, double v)
{
    put(p, v);
}

// Reverses the bytes of each `width`-byte component of a block of `bytes` bytes; a trailing
// part shorter than `width` is left alone.
inline void swapComponents(void* block, size_t bytes, size_t width)
{
    unsigned char* p = static_cast<unsigned char*>(block);
    if (width <= 1)
        return;
    for (size_t i = 0; i + width <= bytes; i += width)
        for (size_t a = 0, b = width - 1; a < b; ++a, --b) {
            const unsigned char t = p[i + a];
            p[i + a] = p[i + b];
            p[i + b] = t;
        }
}

template <class V>
void swapValue(V& value)
{
    swapComponents(&value, sizeof value, sizeof value);
}

// `value` with its bytes in the other order.
template <class V>
V swapped(V value)
{
    swapValue(value);
    return value;
}

}  // namespace byteorder

// Little-endian record fields and byte reversal: the one byte-order helper of the segmentation
// program's libraries (Public/, img/ and the folders built on them).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace byte_order_detail {

// The unsigned integer as wide as T.
template <class T>
using Bits =
    std::conditional_t<sizeof(T) == 1, uint8_t,
                       std::conditional_t<sizeof(T) == 2, uint16_t,
                                          std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>>>;

}  // namespace byte_order_detail

// Stores `value` at `p` little-endian.
template <class T>
void PutLittleEndian(unsigned char* p, T value)
{
    static_assert(std::is_arithmetic_v<T> && sizeof(T) <= 8, "record fields are numbers");
    byte_order_detail::Bits<T> bits;
    std::memcpy(&bits, &value, sizeof bits);
    for (size_t i = 0; i < sizeof(T); ++i)
        p[i] = static_cast<unsigned char>(bits >> (8 * i));
}

// The value of type T stored at `p` little-endian.
template <class T>
T GetLittleEndian(const unsigned char* p)
{
    static_assert(std::is_arithmetic_v<T> && sizeof(T) <= 8, "record fields are numbers");
    using U = byte_order_detail::Bits<T>;
    U bits = 0;
    for (size_t i = 0; i < sizeof(T); ++i)
        bits = static_cast<U>(bits | static_cast<U>(U{p[i]} << (8 * i)));
    T value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// `value` with its bytes in the other order.
template <class T>
T ByteSwapped(T value)
{
    static_assert(std::is_arithmetic_v<T> && sizeof(T) <= 8, "only numbers are swapped");
    byte_order_detail::Bits<T> bits;
    std::memcpy(&bits, &value, sizeof bits);
    if constexpr (sizeof(T) == 2)
        bits = __builtin_bswap16(bits);
    else if constexpr (sizeof(T) == 4)
        bits = __builtin_bswap32(bits);
    else if constexpr (sizeof(T) == 8)
        bits = __builtin_bswap64(bits);
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Reverses in place the byte order of `count` consecutive elements of `width` bytes each.
inline void ReverseByteOrder(void* array, size_t width, size_t count)
{
    unsigned char* bytes = static_cast<unsigned char*>(array);
    if (width == 2) {  // 16-bit values, the image data: a loop the compiler vectorises
        for (size_t e = 0; e < count; ++e, bytes += 2) {
            uint16_t v;
            std::memcpy(&v, bytes, 2);
            v = ByteSwapped(v);
            std::memcpy(bytes, &v, 2);
        }
        return;
    }
    for (size_t e = 0; e < count; ++e, bytes += width)
        std::reverse(bytes, bytes + width);
}

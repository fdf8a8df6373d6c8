// Little-endian and byte-reversed field access on raw record bytes.
#pragma once

// Internal header: only the library, its tests and benchmarks define this (registration_internals).
#ifndef NEURAKIT_REGISTRATION_INTERNALS
#error "internal header of the registration library: include its public headers (registration/...) instead"
#endif

#include <cstdint>
#include <cstring>

namespace rgl_detail {

template <class T>
T read_field(const unsigned char* bytes, bool reversed)
{
    unsigned char copy[sizeof(T)];
    for (size_t i = 0; i < sizeof(T); ++i)
        copy[i] = reversed ? bytes[sizeof(T) - 1 - i] : bytes[i];
    T value;
    std::memcpy(&value, copy, sizeof(T));
    return value;
}

// Writes `value` in the host's (little-endian) byte order.
template <class T>
void write_field(unsigned char* bytes, T value)
{
    std::memcpy(bytes, &value, sizeof(T));
}

}  // namespace rgl_detail

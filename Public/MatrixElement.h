// Element arithmetic of the container templates: every sum, difference, product and quotient
// is formed in the element type and stored back into it. 32-bit integers wrap (two's
// complement), short and unsigned char keep their low 16 and 8 bits, bool makes any non-zero
// result true, ulpa_Complex uses its own operators. Conversions from double follow the same
// rules without relying on casts that C++ leaves undefined.
#ifndef PUBLIC_MATRIXELEMENT_H
#define PUBLIC_MATRIXELEMENT_H

#include <cmath>
#include <cstdint>
#include <type_traits>

#include "Public/Complex.h"

// Truncates toward zero to 64 bits; NaN and values outside the range give INT64_MIN, the
// integer-indefinite value of the processor's conversion.
inline int64_t TruncateToInt64(double x)
{
    if (!(x > -9223372036854775808.0 && x < 9223372036854775808.0))
        return INT64_MIN;
    return static_cast<int64_t>(x);
}

// A double value stored into element type T: truncated toward zero for the integer types
// (short and unsigned char keep the low bits; a 32-bit int out of range or NaN gives INT32_MIN),
// nearest value for float, true when non-zero for bool, (x, 0) for ulpa_Complex.
template <class T>
inline T ElementFromDouble(double x)
{
    if constexpr (std::is_same_v<T, bool>) {
        return x != 0.0;
    } else if constexpr (std::is_same_v<T, int32_t>) {
        if (!(x > -2147483649.0 && x < 2147483648.0))
            return INT32_MIN;
        return static_cast<int32_t>(x);
    } else if constexpr (std::is_integral_v<T>) {
        // Low bits of the 64-bit truncation (unsigned char: 300 -> 44, -1.5 -> 255).
        using U = std::make_unsigned_t<T>;
        return static_cast<T>(static_cast<U>(static_cast<uint64_t>(TruncateToInt64(x))));
    } else {
        return static_cast<T>(x);
    }
}

// Converting copy of one element from S to D: floating sources follow ElementFromDouble,
// everything else the plain value conversion.
template <class D, class S>
inline D ConvertElement(const S& s)
{
    if constexpr (std::is_same_v<D, S>)
        return s;
    else if constexpr (std::is_floating_point_v<S>)
        return ElementFromDouble<D>(static_cast<double>(s));
    else
        return static_cast<D>(s);
}

template <class T>
inline T ElementAdd(const T& a, const T& b)
{
    if constexpr (std::is_same_v<T, int32_t>)
        return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
    else
        return static_cast<T>(a + b);
}

template <class T>
inline T ElementSub(const T& a, const T& b)
{
    if constexpr (std::is_same_v<T, int32_t>)
        return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
    else
        return static_cast<T>(a - b);
}

template <class T>
inline T ElementMul(const T& a, const T& b)
{
    if constexpr (std::is_same_v<T, int32_t>)
        return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
    else
        return static_cast<T>(a * b);
}

// Quotient in T; integer division truncates toward zero (INT32_MIN / -1 wraps to INT32_MIN).
// A zero integer divisor is outside the domain.
template <class T>
inline T ElementDiv(const T& a, const T& b)
{
    if constexpr (std::is_same_v<T, int32_t>) {
        if (b == -1)
            return ElementSub<int32_t>(0, a);
        return a / b;
    } else {
        return static_cast<T>(a / b);
    }
}

#endif

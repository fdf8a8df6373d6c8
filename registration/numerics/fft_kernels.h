// Building blocks of the mixed-radix FFT stages: a plain complex value, the small DFTs of the
// dedicated radices 2, 3, 4 and 5, and the access to the packed real spectrum.
#pragma once

// Internal header: only the library, its tests and benchmarks define this (registration_internals).
#ifndef NEURAKIT_REGISTRATION_INTERNALS
#error "internal header of the registration library: use its public headers instead"
#endif

#include <cmath>

namespace rgl_fft {

// Complex value with the few operations the stages need (no library complex: its product
// carries NaN recovery that the transforms do not want).
struct Cplx
{
    double re;
    double im;
};

inline Cplx operator+(Cplx a, Cplx b)
{
    return {a.re + b.re, a.im + b.im};
}
inline Cplx operator-(Cplx a, Cplx b)
{
    return {a.re - b.re, a.im - b.im};
}
inline Cplx scaled(Cplx a, double k)
{
    return {a.re * k, a.im * k};
}
inline Cplx conjugate(Cplx a)
{
    return {a.re, -a.im};
}
inline Cplx product(Cplx a, Cplx b)
{
    return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}
// sign * i * a, for sign = +1 or -1.
inline Cplx times_i(Cplx a, double sign)
{
    return {-sign * a.im, sign * a.re};
}

// Directions: the sign of the exponent of the transform.
constexpr double kForward = -1.0;
constexpr double kBackward = 1.0;

constexpr double kTwoPi = 6.283185307179586;
constexpr double kTaur = -0.5;                // cos(2 pi / 3)
constexpr double kTaui = 0.8660254037844386;  // sin(2 pi / 3)
constexpr double kHalfSqrt2 = 0.7071067811865476;

// out[m] = sum_j in[j] * exp(sign * 2 pi i * j * m / IP), for the dedicated radices. A stage
// makes one per call (the radix-5 constants are computed then) and runs it for every column.
template <unsigned IP>
struct SmallDft;

template <>
struct SmallDft<2>
{
    void run(const Cplx* a, Cplx* out, double) const
    {
        out[0] = a[0] + a[1];
        out[1] = a[0] - a[1];
    }
};

template <>
struct SmallDft<3>
{
    void run(const Cplx* a, Cplx* out, double sign) const
    {
        const Cplx t = a[1] + a[2];
        const Cplx c = a[0] + scaled(t, kTaur);
        const Cplx d = times_i(scaled(a[1] - a[2], kTaui), sign);
        out[0] = a[0] + t;
        out[1] = c + d;
        out[2] = c - d;
    }
};

template <>
struct SmallDft<4>
{
    void run(const Cplx* a, Cplx* out, double sign) const
    {
        const Cplx t0 = a[0] + a[2];
        const Cplx t1 = a[0] - a[2];
        const Cplx t2 = a[1] + a[3];
        const Cplx t3 = times_i(a[1] - a[3], sign);
        out[0] = t0 + t2;
        out[1] = t1 + t3;
        out[2] = t0 - t2;
        out[3] = t1 - t3;
    }
};

template <>
struct SmallDft<5>
{
    // cos and sin of 2 pi / 5 and 4 pi / 5, formed with the platform sine for every stage.
    SmallDft()
        : tr11(std::sin(kTwoPi / 20.0)),
          ti11(std::sin(kTwoPi / 5.0)),
          tr12(std::sin(-3.0 * kTwoPi / 20.0)),
          ti12(std::sin(kTwoPi / 10.0))
    {}
    double tr11, ti11, tr12, ti12;

    void run(const Cplx* a, Cplx* out, double sign) const
    {
        const Cplx t1 = a[1] + a[4];
        const Cplx t2 = a[2] + a[3];
        const Cplx u1 = a[1] - a[4];
        const Cplx u2 = a[2] - a[3];
        const Cplx c1 = a[0] + scaled(t1, tr11) + scaled(t2, tr12);
        const Cplx c2 = a[0] + scaled(t1, tr12) + scaled(t2, tr11);
        const Cplx d1 = times_i(scaled(u1, ti11) + scaled(u2, ti12), sign);
        const Cplx d2 = times_i(scaled(u1, ti12) - scaled(u2, ti11), sign);
        out[0] = a[0] + t1 + t2;
        out[1] = c1 + d1;
        out[4] = c1 - d1;
        out[2] = c2 + d2;
        out[3] = c2 - d2;
    }
};

// exp(i * pi * j / ip): the half-step rotation that the Nyquist column of a sub-spectrum of
// even length needs; exact for the even radices, which are the only ones that meet it.
inline Cplx half_step_root(unsigned ip, unsigned j)
{
    if (j == 0)
        return {1.0, 0.0};
    if (ip == 2)
        return {0.0, 1.0};
    if (ip == 4) {
        static const Cplx quarter[4] = {
            {1.0, 0.0}, {kHalfSqrt2, kHalfSqrt2}, {0.0, 1.0}, {-kHalfSqrt2, kHalfSqrt2}};
        return quarter[j];
    }
    const double angle = (kTwoPi / 2.0) * static_cast<double>(j) / static_cast<double>(ip);
    return {std::cos(angle), std::sin(angle)};
}

// Bin s (0 <= s < np) of a packed real spectrum of length np: r[0] is the mean term,
// (r[2s-1], r[2s]) coefficient s, r[np-1] the Nyquist term of an even length; bins above
// np/2 are the conjugates of their mirror bins.
inline Cplx load_bin(const double* packed, unsigned np, unsigned s)
{
    if (s == 0)
        return {packed[0], 0.0};
    const unsigned long long twice = 2ull * s;
    if (twice < np)
        return {packed[2 * s - 1], packed[2 * s]};
    if (twice == np)
        return {packed[np - 1], 0.0};
    const unsigned mirror = np - s;
    return {packed[2 * mirror - 1], -packed[2 * mirror]};
}

// Stores z as bin s of a packed real spectrum of length np (the conjugate goes into the
// mirror slot when s lies above np/2; only the real part is kept for bins 0 and np/2).
inline void store_bin(double* packed, unsigned np, unsigned s, Cplx z)
{
    if (s == 0) {
        packed[0] = z.re;
        return;
    }
    const unsigned long long twice = 2ull * s;
    if (twice < np) {
        packed[2 * s - 1] = z.re;
        packed[2 * s] = z.im;
    } else if (twice == np) {
        packed[np - 1] = z.re;
    } else {
        const unsigned mirror = np - s;
        packed[2 * mirror - 1] = z.re;
        packed[2 * mirror] = -z.im;
    }
}

// Twiddle pair r of a real-plan block (angle r * l1 * j * 2 pi / n), for 1 <= r < ido/2.
inline Cplx real_twiddle(const double* block, unsigned r)
{
    return {block[2 * r - 2], block[2 * r - 1]};
}

}  // namespace rgl_fft

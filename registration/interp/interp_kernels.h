// Inline kernels shared by the point interpolators and the matrix reslicers, so that both
// compute every interpolated voxel with exactly the same arithmetic.
#pragma once

// Internal header: only the library, its tests and benchmarks define this (registration_internals).
#ifndef NEURAKIT_REGISTRATION_INTERNALS
#error "internal header of the registration library: use its public headers instead"
#endif

#include <cstdint>

#include "registration/rgl_types.h"

double wsinc(double alpha, double pi, unsigned int kern);

namespace rgl_interp {

// The kernels run once per output voxel inside the reslicers' loops: keep them inline there.
#define RGL_INTERP_KERNEL inline __attribute__((always_inline))

// floor(p) for a finite p >= 0 (positions inside a volume), without a library call.
inline double floor_nonneg(double p)
{
    return static_cast<double>(static_cast<uint64_t>(p));
}

// Stores a value already scaled and offset by 0.5: 65535 above the range, else truncated.
// Nothing below 0 arises from a non-negative scale; such a value (or NaN) gives 0 rather than
// an undefined conversion.
inline RGL_Pixels truncate_to_pixel(double v)
{
    if (v > 65535.0)
        return 65535;
    if (!(v >= 0.0))
        return 0;
    return static_cast<RGL_Pixels>(v);
}

// Conversion of the nearest-neighbour and linear kinds: scale * S + 0.5, capped, truncated.
inline RGL_Pixels pixel_from_direct(double sum, double scale)
{
    return truncate_to_pixel(scale * sum + 0.5);
}

// Conversion of the windowed-sinc kinds: a negative product becomes 0 first.
inline RGL_Pixels pixel_from_sinc(double sum, double scale)
{
    const double s = sum * scale;
    if (s < 0.0)
        return 0;
    return truncate_to_pixel(s + 0.5);
}

// Nearest index on one axis: floor(p + 0.5), so a half-way position takes the higher voxel.
inline unsigned nearest_index(double p)
{
    return static_cast<unsigned>(p + 0.5);  // truncation is floor for p >= 0
}

// The two neighbours of a position on one axis and their weights. On a whole-number position
// only the lower neighbour counts (weight 1); the upper one then repeats the lower index with
// weight 0, so nothing beyond the last voxel is read and the sum is unchanged.
struct LinearAxis
{
    unsigned lo;
    unsigned hi;
    double w_lo;
    double w_hi;
};

RGL_INTERP_KERNEL LinearAxis linear_axis(double p)
{
    const double down = floor_nonneg(p);
    const unsigned lo = static_cast<unsigned>(down);
    if (p != down) {
        const double up = down + 1.0;
        return {lo, lo + 1, up - p, p - down};
    }
    return {lo, lo, 1.0, 0.0};
}

// Bilinear sum within one plane: neighbours y outer, x inner; value times product of weights.
RGL_INTERP_KERNEL double bilinear_sum(RGL_Pixels** plane, double x, double y)
{
    const LinearAxis ax = linear_axis(x);
    const LinearAxis ay = linear_axis(y);
    const RGL_Pixels* r0 = plane[ay.lo];
    const RGL_Pixels* r1 = plane[ay.hi];
    double s = 0.0;
    s += r0[ax.lo] * (ax.w_lo * ay.w_lo);
    s += r0[ax.hi] * (ax.w_hi * ay.w_lo);
    s += r1[ax.lo] * (ax.w_lo * ay.w_hi);
    s += r1[ax.hi] * (ax.w_hi * ay.w_hi);
    return s;
}

// Trilinear sum: neighbours z outer, then y, x inner; value times product of the x, y, z weights.
RGL_INTERP_KERNEL double trilinear_sum(RGL_Pixels*** volume, double x, double y, double z)
{
    const LinearAxis ax = linear_axis(x);
    const LinearAxis ay = linear_axis(y);
    const LinearAxis az = linear_axis(z);
    const RGL_Pixels* r00 = volume[az.lo][ay.lo];
    const RGL_Pixels* r01 = volume[az.lo][ay.hi];
    const RGL_Pixels* r10 = volume[az.hi][ay.lo];
    const RGL_Pixels* r11 = volume[az.hi][ay.hi];
    // Products of the x and y weights, each then times the z weight: (wx * wy) * wz.
    const double xy00 = ax.w_lo * ay.w_lo, xy10 = ax.w_hi * ay.w_lo;
    const double xy01 = ax.w_lo * ay.w_hi, xy11 = ax.w_hi * ay.w_hi;
    double s = 0.0;
    s += r00[ax.lo] * (xy00 * az.w_lo);
    s += r00[ax.hi] * (xy10 * az.w_lo);
    s += r01[ax.lo] * (xy01 * az.w_lo);
    s += r01[ax.hi] * (xy11 * az.w_lo);
    s += r10[ax.lo] * (xy00 * az.w_hi);
    s += r10[ax.hi] * (xy10 * az.w_hi);
    s += r11[ax.lo] * (xy01 * az.w_hi);
    s += r11[ax.hi] * (xy11 * az.w_hi);
    return s;
}

// Samples start <= s < end of a windowed-sinc kernel of half-width k at position p on an axis
// of dim samples: k on each side of a fractional position, 2k - 1 centred on a whole one,
// cut at the volume's faces.
struct SincSpan
{
    unsigned start;
    unsigned end;
};

inline SincSpan sinc_span(double p, unsigned k, unsigned dim)
{
    const double down = floor_nonneg(p);
    const unsigned f = static_cast<unsigned>(down);
    const uint64_t up = (p != down) ? uint64_t(f) + 1 : uint64_t(f);
    const unsigned start = (k <= f) ? f + 1 - k : 0;
    uint64_t end = up + k;
    if (end > dim)
        end = dim;
    return {start, static_cast<unsigned>(end)};
}

// Kernel weights along one axis, computed once per interpolation (the values do not depend on
// the other axes); spans too long for the buffer are evaluated on demand.
class SincWeights
{
public:
    SincWeights(double p, unsigned k, unsigned dim, double pi)
        : span_(sinc_span(p, k, dim)), p_(p), k_(k), pi_(pi)
    {
        cached_ = span_.end > span_.start && span_.end - span_.start <= kCapacity;
        if (cached_)
            for (unsigned s = span_.start; s < span_.end; ++s)
                w_[s - span_.start] = wsinc(p - s, pi, k);
    }
    unsigned start() const { return span_.start; }
    unsigned end() const { return span_.end; }
    double operator[](unsigned s) const
    {
        return cached_ ? w_[s - span_.start] : wsinc(p_ - s, pi_, k_);
    }

private:
    static constexpr unsigned kCapacity = 64;
    SincSpan span_;
    double p_;
    unsigned k_;
    double pi_;
    bool cached_;
    double w_[kCapacity];
};

// Windowed-sinc sum over one plane: second axis outer, first axis inner; at(i1, i2) gives the
// voxel at first-axis index i1 and second-axis index i2.
template <typename At>
double sinc_plane_sum(At at, double p1, unsigned k1, unsigned dim1, double p2, unsigned k2,
                      unsigned dim2, double pi)
{
    const SincWeights w1(p1, k1, dim1, pi);
    const SincSpan s2 = sinc_span(p2, k2, dim2);
    double sum = 0.0;
    for (unsigned j = s2.start; j < s2.end; ++j) {
        const double w2 = wsinc(p2 - j, pi, k2);
        for (unsigned i = w1.start(); i < w1.end(); ++i)
            sum += at(i, j) * w1[i] * w2;
    }
    return sum;
}

// Planar windowed sinc: linear across slices along the remaining axis at position pc; slice(n)
// gives the in-plane sum of slice n. The upper slice is read only for a fractional position.
template <typename Slice>
double linear_across_slices(Slice slice, double pc)
{
    const double down = floor_nonneg(pc);
    if (pc == down)
        return slice(static_cast<unsigned>(down)) * 1.0;
    const double up = down + 1.0;
    const unsigned n = static_cast<unsigned>(down);
    return slice(n) * (up - pc) + slice(n + 1) * (pc - down);
}

}  // namespace rgl_interp

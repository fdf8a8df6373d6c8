// Term tables of the polynomial warps: each term is an earlier term times one coordinate, so a
// whole set of term values costs one multiplication per term.
#pragma once

// Internal header: only the library, its tests and benchmarks define this (registration_internals).
#ifndef NEURAKIT_REGISTRATION_INTERNALS
#error "internal header of the registration library: use its public headers instead"
#endif

#include <cstdint>

namespace rgl_warp {

constexpr unsigned kMaxTerms3D = 455;  // terms of order 12 in 3-D
constexpr unsigned kMaxTerms2D = 91;   // terms of order 12 in 2-D

// For term t > 0: value[t] = value[source[t]] * coordinate[axis[t]] (axis 0 x, 1 y, 2 z).
struct TermTable
{
    uint16_t source[kMaxTerms3D];
    uint8_t axis[kMaxTerms3D];
};

// Tables of the full order-12 term sequences; lower orders use a prefix.
const TermTable& terms_3D();
const TermTable& terms_2D();

// Fills dx[0 .. count-1] with the term values at `point`.
inline void term_values(const TermTable& table, unsigned count, const double* point, double* dx)
{
    dx[0] = 1.0;
    for (unsigned t = 1; t < count; ++t)
        dx[t] = dx[table.source[t]] * point[table.axis[t]];
}

// x' = sum of dx[t] * es[0][t], y' likewise with row 1 (and z' with row 2), each summed in
// term order from t = 0. The rows are summed side by side, which lets their additions overlap.
inline void term_sums_2D(const double* dx, double* const* es, unsigned count, double* mapped)
{
    const double* r0 = es[0];
    const double* r1 = es[1];
    double s0 = 0.0, s1 = 0.0;
    for (unsigned t = 0; t < count; ++t) {
        s0 += dx[t] * r0[t];
        s1 += dx[t] * r1[t];
    }
    mapped[0] = s0;
    mapped[1] = s1;
}

inline void term_sums_3D(const double* dx, double* const* es, unsigned count, double* mapped)
{
    const double* r0 = es[0];
    const double* r1 = es[1];
    const double* r2 = es[2];
    double s0 = 0.0, s1 = 0.0, s2 = 0.0;
    for (unsigned t = 0; t < count; ++t) {
        s0 += dx[t] * r0[t];
        s1 += dx[t] * r1[t];
        s2 += dx[t] * r2[t];
    }
    mapped[0] = s0;
    mapped[1] = s1;
    mapped[2] = s2;
}

}  // namespace rgl_warp

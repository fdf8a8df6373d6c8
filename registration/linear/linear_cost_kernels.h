// Steps shared by the ratio-image-uniformity and rescaled least-squares cost families, on top
// of the geometry, interpolation and chain rule of the least-squares family: the sweep over the
// sampled volume with the mapping and outside test, the derivatives of the mapped position by
// the matrix elements and the second-derivative terms of the interpolated value.
#pragma once

// Internal header: only the library, its tests and benchmarks define this (registration_internals).
#ifndef NEURAKIT_REGISTRATION_INTERNALS
#error "internal header of the registration library: use its public headers instead"
#endif

#include <cstdint>

#include "linear/linear_least_squares.h"
#include "registration/rgl_types.h"

namespace rgl_cost {

// Member geometries (element lists, mapped coordinates, perspective) of the least-squares
// family: 12 Affine3D, 15 Perspective3D, 6 Affine2D, 8 Perspective2D.
using rgl_linear::MatrixEntry;
using rgl_ls::Affine2D;
using rgl_ls::Affine3D;
using rgl_ls::Perspective2D;
using rgl_ls::Perspective3D;

// Entries of a packed lower triangle of order n.
constexpr unsigned int triangle_size(unsigned int n)
{
    return n * (n + 1) / 2;
}

// The matrix entries a member reads, copied once per call; every other entry stays 0.
template <class G>
struct ElementValues
{
    double e[4][4] = {};
    explicit ElementValues(double** es)
    {
        for (unsigned int t = 0; t < G::kEntries; ++t)
            e[G::entries()[t].m][G::entries()[t].n] = es[G::entries()[t].m][G::entries()[t].n];
    }
};

// One used sample: its position in the interpolated volume, the interpolated value with its
// derivatives along the mapped coordinates, and the derivatives of the position by the
// matrix elements.
template <class G>
struct Sample
{
    double w[4];                         // (i, j, k, 1)
    double h;                            // perspective divisor (1 for the affine members)
    double pos[G::kAxes];                // mapped coordinates x, y (, z)
    unsigned int plane;                  // plane k of the interpolated volume
    rgl_ls::Interpolated interp;         // value, derivatives d[a], mixed[a][b] along x, y (, z)
    double dpos[G::kAxes][G::kEntries];  // derivative of each coordinate by each element
};

// Inclusive bounds test written so that a coordinate that is not a number fails it.
inline bool inside(double x, unsigned int dim)
{
    return x >= 0.0 && x <= static_cast<double>(dim - 1);
}

// Affine sum of column c over the rows that the geometry uses.
template <class G>
inline double column_sum(const ElementValues<G>& m, const double* w, unsigned int c)
{
    if (G::kAxes == 3)
        return m.e[0][c] * w[0] + m.e[1][c] * w[1] + m.e[2][c] * w[2] + m.e[3][c];
    return m.e[0][c] * w[0] + m.e[1][c] * w[1] + m.e[3][c];
}

// Maps the sample's voxel; false when any coordinate falls outside the interpolated volume.
template <class G>
inline bool find_coords(const ElementValues<G>& m, const unsigned int* dims2, Sample<G>& s)
{
    s.h = 1.0;
    if (G::kPerspective) {
        s.h = (G::kAxes == 3) ? m.e[0][3] * s.w[0] + m.e[1][3] * s.w[1] + m.e[2][3] * s.w[2] + 1.0
                              : m.e[0][3] * s.w[0] + m.e[1][3] * s.w[1] + 1.0;
    }
    for (unsigned int a = 0; a < G::kAxes; ++a) {
        s.pos[a] = G::kPerspective ? column_sum(m, s.w, a) / s.h : column_sum(m, s.w, a);
        if (!inside(s.pos[a], dims2[a]))
            return false;
    }
    return true;
}

// Interpolation of pixel2 at s.pos: bilinear in plane s.plane or trilinear.
template <class G>
inline void interpolate(RGL_Pixels*** pixel2, const unsigned int* dims2, Sample<G>& s)
{
    const rgl_ls::Cell cx = rgl_ls::cell_of(s.pos[0], dims2[0] - 1.0);
    const rgl_ls::Cell cy = rgl_ls::cell_of(s.pos[1], dims2[1] - 1.0);
    if constexpr (G::kAxes == 2)
        s.interp = rgl_ls::bilinear(pixel2, s.plane, cx, cy);
    else
        s.interp = rgl_ls::trilinear(pixel2, cx, cy, rgl_ls::cell_of(s.pos[2], dims2[2] - 1.0));
}

// Derivatives of the mapped coordinates by the elements: w_r (divided by h in perspective)
// for an element of the coordinate's own column, -a*w_q/h for a perspective element.
template <class G>
inline void position_derivatives(Sample<G>& s)
{
    for (unsigned int t = 0; t < G::kEntries; ++t) {
        const unsigned int r = G::entries()[t].m;
        const unsigned int c = G::entries()[t].n;
        for (unsigned int a = 0; a < G::kAxes; ++a) {
            if (c == 3)
                s.dpos[a][t] = -s.pos[a] * s.w[r] / s.h;
            else if (c == a)
                s.dpos[a][t] = G::kPerspective ? s.w[r] / s.h : s.w[r];
            else
                s.dpos[a][t] = 0.0;
        }
    }
}

// Derivative of the interpolated value by element t: sum over the coordinates of
// (value derivative along a) * (derivative of a by element t).
template <class G>
inline double element_gradient(const Sample<G>& s, unsigned int t)
{
    double g = 0.0;
    for (unsigned int a = 0; a < G::kAxes; ++a)
        g += s.interp.d[a] * s.dpos[a][t];
    return g;
}

// Products of the mixed interpolation derivatives with the position derivatives, formed once
// per sample: cross[a][s] = sum over b != a of D_ab * d(b)/d(element s).
template <class G>
struct CrossTerms
{
    double cross[G::kAxes][G::kEntries];

    explicit CrossTerms(const Sample<G>& s)
    {
        for (unsigned int a = 0; a < G::kAxes; ++a)
            for (unsigned int e = 0; e < G::kEntries; ++e) {
                double sum = 0.0;
                for (unsigned int b = 0; b < G::kAxes; ++b)
                    if (b != a)
                        sum += s.interp.mixed[a][b] * s.dpos[b][e];
                cross[a][e] = sum;
            }
    }

    // Sum over ordered pairs a != b of D_ab * d(a)/d(element t) * d(b)/d(element u).
    double interaction(const Sample<G>& s, unsigned int t, unsigned int u) const
    {
        double sum = 0.0;
        for (unsigned int a = 0; a < G::kAxes; ++a)
            sum += s.dpos[a][t] * cross[a][u];
        return sum;
    }
};

// Sum over the coordinates of (value derivative along a) * (second derivative of a by the
// elements t and u, u <= t); nonzero only for the perspective members.
template <class G>
inline double position_curvature(const Sample<G>& s, unsigned int t, unsigned int u)
{
    if (!G::kPerspective)
        return 0.0;
    const MatrixEntry et = G::entries()[t];
    const MatrixEntry eu = G::entries()[u];
    const double h2 = s.h * s.h;
    if (et.n == 3 && eu.n == 3) {
        double sum = 0.0;
        for (unsigned int a = 0; a < G::kAxes; ++a)
            sum += s.interp.d[a] * (2.0 * s.pos[a] * s.w[et.m] * s.w[eu.m] / h2);
        return sum;
    }
    if (et.n == 3)
        return s.interp.d[eu.n] * (-s.w[eu.m] * s.w[et.m] / h2);
    if (eu.n == 3)
        return s.interp.d[et.n] * (-s.w[et.m] * s.w[eu.m] / h2);
    return 0.0;
}

// Every interpolated axis needs two voxels for the interpolation cell; with fewer no sample
// can be used.
template <class G>
inline bool interpolable(const unsigned int* dims2)
{
    for (unsigned int a = 0; a < G::kAxes; ++a)
        if (dims2[a] < 2)
            return false;
    return true;
}

// Visits every samplefactor-th voxel of pixel5 in storage order; for each voxel above
// threshold5 that maps inside pixel2 it interpolates and calls use(sample, voxel value).
template <class G, class Use>
inline void sweep(double** es, unsigned int samplefactor, RGL_Pixels*** pixel2,
                  const RGL_Key_info* stats2, RGL_Pixels*** pixel5, const RGL_Key_info* stats5,
                  RGL_Pixels threshold5, Use&& use)
{
    const unsigned int dims2[3] = {stats2->x_dim, stats2->y_dim, stats2->z_dim};
    if (!interpolable<G>(dims2))
        return;
    const ElementValues<G> m(es);
    const uint64_t xdim = stats5->x_dim;
    const uint64_t area = xdim * stats5->y_dim;
    const uint64_t total = area * stats5->z_dim;
    const RGL_Pixels* block = total ? &pixel5[0][0][0] : nullptr;
    Sample<G> s;
    s.w[3] = 1.0;
    for (uint64_t r = 0; r < total; r += samplefactor) {
        const RGL_Pixels value = block[r];
        if (value <= threshold5)
            continue;
        const uint64_t in_plane = r % area;
        s.plane = static_cast<unsigned int>(r / area);
        s.w[0] = static_cast<double>(in_plane % xdim);
        s.w[1] = static_cast<double>(in_plane / xdim);
        s.w[2] = s.plane;
        if (G::kAxes == 2 && s.plane >= stats2->z_dim)
            continue;
        if (!find_coords(m, dims2, s))
            continue;
        interpolate(pixel2, dims2, s);
        position_derivatives(s);
        use(s, static_cast<double>(value));
    }
}

// Chain rule from the element gradient `dcf` and the packed element Hessian `ecf` (first E
// rows) to the first `parameters` model parameters.
template <class G>
inline void param_chain_rule(unsigned int parameters, const double* dcf, const double* ecf,
                             double*** des, double**** ees, double* dcff, double** ecff)
{
    rgl_ls::chain_to_parameters<G>(dcf, ecf, parameters, des, ees, dcff, ecff);
}

}  // namespace rgl_cost

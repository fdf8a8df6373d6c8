// The rigid-body family of spatial models (3-D rigid, global rescale, traditional; in-plane
// rigid and global rescale): the image of one standard point with its exact first and second
// derivatives by the parameters, and the assembly of the model matrix from such points.
#pragma once

// Internal header: only the library, its tests and benchmarks define this (registration_internals).
#ifndef NEURAKIT_REGISTRATION_INTERNALS
#error "internal header of the registration library: use its public headers instead"
#endif

#include <algorithm>
#include <cmath>

#include "linear/linear_model_support.h"
#include "registration/rgl_types.h"

namespace rgl_rigid {

// A value carried together with its first and second derivatives (lower triangle) by N
// parameters; arithmetic on it applies the sum, product and chain rules exactly.
template <unsigned int N>
struct Jet
{
    double v = 0.0;
    double d[N] = {};
    double dd[N][N] = {};

    static Jet constant(double value)
    {
        Jet j;
        j.v = value;
        return j;
    }
    // Parameter k itself.
    static Jet parameter(const double* i, unsigned int k)
    {
        Jet j = constant(i[k]);
        j.d[k] = 1.0;
        return j;
    }
    // cos and sin of parameter k.
    static Jet cosine(const double* i, unsigned int k)
    {
        Jet j = constant(std::cos(i[k]));
        j.d[k] = -std::sin(i[k]);
        j.dd[k][k] = -std::cos(i[k]);
        return j;
    }
    static Jet sine(const double* i, unsigned int k)
    {
        Jet j = constant(std::sin(i[k]));
        j.d[k] = std::cos(i[k]);
        j.dd[k][k] = -std::sin(i[k]);
        return j;
    }
};

template <unsigned int N>
Jet<N> operator+(const Jet<N>& a, const Jet<N>& b)
{
    Jet<N> r;
    r.v = a.v + b.v;
    for (unsigned int k = 0; k < N; ++k) {
        r.d[k] = a.d[k] + b.d[k];
        for (unsigned int l = 0; l <= k; ++l)
            r.dd[k][l] = a.dd[k][l] + b.dd[k][l];
    }
    return r;
}

template <unsigned int N>
Jet<N> operator-(const Jet<N>& a, const Jet<N>& b)
{
    Jet<N> r;
    r.v = a.v - b.v;
    for (unsigned int k = 0; k < N; ++k) {
        r.d[k] = a.d[k] - b.d[k];
        for (unsigned int l = 0; l <= k; ++l)
            r.dd[k][l] = a.dd[k][l] - b.dd[k][l];
    }
    return r;
}

template <unsigned int N>
Jet<N> operator*(const Jet<N>& a, const Jet<N>& b)
{
    Jet<N> r;
    r.v = a.v * b.v;
    for (unsigned int k = 0; k < N; ++k) {
        r.d[k] = a.d[k] * b.v + a.v * b.d[k];
        for (unsigned int l = 0; l <= k; ++l)
            r.dd[k][l] = a.dd[k][l] * b.v + a.d[k] * b.d[l] + a.d[l] * b.d[k] + a.v * b.dd[k][l];
    }
    return r;
}

template <unsigned int N>
Jet<N> operator+(const Jet<N>& a, double c)
{
    Jet<N> r = a;
    r.v = a.v + c;
    return r;
}

template <unsigned int N>
Jet<N> operator*(double c, const Jet<N>& a)
{
    Jet<N> r;
    r.v = c * a.v;
    for (unsigned int k = 0; k < N; ++k) {
        r.d[k] = c * a.d[k];
        for (unsigned int l = 0; l <= k; ++l)
            r.dd[k][l] = c * a.dd[k][l];
    }
    return r;
}

template <unsigned int N>
Jet<N> operator/(const Jet<N>& a, double c)
{
    Jet<N> r;
    r.v = a.v / c;
    for (unsigned int k = 0; k < N; ++k) {
        r.d[k] = a.d[k] / c;
        for (unsigned int l = 0; l <= k; ++l)
            r.dd[k][l] = a.dd[k][l] / c;
    }
    return r;
}

// Voxel-size factors and dimensions of the two volumes that every point of the family uses.
struct Frame
{
    double xoom1, yoom1, zoom1;  // standard voxel sizes over pixel_size1
    double xoom2, yoom2, zoom2;  // reslice voxel sizes over pixel_size2
    double pixel_size1;          // smallest standard voxel size
    double pixel_size2;          // smallest reslice voxel size
    double x_dim1, y_dim1, z_dim1;
    double x_dim2, y_dim2, z_dim2;
    bool zooming;
};

inline Frame make_frame(const RGL_Key_info* reslice_info, const RGL_Key_info* standard_info,
                        RGL_Boolean zooming)
{
    Frame f;
    f.pixel_size1 =
        std::min(std::min(standard_info->x_size, standard_info->y_size), standard_info->z_size);
    f.pixel_size2 =
        std::min(std::min(reslice_info->x_size, reslice_info->y_size), reslice_info->z_size);
    f.xoom1 = standard_info->x_size / f.pixel_size1;
    f.yoom1 = standard_info->y_size / f.pixel_size1;
    f.zoom1 = standard_info->z_size / f.pixel_size1;
    f.xoom2 = reslice_info->x_size / f.pixel_size2;
    f.yoom2 = reslice_info->y_size / f.pixel_size2;
    f.zoom2 = reslice_info->z_size / f.pixel_size2;
    f.x_dim1 = standard_info->x_dim;
    f.y_dim1 = standard_info->y_dim;
    f.z_dim1 = standard_info->z_dim;
    f.x_dim2 = reslice_info->x_dim;
    f.y_dim2 = reslice_info->y_dim;
    f.z_dim2 = reslice_info->z_dim;
    f.zooming = zooming != 0;
    return f;
}

// Centred, doubled standard coordinate in units of pixel_size2 (the doubling keeps the centre
// of an even axis on a whole number; it is undone by to_reslice).
inline double centred(double x, double dim1, double oom1, const Frame& f)
{
    const double ratio = f.pixel_size1 / f.pixel_size2;
    if (f.zooming)
        return (2.0 * x + (1.0 - dim1) * oom1) * ratio;
    return (2.0 * x + 1.0 - dim1) * oom1 * ratio;
}

// Reslice voxel coordinate of a rotated doubled coordinate after the translation t.
template <unsigned int N>
Jet<N> to_reslice(const Jet<N>& rotated, const Jet<N>& t, double dim2, double oom2)
{
    return (rotated - t + (dim2 - 1.0) * oom2) / (2.0 * oom2);
}

// Writes a jet into a point coordinate and its derivative rows de[n][k], ee[n][k][l].
template <unsigned int N>
void store(const Jet<N>& j, double* e, double** de, double*** ee, unsigned int n)
{
    e[n] = j.v;
    for (unsigned int k = 0; k < N; ++k) {
        de[n][k] = j.d[k];
        for (unsigned int l = 0; l <= k; ++l)
            ee[n][k][l] = j.dd[k][l];
    }
}

// How the family member scales the centred coordinates before rotating.
enum class Scaling { none, global, per_axis };

// 3-D member: parameters pitch, roll, yaw, p, q, r, then gscale (global) or talx, taly, talz
// (per axis). Order: scale, yaw, pitch, roll, translate.
template <unsigned int N, Scaling S>
void map_point_3D(double* e, double** de, double*** ee, const double* i, const Frame& f)
{
    using J = Jet<N>;
    J X = J::constant(centred(e[0], f.x_dim1, f.xoom1, f));
    J Y = J::constant(centred(e[1], f.y_dim1, f.yoom1, f));
    J Z = J::constant(centred(e[2], f.z_dim1, f.zoom1, f));
    if constexpr (S == Scaling::global) {
        const J gscale = J::parameter(i, 6);
        X = X * gscale;
        Y = Y * gscale;
        Z = Z * gscale;
    } else if constexpr (S == Scaling::per_axis) {
        X = X * J::parameter(i, 6);
        Y = Y * J::parameter(i, 7);
        Z = Z * J::parameter(i, 8);
    }
    const J cos_pitch = J::cosine(i, 0), sin_pitch = J::sine(i, 0);
    const J cos_roll = J::cosine(i, 1), sin_roll = J::sine(i, 1);
    const J cos_yaw = J::cosine(i, 2), sin_yaw = J::sine(i, 2);
    const J X1 = cos_yaw * X + sin_yaw * Y;
    const J Y1 = cos_yaw * Y - sin_yaw * X;
    const J Y2 = cos_pitch * Y1 + sin_pitch * Z;
    const J Z2 = cos_pitch * Z - sin_pitch * Y1;
    const J X3 = cos_roll * X1 + sin_roll * Z2;
    const J Z3 = cos_roll * Z2 - sin_roll * X1;
    store(to_reslice(X3, J::parameter(i, 3), f.x_dim2, f.xoom2), e, de, ee, 0);
    store(to_reslice(Y2, J::parameter(i, 4), f.y_dim2, f.yoom2), e, de, ee, 1);
    store(to_reslice(Z3, J::parameter(i, 5), f.z_dim2, f.zoom2), e, de, ee, 2);
}

// In-plane member: parameters yaw, p, q, then gscale (global). z' = z.
template <unsigned int N, Scaling S>
void map_point_2D(double* e, double** de, double*** ee, const double* i, const Frame& f)
{
    using J = Jet<N>;
    J X = J::constant(centred(e[0], f.x_dim1, f.xoom1, f));
    J Y = J::constant(centred(e[1], f.y_dim1, f.yoom1, f));
    if constexpr (S == Scaling::global) {
        const J gscale = J::parameter(i, 3);
        X = X * gscale;
        Y = Y * gscale;
    }
    const J cos_yaw = J::cosine(i, 0), sin_yaw = J::sine(i, 0);
    const J X1 = cos_yaw * X + sin_yaw * Y;
    const J Y1 = cos_yaw * Y - sin_yaw * X;
    store(to_reslice(X1, J::parameter(i, 1), f.x_dim2, f.xoom2), e, de, ee, 0);
    store(to_reslice(Y1, J::parameter(i, 2), f.y_dim2, f.yoom2), e, de, ee, 1);
}

// Maps one standard point in place: e holds (x, y, z), de[n][k] and ee[n][k][l] receive the
// derivatives of its images.
using PointMap = void(double* e, double** de, double*** ee, const double* i, const Frame& f);

// Builds ef, def, eef from the images of the unit points and the origin: each axis column
// becomes its image minus the origin's image, ef[3] the origin's image (the translation).
inline void assemble(PointMap* map_point, unsigned int parameters, bool in_plane, const double* i,
                     double** ef, double*** def, double**** eef, const RGL_Key_info* reslice_info,
                     const RGL_Key_info* standard_info, RGL_Boolean zooming)
{
    rgl_linear::clear_model(ef, def, eef, parameters, false);
    for (unsigned int m = 0; m < 3; ++m)
        ef[m][m] = 1.0;
    const Frame frame = make_frame(reslice_info, standard_info, zooming);
    const unsigned int mapped = in_plane ? 2 : 3;
    const unsigned int points[4] = {0, 1, in_plane ? 3u : 2u, 3};
    const unsigned int point_count = in_plane ? 3 : 4;
    for (unsigned int p = 0; p < point_count; ++p)
        map_point(ef[points[p]], def[points[p]], eef[points[p]], i, frame);
    for (unsigned int m = 0; m < mapped; ++m)
        for (unsigned int n = 0; n < mapped; ++n) {
            ef[m][n] -= ef[3][n];
            for (unsigned int k = 0; k < parameters; ++k) {
                def[m][n][k] -= def[3][n][k];
                for (unsigned int l = 0; l <= k; ++l)
                    eef[m][n][k][l] -= eef[3][n][k][l];
            }
        }
}

}  // namespace rgl_rigid

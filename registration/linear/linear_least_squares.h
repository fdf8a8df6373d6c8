// The least-squares cost family: one sampling loop shared by the eight members, specialised at
// compile time by geometry (3-D or in-plane, affine or perspective) and by whether the mixed
// second derivatives of the interpolation enter the Hessian.
//
// Per used voxel the loop accumulates, with respect to the E matrix entries the member
// differentiates, the residual's gradient and Hessian contributions; the chain rule to the
// model parameters runs once after the loop. The factor 2 of d(delta^2) is applied after the
// loop: doubling is exact, so every accumulated value equals the sum of the doubled terms.
#pragma once

// Internal header: only the library, its tests and benchmarks define this (registration_internals).
#ifndef NEURAKIT_REGISTRATION_INTERNALS
#error "internal header of the registration library: use its public headers instead"
#endif

#include <cmath>
#include <cstdint>

#include "linear/linear_model_support.h"
#include "registration/rgl_types.h"

namespace rgl_ls {

using rgl_linear::MatrixEntry;

// 3-D affine: the x', y', z' columns, four entries each.
struct Affine3D
{
    static constexpr unsigned int kEntries = 12;
    static constexpr unsigned int kAxes = 3;
    static constexpr bool kPerspective = false;
    static constexpr const MatrixEntry* entries() { return rgl_linear::kSpatialEntries; }
};
// 3-D perspective: the affine entries, then ef[0..2][3].
struct Perspective3D
{
    static constexpr unsigned int kEntries = 15;
    static constexpr unsigned int kAxes = 3;
    static constexpr bool kPerspective = true;
    static constexpr const MatrixEntry* entries() { return rgl_linear::kSpatialEntries; }
};
// In-plane affine: ef[0][n], ef[1][n], ef[3][n] of the x' and y' columns.
struct Affine2D
{
    static constexpr unsigned int kEntries = 6;
    static constexpr unsigned int kAxes = 2;
    static constexpr bool kPerspective = false;
    static constexpr const MatrixEntry* entries() { return rgl_linear::kInPlaneEntries; }
};
// In-plane perspective: the in-plane affine entries, then ef[0][3], ef[1][3].
struct Perspective2D
{
    static constexpr unsigned int kEntries = 8;
    static constexpr unsigned int kAxes = 2;
    static constexpr bool kPerspective = true;
    static constexpr const MatrixEntry* entries() { return rgl_linear::kInPlaneEntries; }
};

// Interpolated value of a voxel with its first derivatives d[u] by the position and the mixed
// second derivatives mixed[u][w] (u != w; the pure ones are 0).
struct Interpolated
{
    double value;
    double d[3];
    double mixed[3][3];
};

// Cell along one axis for a position within [0, max1] (max1 >= 1): the lower and upper
// corner and the weights of each; a whole-number position uses the cell above it, except at
// the last index.
struct Cell
{
    int down, up;
    double w_down, w_up;
};

inline Cell cell_of(double x, double max1)
{
    double down = std::floor(x);
    double up = std::ceil(x);
    if (down == up) {
        if (x < max1)
            up = x + 1.0;
        else
            down = x - 1.0;
    }
    return {static_cast<int>(down), static_cast<int>(up), up - x, x - down};
}

// Trilinear interpolation in `volume` at a position inside the volume.
inline Interpolated trilinear(RGL_Pixels*** volume, const Cell& cx, const Cell& cy, const Cell& cz)
{
    const double a = cx.w_down, d = cx.w_up;
    const double b = cy.w_down, e = cy.w_up;
    const double c = cz.w_down, f = cz.w_up;
    const RGL_Pixels* row00 = volume[cz.down][cy.down];
    const RGL_Pixels* row10 = volume[cz.down][cy.up];
    const RGL_Pixels* row01 = volume[cz.up][cy.down];
    const RGL_Pixels* row11 = volume[cz.up][cy.up];
    const double n0 = row00[cx.down], n1 = row00[cx.up];
    const double n2 = row10[cx.down], n3 = row10[cx.up];
    const double n4 = row01[cx.down], n5 = row01[cx.up];
    const double n6 = row11[cx.down], n7 = row11[cx.up];
    Interpolated r;
    r.value = n0 * a * b * c + n1 * d * b * c + n2 * a * e * c + n3 * d * e * c + n4 * a * b * f +
              n5 * d * b * f + n6 * a * e * f + n7 * d * e * f;
    r.d[0] = b * c * (n1 - n0) + e * c * (n3 - n2) + b * f * (n5 - n4) + e * f * (n7 - n6);
    r.d[1] = a * c * (n2 - n0) + d * c * (n3 - n1) + a * f * (n6 - n4) + d * f * (n7 - n5);
    r.d[2] = a * b * (n4 - n0) + d * b * (n5 - n1) + a * e * (n6 - n2) + d * e * (n7 - n3);
    r.mixed[0][1] = r.mixed[1][0] = c * (n0 - n1 - n2 + n3) + f * (n4 - n5 - n6 + n7);
    r.mixed[0][2] = r.mixed[2][0] = b * (n0 - n1 - n4 + n5) + e * (n2 - n3 - n6 + n7);
    r.mixed[1][2] = r.mixed[2][1] = a * (n0 - n2 - n4 + n6) + d * (n1 - n3 - n5 + n7);
    r.mixed[0][0] = r.mixed[1][1] = r.mixed[2][2] = 0.0;
    return r;
}

// Bilinear interpolation in plane k of `volume`.
inline Interpolated bilinear(RGL_Pixels*** volume, unsigned int k, const Cell& cx, const Cell& cy)
{
    const double a = cx.w_down, d = cx.w_up;
    const double b = cy.w_down, e = cy.w_up;
    const RGL_Pixels* row0 = volume[k][cy.down];
    const RGL_Pixels* row1 = volume[k][cy.up];
    const double n0 = row0[cx.down], n1 = row0[cx.up];
    const double n2 = row1[cx.down], n3 = row1[cx.up];
    Interpolated r;
    r.value = n0 * a * b + n1 * d * b + n2 * a * e + n3 * d * e;
    r.d[0] = b * (n1 - n0) + e * (n3 - n2);
    r.d[1] = a * (n2 - n0) + d * (n3 - n1);
    r.d[2] = 0.0;
    r.mixed[0][1] = r.mixed[1][0] = n0 - n1 - n2 + n3;
    r.mixed[0][0] = r.mixed[1][1] = 0.0;
    return r;
}

// Entry gradient and Hessian (lower triangle, row A holding B <= A back to back) of one call,
// before the factor 2 and the division by the count.
template <unsigned int E>
struct Accumulators
{
    double gradient[E] = {};
    double hessian[E * (E + 1) / 2] = {};
    double sum_of_squares = 0.0;
    uint64_t count = 0;
};

// Affine members: entry A = (column u, coordinate m) moves only output u, by c[m], so the
// position has no second derivatives and the mixed interpolation term of a pair of entries
// from columns u != w is mixed[u][w] * c[m] * c[m'].
template <class G, bool kInteraction>
inline void accumulate_affine(Accumulators<G::kEntries>& acc, const Interpolated& s, double delta,
                              const double* coords)
{
    constexpr unsigned int U = G::kAxes;
    constexpr unsigned int M = G::kEntries / U;  // coordinates per column
    double cc[M][M];
    for (unsigned int m = 0; m < M; ++m)
        for (unsigned int n = 0; n < M; ++n)
            cc[m][n] = coords[m] * coords[n];
    double g[G::kEntries];
    for (unsigned int u = 0; u < U; ++u)
        for (unsigned int m = 0; m < M; ++m)
            g[u * M + m] = s.d[u] * coords[m];
    for (unsigned int a = 0; a < G::kEntries; ++a)
        acc.gradient[a] += delta * g[a];
    for (unsigned int u = 0; u < U; ++u)
        for (unsigned int m = 0; m < M; ++m) {
            const unsigned int a = u * M + m;
            double* h = acc.hessian + a * (a + 1) / 2;
            const double ga = g[a];
            for (unsigned int w = 0; w < u; ++w) {
                const double mixed = s.mixed[u][w];
                for (unsigned int n = 0; n < M; ++n) {
                    if constexpr (kInteraction)
                        h[w * M + n] += ga * g[w * M + n] + delta * (mixed * cc[m][n]);
                    else
                        h[w * M + n] += ga * g[w * M + n];
                }
            }
            for (unsigned int n = 0; n <= m; ++n)
                h[u * M + n] += ga * g[u * M + n];
        }
}

// Perspective members: position u = numerator_u / t; entries of column u move u by c[m]/t,
// the weight entries move every u by -u c[m]/t, and pairs involving a weight entry have second
// position derivatives.
template <class G, bool kInteraction>
inline void accumulate_perspective(Accumulators<G::kEntries>& acc, const Interpolated& s,
                                   double delta, const double* coords, const double* pos, double t)
{
    constexpr unsigned int E = G::kEntries;
    constexpr unsigned int U = G::kAxes;
    const MatrixEntry* entries = G::entries();
    double dpos[E][U];
    for (unsigned int a = 0; a < E; ++a)
        for (unsigned int u = 0; u < U; ++u) {
            if (entries[a].n == 3)
                dpos[a][u] = -pos[u] * coords[entries[a].m] / t;
            else
                dpos[a][u] = entries[a].n == u ? coords[entries[a].m] / t : 0.0;
        }
    double g[E];
    for (unsigned int a = 0; a < E; ++a) {
        double sum = 0.0;
        for (unsigned int u = 0; u < U; ++u)
            sum += s.d[u] * dpos[a][u];
        g[a] = sum;
        acc.gradient[a] += delta * g[a];
    }
    const double t2 = t * t;
    for (unsigned int a = 0; a < E; ++a) {
        double* h = acc.hessian + a * (a + 1) / 2;
        const MatrixEntry ea = entries[a];
        for (unsigned int b = 0; b <= a; ++b) {
            const MatrixEntry eb = entries[b];
            double perspective = 0.0;
            if (ea.n == 3 && eb.n == 3) {
                for (unsigned int u = 0; u < U; ++u)
                    perspective += s.d[u] * (2.0 * pos[u] * coords[ea.m] * coords[eb.m] / t2);
            } else if (ea.n == 3) {
                perspective += s.d[eb.n] * (-coords[ea.m] * coords[eb.m] / t2);
            } else if (eb.n == 3) {
                perspective += s.d[ea.n] * (-coords[eb.m] * coords[ea.m] / t2);
            }
            if constexpr (kInteraction) {
                double mixed = 0.0;
                for (unsigned int u = 0; u < U; ++u)
                    for (unsigned int w = 0; w < U; ++w)
                        if (u != w)
                            mixed += s.mixed[u][w] * (dpos[a][u] * dpos[b][w]);
                h[b] += g[a] * g[b] + delta * (mixed + perspective);
            } else {
                h[b] += g[a] * g[b] + delta * perspective;
            }
        }
    }
}

// Gradient and Hessian by the model parameters from those by the matrix entries.
template <class G>
void chain_to_parameters(const double* entry_gradient, const double* entry_hessian,
                         unsigned int parameters, double*** des, double**** ees, double* dcff,
                         double** ecff)
{
    constexpr unsigned int E = G::kEntries;
    const MatrixEntry* entries = G::entries();
    auto hessian = [entry_hessian](unsigned int a, unsigned int b) {
        return a >= b ? entry_hessian[a * (a + 1) / 2 + b] : entry_hessian[b * (b + 1) / 2 + a];
    };
    for (unsigned int j = 0; j < parameters; ++j) {
        double sum = 0.0;
        for (unsigned int a = 0; a < E; ++a)
            sum += entry_gradient[a] * des[entries[a].m][entries[a].n][j];
        dcff[j] = sum;
    }
    for (unsigned int j = 0; j < parameters; ++j)
        for (unsigned int l = 0; l <= j; ++l) {
            double sum = 0.0;
            for (unsigned int a = 0; a < E; ++a) {
                double inner = 0.0;
                for (unsigned int b = 0; b < E; ++b)
                    inner += hessian(a, b) * des[entries[b].m][entries[b].n][l];
                sum += inner * des[entries[a].m][entries[a].n][j] +
                       entry_gradient[a] * ees[entries[a].m][entries[a].n][j][l];
            }
            ecff[j][l] = sum;
        }
}

// Voxel indices (i, j, k) of a running storage-order index over rows of x_dim voxels and
// planes of y_dim rows.
struct VoxelIndex
{
    VoxelIndex(unsigned int nx, unsigned int ny) : x_dim(nx), y_dim(ny) {}
    void advance(unsigned int step)
    {
        i += step;
        if (i >= x_dim) {
            j += i / x_dim;
            i %= x_dim;
            if (j >= y_dim) {
                k += j / y_dim;
                j %= y_dim;
            }
        }
    }
    uint64_t x_dim, y_dim;
    uint64_t i = 0, j = 0, k = 0;
};

// The interpolated volume must have two voxels along every interpolated axis, and an in-plane
// member needs a plane of pixel2 for every plane of pixel5.
template <class G>
bool volumes_usable(const RGL_Key_info* stats2, const RGL_Key_info* stats5)
{
    if (stats2->x_dim < 2 || stats2->y_dim < 2)
        return false;
    if constexpr (G::kAxes == 3)
        return stats2->z_dim >= 2;
    else
        return stats2->z_dim >= stats5->z_dim;
}

// One call of a least-squares member (see rgl_linear.h for the contract).
template <class G, bool kInteraction>
double least_squares(const unsigned int spatial_parameters, double** es, double*** des,
                     double**** ees, const unsigned int samplefactor, RGL_Pixels*** pixel2,
                     const RGL_Key_info* stats2, RGL_Pixels*** pixel5, const RGL_Key_info* stats5,
                     const RGL_Pixels threshold5, double* dcff, double** ecff, unsigned int* error)
{
    if (samplefactor == 0 || !volumes_usable<G>(stats2, stats5)) {
        *error += 1;
        return 0.0;
    }
    constexpr unsigned int E = G::kEntries;
    constexpr bool k3D = G::kAxes == 3;
    // Matrix entries in locals; the in-plane members never read row or column 2.
    const double e00 = es[0][0], e10 = es[1][0], e30 = es[3][0];
    const double e01 = es[0][1], e11 = es[1][1], e31 = es[3][1];
    const double e20 = k3D ? es[2][0] : 0.0, e21 = k3D ? es[2][1] : 0.0;
    const double e02 = k3D ? es[0][2] : 0.0, e12 = k3D ? es[1][2] : 0.0;
    const double e22 = k3D ? es[2][2] : 0.0, e32 = k3D ? es[3][2] : 0.0;
    const double e03 = G::kPerspective ? es[0][3] : 0.0, e13 = G::kPerspective ? es[1][3] : 0.0;
    const double e23 = G::kPerspective && k3D ? es[2][3] : 0.0;

    const double x_max1 = stats2->x_dim - 1.0;
    const double y_max1 = stats2->y_dim - 1.0;
    const double z_max1 = stats2->z_dim - 1.0;
    const uint64_t total = uint64_t(stats5->x_dim) * stats5->y_dim * stats5->z_dim;

    Accumulators<E> acc;
    const RGL_Pixels* samples = total > 0 ? &pixel5[0][0][0] : nullptr;
    // Indices of voxel r: k = r div plane, j = (r mod plane) div x_dim, i = r mod x_dim, kept
    // up to date as r advances (a division only where a step leaves the row).
    VoxelIndex index(stats5->x_dim, stats5->y_dim);
    for (uint64_t r = 0; r < total; r += samplefactor, index.advance(samplefactor)) {
        const RGL_Pixels pix3 = samples[r];
        if (pix3 <= threshold5)
            continue;
        const unsigned int k = static_cast<unsigned int>(index.k);
        const double ci = index.i, cj = index.j, ck = k;

        double x, y, z = 0.0, t = 1.0;
        if constexpr (k3D) {
            x = e00 * ci + e10 * cj + e20 * ck + e30;
            y = e01 * ci + e11 * cj + e21 * ck + e31;
            z = e02 * ci + e12 * cj + e22 * ck + e32;
            if constexpr (G::kPerspective) {
                t = e03 * ci + e13 * cj + e23 * ck + 1.0;
                x = x / t;
                y = y / t;
                z = z / t;
            }
        } else {
            x = e00 * ci + e10 * cj + e30;
            y = e01 * ci + e11 * cj + e31;
            if constexpr (G::kPerspective) {
                t = e03 * ci + e13 * cj + 1.0;
                x = x / t;
                y = y / t;
            }
        }
        // Written so that a coordinate that is not a number is outside too.
        if (!(x >= 0.0 && x <= x_max1))
            continue;
        if (!(y >= 0.0 && y <= y_max1))
            continue;
        if constexpr (k3D) {
            if (!(z >= 0.0 && z <= z_max1))
                continue;
        }

        Interpolated s;
        if constexpr (k3D)
            s = trilinear(pixel2, cell_of(x, x_max1), cell_of(y, y_max1), cell_of(z, z_max1));
        else
            s = bilinear(pixel2, k, cell_of(x, x_max1), cell_of(y, y_max1));
        const double delta = s.value - pix3;
        // Coordinates by matrix row m: (i, j, k, 1); in-plane members use rows 0, 1 and 3.
        const double coords[4] = {ci, cj, ck, 1.0};
        if constexpr (G::kPerspective) {
            const double pos[3] = {x, y, z};
            accumulate_perspective<G, kInteraction>(acc, s, delta, coords, pos, t);
        } else if constexpr (k3D) {
            accumulate_affine<G, kInteraction>(acc, s, delta, coords);
        } else {
            const double plane_coords[3] = {ci, cj, 1.0};
            accumulate_affine<G, kInteraction>(acc, s, delta, plane_coords);
        }
        acc.sum_of_squares += delta * delta;
        acc.count += 1;
    }

    if (acc.count == 0) {
        *error += 1;
        return 0.0;
    }
    const double count = static_cast<double>(acc.count);
    const double cost = acc.sum_of_squares / count;
    if (spatial_parameters == 0)
        return cost;
    for (double& g : acc.gradient)
        g = 2.0 * g / count;
    for (double& h : acc.hessian)
        h = 2.0 * h / count;
    chain_to_parameters<G>(acc.gradient, acc.hessian, spatial_parameters, des, ees, dcff, ecff);
    return cost;
}

}  // namespace rgl_ls

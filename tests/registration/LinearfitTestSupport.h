// Helpers of the linear cost-function and driver tests: owned synthetic volumes, the model and
// partition arrays a cost function needs, one evaluation through a model, and central finite
// differences of a cost's gradient and Hessian.
#pragma once

#include "registration/rgl.h"
#include "registration/rgl_linear.h"
#include "registration/rgl_linear_costs.h"
#include "registration/rgl_transform.h"

#include "RglTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <functional>
#include <cctype>
#include <string>
#include <vector>

namespace lftest {

// A 16-bit volume with its description, released on destruction.
struct Volume
{
    RGL_Pixels*** v = nullptr;
    RGL_Key_info info{};

    Volume(unsigned x, unsigned y, unsigned z, double sx = 1.0, double sy = 1.0, double sz = 1.0)
        : v(RGL_create_vol3(x, y, z)), info{16, x, y, z, sx, sy, sz}
    {
        EXPECT_NE(v, nullptr);
        fill([](unsigned, unsigned, unsigned) { return 0.0; });
    }
    ~Volume() { RGL_free_vol3(v); }
    Volume(const Volume&) = delete;
    Volume& operator=(const Volume&) = delete;

    RGL_Pixels& at(unsigned i, unsigned j, unsigned k) { return v[k][j][i]; }

    // Every voxel takes f(i, j, k), rounded and clipped to the 16-bit range.
    template <class F>
    void fill(F f)
    {
        for (unsigned k = 0; k < info.z_dim; ++k)
            for (unsigned j = 0; j < info.y_dim; ++j)
                for (unsigned i = 0; i < info.x_dim; ++i) {
                    const double value = std::floor(f(i, j, k) + 0.5);
                    v[k][j][i] = static_cast<RGL_Pixels>(std::min(65535.0, std::max(0.0, value)));
                }
    }
};

// A smooth blob of height `peak` and width `width` (voxels) centred at (cx, cy, cz), over a
// floor `base`, with a gentle ramp so that no two regions look alike.
inline double blob(double x, double y, double z, double cx, double cy, double cz, double width,
                   double peak, double base = 0.0)
{
    const double r2 = (x - cx) * (x - cx) + (y - cy) * (y - cy) + (z - cz) * (z - cz);
    return base + peak * std::exp(-r2 / (2.0 * width * width)) + 40.0 * x + 25.0 * y + 15.0 * z;
}

// Matrix, first and second derivative arrays of a model with n parameters.
struct ModelArrays
{
    unsigned n;
    double** e;
    double*** de;
    double**** ee;

    explicit ModelArrays(unsigned parameters)
        : n(parameters),
          e(RGL_matrix2(4, 4)),
          de(RGL_matrix3(std::max(1u, n), 4, 4)),
          ee(RGL_tritrix4(std::max(1u, n), 4, 4))
    {}
    ~ModelArrays()
    {
        RGL_free_2(e);
        RGL_free_3(de);
        RGL_free_4(ee);
    }
    ModelArrays(const ModelArrays&) = delete;
    ModelArrays& operator=(const ModelArrays&) = delete;
};

// The partition work arrays of the ratio-image-uniformity family.
struct PartitionArrays
{
    std::vector<unsigned> count;
    std::vector<double> mean, square;
    double** dmean;
    double** dsquare;
    double*** emean;
    double*** esquare;

    PartitionArrays(unsigned elements, unsigned partitions)
        : count(partitions),
          mean(partitions),
          square(partitions),
          dmean(RGL_matrix2(elements, partitions)),
          dsquare(RGL_matrix2(elements, partitions)),
          emean(RGL_tritrix3(elements, partitions)),
          esquare(RGL_tritrix3(elements, partitions))
    {}
    ~PartitionArrays()
    {
        RGL_free_2(dmean);
        RGL_free_2(dsquare);
        RGL_free_3(emean);
        RGL_free_3(esquare);
    }
    PartitionArrays(const PartitionArrays&) = delete;
    PartitionArrays& operator=(const PartitionArrays&) = delete;
};

// Gradient and Hessian lower triangle of n parameters, prefilled with a marker value.
struct Derivatives
{
    unsigned n;
    std::vector<double> grad;
    double** hess;

    static constexpr double kMarker = -12345.678;

    explicit Derivatives(unsigned parameters)
        : n(parameters), grad(parameters, kMarker), hess(RGL_tritrix2(parameters))
    {
        for (unsigned a = 0; a < n; ++a)
            for (unsigned b = 0; b <= a; ++b)
                hess[a][b] = kMarker;
    }
    ~Derivatives() { RGL_free_2(hess); }
    Derivatives(const Derivatives&) = delete;
    Derivatives& operator=(const Derivatives&) = delete;

    double h(unsigned a, unsigned b) const { return a >= b ? hess[a][b] : hess[b][a]; }
    bool untouched() const
    {
        for (unsigned a = 0; a < n; ++a) {
            if (grad[a] != kMarker)
                return false;
            for (unsigned b = 0; b <= a; ++b)
                if (hess[a][b] != kMarker)
                    return false;
        }
        return true;
    }
};

// One cost evaluation: the model turns the spatial parameters into the matrix; `params` may
// hold the scale after them. Partition arrays are used when given.
struct CostCall
{
    RGL_LinearCost* cost;
    RGL_SpatialModel* model;
    unsigned spatial;
    Volume* interpolated;
    Volume* sampled;
    RGL_Pixels threshold = 0;
    unsigned samplefactor = 1;
    unsigned partitions = 1;
    RGL_Pixels max_actual_value = 65535;
    RGL_Boolean forward = 1;
    PartitionArrays* arrays = nullptr;

    double operator()(const std::vector<double>& params, Derivatives& d, unsigned* error,
                      unsigned spatial_parameters_passed) const
    {
        ModelArrays m(spatial);
        model(params.data(), m.e, m.de, m.ee, &interpolated->info, &sampled->info, 0);
        const double scale = params.size() > spatial ? params[spatial] : 1.0;
        PartitionArrays* p = arrays;
        return cost(spatial_parameters_passed, m.e, m.de, m.ee, samplefactor, interpolated->v,
                    &interpolated->info, sampled->v, &sampled->info, threshold, d.grad.data(),
                    d.hess, p ? p->count.data() : nullptr, p ? p->mean.data() : nullptr,
                    p ? p->square.data() : nullptr, p ? p->dmean : nullptr,
                    p ? p->dsquare : nullptr, p ? p->emean : nullptr, p ? p->esquare : nullptr,
                    partitions, max_actual_value, scale, forward, error);
    }

    double operator()(const std::vector<double>& params, Derivatives& d, unsigned* error) const
    {
        return (*this)(params, d, error, spatial);
    }
};

// Checks the analytic gradient and Hessian of `call` at `params` (all of them, the scale
// included when present) against central differences of the cost and of the gradient.
// Parameter k is stepped by steps[k]: small enough that no sample crosses a voxel boundary,
// where the interpolant has a kink.
inline void expect_derivatives_match(const CostCall& call, const std::vector<double>& params,
                                     const std::vector<double>& steps, double tolerance)
{
    const unsigned n = static_cast<unsigned>(params.size());
    Derivatives at(n);
    unsigned error = 0;
    const double cost = call(params, at, &error);
    ASSERT_EQ(error, 0u);
    ASSERT_TRUE(std::isfinite(cost));
    double scale_g = 1e-12, scale_h = 1e-12;
    for (unsigned a = 0; a < n; ++a) {
        scale_g = std::max(scale_g, std::fabs(at.grad[a]));
        for (unsigned b = 0; b <= a; ++b)
            scale_h = std::max(scale_h, std::fabs(at.hess[a][b]));
    }
    for (unsigned a = 0; a < n; ++a) {
        const double step = steps[a];
        std::vector<double> up = params, down = params;
        up[a] += step;
        down[a] -= step;
        Derivatives du(n), dd(n);
        const double cu = call(up, du, &error);
        const double cd = call(down, dd, &error);
        ASSERT_EQ(error, 0u);
        EXPECT_NEAR(at.grad[a], (cu - cd) / (2.0 * step), tolerance * scale_g) << "gradient " << a;
        for (unsigned b = 0; b < n; ++b)
            EXPECT_NEAR(at.h(a, b), (du.grad[b] - dd.grad[b]) / (2.0 * step), tolerance * scale_h)
                << "hessian " << a << "," << b;
    }
}

// Steps for expect_derivatives_match: `step` for every parameter, `small` for those from index
// `first_small` on (the perspective entries move far-off voxels by hundreds of times more).
inline std::vector<double> steps_for(size_t count, double step, size_t first_small = SIZE_MAX,
                                     double small = 0.0)
{
    std::vector<double> steps(count, step);
    for (size_t k = first_small; k < count; ++k)
        steps[k] = small;
    return steps;
}

// A linear map from standard voxel indices to reslice voxel indices in the ".rgl" layout:
// reslice coordinate n = sum over m of (x, y, z, 1)[m] * e[m][n].
struct Affine
{
    double e[4][4];

    void apply(const double* in, double* out) const
    {
        for (int n = 0; n < 3; ++n)
            out[n] = e[0][n] * in[0] + e[1][n] * in[1] + e[2][n] * in[2] + e[3][n];
    }
    // The inverse of the 3x3 linear part with its translation.
    Affine inverse() const
    {
        const double a[3][3] = {
            {e[0][0], e[1][0], e[2][0]}, {e[0][1], e[1][1], e[2][1]}, {e[0][2], e[1][2], e[2][2]}};
        const double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                           a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                           a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
        double inv[3][3];
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) {
                const int r1 = (c + 1) % 3, r2 = (c + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
                inv[r][c] = (a[r1][c1] * a[r2][c2] - a[r1][c2] * a[r2][c1]) / det;
            }
        Affine out{};
        for (int n = 0; n < 3; ++n) {
            double t = 0.0;
            for (int m = 0; m < 3; ++m) {
                out.e[m][n] = inv[n][m];
                t -= inv[n][m] * e[3][m];
            }
            out.e[3][n] = t;
        }
        out.e[3][3] = 1.0;
        return out;
    }
    // Largest distance (voxels) between this map and `other` over the corners of a box.
    double distance(const Affine& other, double lo, double hi) const
    {
        double worst = 0.0;
        for (int corner = 0; corner < 8; ++corner) {
            const double p[3] = {corner & 1 ? hi : lo, corner & 2 ? hi : lo, corner & 4 ? hi : lo};
            double a[3], b[3];
            apply(p, a);
            other.apply(p, b);
            worst = std::max(
                worst, std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                                 (a[2] - b[2]) * (a[2] - b[2])));
        }
        return worst;
    }
};

// Rotation by `angle` (radians) about z and uniform `scale` about the centre c of a cubic grid,
// then a shift: the known transform of the registration tests.
inline Affine rotation_about_centre(double angle, double scale, double c, const double* shift)
{
    const double cs = std::cos(angle) * scale, sn = std::sin(angle) * scale;
    Affine a{};
    a.e[0][0] = cs;
    a.e[1][0] = -sn;
    a.e[0][1] = sn;
    a.e[1][1] = cs;
    a.e[2][2] = scale;
    const double centre[3] = {c, c, c};
    for (int n = 0; n < 3; ++n) {
        double moved = 0.0;
        for (int m = 0; m < 3; ++m)
            moved += centre[m] * a.e[m][n];
        a.e[3][n] = c - moved + shift[n];
    }
    a.e[3][3] = 1.0;
    return a;
}

// The synthetic head: a dozen smooth overlapping blobs of different sizes and heights, zero
// far away.
inline double head(double x, double y, double z)
{
    struct Blob
    {
        double cx, cy, cz, width, peak;
    };
    static const Blob blobs[] = {{13.2, 10.4, 18.4, 2.7, 11400.0}, {13.9, 8.9, 16.1, 2.6, 10300.0},
                                 {9.1, 9.5, 14.8, 4.6, 7200.0},    {11.6, 18.0, 23.2, 3.9, 10000.0},
                                 {23.6, 8.7, 21.7, 3.2, 7400.0},   {9.9, 12.9, 21.1, 3.0, 11800.0},
                                 {18.2, 14.0, 16.8, 2.7, 6600.0},  {11.3, 18.9, 14.8, 3.3, 11900.0},
                                 {15.3, 12.8, 20.7, 4.2, 8400.0},  {17.2, 16.4, 22.0, 4.3, 8900.0},
                                 {23.7, 9.9, 14.7, 4.4, 7500.0},   {15.8, 8.6, 18.7, 4.4, 11700.0}};
    double v = 0.0;
    for (const Blob& b : blobs) {
        const double r2 =
            (x - b.cx) * (x - b.cx) + (y - b.cy) * (y - b.cy) + (z - b.cz) * (z - b.cz);
        v += b.peak * std::exp(-r2 / (2.0 * b.width * b.width));
    }
    return v < 150.0 ? 0.0 : v;
}

// Writes a standard volume (the head on an n^3 grid) and a reslice volume that holds
// `intensity` times the head seen through `truth` (standard -> reslice voxel map), both 1 mm.
// `shading` adds a smooth multiplicative variation of that relative size to the reslice
// volume, so that the ratio of the two is not uniform even when they are aligned.
inline void write_pair(const std::string& standard, const std::string& reslice, unsigned n,
                       const Affine& truth, double intensity, double shading = 0.0,
                       unsigned n_reslice = 0)
{
    const unsigned m = n_reslice ? n_reslice : n;
    Volume s(n, n, n), r(m, m, m);
    s.fill([](unsigned i, unsigned j, unsigned k) { return head(i, j, k); });
    const Affine back = truth.inverse();
    r.fill([&](unsigned i, unsigned j, unsigned k) {
        const double p[3] = {double(i), double(j), double(k)};
        double q[3];
        back.apply(p, q);
        const double shade = 1.0 + shading * std::sin(0.7 * i + 0.3) * std::sin(0.6 * j + 1.1) *
                                       std::sin(0.5 * k + 0.7);
        return intensity * shade * head(q[0], q[1], q[2]);
    });
    ASSERT_EQ(RGL_save(s.v, &s.info, standard.c_str(), 1, "standard"), 0);
    ASSERT_EQ(RGL_save(r.v, &r.info, reslice.c_str(), 1, "reslice"), 0);
}

// The matrix stored in a ".rgl" file.
inline Affine read_rgl_matrix(const std::string& name, RGL_Rgl16* record = nullptr)
{
    RGL_Rgl16 local{};
    RGL_Rgl16* rec = record ? record : &local;
    EXPECT_EQ(RGL_read_rgl16(name.c_str(), rec), 0);
    Affine a{};
    for (int m = 0; m < 4; ++m)
        for (int n = 0; n < 4; ++n)
            a.e[m][n] = rec->e[m][n];
    return a;
}

// `output` with the line numbers of every "unit: line: " location prefix replaced by N.
inline std::string mask_lines(const std::string& output)
{
    auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    auto digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
    std::string masked;
    size_t at = 0;
    while (at < output.size()) {
        // A unit name starts here when the previous character is not part of a word.
        size_t end = at;
        if (at == 0 || !word(output[at - 1]))
            while (end < output.size() && word(output[end]))
                ++end;
        size_t number = end + 2;
        size_t after = number;
        while (after < output.size() && digit(output[after]))
            ++after;
        if (end > at && output.compare(end, 2, ": ") == 0 && after > number &&
            output.compare(after, 2, ": ") == 0) {
            masked += output.substr(at, end - at) + ": N: ";
            at = after + 2;
        } else {
            masked += output[at++];
        }
    }
    return masked;
}

}  // namespace lftest

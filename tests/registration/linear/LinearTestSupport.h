// Helpers of the linear registration tests: owned model arrays, owned volumes, volume
// descriptions and the table of spatial models.
#pragma once

#include "registration/rgl.h"
#include "registration/rgl_linear.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <vector>

namespace lineartest {

// A model matrix with its first and second derivative arrays over n parameters.
struct ModelArrays
{
    // Every entry starts as a quiet NaN, so any entry that a model leaves unset shows up in later
    // comparisons, where `WorstError` turns it into infinity.
    explicit ModelArrays(unsigned int n)
        : parameters(n), e(RGL_matrix2(4, 4)), de(RGL_matrix3(n, 4, 4)), ee(RGL_tritrix4(n, 4, 4))
    {
        fill(std::numeric_limits<double>::quiet_NaN());
    }
    // Copies are deleted so that each of the three arrays is freed exactly once.
    ~ModelArrays()
    {
        RGL_free_2(e);
        RGL_free_3(de);
        RGL_free_4(ee);
    }
    ModelArrays(const ModelArrays&) = delete;
    ModelArrays& operator=(const ModelArrays&) = delete;

    // For `ee`, only entries with l ≤ k are written, because the second-derivative array keeps
    // just the lower triangle over the parameter pairs.
    void fill(double value)
    {
        for (int m = 0; m < 4; ++m)
            for (int n = 0; n < 4; ++n) {
                e[m][n] = value;
                for (unsigned int k = 0; k < parameters; ++k) {
                    de[m][n][k] = value;
                    for (unsigned int l = 0; l <= k; ++l)
                        ee[m][n][k][l] = value;
                }
            }
    }

    // The parameter count is kept so that `fill` knows how far `de` and `ee` extend.
    unsigned int parameters;
    double** e;
    double*** de;
    double**** ee;
};

// A 16-bit volume owned by the test.
struct Volume
{
    // The description is a 16-bit volume with the given sizes. Every voxel is zeroed, indexed as
    // [plane][row][column], so each test starts from known contents.
    Volume(unsigned int x, unsigned int y, unsigned int z, double sx = 1.0, double sy = 1.0,
           double sz = 1.0)
        : info{16, x, y, z, sx, sy, sz}, pixels(RGL_create_vol3(x, y, z))
    {
        for (unsigned int k = 0; k < z; ++k)
            for (unsigned int j = 0; j < y; ++j)
                for (unsigned int i = 0; i < x; ++i)
                    pixels[k][j][i] = 0;
    }
    ~Volume() { RGL_free_vol3(pixels); }
    Volume(const Volume&) = delete;
    Volume& operator=(const Volume&) = delete;

    // `value` is called as (x, y, z), the reverse of the storage index order. It must return
    // something convertible to `RGL_Pixels`.
    template <class F>
    void set(F value)
    {
        for (unsigned int k = 0; k < info.z_dim; ++k)
            for (unsigned int j = 0; j < info.y_dim; ++j)
                for (unsigned int i = 0; i < info.x_dim; ++i)
                    pixels[k][j][i] = static_cast<RGL_Pixels>(value(i, j, k));
    }

    RGL_Key_info info;
    RGL_Pixels*** pixels;
};

// This gives the same description a `Volume` would carry, for tests that need one without voxels.
inline RGL_Key_info description(unsigned int x, unsigned int y, unsigned int z, double sx,
                                double sy, double sz)
{
    return RGL_Key_info{16, x, y, z, sx, sy, sz};
}

// One spatial model with its menu number, parameter count and a typical parameter vector.
struct ModelCase
{
    const char* name;
    RGL_SpatialModel* model;
    unsigned int parameters;
    bool in_plane;
    std::vector<double> typical;  // a sensible parameter vector
    // `random_parameters` reads `spread[k]` for each entry of `typical`, so `spread` needs at
    // least as many entries.
    std::vector<double> spread;   // half-range of random perturbations per parameter
};

inline std::vector<ModelCase> model_cases()
{
    // The 15-parameter case is the 12-parameter vector followed by three small extra entries.
    const std::vector<double> affine12 = {1.05, 0.04, -0.03, 1.5,   -0.05, 0.97,
                                          0.02, -0.7, 0.03,  -0.02, 1.02,  0.9};
    std::vector<double> affine15 = affine12;
    affine15.insert(affine15.end(), {0.002, -0.001, 0.0015});
    return {
        {"uv3D6",
         RGL_uv3D6,
         6,
         false,
         {0.1, -0.05, 0.08, 1.5, -2.0, 0.7},
         {0.3, 0.3, 0.3, 3, 3, 3}},
        {"uv3D7",
         RGL_uv3D7,
         7,
         false,
         {0.1, -0.05, 0.08, 1.5, -2.0, 0.7, 1.05},
         {0.3, 0.3, 0.3, 3, 3, 3, 0.1}},
        {"uv3D9",
         RGL_uv3D9,
         9,
         false,
         {0.1, -0.05, 0.08, 1.5, -2.0, 0.7, 1.05, 0.95, 1.1},
         {0.3, 0.3, 0.3, 3, 3, 3, 0.1, 0.1, 0.1}},
        {"uv3D12", RGL_uv3D12, 12, false, affine12, std::vector<double>(12, 0.1)},
        {"uv3D15",
         RGL_uv3D15,
         15,
         false,
         affine15,
         {0.1, 0.1, 0.1, 1, 0.1, 0.1, 0.1, 1, 0.1, 0.1, 0.1, 1, 0.001, 0.001, 0.001}},
        {"uv2D3", RGL_uv2D3, 3, true, {0.12, 1.5, -2.0}, {0.3, 3, 3}},
        {"uv2D4", RGL_uv2D4, 4, true, {0.12, 1.5, -2.0, 1.07}, {0.3, 3, 3, 0.1}},
        {"uv2D5", RGL_uv2D5, 5, true, {1.1, 0.05, 1.5, -0.04, -0.8}, {0.1, 0.1, 1, 0.1, 1}},
        {"uv2D6",
         RGL_uv2D6,
         6,
         true,
         {1.1, 0.05, 1.5, -0.04, 0.95, -0.8},
         std::vector<double>(6, 0.1)},
        {"uv2D8",
         RGL_uv2D8,
         8,
         true,
         {1.1, 0.05, 1.5, -0.04, 0.95, -0.8, 0.002, -0.001},
         {0.1, 0.1, 1, 0.1, 0.1, 1, 0.001, 0.001}},
    };
}

// Parameters drawn uniformly around the typical vector.
inline std::vector<double> random_parameters(const ModelCase& c, std::mt19937& rng)
{
    // Each draw lies in [-1, 1), so p[k] stays within typical ± spread. For example, the first
    // uv3D6 parameter ends up in [-0.2, 0.4).
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::vector<double> p = c.typical;
    for (size_t k = 0; k < p.size(); ++k)
        p[k] += c.spread[k] * unit(rng);
    return p;
}

// Largest |a - b| relative to (1 + |b|) over a set of comparisons.
struct WorstError
{
    // With no comparisons added, the result stays 0.
    double worst = 0.0;
    void add(double got, double expected)
    {
        // Dividing by 1 + |expected| makes small expected values compare almost absolutely and
        // large ones relatively. For example, 1.001 against 0 gives 0.001, and 1001 against 1000
        // gives about 0.001.
        double error = std::fabs(got - expected) / (1.0 + std::fabs(expected));
        // A NaN error would never compare greater than `worst` and would be lost, so it becomes
        // infinity and always wins.
        if (std::isnan(error))
            error = std::numeric_limits<double>::infinity();
        if (error > worst)
            worst = error;
    }
};

}  // namespace lineartest

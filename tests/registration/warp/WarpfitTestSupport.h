// Helpers of the warp registration tests: owned volumes, warp coefficient rows and one call of
// a warp cost member with its output arrays.
#pragma once

#include "registration/rgl.h"
#include "registration/rgl_warp.h"
#include "registration/rgl_warpfit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <vector>

namespace warptest {

// A volume of the library's layout with its description, freed on destruction.
struct Volume
{
    RGL_Pixels*** v = nullptr;
    RGL_Key_info info{};

    Volume(unsigned x, unsigned y, unsigned z, RGL_Pixels fill = 0)
    {
        v = RGL_create_vol3(x, y, z);
        info.bits = 16;
        info.x_dim = x;
        info.y_dim = y;
        info.z_dim = z;
        info.x_size = info.y_size = info.z_size = 1.0;
        for (size_t n = 0; n < count(); ++n)
            v[0][0][n] = fill;
    }
    Volume(const Volume&) = delete;
    Volume& operator=(const Volume&) = delete;
    ~Volume()
    {
        if (v != nullptr)
            RGL_free_vol3(v);
    }
    size_t count() const { return size_t(info.x_dim) * info.y_dim * info.z_dim; }
    RGL_Pixels& at(unsigned x, unsigned y, unsigned z) { return v[z][y][x]; }
    void fill_random(std::mt19937& rng, int low, int high)
    {
        std::uniform_int_distribution<int> d(low, high);
        for (size_t n = 0; n < count(); ++n)
            v[0][0][n] = static_cast<RGL_Pixels>(d(rng));
    }
    void fill(const std::function<double(double, double, double)>& f)
    {
        for (unsigned z = 0; z < info.z_dim; ++z)
            for (unsigned y = 0; y < info.y_dim; ++y)
                for (unsigned x = 0; x < info.x_dim; ++x) {
                    const double value = f(x, y, z);
                    v[z][y][x] = static_cast<RGL_Pixels>(
                        value < 0 ? 0 : (value > 65535 ? 65535 : std::lround(value)));
                }
    }
};

// Coefficient rows of a warp, with row pointers for the cost functions.
struct Warp
{
    unsigned coord, coeffp;
    std::vector<double> values;  // rows back to back, then the scale
    std::vector<double*> rows;

    Warp(unsigned coord_, unsigned order) : coord(coord_)
    {
        coeffp = RGL_warp_term_count(order, coord);
        values.assign(coord * coeffp + 1, 0.0);
        values.back() = 1.0;
        rows.resize(coord);
        for (unsigned a = 0; a < coord; ++a)
            rows[a] = values.data() + a * coeffp;
    }
    Warp(const Warp& other) : Warp(other.coord, 0) { *this = other; }
    Warp& operator=(const Warp& other)
    {
        coord = other.coord;
        coeffp = other.coeffp;
        values = other.values;
        rows.resize(coord);
        for (unsigned a = 0; a < coord; ++a)
            rows[a] = values.data() + a * coeffp;
        return *this;
    }
    // Identity rows (x' = i, y' = j, z' = k) plus `offset` on every coordinate.
    void identity(double offset = 0.0)
    {
        for (unsigned a = 0; a < coord; ++a) {
            for (unsigned n = 0; n < coeffp; ++n)
                rows[a][n] = 0.0;
            rows[a][0] = offset;
            rows[a][a + 1] = 1.0;
        }
    }
    double& scale() { return values.back(); }
    unsigned parameters() const { return coord * coeffp; }
    double** es() { return rows.data(); }
};

// Gradient and Hessian triangle of one evaluation.
struct CostResult
{
    double cost = 0.0;
    unsigned error = 0;
    std::vector<double> gradient;
    std::vector<double> hessian;  // lower triangle, rows back to back
    double h(unsigned row, unsigned column) const
    {
        if (column > row)
            std::swap(row, column);
        return hessian[size_t(row) * (row + 1) / 2 + column];
    }
};

// Calls `member` with output arrays laid out as the optimiser lays them out.
inline CostResult call_cost(RGL_WarpCost* member, Warp& w, unsigned samplefactor, Volume& reslice,
                            RGL_Pixels threshold2, Volume& standard, RGL_Pixels threshold5,
                            RGL_Pixels*** lesion = nullptr, RGL_Pixels*** standard_mask = nullptr)
{
    const unsigned unknowns = w.parameters() + 1;
    double* dcf = RGL_matrix1(unknowns);
    double** ecf = RGL_tritrix2(unknowns);
    double* dx = RGL_matrix1(w.coeffp);
    CostResult r;
    r.cost = member(w.parameters(), w.es(), samplefactor, reslice.v, &reslice.info, threshold2,
                    standard.v, &standard.info, threshold5, lesion, dcf, ecf, dx, w.scale(),
                    &r.error, standard_mask);
    r.gradient.assign(dcf, dcf + unknowns);
    r.hessian.assign(ecf[0], ecf[0] + size_t(unknowns) * (unknowns + 1) / 2);
    RGL_free_1(dcf);
    RGL_free_2(ecf);
    RGL_free_1(dx);
    return r;
}

}  // namespace warptest

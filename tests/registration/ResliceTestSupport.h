// Helpers of the interpolation, warp and reslicing tests: owned volumes filled from formulas
// and matrices held as the reslicers read them.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "registration/rgl_alloc.h"
#include "registration/rgl_types.h"

namespace reslicetest {

// A volume [z][y][x] with its description, released on destruction.
struct Volume
{
    RGL_Pixels*** v = nullptr;
    RGL_Key_info stats{};

    Volume(unsigned x, unsigned y, unsigned z, double xs = 1.0, double ys = 1.0, double zs = 1.0)
        : v(RGL_create_vol3(x, y, z)), stats{16, x, y, z, xs, ys, zs}
    {
        fill([](unsigned, unsigned, unsigned) { return 0; });
    }
    explicit Volume(RGL_Pixels*** owned, const RGL_Key_info& info) : v(owned), stats(info) {}
    ~Volume()
    {
        if (v != nullptr)
            RGL_free_vol3(v);
    }
    Volume(const Volume&) = delete;
    Volume& operator=(const Volume&) = delete;

    void fill(const std::function<int(unsigned, unsigned, unsigned)>& value)
    {
        for (unsigned z = 0; z < stats.z_dim; ++z)
            for (unsigned y = 0; y < stats.y_dim; ++y)
                for (unsigned x = 0; x < stats.x_dim; ++x)
                    v[z][y][x] = static_cast<RGL_Pixels>(value(x, y, z));
    }
    RGL_Pixels at(unsigned x, unsigned y, unsigned z) const { return v[z][y][x]; }
    std::vector<RGL_Pixels> voxels() const
    {
        return std::vector<RGL_Pixels>(v[0][0],
                                       v[0][0] + size_t(stats.x_dim) * stats.y_dim * stats.z_dim);
    }
};

// A deterministic, uneven test pattern of 16-bit values.
inline int pattern(unsigned x, unsigned y, unsigned z)
{
    return int((x * 7919u + y * 104729u + z * 1299709u + x * y * 31u) % 60000u);
}

// A 4 x 4 matrix handed to the reslicers as row pointers.
struct Matrix4
{
    double m[4][4];
    double* rows[4];

    explicit Matrix4(const double (&values)[4][4])
    {
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 4; ++c)
                m[r][c] = values[r][c];
            rows[r] = m[r];
        }
    }
    static Matrix4 identity()
    {
        const double id[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
        return Matrix4(id);
    }
    Matrix4(const Matrix4& other) : Matrix4(other.m) {}
    double** es() { return rows; }
};

}  // namespace reslicetest

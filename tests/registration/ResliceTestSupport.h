// Helpers of the interpolation, warp and reslicing tests: owned volumes filled from formulas,
// matrices held as the reslicers read them, and the transform files the reslice drivers apply.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "registration/rgl_alloc.h"
#include "registration/rgl_transform.h"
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

// Writes a 3-D (or 2-D) warp between the standard grid s and the reslice grid r.
inline void write_warp(const std::string& path, const RGL_Key_info& s, const RGL_Key_info& r,
                       const char* r_file, unsigned order, unsigned coord,
                       const std::vector<std::vector<double>>& rows)
{
    RGL_Warp header;
    std::memset(&header, 0, sizeof header);
    header.order = order;
    header.coord = coord;
    header.coeffp = unsigned(rows[0].size());
    std::strcpy(header.s_file, "subject.img");
    std::strcpy(header.r_file, r_file);
    header.s = s;
    header.r = r;
    std::vector<double*> e;
    std::vector<std::vector<double>> copy = rows;
    for (auto& row : copy)
        e.push_back(row.data());
    ASSERT_EQ(RGL_write_rglw(path.c_str(), 1, e.data(), &header), 0);
}

// Writes a ".rgl" record whose matrix `index_matrix` maps standard voxel indices to reslice
// voxels (the writer stores it for units of the smallest standard voxel).
inline void write_rgl(const std::string& path, const RGL_Key_info& s, const RGL_Key_info& r,
                      const char* r_file, const double (&index_matrix)[4][4])
{
    RGL_Rgl16 record;
    std::memset(&record, 0, sizeof record);
    std::strcpy(record.s_file, "subject.img");
    std::strcpy(record.r_file, r_file);
    record.s = s;
    record.r = r;
    double rows[4][4];
    double* e[4];
    for (int i = 0; i < 4; ++i) {
        for (int c = 0; c < 4; ++c)
            rows[i][c] = index_matrix[i][c];
        e[i] = rows[i];
    }
    ASSERT_EQ(RGL_write_rgl16(path.c_str(), 1, e, 0, &record), 0);
}

}  // namespace reslicetest

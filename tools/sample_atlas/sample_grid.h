// Voxel grids of the sample data and loading of template volumes as plain arrays.
#ifndef TOOLS_SAMPLE_ATLAS_SAMPLE_GRID_H
#define TOOLS_SAMPLE_ATLAS_SAMPLE_GRID_H

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

// Dimensions and isotropic voxel size of a volume stored x fastest, then y, then z.
struct Grid
{
    int nx = 0, ny = 0, nz = 0;
    double voxel = 1.0;

    int64_t count() const { return int64_t(nx) * ny * nz; }
    int64_t index(int x, int y, int z) const { return (int64_t(z) * ny + y) * nx + x; }
    bool sameShape(const Grid& other) const
    {
        return nx == other.nx && ny == other.ny && nz == other.nz;
    }
};

// Trilinear interpolation of `values` at the voxel position v (each coordinate within 0 ..
// dimension - 1).
template <class T>
double interpolateTrilinear(const Grid& grid, const std::vector<T>& values,
                            const std::array<double, 3>& v)
{
    const int n[3] = {grid.nx, grid.ny, grid.nz};
    int i0[3];
    double f[3];
    for (int a = 0; a < 3; ++a) {
        i0[a] = std::min(static_cast<int>(v[a]), std::max(n[a] - 2, 0));
        f[a] = v[a] - i0[a];
    }
    double sum = 0.0;
    for (int corner = 0; corner < 8; ++corner) {
        double w = 1.0;
        int idx[3];
        for (int a = 0; a < 3; ++a) {
            const int up = (corner >> a) & 1;
            idx[a] = std::min(i0[a] + up, n[a] - 1);
            w *= up ? f[a] : 1.0 - f[a];
        }
        if (w != 0.0)
            sum += w * values[grid.index(idx[0], idx[1], idx[2])];
    }
    return sum;
}

// Reads any integer or floating-point volume the volume library knows; false after a message
// on standard error when it cannot be read, has no voxels or its voxels are not cubic.
bool loadAsDoubles(const std::string& name, Grid& grid, std::vector<double>& values);

// Writes `values` with the grid's voxel size through the volume library (the name chooses
// Analyze or NIfTI); false after a message. Instances: the integer types of 8, 16 and 32 bits,
// float and double.
template <class T>
bool writeVolume(const std::string& name, const Grid& grid, const std::vector<T>& values,
                 const std::string& description);
bool writeUint8(const std::string& name, const Grid& grid, const std::vector<uint8_t>& values,
                const std::string& description);
bool writeUint16(const std::string& name, const Grid& grid, const std::vector<uint16_t>& values,
                 const std::string& description);

#endif

// Voxel grids of the sample data and loading of template volumes as plain arrays.
#ifndef TOOLS_SAMPLE_ATLAS_SAMPLE_GRID_H
#define TOOLS_SAMPLE_ATLAS_SAMPLE_GRID_H

#include <cstdint>
#include <string>
#include <vector>

// Dimensions and isotropic voxel size of a volume stored x fastest, then y, then z.
struct Grid {
    int nx = 0, ny = 0, nz = 0;
    double voxel = 1.0;

    int64_t count() const { return int64_t(nx) * ny * nz; }
    int64_t index(int x, int y, int z) const { return (int64_t(z) * ny + y) * nx + x; }
    bool sameShape(const Grid& other) const {
        return nx == other.nx && ny == other.ny && nz == other.nz;
    }
};

// Reads any integer or floating-point volume the volume library knows; false after a message
// on standard error when it cannot be read, has no voxels or its voxels are not cubic.
bool loadAsDoubles(const std::string& name, Grid& grid, std::vector<double>& values);

// Writes `values` with the grid's voxel size through the volume library (the name chooses
// Analyze or NIfTI); false after a message.
bool writeUint8(const std::string& name, const Grid& grid, const std::vector<uint8_t>& values,
                const std::string& description);
bool writeUint16(const std::string& name, const Grid& grid, const std::vector<uint16_t>& values,
                 const std::string& description);

#endif

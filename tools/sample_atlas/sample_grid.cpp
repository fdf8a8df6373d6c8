/*
 * Moves volumes between the volume library and plain arrays. loadAsDoubles loads through
 * VolumeLoader, requires cubic voxels, copies voxels of whatever stored type into doubles by
 * dispatching on the library's type id, and fills the Grid. writeVolume goes the other way: it
 * sizes a Vol3D to the grid and sets its voxel size, description and an sform matching the Analyze
 * placement, then copies the values and writes. writeUint8 and writeUint16 forward to its
 * instances.
 */
#include "tools/sample_atlas/sample_grid.h"

#include <cmath>
#include <iostream>
#include <memory>

#include "vol3d/geometry.h"
#include "vol3d/volumeloader.h"

namespace {

template <class T>
void copyValues(const Vol3DBase& volume, std::vector<double>& values)
{
    // The cast is sound only because copyByType chose T from the volume's own type id.
    const T* data = static_cast<const Vol3D<T>&>(volume).data();
    values.assign(data, data + volume.voxelCount());
}

bool copyByType(const Vol3DBase& volume, std::vector<double>& values)
{
    // Any type id other than these eight yields false, which the loader reports as an unsupported
    // voxel type.
    switch (volume.duffTypeID()) {
    case 0: copyValues<unsigned char>(volume, values); return true;
    case 1: copyValues<signed char>(volume, values); return true;
    case 2: copyValues<unsigned short>(volume, values); return true;
    case 3: copyValues<short>(volume, values); return true;
    case 4: copyValues<unsigned int>(volume, values); return true;
    case 5: copyValues<int>(volume, values); return true;
    case 6: copyValues<float>(volume, values); return true;
    case 7: copyValues<double>(volume, values); return true;
    default: return false;
    }
}

}  // namespace

bool loadAsDoubles(const std::string& name, Grid& grid, std::vector<double>& values)
{
    // The unique_ptr owns the loaded volume and frees it on every return path.
    std::unique_ptr<Vol3DBase> volume(VolumeLoader::load(name));
    if (!volume || volume->voxelCount() <= 0) {
        std::cerr << "unable to read " << name << std::endl;
        return false;
    }
    // Absolute values accept negative (flipped) resolutions. Sizes of 1, 1 and 1.00005 pass the
    // 1e-4 tolerance, and !(sx > 0) also rejects zero and NaN.
    const double sx = std::fabs(volume->resX()), sy = std::fabs(volume->resY()),
                 sz = std::fabs(volume->resZ());
    if (std::fabs(sx - sy) > 1e-4 || std::fabs(sx - sz) > 1e-4 || !(sx > 0)) {
        std::cerr << name << ": voxels are not cubic" << std::endl;
        return false;
    }
    if (!copyByType(*volume, values)) {
        std::cerr << name << ": unsupported voxel type" << std::endl;
        return false;
    }
    grid.nx = volume->dimX();
    grid.ny = volume->dimY();
    grid.nz = volume->dimZ();
    grid.voxel = sx;
    return true;
}

namespace {

// Where readers of Analyze files place the grid (x pointing the other way, the centre at the
// world's origin) as the sform of a NIfTI-1 header, so that every form of a sample volume lies
// where its Analyze form does.
VolumeGeometry analyzePlacement(const Vol3DBase& volume)
{
    const int dims[3] = {volume.dimX(), volume.dimY(), volume.dimZ()};
    const float res[3] = {volume.resx, volume.resy, volume.resz};
    double map[3][4];
    VolumeGeometry g;
    // On failure the default-constructed geometry is returned unchanged.
    if (!storedGridToWorld(VolumeGeometry(), res, dims, map))
        return g;
    g.known = true;
    g.sformCode = 2;  // aligned to the frame the sample's Analyze files share
    g.xyztUnits = 2;  // millimetres
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 4; ++col)
            g.srow[row][col] = static_cast<float>(map[row][col]);
    return g;
}

}  // namespace

template <class T>
bool writeVolume(const std::string& name, const Grid& grid, const std::vector<T>& values,
                 const std::string& description)
{
    Vol3D<T> volume;
    // A value count that differs from the grid's count is refused before anything is copied.
    if (int64_t(values.size()) != grid.count() || !volume.setsize(grid.nx, grid.ny, grid.nz)) {
        std::cerr << "unable to create " << name << std::endl;
        return false;
    }
    volume.resx = volume.resy = volume.resz = static_cast<float>(grid.voxel);
    volume.description = description;
    // This must follow the resolution assignment, because analyzePlacement reads resx..resz and
    // the dimensions from the volume.
    volume.geometry = analyzePlacement(volume);
    std::copy(values.begin(), values.end(), volume.data());
    if (!volume.write(name)) {
        std::cerr << "unable to write " << name << std::endl;
        return false;
    }
    return true;
}

// The template is defined only in this file, so these explicit instances are the only types other
// files can link against.
#define SAMPLE_GRID_WRITE(T)                                                             \
    template bool writeVolume<T>(const std::string&, const Grid&, const std::vector<T>&, \
                                 const std::string&);
SAMPLE_GRID_WRITE(uint8_t)
SAMPLE_GRID_WRITE(int8_t)
SAMPLE_GRID_WRITE(uint16_t)
SAMPLE_GRID_WRITE(int16_t)
SAMPLE_GRID_WRITE(uint32_t)
SAMPLE_GRID_WRITE(int32_t)
SAMPLE_GRID_WRITE(float)
SAMPLE_GRID_WRITE(double)
#undef SAMPLE_GRID_WRITE

bool writeUint8(const std::string& name, const Grid& grid, const std::vector<uint8_t>& values,
                const std::string& description)
{
    return writeVolume<unsigned char>(name, grid, values, description);
}

bool writeUint16(const std::string& name, const Grid& grid, const std::vector<uint16_t>& values,
                 const std::string& description)
{
    return writeVolume<unsigned short>(name, grid, values, description);
}

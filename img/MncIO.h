// Read access to MINC volumes: one volume open per process, its sizes, voxel/world coordinate
// conversions and copies of its voxels (real values truncated to 16 bits) into a plane table
// such as that of a HeapMatrix3D<short> shaped first x second x third size.
//
// The operations reach the volume through the MncVolume interface; by default volumes come
// from the MINC library, and tests may install another opener.
#ifndef IMG_MNCIO_H
#define IMG_MNCIO_H

#include <memory>
#include <string>

// An open volume as the MINC operations use it; voxel indices in the volume's dimension order.
class MncVolume
{
public:
    virtual ~MncVolume() = default;
    virtual void GetSizes(int sizes[3]) const = 0;
    virtual void WorldToVoxel(double x, double y, double z, double voxel[3]) const = 0;
    virtual void VoxelToWorld(const double voxel[3], double& x, double& y, double& z) const = 0;
    virtual double RealValue(int i, int j, int k) const = 0;
};

// Opens a volume; null when the file can't be read as a three-dimensional volume.
using MncVolumeOpener = std::unique_ptr<MncVolume> (*)(const std::string& filename);

// Reads filename through the MINC library (its volume_io part).
std::unique_ptr<MncVolume> MncOpenLibraryVolume(const std::string& filename);
// Installs the opener used by MncOpenVolume; null restores MncOpenLibraryVolume.
void MncSetVolumeOpener(MncVolumeOpener opener);

// Closes any open volume, then opens filename; a null name, a name of at most one character
// or of 1000 characters or more, and an unreadable file leave no volume open.
void MncOpenVolume(const char* filename);
void MncCloseVolume();
// Sizes of the three dimensions of the open volume, 0 without one.
void MncGetVolumeSize(int& first, int& second, int& third);
// Coordinate conversions on the open volume; all three results are 0 without one.
void MncGetVolumeCoordFromWorld(double& vi, double& vj, double& vk, double x, double y, double z);
void MncGetWorldCoordFromVolume(double& x, double& y, double& z, double vi, double vj, double vk);
// out[i][j][k] = voxel (i, j, k); nothing is written without an open volume.
void MncGetVolume(short*** out);
// Voxel (i, j, k) goes to out[i][j][2c - k] (truncated toward zero), with c the third voxel
// coordinate of the world origin; voxels mapped outside the third dimension are dropped and
// elements no voxel reaches keep their contents.
void MncGetVolumeFlipped(short*** out);

#endif

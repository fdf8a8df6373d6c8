// The atlas brain copy that the registration steps read: the user's atlas brain on the common
// intensity scale, in the voxel order the registration library reads the atlas labels in.
#include <iostream>
#include <memory>

#include "quadrel/Quadrel09.h"
#include "quadrel/masking.h"
#include "vol3d/flips.h"
#include "vol3d/vol3dquery.h"
#include "vol3d/volumeloader.h"

namespace {

// The volume library mirrors every axis whose voxel size is negative in the file; the
// registration library reads the atlas labels as stored. Mirroring back puts the copy on the
// labels' grid (and gives it the file's negative voxel sizes again).
void restoreStoredOrder(Vol3D<unsigned short>& volume, const std::string& file) {
    Vol3DQuery query;
    if (!query.query(file)) return;
    if (query.resX < 0.0f) flipdimX(&volume);
    if (query.resY < 0.0f) flipdimY(&volume);
    if (query.resZ < 0.0f) flipdimZ(&volume);
}

}  // namespace

bool Quadrel09::scaleAtlasBrain() {
    std::unique_ptr<Vol3DBase> atlas(VolumeLoader::load(atlasBrainFile));
    if (!atlas) {
        std::cerr << "couldn't read atlas brain " << atlasBrainFile << std::endl;
        return false;
    }
    Vol3D<unsigned char> brain;  // empty: the atlas's non-zero voxels
    Vol3D<unsigned short> scaled;
    if (!maskData(scaled, atlas.get(), brain, verbosity)) return false;
    restoreStoredOrder(scaled, atlasBrainFile);
    if (!scaled.write(scaledAtlasFile)) {
        std::cerr << "error: unable to write to " << scaledAtlasFile << std::endl;
        return false;
    }
    return true;
}

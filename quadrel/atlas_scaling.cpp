// The atlas copies that the registration steps read: the user's atlas brain on the common
// intensity scale and the atlas labels, both as 16-bit Analyze pairs in the voxel order the
// volume library reads the user's files in, so that they lie on one grid whatever format the
// atlas came in.
#include <iostream>
#include <memory>

#include "quadrel/Quadrel09.h"
#include "quadrel/masking.h"
#include "quadrel/scalar_volume.h"
#include "vol3d/volumeloader.h"

namespace {

// The volume loaded before the run, or else read from its file now; false after the reader's
// one line that says why it cannot be read.
bool ensureLoaded(std::unique_ptr<Vol3DBase>& volume, const std::string& file)
{
    if (!volume)
        volume.reset(VolumeLoader::load(file));
    return volume != nullptr;
}

bool writeCopy(const Vol3D<unsigned short>& copy, const std::string& file)
{
    if (copy.write(file))
        return true;
    std::cerr << "error: unable to write to " << file << std::endl;
    return false;
}

}  // namespace

bool Quadrel09::scaleAtlasBrain()
{
    if (!ensureLoaded(atlasBrain, atlasBrainFile))
        return false;
    Vol3D<unsigned char> brain;  // empty: the atlas's non-zero voxels
    Vol3D<unsigned short> scaled;
    const bool masked = maskData(scaled, atlasBrain.get(), brain, verbosity);
    atlasBrain.reset();
    return masked && writeCopy(scaled, scaledAtlasFile);
}

bool Quadrel09::copyAtlasLabels()
{
    if (!ensureLoaded(atlasLabels, atlasLabelFile))
        return false;
    // Label values as they stand (rounded, 0 below 1, at most 65535).
    Vol3D<unsigned short> copy;
    const bool copied = visitScalar(*atlasLabels, [&copy](auto& labels) {
        Vol3D<unsigned char> labelled;
        return threshold(labelled, labels) && scaleToUint16Masked(copy, labels, labelled, 1.0);
    });
    atlasLabels.reset();
    if (!copied) {
        std::cerr << "unable to copy the atlas labels " << atlasLabelFile << std::endl;
        return false;
    }
    return writeCopy(copy, atlasLabelCopyFile);
}

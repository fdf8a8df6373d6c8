// Loading a volume file of any supported format into a volume of its stored voxel type.
#pragma once

#include <string>

#include "vol3d/vol3d.h"

// Creates and reads volumes whose voxel type the caller does not know.
class VolumeLoader
{
public:
    // A new volume of the file's voxel type owned by the caller; null when the file cannot be
    // found, identified or read.
    static Vol3DBase* load(std::string name);
};

// DICOM files are recognised but not read: always null.
Vol3DBase* readDicomSlice(std::string name);

// Location of one voxel sample: which training volume, and where in it.
#ifndef FEATURES_EDGSAMPLELOC_H
#define FEATURES_EDGSAMPLELOC_H

#include <cstdint>

// Volume index (the file "I%05i" of a training-data folder) and the voxel (z, y, x).
struct EdgSampleLoc
{
    int16_t volume = 0;
    int16_t z = 0;
    int16_t y = 0;
    int16_t x = 0;
};

#endif

// Reading back the atlas labels that the reslicing step wrote on the registration library's
// 16-bit scale.
#ifndef QUADREL_LABEL_READBACK_H
#define QUADREL_LABEL_READBACK_H

// Internal header: quadrel_internals defines this for the library, its programs and its tests.
#ifndef NEURAKIT_QUADREL_INTERNALS
#error "internal header of the quadrel library: use its public headers instead"
#endif

#include <string>

#include "vol3d/vol3d.h"

// Labels come back as bytes: atlas label values 1 to this one are carried onto the subject.
constexpr unsigned short kLargestAtlasLabel = 255;

// Reads the resliced label file into `labels`, undoing the 16-bit mapping the registration
// library applied to `atlasLabelFile` when it loaded it, so every voxel holds its own atlas label
// (kept to its low byte). False, with a message, when either file cannot be read.
bool readBackLabels(const std::string& labelFile, const std::string& atlasLabelFile,
                    Vol3D<unsigned char>& labels);

#endif

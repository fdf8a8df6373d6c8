// One intensity mixture per label value of a label volume.
#ifndef GMMGMR_BRAINGMM_H
#define GMMGMR_BRAINGMM_H

#include <vector>

#include "Public/HeapMatrix.h"
#include "gmm-gmr/GaussianMixture.h"

// One-dimensional Gaussian mixtures of voxel intensity for the labels 0 .. L; the background's
// mixture (label 0) is never fitted.
class CBrainGMM
{
public:
    // S states per mixture, mixtures for the labels 0 .. largestLabel, each at Initializer's
    // start values.
    CBrainGMM(int numStates, int largestLabel);
    CBrainGMM();
    virtual ~CBrainGMM() = default;

    // Fits the mixture of every label 1 .. L that has sampled voxels afresh from
    // initEM_TimeSplit; a label without any keeps its mixture. 0, or -1 (nothing fitted) when
    // the label volume is smaller than the image.
    int Direct_Structure_GMM(HeapMatrix3D<short>& image, HeapMatrix3D<unsigned char>& labels,
                             int step);
    // The same from two volume files; labels keep their low byte. -1 when either can't be read
    // or the label volume is smaller than the image.
    int Direct_Structure_GMM(const char* imagePath, const char* labelPath, int step);

    int _numStates;
    int _numModels;
    std::vector<GaussianMixture> _models;  // entry l: the mixture of label l
};

#endif

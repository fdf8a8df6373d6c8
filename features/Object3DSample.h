// The voxel sample of the structure models: an Edg3DSample whose pool is [atlas], intensity,
// gradient, ten locations, 486 finite differences, one of two Haar banks, then the context
// features. The switch gb_vesk_features, read at construction, picks the bank (0: the plain
// bank, no atlas; 1: atlas and the bank with box filters in four normalisations; other:
// neither), so that the pool matches the one a model was trained with.
#ifndef FEATURES_OBJECT3DSAMPLE_H
#define FEATURES_OBJECT3DSAMPLE_H

#include <vector>

#include "features/Edg3DSample.h"

// Structure sample: the pool of every trained structure model.
class Object3DSample : public Edg3DSample
{
public:
    // numClasses probability volumes, a window of the given radius, and the pool.
    Object3DSample(int numClasses, int radius);
    ~Object3DSample() override;

    void CreateFeatures() override;
    // Appends the atlas-label fid 't'.
    virtual void CreateAtlasFeature();
    // Replace the filters of the list by a bank for a window of depth D, height H, width W and
    // append one Haar fid per filter.
    virtual void CreateHaarFiltersVesk(std::vector<HaarFilter3D*>& filters, int D, int H, int W);
    virtual void CreateHaarFiltersOVQ40(std::vector<HaarFilter3D*>& filters, int D, int H, int W);
    // The atlas volume in the image's frame, for the model loader to fill.
    virtual HeapMatrix3D<unsigned char>& GetAtlasMx();
};

#endif

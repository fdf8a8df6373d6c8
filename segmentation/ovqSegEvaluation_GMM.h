// Whole-volume drivers of the segmentation program. The class has no data; callers use an empty
// object. It offers the input preparation (intensity normalisations 1 to 3, Compute3DCanny)
// under its own name.
#ifndef SEGMENTATION_OVQSEGEVALUATION_GMM_H
#define SEGMENTATION_OVQSEGEVALUATION_GMM_H

#include "gmm-gmr/intensity/OVQ_InputPreparation.h"
#include "segmentation/ovqBrainSetting.h"

// Segmentation of registered volumes with the models of a model directory.
class OVQ_SegEvaluation : public OVQ_InputPreparation
{
public:
    // Segments setting.source with the model directory setting.models into setting.target
    // (smoothness setting.s); with atlasGiven only the region competition from
    // gb_str_name_atlas runs and its labels are written. False after a reported failure.
    bool ClassifyWholeVolumesOVQ40(OVQ_BrainSetting& setting, bool atlasGiven);
};

#endif

// Training parameters of the real-valued weak learner.
#ifndef PBT_PBTREALWEAKPARAMS_H
#define PBT_PBTREALWEAKPARAMS_H

// Internal header: pbt_internals defines this for the library, its programs and its tests.
#ifndef NEURAKIT_PBT_INTERNALS
#error "internal header of the pbt library: use its public headers instead"
#endif

#include <cstdint>

#include "pbt/PbtClassifierParams.h"
#include "pbt/PbtFid.h"

// The feature a real-valued weak learner trains on and its histogram intervals.
class PbtRealWeakParams : public PbtClassifierParams
{
public:
    PbtRealWeakParams() = default;
    const char* getDescription() override { return "PbtRealWeakParams"; }

    PbtFid fid;
    int32_t numBins = -1;
    int32_t featureIndex = -1;
};

#endif

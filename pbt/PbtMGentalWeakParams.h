// Training parameters of the multi-class GentleBoost weak learner.
#ifndef PBT_PBTMGENTALWEAKPARAMS_H
#define PBT_PBTMGENTALWEAKPARAMS_H

// Internal header: pbt_internals defines this for the library, its programs and its tests.
#ifndef NEURAKIT_PBT_INTERNALS
#error "internal header of the pbt library: use its public headers instead"
#endif

#include <cstdint>

#include "pbt/PbtClassifierParams.h"
#include "pbt/PbtFid.h"

// The feature a multi-class weak learner reads.
class PbtMGentalWeakParams : public PbtClassifierParams
{
public:
    const char* getDescription() override { return "PbtMGentalWeakParams"; }

    PbtFid fid;
    uint8_t spare = 3;  // carried, never read
    int32_t featureIndex = 0;
};

#endif

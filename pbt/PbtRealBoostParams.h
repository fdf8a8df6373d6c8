// Training parameters of RealBoost.
#ifndef PBT_PBTREALBOOSTPARAMS_H
#define PBT_PBTREALBOOSTPARAMS_H

// Internal header: pbt_internals defines this for the library, its programs and its tests.
#ifndef NEURAKIT_PBT_INTERNALS
#error "internal header of the pbt library: use its public headers instead"
#endif

#include <cstdint>

#include "pbt/PbtClassifierParams.h"

// Number of boosting rounds of RealBoost.
class PbtRealBoostParams : public PbtClassifierParams
{
public:
    PbtRealBoostParams() = default;
    // "RealBoostParams:\n numWeak=..\n".
    const char* getDescription() override;

    int32_t numWeak = -1;
};

#endif

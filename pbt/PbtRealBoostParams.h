// Training parameters of RealBoost.
#ifndef PBT_PBTREALBOOSTPARAMS_H
#define PBT_PBTREALBOOSTPARAMS_H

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

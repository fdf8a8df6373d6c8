// Training parameters of multi-class GentleBoost.
#ifndef PBT_PBTGENTALBOOSTPARAMS_H
#define PBT_PBTGENTALBOOSTPARAMS_H

// Internal header: pbt_internals defines this for the library, its programs and its tests.
#ifndef NEURAKIT_PBT_INTERNALS
#error "internal header of the pbt library: use its public headers instead"
#endif

#include <cstdint>

#include "pbt/PbtClassifierParams.h"

// Rounds of GentleBoost and a spare value its weak learners carry unread.
class PbtGentalBoostParams : public PbtClassifierParams
{
public:
    PbtGentalBoostParams() = default;
    // Only the base part is taken from plain classifier parameters.
    PbtGentalBoostParams& operator=(const PbtClassifierParams& other)
    {
        PbtClassifierParams::operator=(other);
        return *this;
    }
    // "GentalBoostParams:\n numWeak=..\n".
    const char* getDescription() override;

    int32_t numWeak = 0;
    int32_t spare = 0;  // its low byte goes to the weak learners' spare byte
};

#endif

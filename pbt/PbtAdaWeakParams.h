// Training parameters of the decision stump and of the combinations built from stumps.
#ifndef PBT_PBTADAWEAKPARAMS_H
#define PBT_PBTADAWEAKPARAMS_H

// Internal header: pbt_internals defines this for the library, its programs and its tests.
#ifndef NEURAKIT_PBT_INTERNALS
#error "internal header of the pbt library: use its public headers instead"
#endif

#include <cstdint>

#include "pbt/PbtClassifierParams.h"
#include "pbt/PbtFid.h"

class PbtStumpBank;

// The feature a stump trains on and the limits of OR, AND and tree combinations.
class PbtAdaWeakParams : public PbtClassifierParams
{
public:
    PbtAdaWeakParams() = default;
    const char* getDescription() override { return "PbtAdaWeakParams"; }

    PbtFid fid;
    int32_t numBins = -1;       // histogram intervals (every trainer sets 30)
    int32_t featureIndex = -1;  // row of fid in the set's feature table
    int32_t maxCombined = 0;    // largest number of stumps an OR or AND may combine
    int32_t treeDepth = 0;      // depth limit of a tree weak learner
    // Candidates shared by the tree-weak-learner nodes of one training; not owned. Null: each
    // node makes new candidates.
    PbtStumpBank* stumpBank = nullptr;
};

#endif

// Candidate stumps kept across the nodes and rounds of one AdaBoost training.
#ifndef PBT_PBTSTUMPBANK_H
#define PBT_PBTSTUMPBANK_H

// Internal header: pbt_internals defines this for the library, its programs and its tests.
#ifndef NEURAKIT_PBT_INTERNALS
#error "internal header of the pbt library: use its public headers instead"
#endif

#include <memory>
#include <vector>

#include "pbt/PbtAdaWeak.h"

// One candidate stump per feature for every tree-weak-learner node of one training on one
// set. A stump's bin layout and sample bins depend only on the feature's values over all
// samples of the set, not on the weights, so the stumps prepared at the first node serve
// every later node and round with the same results. Taking the candidates again advances the
// process-wide generator exactly as constructing new ones would, so the draw sequence of the
// whole training is unchanged.
class PbtStumpBank
{
public:
    PbtStumpBank() = default;
    PbtStumpBank(const PbtStumpBank&) = delete;
    PbtStumpBank& operator=(const PbtStumpBank&) = delete;

    // The candidates for numFeatures features, owned by the bank.
    std::vector<PbtAdaWeak*> Candidates(int numFeatures);

private:
    std::vector<std::unique_ptr<PbtAdaWeak>> m_stumps;
};

#endif

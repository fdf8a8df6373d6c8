/*
 * Hands out one reusable stump per feature, rebuilding the whole bank whenever the feature count
 * differs from the stored one.
 */
#include "pbt/PbtStumpBank.h"

#include "Public/mcRandom.h"

namespace {

// Uniform numbers the construction of one stump draws: one per binned distribution.
constexpr int kDrawsPerStump = 2;

}  // namespace

std::vector<PbtAdaWeak*> PbtStumpBank::Candidates(int numFeatures)
{
    if (static_cast<int>(m_stumps.size()) != numFeatures) {
        m_stumps.clear();
        for (int j = 0; j < numFeatures; ++j)
            m_stumps.push_back(std::make_unique<PbtAdaWeak>());
    } else {
        // Reuse consumes the two draws per stump that construction would: 300 features take 600
        // draws, so every later draw stays the same.
        for (int j = 0; j < numFeatures * kDrawsPerStump; ++j)
            Rand();
    }
    std::vector<PbtAdaWeak*> candidates;
    for (std::unique_ptr<PbtAdaWeak>& stump : m_stumps)
        candidates.push_back(stump.get());
    return candidates;
}

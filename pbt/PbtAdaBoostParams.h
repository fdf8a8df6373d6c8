// Training parameters of AdaBoost, also read by the error-correcting output codes.
#ifndef PBT_PBTADABOOSTPARAMS_H
#define PBT_PBTADABOOSTPARAMS_H

#include <cstdint>

#include "pbt/PbtClassifierParams.h"

// Rounds, candidate kinds and the output-code settings of a node classifier.
class PbtAdaBoostParams : public PbtClassifierParams
{
public:
    PbtAdaBoostParams() = default;
    // "AdaBoostParams:\n numWeak=..\n coding mode=..\n".
    const char* getDescription() override;

    int32_t numWeak = 0;        // largest number of boosting iterations
    int32_t reservedCount = 0;  // not used by any training
    int32_t numOrWeak = 0;      // an OR candidate is offered when > 1
    int32_t numAndWeak = 0;     // an AND candidate is offered when >= 2
    int32_t codeLength = 8;     // coding bits of the output codes
    int32_t treeWeakDepth = 0;  // 0: stump candidates; >= 1: one tree weak learner
    int32_t featuresReady = 0;  // >= 1: the set's feature table is already computed
    bool reservedFlag = true;   // not used by any training
    bool readCodeFile = false;  // the output codes read "code.txt"
    int32_t codingMode = 0;     // coding scheme of the output codes
};

#endif

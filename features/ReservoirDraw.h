// The step of reservoir sampling taken once the reservoir is full, drawn from the
// process-wide generator through two binned distributions.
#ifndef FEATURES_RESERVOIRDRAW_H
#define FEATURES_RESERVOIRDRAW_H

// Internal header: features_internals defines this for the library, its programs and its tests.
#ifndef NEURAKIT_FEATURES_INTERNALS
#error "internal header of the features library: use its public headers instead"
#endif

#include "Public/RF.h"

// A two-bin coin (bins 0 and 1, width 1) takes the candidate with probability p; when it does,
// a slot of the reservoir is drawn through `slots` (prepared over 0 .. size - 1). Returns that
// slot, or -1 when the candidate is not taken. A draw without a table entry gives slot 0.
int ReservoirReplaceSlot(RF& coin, RF_uniform& slots, double p, int size);

#endif

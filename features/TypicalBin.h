// Typical intensity of a normalised histogram by the peak walk.
#ifndef FEATURES_TYPICALBIN_H
#define FEATURES_TYPICALBIN_H

#include "Public/RF.h"

// Walks the bins from the bright end down: a bin above 0.01 and above both neighbours is a
// peak (the top bin never is); the walk keeps moving to each higher peak within 7 bins of the
// last one taken and stops at the first peak that is not higher or lies 8 or more bins away.
// Returns the value of the bin taken plus half a bin (bin 0's when there is no peak).
double SearchTypicalBinPeakWalk(RF& rf);

#endif

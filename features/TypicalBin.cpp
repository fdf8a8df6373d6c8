/*
 * Finds a histogram's typical value by walking peaks downward from the top bin and returning the
 * last peak's value plus half a bin.
 */
#include "features/TypicalBin.h"

#include <algorithm>
#include <cstdlib>

double SearchTypicalBinPeakWalk(RF& rf)
{
    const int n = rf.GetCount();
    auto p = [&rf](int i) { return rf.pdf(rf.GetValue(i)); };
    int best = 0;
    double bestValue = 0.0;
    for (int a = n - 1; a >= 1; --a) {
        const double v = p(a);
        if (!(v > 0.01 && v > p(std::min(a + 1, n - 1)) && v > p(a - 1)))
            continue;
        if (v <= bestValue)
            break;
        // The first peak found is taken whatever its position; later ones must be within 7 bins of
        // it.
        if (best != 0 && std::abs(a - best) >= 8)
            break;
        best = a;
        bestValue = v;
    }
    return rf.GetValue(best) + rf.Delta() / 2;
}

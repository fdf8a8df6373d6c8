// Index of the element of greatest absolute value.
#include <cmath>

#include "registration/rgl_numerics.h"

unsigned int RGL_idamax(const unsigned int n, const double* x)
{
    if (n == 0)
        return 0xFFFFFFFFu;
    // A NaN never wins: it neither replaces the best so far nor holds the place against a number.
    unsigned best = 0;
    double best_abs = std::fabs(x[0]);
    for (unsigned i = 1; i < n; ++i) {
        const double v = std::fabs(x[i]);
        if (v > best_abs || (std::isnan(best_abs) && !std::isnan(v))) {
            best = i;
            best_abs = v;
        }
    }
    return best;
}

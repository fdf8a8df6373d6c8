// Factorisation of transform lengths for the real and complex plans.
#include <cassert>

#include "numerics/fft_stages.h"

namespace rgl_fft {

namespace {

// Records factor f; a 2 found after other factors moves to the front of the list.
void record_factor(unsigned f, unsigned* ifac)
{
    unsigned& nf = ifac[1];
    assert(nf < kMaxFactors && "factor table of 20 entries overflows");
    ifac[nf + 2] = f;
    ++nf;
    if (f == 2 && nf != 1) {
        for (unsigned i = nf + 1; i > 2; --i)
            ifac[i] = ifac[i - 1];
        ifac[2] = 2;
    }
}

// Divides `divisor` out of `rest` as often as it goes, recording each factor.
void divide_out(unsigned divisor, unsigned& rest, unsigned* ifac)
{
    while (rest % divisor == 0) {
        record_factor(divisor, ifac);
        rest /= divisor;
    }
}

}  // namespace

void factorize(unsigned n, const unsigned* trial_order, unsigned trial_count, unsigned* ifac)
{
    ifac[0] = n;
    ifac[1] = 0;
    if (n < 2)
        return;
    unsigned rest = n;
    for (unsigned t = 0; t < trial_count && rest != 1; ++t)
        divide_out(trial_order[t], rest, ifac);
    // Odd divisors from 7 on; every prime below the divisor is gone, so once divisor^2 exceeds
    // the rest, the rest is the last (largest) prime factor.
    for (unsigned long long divisor = 7; rest != 1; divisor += 2) {
        if (divisor * divisor > rest) {
            record_factor(rest, ifac);
            break;
        }
        divide_out(static_cast<unsigned>(divisor), rest, ifac);
    }
}

}  // namespace rgl_fft

// Largest-prime test used to choose FFT lengths whose factors are all 2, 3 or 5.
#include "registration/rgl_numerics.h"

namespace {

// Divides `divisor` out of `rest`; true when that leaves 1.
bool divides_to_one(unsigned divisor, unsigned& rest)
{
    while (rest % divisor == 0) {
        rest /= divisor;
        if (rest == 1)
            return true;
    }
    return false;
}

}  // namespace

unsigned int RGL_pfactor(const unsigned int n)
{
    // 0 and 1 have no prime factor to find: they are returned as they are, which also ends
    // the callers' search for a 2-3-5-smooth length.
    if (n < 2)
        return n;
    unsigned rest = n;
    static const unsigned kFirstDivisors[] = {3, 4, 2, 5};
    for (unsigned divisor : kFirstDivisors)
        if (divides_to_one(divisor, rest))
            return divisor;
    for (unsigned long long divisor = 7;; divisor += 2) {
        // All smaller primes are gone: a rest below divisor^2 is itself prime.
        if (divisor * divisor > rest)
            return rest;
        if (divides_to_one(static_cast<unsigned>(divisor), rest))
            return static_cast<unsigned>(divisor);
    }
}

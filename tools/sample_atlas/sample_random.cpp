/*
 * Draws uniform deviates from the engine and standard normal deviates by the polar method, each
 * accepted pair giving two: one is returned, the other kept for the next call.
 */
#include "tools/sample_atlas/sample_random.h"

#include <cmath>

double SampleRandom::uniform()
{
    return static_cast<double>(engine_() >> 11) * (1.0 / 9007199254740992.0);
}

double SampleRandom::normal()
{
    if (haveSpare_) {
        haveSpare_ = false;
        return spare_;
    }
    double u, v, s;
    do {
        u = 2.0 * uniform() - 1.0;
        v = 2.0 * uniform() - 1.0;
        s = u * u + v * v;
    } while (s >= 1.0 || s == 0.0);
    const double factor = std::sqrt(-2.0 * std::log(s) / s);
    spare_ = v * factor;
    haveSpare_ = true;
    return u * factor;
}

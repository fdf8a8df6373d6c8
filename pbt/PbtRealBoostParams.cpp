#include "pbt/PbtRealBoostParams.h"

#include <cstdio>

const char* PbtRealBoostParams::getDescription()
{
    // Writes into the description buffer, cut to its size.
    std::snprintf(description, sizeof description, "RealBoostParams:\n numWeak=%i\n", numWeak);
    return description;
}

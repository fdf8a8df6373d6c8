/*
 * Formats the round count into the object's own description buffer.
 */
#include "pbt/PbtGentalBoostParams.h"

#include <cstdio>

const char* PbtGentalBoostParams::getDescription()
{
    std::snprintf(description, sizeof description, "GentalBoostParams:\n numWeak=%i\n", numWeak);
    return description;
}

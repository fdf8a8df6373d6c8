/*
 * Formats the round count and coding mode into the object's own description buffer.
 */
#include "pbt/PbtAdaBoostParams.h"

#include <cstdio>

const char* PbtAdaBoostParams::getDescription()
{
    std::snprintf(description, sizeof description,
                  "AdaBoostParams:\n numWeak=%i\n coding mode=%i\n", numWeak, codingMode);
    return description;
}

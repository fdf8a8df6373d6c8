/*
 * Sets the coin's bins to 1 - p and p, flips it, and on 1 draws a slot clamped into 0 .. size - 1.
 */
#include "features/ReservoirDraw.h"

int ReservoirReplaceSlot(RF& coin, RF_uniform& slots, double p, int size)
{
    coin.SetOneBin(0.0, 1.0 - p);
    coin.SetOneBin(1.0, p);
    coin.normalize();
    if (coin.SamplingIntOnce() != 1)
        return -1;
    int slot = static_cast<int>(slots.Sampling());
    if (slot < 0)
        slot = 0;
    if (slot >= size)
        slot = size - 1;
    return slot;
}

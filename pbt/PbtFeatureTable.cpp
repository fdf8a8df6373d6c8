/*
 * Allocates and frees a feature table held as an array of row pointers, each row its own zeroed
 * float array; freeing needs the same row count that was allocated.
 */
#include "pbt/PbtFeatureTable.h"

#include <new>

#include "Public/Allocation.h"

float** AllocateFeatureTable(int numFeatures, int numSamples)
{
    const int rows = numFeatures > 0 ? numFeatures : 0;
    const int cols = numSamples > 0 ? numSamples : 0;
    // Zero or negative counts still get a one-element array.
    float** table = allocation::NewZeroedArray<float*>(rows > 0 ? rows : 1);
    try {
        for (int f = 0; f < rows; ++f)
            table[f] = allocation::NewZeroedArray<float>(cols > 0 ? cols : 1);
    } catch (...) {
        FreeFeatureTable(table, rows);  // rows not reached are still null
        throw;
    }
    return table;
}

void FreeFeatureTable(float**& table, int numFeatures)
{
    if (table == nullptr)
        return;
    for (int f = 0; f < numFeatures; ++f)
        delete[] table[f];
    delete[] table;
    table = nullptr;
}

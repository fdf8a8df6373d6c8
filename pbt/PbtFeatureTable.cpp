#include "pbt/PbtFeatureTable.h"

#include <cstdio>
#include <cstdlib>
#include <new>

namespace {

[[noreturn]] void OutOfMemory()
{
    std::fprintf(stderr, "ERROR: out of memory (calculateAllFeatures)\n");
    std::exit(1);
}

}  // namespace

float** AllocateFeatureTable(int numFeatures, int numSamples)
{
    const int rows = numFeatures > 0 ? numFeatures : 0;
    const int cols = numSamples > 0 ? numSamples : 0;
    float** table = new (std::nothrow) float*[rows > 0 ? rows : 1];
    if (table == nullptr)
        OutOfMemory();
    for (int f = 0; f < rows; ++f) {
        table[f] = new (std::nothrow) float[cols > 0 ? cols : 1]();
        if (table[f] == nullptr)
            OutOfMemory();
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

// Registry of live volumes.
#include "vol3d/duffregistry.h"

#include <cstdio>

#include "vol3d/vol3d.h"

DuffRegistry registry;

// add and remove leave volumes unchanged, so who reports only what volumes already holds.
void DuffRegistry::add(Vol3DBase*) {}

void DuffRegistry::remove(Vol3DBase*) {}

void DuffRegistry::who()
{
    uint64_t total = 0;
    for (const auto& entry : volumes) {
        const Vol3DBase* volume = entry.second;
        // Entries with no volume or no allocated voxels are skipped and add nothing to the total.
        if (volume == nullptr || volume->allocated() <= 0)
            continue;
        std::printf("%u\t%s dimensions %d,%d,%d,%d\n", unsigned(entry.first),
                    duffTypeName(volume->duffTypeID()), volume->dimX(), volume->dimY(),
                    volume->dimZ(), volume->allocated());
        total += uint64_t(volume->allocated());
    }
    std::printf("Allocated volumes: %llu\n", static_cast<unsigned long long>(total));
    std::fflush(stdout);
}

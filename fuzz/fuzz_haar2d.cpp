// 2-D Haar feature records: any bytes read as one or two features; an accepted feature must be
// usable (its bounding rectangle inside its image), a refused one unchanged.
#include <cstdlib>
#include <fstream>
#include <string>

#include "Public/HaarFeatures2D.h"
#include "fuzz_support.h"

namespace {

void WriteSeeds(const std::string& dir)
{
    Haar plain;
    plain.create(3, 24, 24, 4, 8, 2, 5);
    Haar flipped;
    flipped.create(7, 24, 20, 8, 6, 3, 2);
    flipped.flipDiag();
    std::ofstream out(dir + "/two", std::ios::binary);
    plain.save(out);
    flipped.save(out);
}

}  // namespace

NEURAKIT_FUZZ_SEED_WRITER(WriteSeeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace fuzz_support;
    ClearWorkDir();
    WriteFile(WorkFile("in.haar"), data, size);
    std::ifstream in(WorkFile("in.haar"), std::ios::binary);
    for (int round = 0; round < 2; ++round) {
        Haar feature;
        feature.create(0, 8, 8, 2, 2, 1, 1);
        if (!feature.load(in)) {
            if (feature.NumRects() != 1 || feature.ImageWidth() != 8)
                std::abort();
            break;
        }
        const HaarRect& b = feature.Bound();
        if (b._left < 0 || b._top < 0 || b._right >= feature.ImageWidth() ||
            b._bottom >= feature.ImageHeight())
            std::abort();
        Haar copy(feature);
        (void)copy.getDescription();
    }
    return 0;
}

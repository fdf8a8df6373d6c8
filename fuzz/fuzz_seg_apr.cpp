// Per-label intensity likelihoods ".apr" (two distribution records), read on their own and as
// part of a histogram model directory, then asked for energies and turned into energies again.
#include <string>

#include "Public/HeapMatrix.h"
#include "fuzz_support.h"
#include "appearance/ovqAppearanceAll.h"

namespace {

void WriteSeeds(const std::string& dir)
{
    HeapMatrix3D<short> image, labels;
    image.SetDimension(2, 3, 4);
    labels.SetDimension(2, 3, 4);
    for (int z = 0; z < 2; ++z)
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x) {
                image(z, y, x) = static_cast<short>(40 * x + 7 * y + z);
                labels(z, y, x) = static_cast<short>(x % 2);
            }
    OVQ_AppearanceAll set;
    set.LearnAppearanceModelIid(image, labels, dir.c_str(), 0, 1, 0);
}

}  // namespace

NEURAKIT_FUZZ_SEED_WRITER(WriteSeeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = fuzz_support::TakeInput("7.apr", data, size);
    OVQ_AprncRegionLikelihood likelihood;
    if (likelihood.LoadFromFile(path.c_str())) {
        for (short v : {-300, -3, 0, 2, 3, 127, 255, 262, 263, 32767})
            likelihood.Energy(v);
        likelihood.FromProbToEnergy();
        likelihood.Energy(100);
    }
    fuzz_support::WriteFile(fuzz_support::WorkFile("appearance.mod"), nullptr, 0);
    OVQ_AppearanceAll set;
    set.LoadHistogramModelFromFile(fuzz_support::WorkDir().c_str());
    set.RegionLikelihood(7).Energy(50);
    return 0;
}

// The settings file "setting.txt" of a model directory, read line by line and checked as the
// model loader and the segmentation do.
#include <cstdio>
#include <string>

#include "fuzz_support.h"
#include "appearance/ovqModelSettings.h"

namespace {

void WriteSeeds(const std::string& dir)
{
    FILE* file = std::fopen((dir + "/training").c_str(), "wt");
    if (file == nullptr)
        return;
    std::fprintf(file, "ModelType: %d\n", 3);
    std::fprintf(file, "NumberofClasses: %d\n", 12);
    std::fprintf(file, "Radius: %d\n", 5);
    std::fprintf(file, "Sub-volume: %d %d %d %d %d %d\n", 12, 30, 5, 150, 190, 140);
    std::fprintf(file, "IntensityRange:%d %d\n", 12, 250);
    std::fprintf(file, "IntensityType: 4\n");
    std::fprintf(file, "ClassifierVersion: %d\n", 0);
    std::fclose(file);
    fuzz_support::WriteFile(dir + "/histogram", reinterpret_cast<const uint8_t*>("ModelType: 0\n"),
                            13);
}

}  // namespace

NEURAKIT_FUZZ_SEED_WRITER(WriteSeeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = fuzz_support::TakeInput("setting.txt", data, size);
    OVQ_ModelSettings settings;
    // As the segmentation does: a trained model (ModelType 3) must also hold every key training
    // writes.
    if (ReadModelSettings(path, settings) && CheckModelSettings(path, settings) &&
        settings.modelType.value == 3)
        CheckTrainedModelSettings(path, settings);
    return 0;
}

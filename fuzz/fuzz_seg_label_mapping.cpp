// The model directory's "label_mapping.txt" as the segmentation reads it to give internal labels
// their original values: the input is the file, applied to a volume holding every byte value,
// then checked as a model directory's mapping is before a segmentation.
#include <cstdio>
#include <string>

#include "appearance/ovqModelDirectory.h"
#include "fuzz_support.h"
#include "segmentation/ovqSegEvaluation_GMM.h"

namespace {

void WriteSeeds(const std::string& dir)
{
    FILE* file = std::fopen((dir + "/mapping").c_str(), "wt");
    if (file == nullptr)
        return;
    std::fprintf(file, "0  0\n37  1\n4101  2\n300  3\n");
    std::fclose(file);
}

}  // namespace

NEURAKIT_FUZZ_SEED_WRITER(WriteSeeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_support::ClearWorkDir();
    const std::string appearance = fuzz_support::WorkFile("appearance");
    std::filesystem::create_directories(appearance);
    fuzz_support::WriteFile(appearance + "/label_mapping.txt", data, size);
    HeapMatrix3D<unsigned char> labels;
    labels.SetDimension(1, 16, 16);
    for (int i = 0; i < 256; ++i)
        labels(0, i / 16, i % 16) = static_cast<unsigned char>(i);
    HeapMatrix3D<short> original;
    OVQ_SegEvaluation::LabelBackToOriginal(fuzz_support::WorkDir().c_str(), labels, original);
    // The check a model directory's mapping passes before a segmentation, for a model of as
    // many classes as the mapping has lines.
    std::vector<OVQ_MappingLine> lines;
    const std::string mapping = appearance + "/label_mapping.txt";
    if (ReadMappingLines(mapping, lines))
        CheckMappingClasses(mapping, lines, static_cast<int>(lines.size()),
                            appearance + "/none.3dm");
    return 0;
}

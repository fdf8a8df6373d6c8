// The header check of Analyze 7.5 / NIfTI-1 pairs: an input is a whole .hdr file (the record,
// then the extender and extensions), also checked as the start of a single NIfTI-1 file.
// Accepted layouts are measured against image sizes around the one they describe, and their
// scaling is applied to the extremes of 8- and 16-bit values, and their transforms checked.
#include <cstring>

#include "fuzz_support.h"
#include "headercheck/PairHeader.h"
#include "headercheck/Scaling.h"
#include "vol3d/vol3d.h"

namespace {

// The library's writer makes the 348-byte records; the extender and an extension are added
// after them, in the record's byte order (little-endian on the machines the project builds on).
void WriteSeeds(const std::string& dir)
{
    using namespace fuzz_support;
    Vol3D<short> volume;
    if (!volume.setsize(4, 3, 2))
        return;
    std::memset(volume.data(), 0, size_t(volume.elementCount()) * sizeof(short));
    const std::string base = WorkFile("seed");
    if (!volume.write(base + ".img"))
        return;
    const Bytes record = ReadFile(base + ".hdr");
    WriteFile(dir + "/record", record);
    Bytes extender = record;
    extender.insert(extender.end(), {0, 0, 0, 0});
    WriteFile(dir + "/extender", extender);
    Bytes extension = record;
    extension.insert(extension.end(), {1, 0, 0, 0, 32, 0, 0, 0, 6, 0, 0, 0});
    extension.resize(record.size() + 4 + 32, 0);
    WriteFile(dir + "/extension", extension);
}

const headercheck::ReadableTypes kEightAndSixteen{{2, 4, 256, 512}, {8, 16}, "8 and 16 bits"};
const headercheck::ReadableTypes kAnyType{{}, {}, "", true};

void Exercise(const headercheck::PairLayout& layout)
{
    (void)headercheck::CheckTransforms(layout.transforms);
    const uint64_t needed = layout.voxOffset + layout.VoxelBytes();
    for (uint64_t held : {needed, needed + 1, needed > 0 ? needed - 1 : 0})
        (void)headercheck::ImageSizeRefusal(layout, held);
    const headercheck::Scaling scaling(layout);
    for (double stored : {-32768.0, -1.0, 0.0, 1.0, 255.0, 65535.0}) {
        const double value = scaling.Apply(stored);
        if (headercheck::IsWholeWithin(value, -32768.0, 32767.0))
            (void)headercheck::WholeValue(value);
        else
            (void)headercheck::NotWholeRefusal(scaling, stored, -32768.0, 32767.0);
    }
}

}  // namespace

NEURAKIT_FUZZ_SEED_WRITER(WriteSeeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    for (const headercheck::ReadableTypes* types : {&kEightAndSixteen, &kAnyType}) {
        const headercheck::PairCheck check = headercheck::CheckPairHeader(data, size, *types);
        if (check.Accepted())
            Exercise(check.layout);
        const headercheck::PairCheck single =
            headercheck::CheckSingleFileHeader(data, size, *types);
        if (single.Accepted())
            Exercise(single.layout);
    }
    return 0;
}

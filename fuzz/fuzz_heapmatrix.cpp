// Volume files of HeapMatrix3D: the same bytes read in the ".3dm", mx3 and plain layouts, for
// 16-bit and float volumes.
#include "Public/HeapMatrix.h"
#include "fuzz_support.h"

namespace {

// The same 2 x 3 x 4 volume, numbered 0..23 in z, y, x order, is written in all three layouts for
// each element type.
template <class T>
void WriteSeeds(const std::string& dir, const std::string& type)
{
    HeapMatrix3D<T> volume;
    volume.SetDimension(2, 3, 4);
    for (int z = 0; z < 2; ++z)
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x)
                volume(z, y, x) = static_cast<T>(x + 4 * y + 12 * z);
    volume.SaveToFile((dir + "/" + type + ".3dm").c_str());
    volume.SaveToFileAsSimpleMatrix((dir + "/" + type + ".mx3").c_str());
    volume.SaveToFileHuge((dir + "/" + type + ".raw").c_str());
}

void WriteAllSeeds(const std::string& dir)
{
    WriteSeeds<short>(dir, "short");
    WriteSeeds<float>(dir, "float");
}

// One volume object takes every load in turn, so each loader starts from whatever state the
// previous one left. The .dat name gives LoadFromFile the same bytes under a second extension.
template <class T>
void ReadEveryLayout()
{
    using fuzz_support::WorkFile;
    HeapMatrix3D<T> volume;
    volume.LoadFromFile(WorkFile("in.3dm").c_str());
    volume.LoadFromFileAsSimpleMatrix(WorkFile("in.3dm").c_str());
    volume.LoadFromFile(WorkFile("in.dat").c_str());
    volume.LoadFromFileHuge(WorkFile("in.3dm").c_str());
}

}  // namespace

NEURAKIT_FUZZ_SEED_WRITER(WriteAllSeeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The input is stored as in.3dm and in.dat before either element type is read, and both reads
    // use these two files.
    fuzz_support::TakeInput("in.3dm", data, size);
    fuzz_support::WriteFile(fuzz_support::WorkFile("in.dat"), data, size);
    ReadEveryLayout<short>();
    ReadEveryLayout<float>();
    return 0;
}

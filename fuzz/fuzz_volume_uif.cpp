// UIF files (512-byte text header, then 8- or 24-bit voxels) through the volume library.
#include <memory>

#include "fuzz_support.h"
#include "vol3d/volumeloader.h"

namespace {

// The library writes no UIF files; seeds are headers of the documented tags.
void WriteSeed(const std::string& dir, const std::string& name, int width, int height, int depth)
{
    std::string text = "<width=> " + std::to_string(width) + " <height=> " +
                       std::to_string(height) + " <DEPTH=> " + std::to_string(depth) + " ";
    text.resize(512, ' ');
    for (int i = 0; i < width * height * (depth / 8); ++i)
        text.push_back(static_cast<char>(i * 13));
    fuzz_support::WriteFile(dir + "/" + name, reinterpret_cast<const uint8_t*>(text.data()),
                            text.size());
}

void WriteSeeds(const std::string& dir)
{
    WriteSeed(dir, "grey", 4, 3, 8);
    WriteSeed(dir, "colour", 2, 2, 24);
}

}  // namespace

NEURAKIT_FUZZ_SEED_WRITER(WriteSeeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = fuzz_support::TakeInput("in.uif", data, size);
    std::unique_ptr<Vol3DBase> loaded(VolumeLoader::load(path));
    Vol3D<rgb8> colour;
    colour.read(path, KERV::Undetermined);
    return 0;
}

// Analyze 7.5 pairs through the volume library: an input is the 348-byte header followed by the
// image, which is written gzip-compressed when it starts with the gzip magic.
#include <memory>

#include "fuzz_support.h"
#include "vol3d/volumeloader.h"

namespace {

// One seed per written pair: header bytes, then the image bytes as stored.
template <class T>
void WritePair(const std::string& dir, const std::string& name, int x, int y, int z,
               bool compressed)
{
    using namespace fuzz_support;
    Vol3D<T> volume;
    if (!volume.setsize(x, y, z))
        return;
    unsigned char* bytes = reinterpret_cast<unsigned char*>(volume.data());
    for (size_t i = 0; i < size_t(volume.elementCount()) * sizeof(T); ++i)
        bytes[i] = static_cast<unsigned char>(i * 29 + 3);
    volume.resz = -2.0f;
    const std::string base = WorkFile(name);
    if (!volume.write(base + (compressed ? ".img.gz" : ".img")))
        return;
    const Bytes image = ReadFile(base + (compressed ? ".img.gz" : ".img"));
    WriteFile(dir + "/" + name, Concatenate(ReadFile(base + ".hdr"), image));
}

void WriteSeeds(const std::string& dir)
{
    WritePair<unsigned char>(dir, "u8", 4, 3, 2, false);
    WritePair<unsigned short>(dir, "u16", 3, 2, 2, false);
    WritePair<short>(dir, "s16", 2, 2, 2, true);
    WritePair<float>(dir, "f32", 2, 2, 1, false);
    WritePair<rgb8>(dir, "rgb", 2, 1, 2, true);
    WritePair<double>(dir, "f64", 1, 2, 2, false);
}

}  // namespace

NEURAKIT_FUZZ_SEED_WRITER(WriteSeeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string base = fuzz_support::TakeAnalyzePair("in", data, size);
    std::unique_ptr<Vol3DBase> loaded(VolumeLoader::load(base + ".hdr"));
    Vol3D<unsigned short> typed;
    typed.read(base, KERV::Undetermined);
    return 0;
}

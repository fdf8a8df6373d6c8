// NIfTI-1 files, plain and gzip-compressed, through the volume library's loader and a typed read.
#include <cstring>
#include <memory>

#include "fuzz_support.h"
#include "vol3d/volumeloader.h"

namespace {

template <class T>
void WriteVolume(const std::string& dir, const std::string& name, int x, int y, int z, float resX)
{
    Vol3D<T> volume;
    // If setsize fails for these dimensions, no seed of this type is written.
    if (!volume.setsize(x, y, z))
        return;
    unsigned char* bytes = reinterpret_cast<unsigned char*>(volume.data());
    for (size_t i = 0; i < size_t(volume.elementCount()) * sizeof(T); ++i)
        bytes[i] = static_cast<unsigned char>(i * 37 + 11);
    volume.resx = resX;
    volume.resy = 1.5f;
    volume.description = "seed";
    volume.write(dir + "/" + name + ".nii");
    volume.write(dir + "/" + name + ".nii.gz");
}

void WriteSeeds(const std::string& dir)
{
    WriteVolume<unsigned char>(dir, "u8", 4, 3, 2, 1.0f);
    WriteVolume<unsigned short>(dir, "u16", 3, 3, 2, -1.0f);
    WriteVolume<short>(dir, "s16", 2, 2, 2, 0.5f);
    WriteVolume<int>(dir, "s32", 2, 1, 3, 1.0f);
    WriteVolume<float>(dir, "f32", 2, 2, 1, 2.0f);
    WriteVolume<double>(dir, "f64", 1, 2, 2, 1.0f);
    WriteVolume<rgb8>(dir, "rgb", 2, 2, 1, 1.0f);
    WriteVolume<signed char>(dir, "s8", 3, 1, 1, 1.0f);
    WriteVolume<DSPoint>(dir, "vec", 1, 1, 2, 1.0f);
}

// The same file goes through two readers: the generic loader, and a typed read into an unsigned
// short volume.
void Load(const std::string& path)
{
    std::unique_ptr<Vol3DBase> loaded(VolumeLoader::load(path));
    Vol3D<unsigned short> typed;
    typed.read(path, KERV::Undetermined);
}

}  // namespace

NEURAKIT_FUZZ_SEED_WRITER(WriteSeeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace fuzz_support;
    // The work directory is cleared here because TakeInput is not used. Without this, a
    // packed.nii.gz left by an earlier input could be loaded again when WriteGzip writes nothing
    // for this one.
    ClearWorkDir();
    // The first two bytes are the gzip magic 0x1f 0x8b, so the input is taken to be the compressed
    // file itself.
    if (IsGzip(data, size)) {
        // Taken as it is: damaged streams and trailers that lie about the length.
        WriteFile(WorkFile("in.nii.gz"), data, size);
        Load(WorkFile("in.nii.gz"));
        return 0;
    }
    WriteFile(WorkFile("in.nii"), data, size);
    Load(WorkFile("in.nii"));
    // Each plain input is also compressed and loaded again, so the gzip reading path sees every
    // plain header the fuzzer produces.
    WriteGzip(WorkFile("packed.nii.gz"), data, size);
    Load(WorkFile("packed.nii.gz"));
    return 0;
}

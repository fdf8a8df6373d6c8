// DUFF files (plain or gzip-compressed) through the volume library's loader and a bit-volume read.
#include <memory>

#include "fuzz_support.h"
#include "vol3d/volumeloader.h"
#include "vol3d/vol3dquery.h"

namespace {

// A bit volume as the library writes it (always compressed), and its decompressed form.
void WriteBitVolume(const std::string& dir, int x, int y, int z)
{
    Vol3D<VBit> volume;
    if (!volume.setsize(x, y, z))
        return;
    for (int64_t i = 0; i < volume.elementCount(); ++i)
        volume.data()[i].word = 0x9E3779B9u * uint32_t(i + 1);
    const std::string name = dir + "/bits_" + std::to_string(x) + ".duff";
    if (volume.write(name))
        fuzz_support::WriteFile(name + ".plain", fuzz_support::ReadGzip(name));
}

// The library has no writer for 8- and 16-bit DUFF files; their header is its own record.
void WriteTypedSeed(const std::string& dir, int dataType, int elementBytes)
{
    DuffHeader header;
    header.setDataType(dataType);
    header.setDim(0, 3);
    header.setDim(1, 2);
    header.setDim(2, 2);
    header.setRes(0, 0.5f);
    fuzz_support::Bytes file(header.bytes(), header.bytes() + DuffHeader::size);
    for (int i = 0; i < 12 * elementBytes; ++i)
        file.push_back(static_cast<uint8_t>(i * 7));
    fuzz_support::WriteFile(dir + "/typed_" + std::to_string(dataType) + ".duff", file);
}

void WriteSeeds(const std::string& dir)
{
    WriteBitVolume(dir, 40, 3, 2);
    WriteBitVolume(dir, 7, 1, 1);
    WriteTypedSeed(dir, 0, 1);
    WriteTypedSeed(dir, 1, 2);
}

}  // namespace

NEURAKIT_FUZZ_SEED_WRITER(WriteSeeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = fuzz_support::TakeInput("in.duff", data, size);
    std::unique_ptr<Vol3DBase> loaded(VolumeLoader::load(path));
    Vol3D<VBit> bits;
    bits.read(fuzz_support::WorkFile("in"), KERV::Undetermined);
    return 0;
}

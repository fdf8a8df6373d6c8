// Volumes of the segmentation program through Load3dDataFile: the same input read as a ".3dm"
// file and as an Analyze pair (the 348-byte header followed by the image), the pair also as a
// label volume, and its placement read (ReadPlacement) and written with it.
#include "fuzz_support.h"
#include "img/ImgIO.h"

namespace {

void Fill(HeapMatrix3D<short>& volume, int depth, int height, int width)
{
    volume.SetDimension(depth, height, width);
    for (int z = 0; z < depth; ++z)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                volume(z, y, x) = static_cast<short>(x * 100 - y * 7 + z * 1000);
}

// A ".3dm" file and an Analyze pair written by Save3dDataFile.
void WriteSeeds(const std::string& dir)
{
    using namespace fuzz_support;
    HeapMatrix3D<short> volume;
    Fill(volume, 2, 3, 4);
    Save3dDataFile((dir + "/volume.3dm").c_str(), volume);
    const std::string base = WorkFile("pair");
    if (Save3dDataFile((base + ".img").c_str(), volume))
        WriteFile(dir + "/pair", Concatenate(ReadFile(base + ".hdr"), ReadFile(base + ".img")));
}

// The Analyze reader ends the process on a header it cannot use, as the segmentation program
// expects; such headers are found with the reader's own header routine and not read further.
bool HeaderIsReadable(const std::string& name)
{
    RGL_Fptrs pair;
    RGL_Key_info key;
    int flag[3] = {0, 0, 0};
    RGL_open_header(name.c_str(), &pair, &key, flag);
    const RGL_Error code = pair.errcode;
    pair.errcode = 0;
    RGL_close_header(&pair);
    return pair.errcode == 0 && (code == 0 || code == RGL_INFO_SIZE_ERROR);
}

}  // namespace

NEURAKIT_FUZZ_SEED_WRITER(WriteSeeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    HeapMatrix3D<short> volume;
    Load3dDataFile(fuzz_support::TakeInput("in.3dm", data, size).c_str(), volume);

    // The segmentation program reads its Analyze images uncompressed.
    const std::string pair = fuzz_support::TakeAnalyzePair("pair", data, size, false);
    if (HeaderIsReadable(pair + ".img")) {
        Load3dDataFile((pair + ".img").c_str(), volume);
        VoxelSizes placement;
        if (ReadPlacement((pair + ".img").c_str(), placement) && volume.size() > 0)
            SaveMatrix3DToImg(fuzz_support::WorkFile("placed.img").c_str(), volume, placement);
        HeapMatrix3D<short> labels;
        ReadLabelImgToMatrix3D((pair + ".img").c_str(), labels);
    }
    return 0;
}

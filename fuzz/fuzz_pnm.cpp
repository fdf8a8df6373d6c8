// PNM readers (grey and colour): any bytes read from a file into byte, int and double rasters
// and colour images,
// and the same body behind each of the four type lines so the pixel decoders are reached often.
// A refused file must leave the raster as it was; an accepted one must fill it.
#include <cstdlib>
#include <string>
#include <vector>

#include "Public/mcRaster.h"
#include "fuzz_support.h"

namespace {

void WriteSeeds(const std::string& dir)
{
    Raster<unsigned char> image(3, 4);
    for (int32_t k = 0; k < image.size(); ++k)
        image(k) = static_cast<unsigned char>(k * 21);
    for (int type : {2, 3, 5, 6})
        image.SavePpmPGm((dir + "/type" + std::to_string(type)).c_str(), type);
    fuzz_support::WriteFile(dir + "/comment",
                            fuzz_support::Bytes{'P', '5', '\n', '#', ' ', 'x', '\n', '1', ' ', '1',
                                                '\n', '2', '5', '5', '\n', 9});
}

template <class T>
void ReadFile(const std::string& path)
{
    Raster<T> raster(2, 3);
    raster.InitValue(T(7));
    raster.LoadPpmPGm(path.c_str());
    if (raster.size() <= 0)
        std::abort();
}

template <class T>
void ReadColourFile(const std::string& path)
{
    Raster_Color<T> image;
    image.SetDimension(2, 3);
    image.Zero();
    image.LoadPpmPGm(path.c_str());
    if (image.rows() != 2 || image.cols() != 3) {
        // An accepted file: every pixel readable, and the colour tables build.
        volatile int sink = 0;
        for (int32_t k = 0; k < image.size(); ++k)
            sink = sink + image.gray(k);
        if (image.size() <= 4096)
            image.CreateLUVspace();
    }
}

template <class T>
void ReadBytes(const std::vector<unsigned char>& bytes)
{
    Raster<T> raster(2, 3);
    raster.InitValue(T(7));
    const char* reason = pnm_detail::AssignPnm(raster, bytes);
    if (reason != nullptr && (raster.rows() != 2 || raster.cols() != 3 || raster(5) != T(7)))
        std::abort();
    if (reason == nullptr && raster.size() <= 0)
        std::abort();
}

}  // namespace

NEURAKIT_FUZZ_SEED_WRITER(WriteSeeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace fuzz_support;
    ClearWorkDir();
    WriteFile(WorkFile("in.pnm"), data, size);
    ReadFile<unsigned char>(WorkFile("in.pnm"));
    ReadFile<double>(WorkFile("in.pnm"));
    ReadColourFile<unsigned char>(WorkFile("in.pnm"));
    ReadColourFile<double>(WorkFile("in.pnm"));
    const std::vector<unsigned char> bytes(data, data + size);
    for (const char* magic : {"P2\n", "P3\n", "P5\n", "P6\n"}) {
        std::vector<unsigned char> typed(magic, magic + 3);
        typed.insert(typed.end(), bytes.begin(), bytes.end());
        ReadBytes<int32_t>(typed);
    }
    return 0;
}

// Analyze pairs through the registration library (RGL_load, RGL_load1 for 1-bit data and the
// threshold mapping): an input is the 348-byte header followed by the image, which is written
// gzip-compressed when it starts with the gzip magic.
#include <cstring>

#include "fuzz_support.h"
#include "registration/rgl_alloc.h"
#include "registration/rgl_analyze.h"

namespace {

RGL_Key_info Key(uint32_t bits, uint32_t x, uint32_t y, uint32_t z)
{
    RGL_Key_info key{};
    key.bits = bits;
    key.x_dim = x;
    key.y_dim = y;
    key.z_dim = z;
    key.x_size = 1.0;
    key.y_size = 0.75;
    key.z_size = 2.0;
    return key;
}

void WriteSeed(const std::string& dir, const std::string& name, const fuzz_support::Bytes& header,
               const fuzz_support::Bytes& image)
{
    fuzz_support::WriteFile(dir + "/" + name, fuzz_support::Concatenate(header, image));
}

// A 16-bit pair as RGL_save writes it, and headers of 8 and 1 bits by RGL_write_header.
void WriteSeeds(const std::string& dir)
{
    using namespace fuzz_support;
    const RGL_Key_info key = Key(16, 4, 3, 2);
    RGL_Pixels*** volume = RGL_create_vol3(key.x_dim, key.y_dim, key.z_dim);
    if (volume == nullptr)
        return;
    for (uint32_t i = 0; i < 24; ++i)
        volume[0][0][i] = static_cast<RGL_Pixels>(i * 2731);
    const std::string base = WorkFile("saved");
    if (RGL_save(volume, &key, base.c_str(), 1, "seed") == 0) {
        const Bytes image = ReadFile(base + ".img");
        WriteSeed(dir, "u16", ReadFile(base + ".hdr"), image);
        const std::string packed = WorkFile("packed.img.gz");
        WriteGzip(packed, image.data(), image.size());
        WriteSeed(dir, "u16_gz", ReadFile(base + ".hdr"), ReadFile(packed));
    }
    RGL_free_vol3(volume);

    const int flag8[3] = {0, 255, 0};
    const RGL_Key_info key8 = Key(8, 3, 2, 2);
    if (RGL_write_header(WorkFile("eight").c_str(), &key8, "seed", flag8) == 0)
        WriteSeed(dir, "u8", ReadFile(WorkFile("eight.hdr")), Bytes(12, 200));
    const int flag1[3] = {0, 1, 0};
    const RGL_Key_info key1 = Key(1, 3, 3, 2);
    if (RGL_write_header(WorkFile("one").c_str(), &key1, "seed", flag1) == 0)
        WriteSeed(dir, "bits", ReadFile(WorkFile("one.hdr")), Bytes{0x11, 0x01, 0x0E, 0x00});
}

}  // namespace

NEURAKIT_FUZZ_SEED_WRITER(WriteSeeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string base = fuzz_support::TakeAnalyzePair("in", data, size);
    RGL_Key_info stats{};
    RGL_Error code = 0;
    if (RGL_Pixels*** volume = RGL_load(base.c_str(), &stats, 1, &code))
        RGL_free_vol3(volume);
    RGL_map_value(base.c_str(), 100, &code);
    return 0;
}

// Reads one plane of an Analyze image onto the 16-bit scale.
#include "registration/rgl_analyze.h"
#include "registration/rgl_errors.h"
#include "registration/report_location.h"

#include "byteorder/byteorder.h"

namespace {

const char* const kUnit = "read_image";

// The 16-bit rule chosen by the header's glmin/glmax (not by the data).
enum class WordRule { FlipSign, DoublePositive, Unchanged };

WordRule word_rule(const int* flag)
{
    if (flag[0] < 0)
        return WordRule::FlipSign;
    if (flag[1] <= 32767)
        return WordRule::DoublePositive;
    return WordRule::Unchanged;
}

// Applies `map` to every word of the plane, byte-reversing first when asked.
template <class Map>
void map_each(RGL_Pixels* data, size_t count, bool reversed, Map map)
{
    if (reversed) {
        for (size_t i = 0; i < count; ++i)
            data[i] = map(byteorder::swapped(static_cast<uint16_t>(data[i])));
    } else {
        for (size_t i = 0; i < count; ++i)
            data[i] = map(data[i]);
    }
}

// Maps a plane of raw 16-bit words (already in `data`) in place.
void map_words(RGL_Pixels* data, size_t count, bool reversed, WordRule rule)
{
    switch (rule) {
    case WordRule::FlipSign:  // v + 32768 for the signed value v
        map_each(data, count, reversed,
                 [](uint16_t w) { return static_cast<uint16_t>(w ^ 0x8000u); });
        break;
    case WordRule::DoublePositive:  // negative values 0, others doubled
        map_each(data, count, reversed,
                 [](uint16_t w) { return static_cast<uint16_t>((w & 0x8000u) ? 0 : w << 1); });
        break;
    case WordRule::Unchanged:
        if (reversed)
            map_each(data, count, reversed, [](uint16_t w) { return w; });
        break;
    }
}

// Spreads a plane of bytes (read into the start of `data`) to b << 8, back to front so that
// no byte is overwritten before it is read.
void map_bytes(RGL_Pixels* data, size_t count)
{
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(data);
    for (size_t i = count; i-- > 0;) {
        const unsigned char byte = bytes[i];
        data[i] = static_cast<RGL_Pixels>(byte << 8);
    }
}

RGL_Error short_read()
{
    RGL_PRINT_LOCATION();
    std::puts("file read error");
    return RGL_READ_IMAGE_FILE_ERROR;
}

}  // namespace

RGL_Error RGL_read_image(RGL_Pixels* data, FILE** fp_img, const RGL_Key_info* stats,
                         const int* flag, float scale)
{
    if (data == nullptr || fp_img == nullptr || *fp_img == nullptr || scale <= 0) {
        RGL_PRINT_LOCATION();
        std::puts("programming error");
        return RGL_READIMAGE_CODING_ERROR;
    }
    const size_t count = size_t(stats->x_dim) * stats->y_dim;
    switch (stats->bits) {
    case 8:
        if (std::fread(data, 1, count, *fp_img) != count)
            return short_read();
        map_bytes(data, count);
        return 0;
    case 16:
        if (std::fread(data, 2, count, *fp_img) != count)
            return short_read();
        map_words(data, count, flag[2] == 1, word_rule(flag));
        return 0;
    default:
        RGL_PRINT_LOCATION();
        std::printf("cannot process %u bits/pixel in input image\n", stats->bits);
        return RGL_INFO_BITS_ERROR;
    }
}

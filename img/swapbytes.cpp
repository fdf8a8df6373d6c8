// Byte-order reversal of arrays of 2-, 4- or 8-byte elements.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "img/AnalyzeHeader.h"

void RGL_swapbytes(void* array, unsigned byte_pairs, unsigned elements)
{
    unsigned char* bytes = static_cast<unsigned char*>(array);
    if (byte_pairs == 1) {  // 16-bit values, the image data: a loop the compiler vectorises
        for (unsigned e = 0; e < elements; ++e, bytes += 2) {
            uint16_t v;
            std::memcpy(&v, bytes, 2);
            v = __builtin_bswap16(v);
            std::memcpy(bytes, &v, 2);
        }
        return;
    }
    const size_t width = 2 * static_cast<size_t>(byte_pairs);
    for (unsigned e = 0; e < elements; ++e, bytes += width)
        std::reverse(bytes, bytes + width);
}

// In-place byte-order reversal of an array of equal-sized elements.
#include "registration/rgl_volume.h"

#include <utility>

void RGL_swapbytes(void* array, const size_t byte_pairs, const size_t elements)
{
    const size_t width = 2 * byte_pairs;
    unsigned char* element = static_cast<unsigned char*>(array);
    for (size_t n = 0; n < elements; ++n, element += width)
        for (size_t j = 0; j < byte_pairs; ++j)
            std::swap(element[j], element[width - 1 - j]);
}

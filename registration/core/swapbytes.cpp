// In-place byte-order reversal of an array of equal-sized elements.
#include "registration/rgl_volume.h"

#include "byteorder/byteorder.h"

void RGL_swapbytes(void* array, const size_t byte_pairs, const size_t elements)
{
    const size_t width = 2 * byte_pairs;
    byteorder::swapComponents(array, width * elements, width);
}

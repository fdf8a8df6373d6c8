// Byte-order reversal of arrays of 2-, 4- or 8-byte elements.
#include "Public/ByteOrder.h"
#include "img/AnalyzeHeader.h"

void RGL_swapbytes(void* array, unsigned byte_pairs, unsigned elements)
{
    ReverseByteOrder(array, 2 * static_cast<size_t>(byte_pairs), elements);
}

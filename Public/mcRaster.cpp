// The compiled instances of the raster template.
#include "Public/mcRaster.h"

template class Raster<unsigned char>;
template class Raster<int32_t>;
template class Raster<float>;
template class Raster<double>;

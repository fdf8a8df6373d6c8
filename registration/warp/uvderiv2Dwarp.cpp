// Least-squares cost of a 2-D polynomial warp with interaction terms.
#include "registration/rgl_warpfit.h"
#include "warp/warp_cost.h"

RGL_DEFINE_WARP_COST(RGL_uvderiv2Dwarp, 2, true, false)

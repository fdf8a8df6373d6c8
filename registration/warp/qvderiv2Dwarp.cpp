// Least-squares cost of a 2-D polynomial warp without interaction terms.
#include "registration/rgl_warpfit.h"
#include "warp/warp_cost.h"

RGL_DEFINE_WARP_COST(RGL_qvderiv2Dwarp, 2, false, false)

// Least-squares cost of a 2-D polynomial warp without interaction terms;
// samples whose interpolation touches the lesion volume are left out.
#include "registration/rgl_warpfit.h"
#include "warp/warp_cost.h"

RGL_DEFINE_WARP_COST(RGL_qvderiv2Dlesion_warp, 2, false, true)

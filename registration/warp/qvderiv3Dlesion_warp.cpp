// Least-squares cost of a 3-D polynomial warp without interaction terms;
// samples whose interpolation touches the lesion volume are left out.
#include "registration/rgl_warpfit.h"
#include "warp/warp_cost.h"

RGL_DEFINE_WARP_COST(RGL_qvderiv3Dlesion_warp, 3, false, true)

// Reslicing of a volume through a 2-D polynomial warp, plane by plane: output plane k is
// sampled from input plane k.
#include <cstdio>

#include "registration/report_location.h"
#include "registration/rgl_errors.h"
#include "registration/rgl_interp.h"
#include "registration/rgl_warp.h"
#include "warp/warp_reslice.h"

namespace {
const char* const kUnit = "r_warp_2D";
}

RGL_Pixels*** RGL_r_warp_2D(RGL_Pixels*** volume, const RGL_Key_info* stats,
                            const RGL_Key_info* new_stats, double** es, double scale,
                            unsigned order, const unsigned* window, RGL_Interp2D interp2D,
                            RGL_Error* errcode)
{
    // The order is checked here, so that its message carries this unit's name and line; the
    // walk shared with the other dimension does the rest.
    if (order > RGL_MAX_WARP_ORDER) {
        RGL_PRINT_LOCATION();
        std::printf("Can't reslice polynomial of order %u\n", order);
        *errcode = RGL_POLYNOMIAL_ORDER_ERROR;
        return nullptr;
    }
    return rgl_warp::reslice_through_warp<2>(kUnit, volume, stats, new_stats, es, scale, order,
                                             window, interp2D, errcode);
}

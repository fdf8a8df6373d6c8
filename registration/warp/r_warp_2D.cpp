// Reslicing of a volume through a 2-D polynomial warp, plane by plane.
#include <cmath>
#include <cstdio>

#include "registration/report_location.h"
#include "registration/rgl_alloc.h"
#include "registration/rgl_errors.h"
#include "registration/rgl_warp.h"
#include "warp/warp_reslice.h"
#include "warp/warp_terms.h"

namespace {
const char* const kUnit = "r_warp_2D";
}

RGL_Pixels*** RGL_r_warp_2D(RGL_Pixels*** volume, const RGL_Key_info* stats,
                            const RGL_Key_info* new_stats, double** es, double scale,
                            unsigned order, const unsigned* window, RGL_Interp2D interp2D,
                            RGL_Error* errcode)
{
    using namespace rgl_warp;
    if (order > RGL_MAX_WARP_ORDER) {
        RGL_PRINT_LOCATION();
        std::printf("Can't reslice polynomial of order %u\n", order);
        *errcode = RGL_POLYNOMIAL_ORDER_ERROR;
        return nullptr;
    }
    const unsigned terms = RGL_warp_term_count(order, 2);
    WarpResliceBuffers buffers;
    if (!prepare_warp_reslice(kUnit, stats, new_stats, terms, true, buffers, errcode))
        return nullptr;

    const double pi = 2.0 * std::acos(0.0);
    const TermTable& table = terms_2D();
    double* dx = buffers.dx;
    for (unsigned k = 0; k < new_stats->z_dim; ++k) {
        for (unsigned j = 0; j < new_stats->y_dim; ++j) {
            RGL_Pixels* out_row = buffers.out[k][j];
            for (unsigned i = 0; i < new_stats->x_dim; ++i) {
                const double point[2] = {double(i), double(j)};
                term_values(table, terms, point, dx);
                double p[2];
                term_sums_2D(dx, es, terms, p);
                if (within_axis(p[0], stats->x_dim) && within_axis(p[1], stats->y_dim))
                    out_row[i] = interp2D(stats, volume, p[0], p[1], k, scale, window, pi);
            }
        }
    }
    RGL_free_1(dx);
    *errcode = 0;
    return buffers.out;
}

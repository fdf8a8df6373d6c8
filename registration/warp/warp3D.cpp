// Evaluation of a 3-D polynomial warp at one point.
#include "registration/rgl_errors.h"
#include "registration/rgl_warp.h"
#include "warp/warp_terms.h"

// Maps (i1, j1, k1) through the warp of the given order: the term values go into dx, and
// term_sums_3D combines them with es into i_new, j_new and k_new. An order above
// RGL_MAX_WARP_ORDER returns RGL_POLYNOMIAL_ORDER_ERROR and sets all three outputs to -10000;
// success returns 0.
RGL_Error RGL_warp3D(double** es, double i1, double j1, double k1, double* i_new, double* j_new,
                     double* k_new, unsigned order, double* dx)
{
    if (order > RGL_MAX_WARP_ORDER) {
        *i_new = *j_new = *k_new = -10000.0;
        return RGL_POLYNOMIAL_ORDER_ERROR;
    }
    const unsigned count = RGL_warp_term_count(order, 3);
    const double point[3] = {i1, j1, k1};
    rgl_warp::term_values(rgl_warp::terms_3D(), count, point, dx);
    double mapped[3];
    rgl_warp::term_sums_3D(dx, es, count, mapped);
    *i_new = mapped[0];
    *j_new = mapped[1];
    *k_new = mapped[2];
    return 0;
}

// Evaluation of a 2-D polynomial warp at one point.
#include "registration/rgl_errors.h"
#include "registration/rgl_warp.h"
#include "warp/warp_terms.h"

// Maps (i1, j1) through the warp of the given order: the term values go into dx, and term_sums_2D
// combines them with es into i_new and j_new. An order above RGL_MAX_WARP_ORDER returns
// RGL_POLYNOMIAL_ORDER_ERROR and sets both outputs to -10000; success returns 0.
RGL_Error RGL_warp2D(double** es, double i1, double j1, double* i_new, double* j_new,
                     unsigned order, double* dx)
{
    if (order > RGL_MAX_WARP_ORDER) {
        *i_new = *j_new = -10000.0;
        return RGL_POLYNOMIAL_ORDER_ERROR;
    }
    const unsigned count = RGL_warp_term_count(order, 2);
    const double point[2] = {i1, j1};
    rgl_warp::term_values(rgl_warp::terms_2D(), count, point, dx);
    double mapped[2];
    rgl_warp::term_sums_2D(dx, es, count, mapped);
    *i_new = mapped[0];
    *j_new = mapped[1];
    return 0;
}

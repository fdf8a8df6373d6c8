// 15-point Kronrod rule with the embedded 7-point Gauss rule over one interval.
#include <algorithm>
#include <cmath>

#include "registration/rgl_numerics.h"

namespace {

// Kronrod abscissae from the outermost inwards, ending with the centre; the odd-numbered ones
// (1, 3, 5) are the Gauss abscissae.
const double kXgk[8] = {0.991455371120812639206854697526329, 0.949107912342758524526189684047851,
                        0.864864423359769072789712788640926, 0.741531185599394439863864773280788,
                        0.586087235467691130294144845693013, 0.405845151377397166906606412076961,
                        0.207784955007898467600689403773245, 0.000000000000000000000000000000000};
// Kronrod weights.
const double kWgk[8] = {0.022935322010529224963732008058970, 0.063092092629978553290700663189204,
                        0.104790010322250183839876322541518, 0.140653259715525918745189590510238,
                        0.169004726639267902826583426598550, 0.190350578064785409913256402421014,
                        0.204432940075298892414161999234649, 0.209482141084727828012999174891714};
// Gauss weights, the last for the centre.
const double kWg[4] = {0.129484966168869693270611432679082, 0.279705391489276667901467771423780,
                       0.381830050505118944950369775488975, 0.417959183673469387755102040816327};

}  // namespace

void RGL_dqk15(fnptr* f, const double a, const double b, double* result, double* abserr,
               double* resabs, double* resasc)
{
    const double epmach = RGL_d1mach(4);
    const double uflow = RGL_d1mach(1);
    // centr and hlgth map the nodes on [-1, 1] onto [a, b]; if b < a, hlgth is negative and
    // negates the result, while dhlgth keeps resabs and resasc non-negative.
    const double centr = 0.5 * (a + b);
    const double hlgth = 0.5 * (b - a);
    const double dhlgth = std::fabs(hlgth);

    // The centre is a node of both rules, weighted by kWg[3] and kWgk[7].
    const double fc = f(centr);
    double resg = fc * kWg[3];
    double resk = fc * kWgk[7];
    double sum_abs = std::fabs(resk);
    double fv1[7];
    double fv2[7];
    // Gauss nodes first, then the remaining Kronrod nodes.
    auto add_pair = [&](int node) {
        const double absc = hlgth * kXgk[node];
        const double f1 = f(centr - absc);
        const double f2 = f(centr + absc);
        fv1[node] = f1;
        fv2[node] = f2;
        const double fsum = f1 + f2;
        resk += kWgk[node] * fsum;
        sum_abs += kWgk[node] * (std::fabs(f1) + std::fabs(f2));
        return fsum;
    };
    // Nodes 1, 3 and 5 serve both rules; the four loop calls below cover nodes 0, 2, 4 and 6, for
    // 1 + 2 * 7 = 15 evaluations.
    for (int j = 0; j < 3; ++j)
        resg += kWg[j] * add_pair(2 * j + 1);
    for (int j = 0; j < 4; ++j)
        add_pair(2 * j);

    // The Kronrod weights sum to 2, so half of resk is the mean of f; sum_dev weighs each value's
    // distance from that mean.
    const double reskh = resk * 0.5;
    double sum_dev = kWgk[7] * std::fabs(fc - reskh);
    for (int j = 0; j < 7; ++j)
        sum_dev += kWgk[j] * (std::fabs(fv1[j] - reskh) + std::fabs(fv2[j] - reskh));

    *result = resk * hlgth;
    *resabs = sum_abs * dhlgth;
    *resasc = sum_dev * dhlgth;
    // The raw error, Kronrod minus Gauss, is rescaled to resasc * min(1, (200 err / resasc)^1.5);
    // for example err / resasc = 0.001 gives 0.2^1.5, about 0.089 resasc.
    double err = std::fabs((resk - resg) * hlgth);
    if (*resasc != 0.0 && err != 0.0) {
        const double root = std::sqrt(200.0 * err / *resasc);
        err = *resasc * std::min(1.0, root * root * root);
    }
    // The error never falls below 50 epsilon times resabs, unless resabs is so small that this
    // floor would underflow.
    if (*resabs > uflow / (50.0 * epmach))
        err = std::max(epmach * 50.0 * *resabs, err);
    *abserr = err;
}

// Globally adaptive integration over a finite interval: the subinterval with the largest error
// estimate is bisected until the error sum meets the requested accuracy.
#include <algorithm>
#include <cmath>

#include "registration/rgl_numerics.h"

double RGL_dqage(fnptr* f, const double a, const double b, const double epsabs, const double epsrel,
                 const unsigned int limit, double* abserr, unsigned int* neval, unsigned int* ier,
                 double* alist, double* blist, double* rlist, double* elist, unsigned int* iord,
                 unsigned int* last)
{
    // epmach is the double epsilon and uflow the smallest normal double; both feed the roundoff
    // and too-small-interval tests below.
    const double epmach = RGL_d1mach(4);
    const double uflow = RGL_d1mach(1);

    *ier = 0;
    *neval = 0;
    *abserr = 0.0;
    *last = limit;  // stands for an empty list
    // Lists without room for one entry cannot be used at all.
    if (limit == 0) {
        *ier = 6;
        return 0.0;
    }
    alist[0] = a;
    blist[0] = b;
    rlist[0] = 0.0;
    elist[0] = 0.0;
    iord[0] = limit;
    // With no absolute tolerance, a relative one below 50 epsilon (50 * 2.22e-16, about 1.1e-14)
    // cannot be met and is refused with ier 6.
    if (epsabs <= 0.0 && epsrel < std::max(50.0 * epmach, 0.5e-28)) {
        *ier = 6;
        return 0.0;
    }

    // First approximation over the whole interval.
    double result = 0.0;
    double defabs = 0.0;
    double resasc = 0.0;
    RGL_dqk15(f, a, b, &result, abserr, &defabs, &resasc);
    double errbnd = std::max(epsabs, epsrel * std::fabs(result));
    *last = 0;
    rlist[0] = result;
    elist[0] = *abserr;
    iord[0] = 0;
    // ier 2: the error is already at roundoff level (within 50 epsilon of the integral of |f|) yet
    // still above the bound.
    if (*abserr <= 50.0 * epmach * defabs && *abserr > errbnd)
        *ier = 2;
    if (limit == 1)
        *ier = 1;
    // Stop after the first rule if a flag was set, if the bound is met while abserr differs from
    // resasc, or if the error is exactly zero; one rule costs 15 evaluations.
    if (*ier != 0 || (*abserr <= errbnd && *abserr != resasc) || *abserr == 0.0) {
        *neval = 15;
        return result;
    }

    double errmax = *abserr;
    unsigned maxerr = 0;
    unsigned nrmax = 0;
    double area = result;
    double errsum = *abserr;
    unsigned iroff1 = 0;
    unsigned iroff2 = 0;
    unsigned bisections = 0;

    // Each pass replaces subinterval maxerr by its two halves, the second stored at index cur, so
    // entries 0 ... cur always partition [a, b].
    for (unsigned cur = 1; cur < limit; ++cur) {
        *last = cur;
        // Bisect the subinterval with the largest error estimate.
        const double a1 = alist[maxerr];
        const double b1 = 0.5 * (alist[maxerr] + blist[maxerr]);
        const double a2 = b1;
        const double b2 = blist[maxerr];
        double area1, error1, resabs1, defab1;
        double area2, error2, resabs2, defab2;
        RGL_dqk15(f, a1, b1, &area1, &error1, &resabs1, &defab1);
        RGL_dqk15(f, a2, b2, &area2, &error2, &resabs2, &defab2);
        ++bisections;

        const double area12 = area1 + area2;
        const double erro12 = error1 + error2;
        // Running totals: the bisected interval's old error and area are taken out and the two
        // halves' sums put in.
        errsum = errsum + erro12 - errmax;
        area = area + area12 - rlist[maxerr];
        // Stalls are counted only when neither half's error equals its resasc; iroff1 counts sums
        // that moved less than 1e-5 relatively while the error fell by under 1%, iroff2 errors
        // that grew after ten subintervals.
        if (defab1 != error1 && defab2 != error2) {
            if (std::fabs(rlist[maxerr] - area12) <= 1e-5 * std::fabs(area12) &&
                erro12 >= 0.99 * errmax)
                ++iroff1;
            if (cur > 9 && erro12 > errmax)
                ++iroff2;
        }
        rlist[maxerr] = area1;
        rlist[cur] = area2;
        errbnd = std::max(epsabs, epsrel * std::fabs(area));
        if (errsum > errbnd) {
            if (iroff1 >= 6 || iroff2 >= 20)
                *ier = 2;
            if (cur == limit - 1)
                *ier = 1;
            // ier 3 when the interval is too narrow to bisect further: its ends agree to about 100
            // epsilon relative to their size.
            if (std::max(std::fabs(a1), std::fabs(b2)) <=
                (1.0 + 100.0 * epmach) * (std::fabs(a2) + 1000.0 * uflow))
                *ier = 3;
        }
        // The half with the larger error keeps the index maxerr (the left one on a tie).
        if (error2 > error1) {
            alist[maxerr] = a2;
            alist[cur] = a1;
            blist[cur] = b1;
            rlist[maxerr] = area2;
            rlist[cur] = area1;
            elist[maxerr] = error2;
            elist[cur] = error1;
        } else {
            alist[cur] = a2;
            blist[maxerr] = b1;
            blist[cur] = b2;
            elist[maxerr] = error1;
            elist[cur] = error2;
        }
        // Reorders iord and sets maxerr and errmax to the next interval to bisect.
        RGL_dqpsrt(limit, cur, &maxerr, &errmax, elist, iord, &nrmax);
        if (*ier != 0 || errsum <= errbnd)
            break;
    }

    result = 0.0;
    // The result is summed again from rlist over 0 ... last instead of being taken from the
    // running area.
    for (unsigned k = 0; k <= *last; ++k)
        result += rlist[k];
    *abserr = errsum;
    *neval = 30 * bisections + 15;
    return result;
}

// Ordering of the subinterval list of the adaptive quadrature by decreasing error estimate.
#include "registration/rgl_numerics.h"

void RGL_dqpsrt(const unsigned int limit, const unsigned int last, unsigned int* maxerr,
                double* ermax, const double* elist, unsigned int* iord, unsigned int* nrmax)
{
    if (last <= 1) {
        iord[0] = 0;
        iord[1] = 1;
    } else {
        // The bisected subinterval (maxerr, now holding the half with the larger error) and the
        // new one (last) are inserted into the descending list. Only as many entries as can
        // still be bisected are kept in order: positions 0 ... top.
        const double errmax = elist[*maxerr];
        unsigned nr = *nrmax;
        while (nr > 0 && errmax > elist[iord[nr - 1]]) {
            iord[nr] = iord[nr - 1];
            --nr;
        }
        *nrmax = nr;
        const unsigned top = last > limit / 2 + 1 ? limit + 1 - last : last;

        // maxerr moves down past every larger entry.
        unsigned pos = nr + 1;
        while (pos < top && errmax < elist[iord[pos]]) {
            iord[pos - 1] = iord[pos];
            ++pos;
        }
        iord[pos - 1] = *maxerr;
        // last goes in below maxerr, above the first entry it is not smaller than; the
        // lowest entry is pushed out at the bottom.
        const double errmin = elist[last];
        unsigned slot = top;
        while (slot > pos && errmin >= elist[iord[slot - 1]]) {
            iord[slot] = iord[slot - 1];
            --slot;
        }
        iord[slot] = last;
    }
    *maxerr = iord[*nrmax];
    *ermax = elist[*maxerr];
}

// Plan of the complex transform: factor table and twiddle table.
#include "numerics/fft_kernels.h"
#include "numerics/fft_stages.h"
#include "registration/rgl_numerics.h"

void RGL_cffti1(const unsigned int n, double* wa, unsigned int* ifac)
{
    static const unsigned kComplexTrialOrder[] = {3, 4, 2, 5};
    rgl_fft::factorize(n, kComplexTrialOrder, 4, ifac);
    const unsigned nf = ifac[1];
    // For every factor: ip - 1 blocks of ido complex pairs, pair fi of block j holding the
    // angle fi * j * l1 * 2 pi / n. Each block starts with (1, 0); the block's pair ido is
    // written too and becomes the first pair of the next block. For radices above 5 the first
    // pair is replaced by that pair ido (the angle 2 pi j / ip), which gives the general stage
    // its table of roots of unity.
    const double argh = rgl_fft::kTwoPi / static_cast<double>(n);
    unsigned pos = 0;  // index of the current block's first pair (in doubles)
    unsigned l1 = 1;
    for (unsigned k1 = 0; k1 < nf; ++k1) {
        const unsigned ip = ifac[k1 + 2];
        const unsigned l2 = l1 * ip;
        const unsigned ido = n / l2;
        unsigned ld = 0;
        for (unsigned j = 1; j < ip; ++j) {
            const unsigned first = pos;
            wa[pos] = 1.0;
            wa[pos + 1] = 0.0;
            ld += l1;
            const double argld = static_cast<double>(ld) * argh;
            double fi = 0.0;
            for (unsigned p = 1; p <= ido; ++p) {
                pos += 2;
                fi += 1.0;
                const double arg = fi * argld;
                wa[pos] = std::cos(arg);
                wa[pos + 1] = std::sin(arg);
            }
            if (ip > 5) {
                wa[first] = wa[pos];
                wa[first + 1] = wa[pos + 1];
            }
        }
        l1 = l2;
    }
}

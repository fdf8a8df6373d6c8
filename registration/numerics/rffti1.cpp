// Plan of the real transform: factor table and twiddle table.
#include "numerics/fft_kernels.h"
#include "numerics/fft_stages.h"
#include "registration/rgl_numerics.h"

void RGL_rffti1(const unsigned int n, double* wa, unsigned int* ifac)
{
    static const unsigned kRealTrialOrder[] = {4, 2, 3, 5};
    rgl_fft::factorize(n, kRealTrialOrder, 4, ifac);
    const unsigned nf = ifac[1];
    if (nf < 2)
        return;
    // For each factor but the last (whose stage has ido = 1 and needs no twiddles): ip - 1
    // blocks of ido doubles, block j holding the pairs cos, sin of fi * j * l1 * 2 pi / n for
    // fi = 1 ... (ido - 1) / 2.
    const double argh = rgl_fft::kTwoPi / static_cast<double>(n);
    unsigned offset = 0;
    unsigned l1 = 1;
    for (unsigned k1 = 0; k1 + 1 < nf; ++k1) {
        const unsigned ip = ifac[k1 + 2];
        const unsigned l2 = l1 * ip;
        const unsigned ido = n / l2;
        unsigned ld = 0;
        for (unsigned j = 1; j < ip; ++j) {
            ld += l1;
            const double argld = static_cast<double>(ld) * argh;
            double fi = 0.0;
            for (unsigned pair = 0; 2 * pair + 2 < ido; ++pair) {
                fi += 1.0;
                const double arg = fi * argld;
                wa[offset + 2 * pair] = std::cos(arg);
                wa[offset + 2 * pair + 1] = std::sin(arg);
            }
            offset += ido;
        }
        l1 = l2;
    }
}

// Forward real transform: the stages from the last factor to the first.
#include <cstddef>
#include <cstring>

#include "numerics/fft_kernels.h"
#include "numerics/fft_stages.h"
#include "registration/rgl_numerics.h"

void RGL_rfftf1(const unsigned int n, double* c, double* ch, const double* wa,
                const unsigned int* ifac)
{
    if (n < 2)
        return;
    const unsigned nf = ifac[1];
    bool in_ch = false;
    unsigned l2 = n;
    size_t iw = n - 1;  // the stages use n - 1 twiddle doubles in all, the last factor's first
    for (unsigned k1 = 0; k1 < nf; ++k1) {
        const unsigned ip = ifac[nf - k1 + 1];
        const unsigned l1 = l2 / ip;
        const unsigned ido = n / l2;
        iw -= static_cast<size_t>(ip - 1) * ido;
        double* src = in_ch ? ch : c;
        double* dst = in_ch ? c : ch;
        if (rgl_fft::run_real_stage(rgl_fft::kForward, ip, ido, l1, src, dst, wa + iw))
            in_ch = !in_ch;
        l2 = l1;
    }
    if (in_ch)
        std::memcpy(c, ch, static_cast<size_t>(n) * sizeof(double));
}

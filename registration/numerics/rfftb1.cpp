// Backward real transform (Fourier synthesis): the stages from the first factor to the last.
#include <cstddef>
#include <cstring>

#include "numerics/fft_kernels.h"
#include "numerics/fft_stages.h"
#include "registration/rgl_numerics.h"

// The number of stages is ifac[1], and the factors follow from ifac[2] on; they are taken here
// from first to last. When nf is 0, c is left as it is.
void RGL_rfftb1(const unsigned int n, double* c, double* ch, const double* wa,
                const unsigned int* ifac)
{
    const unsigned nf = ifac[1];
    if (nf == 0)
        return;
    // in_ch says which buffer holds the current data. It flips only when a stage reports that it
    // wrote into dst, so the copy at the end is needed only after an odd number of such stages.
    bool in_ch = false;
    unsigned l1 = 1;
    size_t iw = 0;
    for (unsigned k1 = 0; k1 < nf; ++k1) {
        const unsigned ip = ifac[k1 + 2];
        const unsigned l2 = ip * l1;
        const unsigned ido = n / l2;
        double* src = in_ch ? ch : c;
        double* dst = in_ch ? c : ch;
        if (rgl_fft::run_real_stage(rgl_fft::kBackward, ip, ido, l1, src, dst, wa + iw))
            in_ch = !in_ch;
        // Each stage uses (ip - 1) * ido twiddle doubles, stored one stage after another in factor
        // order.
        iw += static_cast<size_t>(ip - 1) * ido;
        l1 = l2;
    }
    if (in_ch)
        std::memcpy(c, ch, static_cast<size_t>(n) * sizeof(double));
}

// Dispatch of the FFT stages by radix, shared by the transform drivers.
#include <cstddef>
#include <cstring>

#include "numerics/fft_kernels.h"
#include "numerics/fft_stages.h"

namespace rgl_fft {

// Returns whether the stage left its result in dst: always for radix 2 to 5, and for the general
// real stage only when ido is 1.
bool run_real_stage(double direction, unsigned ip, unsigned ido, unsigned l1, double* src,
                    double* dst, const double* wa)
{
    const bool forward = direction == kForward;
    const double* w1 = wa;
    // Block j of a stage's plan starts j * ido doubles past wa; stages of lower radix ignore the
    // later blocks.
    const double* w2 = wa + ido;
    const double* w3 = wa + 2 * static_cast<size_t>(ido);
    const double* w4 = wa + 3 * static_cast<size_t>(ido);
    switch (ip) {
    case 2:
        forward ? RGL_radf2(ido, l1, src, dst, w1) : RGL_radb2(ido, l1, src, dst, w1);
        return true;
    case 3:
        forward ? RGL_radf3(ido, l1, src, dst, w1, w2) : RGL_radb3(ido, l1, src, dst, w1, w2);
        return true;
    case 4:
        forward ? RGL_radf4(ido, l1, src, dst, w1, w2, w3)
                : RGL_radb4(ido, l1, src, dst, w1, w2, w3);
        return true;
    case 5:
        forward ? RGL_radf5(ido, l1, src, dst, w1, w2, w3, w4)
                : RGL_radb5(ido, l1, src, dst, w1, w2, w3, w4);
        return true;
    default:
        forward ? RGL_radfg(ido, ip, l1, ido * l1, src, src, src, dst, dst, wa)
                : RGL_radbg(ido, ip, l1, ido * l1, src, src, src, dst, dst, wa);
        return ido == 1;
    }
}

namespace {

// Complex stage of radix ip; returns true when the result is in dst.
bool run_complex_stage(double direction, unsigned ip, unsigned ido, unsigned l1, double* src,
                       double* dst, const double* wa)
{
    const bool forward = direction == kForward;
    const double* w1 = wa;
    const double* w2 = wa + ido;
    const double* w3 = wa + 2 * static_cast<size_t>(ido);
    const double* w4 = wa + 3 * static_cast<size_t>(ido);
    switch (ip) {
    case 2:
        forward ? RGL_passf2(ido, l1, src, dst, w1) : RGL_passb2(ido, l1, src, dst, w1);
        return true;
    case 3:
        forward ? RGL_passf3(ido, l1, src, dst, w1, w2) : RGL_passb3(ido, l1, src, dst, w1, w2);
        return true;
    case 4:
        forward ? RGL_passf4(ido, l1, src, dst, w1, w2, w3)
                : RGL_passb4(ido, l1, src, dst, w1, w2, w3);
        return true;
    case 5:
        forward ? RGL_passf5(ido, l1, src, dst, w1, w2, w3, w4)
                : RGL_passb5(ido, l1, src, dst, w1, w2, w3, w4);
        return true;
    default: {
        unsigned nac = 0;
        forward ? RGL_passf(&nac, ido, ip, l1, ido * l1, src, src, src, dst, dst, wa)
                : RGL_passb(&nac, ido, ip, l1, ido * l1, src, src, src, dst, dst, wa);
        // The general stage reports through nac where it left its output: nonzero means dst.
        return nac != 0;
    }
    }
}

}  // namespace

// ifac[1] holds the number of factors and ifac[2] onward the radices; stages ping-pong between c
// and ch, with in_ch tracking where the current data lies.
void complex_transform(unsigned n, double* c, double* ch, const double* wa, const unsigned* ifac,
                       double direction)
{
    const unsigned nf = ifac[1];
    // With no factors c is left as it is.
    if (nf == 0)
        return;
    bool in_ch = false;
    unsigned l1 = 1;
    size_t iw = 0;
    for (unsigned k1 = 0; k1 < nf; ++k1) {
        const unsigned ip = ifac[k1 + 2];
        const unsigned l2 = ip * l1;
        // ido counts doubles; for example, a first factor 3 of n = 12 gives l2 = 3 and ido = 8,
        // and iw then advances by 2 * 8 = 16 doubles, matching the plan's layout.
        const unsigned ido = 2 * (n / l2);
        double* src = in_ch ? ch : c;
        double* dst = in_ch ? c : ch;
        if (run_complex_stage(direction, ip, ido, l1, src, dst, wa + iw))
            in_ch = !in_ch;
        iw += static_cast<size_t>(ip - 1) * ido;
        l1 = l2;
    }
    // If the last stage ended in ch, its 2n doubles are copied back, so callers always find the
    // result in c.
    if (in_ch)
        std::memcpy(c, ch, 2 * static_cast<size_t>(n) * sizeof(double));
}

}  // namespace rgl_fft

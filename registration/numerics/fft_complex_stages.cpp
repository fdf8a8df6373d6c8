// Stages of the complex transforms (self-sorting decimation in frequency): for every output
// column j of a stage, a length-ip DFT over the inputs m followed by the twiddle
// exp(sign * 2 pi i * j * point / (points * ip)). The sign is -1 forward and +1 backward.
#include <cassert>
#include <cstddef>

#include "numerics/fft_kernels.h"
#include "numerics/fft_stages.h"

namespace {

using namespace rgl_fft;

// Complex point `point` of column (m, k) in the layout (points, ip, l1) or (points, l1, ip).
inline size_t point_offset(unsigned points, unsigned inner, unsigned inner_count, unsigned outer,
                           unsigned point)
{
    // Offsets count doubles, two per complex point; widening to size_t before multiplying keeps
    // large products from wrapping, e.g. points 3, inner 1, inner_count 4, outer 2 and point 0
    // give 2 * 3 * (1 + 8) = 54.
    return 2 * (point +
                static_cast<size_t>(points) * (inner + static_cast<size_t>(inner_count) * outer));
}

inline Cplx load(const double* c, size_t at)
{
    return {c[at], c[at + 1]};
}
inline void put(double* c, size_t at, Cplx z)
{
    c[at] = z.re;
    c[at + 1] = z.im;
}

// Twiddle of complex point `point` in a block of the plan, conjugated forward.
inline Cplx twiddle(const double* block, unsigned point, double sign)
{
    // The plan stores cos and sin; with the forward sign -1 the imaginary part is negated, giving
    // the conjugate twiddle.
    return {block[2 * point], sign * block[2 * point + 1]};
}

// Inputs are read in the layout (points, IP, l1) and outputs written in (points, l1, IP); wa[j -
// 1] holds the twiddle block of output column j.
template <unsigned IP>
void pass(unsigned ido, unsigned l1, const double* cc, double* ch, const double* const* wa,
          double sign)
{
    // ido counts doubles, so a column holds ido / 2 complex points.
    const unsigned points = ido / 2;
    const SmallDft<IP> dft;
    Cplx t[IP];
    Cplx z[IP];
    for (unsigned k = 0; k < l1; ++k) {
        for (unsigned i = 0; i < points; ++i) {
            for (unsigned m = 0; m < IP; ++m)
                t[m] = load(cc, point_offset(points, m, IP, k, i));
            dft.run(t, z, sign);
            put(ch, point_offset(points, k, l1, 0, i), z[0]);
            for (unsigned j = 1; j < IP; ++j) {
                // Point 0 of every block is (1, 0) in the plan, so its multiply is skipped.
                const Cplx v = i == 0 ? z[j] : product(twiddle(wa[j - 1], i, sign), z[j]);
                put(ch, point_offset(points, k, l1, j, i), v);
            }
        }
    }
}

// Any odd radix above 5. The DFT pairs the inputs m and ip - m; its roots exp(2 pi i q / ip)
// are the first pairs of the plan's blocks, which the plan fills for such radices.
void general_pass(unsigned* nac, unsigned ido, unsigned ip, unsigned l1, double* cc, double* ch,
                  const double* wa, double sign)
{
    assert(ip > 5 && ip % 2 == 1);
    const unsigned points = ido / 2;
    const unsigned pairs = (ip - 1) / 2;
    // Index q is reduced mod ip, and r = 0 gives 1; otherwise the root is the first pair of block
    // r - 1, each block ido doubles long; e.g. ip = 7, j = 3 and m = 4 give q = 12 and r = 5, so
    // block 4.
    auto root = [&](unsigned long long q) -> Cplx {
        const unsigned r = static_cast<unsigned>(q % ip);
        if (r == 0)
            return {1.0, 0.0};
        return {wa[static_cast<size_t>(r - 1) * ido], wa[static_cast<size_t>(r - 1) * ido + 1]};
    };
    for (unsigned k = 0; k < l1; ++k) {
        for (unsigned i = 0; i < points; ++i) {
            auto input = [&](unsigned m) { return load(cc, point_offset(points, m, ip, k, i)); };
            for (unsigned j = 0; j <= pairs; ++j) {
                Cplx sum_cos = input(0);
                Cplx sum_sin = {0.0, 0.0};
                for (unsigned m = 1; m <= pairs; ++m) {
                    const Cplx w = root(static_cast<unsigned long long>(j) * m);
                    const Cplx tm = input(m);
                    const Cplx tmirror = input(ip - m);
                    // Inputs m and ip - m share the cosine of their root and have opposite sines,
                    // so sums and differences halve the multiplications.
                    sum_cos = sum_cos + scaled(tm + tmirror, w.re);
                    sum_sin = sum_sin + scaled(tm - tmirror, w.im);
                }
                // Output ip - j differs from output j only in the sign in front of the sine sum,
                // so both are written from one pass over m.
                put(ch, point_offset(points, k, l1, j, i), sum_cos + times_i(sum_sin, sign));
                if (j > 0)
                    put(ch, point_offset(points, k, l1, ip - j, i),
                        sum_cos + times_i(sum_sin, -sign));
            }
        }
    }
    // With one point per column every twiddle is 1, so the result stays in ch and nac = 1 tells
    // the driver so; otherwise nac = 0 means it is back in cc.
    if (points == 1) {
        *nac = 1;
        return;
    }
    // Twiddles applied on the way back into cc, in the same layout.
    for (unsigned j = 0; j < ip; ++j) {
        // Column 0 uses no twiddle, so its block pointer is never read.
        const double* block = wa + static_cast<size_t>(j == 0 ? 0 : j - 1) * ido;
        for (unsigned k = 0; k < l1; ++k)
            for (unsigned i = 0; i < points; ++i) {
                const size_t at = point_offset(points, k, l1, j, i);
                const Cplx v = load(ch, at);
                put(cc, at, j == 0 || i == 0 ? v : product(twiddle(block, i, sign), v));
            }
    }
    *nac = 0;
}

}  // namespace

// Each wrapper gathers the per-column twiddle blocks into an array and runs the fixed-radix stage
// with the forward sign.
void RGL_passf2(const unsigned int ido, const unsigned int l1, const double* cc, double* ch,
                const double* wa1)
{
    const double* wa[] = {wa1};
    pass<2>(ido, l1, cc, ch, wa, kForward);
}

void RGL_passf3(const unsigned int ido, const unsigned int l1, const double* cc, double* ch,
                const double* wa1, const double* wa2)
{
    const double* wa[] = {wa1, wa2};
    pass<3>(ido, l1, cc, ch, wa, kForward);
}

void RGL_passf4(const unsigned int ido, const unsigned int l1, const double* cc, double* ch,
                const double* wa1, const double* wa2, const double* wa3)
{
    const double* wa[] = {wa1, wa2, wa3};
    pass<4>(ido, l1, cc, ch, wa, kForward);
}

void RGL_passf5(const unsigned int ido, const unsigned int l1, const double* cc, double* ch,
                const double* wa1, const double* wa2, const double* wa3, const double* wa4)
{
    const double* wa[] = {wa1, wa2, wa3, wa4};
    pass<5>(ido, l1, cc, ch, wa, kForward);
}

void RGL_passf(unsigned int* nac, const unsigned int ido, const unsigned int ip,
               const unsigned int l1, const unsigned int idl1, double* cc, double* c1, double* c2,
               double* ch, double* ch2, const double* wa)
{
    // Only the aliased arrangement that the driver passes is accepted: c1 and c2 are cc, ch2 is
    // ch, and idl1 is ido * l1.
    assert(c1 == cc && c2 == cc && ch2 == ch && idl1 == ido * l1);
    general_pass(nac, ido, ip, l1, cc, ch, wa, kForward);
}

// Backward wrappers differ from the forward ones only in the +1 sign.
void RGL_passb2(const unsigned int ido, const unsigned int l1, const double* cc, double* ch,
                const double* wa1)
{
    const double* wa[] = {wa1};
    pass<2>(ido, l1, cc, ch, wa, kBackward);
}

void RGL_passb3(const unsigned int ido, const unsigned int l1, const double* cc, double* ch,
                const double* wa1, const double* wa2)
{
    const double* wa[] = {wa1, wa2};
    pass<3>(ido, l1, cc, ch, wa, kBackward);
}

void RGL_passb4(const unsigned int ido, const unsigned int l1, const double* cc, double* ch,
                const double* wa1, const double* wa2, const double* wa3)
{
    const double* wa[] = {wa1, wa2, wa3};
    pass<4>(ido, l1, cc, ch, wa, kBackward);
}

void RGL_passb5(const unsigned int ido, const unsigned int l1, const double* cc, double* ch,
                const double* wa1, const double* wa2, const double* wa3, const double* wa4)
{
    const double* wa[] = {wa1, wa2, wa3, wa4};
    pass<5>(ido, l1, cc, ch, wa, kBackward);
}

void RGL_passb(unsigned int* nac, const unsigned int ido, const unsigned int ip,
               const unsigned int l1, const unsigned int idl1, double* cc, double* c1, double* c2,
               double* ch, double* ch2, const double* wa)
{
    assert(c1 == cc && c2 == cc && ch2 == ch && idl1 == ido * l1);
    general_pass(nac, ido, ip, l1, cc, ch, wa, kBackward);
}

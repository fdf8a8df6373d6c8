// Stages of the real transforms. A forward stage combines ip packed spectra of length ido
// (the decimated subsequences z[j + ip*t]) into the packed spectrum of length ido*ip:
//   Z[s] = sum_j exp(-2 pi i j s / (ido*ip)) * Y_j[s mod ido];
// for each sub-spectrum bin r this is a twiddle exp(-2 pi i j r / (ido*ip)) followed by a
// length-ip DFT over j, whose outputs are the bins r + ido*m. A backward stage is the exact
// reverse: a length-ip inverse DFT over the bins r + ido*m followed by the conjugate twiddle.
#include <cassert>
#include <cstddef>

#include "numerics/fft_kernels.h"
#include "numerics/fft_stages.h"

namespace {

using namespace rgl_fft;

// Start of the sub-spectrum (k, j) in the layout (ido, l1, ip).
inline size_t column_offset(unsigned ido, unsigned l1, unsigned k, unsigned j)
{
    return static_cast<size_t>(ido) * (k + static_cast<size_t>(l1) * j);
}

// Complex bin r of a packed spectrum (0 < 2r < its length).
inline Cplx sub_bin(const double* column, unsigned r)
{
    return {column[2 * r - 1], column[2 * r]};
}

inline void set_sub_bin(double* column, unsigned r, Cplx z)
{
    column[2 * r - 1] = z.re;
    column[2 * r] = z.im;
}

template <unsigned IP>
void real_forward(unsigned ido, unsigned l1, const double* cc, double* ch, const double* const* wa)
{
    const unsigned np = ido * IP;
    const unsigned complex_bins = (ido - 1) / 2;
    const SmallDft<IP> dft;
    Cplx t[IP];
    Cplx z[IP];
    for (unsigned k = 0; k < l1; ++k) {
        double* out = ch + static_cast<size_t>(k) * np;
        const double* in[IP];
        for (unsigned j = 0; j < IP; ++j)
            in[j] = cc + column_offset(ido, l1, k, j);

        for (unsigned j = 0; j < IP; ++j)
            t[j] = {in[j][0], 0.0};
        dft.run(t, z, kForward);
        out[0] = z[0].re;
        for (unsigned m = 1; 2 * m < IP; ++m)
            set_sub_bin(out, ido * m, z[m]);
        if (IP % 2 == 0)
            out[np - 1] = z[IP / 2].re;

        for (unsigned r = 1; r <= complex_bins; ++r) {
            t[0] = sub_bin(in[0], r);
            for (unsigned j = 1; j < IP; ++j)
                t[j] = product(conjugate(real_twiddle(wa[j - 1], r)), sub_bin(in[j], r));
            dft.run(t, z, kForward);
            // Bins r + ido*m below np/2 are stored as they are, the others as the conjugate
            // of their mirror ido*(IP - m) - r.
            for (unsigned m = 0; m < IP; ++m) {
                if (2 * m < IP)
                    set_sub_bin(out, r + ido * m, z[m]);
                else
                    set_sub_bin(out, ido * (IP - m) - r, conjugate(z[m]));
            }
        }

        if (ido % 2 == 0) {
            for (unsigned j = 0; j < IP; ++j)
                t[j] = scaled(conjugate(half_step_root(IP, j)), in[j][ido - 1]);
            dft.run(t, z, kForward);
            for (unsigned m = 0; 2 * m + 1 <= IP; ++m)
                store_bin(out, np, ido / 2 + ido * m, z[m]);
        }
    }
}

template <unsigned IP>
void real_backward(unsigned ido, unsigned l1, const double* cc, double* ch, const double* const* wa)
{
    const unsigned np = ido * IP;
    const unsigned complex_bins = (ido - 1) / 2;
    const SmallDft<IP> dft;
    Cplx z[IP];
    Cplx u[IP];
    for (unsigned k = 0; k < l1; ++k) {
        const double* in = cc + static_cast<size_t>(k) * np;
        double* out[IP];
        for (unsigned j = 0; j < IP; ++j)
            out[j] = ch + column_offset(ido, l1, k, j);

        z[0] = {in[0], 0.0};
        for (unsigned m = 1; m < IP; ++m) {
            if (2 * m < IP)
                z[m] = sub_bin(in, ido * m);
            else if (2 * m == IP)
                z[m] = {in[np - 1], 0.0};
            else
                z[m] = conjugate(sub_bin(in, ido * (IP - m)));
        }
        dft.run(z, u, kBackward);
        for (unsigned j = 0; j < IP; ++j)
            out[j][0] = u[j].re;

        for (unsigned r = 1; r <= complex_bins; ++r) {
            for (unsigned m = 0; m < IP; ++m)
                z[m] = 2 * m < IP ? sub_bin(in, r + ido * m)
                                  : conjugate(sub_bin(in, ido * (IP - m) - r));
            dft.run(z, u, kBackward);
            set_sub_bin(out[0], r, u[0]);
            for (unsigned j = 1; j < IP; ++j)
                set_sub_bin(out[j], r, product(real_twiddle(wa[j - 1], r), u[j]));
        }

        if (ido % 2 == 0) {
            for (unsigned m = 0; m < IP; ++m)
                z[m] = load_bin(in, np, ido / 2 + ido * m);
            dft.run(z, u, kBackward);
            for (unsigned j = 0; j < IP; ++j)
                out[j][ido - 1] = product(half_step_root(IP, j), u[j]).re;
        }
    }
}

// Multiplies every complex bin of the sub-spectra (layout (ido, l1, ip)) by the twiddle of its
// column, conjugated for `direction` kForward, copying from `from` into `to`.
void twiddle_columns(unsigned ido, unsigned ip, unsigned l1, const double* wa, double direction,
                     const double* from, double* to)
{
    const unsigned complex_bins = (ido - 1) / 2;
    for (unsigned j = 0; j < ip; ++j) {
        const double* block = j == 0 ? nullptr : wa + static_cast<size_t>(j - 1) * ido;
        for (unsigned k = 0; k < l1; ++k) {
            const size_t base = column_offset(ido, l1, k, j);
            const double* src = from + base;
            double* dst = to + base;
            dst[0] = src[0];
            for (unsigned r = 1; r <= complex_bins; ++r) {
                if (block == nullptr) {
                    set_sub_bin(dst, r, sub_bin(src, r));
                    continue;
                }
                Cplx w = real_twiddle(block, r);
                if (direction == kForward)
                    w = conjugate(w);
                set_sub_bin(dst, r, product(w, sub_bin(src, r)));
            }
        }
    }
}

// exp(i * 2 pi * m / ip).
inline Cplx unit_root(unsigned ip, unsigned m)
{
    if (m == 0)
        return {1.0, 0.0};
    const double angle = kTwoPi / static_cast<double>(ip) * static_cast<double>(m);
    return {std::cos(angle), std::sin(angle)};
}

// Forward combination for an odd radix without twiddles (already applied): src in layout
// (ido, l1, ip), dst (ido, ip, l1). The DFT over j pairs the columns j and ip - j; its roots
// come from one cos/sin per output index m and a rotation recurrence over j.
void general_forward(unsigned ido, unsigned ip, unsigned l1, const double* src, double* dst)
{
    const unsigned np = ido * ip;
    const unsigned pairs = (ip - 1) / 2;
    const unsigned complex_bins = (ido - 1) / 2;
    for (unsigned m = 0; m <= pairs; ++m) {
        const Cplx root = unit_root(ip, m);
        for (unsigned k = 0; k < l1; ++k) {
            double* out = dst + static_cast<size_t>(k) * np;
            for (unsigned r = 0; r <= complex_bins; ++r) {
                auto value = [&](unsigned j) -> Cplx {
                    const double* column = src + column_offset(ido, l1, k, j);
                    return r == 0 ? Cplx{column[0], 0.0} : sub_bin(column, r);
                };
                Cplx sum_cos = value(0);
                Cplx sum_sin = {0.0, 0.0};
                Cplx w = {1.0, 0.0};
                for (unsigned j = 1; j <= pairs; ++j) {
                    w = product(w, root);
                    const Cplx tj = value(j);
                    const Cplx tmirror = value(ip - j);
                    sum_cos = sum_cos + scaled(tj + tmirror, w.re);
                    sum_sin = sum_sin + scaled(tj - tmirror, w.im);
                }
                store_bin(out, np, r + ido * m, sum_cos + times_i(sum_sin, kForward));
                if (r > 0 && m > 0)
                    store_bin(out, np, r + ido * (ip - m), sum_cos + times_i(sum_sin, kBackward));
            }
        }
    }
}

// Backward split for an odd radix, without the output twiddles: src (ido, ip, l1) packed
// spectra, dst (ido, l1, ip).
void general_backward(unsigned ido, unsigned ip, unsigned l1, const double* src, double* dst)
{
    const unsigned np = ido * ip;
    const unsigned pairs = (ip - 1) / 2;
    const unsigned complex_bins = (ido - 1) / 2;
    for (unsigned j = 0; j <= pairs; ++j) {
        const Cplx root = unit_root(ip, j);
        for (unsigned k = 0; k < l1; ++k) {
            const double* in = src + static_cast<size_t>(k) * np;
            double* out = dst + column_offset(ido, l1, k, j);
            double* out_mirror = dst + column_offset(ido, l1, k, ip - j);
            for (unsigned r = 0; r <= complex_bins; ++r) {
                Cplx sum_cos = load_bin(in, np, r);
                Cplx sum_sin = {0.0, 0.0};
                Cplx w = {1.0, 0.0};
                for (unsigned m = 1; m <= pairs; ++m) {
                    w = product(w, root);
                    const Cplx zm = load_bin(in, np, r + ido * m);
                    const Cplx zmirror = load_bin(in, np, r + ido * (ip - m));
                    sum_cos = sum_cos + scaled(zm + zmirror, w.re);
                    sum_sin = sum_sin + scaled(zm - zmirror, w.im);
                }
                const Cplx uj = sum_cos + times_i(sum_sin, kBackward);
                const Cplx umirror = sum_cos + times_i(sum_sin, kForward);
                if (r == 0) {
                    out[0] = uj.re;
                    if (j > 0)
                        out_mirror[0] = umirror.re;
                } else {
                    set_sub_bin(out, r, uj);
                    if (j > 0)
                        set_sub_bin(out_mirror, r, umirror);
                }
            }
        }
    }
}

}  // namespace

void RGL_radf2(const unsigned int ido, const unsigned int l1, const double* cc, double* ch,
               const double* wa1)
{
    const double* wa[] = {wa1};
    real_forward<2>(ido, l1, cc, ch, wa);
}

void RGL_radf3(const unsigned int ido, const unsigned int l1, const double* cc, double* ch,
               const double* wa1, const double* wa2)
{
    const double* wa[] = {wa1, wa2};
    real_forward<3>(ido, l1, cc, ch, wa);
}

void RGL_radf4(const unsigned int ido, const unsigned int l1, const double* cc, double* ch,
               const double* wa1, const double* wa2, const double* wa3)
{
    const double* wa[] = {wa1, wa2, wa3};
    real_forward<4>(ido, l1, cc, ch, wa);
}

void RGL_radf5(const unsigned int ido, const unsigned int l1, const double* cc, double* ch,
               const double* wa1, const double* wa2, const double* wa3, const double* wa4)
{
    const double* wa[] = {wa1, wa2, wa3, wa4};
    real_forward<5>(ido, l1, cc, ch, wa);
}

void RGL_radb2(const unsigned int ido, const unsigned int l1, const double* cc, double* ch,
               const double* wa1)
{
    const double* wa[] = {wa1};
    real_backward<2>(ido, l1, cc, ch, wa);
}

void RGL_radb3(const unsigned int ido, const unsigned int l1, const double* cc, double* ch,
               const double* wa1, const double* wa2)
{
    const double* wa[] = {wa1, wa2};
    real_backward<3>(ido, l1, cc, ch, wa);
}

void RGL_radb4(const unsigned int ido, const unsigned int l1, const double* cc, double* ch,
               const double* wa1, const double* wa2, const double* wa3)
{
    const double* wa[] = {wa1, wa2, wa3};
    real_backward<4>(ido, l1, cc, ch, wa);
}

void RGL_radb5(const unsigned int ido, const unsigned int l1, const double* cc, double* ch,
               const double* wa1, const double* wa2, const double* wa3, const double* wa4)
{
    const double* wa[] = {wa1, wa2, wa3, wa4};
    real_backward<5>(ido, l1, cc, ch, wa);
}

// The plans put the factors 2 and 4 first, so an odd radix always meets an odd ido.
void RGL_radfg(const unsigned int ido, const unsigned int ip, const unsigned int l1,
               const unsigned int idl1, double* cc, double* c1, double* c2, double* ch, double* ch2,
               const double* wa)
{
    assert(c1 == cc && c2 == cc && ch2 == ch && idl1 == ido * l1);
    assert(ip % 2 == 1 && ido % 2 == 1);
    if (ido == 1) {
        general_forward(ido, ip, l1, cc, ch);
        return;
    }
    twiddle_columns(ido, ip, l1, wa, kForward, cc, ch);
    general_forward(ido, ip, l1, ch, cc);
}

void RGL_radbg(const unsigned int ido, const unsigned int ip, const unsigned int l1,
               const unsigned int idl1, double* cc, double* c1, double* c2, double* ch, double* ch2,
               const double* wa)
{
    assert(c1 == cc && c2 == cc && ch2 == ch && idl1 == ido * l1);
    assert(ip % 2 == 1 && ido % 2 == 1);
    general_backward(ido, ip, l1, cc, ch);
    if (ido > 1)
        twiddle_columns(ido, ip, l1, wa, kBackward, ch, cc);
}

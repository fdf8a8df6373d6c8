// Fourier interpolation of one line at evenly spaced positions with the chirp-z transform:
// the sum over frequencies nu of S(nu) exp(i nu w g) is turned, through
// nu g = (nu^2 + g^2 - (g - nu)^2) / 2, into a convolution with the chirp exp(-i w n^2 / 2),
// done with FFTs of length nfft.
#include <cmath>
#include <cstddef>

#include "registration/rgl_numerics.h"

namespace {

// c[j] *= (cos t, sin t).
void rotate(double* c, size_t j, double t)
{
    const double cs = std::cos(t);
    const double sn = std::sin(t);
    const double re = c[2 * j];
    const double im = c[2 * j + 1];
    c[2 * j] = re * cs - im * sn;
    c[2 * j + 1] = re * sn + im * cs;
}

void set_unit(double* c, size_t j, double angle)
{
    c[2 * j] = std::cos(angle);
    c[2 * j + 1] = std::sin(angle);
}

void copy_bin(const double* from, size_t i, double* to, size_t j, double factor)
{
    to[2 * j] = from[2 * i] * factor;
    to[2 * j + 1] = from[2 * i + 1] * factor;
}

// Angle of the chirp at offset n: -(n * n) * 0.5 * w.
double chirp_angle(double n, double w)
{
    return -(n * n) * 0.5 * w;
}

// The spectrum as frequencies -h ... h in work2 (the Nyquist bin of an even length split
// between both ends), zero up to nfft.
void centre_spectrum(unsigned m, const double* spec, unsigned nfft, double* work2)
{
    size_t j = 0;
    if (m % 2 == 1) {
        for (unsigned i = (m + 1) / 2; i < m; ++i)
            copy_bin(spec, i, work2, j++, 1.0);
        for (unsigned i = 0; i <= (m - 1) / 2; ++i)
            copy_bin(spec, i, work2, j++, 1.0);
    } else {
        copy_bin(spec, m / 2, work2, j++, 0.5);
        for (unsigned i = m / 2 + 1; i < m; ++i)
            copy_bin(spec, i, work2, j++, 1.0);
        for (unsigned i = 0; i < m / 2; ++i)
            copy_bin(spec, i, work2, j++, 1.0);
        copy_bin(spec, m / 2, work2, j++, 0.5);
    }
    for (; j < nfft; ++j)
        work2[2 * j] = work2[2 * j + 1] = 0.0;
}

// The kept tables: the chirp c(n) for n = -h ... k*oversamp - 1 + h at index (n - h) mod nfft
// in work1, and the pre-multiplication chirp exp(+i w (j - h)^2 / 2) in work3.
void build_chirps(unsigned h, unsigned outputs, unsigned nfft, double w, double* work1,
                  double* work3)
{
    for (size_t j = 0; j < 2 * static_cast<size_t>(nfft); ++j)
        work1[j] = 0.0;
    for (unsigned j = 0; j < outputs; ++j)
        set_unit(work1, j, chirp_angle(static_cast<double>(j) + h, w));
    for (unsigned t = 1; t <= 2 * h; ++t)
        set_unit(work1, nfft - t, chirp_angle(static_cast<double>(t) - h, w));
    for (unsigned j = 0; j <= 2 * h; ++j)
        set_unit(work3, j, -chirp_angle(static_cast<double>(j) - h, w));
}

}  // namespace

void RGL_chirpterp(const unsigned int m, double* in, const unsigned int k, double* out,
                   const unsigned int nfft, double* work1, double* work2, double* work3, double* ch,
                   double* wa2, double* wa, unsigned int* ifac2, unsigned int* ifac, const double w,
                   const double a, const unsigned int oversamp, RGL_Boolean* inited)
{
    // An empty line has nothing to interpolate from (and the loops below need m >= 1).
    if (m == 0) {
        for (size_t q = 0; q < 2 * static_cast<size_t>(k); ++q)
            out[q] = 0.0;
        *inited = 1;
        return;
    }
    const bool first = *inited == 0;
    if (first)
        RGL_cffti1(m, wa2, ifac2);
    RGL_cfftf1(m, in, ch, wa2, ifac2);

    // Phase shift by a per frequency unit; the Nyquist bin of an even length is real-shifted.
    unsigned i = 1;
    for (; i < m - i; ++i) {
        rotate(in, i, i * a);
        rotate(in, m - i, -(i * a));
    }
    if (m % 2 == 0 && i == m - i) {
        const double c = std::cos((m / 2) * a);
        in[2 * i] *= c;
        in[2 * i + 1] *= c;
    }

    const unsigned h = m / 2;
    centre_spectrum(m, in, nfft, work2);
    if (first)
        build_chirps(h, k * oversamp, nfft, w, work1, work3);
    for (unsigned j = 0; j <= 2 * h; ++j) {
        const double re = work2[2 * j], im = work2[2 * j + 1];
        work2[2 * j] = re * work3[2 * j] - im * work3[2 * j + 1];
        work2[2 * j + 1] = re * work3[2 * j + 1] + im * work3[2 * j];
    }
    if (first) {
        RGL_cffti1(nfft, wa, ifac);
        RGL_cfftf1(nfft, work1, ch, wa, ifac);
    }

    // Circular convolution with the chirp (no wrap-around since nfft >= k*oversamp + 2h).
    RGL_cfftf1(nfft, work2, ch, wa, ifac);
    for (size_t j = 0; j < nfft; ++j) {
        const double re = work2[2 * j], im = work2[2 * j + 1];
        work2[2 * j] = re * work1[2 * j] - im * work1[2 * j + 1];
        work2[2 * j + 1] = re * work1[2 * j + 1] + im * work1[2 * j];
    }
    RGL_cfftb1(nfft, work2, ch, wa, ifac);
    for (size_t j = 0; j < 2 * static_cast<size_t>(nfft); ++j)
        work2[j] /= nfft;

    for (unsigned q = 0; q < k; ++q) {
        const size_t g = static_cast<size_t>(q) * oversamp;
        const double angle = -chirp_angle(static_cast<double>(g), w);
        const double cs = std::cos(angle), sn = std::sin(angle);
        const double re = work2[2 * g], im = work2[2 * g + 1];
        out[2 * q] = (re * cs - im * sn) / m;
        out[2 * q + 1] = (re * sn + im * cs) / m;
    }
    *inited = 1;
}

// Numerical kernels of the registration library: dense linear algebra, adaptive quadrature,
// fast Fourier transforms, Gaussian smoothing of volumes and chirp-z line interpolation.
// All routines are 0-based, take unsigned lengths and allocate nothing except
// RGL_gausssmaller; every array, plan table and workspace belongs to the caller.
#pragma once

#include "registration/rgl_types.h"

// ---------------------------------------------------------------------------------------------
// Vector kernels (contiguous doubles, unit stride).

// y[i] = k * x[i] + y[i] for i < n.
void RGL_daxpy(const unsigned int n, const double k, const double* x, double* y);
// Sum of x[i] * y[i] in index order, starting from 0.0.
double RGL_ddot(const unsigned int n, const double* x, const double* y);
// x[i] = x[i] * k.
void RGL_dscal(const unsigned int n, const double k, double* x);
// Exchanges x[i] and y[i].
void RGL_dswap(const unsigned int n, double* x, double* y);
// Index of the first element of greatest absolute value (NaN never chosen; 0 when all are
// NaN); 0xFFFFFFFF for n = 0.
unsigned int RGL_idamax(const unsigned int n, const double* x);

// ---------------------------------------------------------------------------------------------
// Factorisations. LU routines treat a[j] as column j; the Cholesky routines use only the lower
// triangle a[i][k], k <= i (as made by RGL_tritrix2). ipvt[k] names the row exchanged with
// row k at step k.

// LU factorisation with partial pivoting in place. Returns n when no pivot is zero, else the
// index of the last zero pivot; 0xFFFFFFFF for n = 0.
unsigned int RGL_dgefa(double** a, const unsigned int n, unsigned int* ipvt);
// Replaces the factors of RGL_dgefa by the inverse; work holds n doubles.
void RGL_dgedi(double** a, const unsigned int n, const unsigned int* ipvt, double* work);
// Inverts a 4x4 matrix in place; 751 RGL_SINGULAR_GAEL_ERROR (partial factors left) when
// singular.
RGL_Error RGL_gael(double** er);
// 4x4 product c = b * a; c may be a or b.
void RGL_matmul(double** a, double** b, double** c);

// Cholesky A = L * L^T in place. Returns n on success, else the first row whose reduced
// diagonal is not positive.
unsigned int RGL_dpofa(double** a, const unsigned int n);
// Solves L * L^T * x = b in place.
void RGL_dposl(double** a, const unsigned int n, double* b);

// Revised modified Cholesky: P * (A + E) * P^T = L * L^T with E a non-negative diagonal; g is
// workspace of n doubles. Returns 0 when no modification was needed (and for n = 0), 1 when
// the modifying phase ran. Each step records exactly the one exchange applied to the factor.
unsigned int RGL_modchol(double** a, const unsigned int n, unsigned int* ipvt, double* g);
// Solves (A + E) * x = b with the RGL_modchol factor; b is overwritten by x.
void RGL_dmodposl(double** a, const unsigned int n, double* b, const unsigned int* ipvt);

// Machine constants of IEEE double: 1 smallest normalised, 2 largest, 3 2^-53, 4 2^-52,
// 5 log10(2); any other index prints a diagnostic and gives 0.0.
double RGL_d1mach(const unsigned int i);

// ---------------------------------------------------------------------------------------------
// Adaptive quadrature (7-point Gauss / 15-point Kronrod pair, bisection of the subinterval of
// largest error). The lists alist, blist, rlist, elist and iord hold `limit` entries each.

typedef double fnptr(const double);

// Integral of f over [a, b]; ier 0 accuracy reached, 1 subinterval limit, 2 roundoff, 3 bad
// integrand point, 6 invalid tolerances (result 0). `last` is the index of the last
// subinterval in use.
double RGL_dqage(fnptr* f, const double a, const double b, const double epsabs, const double epsrel,
                 const unsigned int limit, double* abserr, unsigned int* neval, unsigned int* ier,
                 double* alist, double* blist, double* rlist, double* elist, unsigned int* iord,
                 unsigned int* last);
// One application of the 15-point rule: integral, error estimate, integral of |f| and of
// |f - mean|.
void RGL_dqk15(fnptr* f, const double a, const double b, double* result, double* abserr,
               double* resabs, double* resasc);
// Keeps iord in descending order of error after a bisection; sets the next subinterval to
// bisect (maxerr) and its error.
void RGL_dqpsrt(const unsigned int limit, const unsigned int last, unsigned int* maxerr,
                double* ermax, const double* elist, unsigned int* iord, unsigned int* nrmax);

// ---------------------------------------------------------------------------------------------
// Fast Fourier transforms (unnormalised; forward then backward multiplies by n).
// ifac: ifac[0] = n, ifac[1] = number of factors, then the factors (20 entries suffice).
// Real spectrum packing: r[0] = sum, (r[2k-1], r[2k]) = real and imaginary part of
// coefficient k, r[n-1] = Nyquist term for even n. Complex data: interleaved re, im.

// Entries a factor table must have.
constexpr unsigned int RGL_FFT_IFAC_SIZE = 20;

// Plans a real transform of length n: wa (n doubles) and ifac.
void RGL_rffti1(const unsigned int n, double* wa, unsigned int* ifac);
// Forward real transform of c (n doubles) into the packed spectrum; ch is n doubles scratch.
void RGL_rfftf1(const unsigned int n, double* c, double* ch, const double* wa,
                const unsigned int* ifac);
// Backward real transform (Fourier synthesis) of a packed spectrum.
void RGL_rfftb1(const unsigned int n, double* c, double* ch, const double* wa,
                const unsigned int* ifac);
// Plans a complex transform of length n: wa (2n doubles) and ifac.
void RGL_cffti1(const unsigned int n, double* wa, unsigned int* ifac);
// Forward complex transform, X[k] = sum x[j] exp(-2 pi i j k / n); ch is 2n doubles scratch.
void RGL_cfftf1(const unsigned int n, double* c, double* ch, const double* wa,
                const unsigned int* ifac);
// Backward complex transform, x[j] = sum X[k] exp(+2 pi i j k / n).
void RGL_cfftb1(const unsigned int n, double* c, double* ch, const double* wa,
                const unsigned int* ifac);
// Divides out 3, 4, 2, 5, 7, 9, 11, ... in turn and returns the divisor that leaves 1: the
// largest prime factor when one exceeds 5, else 2, 3, 4 or 5. Gives n itself for n < 2.
unsigned int RGL_pfactor(const unsigned int n);

// ---------------------------------------------------------------------------------------------
// Gaussian smoothing: smooths the volume in place, axis x, then y, then z, with a Gaussian of
// full width at half maximum kx, ky, kz millimetres (0 leaves an axis alone).
RGL_Error RGL_gausssmaller(RGL_Pixels*** data, const RGL_Key_info* datastats, float kx, float ky,
                           float kz);

// ---------------------------------------------------------------------------------------------
// Chirp-z line interpolation: resamples the m complex samples of `in` (overwritten) at k
// positions by Fourier interpolation: out[q] = (1/m) * sum_nu X(nu) exp(i nu a) exp(i nu w g),
// g = q * oversamp. work1, work3, the two plans and *inited carry the tables that depend only
// on m, k, nfft, w and oversamp between calls; set *inited to 0 whenever one of them changes.
// nfft >= k * oversamp + 2 * (m / 2).
void RGL_chirpterp(const unsigned int m, double* in, const unsigned int k, double* out,
                   const unsigned int nfft, double* work1, double* work2, double* work3, double* ch,
                   double* wa2, double* wa, unsigned int* ifac2, unsigned int* ifac, const double w,
                   const double a, const unsigned int oversamp, RGL_Boolean* inited);

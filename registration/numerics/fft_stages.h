// The stages of the mixed-radix FFTs, one per factor of the length, and the factoriser shared
// by the two plan routines. Only the drivers and plans of rgl_numerics.h call them.
//
// Layouts (column-major, first index fastest; ido = inner length, l1 = product of the factors
// already applied, ip = the stage's radix):
// - real forward stage:  cc(ido, l1, ip) -> ch(ido, ip, l1); each cc(:, k, j) is the packed
//   spectrum of length ido of one decimated subsequence, each ch(:, :, k) the packed spectrum
//   of length ido*ip that they combine into;
// - real backward stage: cc(ido, ip, l1) -> ch(ido, l1, ip), the inverse split;
// - complex stages: cc(ido, ip, l1) -> ch(ido, l1, ip) with ido counting doubles (twice the
//   complex points), the twiddles applied to the outputs.
// Twiddle arguments point at the stage's blocks of the plan table (block j-1 for output or
// input j). The dedicated stages write their result into ch. The general stages (any other
// odd radix) write it into ch when they need no twiddles (real: ido == 1; complex: ido == 2,
// reported through nac = 1) and back into cc otherwise (nac = 0); c1, c2 are aliases of cc
// and ch2 of ch.
#pragma once

// Internal header: only the library, its tests and benchmarks define this (registration_internals).
#ifndef NEURAKIT_REGISTRATION_INTERNALS
#error "internal header of the registration library: use its public headers instead"
#endif

namespace rgl_fft {

// Largest number of factors a factor table of 20 entries can hold.
constexpr unsigned kMaxFactors = 18;

// Fills ifac[0] = n, ifac[1] = number of factors, ifac[2...] = the factors, trying the given
// divisors in order and then the odd numbers from 7 on; a factor 2 found after others is moved
// to the front. Lengths 0 and 1 give no factors.
void factorize(unsigned n, const unsigned* trial_order, unsigned trial_count, unsigned* ifac);

}  // namespace rgl_fft

void RGL_radf2(const unsigned int ido, const unsigned int l1, const double* cc, double* ch,
               const double* wa1);
void RGL_radf3(const unsigned int ido, const unsigned int l1, const double* cc, double* ch,
               const double* wa1, const double* wa2);
void RGL_radf4(const unsigned int ido, const unsigned int l1, const double* cc, double* ch,
               const double* wa1, const double* wa2, const double* wa3);
void RGL_radf5(const unsigned int ido, const unsigned int l1, const double* cc, double* ch,
               const double* wa1, const double* wa2, const double* wa3, const double* wa4);
void RGL_radfg(const unsigned int ido, const unsigned int ip, const unsigned int l1,
               const unsigned int idl1, double* cc, double* c1, double* c2, double* ch, double* ch2,
               const double* wa);

void RGL_radb2(const unsigned int ido, const unsigned int l1, const double* cc, double* ch,
               const double* wa1);
void RGL_radb3(const unsigned int ido, const unsigned int l1, const double* cc, double* ch,
               const double* wa1, const double* wa2);
void RGL_radb4(const unsigned int ido, const unsigned int l1, const double* cc, double* ch,
               const double* wa1, const double* wa2, const double* wa3);
void RGL_radb5(const unsigned int ido, const unsigned int l1, const double* cc, double* ch,
               const double* wa1, const double* wa2, const double* wa3, const double* wa4);
void RGL_radbg(const unsigned int ido, const unsigned int ip, const unsigned int l1,
               const unsigned int idl1, double* cc, double* c1, double* c2, double* ch, double* ch2,
               const double* wa);

void RGL_passf2(const unsigned int ido, const unsigned int l1, const double* cc, double* ch,
                const double* wa1);
void RGL_passf3(const unsigned int ido, const unsigned int l1, const double* cc, double* ch,
                const double* wa1, const double* wa2);
void RGL_passf4(const unsigned int ido, const unsigned int l1, const double* cc, double* ch,
                const double* wa1, const double* wa2, const double* wa3);
void RGL_passf5(const unsigned int ido, const unsigned int l1, const double* cc, double* ch,
                const double* wa1, const double* wa2, const double* wa3, const double* wa4);
void RGL_passf(unsigned int* nac, const unsigned int ido, const unsigned int ip,
               const unsigned int l1, const unsigned int idl1, double* cc, double* c1, double* c2,
               double* ch, double* ch2, const double* wa);

void RGL_passb2(const unsigned int ido, const unsigned int l1, const double* cc, double* ch,
                const double* wa1);
void RGL_passb3(const unsigned int ido, const unsigned int l1, const double* cc, double* ch,
                const double* wa1, const double* wa2);
void RGL_passb4(const unsigned int ido, const unsigned int l1, const double* cc, double* ch,
                const double* wa1, const double* wa2, const double* wa3);
void RGL_passb5(const unsigned int ido, const unsigned int l1, const double* cc, double* ch,
                const double* wa1, const double* wa2, const double* wa3, const double* wa4);
void RGL_passb(unsigned int* nac, const unsigned int ido, const unsigned int ip,
               const unsigned int l1, const unsigned int idl1, double* cc, double* c1, double* c2,
               double* ch, double* ch2, const double* wa);

namespace rgl_fft {

// Runs the real stage of radix ip (forward or backward) from src into dst; returns true when
// the result is in dst, false when the stage left it in src.
bool run_real_stage(double direction, unsigned ip, unsigned ido, unsigned l1, double* src,
                    double* dst, const double* wa);

// The complex transform in the given direction (kForward or kBackward), result in c.
void complex_transform(unsigned n, double* c, double* ch, const double* wa, const unsigned* ifac,
                       double direction);

}  // namespace rgl_fft

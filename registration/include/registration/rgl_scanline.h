// Scanline reslicers: affine reslicing of a 16-bit volume by one-dimensional resamplings of
// whole lines (chirp-z Fourier interpolation, full sinc or windowed sinc), after upsampling by 2
// the axes resampled second and third. Same matrix convention as the matrix reslicers
// (rgl_reslice.h); the matrix must be affine. Each returns a new volume of the dimensions of
// `new_stats` (freed with RGL_free_vol3), or null with *errcode set: 714 perspective matrix,
// 700 zero dimension, 713 transformation the line passes cannot factor, 1 out of memory.
#pragma once

#include "registration/rgl_types.h"

// Chirp-z passes along x, y, z; y and z doubled.
RGL_Pixels*** RGL_r_scan_chirp(RGL_Pixels*** volume, const RGL_Key_info* stats,
                               RGL_Key_info* new_stats, double** es, const double scale,
                               RGL_Error* errcode);
// Chirp-z passes along x and y within each input z plane (y doubled), linear along z.
RGL_Pixels*** RGL_r_scan_chirp_xy(RGL_Pixels*** volume, const RGL_Key_info* stats,
                                  RGL_Key_info* new_stats, double** es, const double scale,
                                  RGL_Error* errcode);
// Chirp-z passes along x and z within each input y slice (z doubled), linear along y.
RGL_Pixels*** RGL_r_scan_chirp_xz(RGL_Pixels*** volume, const RGL_Key_info* stats,
                                  RGL_Key_info* new_stats, double** es, const double scale,
                                  RGL_Error* errcode);
// Chirp-z passes along z and y within each input x slice (y doubled), linear along x.
RGL_Pixels*** RGL_r_scan_chirp_yz(RGL_Pixels*** volume, const RGL_Key_info* stats,
                                  RGL_Key_info* new_stats, double** es, const double scale,
                                  RGL_Error* errcode);
// Full sinc passes along x, y, z; y and z doubled by zero-padding their spectra.
RGL_Pixels*** RGL_r_scan_sinc(RGL_Pixels*** volume, const RGL_Key_info* stats,
                              RGL_Key_info* new_stats, double** es, const double scale,
                              RGL_Error* errcode);
// Windowed sinc passes with half-widths xkern, ykern, zkern (input voxels, each at least 1).
RGL_Pixels*** RGL_r_scan_wsinc(RGL_Pixels*** volume, const RGL_Key_info* stats,
                               RGL_Key_info* new_stats, double** es, const double scale,
                               const unsigned int xkern, const unsigned int ykern,
                               const unsigned int zkern, RGL_Error* errcode);

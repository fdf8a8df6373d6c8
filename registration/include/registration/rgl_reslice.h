// Reslicing through a 4 x 4 matrix (the matrix reslicers) and the two reslice drivers that
// apply a stored ".warp" or ".rgl" transformation to a volume and save the result.
//
// Matrix rows 0-2 hold the change of the input coordinates (x, y, z, homogeneous) per one-voxel
// step along the output x, y and z axes, row 3 the input position of output voxel (0, 0, 0).
// Positions are in input voxel units; output voxels mapped outside the input stay 0. Each
// reslicer returns a new volume of the dimensions of `new_stats` (freed with RGL_free_vol3), or
// null with *errcode set.
#pragma once

#include "registration/rgl_types.h"

// Trilinear; the matrix must be affine (column 3 exactly 0, 0, 0, 1), else 714.
RGL_Pixels*** RGL_r_affine_lin(RGL_Pixels*** volume, const RGL_Key_info* stats,
                               RGL_Key_info* new_stats, double** es, const double scale,
                               RGL_Error* errcode);
// Trilinear at (X/T, Y/T, Z/T); any matrix.
RGL_Pixels*** RGL_r_persp_lin(RGL_Pixels*** volume, const RGL_Key_info* stats,
                              RGL_Key_info* new_stats, double** es, const double scale,
                              RGL_Error* errcode);
// Nearest neighbour; any matrix.
RGL_Pixels*** RGL_r_persp_nn(RGL_Pixels*** volume, const RGL_Key_info* stats,
                             RGL_Key_info* new_stats, double** es, const double scale,
                             RGL_Error* errcode);
// Windowed sinc on all three axes; any matrix.
RGL_Pixels*** RGL_r_persp_wsinc(RGL_Pixels*** volume, const RGL_Key_info* stats,
                                RGL_Key_info* new_stats, double** es, const double scale,
                                const unsigned int xkern, const unsigned int ykern,
                                const unsigned int zkern, RGL_Error* errcode);
// Windowed sinc in x and y, linear along z.
RGL_Pixels*** RGL_r_persp_wsinc_xy(RGL_Pixels*** volume, const RGL_Key_info* stats,
                                   RGL_Key_info* new_stats, double** es, const double scale,
                                   const unsigned int xkern, const unsigned int ykern,
                                   RGL_Error* errcode);
// Windowed sinc in x and z, linear along y.
RGL_Pixels*** RGL_r_persp_wsinc_xz(RGL_Pixels*** volume, const RGL_Key_info* stats,
                                   RGL_Key_info* new_stats, double** es, const double scale,
                                   const unsigned int xkern, const unsigned int zkern,
                                   RGL_Error* errcode);
// Windowed sinc in y and z, linear along x.
RGL_Pixels*** RGL_r_persp_wsinc_yz(RGL_Pixels*** volume, const RGL_Key_info* stats,
                                   RGL_Key_info* new_stats, double** es, const double scale,
                                   const unsigned int ykern, const unsigned int zkern,
                                   RGL_Error* errcode);

// Reslices through a ".warp" file (or a ".rgl" file read as a first-order warp) onto the
// standard grid it records and saves a 16-bit Analyze pair at `outfile` with `program` as its
// comment. `alternate_reslice_file`, `mult_scale_file` and `div_scale_file` may be null.
// Models: 0 nearest, 1 (tri)linear, 2 windowed sinc xy, 3 xz, 4 yz, 5 3-D windowed sinc;
// `window` holds the x, y, z half-widths the model needs.
RGL_Error RGL_do_warp_reslice(const char* program, const char* outfile,
                              const char* alternate_reslice_file, const char* warpfile,
                              unsigned interp, const unsigned* window, double scale,
                              const char* mult_scale_file, const char* div_scale_file,
                              RGL_Boolean ow);

// Reslices through a ".rgl" file; `cubic` resamples to cubic voxels of the smallest standard
// size, otherwise non-zero *_dimout give the output grid (voxel size *_distance, origin
// shifted by *_shift). Models 0-5 use the matrix reslicers, 6, 7 and 10-13 the scanline
// reslicers.
RGL_Error RGL_do_reslice(const char* program, const char* rglfile, const char* outfile,
                         const char* alternate_reslice_file, unsigned interp,
                         const unsigned* window, RGL_Boolean cubic, double scale,
                         const char* mult_scale_file, const char* div_scale_file, RGL_Boolean ow,
                         unsigned x_dimout, float x_distance, float x_shift, unsigned y_dimout,
                         float y_distance, float y_shift, unsigned z_dimout, float z_distance,
                         float z_shift);

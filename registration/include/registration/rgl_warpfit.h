// Polynomial warp registration: the least-squares warp cost functions (3-D and 2-D), the
// Newton-type warp optimiser RGL_warpfit and the driver RGL_do_warp_fit.
//
// Warps carry a standard voxel index (i, j[, k]) to a reslice voxel position through one
// polynomial per warped coordinate; terms are numbered by degree as RGL_warp3D / RGL_warp2D
// number them. A parameter vector holds the coefficient rows back to back (row a starts at
// a * coeffp), then one intensity scale.
#pragma once

#include "registration/rgl_types.h"

// ---------------------------------------------------------------------------------------------
// Warp cost functions. Each samples every samplefactor-th voxel of the standard volume
// `pixel5` (storage order), carries it through the coefficient rows `es` into the reslice
// volume `pixel2`, and returns the mean of (R - scale * S)^2 over the counted samples, with
// the gradient `dcf` and the Hessian lower triangle `ecf` (rows back to back from ecf[0]) by
// the parameters + 1 unknowns (coefficients, then the scale). `parameters` is coord * coeffp
// and selects the order. A sample counts when it maps inside the reslice volume and the
// standard value or one interpolation corner lies above its threshold. When nothing counts,
// *error grows by one and 0 is returned with zero derivatives. `dx` is scratch of coeffp
// doubles. The functions print nothing, allocate nothing and keep no state.
//
// `lesion` (reslice grid) is read only by the lesion members: a sample whose interpolation
// touches a nonzero lesion voxel does not count. `standard_mask` (standard grid, optional):
// a sample at a voxel whose mask value is 0 does not count.

typedef double RGL_WarpCost(unsigned int parameters, double** es, unsigned int samplefactor,
                            RGL_Pixels*** pixel2, const RGL_Key_info* stats2, RGL_Pixels threshold2,
                            RGL_Pixels*** pixel5, const RGL_Key_info* stats5, RGL_Pixels threshold5,
                            RGL_Pixels*** lesion, double* dcf, double** ecf, double* dx,
                            double scale, unsigned int* error, RGL_Pixels*** standard_mask);

// Three-dimensional warps, trilinear interpolation. uv: the Hessian keeps the residual times
// the mixed second derivatives of the interpolation; qv: first-derivative products only.
double RGL_uvderiv3Dwarp(unsigned int parameters, double** es, unsigned int samplefactor,
                         RGL_Pixels*** pixel2, const RGL_Key_info* stats2, RGL_Pixels threshold2,
                         RGL_Pixels*** pixel5, const RGL_Key_info* stats5, RGL_Pixels threshold5,
                         RGL_Pixels*** lesion, double* dcf, double** ecf, double* dx, double scale,
                         unsigned int* error, RGL_Pixels*** standard_mask = nullptr);
double RGL_uvderiv3Dlesion_warp(unsigned int parameters, double** es, unsigned int samplefactor,
                                RGL_Pixels*** pixel2, const RGL_Key_info* stats2,
                                RGL_Pixels threshold2, RGL_Pixels*** pixel5,
                                const RGL_Key_info* stats5, RGL_Pixels threshold5,
                                RGL_Pixels*** lesion, double* dcf, double** ecf, double* dx,
                                double scale, unsigned int* error,
                                RGL_Pixels*** standard_mask = nullptr);
double RGL_qvderiv3Dwarp(unsigned int parameters, double** es, unsigned int samplefactor,
                         RGL_Pixels*** pixel2, const RGL_Key_info* stats2, RGL_Pixels threshold2,
                         RGL_Pixels*** pixel5, const RGL_Key_info* stats5, RGL_Pixels threshold5,
                         RGL_Pixels*** lesion, double* dcf, double** ecf, double* dx, double scale,
                         unsigned int* error, RGL_Pixels*** standard_mask = nullptr);
double RGL_qvderiv3Dlesion_warp(unsigned int parameters, double** es, unsigned int samplefactor,
                                RGL_Pixels*** pixel2, const RGL_Key_info* stats2,
                                RGL_Pixels threshold2, RGL_Pixels*** pixel5,
                                const RGL_Key_info* stats5, RGL_Pixels threshold5,
                                RGL_Pixels*** lesion, double* dcf, double** ecf, double* dx,
                                double scale, unsigned int* error,
                                RGL_Pixels*** standard_mask = nullptr);

// Two-dimensional (in-plane) warps: standard plane k is compared with reslice plane k,
// bilinear interpolation.
double RGL_uvderiv2Dwarp(unsigned int parameters, double** es, unsigned int samplefactor,
                         RGL_Pixels*** pixel2, const RGL_Key_info* stats2, RGL_Pixels threshold2,
                         RGL_Pixels*** pixel5, const RGL_Key_info* stats5, RGL_Pixels threshold5,
                         RGL_Pixels*** lesion, double* dcf, double** ecf, double* dx, double scale,
                         unsigned int* error, RGL_Pixels*** standard_mask = nullptr);
double RGL_uvderiv2Dlesion_warp(unsigned int parameters, double** es, unsigned int samplefactor,
                                RGL_Pixels*** pixel2, const RGL_Key_info* stats2,
                                RGL_Pixels threshold2, RGL_Pixels*** pixel5,
                                const RGL_Key_info* stats5, RGL_Pixels threshold5,
                                RGL_Pixels*** lesion, double* dcf, double** ecf, double* dx,
                                double scale, unsigned int* error,
                                RGL_Pixels*** standard_mask = nullptr);
double RGL_qvderiv2Dwarp(unsigned int parameters, double** es, unsigned int samplefactor,
                         RGL_Pixels*** pixel2, const RGL_Key_info* stats2, RGL_Pixels threshold2,
                         RGL_Pixels*** pixel5, const RGL_Key_info* stats5, RGL_Pixels threshold5,
                         RGL_Pixels*** lesion, double* dcf, double** ecf, double* dx, double scale,
                         unsigned int* error, RGL_Pixels*** standard_mask = nullptr);
double RGL_qvderiv2Dlesion_warp(unsigned int parameters, double** es, unsigned int samplefactor,
                                RGL_Pixels*** pixel2, const RGL_Key_info* stats2,
                                RGL_Pixels threshold2, RGL_Pixels*** pixel5,
                                const RGL_Key_info* stats5, RGL_Pixels threshold5,
                                RGL_Pixels*** lesion, double* dcf, double** ecf, double* dx,
                                double scale, unsigned int* error,
                                RGL_Pixels*** standard_mask = nullptr);

// ---------------------------------------------------------------------------------------------
// Optimiser: Newton steps on the parameter vector `i` (coords rows of coeffp coefficients,
// then the scale) over the sampling strides samplefactor, samplefactor / sffactor, ... down to
// samplefactor2, keeping the best evaluated point of each stride. Optimises `i` in place and
// returns the coords row pointers into it (release the pointer array with std::free), or null
// with *errcode set: 700 zero dimension, 724 zero samplefactor, 1 memory, 712 when stages ran
// and no evaluation counted any sample. Identical volumes give the identity rows at once.
// `standard_mask` (optional) is handed to the cost function.
double** RGL_warpfit(double* i, RGL_WarpCost* uvderivsN, RGL_Pixels*** pixel1,
                     const RGL_Key_info* pixel1_info, RGL_Pixels threshold1, RGL_Pixels*** pixel2,
                     const RGL_Key_info* pixel2_info, RGL_Pixels threshold2, RGL_Pixels*** lesion,
                     unsigned int samplefactor, unsigned int samplefactor2, unsigned int sffactor,
                     double precision, unsigned int iterations, unsigned int noprogtries,
                     unsigned int coords, unsigned int coeffp, RGL_Boolean posdefreq,
                     RGL_Boolean verbosity, RGL_Error* errcode,
                     RGL_Pixels*** standard_mask = nullptr);

// ---------------------------------------------------------------------------------------------
// Driver: registers `reslice_file` to `standard_file` (Analyze pairs) with the polynomial
// models imodel .. fmodel (1-12 3-D, 21-32 2-D; each order starts from the order below) and
// writes the ".warp" file at the lowest order holding a nonzero coefficient. Thresholds are in
// each file's own units; kx..kz smoothing widths (FWHM, mm). Optional (null) files: masks
// (the standard mask keeps samples to its nonzero voxels; the reslice mask, like a lesion
// volume, drops samples whose interpolation touches a voxel outside it), lesion volume,
// initialisation ".warp"/".rgl" file, scaling initialisation and termination files.
// `intermediate` writes "<name>_<model>" files after every order below the final one.
// Returns 0, or the RGL_Error of the first failure after printing "do_warp_fit: line: ...".
RGL_Error RGL_do_warp_fit(
    const char* program, unsigned int imodel, unsigned int fmodel, const char* warp_file,
    RGL_Boolean overwrite, const char* standard_file, long int threshold1, float kx1, float ky1,
    float kz1, const char* standard_file_mask, const char* reslice_file, long int threshold2,
    float kx2, float ky2, float kz2, const char* reslice_file_mask, const char* lesion_file,
    const char* initialization_file, const char* scaling_initialization_file,
    const char* scaling_termination_file, RGL_Boolean overwrite_scaling_termination_file,
    unsigned int samplefactor, unsigned int samplefactor2, unsigned int sffactor, float precision,
    unsigned int iterations, unsigned int noprogtries, RGL_Boolean interaction,
    RGL_Boolean verbosity, RGL_Boolean intermediate, RGL_Boolean posdefreq);

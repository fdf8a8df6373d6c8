// Linear registration engine: the spatial transformation models, the cubic-voxel zoom, the
// Newton-type optimiser RGL_align with its helpers, and the least-squares cost functions.
//
// Matrix layout shared by all of them: e[m][n] is the coefficient of input coordinate m
// (x, y, z, 1) in output coordinate n (x', y', z', w'); a point maps as the row vector
// (x, y, z, 1) times e. First derivatives de[m][n][k] (RGL_matrix3(N, 4, 4)), second
// derivatives ee[m][n][k][l] for l <= k (RGL_tritrix4(N, 4, 4)), N the parameter count.
#pragma once

#include "registration/rgl_types.h"

// ---------------------------------------------------------------------------------------------
// Spatial transformation models. Each fills the matrix `ef` mapping standard voxel indices
// (of the cubic-voxel copy when `zooming`) to reslice voxel indices, with its exact first and
// second derivatives by the N parameters in `i`. Every entry of ef, def[.][.][k < N] and
// eef[.][.][l <= k < N] is overwritten; nothing else is touched.

typedef void RGL_SpatialModel(const double* i, double** ef, double*** def, double**** eef,
                              const RGL_Key_info* reslice_info, const RGL_Key_info* standard_info,
                              const RGL_Boolean zooming);

// 6: pitch, roll, yaw, p, q, r (rigid body about the volume centres).
RGL_SpatialModel RGL_uv3D6;
// 7: as 6, then one global scale.
RGL_SpatialModel RGL_uv3D7;
// 9: as 6, then talx, taly, talz scales along the standard axes.
RGL_SpatialModel RGL_uv3D9;
// 12: the x' column entries ef[0..3][0], then the y' column, then the z' column.
RGL_SpatialModel RGL_uv3D12;
// 15: as 12, then the perspective entries ef[0][3], ef[1][3], ef[2][3].
RGL_SpatialModel RGL_uv3D15;
// 3: in-plane yaw, p, q.
RGL_SpatialModel RGL_uv2D3;
// 4: as 3, then one in-plane scale.
RGL_SpatialModel RGL_uv2D4;
// 5: ef[0][0], ef[1][0], ef[3][0], ef[0][1], ef[3][1]; ef[1][1] keeps the determinant fixed.
RGL_SpatialModel RGL_uv2D5;
// 6: ef[0][0], ef[1][0], ef[3][0], ef[0][1], ef[1][1], ef[3][1].
RGL_SpatialModel RGL_uv2D6;
// 8: as 2D6, then the in-plane perspective entries ef[0][3], ef[1][3].
RGL_SpatialModel RGL_uv2D8;

// ---------------------------------------------------------------------------------------------
// Linear cost functions. A member samples every samplefactor-th voxel of `pixel5` (storage
// order) above `threshold5`, interpolates `pixel2` through `es` and returns the cost; with
// spatial_parameters > 0 it also writes the gradient `dcff` and the Hessian lower triangle
// `ecff` by the parameters. When no sample can be used it adds 1 to *error, returns 0 and
// leaves dcff/ecff alone. Members never allocate or print.
//
// Partition work arrays (only the ratio-image-uniformity family uses them): count[p],
// mean[p], square[p]; dmean[p][A], dsquare[p][A] (RGL_matrix2(param_int, partitions));
// emean[p][A][B], esquare[p][A][B] for B <= A (RGL_tritrix3(param_int, partitions)).

typedef double RGL_LinearCost(const unsigned int spatial_parameters, double** es, double*** des,
                              double**** ees, const unsigned int samplefactor, RGL_Pixels*** pixel2,
                              const RGL_Key_info* stats2, RGL_Pixels*** pixel5,
                              const RGL_Key_info* stats5, const RGL_Pixels threshold5, double* dcff,
                              double** ecff, unsigned int* count, double* mean, double* square,
                              double** dmean, double** dsquare, double*** emean, double*** esquare,
                              const unsigned int partitions, RGL_Pixels max_actual_value,
                              double scale, const RGL_Boolean forward, unsigned int* error);

// Least squares: mean squared difference between pixel5 and trilinearly interpolated pixel2.
// The uv members keep the mixed second derivatives of the interpolation in the Hessian, the
// qv members leave them out. 12: affine 3-D, 15: perspective 3-D, 6: affine in-plane,
// 8: perspective in-plane (in-plane members compare plane k with plane k).
RGL_LinearCost RGL_uvderivsLS12;
RGL_LinearCost RGL_uvderivsLS15;
RGL_LinearCost RGL_uvderivsLS6;
RGL_LinearCost RGL_uvderivsLS8;
RGL_LinearCost RGL_qvderivsLS12;
RGL_LinearCost RGL_qvderivsLS15;
RGL_LinearCost RGL_qvderivsLS6;
RGL_LinearCost RGL_qvderivsLS8;

// ---------------------------------------------------------------------------------------------
// Cubic-voxel zoom: resamples `volume` (trilinear, scale 1) to voxels whose edge is the
// smallest voxel size of `stats`, on all three axes (RGL_zoom) or in-plane only
// (RGL_zoom2D); `new_stats` receives the new description. RGL_zoom with a null volume only
// fills new_stats. Errors are those of RGL_r_affine_lin. Free the result with RGL_free_vol3.

RGL_Pixels*** RGL_zoom(RGL_Pixels*** volume, const RGL_Key_info* stats, RGL_Key_info* new_stats,
                       RGL_Error* errcode);
RGL_Pixels*** RGL_zoom2D(RGL_Pixels*** volume, const RGL_Key_info* stats, RGL_Key_info* new_stats,
                         RGL_Error* errcode);

// ---------------------------------------------------------------------------------------------
// Optimiser.

// Cost change predicted for the step `delta` by the quadratic model with right-hand side `dsd`
// (the negated gradient) and Hessian lower triangle `esd`; 0 for no parameters.
double RGL_sdpred(const double* delta, const double* dsd, double** esd,
                  const unsigned int parameters);

// Reverse matrix er = ef^-1 with its first and second derivatives over `parameters`, scaled to
// cubic-voxel reslice indices when `zooming` and normalised so that er[3][3] = 1. `pixel1_stats`
// describes the standard volume, `pixel2_stats` the reslice volume. 0, or 751 when ef is
// singular.
RGL_Error RGL_uvrm(const unsigned int parameters, double** ef, double** er, double*** def,
                   double*** der, double**** eef, double**** eer, const RGL_Boolean zooming,
                   const RGL_Key_info* pixel1_stats, const RGL_Key_info* pixel2_stats);

// Finds the parameters `i` (spatial ones, then the scale when `scales` is 1) of `uvfN` that
// minimise `uvderivsN` between the standard volume pixel1 and the reslice volume pixel2,
// sampling from the masked copies pixel1e/pixel2e when given, over the intervals
// samplefactor, samplefactor/sffactor, ... down to samplefactor2. Nonzero partitions1 /
// partitions2 make that volume a source of sample points (both: symmetric). Returns the 4x4
// matrix of the best parameters (free with RGL_free_2) and leaves them in `i`; null with
// *errcode set on failure. Prints its reports on standard output when `verbosity`.
double** RGL_align(const unsigned int spatial_parameters, double* i, RGL_SpatialModel* uvfN,
                   const unsigned int param_int, RGL_LinearCost* uvderivsN, RGL_Pixels*** pixel1,
                   RGL_Pixels*** pixel1e, const RGL_Key_info* pixel1_info,
                   const RGL_Pixels threshold1, RGL_Pixels*** pixel2, RGL_Pixels*** pixel2e,
                   const RGL_Key_info* pixel2_info, const RGL_Pixels threshold2,
                   const unsigned int samplefactor, const unsigned int samplefactor2,
                   const unsigned int sffactor, const double precision,
                   const unsigned int iterations, const unsigned int noprogtries,
                   const RGL_Boolean zooming, const unsigned int partitions1,
                   const unsigned int partitions2, const RGL_Boolean dynamic1,
                   const RGL_Boolean dynamic2, const unsigned int scales, const unsigned int coords,
                   const unsigned int coeffs, const RGL_Boolean memory, const RGL_Boolean posdefreq,
                   const RGL_Boolean verbosity, RGL_Error* errcode);

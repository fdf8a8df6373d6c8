// The ratio-image-uniformity and the rescaled least-squares families of linear cost functions.
// Both share the argument list RGL_LinearCost (rgl_linear.h) with the least-squares family, so
// the optimiser calls any member through one pointer. Member suffixes give the number of matrix
// elements differentiated: 12 affine 3-D, 15 perspective 3-D, 6 affine in-plane, 8 perspective
// in-plane (in-plane members compare plane k with plane k). uv members keep the second
// derivatives of the interpolant; qv members leave them out.
#pragma once

#include "registration/rgl_linear.h"

// Ratio image uniformity: sample-weighted mean over the intensity partitions of the sampled
// volume of the normalised standard deviation of interpolated / sampled value. Uses the
// partition work arrays (count ... esquare; emean only by the uv members) for `partitions`
// partitions, with max_actual_value the top of the sampled intensity range; ignores scale and
// forward. A call with no partition of two or more samples and nonzero spread fails.
RGL_LinearCost RGL_uvderivsN12;
RGL_LinearCost RGL_uvderivsN15;
RGL_LinearCost RGL_uvderivsN6;
RGL_LinearCost RGL_uvderivsN8;
RGL_LinearCost RGL_qvderivsN12;
RGL_LinearCost RGL_qvderivsN15;
RGL_LinearCost RGL_qvderivsN6;
RGL_LinearCost RGL_qvderivsN8;

// Least squares with intensity rescaling: mean of (interpolated - s * sampled)^2 with s the
// scale when `forward`, its reciprocal otherwise. dcff and ecff have spatial_parameters + 1
// entries / rows, the scale last. The partition arguments are neither read nor written.
RGL_LinearCost RGL_uvderivsRS12;
RGL_LinearCost RGL_uvderivsRS15;
RGL_LinearCost RGL_uvderivsRS6;
RGL_LinearCost RGL_uvderivsRS8;
RGL_LinearCost RGL_qvderivsRS12;
RGL_LinearCost RGL_qvderivsRS15;
RGL_LinearCost RGL_qvderivsRS6;
RGL_LinearCost RGL_qvderivsRS8;

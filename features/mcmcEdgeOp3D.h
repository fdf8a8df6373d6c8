// 3-D Canny edges: Gaussian-derivative gradients along the three axes, their magnitude, and
// non-maximum suppression along the gradient direction against a global threshold.
//
// Axes are numbered 1, 2, 3 for the first (slowest), second and third index of a
// SimpleMatrix3D; for a volume taken from a HeapMatrix3D these are z, y, x.
#ifndef FEATURES_MCMCEDGEOP3D_H
#define FEATURES_MCMCEDGEOP3D_H

#include "Public/Matrix.h"
#include "Public/SimpleMatrix.h"

// The operator is itself the input volume; Canny writes the thinned magnitude map.
class MCMC_EdgeOp3D : public SimpleMatrix3D<float>
{
public:
    MCMC_EdgeOp3D() = default;
    ~MCMC_EdgeOp3D() override = default;

    using SimpleMatrix3D<float>::operator();
    // Resizes to the source's dimensions and copies every element.
    MCMC_EdgeOp3D& operator=(const SimpleMatrix3D<float>& source);

    // out gets the suppressed gradient magnitude at scale sigma, the operator's size.
    // voxelSizes is null or three sizes, one per axis: the finest axis then uses sigma and
    // the others proportionally less (at least 0.5), with fixed 3-tap kernels on an axis too
    // short for its Gaussian.
    virtual void Canny(SimpleMatrix3D<float>& out, float sigma, float* voxelSizes);
};

// 1-D convolution along axis 1, 2 or 3 with wrap-around borders: out(s) = sum over taps p of
// kernel[p] * in((s + (K - 1) / 2 - p) mod n). Another axis gives an all-zero result.
SimpleMatrix3D<float> Conv1Dim(SimpleMatrix3D<float>& in, VectorZo<float>& kernel, int axis);

// out keeps the magnitude of the voxels that beat both neighbours along their gradient
// direction (interpolated between the straight and the diagonal neighbour) and the global
// threshold min + ratio * (max - min); everything else, and a border of 2 voxels, is 0.
void NonMaximalSuppress(SimpleMatrix3D<float>& out, const SimpleMatrix3D<float>& magnitude,
                        const SimpleMatrix3D<float>& g1, const SimpleMatrix3D<float>& g2,
                        const SimpleMatrix3D<float>& g3, float ratio);

#endif

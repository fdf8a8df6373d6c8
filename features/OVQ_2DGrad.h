// Slice gradients of an 8-bit volume: the two in-plane Sobel-like derivatives in each of the
// three slices through a voxel.
#ifndef FEATURES_OVQ_2DGRAD_H
#define FEATURES_OVQ_2DGRAD_H

#include "Public/HeapMatrix.h"
#include "Public/Matrix.h"

// Six gradient components at one voxel, in this order: d/dy and d/dx in the z-slice, d/dz and
// d/dx in the y-slice, d/dz and d/dy in the x-slice. Each is a 3 x 3 smoothed difference
// divided by 4. A voxel without all 26 neighbours inside the volume gets six zeros.
class OVQ_2DGrad
{
public:
    OVQ_2DGrad();
    virtual ~OVQ_2DGrad() = default;

    // Reads v from now on (not copied; v must outlive its use here).
    virtual void Set(HeapMatrix3D<unsigned char>& v);
    // The six components by the two kernels, in floating point.
    virtual void ComputeGradAt(int z, int y, int x);
    // The same six components in integer arithmetic (the form the features use).
    virtual void ComputeGradAt_Int3(int z, int y, int x);

    // Length of the six-component vector of the last computation.
    double Grad() const;
    // Component 1 to 6 of the last computation.
    double Component(int i) const { return m_grad[i - 1]; }

private:
    // True when the 3 x 3 x 3 neighbourhood of (z, y, x) lies inside the volume; otherwise
    // the components are set to zero.
    bool NeighbourhoodInside(int z, int y, int x);

    double m_grad[6] = {0, 0, 0, 0, 0, 0};
    Matrix<float> m_rowKernel;
    Matrix<float> m_colKernel;
    HeapMatrix3D<unsigned char>* m_volume = nullptr;
};

#endif

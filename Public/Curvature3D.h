// Local shape of the iso-intensity surfaces of a volume at single voxels: gradient by central
// differences, second-order differences, Gaussian and mean curvature, average normal direction.
//
// Differences are not halved: inside the volume a gradient component is twice the central
// derivative, on the two faces of its axis the one-sided difference. The factor 2 cancels in
// both curvatures. Coordinates are always (z, y, x) = (plane, row, column).
#ifndef PUBLIC_CURVATURE3D_H
#define PUBLIC_CURVATURE3D_H

#include "Public/HeapMatrix.h"
#include "Public/Matrix.h"
#include "Public/mcPoint.h"

// Smoothing hook applied by SetMatrix unless told not to; does nothing.
template <class T>
void Do3DMatrixSmoothing(HeapMatrix3D<T>& volume);

// Curvature measurements on the object's own copy of a volume. Instantiated for unsigned char.
template <class T>
class Curvature3D
{
public:
    Curvature3D() = default;
    virtual ~Curvature3D() = default;

    // The volume becomes a copy of source; Do3DMatrixSmoothing follows unless noSmooth.
    void SetMatrix(HeapMatrix3D<T>& source, bool noSmooth);
    void Empty() { volume.Empty(); }
    void SetFocus(int z, int y, int x);

    // One gradient component at (z, y, x): value(upper) - value(lower) along the axis with
    // both indices clamped into it; the other two coordinates must lie inside the volume.
    double ComputeGradientX(int z, int y, int x);
    double ComputeGradientY(int z, int y, int x);
    double ComputeGradientZ(int z, int y, int x);

    // gx, gy, gz at the focus.
    void Compute1stOrder();
    // The nine second-order differences at the focus from the stored gradient: forward
    // differences on the diagonal, backward ones off it. A backward step from a low face
    // stays on the face (the difference there is 0).
    void Compute2ndOrder();

    // SetFocus, Compute1stOrder; g = (gx, gy, gz).
    void ComputeGrad(Point3D<float>& g, int z, int y, int x);
    // SetFocus, Compute1stOrder, Compute2ndOrder; h (a 3 x 3 matrix) gets fxx .. fzz row by row.
    void ComputeHessian(Matrix<float>& h, int z, int y, int x);
    // Gaussian and mean curvature from the stored gradient and second-order differences;
    // both 0 when the squared gradient length is not above 1000.
    void ComputeCurvature(float& gaussian, float& mean);

    // ComputeNormalDirection over the 7 x 7 x 7 box centred at (z, y, x), cut to the volume.
    virtual void GetAverageNormalAt(Point3D<float>& normal, int z, int y, int x);
    // Average unit direction down the intensity gradient over the box enlarged by a quarter
    // of its size on each side (kept one voxel inside the volume); only voxels whose squared
    // gradient length is above 1000 count. (0, 0, 0) when none does. Leaves the negated
    // gradient of the last visited voxel in gx, gy, gz.
    Point3D<float> ComputeNormalDirection(const Rect3D<int>& box);

    HeapMatrix3D<T> volume;
    int focusZ = 0, focusY = 0, focusX = 0;
    double gx = 0.0, gy = 0.0, gz = 0.0;
    double fxx = 0.0, fxy = 0.0, fxz = 0.0;
    double fyx = 0.0, fyy = 0.0, fyz = 0.0;
    double fzx = 0.0, fzy = 0.0, fzz = 0.0;
};

extern template class Curvature3D<unsigned char>;
extern template void Do3DMatrixSmoothing(HeapMatrix3D<unsigned char>&);

#endif

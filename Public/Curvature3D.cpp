/*
 * Measures the local shape of iso-intensity surfaces of an unsigned char volume at single voxels.
 * SetMatrix assigns the volume, SetFocus picks a voxel, and Compute1stOrder stores gx, gy, gz
 * there. Compute2ndOrder must follow it, because it subtracts those stored values, and
 * ComputeCurvature reads both sets of fields. ComputeGrad and ComputeHessian run that sequence for
 * one voxel. ComputeNormalDirection reuses the same fields while it walks a box, so it overwrites
 * whatever an earlier call stored.
 */
#include "Public/Curvature3D.h"

#include <cassert>
#include <cmath>

namespace {
// Squared gradient lengths up to this count as flat.
const double kFlatGradient = 1000.0;

// The difference indices along an axis of the given extent: upper = i + 1 and lower = i - 1,
// kept inside 0..extent-1 (an extent of 1 gives 0 and 0).
int UpperIndex(int i, int extent)
{
    // With extent 5, i 0 gives 1, i 3 gives 4 and i 4 gives 4. With extent 1, every i gives 0.
    return i + 1 < extent - 1 ? i + 1 : extent - 1;
}
int LowerIndex(int i)
{
    // Both i 0 and i 1 give 0, so at i 0 the difference spans indices 0 and 1 and is one-sided.
    return i > 1 ? i - 1 : 0;
}

// One step back along an axis, staying on the low face.
int StepBack(int i)
{
    return i > 0 ? i - 1 : 0;
}

// Start and end of one axis of the enlarged box: a quarter of the box size on each side,
// kept within 1..extent-2.
void EnlargedRange(int low, int high, int extent, int& first, int& last)
{
    // With low 10, high 17 and extent 100, quarter is 2, first is 8 and last is 19. When quarter
    // is not below low, first is 1 rather than 0.
    const int quarter = (high - low + 1) / 4;
    first = quarter < low ? low - quarter : 1;
    last = high + quarter < extent - 2 ? high + quarter : extent - 2;
}
}  // namespace

template <class T>
void Do3DMatrixSmoothing(HeapMatrix3D<T>& /*volume*/)
{}

template <class T>
void Curvature3D<T>::SetMatrix(HeapMatrix3D<T>& source, bool noSmooth)
{
    volume = source;
    // Do3DMatrixSmoothing has an empty body above, so both branches leave the volume as assigned.
    if (!noSmooth)
        Do3DMatrixSmoothing<T>(volume);
}

template <class T>
void Curvature3D<T>::SetFocus(int z, int y, int x)
{
    focusZ = z;
    focusY = y;
    focusX = x;
}

template <class T>
double Curvature3D<T>::ComputeGradientX(int z, int y, int x)
{
    const int width = volume.Width();
    // Converting to int before subtracting lets the difference go negative: 40 at the upper index
    // and 200 at the lower one give -160.
    return static_cast<double>(static_cast<int>(volume.Data(z, y, UpperIndex(x, width))) -
                               static_cast<int>(volume.Data(z, y, LowerIndex(x))));
}

template <class T>
double Curvature3D<T>::ComputeGradientY(int z, int y, int x)
{
    const int height = volume.Height();
    return static_cast<double>(static_cast<int>(volume.Data(z, UpperIndex(y, height), x)) -
                               static_cast<int>(volume.Data(z, LowerIndex(y), x)));
}

template <class T>
double Curvature3D<T>::ComputeGradientZ(int z, int y, int x)
{
    const int depth = volume.Depth();
    return static_cast<double>(static_cast<int>(volume.Data(UpperIndex(z, depth), y, x)) -
                               static_cast<int>(volume.Data(LowerIndex(z), y, x)));
}

template <class T>
void Curvature3D<T>::Compute1stOrder()
{
    gx = ComputeGradientX(focusZ, focusY, focusX);
    gy = ComputeGradientY(focusZ, focusY, focusX);
    gz = ComputeGradientZ(focusZ, focusY, focusX);
}

template <class T>
void Curvature3D<T>::Compute2ndOrder()
{
    // The diagonal terms subtract the stored gx, gy and gz, so Compute1stOrder must have run at
    // this same focus.
    const int z = focusZ;
    const int y = focusY;
    const int x = focusX;
    fxx = ComputeGradientX(z, y, x + 1) - gx;
    // At y 0, StepBack returns 0, which is the focus row itself, so fxy there is 0.
    fxy = gx - ComputeGradientX(z, StepBack(y), x);
    fxz = gx - ComputeGradientX(StepBack(z), y, x);
    fyx = gy - ComputeGradientY(z, y, StepBack(x));
    fyy = ComputeGradientY(z, y + 1, x) - gy;
    fyz = gy - ComputeGradientY(StepBack(z), y, x);
    fzx = gz - ComputeGradientZ(z, y, StepBack(x));
    fzy = gz - ComputeGradientZ(z, StepBack(y), x);
    fzz = ComputeGradientZ(z + 1, y, x) - gz;
}

template <class T>
void Curvature3D<T>::ComputeGrad(Point3D<float>& g, int z, int y, int x)
{
    SetFocus(z, y, x);
    Compute1stOrder();
    g.Set(static_cast<float>(gx), static_cast<float>(gy), static_cast<float>(gz));
}

template <class T>
void Curvature3D<T>::ComputeHessian(Matrix<float>& h, int z, int y, int x)
{
    assert(h.rows() >= 3 && h.cols() >= 3);
    SetFocus(z, y, x);
    Compute1stOrder();
    Compute2ndOrder();
    const double rows[3][3] = {{fxx, fxy, fxz}, {fyx, fyy, fyz}, {fzx, fzy, fzz}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            h(i, j) = static_cast<float>(rows[i][j]);
}

template <class T>
void Curvature3D<T>::ComputeCurvature(float& gaussian, float& mean)
{
    // The negated test also sends a NaN length to the flat case, which e <= kFlatGradient would
    // not do.
    const double e = gx * gx + gy * gy + gz * gz;
    if (!(e > kFlatGradient)) {
        gaussian = 0.0f;
        mean = 0.0f;
        return;
    }
    const double gaussianNumerator =
        gx * gx * (fyy * fzz - fyz * fyz) + gy * gy * (fxx * fzz - fxz * fxz) +
        gz * gz * (fxx * fyy - fxy * fxy) + 2 * gx * gy * (fxz * fyz - fxy * fzz) +
        2 * gx * gz * (fxy * fyz - fxz * fyy) + 2 * gy * gz * (fxy * fxz - fyz * fxx);
    const double meanNumerator = gx * gx * (fyy + fzz) + gy * gy * (fxx + fzz) +
                                 gz * gz * (fxx + fyy) - 2 * gx * gy * fxy - 2 * gx * gz * fxz -
                                 2 * gy * gz * fyz;
    // Gaussian curvature is divided by |g|^4 and mean curvature by 2|g|^3. For example, gx 40 with
    // gy and gz 0 gives e 1600, a Gaussian denominator of 2560000 and a mean denominator of
    // 128000.
    gaussian = static_cast<float>(gaussianNumerator) / static_cast<float>(e * e);
    mean = static_cast<float>(meanNumerator) / static_cast<float>(2 * e * std::sqrt(e));
}

template <class T>
void Curvature3D<T>::GetAverageNormalAt(Point3D<float>& normal, int z, int y, int x)
{
    Rect3D<int> box;
    // The box extends three voxels on each side; intersecting it with the whole volume cuts off
    // the part that lies beyond a face.
    box.Set(x - 3, y - 3, z - 3, x + 3, y + 3, z + 3);
    Rect3D<int> whole;
    whole.Set(0, 0, 0, volume.Width() - 1, volume.Height() - 1, volume.Depth() - 1);
    box &= whole;
    normal = ComputeNormalDirection(box);
}

template <class T>
Point3D<float> Curvature3D<T>::ComputeNormalDirection(const Rect3D<int>& box)
{
    int x0 = 0, x1 = 0, y0 = 0, y1 = 0, z0 = 0, z1 = 0;
    EnlargedRange(box.left(), box.right(), volume.Width(), x0, x1);
    EnlargedRange(box.top(), box.bottom(), volume.Height(), y0, y1);
    EnlargedRange(box.front(), box.back(), volume.Depth(), z0, z1);
    float sx = 0.0f, sy = 0.0f, sz = 0.0f;
    int count = 0;
    for (int z = z0; z <= z1; ++z)
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                SetFocus(z, y, x);
                Compute1stOrder();
                // Negating makes the average point towards lower intensity.
                gx = -gx;
                gy = -gy;
                gz = -gz;
                const double e = gx * gx + gy * gy + gz * gz;
                // Each counted voxel adds a unit vector, so strong and weak edges weigh the same
                // in the average.
                if (e > kFlatGradient) {
                    ++count;
                    const double length = std::sqrt(e);
                    sx += static_cast<float>(gx / length);
                    sy += static_cast<float>(gy / length);
                    sz += static_cast<float>(gz / length);
                }
            }
    if (count > 0) {
        sx /= static_cast<float>(count);
        sy /= static_cast<float>(count);
        sz /= static_cast<float>(count);
        const float length = std::sqrt(sx * sx + sy * sy + sz * sz);
        // Opposite directions can cancel exactly; the zero vector then stands.
        if (length > 0.0f) {
            sx /= length;
            sy /= length;
            sz /= length;
        }
    }
    return Point3D<float>(sx, sy, sz);
}

template class Curvature3D<unsigned char>;
template void Do3DMatrixSmoothing(HeapMatrix3D<unsigned char>&);

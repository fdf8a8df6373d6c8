/*
 * Evaluates Haar filters on an integral volume. The window corner (front, top, left) is added to
 * each cube's bounds, and clamped box sums are taken; the templates are instantiated here for
 * double only.
 */
#include "features/HaarResponse.h"

namespace {

template <class T>
T PlacedCubeSum(const HaarCube& c, ItgImage3D<T>& itg, int front, int top, int left)
{
    return itg.RectSumSafe(c.left + left, c.top + top, c.front + front, c.right + left,
                           c.bottom + top, c.back + front);
}

}  // namespace

template <class T>
T Haar3DComputeRespSafe(HaarFilter3D& filter, ItgImage3D<T>& itg, int front, int top, int left)
{
    if (filter.valid == 0)
        return T(0);
    if (filter.type == 10) {
        const HaarCube& whole = filter.Cube(0);
        const HaarCube& inner = filter.Cube(1);
        const T sw = PlacedCubeSum(whole, itg, front, top, left);
        const T si = PlacedCubeSum(inner, itg, front, top, left);
        // The whole box's sum includes the inner box, so sw - si is the ring sum. It is divided by
        // the whole box's count, and then the inner mean is subtracted.
        return (sw - si) / T(whole.Size()) - si / T(inner.Size());
    }
    T response = T(0);
    for (int i = 0; i < filter.NumCubes(); ++i) {
        const HaarCube& c = filter.Cube(i);
        // weight / count x sum is weight x the cube's mean, so a type 0 halves filter gives the
        // low-x mean minus the high-x mean.
        response += (T(c.weight) / T(c.Size())) * PlacedCubeSum(c, itg, front, top, left);
    }
    return response;
}

template <class T>
T Haar3DComputeOverallStdSafe(HaarFilter3D& filter, ItgImage3D<T>& itg, int front, int top,
                              int left)
{
    if (filter.valid == 0)
        return T(0);
    const HaarCube& c = filter.Cube(0);
    return itg.RectStdSafe(c.left + left, c.top + top, c.front + front, c.right + left,
                           c.bottom + top, c.back + front);
}

template double Haar3DComputeRespSafe<double>(HaarFilter3D&, ItgImage3D<double>&, int, int, int);
template double Haar3DComputeOverallStdSafe<double>(HaarFilter3D&, ItgImage3D<double>&, int, int,
                                                    int);

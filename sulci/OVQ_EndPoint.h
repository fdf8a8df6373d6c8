// The search box about one end of a sulcus, and the swap the tracers reorder triples with.
#ifndef SULCI_OVQ_ENDPOINT_H
#define SULCI_OVQ_ENDPOINT_H

#include "Public/mcPoint.h"

// Box centre and half-size per axis, both in volume index order (plane, row, column).
class OVQ_EndPoint
{
public:
    OVQ_EndPoint() = default;
    OVQ_EndPoint(const OVQ_EndPoint&) = default;
    OVQ_EndPoint& operator=(const OVQ_EndPoint&) = default;

    void Set(float cx, float cy, float cz, float hx, float hy, float hz)
    {
        _pt_center.Set(cx, cy, cz);
        _pt_half_size.Set(hx, hy, hz);
    }
    const Point3D<double>& Center() const { return _pt_center; }
    const Point3D<double>& HalfSize() const { return _pt_half_size; }
    Point3D<double>& Center() { return _pt_center; }
    Point3D<double>& HalfSize() { return _pt_half_size; }

private:
    Point3D<double> _pt_center;
    Point3D<double> _pt_half_size;
};

template <class T>
void SwapInt(T& a, T& b)
{
    const T kept = a;
    a = b;
    b = kept;
}

#endif

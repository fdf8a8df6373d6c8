/*
 * Turns the boundary faces of a region in one slice into an ordered list of points and then picks
 * n of them at even spacing. OVQ_ShapeSlice is bound to a region, an axis and three coordinates.
 * It either reads the region's faces as one unordered list and orders them by angle around their
 * centroid, or reads them as contours. Each contour is held by an OVQ_ShapeContour that can be
 * smoothed and measured, and the contours are grouped in an OVQ_ShapeContourSet. _v_order holds
 * indices into _v_pts_org, so it must be rebuilt after the points change and before SamplePoints
 * picks from it.
 */
#include "shape/ovqShapeSlice.h"

#include <cassert>
#include <cmath>
#include <cstdint>

#include "Public/mcGeometry.h"
#include "Public/mcHeap.h"
#include "shape/ovqShape3DRepresentation.h"

namespace {

// Coordinates of p in the plane of a slice axis (or contour plane): (x, y), (x, z), (y, z).
void InPlane(const Point3D<float>& p, int plane, float& u, float& v)
{
    // Plane 0 gives (x, y), 1 gives (x, z) and any other value gives (y, z); callers pass either a
    // slice axis or a contour's plane flag here.
    switch (plane) {
    case 0:
        u = p.x();
        v = p.y();
        break;
    case 1:
        u = p.x();
        v = p.z();
        break;
    default:
        u = p.y();
        v = p.z();
        break;
    }
}

}  // namespace

// ---- OVQ_ShapeContour ----

OVQ_ShapeContour::~OVQ_ShapeContour() = default;

void OVQ_ShapeContour::SetFlagAt(unsigned char plane)
{
    _plane = plane;
}

void OVQ_ShapeContour::Clear()
{
    _v_points.clear();
}

void OVQ_ShapeContour::InsertPoint(const Point3D<float>& q)
{
    _v_points.push_back(q);
}

void OVQ_ShapeContour::SmoothAllPoints(const VectorZo<float>& kernel)
{
    // The count is held as int64_t so that the wrapped index below can go negative before the
    // modulo.
    const int64_t n = static_cast<int64_t>(_v_points.size());
    const int m = kernel.size();
    if (n == 0 || m == 0)
        return;
    const int h = (m - 1) / 2;
    // Results go to a separate buffer so that each point is smoothed from unsmoothed neighbours.
    std::vector<Point3D<float>> smoothed(_v_points.size());
    for (int64_t i = 0; i < n; ++i) {
        Point3D<float> sum;
        for (int r = 0; r < m; ++r) {
            // This is a circular convolution centred on i: with n = 5 and a three-tap kernel (h =
            // 1), point 0 takes points 4, 0 and 1, because the + n makes the remainder
            // non-negative.
            const int64_t at = ((r + i - h) % n + n) % n;
            // The weights are not normalised here; the 0.25, 0.5, 0.25 kernel used by the slice
            // sums to 1, so the points keep their scale.
            sum += _v_points[static_cast<size_t>(at)] * kernel.Data(r);
        }
        smoothed[static_cast<size_t>(i)] = sum;
    }
    _v_points.swap(smoothed);
}

void OVQ_ShapeContour::ComputeMeasurements()
{
    _area = 0.0;
    _centre.Set(0.0f, 0.0f, 0.0f);
    const size_t n = _v_points.size();
    if (n == 0)
        return;
    for (const Point3D<float>& p : _v_points)
        _centre += p;
    _centre = _centre / static_cast<float>(n);
    // The centroid needs only one point but an area needs three; with fewer the area stays 0.
    if (n < 3)
        return;
    std::vector<double> u(n), v(n);
    for (size_t k = 0; k < n; ++k) {
        float a = 0.0f, b = 0.0f;
        InPlane(_v_points[k], _plane, a, b);
        u[k] = a;
        v[k] = b;
    }
    // The area is taken on the two in-plane coordinates chosen by the flag from SetFlagAt, so that
    // flag decides which projection is measured.
    _area = AreaOfRegion(u.data(), v.data(), static_cast<int>(n));
}

// ---- OVQ_ShapeContourSet ----

OVQ_ShapeContourSet::~OVQ_ShapeContourSet() = default;

void OVQ_ShapeContourSet::Clear()
{
    _v_contours.clear();
}

void OVQ_ShapeContourSet::SetNumContours(int k, unsigned char plane)
{
    _v_contours.clear();
    OVQ_ShapeContour empty;
    empty.SetFlagAt(plane);
    // Every contour is a copy of an empty one that carries the plane flag; k of 0 or less leaves
    // the set empty.
    if (k > 0)
        _v_contours.assign(static_cast<size_t>(k), empty);
}

void OVQ_ShapeContourSet::InsertPointTo(int i, const Point3D<float>& q)
{
    // Indices outside the set are dropped without notice.
    if (i >= 0 && i < NumContours())
        _v_contours[static_cast<size_t>(i)].InsertPoint(q);
}

void OVQ_ShapeContourSet::GetAllPoints(std::vector<Point3D<float>>& out)
{
    out.clear();
    for (const OVQ_ShapeContour& c : _v_contours)
        out.insert(out.end(), c.Points().begin(), c.Points().end());
}

OVQ_ShapeContour* OVQ_ShapeContourSet::GetTheBiggest()
{
    OVQ_ShapeContour* biggest = nullptr;
    double largest = 0.0;
    for (OVQ_ShapeContour& c : _v_contours) {
        // Measurements are recomputed here, so the choice follows the current points. A contour
        // wins only when its Size is above 0 and above every earlier one, so ties keep the first
        // and null is returned when none is above 0.
        c.ComputeMeasurements();
        if (c.Size() > largest) {
            largest = c.Size();
            biggest = &c;
        }
    }
    return biggest;
}

// ---- OVQ_ShapeSlice ----

OVQ_ShapeSlice::OVQ_ShapeSlice(OVQ_Region* region, char axis, int c1, int c2, int c3)
{
    Bind(region, axis, c1, c2, c3);
}

OVQ_ShapeSlice::~OVQ_ShapeSlice() = default;

void OVQ_ShapeSlice::Bind(OVQ_Region* region, char axis, int c1, int c2, int c3)
{
    // The region is only pointed to, so it must stay alive while the slice reads points from it.
    _p_region = region;
    _axis = axis;
    _c1 = c1;
    _c2 = c2;
    _c3 = c3;
}

void OVQ_ShapeSlice::Clear()
{
    _centre.Set(0.0f, 0.0f, 0.0f);
    _v_pts_org.clear();
    _v_pts_sampled.clear();
    _v_order.clear();
}

void OVQ_ShapeSlice::SetPoints(const std::vector<Point3D<float>>& points,
                               const Point3D<float>& centre)
{
    Clear();
    _v_pts_org = points;
    _centre = centre;
}

bool OVQ_ShapeSlice::GetFirstPoint(Point3D<float>& q)
{
    // Without a bound region, both this and GetNextPoint report no point.
    return _p_region != nullptr && FacePoint(_p_region->GetFirstInListAt(_axis, _c1, _c2, _c3), q);
}

bool OVQ_ShapeSlice::GetNextPoint(Point3D<float>& q)
{
    return _p_region != nullptr && FacePoint(_p_region->GetNextInListAt(_axis, _c1, _c2, _c3), q);
}

bool OVQ_ShapeSlice::FacePoint(int o, Point3D<float>& q) const
{
    // A negative value from the region's list marks its end, which stops the loop in
    // ObtainAllPointsNoOrder.
    if (o < 0)
        return false;
    OVQ_3DTopology::FacePosition(q, static_cast<char>(o), _c1, _c2, _c3);
    return true;
}

int OVQ_ShapeSlice::ObtainAllPointsNoOrder()
{
    Clear();
    Point3D<float> q;
    for (bool more = GetFirstPoint(q); more; more = GetNextPoint(q)) {
        _v_pts_org.push_back(q);
        _centre += q;
    }
    if (_v_pts_org.empty())
        return 0;
    // The centroid of the face points becomes the centre that the angular order is measured
    // around.
    _centre = _centre / static_cast<float>(_v_pts_org.size());
    OrderAllPointsSpatial();
    return static_cast<int>(_v_pts_org.size());
}

void OVQ_ShapeSlice::ObtainAllPointsContours()
{
    std::vector<OVQ_BndFaceIndex<short>> faces;
    const int k = _p_region != nullptr ? _p_region->GetFacesAt_Contour(
                                             faces, _axis, OVQ_Region::GetAt(_axis, _c1, _c2, _c3))
                                       : 0;
    _contours.SetNumContours(k, static_cast<unsigned char>(_axis));
    int current = 0;
    for (const OVQ_BndFaceIndex<short>& f : faces) {
        // Each invalid entry separates two contours and moves the later faces to the next contour;
        // indices beyond k are ignored by InsertPointTo.
        if (!f.IsValid()) {
            ++current;
            continue;
        }
        Point3D<float> p;
        OVQ_3DTopology::FacePosition(p, f.orientation, f.c1, f.c2, f.c3);
        _contours.InsertPointTo(current, p);
    }
    // This is three-tap smoothing: a corner at (2, 2) between neighbours (0, 0) and (4, 0) becomes
    // (2, 1).
    VectorZo<float> kernel(3);
    kernel(0) = 0.25f;
    kernel(1) = 0.5f;
    kernel(2) = 0.25f;
    for (int c = 0; c < _contours.NumContours(); ++c)
        _contours.Contour(c).SmoothAllPoints(kernel);
}

int OVQ_ShapeSlice::ObtainNumSampledPointsSpatial(int n)
{
    ObtainAllPointsNoOrder();
    return SamplePoints(n, 0);
}

int OVQ_ShapeSlice::ObtainNumSampledPointsContour(int n, const Point3D<float>& centre, int start)
{
    ObtainAllPointsContours();
    // A single contour keeps its traced order, rotated around its own centroid. Several contours
    // (or none) are merged and ordered by angle around the caller's centre. In both cases start
    // offsets the sampling.
    if (_contours.NumContours() == 1) {
        OVQ_ShapeContour* pcontour = &_contours.Contour(0);
        assert(pcontour != 0);
        pcontour->ComputeMeasurements();
        _v_pts_org = pcontour->Points();
        _centre = pcontour->Center();
        OrderAllPointsContour();
    } else {
        _contours.GetAllPoints(_v_pts_org);
        _centre = centre;
        OrderAllPointsSpatial();
    }
    return SamplePoints(n, start);
}

double OVQ_ShapeSlice::AngleAround(const Point3D<float>& q) const
{
    float u = 0.0f, v = 0.0f, cu = 0.0f, cv = 0.0f;
    InPlane(q, _axis, u, v);
    InPlane(_centre, _axis, cu, cv);
    // The angle is that of q around the centre in the slice plane, mapped through AngleO2PI.
    const float angle = std::atan2(v - cv, u - cu);
    return AngleO2PI(angle);
}

void OVQ_ShapeSlice::OrderAllPointsSpatial()
{
    _v_order.clear();
    const int n = static_cast<int>(_v_pts_org.size());
    // Extracting the minima one by one yields the indices in ascending angle, which becomes the
    // order.
    MinHeap<DiscriminativeIndex> heap(n + 1);
    for (int k = 0; k < n; ++k)
        heap.Insert(DiscriminativeIndex(AngleAround(_v_pts_org[static_cast<size_t>(k)]), k));
    DiscriminativeIndex next;
    while (heap.DeleteMin(next))
        _v_order.push_back(next.index);
    assert(_v_order.size() == _v_pts_org.size());
}

void OVQ_ShapeSlice::OrderAllPointsContour()
{
    _v_order.clear();
    const int n = static_cast<int>(_v_pts_org.size());
    int first = 0;
    // The walk starts at the point with the smallest angle and then follows the contour's own
    // sequence; for example, n = 5 with first = 3 gives 3, 4, 0, 1, 2.
    double smallest = 1e10;
    for (int k = 0; k < n; ++k) {
        const double angle = AngleAround(_v_pts_org[static_cast<size_t>(k)]);
        if (angle < smallest) {
            smallest = angle;
            first = k;
        }
    }
    // With n = 0 this loop is skipped, so the modulo by n never runs.
    for (int k = 0; k < n; ++k)
        _v_order.push_back((first + k) % n);
}

int OVQ_ShapeSlice::SamplePoints(int n, int start)
{
    _v_pts_sampled.clear();
    const int total = static_cast<int>(_v_pts_org.size());
    const int64_t length = static_cast<int64_t>(_v_order.size());
    if (n > total)
        n = total;
    if (n < 1 || length == 0)
        return 0;
    // Positions spread evenly over 0..total-1: total = 10 and n = 4 give step 3 and positions 0,
    // 3, 6, 9, while n = 1 takes position 0 alone.
    const double step = n > 1 ? static_cast<double>(total - 1) / (n - 1) : 0.0;
    for (int i = 0; i < n; ++i) {
        // start shifts every position along the order, and adding length keeps the sum
        // non-negative for start down to -length before the wrap; with start = 2, the positions
        // above become 2, 5, 8, 1.
        const uint32_t shifted =
            static_cast<uint32_t>(int64_t(IntClose(step * i)) + start + length);
        // Positions index _v_order, which maps each of them to an index in _v_pts_org.
        const int at = _v_order[static_cast<size_t>(shifted % static_cast<uint32_t>(length))];
        _v_pts_sampled.push_back(_v_pts_org[static_cast<size_t>(at)]);
    }
    return n;
}

// Contour tracing of a region within one slice, and the normal and curvature of its contour.
#include <cassert>
#include <cmath>

#include "Public/mcGeometry.h"
#include "shape/ovqRegion.h"
#include "shape/ovqShape3DRepresentation.h"

namespace {

// A face position projected into the plane of the slice held along `axis`.
Point2D<double> InSlice(char axis, const Point3D<float>& p)
{
    // Axis 0 holds depth fixed, so the slice plane is (x, y). Axis 1 holds the row, giving (x, z).
    // Axis 2, and any other value, gives (y, z).
    switch (axis) {
    case 0: return Point2D<double>(p.x(), p.y());
    case 1: return Point2D<double>(p.x(), p.z());
    default: return Point2D<double>(p.y(), p.z());
    }
}

OVQ_BndFaceIndex<short> FaceIndex(char o, int c1, int c2, int c3)
{
    OVQ_BndFaceIndex<short> face;
    face.Set(o, static_cast<short>(c1), static_cast<short>(c2), static_cast<short>(c3));
    return face;
}

}  // namespace

// The result indexes the side dimension of the step tables in TraceStep.
int OVQ_Region::GetDirection(char o, int c1, int c2, int c3)
{
    assert(_topology != 0);
    short id_right = -1, id_left = -1;
    _topology->GetRightLeftRegionIds(id_right, id_left, o, c1, c2, c3);
    assert(id_right != id_left);
    if (id_right == _id)
        return 1;
    if (id_left == _id)
        return 0;
    assert(false);
    return 0;
}

int OVQ_Region::GetTracingFirst(char axis, char& o, int& c1, int& c2, int& c3)
{
    // The trace state is set before any check, so even a result of 0 leaves the trace on this
    // face. The slice is the face's coordinate along axis.
    _tracing_axis = axis;
    _tracing_face = FaceIndex(o, c1, c2, c3);
    _tracing_slice = GetAt(axis, c1, c2, c3);
    if (_topology == nullptr)
        return 0;
    short id_right = -1, id_left = -1;
    _topology->GetRightLeftRegionIds(id_right, id_left, o, c1, c2, c3);
    if (id_right == id_left)
        return 0;
    return (id_right == _id || id_left == _id) ? 1 : 0;
}

int OVQ_Region::TraceStep(OVQ_BndFaceIndex<char> (&table)[3][3][2][3], char axis, char& o, int& c1,
                          int& c2, int& c3)
{
    const OVQ_BndFaceIndex<short> face = _tracing_face;
    // These checks run before GetDirection, whose assertions need a face that separates this
    // region from another label. That holds for a trace started with result 1 or moved there by an
    // earlier step.
    if (!IsAxis(axis) || _topology == nullptr || !face.IsValid() || face.orientation > 2)
        return 0;
    const int side = GetDirection(face.orientation, face.c1, face.c2, face.c3);
    // There are up to three candidates per axis, orientation and side. Each is an offset from the
    // current face with its own orientation. They are tried in table order, and the first that is
    // a face of this region wins.
    for (const OVQ_BndFaceIndex<char>& step : table[int(axis)][int(face.orientation)][side]) {
        if (!step.IsValid())
            continue;
        const OVQ_BndFaceIndex<short> candidate =
            FaceIndex(step.orientation, face.c1 + step.c1, face.c2 + step.c2, face.c3 + step.c3);
        if (!_topology->IsRegionFace(_id, candidate))
            continue;
        _tracing_face = candidate;
        o = candidate.orientation;
        c1 = candidate.c1;
        c2 = candidate.c2;
        c3 = candidate.c3;
        // The slice is recomputed along the axis the trace was started on, not the axis passed in.
        _tracing_slice = GetAt(_tracing_axis, c1, c2, c3);
        return 1;
    }
    return 0;
}

int OVQ_Region::GetTracingNext(char axis, char& o, int& c1, int& c2, int& c3)
{
    return TraceStep(gb_next_kji, axis, o, c1, c2, c3);
}

int OVQ_Region::GetTracingPrev(char axis, char& o, int& c1, int& c2, int& c3)
{
    return TraceStep(gb_prev_kji, axis, o, c1, c2, c3);
}

void OVQ_Region::GetTracingCurrent(char& axis, char& o, int& c1, int& c2, int& c3)
{
    axis = _tracing_axis;
    o = _tracing_face.orientation;
    c1 = _tracing_face.c1;
    c2 = _tracing_face.c2;
    c3 = _tracing_face.c3;
}

int OVQ_Region::GetFacesAt_Contour(std::vector<OVQ_BndFaceIndex<short>>& contours, char axis,
                                   int slice)
{
    contours.clear();
    if (!IsAxis(axis) || _topology == nullptr)
        return 0;
    std::vector<OVQ_BndFaceIndex<short>> listed;
    int c1 = 0, c2 = 0, c3 = 0;
    ToAt(axis, c1, c2, c3, slice);
    // The list is copied out first, with every tag zeroed, so that a face already reached by a
    // trace can be recognised and skipped as a start.
    for (int o = GetFirstInListAt(axis, c1, c2, c3); o >= 0;
         o = GetNextInListAt(axis, c1, c2, c3)) {
        OVQ_BndFace* pface = _topology->Get2DBndFace(static_cast<char>(o), c1, c2, c3);
        assert(pface != 0);
        pface->_tag = 0;
        listed.push_back(FaceIndex(static_cast<char>(o), c1, c2, c3));
    }

    int count = 0;
    for (const OVQ_BndFaceIndex<short>& start : listed) {
        OVQ_BndFace* pface = _topology->Get2DBndFace(start);
        assert(pface != 0);
        if (pface->_tag == 1)
            continue;
        pface->_tag = 1;
        ++count;
        contours.push_back(start);
        char o = start.orientation;
        int k = start.c1, j = start.c2, i = start.c3;
        // Each listed face is one of this region's faces, so starting a trace there should give 1.
        const int bgo = GetTracingFirst(axis, o, k, j, i);
        assert(bgo);
        (void)bgo;
        while (GetTracingNext(axis, o, k, j, i)) {
            const OVQ_BndFaceIndex<short> face = FaceIndex(o, k, j, i);
            pface = _topology->Get2DBndFace(face);
            assert(pface != 0);
            // A trace closes when it returns to its start or meets a face tagged by this or an
            // earlier contour; the empty index then marks the end. A trace whose step fails ends
            // without that marker. A closed ring A, B, C, D yields A, B, C, D, empty.
            const bool closed = face == start || pface->_tag == 1;
            pface->_tag = 1;
            if (closed) {
                contours.push_back(OVQ_BndFaceIndex<short>());
                break;
            }
            contours.push_back(face);
        }
    }
    return count;
}

Point3D<float> OVQ_Region::TracingPosition() const
{
    Point3D<float> p;
    OVQ_3DTopology::FacePosition(p, _tracing_face.orientation, _tracing_face.c1, _tracing_face.c2,
                                 _tracing_face.c3);
    return p;
}

void OVQ_Region::GetNeighboringNodes(Point3D<float>& previous, Point3D<float>& centre,
                                     Point3D<float>& next, char axis, char o, int c1, int c2,
                                     int c3, Point3D<float>* previous3, Point3D<float>* next3)
{
    OVQ_3DTopology::FacePosition(centre, o, c1, c2, c3);
    // Forward, then backward from the face again; a step that cannot be made leaves the trace
    // where it stands.
    for (int forward = 1; forward >= 0; --forward) {
        char to = o;
        int k = c1, j = c2, i = c3;
        // Each direction restarts from the face, so this call replaces any trace in progress and
        // leaves it on the last face reached backward.
        GetTracingFirst(axis, to, k, j, i);
        // The two entries are the first and second faces reached. Positions (2.5, 3, 1) and (3,
        // 3.5, 1) give the mean (2.75, 3.25, 1).
        Point3D<float> near[2];
        for (Point3D<float>& p : near) {
            if (forward)
                GetTracingNext(axis, to, k, j, i);
            else
                GetTracingPrev(axis, to, k, j, i);
            p = TracingPosition();
        }
        Point3D<float>& mean = forward ? next : previous;
        mean = (near[0] + near[1]) / 2.0f;
        Point3D<float>* third = forward ? next3 : previous3;
        // The third step continues from the second face rather than restarting.
        if (third != nullptr) {
            if (forward)
                GetTracingNext(axis, to, k, j, i);
            else
                GetTracingPrev(axis, to, k, j, i);
            *third = TracingPosition();
        }
    }
}

Point3D<float> OVQ_Region::ComputeNormalCurvatureAt(char axis, char o, int c1, int c2, int c3,
                                                    double* curvature)
{
    Point3D<float> previous, centre, next, previous3, next3;
    GetNeighboringNodes(previous, centre, next, axis, o, c1, c2, c3, &previous3, &next3);
    double nearCurvature = 0.0, wideCurvature = 0.0;
    // The returned angle becomes an in-plane unit vector through cos and sin. The wide curvature
    // uses the third faces out on each side.
    const float angle = static_cast<float>(ComputeNormalCurvature(
        InSlice(axis, previous), InSlice(axis, centre), InSlice(axis, next), &nearCurvature));
    ComputeNormalCurvature(InSlice(axis, previous3), InSlice(axis, centre), InSlice(axis, next3),
                           &wideCurvature);
    if (curvature != nullptr)
        *curvature = nearCurvature + wideCurvature;

    const float ca = std::cos(angle);
    const float sa = std::sin(angle);
    Point3D<float> normal;
    // The two in-slice components go to the same coordinates InSlice projected onto, and the
    // coordinate along axis stays 0.
    switch (axis) {
    case 0: normal.Set(ca, sa, 0.0f); break;
    case 1: normal.Set(ca, 0.0f, sa); break;
    case 2: normal.Set(0.0f, ca, sa); break;
    default: break;
    }
    return normal;
}

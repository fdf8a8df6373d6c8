// Tracing of one sulcus by curve evolution between two end-point boxes through a
// sulcus-probability volume.
#ifndef SULCI_OVQCURVEEVOLUTION_H
#define SULCI_OVQCURVEEVOLUTION_H

#include <vector>

#include "Public/HeapMatrix.h"
#include "Public/Matrix.h"
#include "Public/mcPoint.h"
#include "sulci/Sulcus.h"
#include "sulci/SulcusTraceAxis.h"

// Takes the two box centres as end points and the axis along which they differ most; picks in
// every plane of the widened range the most probable voxel of the sub-volume box, keeps the
// stretches of those maxima that hang together, and then moves every interior point, five
// sweeps long, within its plane towards higher probability and a shorter curve. End points
// and plane maxima are (width, height, depth) triples; curve rows and the traced sulcus are in
// volume index order.
class OVQ_CurveEvolution
{
public:
    static constexpr int kSweeps = 5;

    OVQ_CurveEvolution() = default;
    OVQ_CurveEvolution(const OVQ_CurveEvolution&) = delete;
    OVQ_CurveEvolution& operator=(const OVQ_CurveEvolution&) = delete;
    virtual ~OVQ_CurveEvolution() = default;

    // The traced sulcus as a line object (the index block breaking after 0, 7, 14, ...); the box
    // is not used. False, with a message, when the file cannot be written.
    virtual bool SaveToObj(const char* path, const Rect3D<int>& box);
    // Draws the segments between consecutive curve rows thick (the six face neighbours of every
    // sample); the box is not used.
    virtual void DrawLine(HeapMatrix3D<short>& volume, int value, const Rect3D<int>& box);
    // Five sweeps, then the traced sulcus becomes the curve, resampled.
    virtual void Evolve();

    // Attaches the probability map (not owned; it must outlive the tracing), takes the box's
    // bounds and builds the initial curve.
    void Initialize(const Point3D<double>& startCenter, const Point3D<double>& startHalfSize,
                    const Point3D<double>& endCenter, const Point3D<double>& endHalfSize,
                    const HeapMatrix3D<unsigned char>& probabilities, Rect3D<int> box);

    float ProbAt(int z, int y, int x) const { return ProbabilityAt(_p_prob, z, y, x); }

    // The unused alternatives: the plane maxima by tracking a window from the start point, and
    // the end points widened from the boxes without choosing an axis.
    void InitializeCurve();
    void FindBoundingBox(const Point3D<double>& startCenter, const Point3D<double>& startHalfSize,
                         const Point3D<double>& endCenter, const Point3D<double>& endHalfSize);

    const Sulcus& TracedSulcus() const { return _sulcus; }
    const Matrix<int>& Curve() const { return _mx_curve; }
    const std::vector<Point3D<double>>& PlaneMaxima() const { return _v_maxima; }
    const std::vector<std::vector<Point3D<double>>>& Pieces() const { return _vv_pieces; }
    const TraceTriple& StartPoint() const { return _start; }
    const TraceTriple& EndPoint() const { return _end; }
    char MainAxis() const { return _axis; }
    int NumPoints() const { return _num_points; }

protected:
    void DetermineDirection(const Point3D<double>& startCenter, const Point3D<double>& endCenter);
    void FindBounding(const Point3D<double>& startHalfSize, const Point3D<double>& endHalfSize);
    void CurveInitialization();
    void CleanCandidateSet();
    void SearchPointsInVolumeXdirection();
    void SearchPointsInVolumeYdirection();
    void SearchPointsInVolumeZdirection();
    void SearchPointsInXdirection();
    void SearchPointsInYdirection();
    void SearchPointsInZdirection();
    void EvolveAlongXdirection();
    void EvolveAlongYdirection();
    void EvolveAlongZdirection();

private:
    // The box bounds along an axis of a triple (0 width, 1 height, 2 depth).
    int Lower(int axis) const;
    int Upper(int axis) const;
    // An inclusive range of coordinates along one axis of a triple.
    struct AxisRange
    {
        int axis;
        int lo;
        int hi;
    };
    // The first voxel of the largest probability above 0 in plane a across the main axis m,
    // the outer range visited outermost; false when every voxel is 0.
    bool MostProbableInPlane(int m, int a, const AxisRange& outer, const AxisRange& inner,
                             TraceTriple& best) const;
    // The most probable voxel of every plane along axis m over the whole box, the cross axes
    // visited outer then inner.
    void SearchVolumeAlong(int m, int outer, int inner);
    // The most probable voxel of every plane strictly between the end points along m, in a
    // window about the last one found.
    void TrackAlong(int m);
    // One sweep over the interior rows, the window of a row's plane visited outer then inner.
    void EvolveAlong(int m, int outer, int inner);

    const HeapMatrix3D<unsigned char>* _p_prob = nullptr;
    std::vector<Point3D<double>> _v_maxima;
    int _front = 0, _back = 0, _top = 0, _bottom = 0, _left = 0, _right = 0;
    TraceTriple _start = {0, 0, 0};
    TraceTriple _end = {0, 0, 0};
    char _axis = 'X';
    int _num_points = 0;
    Matrix<int> _mx_curve;
    Sulcus _sulcus;
    float _prob_weight = 10.0f;
    float _length_weight = 2.0f;
    std::vector<std::vector<Point3D<double>>> _vv_pieces;
};

#endif

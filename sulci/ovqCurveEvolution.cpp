/*
 * Traces a sulcus as a voxel curve through a byte probability map between two end boxes.
 * Initialize stores the map and search box, orders the end centres along the main axis, and moves
 * the start down and the end up by three half-sizes within the box. It then takes the most
 * probable voxel of each plane along that axis and keeps only stretches of close maxima as the
 * rows of _mx_curve, in (plane, row, column) order. Evolve moves the interior rows within their
 * planes and copies the resampled result into the sulcus. FindBoundingBox followed by
 * InitializeCurve instead tracks maxima plane by plane inside a moving window.
 */
#include "sulci/ovqCurveEvolution.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "sulci/Sulci_SulcusTools.h"
#include "sulci/SulcusLineObject.h"

namespace {

// Maxima this far apart or more belong to different stretches; a stretch needs more than
// kShortestPiece maxima to be kept.
constexpr float kPieceGap = 10.0f;
constexpr size_t kShortestPiece = 2;
// Half-widths of the evolution window and of the tracking window.
constexpr int kEvolutionWindow = 5;
constexpr int kTrackingWindow = 10;

// The cross axes of a main axis in ascending order.
void CrossAxes(int m, int& b, int& c)
{
    // m = 0 gives 1, 2; m = 1 gives 0, 2; m = 2 gives 0, 1.
    b = m == 0 ? 1 : 0;
    c = m == 2 ? 1 : 2;
}

float PointDistance(const Point3D<double>& a, const Point3D<double>& b)
{
    const float dx = static_cast<float>(a.x() - b.x());
    const float dy = static_cast<float>(a.y() - b.y());
    const float dz = static_cast<float>(a.z() - b.z());
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

TraceTriple TripleOfRow(const Matrix<int>& curve, int row)
{
    // Curve rows are (plane, row, column), so the triple reverses them into (width, height,
    // depth).
    return {curve.Data(row, 2), curve.Data(row, 1), curve.Data(row, 0)};
}

Point3D<double> IndexPointOfRow(const Matrix<int>& curve, int row)
{
    return Point3D<double>(curve.Data(row, 0), curve.Data(row, 1), curve.Data(row, 2));
}

}  // namespace

bool OVQ_CurveEvolution::SaveToObj(const char* path, const Rect3D<int>& /*box*/)
{
    // The box is ignored and no offset is added; index breaks are counted from zero.
    return WriteLineObject(path, _sulcus.Points(), Point3D<double>(),
                           LineObjectBreaks::EverySeventhFromZero);
}

void OVQ_CurveEvolution::DrawLine(HeapMatrix3D<short>& volume, int value,
                                  const Rect3D<int>& /*box*/)
{
    // Consecutive rows are joined by thick segments, including across the gap between two kept
    // stretches.
    for (int i = 0; i + 1 < _mx_curve.rows(); ++i)
        Sulci_SulcusTools::DrawLine(IndexPointOfRow(_mx_curve, i),
                                    IndexPointOfRow(_mx_curve, i + 1), volume, value, true);
}

void OVQ_CurveEvolution::Initialize(const Point3D<double>& startCenter,
                                    const Point3D<double>& startHalfSize,
                                    const Point3D<double>& endCenter,
                                    const Point3D<double>& endHalfSize,
                                    const HeapMatrix3D<unsigned char>& probabilities,
                                    Rect3D<int> box)
{
    // Only the address of probabilities is kept, so the map must outlive every later search and
    // evolution.
    _p_prob = &probabilities;
    _front = box.front();
    _back = box.back();
    _top = box.top();
    _bottom = box.bottom();
    _left = box.left();
    _right = box.right();
    _v_maxima.clear();
    // The order matters: FindBounding needs the ends already ordered along the axis and the box
    // bounds stored, and the search needs both.
    DetermineDirection(startCenter, endCenter);
    FindBounding(startHalfSize, endHalfSize);
    CurveInitialization();
}

int OVQ_CurveEvolution::Lower(int axis) const
{
    // Axis 0 (width) is bounded by left and right, axis 1 (height) by top and bottom, and axis 2
    // (depth) by front and back.
    return axis == 0 ? _left : (axis == 1 ? _top : _front);
}

int OVQ_CurveEvolution::Upper(int axis) const
{
    return axis == 0 ? _right : (axis == 1 ? _bottom : _back);
}

void OVQ_CurveEvolution::DetermineDirection(const Point3D<double>& startCenter,
                                            const Point3D<double>& endCenter)
{
    _start = TripleOfIndexPoint(startCenter);
    _end = TripleOfIndexPoint(endCenter);
    _axis = ChooseMainAxis(_start, _end);
}

void OVQ_CurveEvolution::FindBounding(const Point3D<double>& startHalfSize,
                                      const Point3D<double>& endHalfSize)
{
    const TraceTriple hs = TripleOfIndexPoint(startHalfSize);
    const TraceTriple he = TripleOfIndexPoint(endHalfSize);
    for (int k = 0; k < 3; ++k) {
        // Example: a start at 50 with half-size 4 on that axis drops to 38, unless the box's lower
        // bound, say 45, is higher.
        _start[k] = std::max(Lower(k), _start[k] - 3 * hs[k]);
        _end[k] = std::min(Upper(k), _end[k] + 3 * he[k]);
    }
}

void OVQ_CurveEvolution::FindBoundingBox(const Point3D<double>& startCenter,
                                         const Point3D<double>& startHalfSize,
                                         const Point3D<double>& endCenter,
                                         const Point3D<double>& endHalfSize)
{
    // This sets and widens the ends without choosing the axis or ordering them; InitializeCurve
    // does that.
    _start = TripleOfIndexPoint(startCenter);
    _end = TripleOfIndexPoint(endCenter);
    FindBounding(startHalfSize, endHalfSize);
}

void OVQ_CurveEvolution::CurveInitialization()
{
    // The count restarts here; CleanCandidateSet then recomputes it as the number of curve rows.
    _num_points = 0;
    switch (_axis) {
    case 'X': SearchPointsInVolumeXdirection(); break;
    case 'Y': SearchPointsInVolumeYdirection(); break;
    case 'Z': SearchPointsInVolumeZdirection(); break;
    default: assert(false);
    }
    CleanCandidateSet();
}

void OVQ_CurveEvolution::SearchPointsInVolumeXdirection()
{
    SearchVolumeAlong(0, 1, 2);
}

void OVQ_CurveEvolution::SearchPointsInVolumeYdirection()
{
    SearchVolumeAlong(1, 0, 2);
}

void OVQ_CurveEvolution::SearchPointsInVolumeZdirection()
{
    SearchVolumeAlong(2, 1, 0);
}

bool OVQ_CurveEvolution::MostProbableInPlane(int m, int a, const AxisRange& outer,
                                             const AxisRange& inner, TraceTriple& best) const
{
    float bestProbability = 0.0f;
    // Only a strictly higher probability replaces the best, so the first voxel in outer-then-inner
    // order wins ties. A plane without positive probability gives false and leaves best untouched.
    for (int o = outer.lo; o <= outer.hi; ++o)
        for (int i = inner.lo; i <= inner.hi; ++i) {
            TraceTriple v;
            v[m] = a;
            v[outer.axis] = o;
            v[inner.axis] = i;
            const float p = ProbAt(v[2], v[1], v[0]);
            if (p > bestProbability) {
                bestProbability = p;
                best = v;
            }
        }
    return bestProbability > 0.0f;
}

void OVQ_CurveEvolution::SearchVolumeAlong(int m, int outer, int inner)
{
    if (_p_prob == nullptr)
        return;
    // Voxels outside the map have probability 0 and never win, so the box is searched within it.
    const int extent[3] = {_p_prob->Width(), _p_prob->Height(), _p_prob->Depth()};
    const AxisRange outerRange = {outer, std::max(Lower(outer), 0),
                                  std::min(Upper(outer), extent[outer] - 1)};
    const AxisRange innerRange = {inner, std::max(Lower(inner), 0),
                                  std::min(Upper(inner), extent[inner] - 1)};
    // At most one maximum is taken per plane, from the start plane to the end plane on the main
    // axis, clipped to the map.
    for (int a = std::max(_start[m], 0); a <= std::min(_end[m], extent[m] - 1); ++a) {
        TraceTriple best = {0, 0, 0};
        if (MostProbableInPlane(m, a, outerRange, innerRange, best)) {
            _v_maxima.push_back(Point3D<double>(best[0], best[1], best[2]));
            ++_num_points;
        }
    }
}

void OVQ_CurveEvolution::CleanCandidateSet()
{
    _vv_pieces.clear();
    std::vector<Point3D<double>> piece;
    for (size_t i = 0; i < _v_maxima.size(); ++i) {
        // Example: maxima A, B and C, then D at 12 from C, then E give two stretches. A to C is
        // kept, and D to E is dropped for holding only two.
        if (i > 0 && PointDistance(_v_maxima[i - 1], _v_maxima[i]) >= kPieceGap) {
            if (piece.size() > kShortestPiece)
                _vv_pieces.push_back(piece);
            piece.clear();
        }
        piece.push_back(_v_maxima[i]);
    }
    if (piece.size() > kShortestPiece)
        _vv_pieces.push_back(piece);
    int rows = 0;
    for (const std::vector<Point3D<double>>& kept : _vv_pieces)
        rows += static_cast<int>(kept.size());
    _mx_curve.SetDimension(rows, 3);
    int row = 0;
    for (const std::vector<Point3D<double>>& kept : _vv_pieces)
        for (const Point3D<double>& p : kept) {
            // Maxima are stored as (width, height, depth), so each row takes them reversed into
            // index order, truncated toward zero.
            _mx_curve(row, 0) = static_cast<int>(p.z());
            _mx_curve(row, 1) = static_cast<int>(p.y());
            _mx_curve(row, 2) = static_cast<int>(p.x());
            ++row;
        }
    _num_points = rows;
}

void OVQ_CurveEvolution::Evolve()
{
    for (int sweep = 0; sweep < kSweeps; ++sweep)
        switch (_axis) {
        case 'X': EvolveAlongXdirection(); break;
        case 'Y': EvolveAlongYdirection(); break;
        case 'Z': EvolveAlongZdirection(); break;
        default: assert(false);
        }
    // The sulcus is rebuilt from all curve rows and then resampled at unit steps.
    _sulcus.Points().clear();
    for (int r = 0; r < _mx_curve.rows(); ++r)
        _sulcus.Points().push_back(IndexPointOfRow(_mx_curve, r));
    _sulcus.InterpolatePoint();
}

void OVQ_CurveEvolution::EvolveAlongXdirection()
{
    EvolveAlong(0, 2, 1);
}

void OVQ_CurveEvolution::EvolveAlongYdirection()
{
    EvolveAlong(1, 2, 0);
}

void OVQ_CurveEvolution::EvolveAlongZdirection()
{
    EvolveAlong(2, 0, 1);
}

void OVQ_CurveEvolution::EvolveAlong(int /*m*/, int outer, int inner)
{
    if (_p_prob == nullptr)
        return;
    // The first and last rows never move. Each moved row is already the prev of the next one, so a
    // sweep uses its own updates.
    for (int i = 1; i + 1 < _num_points && i + 1 < _mx_curve.rows(); ++i) {
        const TraceTriple prev = TripleOfRow(_mx_curve, i - 1);
        const TraceTriple cur = TripleOfRow(_mx_curve, i);
        const TraceTriple next = TripleOfRow(_mx_curve, i + 1);
        const float here = ProbAt(cur[2], cur[1], cur[0]);
        const float toPrev = TripleDistance(cur, prev);
        const float toNext = TripleDistance(cur, next);
        float bestGain = 0.0f;
        TraceTriple best = cur;
        // Only the two cross coordinates move, within 5 voxels of the current ones and inside the
        // map.
        for (int o = cur[outer] - kEvolutionWindow; o <= cur[outer] + kEvolutionWindow; ++o)
            for (int n = cur[inner] - kEvolutionWindow; n <= cur[inner] + kEvolutionWindow; ++n) {
                TraceTriple v = cur;
                v[outer] = o;
                v[inner] = n;
                if (!TripleInside(*_p_prob, v))
                    continue;
                // The gain weighs the probability gained against how much longer the two segments
                // to the neighbours get. With both weights 1, a probability rise of 0.2 and a
                // total length rise of 0.1 give 0.1.
                const float gain = (ProbAt(v[2], v[1], v[0]) - here) * _prob_weight -
                                   (TripleDistance(v, next) - toNext) * _length_weight -
                                   (TripleDistance(v, prev) - toPrev) * _length_weight;
                // The row stays put unless some voxel gains more than zero.
                if (gain > bestGain) {
                    bestGain = gain;
                    best = v;
                }
            }
        _mx_curve(i, 0) = best[2];
        _mx_curve(i, 1) = best[1];
        _mx_curve(i, 2) = best[0];
    }
}

void OVQ_CurveEvolution::InitializeCurve()
{
    _axis = ChooseMainAxis(_start, _end);
    switch (_axis) {
    case 'X': SearchPointsInXdirection(); break;
    case 'Y': SearchPointsInYdirection(); break;
    case 'Z': SearchPointsInZdirection(); break;
    default: assert(false);
    }
}

void OVQ_CurveEvolution::SearchPointsInXdirection()
{
    TrackAlong(0);
}

void OVQ_CurveEvolution::SearchPointsInYdirection()
{
    TrackAlong(1);
}

void OVQ_CurveEvolution::SearchPointsInZdirection()
{
    TrackAlong(2);
}

void OVQ_CurveEvolution::TrackAlong(int m)
{
    int b = 0, c = 0;
    CrossAxes(m, b, c);
    // The track is rebuilt from the start point alone, kept as a (width, height, depth) triple.
    _v_maxima.assign(1, Point3D<double>(_start[0], _start[1], _start[2]));
    TraceTriple centre = _start;
    // Planes outside the map hold no probability and add nothing.
    const int extent[3] = {_p_prob != nullptr ? _p_prob->Width() : 0,
                           _p_prob != nullptr ? _p_prob->Height() : 0,
                           _p_prob != nullptr ? _p_prob->Depth() : 0};
    // Only planes strictly between the two ends on the main axis are searched, clipped to the map;
    // without a map none is, and the track is just start and end.
    for (int a = std::max(_start[m] + 1, 0); a < std::min(_end[m], extent[m]); ++a) {
        // The window spans 10 voxels either side of the last maximum found, so the track follows
        // it; a plane with nothing found leaves the centre where it was.
        const AxisRange windowB = {b, centre[b] - kTrackingWindow, centre[b] + kTrackingWindow};
        const AxisRange windowC = {c, centre[c] - kTrackingWindow, centre[c] + kTrackingWindow};
        TraceTriple best = centre;
        if (MostProbableInPlane(m, a, windowB, windowC, best)) {
            _v_maxima.push_back(Point3D<double>(best[0], best[1], best[2]));
            centre = best;
        }
    }
    _v_maxima.push_back(Point3D<double>(_end[0], _end[1], _end[2]));
}

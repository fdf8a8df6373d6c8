/*
 * Traces one sulcus by dynamic programming over candidate voxels laid out plane by plane across a
 * main axis. Initialize fixes the end points, copies of their index-order picks turned into
 * (width, height, depth) triples, checks them, chooses the axis and fills one flat candidate
 * vector whose plane s spans _v_offset[s] up to _v_offset[s + 1]. Detect then stores the weights,
 * runs ComputeEnergy forward from the start plane and Trace backward from the end, and resamples
 * the sulcus. The candidates are built once per Initialize, so Detect can run repeatedly with
 * different weights.
 */
#include "sulci/ovqDynamicProgramming.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "sulci/OVQ_EndPoint.h"
#include "sulci/Sulci_SulcusTools.h"
#include "sulci/SulciTextFile.h"
#include "sulci/SulcusLineObject.h"

namespace {

// Half-width of the candidate window across the main axis, the band along the straight line
// (city-block distance below it), the probability that makes a window voxel a candidate, the
// probability an end voxel needs, and the price of a jump of three voxels or more.
constexpr int kWindow = 20;
constexpr int kBand = 3;
constexpr float kCandidateThreshold = 0.08f;
constexpr double kEndThreshold = 0.1;
constexpr double kJumpPenalty = 50.0;

Point3D<double> PointOfTriple(const TraceTriple& t)
{
    return Point3D<double>(t[0], t[1], t[2]);
}

// Truncates toward zero, so a coordinate of 4.9 becomes 4 and -0.5 becomes 0.
TraceTriple TripleOfPoint(const Point3D<double>& p)
{
    return {static_cast<int>(p.x()), static_cast<int>(p.y()), static_cast<int>(p.z())};
}

// Reverses the triple: a (width, height, depth) triple is stored as an index-order row (depth,
// height, width); TripleOfPathRow undoes this.
void SetPathRow(Matrix<int>& path, int row, const TraceTriple& t)
{
    path(row, 0) = t[2];
    path(row, 1) = t[1];
    path(row, 2) = t[0];
}

TraceTriple TripleOfPathRow(const Matrix<int>& path, int row)
{
    return {path.Data(row, 2), path.Data(row, 1), path.Data(row, 0)};
}

// Keeps the row's own index order, unlike TripleOfPathRow.
Point3D<double> IndexPointOfPathRow(const Matrix<int>& path, int row)
{
    return Point3D<double>(path.Data(row, 0), path.Data(row, 1), path.Data(row, 2));
}

}  // namespace

bool OVQ_DynamicProgramming::IsEndingPoint(int x, int y, int z)
{
    const TraceTriple p = {x, y, z};
    return p == _start || p == _end;
}

bool OVQ_DynamicProgramming::SaveToObj(const char* path, const Rect3D<int>& /*box*/)
{
    return WriteLineObject(path, _sulcus.Points(), Point3D<double>(),
                           LineObjectBreaks::EverySeventhFromZero);
}

int OVQ_DynamicProgramming::DrawLine(HeapMatrix3D<short>& volume, int value,
                                     const Rect3D<int>& /*box*/)
{
    // Each consecutive pair of rows is one segment; with fewer than two rows nothing is drawn.
    for (int i = 0; i + 1 < _mx_path.rows(); ++i)
        Sulci_SulcusTools::DrawLine(IndexPointOfPathRow(_mx_path, i),
                                    IndexPointOfPathRow(_mx_path, i + 1), volume, value, false);
    // With an empty path this returns -1.
    return _mx_path.rows() - 1;
}

void OVQ_DynamicProgramming::DetermineDirection()
{
    _axis = ChooseMainAxis(_start, _end);
}

void OVQ_DynamicProgramming::PrepareCandidates()
{
    // Plane 0 always holds the start point alone, so _v_offset starts as {0, 1} and always has one
    // more entry than _v_count.
    _v_candidates.assign(1, PointOfTriple(_start));
    _v_count.assign(1, 1);
    _v_offset = {0, 1};
    // An untraceable pair keeps only the start plane, so Trace later writes a single row.
    if (!_traceable)
        return;
    switch (_axis) {
    case 'X': SearchPointsInXdirection(kCandidateThreshold); break;
    case 'Y': SearchPointsInYdirection(kCandidateThreshold); break;
    case 'Z': SearchPointsInZdirection(kCandidateThreshold); break;
    default: assert(false);
    }
}

void OVQ_DynamicProgramming::SearchPointsInXdirection(float threshold)
{
    SearchPointsAlong(0, false, threshold);
}

void OVQ_DynamicProgramming::SearchPointsInYdirection(float threshold)
{
    SearchPointsAlong(1, true, threshold);
}

void OVQ_DynamicProgramming::SearchPointsInZdirection(float threshold)
{
    SearchPointsAlong(2, true, threshold);
}

void OVQ_DynamicProgramming::SearchPointsAlong(int m, bool fromStartPlane, float threshold)
{
    // b and c are the two cross axes of m, always in increasing order: m 0 gives (1, 2), m 1 gives
    // (0, 2), m 2 gives (0, 1).
    const int b = m == 0 ? 1 : 0;
    const int c = m == 2 ? 1 : 2;
    const int span = _end[m] - _start[m];
    const int sign = Sign(span);
    // A zero span adds no planes.
    if (sign == 0)
        return;
    // The end plane is always included, because the loop breaks only after handling a == _end[m].
    for (int a = fromStartPlane ? _start[m] : _start[m] + sign;; a += sign) {
        // t runs from 0 at the start plane to 1 at the end plane. Example: start 10 and end 20
        // along m give t 0.5 at plane 15, and cross coordinates 30 to 40 give bq = int(10 * 0.5) +
        // 30 = 35. A negative difference truncates toward zero: -2.5 becomes -2.
        const float t = static_cast<float>(a - _start[m]) / static_cast<float>(span);
        const int bq = static_cast<int>(static_cast<float>(_end[b] - _start[b]) * t) + _start[b];
        const int cq = static_cast<int>(t * static_cast<float>(_end[c] - _start[c])) + _start[c];
        const size_t before = _v_candidates.size();
        // The window is 41 by 41 voxels centred on the straight-line point (bq, cq).
        for (int bb = bq - kWindow; bb <= bq + kWindow; ++bb)
            for (int cc = cq - kWindow; cc <= cq + kWindow; ++cc) {
                TraceTriple v;
                v[m] = a;
                v[b] = bb;
                v[c] = cc;
                if (!TripleInside(_mx3d_intensity, v))
                    continue;
                // City-block distance below 3: an offset of (1, 1) is in the band, (2, 1) is not.
                // Band voxels are kept whatever their probability.
                const bool inBand = std::abs(bb - bq) + std::abs(cc - cq) < kBand;
                // End points themselves are never candidates, so the end plane holds only other
                // voxels; Trace writes the end point there directly.
                if ((inBand || ProbAt(v[2], v[1], v[0]) >= threshold) &&
                    !IsEndingPoint(v[0], v[1], v[2]))
                    _v_candidates.push_back(PointOfTriple(v));
            }
        // A plane may get zero candidates when its window lies wholly outside the volume.
        _v_count.push_back(static_cast<int>(_v_candidates.size() - before));
        _v_offset.push_back(static_cast<int>(_v_candidates.size()));
        if (a == _end[m])
            break;
    }
}

float OVQ_DynamicProgramming::Intensity(int x, int y, int z) const
{
    // An empty volume reads as 0 everywhere; otherwise coordinates are clamped to the nearest edge
    // voxel.
    if (_mx3d_intensity.size() == 0)
        return 0.0f;
    x = std::clamp(x, 0, _mx3d_intensity.Width() - 1);
    y = std::clamp(y, 0, _mx3d_intensity.Height() - 1);
    z = std::clamp(z, 0, _mx3d_intensity.Depth() - 1);
    return _mx3d_intensity.Data(z, y, x);
}

OVQ_DynamicProgramming::Appearance OVQ_DynamicProgramming::AppearanceAt(
    const Point3D<double>& v) const
{
    const TraceTriple t = TripleOfPoint(v);
    Appearance a;
    a.intensity = Intensity(t[0], t[1], t[2]);
    // A neighbour outside the volume reads as the voxel itself (Intensity clamps).
    a.gradient[0] = (Intensity(t[0] + 1, t[1], t[2]) - Intensity(t[0] - 1, t[1], t[2])) * 0.5f;
    a.gradient[1] = (Intensity(t[0], t[1] + 1, t[2]) - Intensity(t[0], t[1] - 1, t[2])) * 0.5f;
    a.gradient[2] = (Intensity(t[0], t[1], t[2] + 1) - Intensity(t[0], t[1], t[2] - 1)) * 0.5f;
    return a;
}

void OVQ_DynamicProgramming::AppearanceTerms(const Appearance& a, const Appearance& b,
                                             float& intensityTerm, float& gradientTerm) const
{
    // Absolute intensity difference times weight 1; the gradient term is the sum of absolute
    // component differences times weight 2.
    intensityTerm = std::fabs(a.intensity - b.intensity) * _param.Param(1);
    const float gradientDifference = std::fabs(a.gradient[1] - b.gradient[1]) +
                                     std::fabs(a.gradient[0] - b.gradient[0]) +
                                     std::fabs(a.gradient[2] - b.gradient[2]);
    gradientTerm = gradientDifference * _param.Param(2);
}

void OVQ_DynamicProgramming::ComputeEnergy()
{
    // Plane 0, the start, keeps energy 0; every later plane builds on the plane before it.
    _v_energy.assign(_v_candidates.size(), 0.0f);
    std::vector<Appearance> appearance(_v_candidates.size());
    for (size_t i = 0; i < _v_candidates.size(); ++i)
        appearance[i] = AppearanceAt(_v_candidates[i]);
    const float w0 = _param.Param(0), w3 = _param.Param(3);
    const int planes = static_cast<int>(_v_count.size());
    for (int s = 1; s < planes; ++s)
        for (int p = PlaneBegin(s); p < PlaneEnd(s); ++p) {
            const Point3D<double>& pp = _v_candidates[static_cast<size_t>(p)];
            // If the previous plane has no candidates, best stays 1e10 and every later energy
            // carries that value.
            double best = 1e10;
            for (int q = PlaneBegin(s - 1); q < PlaneEnd(s - 1); ++q) {
                const float d = PointDist(_v_candidates[static_cast<size_t>(q)], pp);
                const double before = _v_energy[static_cast<size_t>(q)];
                // A step of 3 or more voxels costs a flat 50 instead of its weighted length.
                // Example: with weight 0 at 1, a step of 2.0 costs 2.0 and a step of 3.2 costs 50.
                double e = d >= 3 ? before + kJumpPenalty : static_cast<double>(d * w0) + before;
                float intensityTerm, gradientTerm;
                AppearanceTerms(appearance[static_cast<size_t>(q)],
                                appearance[static_cast<size_t>(p)], intensityTerm, gradientTerm);
                e += intensityTerm;
                e += gradientTerm;
                if (e < best)
                    best = e;
            }
            // The probability term depends only on p, so it is added once after the minimum over
            // q; with a positive weight 3, a more probable voxel costs more.
            const float probabilityTerm = ProbAt(static_cast<int>(pp.z()), static_cast<int>(pp.y()),
                                                 static_cast<int>(pp.x())) *
                                          w3;
            _v_energy[static_cast<size_t>(p)] = static_cast<float>(best + probabilityTerm);
        }
}

int OVQ_DynamicProgramming::Trace()
{
    const int planes = static_cast<int>(_v_count.size());
    _sulcus.Points().clear();
    // No planes at all happens only before PrepareCandidates has run.
    if (planes == 0) {
        _mx_path.SetDimension(0, 0);
        return 0;
    }
    _mx_path.SetDimension(planes, 3);
    // With a single plane, rows 0 and planes - 1 are the same row, so the end point overwrites the
    // start.
    SetPathRow(_mx_path, 0, _start);
    SetPathRow(_mx_path, planes - 1, _end);
    const float w0 = _param.Param(0), w3 = _param.Param(3);
    // Rows 1 to planes - 2 are chosen from the end backward, each against the point already chosen
    // in the row after it. There is no jump penalty here, only the weighted distance.
    for (int e = planes - 2; e >= 1; --e) {
        const TraceTriple next = TripleOfPathRow(_mx_path, e + 1);
        const Point3D<double> b = PointOfTriple(next);
        const Appearance nextAppearance = AppearanceAt(b);
        double best = 1e20;
        int chosen = -1;
        for (int p = PlaneBegin(e); p < PlaneEnd(e); ++p) {
            const Point3D<double>& pp = _v_candidates[static_cast<size_t>(p)];
            // Energies missing because ComputeEnergy has not run count as 0.
            const float energy = static_cast<size_t>(p) < _v_energy.size()
                                     ? _v_energy[static_cast<size_t>(p)]
                                     : 0.0f;
            float intensityTerm, gradientTerm;
            AppearanceTerms(AppearanceAt(pp), nextAppearance, intensityTerm, gradientTerm);
            const float probabilityTerm = ProbAt(static_cast<int>(pp.z()), static_cast<int>(pp.y()),
                                                 static_cast<int>(pp.x())) *
                                          w3;
            const double total = static_cast<double>(PointDist(b, pp) * w0) + energy +
                                 intensityTerm + gradientTerm + probabilityTerm;
            // Strict less-than keeps the first candidate of equal total.
            if (total < best) {
                best = total;
                chosen = p;
            }
        }
        // A plane without candidates keeps the point chosen after it.
        SetPathRow(_mx_path, e,
                   chosen >= 0 ? TripleOfPoint(_v_candidates[static_cast<size_t>(chosen)]) : next);
    }
    for (int r = 0; r < planes; ++r)
        _sulcus.Points().push_back(IndexPointOfPathRow(_mx_path, r));
    return planes;
}

TraceTriple OVQ_DynamicProgramming::BestEndInBox(const Point3D<double>& center,
                                                 const Point3D<double>& halfSize) const
{
    // The centre and half size are read in index order (depth, height, width), matching extent and
    // the ProbAt(z, y, x) calls below.
    const int c[3] = {TruncateCoordinate(center.x()), TruncateCoordinate(center.y()),
                      TruncateCoordinate(center.z())};
    const int h[3] = {TruncateCoordinate(halfSize.x()), TruncateCoordinate(halfSize.y()),
                      TruncateCoordinate(halfSize.z())};
    // The truncated centre is returned unchanged when there is no probability map or no voxel
    // scores above 0, even if it lies outside the volume.
    TraceTriple best = {c[0], c[1], c[2]};
    if (_p_prob == nullptr)
        return best;
    // Voxels outside the probability map never score, so the box is searched within it.
    const int extent[3] = {_p_prob->Depth(), _p_prob->Height(), _p_prob->Width()};
    int lo[3], hi[3];
    for (int a = 0; a < 3; ++a) {
        lo[a] = std::max(c[a] - h[a], 0);
        hi[a] = std::min(c[a] + h[a], extent[a] - 1);
    }
    double bestScore = 0.0;
    for (int i = lo[0]; i <= hi[0]; ++i)
        for (int j = lo[1]; j <= hi[1]; ++j)
            for (int k = lo[2]; k <= hi[2]; ++k) {
                const float p = ProbAt(i, j, k);
                // Voxels below 0.1 never compete.
                if (p < kEndThreshold)
                    continue;
                const int endByte = _p_end_map != nullptr && _p_end_map->Valid(i, j, k)
                                        ? _p_end_map->Data(i, j, k)
                                        : 0;
                // The end-map byte is doubled and the probability added, so the map decides unless
                // bytes are equal. Example: byte 3 with probability 0.2 scores 6.2 and beats byte
                // 2 with probability 0.9, which scores 4.9.
                const double score = 2.0 * endByte + p;
                // Strict greater-than keeps the first voxel of equal score in the depth, height,
                // width scan order.
                if (score > bestScore) {
                    bestScore = score;
                    best = {i, j, k};
                }
            }
    return best;
}

void OVQ_DynamicProgramming::FindEndingPoints(const Point3D<double>& startCenter,
                                              const Point3D<double>& startHalfSize,
                                              const Point3D<double>& endCenter,
                                              const Point3D<double>& endHalfSize)
{
    _start = BestEndInBox(startCenter, startHalfSize);
    _end = BestEndInBox(endCenter, endHalfSize);
    // Swapping the first and third entries turns the index-order picks into (width, height, depth)
    // triples.
    SwapInt(_start[0], _start[2]);
    SwapInt(_end[0], _end[2]);
}

void OVQ_DynamicProgramming::Initialize(const Point3D<double>& startCenter,
                                        const Point3D<double>& startHalfSize,
                                        const Point3D<double>& endCenter,
                                        const Point3D<double>& endHalfSize,
                                        const HeapMatrix3D<unsigned char>& probabilities,
                                        HeapMatrix3D<unsigned char>& intensities,
                                        HeapMatrix3D<unsigned char>* endPointMap)
{
    // The candidate vectors are cleared first, so an earlier Initialize leaves nothing behind.
    _v_count.clear();
    _v_candidates.clear();
    _v_energy.clear();
    _v_offset.clear();
    _p_prob = &probabilities;
    _mx3d_intensity = intensities;
    _p_end_map = endPointMap;
    FindEndingPoints(startCenter, startHalfSize, endCenter, endHalfSize);
    _v_mean_shape.clear();
    _traceable = true;
    // Both points are checked, so two messages may print. The coordinates print in index order.
    for (const TraceTriple* point : {&_start, &_end})
        if (!TripleInside(_mx3d_intensity, *point)) {
            std::printf(
                "sulcus end point (%d, %d, %d) lies outside the volume: nothing is traced\n",
                (*point)[2], (*point)[1], (*point)[0]);
            _traceable = false;
        }
    if (_traceable && _start == _end) {
        std::printf("sulcus end points coincide at (%d, %d, %d): nothing is traced\n", _start[2],
                    _start[1], _start[0]);
        _traceable = false;
    }
    // The axis is chosen even for an untraceable pair; PrepareCandidates then ignores it.
    DetermineDirection();
    PrepareCandidates();
}

double OVQ_DynamicProgramming::Detect(const DP_ParamSulcus& weights, const Sulcus& reference)
{
    Detect(weights);
    // The trace has already been resampled by Detect before the distance is taken.
    return reference.Distance(_sulcus);
}

void OVQ_DynamicProgramming::Detect(const DP_ParamSulcus& weights)
{
    _param = weights;
    ComputeEnergy();
    Trace();
    _sulcus.InterpolatePoint();
}

float OVQ_DynamicProgramming::PointDist(Point3D<double> a, Point3D<double> b)
{
    return static_cast<float>(a.Distance(b));
}

double OVQ_DynamicProgramming::HausdorffDist(Point3D<double> p, std::vector<Point3D<double>> points)
{
    // An empty point list returns 100000.
    double nearest = 100000;
    for (const Point3D<double>& q : points) {
        const double d = PointDist(p, q);
        if (d < nearest)
            nearest = d;
    }
    return nearest;
}

bool OVQ_DynamicProgramming::GetMeanShape(const char* dir)
{
    const std::string path = std::string(dir != nullptr ? dir : "") + "/Mean_shape.txt";
    TextFileReader file(path.c_str());
    if (!file.IsOpen()) {
        std::printf("ERROR: Failed to open file %s\n", path.c_str());
        return false;
    }
    // Points are appended to whatever _v_mean_shape holds; only Initialize clears it. On a bad
    // triple the points read before it stay.
    while (true) {
        float a = 0, b = 0, c = 0;
        // The trailing "\n" in the format skips any whitespace, so blank lines and line endings
        // between triples do not stop the read.
        const int scanned = std::fscanf(file.Get(), "%f %f %f\n", &a, &b, &c);
        if (scanned == EOF)
            return true;
        if (scanned != 3) {
            std::printf("mean shape %s: point %d does not read as three numbers\n", path.c_str(),
                        static_cast<int>(_v_mean_shape.size()));
            return false;
        }
        _v_mean_shape.push_back(Point3D<double>(c, b, a));
    }
}

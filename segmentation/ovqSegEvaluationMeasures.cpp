// Overlap and surface-distance measures of a label volume against a reference.
#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>

#include "Public/RF.h"
#include "segmentation/ovqSegEvaluation_GMM.h"

// ---- OVQ_SegError ----

void OVQ_SegError::Clear()
{
    // Clear zeroes the ratios as well as the counts, because Compute leaves a ratio unchanged when
    // its denominator is 0.
    precision = recall = fvalue = dice = 0.0;
    numReference = numResult = numOverlap = 0;
}

// Each ratio is set only when its denominator is above 0. For example, numReference 40, numResult
// 60 and numOverlap 30 give recall 0.75, precision 0.5 and dice 60 / 100 = 0.6.
void OVQ_SegError::Compute()
{
    if (numReference > 0)
        recall = static_cast<double>(numOverlap) / numReference;
    if (numResult > 0)
        precision = static_cast<double>(numOverlap) / numResult;
    if (numReference + numResult > 0)
        dice = 2.0 * numOverlap / (numReference + numResult);
}

double OVQ_SegError::ComputeFvalue()
{
    // The F value is the harmonic mean of precision and recall, with 0 when both are 0 so that
    // there is no division by zero. For example, precision 0.5 and recall 0.75 give 0.75 / 1.25 =
    // 0.6.
    fvalue = precision > 0 || recall > 0 ? 2 * precision * recall / (precision + recall) : 0.0;
    return fvalue;
}

// ---- OVQ_SurfaceVoxels ----

void OVQ_SurfaceVoxels::Clear()
{
    _regions.clear();
    _num_regions = 0;
}

void OVQ_SurfaceVoxels::SetNumRegions(int n)
{
    // Clearing first drops the voxels of any earlier extraction, and n of 0 or less leaves no
    // regions at all.
    Clear();
    if (n <= 0)
        return;
    _regions.resize(static_cast<size_t>(n));
    assert(_regions.size() == static_cast<size_t>(n) && "_p_region_surface_voxels != 0");
    _num_regions = n;
}

void OVQ_SurfaceVoxels::SamplePoints4Region(int label, int max)
{
    // The new samples replace those of any earlier label, so Samples() holds only the latest
    // call's points.
    _samples.clear();
    const std::vector<Point3D<short>>& all = GetRegionVoxels(label);
    const int n = static_cast<int>(all.size());
    // A region with at most max voxels is copied whole; only larger regions are drawn from.
    if (n <= max) {
        _samples = all;
        return;
    }
    // Without repetition: a drawn index loses its weight.
    RF_uniform indices(0, n - 1, 1);
    while (static_cast<int>(_samples.size()) < max) {
        indices.PrepareMultiSampling(false);
        // Sampling is prepared again after every 100 draws until max points are taken. A draw is
        // skipped when its index is out of range or its weight was already set to 0, so no voxel
        // enters the samples twice.
        for (int draw = 0; draw < 100 && static_cast<int>(_samples.size()) < max; ++draw) {
            const int i = static_cast<int>(indices.Sampling());
            if (i < 0 || i >= n || indices.pdf(i) <= 0)
                continue;
            indices.SetOneBin(i, 0.0);
            _samples.push_back(all[static_cast<size_t>(i)]);
        }
    }
}

void OVQ_SurfaceVoxels::ExtractSurfaceVoxels(const HeapMatrix3D<short>& surface)
{
    // The first pass finds the largest value so that regions 0 .. largest exist before the second
    // pass appends. A map holding only -1 gives largest -1, and therefore no regions.
    int largest = -1;
    for (int z = 0; z < surface.Depth(); ++z)
        for (int y = 0; y < surface.Height(); ++y)
            for (int x = 0; x < surface.Width(); ++x)
                largest = std::max(largest, static_cast<int>(surface.Data(z, y, x)));
    SetNumRegions(largest + 1);
    for (int z = 0; z < surface.Depth(); ++z)
        for (int y = 0; y < surface.Height(); ++y)
            for (int x = 0; x < surface.Width(); ++x) {
                const int v = surface.Data(z, y, x);
                // Only positive marks are stored, so the -1 voxels and region 0 stay empty.
                // Coordinates are passed in x, y, z order.
                if (v > 0)
                    _regions[static_cast<size_t>(v)].emplace_back(
                        static_cast<short>(x), static_cast<short>(y), static_cast<short>(z));
            }
}

// ---- OVQ_SegEvaluation ----

namespace {

int LargestLabel(const HeapMatrix3D<unsigned char>& v)
{
    // The search starts at 0, so a volume of background alone still yields a one-entry list in
    // Evaluate1.
    int largest = 0;
    for (int z = 0; z < v.Depth(); ++z)
        for (int y = 0; y < v.Height(); ++y)
            for (int x = 0; x < v.Width(); ++x)
                largest = std::max(largest, static_cast<int>(v.Data(z, y, x)));
    return largest;
}

bool InOuterLayers(int i, int size)
{
    // This is true for the first two and the last two indices. For size 10, those are 0, 1, 8 and
    // 9.
    return i <= 1 || i >= size - 2;
}

// Distance from p to the nearest voxel of the label in the 7 x 7 x 7 window of the surface
// map around it; 100 when there is none.
double WindowDistance(const Point3D<short>& p, int label, const HeapMatrix3D<short>& surface)
{
    // 100 exceeds any distance inside the window, which is at most sqrt(27), about 5.2. The caller
    // therefore reads 100 as "no voxel of the label nearby".
    double best = 100;
    for (int dz = -3; dz <= 3; ++dz)
        for (int dy = -3; dy <= 3; ++dy)
            for (int dx = -3; dx <= 3; ++dx) {
                const int z = p.z() + dz, y = p.y() + dy, x = p.x() + dx;
                if (!surface.Valid(z, y, x) || surface.Data(z, y, x) != label)
                    continue;
                best = std::min(best, std::sqrt(static_cast<double>(dz * dz + dy * dy + dx * dx)));
                if (best == 0)
                    return 0;
            }
    return best;
}

}  // namespace

void OVQ_SegEvaluation::RemoveExtraVentricles(HeapMatrix3D<unsigned char>& labels)
{
    // Only voxels with z from 53 and y from 66 onward are touched, with x at any value. Labels 7
    // and 8 outside that corner stay.
    for (int z = 53; z < labels.Depth(); ++z)
        for (int y = 66; y < labels.Height(); ++y)
            for (int x = 0; x < labels.Width(); ++x)
                if (labels(z, y, x) == 7 || labels(z, y, x) == 8)
                    labels(z, y, x) = 0;
}

std::vector<OVQ_SegError> OVQ_SegEvaluation::Evaluate(int method,
                                                      const HeapMatrix3D<unsigned char>& evaluated,
                                                      const HeapMatrix3D<unsigned char>& reference,
                                                      std::vector<OVQ_SegError>* extra)
{
    // Working on copies keeps the caller's volumes unchanged by RemoveExtraVentricles.
    HeapMatrix3D<unsigned char> e = evaluated, r = reference;
    RemoveExtraVentricles(e);
    RemoveExtraVentricles(r);
    switch (method) {
    case kOverlap: return Evaluate1(e, r);
    case kSurfaceDistance: return EvaluateHausdorff(e, r, extra);
    default: return {};
    }
}

std::vector<OVQ_SegError> OVQ_SegEvaluation::Evaluate1(const HeapMatrix3D<unsigned char>& evaluated,
                                                       const HeapMatrix3D<unsigned char>& reference)
{
    // The list is sized from the larger top label of the two volumes, so every voxel value indexes
    // an existing record.
    std::vector<OVQ_SegError> list(
        static_cast<size_t>(std::max(LargestLabel(evaluated), LargestLabel(reference)) + 1));
    // Only the extent common to both volumes is compared. Voxels outside it count nowhere.
    const int d = std::min(evaluated.Depth(), reference.Depth());
    const int h = std::min(evaluated.Height(), reference.Height());
    const int w = std::min(evaluated.Width(), reference.Width());
    for (int z = 0; z < d; ++z)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Background 0 is counted like any label. A voxel with e = 2 and r = 3 adds to
                // numResult of 2 and numReference of 3, and to no overlap.
                const int e = evaluated.Data(z, y, x), r = reference.Data(z, y, x);
                ++list[static_cast<size_t>(r)].numReference;
                ++list[static_cast<size_t>(e)].numResult;
                if (e == r)
                    ++list[static_cast<size_t>(r)].numOverlap;
            }
    for (OVQ_SegError& record : list)
        record.Compute();
    return list;
}

void OVQ_SegEvaluation::MarkSurfaceNodes(HeapMatrix3D<short>& surface,
                                         const HeapMatrix3D<unsigned char>& labels)
{
    const int d = labels.Depth(), h = labels.Height(), w = labels.Width();
    // The surface map takes the labels' shape before every voxel is written, so no earlier content
    // survives.
    surface.SetDimension(d, h, w);
    static const int dz[6] = {-1, 1, 0, 0, 0, 0}, dy[6] = {0, 0, 0, -1, 0, 1},
                     dx[6] = {0, 0, -1, 0, 1, 0};
    for (int z = 0; z < d; ++z)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int label = labels.Data(z, y, x);
                short mark = -1;
                // Skipping the outer layers keeps each neighbour index at plus or minus 1 inside
                // the volume. A voxel of label 4 with one face neighbour of 0 is marked 4; a voxel
                // of label 4 with all six face neighbours labelled 4 gets -1.
                if (label != 0 && !InOuterLayers(z, d) && !InOuterLayers(y, h) &&
                    !InOuterLayers(x, w))
                    for (int k = 0; k < 6; ++k)
                        if (labels.Data(z + dz[k], y + dy[k], x + dx[k]) != label) {
                            mark = static_cast<short>(label);
                            break;
                        }
                surface(z, y, x) = mark;
            }
}

std::vector<double> OVQ_SegEvaluation::MeasureHausdorffDistance(
    OVQ_SurfaceVoxels& from, OVQ_SurfaceVoxels& to, const HeapMatrix3D<short>& toSurface,
    std::vector<double>* means)
{
    const int n = from.NumRegions();
    std::vector<double> largest(static_cast<size_t>(n), 0.0), sum(static_cast<size_t>(n), 0.0);
    std::vector<int> count(static_cast<size_t>(n), 0);
    // The loop skips background 0 and stops at the smaller region count of the two sets. Labels
    // missing from `to` keep distance 0 and no samples.
    for (int i = 1; i < n && i < to.NumRegions(); ++i) {
        from.SamplePoints4Region(i, 1000);
        for (const Point3D<short>& p : from.Samples()) {
            // The window search runs first. Only when it finds nothing within 3 voxels does the
            // search scan every surface voxel of the label in `to`, stopping once one lies within
            // 1. If `to` has no voxel of the label, d stays 100.
            double d = WindowDistance(p, i, toSurface);
            if (d >= 100)
                for (const Point3D<short>& q : to.GetRegionVoxels(i)) {
                    const double dzq = p.z() - q.z(), dyq = p.y() - q.y(), dxq = p.x() - q.x();
                    d = std::min(d, std::sqrt(dzq * dzq + dyq * dyq + dxq * dxq));
                    if (d <= 1)
                        break;
                }
            sum[static_cast<size_t>(i)] += d;
            ++count[static_cast<size_t>(i)];
            largest[static_cast<size_t>(i)] = std::max(largest[static_cast<size_t>(i)], d);
        }
    }
    if (means != nullptr) {
        // NaN marks labels that got no samples, which keeps them apart from a true mean of 0.
        means->assign(static_cast<size_t>(n), std::numeric_limits<double>::quiet_NaN());
        for (int i = 0; i < n; ++i)
            if (count[static_cast<size_t>(i)] > 0)
                (*means)[static_cast<size_t>(i)] =
                    sum[static_cast<size_t>(i)] / count[static_cast<size_t>(i)];
    }
    return largest;
}

std::vector<OVQ_SegError> OVQ_SegEvaluation::EvaluateHausdorff(
    const HeapMatrix3D<unsigned char>& evaluated, const HeapMatrix3D<unsigned char>& reference,
    std::vector<OVQ_SegError>* extra)
{
    HeapMatrix3D<short> surfaceE, surfaceR;
    MarkSurfaceNodes(surfaceE, evaluated);
    MarkSurfaceNodes(surfaceR, reference);
    OVQ_SurfaceVoxels voxelsE, voxelsR;
    voxelsE.ExtractSurfaceVoxels(surfaceE);
    voxelsR.ExtractSurfaceVoxels(surfaceR);
    std::vector<double> meanER, meanRE;
    const std::vector<double> er = MeasureHausdorffDistance(voxelsE, voxelsR, surfaceR, &meanER);
    const std::vector<double> re = MeasureHausdorffDistance(voxelsR, voxelsE, surfaceE, &meanRE);
    // n is at most each set's region count, so er, re and the means vectors all have index n - 1.
    // Precision and recall here hold distances, not ratios, and record 0 stays zero.
    const size_t n = static_cast<size_t>(std::min(voxelsE.NumRegions(), voxelsR.NumRegions()));
    std::vector<OVQ_SegError> list(n);
    if (extra != nullptr)
        extra->assign(n, OVQ_SegError());
    for (size_t i = 1; i < n; ++i) {
        list[i].precision = er[i];
        list[i].recall = re[i];
        if (extra != nullptr) {
            (*extra)[i].precision = meanER[i];
            (*extra)[i].recall = meanRE[i];
        }
    }
    return list;
}

std::vector<OVQ_SegError> OVQ_SegEvaluation::ComputeMeanError(std::vector<OVQ_SegError>* lists,
                                                              int count, OVQ_SegError* overall)
{
    // The number of labels comes from lists[0] alone, so labels beyond its length are dropped.
    if (lists == nullptr || count <= 0)
        return {};
    std::vector<OVQ_SegError> mean(lists[0].size());
    for (size_t i = 0; i < mean.size(); ++i) {
        for (int k = 0; k < count; ++k) {
            // A label missing from a shorter list counts as 0.
            if (i >= lists[k].size())
                continue;
            // Each term is divided by count, including the lists that lack the label. For example,
            // with count 3 and one short list, the mean is the sum of the other two values over 3.
            mean[i].precision += lists[k][i].precision / count;
            mean[i].recall += lists[k][i].recall / count;
            mean[i].dice += lists[k][i].dice / count;
        }
        mean[i].ComputeFvalue();
    }
    if (overall != nullptr) {
        OVQ_SegError sum;
        int used = 0;
        for (const OVQ_SegError& record : mean)
            if (record.fvalue > 0) {
                sum.precision += record.precision;
                sum.recall += record.recall;
                sum.dice += record.dice;
                sum.fvalue += record.fvalue;
                ++used;
            }
        if (used > 0) {
            overall->precision = sum.precision / used;
            overall->recall = sum.recall / used;
            overall->dice = sum.dice / used;
            overall->fvalue = sum.fvalue / used;
        }
    }
    return mean;
}

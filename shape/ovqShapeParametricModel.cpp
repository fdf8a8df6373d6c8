/*
 * Fits one implicit surface to the boundary of label 1 in a volume and draws it back into a
 * volume. ExtractBoundaryPoints gathers the boundary voxels, SamplePoints may thin them, Estimate
 * centres them and solves for the coefficients, and MaskBoundaries marks the voxels near the
 * fitted surface, so the calls are meant to run in that order. ComputeBases writes the twelve
 * basis values of one offset into the shared _bases array, and Fitness weights that array by
 * _coefs, so Fitness reflects the most recent ComputeBases call.
 */
#include "shape/ovqShapeParametricModel.h"

#include <cmath>

#include "Public/RF.h"

namespace {
// Draws per pass of SamplePoints before its sampling table is rebuilt.
const int kDrawsPerPass = 50;
}  // namespace

OVQ_ShapeParametricModel::OVQ_ShapeParametricModel()
{
    // Zeroing _bases as well means Fitness returns 0 before any ComputeBases call.
    for (int k = 0; k < kNumBases; ++k)
        _coefs[k] = _bases[k] = 0.0;
}

OVQ_ShapeParametricModel::~OVQ_ShapeParametricModel() = default;

void OVQ_ShapeParametricModel::Clear()
{
    _v_pts.clear();
    // Only the coefficients are reset; _bases keeps the last offset's values, but with all
    // coefficients 0 Fitness is 0 until Estimate runs again.
    for (double& c : _coefs)
        c = 0.0;
}

void OVQ_ShapeParametricModel::ComputeBases(double dx, double dy, double dz)
{
    // This order fixes the meaning of each coefficient index; for example, offset (2, 1, 0) gives
    // 4, 1, 0, 2, 0, 0, 2, 1, 0, 16, 1, 0.
    const double values[kNumBases] = {
        dx * dx, dy * dy, dz * dz, dx * dy,           dx * dz,           dy * dz,
        dx,      dy,      dz,      dx * dx * dx * dx, dy * dy * dy * dy, dz * dz * dz * dz};
    for (int k = 0; k < kNumBases; ++k)
        _bases[k] = values[k];
}

double OVQ_ShapeParametricModel::Fitness() const
{
    double sum = 0.0;
    for (int k = 0; k < kNumBases; ++k)
        sum += _bases[k] * _coefs[k];
    return sum;
}

void OVQ_ShapeParametricModel::ExtractBoundaryPoints(const HeapMatrix3D<short>& labels,
                                                     HeapMatrix3D<short>* pointMap)
{
    // Neighbour order: (z - 1), (z + 1), (x - 1), (y - 1), (x + 1), (y + 1).
    static const int kDz[6] = {-1, 1, 0, 0, 0, 0};
    static const int kDy[6] = {0, 0, 0, -1, 0, 1};
    static const int kDx[6] = {0, 0, -1, 0, 1, 0};
    Clear();
    // Starting at 1 and stopping before the last index keeps every six-neighbour read inside the
    // volume, which is why the outer layer is never examined.
    for (int z = 1; z < labels.Depth() - 1; ++z)
        for (int y = 1; y < labels.Height() - 1; ++y)
            for (int x = 1; x < labels.Width() - 1; ++x) {
                if (labels.Data(z, y, x) != 1)
                    continue;
                // The break records a voxel once, even when several of its neighbours differ.
                for (int n = 0; n < 6; ++n)
                    if (labels.Data(z + kDz[n], y + kDy[n], x + kDx[n]) != 1) {
                        _v_pts.emplace_back(static_cast<short>(x), static_cast<short>(y),
                                            static_cast<short>(z));
                        break;
                    }
            }
    if (pointMap == nullptr)
        return;
    // The map takes the label volume's dimensions, and points are written in the same (z, y, x)
    // indexing.
    pointMap->SetDimension(labels.Depth(), labels.Height(), labels.Width());
    pointMap->InitValue(0);
    for (const Point3D<short>& p : _v_pts)
        (*pointMap)(p.z(), p.y(), p.x()) = 1;
}

void OVQ_ShapeParametricModel::SamplePoints(int n)
{
    const int total = static_cast<int>(_v_pts.size());
    if (n >= total)
        return;
    std::vector<Point3D<short>> chosen;
    RF_uniform indices;
    // The index range is 0..total-1 with step 1.0, so each drawn value is cast straight to a point
    // index.
    indices.Set(0.0, static_cast<double>(total - 1), 1.0);
    while (static_cast<int>(chosen.size()) < n) {
        for (int draw = 0; draw < kDrawsPerPass && static_cast<int>(chosen.size()) < n; ++draw) {
            const int index = static_cast<int>(indices.Sampling());
            // A zeroed bin can still be drawn until the table is rebuilt at the end of the pass,
            // so draws whose pdf is already 0 (points taken this pass) are skipped; this keeps the
            // choice free of repeats.
            if (index < 0 || index >= total || !(indices.pdf(index) > 0.0))
                continue;
            chosen.push_back(_v_pts[static_cast<size_t>(index)]);
            if (static_cast<int>(chosen.size()) < n)
                indices.SetOneBin(index, 0.0);
        }
        // Rebuilding after each pass of kDrawsPerPass draws stops the zeroed bins from being drawn
        // in later passes.
        indices.PrepareMultiSampling(false);
    }
    _v_pts.swap(chosen);
}

bool OVQ_ShapeParametricModel::Estimate()
{
    const int n = static_cast<int>(_v_pts.size());
    if (n == 0)
        return false;
    float sx = 0.0f, sy = 0.0f, sz = 0.0f;
    for (const Point3D<short>& p : _v_pts) {
        sx += p.x();
        sy += p.y();
        sz += p.z();
    }
    // The sums are taken in float; the centre becomes the origin of every offset used by the fit
    // and by MaskBoundaries.
    _centre.Set(sx / static_cast<float>(n), sy / static_cast<float>(n), sz / static_cast<float>(n));

    // Row j holds the bases of point j's offset and b is all ones, so the fit asks for sum c_k f_k
    // = 1 at every point; for points on a sphere of radius 10 about the centre, c = 0.01 on dx^2,
    // dy^2 and dz^2 and 0 elsewhere fits exactly.
    Matrix<double> A(n, kNumBases), b(n, 1);
    for (int j = 0; j < n; ++j) {
        const Point3D<short>& p = _v_pts[static_cast<size_t>(j)];
        ComputeBases(p.x() - _centre.x(), p.y() - _centre.y(), p.z() - _centre.z());
        for (int k = 0; k < kNumBases; ++k)
            A(j, k) = _bases[k];
        b(j, 0) = 1.0;
    }
    // These are the normal equations c = (A^T A)^-1 A^T b, a 12 x 12 inversion whatever the number
    // of points.
    const Matrix<double> At = A.T();
    Matrix<double> inverse;
    (At * A).Inv(inverse);
    const Matrix<double> coefs = (inverse * At) * b;
    for (int k = 0; k < kNumBases; ++k)
        _coefs[k] = coefs.Data(k, 0);
    return true;
}

void OVQ_ShapeParametricModel::MaskBoundaries(HeapMatrix3D<short>& volume)
{
    volume.InitValue(0);
    for (int z = 0; z < volume.Depth(); ++z)
        for (int y = 0; y < volume.Height(); ++y)
            for (int x = 0; x < volume.Width(); ++x) {
                ComputeBases(x - _centre.x(), y - _centre.y(), z - _centre.z());
                // The fitness is a unitless level, so the thickness in voxels of the 0.1 band
                // depends on how fast the fitted sum changes near the surface.
                if (std::fabs(Fitness() - 1.0) < 0.1)
                    volume(z, y, x) = 1;
            }
}

// Line-object files of the sulcus tools and the drawing of sulci into label volumes.
#include <algorithm>
#include <cmath>

#include "sulci/Sulci_SulcusTools.h"
#include "sulci/SulcusLineObject.h"

namespace {

// Coordinates beyond this many voxels lie outside any volume the programs handle; keeping
// segments within it keeps their unit steps exact.
constexpr double kFarthestCoordinate = 1e7;

bool Drawable(const Point3D<double>& p)
{
    for (double c : {p.x(), p.y(), p.z()})
        if (!std::isfinite(c) || std::fabs(c) > kFarthestCoordinate)
            return false;
    return true;
}

// Narrows [tlo, thi] to the steps t at which from + t * unit lies within two voxels of the
// extent along one axis; false when none does.
bool ClipToAxis(double from, double unit, int extent, double& tlo, double& thi)
{
    const double lo = -2.0, hi = extent + 1.0;
    if (unit == 0.0)
        return from >= lo && from <= hi;
    double t1 = (lo - from) / unit, t2 = (hi - from) / unit;
    if (t1 > t2)
        std::swap(t1, t2);
    tlo = std::max(tlo, t1);
    thi = std::min(thi, t2);
    return tlo <= thi;
}

void SetIfInside(HeapMatrix3D<short>& volume, int i, int j, int k, short value)
{
    if (volume.Valid(i, j, k))
        volume(i, j, k) = value;
}

// Marks the voxel (i, j, k): thick, its six face neighbours; thin, itself when free, else its
// first free neighbour.
void MarkVoxel(HeapMatrix3D<short>& volume, int i, int j, int k, short value, bool thick)
{
    const int neighbours[6][3] = {{i - 1, j, k}, {i + 1, j, k}, {i, j, k - 1},
                                  {i, j - 1, k}, {i, j, k + 1}, {i, j + 1, k}};
    if (thick) {
        for (const auto& n : neighbours)
            SetIfInside(volume, n[0], n[1], n[2], value);
        return;
    }
    if (!volume.Valid(i, j, k))
        return;
    if (volume(i, j, k) == 0) {
        volume(i, j, k) = value;
        return;
    }
    for (const auto& n : neighbours)
        if (volume.Valid(n[0], n[1], n[2]) && volume(n[0], n[1], n[2]) == 0) {
            volume(n[0], n[1], n[2]) = value;
            return;
        }
}

}  // namespace

bool Sulci_SulcusTools::LoadObjFile(const char* path, std::vector<Point3D<double>>& points)
{
    return ReadLineObject(path, points);
}

bool Sulci_SulcusTools::SaveToObj(const std::vector<Point3D<double>>& points, const char* path,
                                  Rect3D<int>* box)
{
    const Point3D<double> offset =
        box == nullptr ? Point3D<double>() : Point3D<double>(box->front(), box->top(), box->left());
    return WriteLineObject(path, points, offset, LineObjectBreaks::EverySeventhAfterZero);
}

void Sulci_SulcusTools::DrawLine(const Point3D<double>& a, const Point3D<double>& b,
                                 HeapMatrix3D<short>& volume, int value, bool thick)
{
    if (!Drawable(a) || !Drawable(b))
        return;
    const double length = a.Distance(b);
    const Point3D<double> unit = length > 0 ? (b - a) / length : Point3D<double>();
    // Only the steps that can reach the volume are visited; the others would draw nothing.
    double tlo = 0.0, thi = length;
    if (!ClipToAxis(a.x(), unit.x(), volume.Depth(), tlo, thi) ||
        !ClipToAxis(a.y(), unit.y(), volume.Height(), tlo, thi) ||
        !ClipToAxis(a.z(), unit.z(), volume.Width(), tlo, thi))
        return;
    for (double t = std::ceil(tlo); t <= thi; t += 1.0) {
        const Point3D<double> q = a + unit * t;
        MarkVoxel(volume, IntClose(q.x()), IntClose(q.y()), IntClose(q.z()),
                  static_cast<short>(value), thick);
    }
}

void Sulci_SulcusTools::LabelSulci(std::vector<Sulcus>& sulci, HeapMatrix3D<short>& volume)
{
    for (size_t s = 0; s < sulci.size(); ++s) {
        const std::vector<Point3D<double>>& points = sulci[s].Points();
        for (size_t i = 0; i + 1 < points.size(); ++i)
            DrawLine(points[i], points[i + 1], volume, static_cast<int>(s + 1), true);
    }
}

void Sulci_SulcusTools::LabelSulciEndingPoints(std::vector<Sulcus>& sulci,
                                               HeapMatrix3D<short>& volume, bool training)
{
    for (size_t s = 0; s < sulci.size(); ++s) {
        const std::vector<Point3D<double>>& points = sulci[s].Points();
        if (points.size() < 2)
            continue;
        const int start = training ? 1 : static_cast<int>(s + 1);
        const int end = training ? 1 : static_cast<int>(s + 501);
        DrawLine(points.front(), points.front(), volume, start, training);
        DrawLine(points.back(), points.back(), volume, end, training);
    }
}

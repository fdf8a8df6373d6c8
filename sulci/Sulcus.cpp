/*
 * Implements the sulcus polyline: a one-sided mean nearest-point distance, loading through the
 * line-object reader, resampling at unit steps, and a point-wise sum.
 */
#include "sulci/Sulcus.h"

#include <cassert>
#include <cmath>

#include "sulci/Sulci_SulcusTools.h"

namespace {

// No volume is a million voxels across; a longer segment (from a corrupt file) is not
// resampled, which keeps the unit steps exact and the point list bounded.
constexpr double kLongestSegment = 1e6;

}  // namespace

double Sulcus::Distance(const Sulcus& other) const
{
    if (_v_points.empty())
        return 0.0;
    double sum = 0.0;
    for (const Point3D<double>& p : _v_points) {
        // 1e10 stands for no match, so an empty other adds 1e10 per point.
        double nearest = 1e10;
        for (const Point3D<double>& q : other._v_points) {
            const double d = p.Distance(q);
            if (d < nearest)
                nearest = d;
        }
        sum += nearest;
    }
    return sum / static_cast<double>(_v_points.size());
}

bool Sulcus::LoadFromFile(const char* path)
{
    return Sulci_SulcusTools::LoadObjFile(path, _v_points);
}

void Sulcus::InterpolatePoint()
{
    std::vector<Point3D<double>> resampled;
    for (size_t i = 0; i + 1 < _v_points.size(); ++i) {
        const Point3D<double>& from = _v_points[i];
        const Point3D<double> step = _v_points[i + 1] - from;
        const double length = from.Distance(_v_points[i + 1]);
        if (!std::isfinite(length) || length > kLongestSegment)
            continue;
        // A zero-length segment contributes its first vertex once.
        const Point3D<double> unit = length > 0 ? step / length : Point3D<double>();
        // A segment of length 2.5 samples t = 0, 1, 2 and skips the far vertex, which the next
        // segment starts from. A segment of length 3 reaches its vertex at t = 3, and the next
        // segment's first sample equals it and is dropped.
        for (double t = 0; t <= length; t += 1.0) {
            const Point3D<double> q = from + unit * t;
            if (resampled.empty() || !(q == resampled.back()))
                resampled.push_back(q);
        }
    }
    _v_points.swap(resampled);
}

Sulcus operator+(const Sulcus& a, const Sulcus& b)
{
    assert(b.NumPoints() >= a.NumPoints());
    Sulcus sum = a;
    for (size_t i = 0; i < sum.Points().size(); ++i)
        sum.Points()[i] += b.Points()[i];
    return sum;
}

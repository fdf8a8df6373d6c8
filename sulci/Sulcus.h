// The polyline of one sulcus.
//
// Points are Point3D<double> in volume index order: x the plane (depth) index, y the row
// (height) index, z the column (width) index, as HeapMatrix3D<T> is indexed.
#ifndef SULCI_SULCUS_H
#define SULCI_SULCUS_H

#include <vector>

#include "Public/mcPoint.h"

// Sulcus numbers run from 1 to this bound: end-point label volumes carry the start of sulcus k
// as k and its end as 500 + k.
constexpr int kMaxSulcusNumber = 499;

// One sulcus as an ordered list of points.
class Sulcus
{
public:
    Sulcus() = default;
    Sulcus(const Sulcus&) = default;
    Sulcus& operator=(const Sulcus&) = default;
    virtual ~Sulcus() = default;

    // Mean over this sulcus's points of the distance to the nearest point of other (not
    // symmetric). A sulcus without points is at distance 0 from anything; other without points
    // gives every point the distance 1e10.
    virtual double Distance(const Sulcus& other) const;
    // Replaces the points by those of a line-object file; false (points empty) when the file
    // cannot be opened or is refused.
    virtual bool LoadFromFile(const char* path);
    // Resamples in place at unit steps along every segment; a shared vertex appears once, the
    // last vertex of a segment only when the segment's length is whole. Fewer than two points
    // leave the sulcus empty; a segment longer than any volume, or with a non-finite end, gives
    // no samples.
    virtual void InterpolatePoint();

    int NumPoints() const { return static_cast<int>(_v_points.size()); }
    std::vector<Point3D<double>>& Points() { return _v_points; }
    const std::vector<Point3D<double>>& Points() const { return _v_points; }

private:
    std::vector<Point3D<double>> _v_points;
};

// Point-wise sum; b must hold at least as many points as a (assertion).
Sulcus operator+(const Sulcus& a, const Sulcus& b);

#endif

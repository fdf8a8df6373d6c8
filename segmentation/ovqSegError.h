// Records of the segmentation evaluation: the overlap result of one label, and the surface
// voxels of a label volume grouped by label.
#ifndef SEGMENTATION_OVQSEGERROR_H
#define SEGMENTATION_OVQSEGERROR_H

#include <vector>

#include "Public/HeapMatrix.h"
#include "Public/mcPoint.h"

// Result for one label value. In surface-distance lists precision holds the distance from the
// evaluated surface to the reference surface and recall the distance the other way.
class OVQ_SegError
{
public:
    OVQ_SegError() { Clear(); }
    OVQ_SegError(const OVQ_SegError&) = default;
    OVQ_SegError& operator=(const OVQ_SegError& other)
    {
        if (this != &other) {
            precision = other.precision, recall = other.recall, fvalue = other.fvalue,
            dice = other.dice;
            numReference = other.numReference, numResult = other.numResult,
            numOverlap = other.numOverlap;
        }
        return *this;
    }
    virtual ~OVQ_SegError() = default;

    virtual void Clear();
    // The ratios from the counts; a ratio whose divisor is 0 keeps its value.
    virtual void Compute();
    // F = 2 p r / (p + r) when p or r is above 0, else 0; returns F.
    virtual double ComputeFvalue();

    double precision;
    double recall;
    double fvalue;
    double dice;
    int numReference;
    int numResult;
    int numOverlap;
};

// Surface voxels of a label volume per label value, points (x, y, z) = (column, row, plane).
class OVQ_SurfaceVoxels
{
public:
    OVQ_SurfaceVoxels() = default;
    virtual ~OVQ_SurfaceVoxels() { Clear(); }

    virtual void Clear();
    // n empty lists.
    virtual void SetNumRegions(int n);
    // The sample list: all points of the label, or max of them drawn at random without
    // repetition when it has more (draws from the process-wide generator).
    virtual void SamplePoints4Region(int label, int max);
    // Lists of the surface map's values above 0, planes, rows and columns ascending.
    virtual void ExtractSurfaceVoxels(const HeapMatrix3D<short>& surface);

    std::vector<Point3D<short>>& GetRegionVoxels(int label)
    {
        return _regions[static_cast<size_t>(label)];
    }
    int NumRegions() const { return _num_regions; }
    const std::vector<Point3D<short>>& Samples() const { return _samples; }

private:
    std::vector<Point3D<short>> _samples;
    std::vector<std::vector<Point3D<short>>> _regions;
    int _num_regions = 0;
};

#endif

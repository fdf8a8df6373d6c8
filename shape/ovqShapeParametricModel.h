// OVQ_ShapeParametricModel: the boundary of a binary structure as one implicit surface.
//
// The surface holds the points whose offset (dx, dy, dz) from the structure's centre gives
// sum over k of c_k f_k(dx, dy, dz) = 1, for the twelve basis functions dx^2, dy^2, dz^2,
// dx dy, dx dz, dy dz, dx, dy, dz, dx^4, dy^4, dz^4 (no constant term: the 1 stands for it).
// The model extracts the boundary voxels of a mask, may thin them to a random subset, fits the
// coefficients by least squares and marks the voxels that lie on the fitted surface.
#ifndef SHAPE_OVQSHAPEPARAMETRICMODEL_H
#define SHAPE_OVQSHAPEPARAMETRICMODEL_H

#include <vector>

#include "Public/HeapMatrix.h"
#include "Public/mcPoint.h"

class OVQ_ShapeParametricModel
{
public:
    static const int kNumBases = 12;

    // No points, all coefficients 0, centre (0, 0, 0).
    OVQ_ShapeParametricModel();
    virtual ~OVQ_ShapeParametricModel();

    // Removes the points and zeroes the coefficients; the centre stays.
    virtual void Clear();
    // Centre = mean of the points; coefficients by least squares (all 0 when the normal
    // matrix is singular). Without points the model is left unchanged and false returned.
    virtual bool Estimate();
    // Every voxel 0, then 1 where the fitted surface passes (|fitness - 1| < 0.1).
    virtual void MaskBoundaries(HeapMatrix3D<short>& volume);
    // The voxels of value 1 with a six-neighbour of another value, the outermost layer of the
    // volume not examined; pointMap (when given) becomes a 0/1 map of them.
    virtual void ExtractBoundaryPoints(const HeapMatrix3D<short>& labels,
                                       HeapMatrix3D<short>* pointMap);
    // Keeps n points drawn at random without repetition (in the order drawn) when n is
    // smaller than the number of points.
    virtual void SamplePoints(int n);

    void ComputeBases(double dx, double dy, double dz);
    double Fitness() const;

    const std::vector<Point3D<short>>& Points() const { return _v_pts; }
    const double* Coefficients() const { return _coefs; }
    const double* Bases() const { return _bases; }
    const Point3D<float>& Centre() const { return _centre; }

private:
    std::vector<Point3D<short>> _v_pts;
    double _coefs[kNumBases];
    double _bases[kNumBases];
    Point3D<float> _centre;
};

#endif

// Evenly sampled point sequences along the boundary of a region in one slice.
//
//   OVQ_ShapeContour    : one closed contour as a point sequence, with its centre and the area
//                         of its polygon in the slice's plane.
//   OVQ_ShapeContourSet : the contours of a slice.
//   OVQ_ShapeSlice      : collects the face centres of a region's face list in a slice of the
//                         label topology, orders them by angle around their centre or along
//                         the traced contours, and samples a number of points in order.
//
// Points are face centres (x, y, z) = (column, row, depth). The slice's axis (0 depth, 1 row,
// 2 column) chooses the plane of angles and areas: (x, y), (x, z) or (y, z).
#ifndef SHAPE_OVQSHAPESLICE_H
#define SHAPE_OVQSHAPESLICE_H

#include <vector>

#include "Public/Matrix.h"
#include "Public/mcPoint.h"
#include "shape/ovqRegion.h"

class OVQ_ShapeContour
{
public:
    OVQ_ShapeContour() = default;
    OVQ_ShapeContour(const OVQ_ShapeContour&) = default;
    OVQ_ShapeContour& operator=(const OVQ_ShapeContour&) = default;
    virtual ~OVQ_ShapeContour();

    // The plane of the area: 0 (x, y), 1 (x, z), 2 (y, z).
    virtual void SetFlagAt(unsigned char plane);
    virtual void Clear();
    // Every point becomes the kernel-weighted sum of the points around it (cyclically, the
    // kernel centred on the point), all computed from the old sequence.
    virtual void SmoothAllPoints(const VectorZo<float>& kernel);
    // Centre = mean of the points ((0, 0, 0) for none); area of their polygon in the plane
    // (0 for fewer than 3 points).
    virtual void ComputeMeasurements();
    virtual double Size() const { return _area; }
    virtual Point3D<float> Center() const { return _centre; }
    virtual void InsertPoint(const Point3D<float>& q);

    const std::vector<Point3D<float>>& Points() const { return _v_points; }

private:
    std::vector<Point3D<float>> _v_points;
    double _area = 0.0;
    Point3D<float> _centre;
    unsigned char _plane = 0;
};

class OVQ_ShapeContourSet
{
public:
    virtual ~OVQ_ShapeContourSet();

    virtual void Clear();
    // Appends q to contour i; nothing for a contour that does not exist.
    virtual void InsertPointTo(int i, const Point3D<float>& q);
    // out = the points of every contour, contour by contour.
    virtual void GetAllPoints(std::vector<Point3D<float>>& out);
    // Measures every contour; the first with the largest area above 0, or null.
    OVQ_ShapeContour* GetTheBiggest();

    // k empty contours of the given plane in place of the old ones.
    void SetNumContours(int k, unsigned char plane);
    int NumContours() const { return static_cast<int>(_v_contours.size()); }
    OVQ_ShapeContour& Contour(int i) { return _v_contours[static_cast<size_t>(i)]; }

private:
    std::vector<OVQ_ShapeContour> _v_contours;
};

class OVQ_ShapeSlice
{
public:
    // Bound to a region's list along axis at the slice that (c1, c2, c3) names.
    explicit OVQ_ShapeSlice(OVQ_Region* region = nullptr, char axis = 0, int c1 = 0, int c2 = 0,
                            int c3 = 0);
    virtual ~OVQ_ShapeSlice();
    void Bind(OVQ_Region* region, char axis, int c1, int c2, int c3);

    // All points in angular order, then n samples; the number of samples.
    virtual int ObtainNumSampledPointsSpatial(int n);
    // The traced contours; a single contour is sampled along its own order from its point of
    // smallest angle, several contours by angle around `centre`. Returns the number of samples.
    virtual int ObtainNumSampledPointsContour(int n, const Point3D<float>& centre, int start);
    // Centre of the first (next) face of the slice's list; false at the end of the list.
    virtual bool GetFirstPoint(Point3D<float>& q);
    virtual bool GetNextPoint(Point3D<float>& q);
    // The face centres of the slice's list, their centre and their angular order; the number
    // of points (0 for an empty list).
    virtual int ObtainAllPointsNoOrder();
    // The traced contours of the slice, each smoothed with (0.25, 0.5, 0.25).
    virtual void ObtainAllPointsContours();
    // Samples min(n, N) points evenly along the order, shifted by start; the first and last
    // samples are the first and last points of the order (one sample: the first). Returns
    // their number (0 for n < 1 or no points).
    virtual int SamplePoints(int n, int start);
    // Order by ascending angle around the centre.
    virtual void OrderAllPointsSpatial();
    // The list's own order, starting at the point of smallest angle.
    virtual void OrderAllPointsContour();
    // Centre back to (0, 0, 0) and the point lists, order and samples emptied.
    void Clear();

    const std::vector<Point3D<float>>& SampledPoints() const { return _v_pts_sampled; }
    const std::vector<Point3D<float>>& AllPoints() const { return _v_pts_org; }
    const std::vector<int>& Order() const { return _v_order; }
    const Point3D<float>& Centre() const { return _centre; }
    OVQ_ShapeContourSet& Contours() { return _contours; }
    // Tests and callers that hold points of their own may set them directly.
    void SetPoints(const std::vector<Point3D<float>>& points, const Point3D<float>& centre);

private:
    // q = the centre of the face of orientation o at the cursor; false for no face (o < 0).
    bool FacePoint(int o, Point3D<float>& q) const;
    // Angle of q around the centre in the slice's plane, in [0, 2 pi].
    double AngleAround(const Point3D<float>& q) const;

    std::vector<Point3D<float>> _v_pts_sampled;
    Point3D<float> _centre;
    signed char _axis = 0;
    std::vector<Point3D<float>> _v_pts_org;
    std::vector<int> _v_order;
    int _c1 = 0;
    int _c2 = 0;
    int _c3 = 0;
    OVQ_ShapeContourSet _contours;
    OVQ_Region* _p_region = nullptr;
};

#endif

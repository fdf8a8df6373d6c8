// Plane geometry in double precision: angle conversions and normalisation, distances,
// directions, lines, segments and polygons.
//
// Angles are radians measured from the positive x axis towards the positive y axis:
// (1, 0) is 0, (0, 1) is pi/2, (-1, 0) is pi, (0, -1) is 3 pi/2. Functions whose names end
// in 2 truncate their result to 8 decimals.
#ifndef PUBLIC_MCGEOMETRY_H
#define PUBLIC_MCGEOMETRY_H

#include "Public/mcPoint.h"

double DegToRad(double degrees);
double RadToDeg(double radians);

// A line direction in [0, pi) for inputs in [-20 pi, 2 pi).
double AngleOPI(double angle);
// An angle in [0, 2 pi] for inputs within ten turns of that range (2 pi stays 2 pi).
double AngleO2PI(double angle);

double Distance(double x1, double y1, double x2, double y2);
double Distance2(double x1, double y1, double x2, double y2);
double Distance(double x1, double y1, double z1, double x2, double y2, double z2);
double Distance(Point2D<double> a, Point2D<double> b);

// Direction angle from (x1, y1) to (x2, y2) in [0, 2 pi); 0 for points within 1e-10.
double xysa(double x1, double y1, double x2, double y2);

// Distance of p from the infinite line through a and b; 0 when a and b coincide.
double PerDistance(const Point2D<double>& p, const Point2D<double>& a, const Point2D<double>& b);
double PerDistance2(const Point2D<double>& p, const Point2D<double>& a, const Point2D<double>& b);

// p lies on the positive-angle side of the directed line a -> b.
bool PointOnLeftSide(const Point2D<double>& p, const Point2D<double>& a, const Point2D<double>& b);
// p lies inside the axis-parallel bounding box of a and b (no collinearity test).
bool PointInLine(const Point2D<double>& p, const Point2D<double>& a, const Point2D<double>& b);

// Intersection of segments a1-a2 and b1-b2: 1 they meet, 0 the lines meet outside a segment,
// -1 parallel or both vertical, -2 a vertical segment of zero length. out (when not null)
// receives the lines' intersection in the cases 1 and 0.
int LineIntersection(Point2D<double>* out, Point2D<double> a1, Point2D<double> a2,
                     Point2D<double> b1, Point2D<double> b2);

// Signed angle from direction b1->b2 to direction a1->a2, in [-pi, pi].
double AngleOfTwoLines(Point2D<double> a1, Point2D<double> a2, Point2D<double> b1,
                       Point2D<double> b2);

// p lies on segment a-b within 0.05.
bool PointOnLine(Point2D<double> p, Point2D<double> a, Point2D<double> b);

// Winding test of (x, y) against the polygon of n vertices: 0 outside, 1 inside a
// counter-clockwise polygon or on its boundary, 2 inside a clockwise polygon.
int VeriPoint(Point2D<double>* polygon, int n, double x, double y);

// Segment a-b meets some edge of the polygon of n vertices.
bool IsLineCrossPlgn(Point2D<double> a, Point2D<double> b, Point2D<double>* polygon, int n);

// Area of the polygon (x[i], y[i]), i < n, whatever its orientation; 0 for null arrays or n < 3.
double AreaOfRegion(double* x, double* y, int n);

// Direction in [0, 2 pi] of the bisector at p1 of the angle from the arm towards p2
// (counter-clockwise) to the arm towards p0; the signed curvature at p1 through curvature
// when it is not null.
double ComputeNormalCurvature(const Point2D<double>& p0, const Point2D<double>& p1,
                              const Point2D<double>& p2, double* curvature);

// Normal form of the line through a and b: rho its distance from the origin, theta the
// direction of its normal.
void PolarCoordinatesLines(double& rho, double& theta, const Point2D<double>& a,
                           const Point2D<double>& b);

#endif

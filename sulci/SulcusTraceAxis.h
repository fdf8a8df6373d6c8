// What the two sulcus tracers share: end points as integer triples in (width, height, depth)
// order, the choice of the main axis between them, and probability reads from a byte map.
#ifndef SULCI_SULCUSTRACEAXIS_H
#define SULCI_SULCUSTRACEAXIS_H

#include <array>

#include "Public/HeapMatrix.h"
#include "Public/mcPoint.h"

// (width, height, depth): index 0 is the X axis, 1 the Y axis, 2 the Z axis.
using TraceTriple = std::array<int, 3>;

// Truncation toward zero of a box coordinate, held within +-1e8 (0 when not finite), so that
// the tracers' integer arithmetic on boxes read from files cannot overflow.
int TruncateCoordinate(double v);

// A point in volume index order (plane, row, column), truncated, as a (width, height, depth)
// triple.
TraceTriple TripleOfIndexPoint(const Point3D<double>& p);

// 'X', 'Y' or 'Z' by the largest absolute difference of the two points (strictly: ties prefer
// X, then Y); the two points are exchanged when end lies below start on that axis.
char ChooseMainAxis(TraceTriple& start, TraceTriple& end);

// 0, 1, 2 for 'X', 'Y', 'Z'; -1 for any other letter.
int AxisIndex(char axis);

// The byte at (z, y, x) divided by 255.0, as float; 0 outside the map or without one.
float ProbabilityAt(const HeapMatrix3D<unsigned char>* map, int z, int y, int x);

// Euclidean distance of two triples in single precision.
float TripleDistance(const TraceTriple& a, const TraceTriple& b);

// A volume voxel given as a (width, height, depth) triple.
inline bool TripleInside(const HeapMatrix3D<unsigned char>& volume, const TraceTriple& v)
{
    return volume.Valid(v[2], v[1], v[0]);
}

#endif

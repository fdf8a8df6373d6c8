/*
 * Helpers shared by the tracers: bounded truncation of coordinates, conversion from volume index
 * order to (width, height, depth) triples, the choice of main axis, and probability reads.
 */
#include "sulci/SulcusTraceAxis.h"

#include <cmath>
#include <cstdlib>

int TruncateCoordinate(double v)
{
    constexpr double kLimit = 1e8;
    if (!std::isfinite(v))
        return 0;
    if (v > kLimit)
        return static_cast<int>(kLimit);
    if (v < -kLimit)
        return -static_cast<int>(kLimit);
    return static_cast<int>(v);
}

TraceTriple TripleOfIndexPoint(const Point3D<double>& p)
{
    // Index order is reversed: the point (plane 4, row 7, column 9) becomes (9, 7, 4).
    return {TruncateCoordinate(p.z()), TruncateCoordinate(p.y()), TruncateCoordinate(p.x())};
}

char ChooseMainAxis(TraceTriple& start, TraceTriple& end)
{
    const int dx = std::abs(end[0] - start[0]);
    const int dy = std::abs(end[1] - start[1]);
    const int dz = std::abs(end[2] - start[2]);
    char axis = 'X';
    // Ties keep the earlier axis: differences (5, 5, 2) choose X, and (1, 5, 5) choose Y.
    if (dy > dx)
        axis = 'Y';
    if (dz > std::max(dx, dy))
        axis = 'Z';
    const int m = AxisIndex(axis);
    // Swapping makes start the lower end on the main axis, so the tracers step upward from it.
    if (end[m] < start[m])
        start.swap(end);
    return axis;
}

int AxisIndex(char axis)
{
    switch (axis) {
    case 'X': return 0;
    case 'Y': return 1;
    case 'Z': return 2;
    default: return -1;
    }
}

float ProbabilityAt(const HeapMatrix3D<unsigned char>* map, int z, int y, int x)
{
    if (map == nullptr || !map->Valid(z, y, x))
        return 0.0f;
    return static_cast<float>(map->Data(z, y, x) / 255.0);
}

float TripleDistance(const TraceTriple& a, const TraceTriple& b)
{
    const float dx = static_cast<float>(a[0] - b[0]);
    const float dy = static_cast<float>(a[1] - b[1]);
    const float dz = static_cast<float>(a[2] - b[2]);
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// The line-object file ".obj" of a sulcus polyline:
//
//   "L 3 %d\n"                      point count N
//   N x "%.2f %.2f %.2f\n"          the points (plane, row, column)
//   "1 \n  0 1 0 1 1 \n"            fixed text
//   "%d\n"                          N again
//   "%d " for every index 0..N-1, with line breaks by one of two rules (below)
//
// The reader takes a header word, a number and the point count, then the points; whatever
// follows is not read.
#ifndef SULCI_SULCUSLINEOBJECT_H
#define SULCI_SULCUSLINEOBJECT_H

#include <vector>

#include "Public/mcPoint.h"

// Where the index block of a line object breaks its lines.
enum class LineObjectBreaks {
    // After every index that is a multiple of 7 (0 alone, then 1..7, 8..14, ...): the tracers.
    EverySeventhFromZero,
    // After every multiple of 7 other than 0 (0..7, then 8..14, ...): the sulcus tools.
    EverySeventhAfterZero,
};

// Writes the points, each moved by offset (added coordinate-wise), to path ("wt"). False,
// with a message, when the file cannot be written.
bool WriteLineObject(const char* path, const std::vector<Point3D<double>>& points,
                     const Point3D<double>& offset, LineObjectBreaks breaks);

// Reads the points of a line object (single precision, widened). An empty file gives no points
// and true. False, with the points cleared, when the file cannot be opened (silently) or its
// header, count or points are refused (with a message): a header word longer than the reader
// takes, a negative count, a count the file is too short to hold, a point that does not scan or
// is not finite.
bool ReadLineObject(const char* path, std::vector<Point3D<double>>& points);

#endif

// The known transformation that carries the sample atlas into the known-transform subject (the
// one a registration must recover exactly): the realistic subject's affine map (a few degrees
// of rotation, a few percent of scaling, a few millimetres of shift) followed by a smooth
// second-order polynomial bend, defined in millimetres about the grid centre.
#ifndef TOOLS_SAMPLE_ATLAS_KNOWN_TRANSFORM_H
#define TOOLS_SAMPLE_ATLAS_KNOWN_TRANSFORM_H

#include <array>
#include <string>

#include "tools/sample_atlas/sample_grid.h"

// Number of terms of a second-order 3-D polynomial: 1, x, y, z, x^2, xy, y^2, xz, yz, z^2.
constexpr int kQuadraticTerms = 10;

// Rows x', y', z' of warp coefficients in the registration library's term order.
typedef std::array<std::array<double, kQuadraticTerms>, 3> WarpRows;

// The atlas position (millimetres from the grid centre) that a subject position (millimetres
// from the grid centre) comes from.
std::array<double, 3> atlasPointOf(const std::array<double, 3>& subject);

// The same map between voxel indices of `grid` (subject and atlas share the grid), as the
// coefficient rows of a second-order warp.
WarpRows warpRowsFor(const Grid& grid);

// Writes the warp as a ".warp" file whose standard grid is the subject's and whose reslice
// file is `atlasBrain` (both on `grid`, names of at most 127 characters); false after a
// message. Before writing, the rows are
// checked against atlasPointOf through the library's own warp evaluation.
bool writeKnownWarp(const std::string& file, const Grid& grid, const std::string& subjectName,
                    const std::string& atlasBrain);

#endif

// The transforms a user asks to keep (--rgl, --warp): written after a successful run from the
// registration's files in the temporary directory, naming the user's subject (standard) and
// atlas brain (reslice) files and expressed in the subject's own voxel axes, so that they can be
// used after the run and are the same bytes on every run.
#ifndef QUADREL_SAVED_TRANSFORMS_H
#define QUADREL_SAVED_TRANSFORMS_H

#include <string>

#include "vol3d/geometry.h"

// The name a transform record stores for `file`: its absolute path, or the name as given when
// the absolute path does not fit the record's 127 characters; empty when neither fits.
std::string recordedName(const std::string& file);

// What the saved transforms name and how the registration saw the subject: `subjectAxes`
// rearranged the subject's own axes into those the registration ran on.
struct TransformOrigin
{
    std::string subjectFile;
    std::string atlasFile;
    AxisRearrangement subjectAxes;
};

// Reads the ".rgl" (or ".warp") file `from` and writes it to `to`; false after a message.
bool saveLinearTransform(const std::string& from, const std::string& to,
                         const TransformOrigin& origin);
bool saveWarpTransform(const std::string& from, const std::string& to,
                       const TransformOrigin& origin);

// A ".rgl" matrix e (rows: the factors of u, v, w, then the constants; standard positions in
// units of the smallest voxel size) for a standard grid whose axes were rearranged by `axes`,
// turned into the matrix of the grid before the rearrangement; `dims` and `sizes` describe the
// rearranged grid.
void linearBeforeRearrangement(double e[4][4], const AxisRearrangement& axes,
                               const unsigned dims[3], const double sizes[3]);

// The three coefficient rows of a 3-D polynomial warp of `order` (terms in the library's order:
// by degree, then by the power of z, then of y) evaluated on a rearranged standard grid of
// `dims`, turned into the warp of the grid before the rearrangement (same order, exact).
void warpBeforeRearrangement(double** rows, unsigned order, const AxisRearrangement& axes,
                             const unsigned dims[3]);

#endif

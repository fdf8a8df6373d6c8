// Label volumes and whole-topology checks shared by the label-topology tests.
#ifndef TESTS_SHAPE_TOPOLOGYTESTSUPPORT_H
#define TESTS_SHAPE_TOPOLOGYTESTSUPPORT_H

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "Public/HeapMatrix.h"
#include "vol3d/vol3d.h"
#include "shape/ovqShape3DRepresentation.h"

namespace topotest {

// Small deterministic generator for test draws (independent of the process-wide one).
struct Lcg
{
    uint32_t state;
    explicit Lcg(uint32_t seed) : state(seed) {}
    uint32_t Next()
    {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
    int Below(int n) { return static_cast<int>(Next() % static_cast<uint32_t>(n)); }
};

// (orientation, c1, c2, c3)
typedef std::tuple<int, int, int, int> FaceKey;

// A volume of the given extents with every voxel `fill`.
HeapMatrix3D<unsigned char> FilledVolume(int depth, int height, int width, unsigned char fill);
// Sets the voxels inside the ellipsoid with centre (z, y, x) and radii (rz, ry, rx) to label.
void PaintEllipsoid(HeapMatrix3D<unsigned char>& v, unsigned char label, double z, double y,
                    double x, double rz, double ry, double rx);

// A head-like phantom: a large ellipsoid (label 1) holding smaller, partly touching
// ellipsoids (labels 2..5), one structure reaching the volume border (label 6), a thin
// sheet (label 7) and a few isolated voxels; shapes and positions vary with the seed.
HeapMatrix3D<unsigned char> PhantomLabels(int depth, int height, int width, uint32_t seed);

// The path of the anatomical label atlas shipped with the project's sample-data package.
std::string AtlasPath();
// Voxel `index` of a volume of any integer or float type as an int; -1 for other types.
int VoxelAsInt(const Vol3DBase& v, int64_t index);
// A side^3 block of the anatomical label atlas where the most labels meet (searched on a
// coarse grid); false when the atlas cannot be read.
bool AtlasBlock(int side, HeapMatrix3D<unsigned char>& out);

// The faces of list (axis, slice) of a region, walked from the head (or from the tail).
std::vector<FaceKey> ListOf(OVQ_Region& region, int axis, int slice, bool fromHead = true);

// Checks with gtest expectations that `t` holds exactly the boundary faces of its labels:
// every face of the volume is stored exactly when its two ids differ, the regions on a stored
// face's sides are those ids, every region's list (axis, slice) holds exactly its boundary
// faces of that slice, forward and backward walks agree, and CheckStructureConsistency passes.
void ExpectMatchesLabels(OVQ_3DTopology& t);

// Checks that two topologies of the same labels hold the same faces and lists: list contents
// compared as sets, or element by element when sameOrder.
void ExpectSameTopology(OVQ_3DTopology& a, OVQ_3DTopology& b, bool sameOrder);

// Attempts `attempts` face moves chosen with `random` from the topology's own lists (a
// random boundary face of a random label and axis, random direction), with every fifth
// attempt at a random face position of the volume, boundary or not. Returns the number made.
int RandomMoves(OVQ_3DTopology& t, int attempts, Lcg& random);

}  // namespace topotest

#endif

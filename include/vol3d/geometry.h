// Where a volume's voxel grid lies in the world, as a NIfTI-1 header states it, and how that
// placement follows a rearrangement of the voxel axes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "headercheck/Transforms.h"

// The spatial fields of a NIfTI-1 header (headercheck::Transforms: the quaternion form and the
// affine rows with their codes, the handedness factor and the units byte, held as the header
// stores them), and an Analyze 7.5 header's originator. Volumes read from other formats carry
// none.
struct VolumeGeometry : headercheck::Transforms
{
    bool known = false;  // read from a NIfTI-1 header (or derived from one)
    // An Analyze 7.5 header's originator field (bytes 253 to 262) as five 16-bit numbers, in
    // the reader's byte order: when the first three set an origin (originatorPlaces), the voxel,
    // counted from 1, at the world's origin. All 0 where the header is NIfTI-1 or has none.
    int16_t originator[5] = {0, 0, 0, 0, 0};
};

// A rearrangement of voxel axes: new axis k is old axis from[k], read backwards when
// reversed[k] (new index i holds old index n - 1 - i along that axis).
struct AxisRearrangement
{
    int from[3] = {0, 1, 2};
    bool reversed[3] = {false, false, false};

    bool isIdentity() const;
    // The rearrangement that puts the axes back.
    AxisRearrangement inverse() const;
    // Dimensions (or voxel sizes) of the rearranged grid.
    template <class T>
    void apply(const T in[3], T out[3]) const
    {
        for (int k = 0; k < 3; ++k)
            out[k] = in[from[k]];
    }
};

// The 48 rearrangements of three axes (each order of the axes with every choice of reversed
// ones), the identity first.
std::vector<AxisRearrangement> allAxisRearrangements();

// True when a NIfTI-1 transform (an sform or qform code above 0) says where the grid lies:
// then it alone places every voxel, whatever the signs of the voxel sizes.
bool hasPlacingTransform(const VolumeGeometry& geometry);

// The axes a reader mirrors to place a stored grid: those stored with a negative voxel size
// when no transform places the grid (an Analyze pair, NIfTI-1 with both codes 0). A volume
// mirrored so again is back in its file's stored order.
AxisRearrangement mirroredOnReading(const VolumeGeometry& geometry, const float storedRes[3]);

// The voxel-to-world map of a grid with voxel sizes `res` (magnitudes are used), as three rows
// of four doubles in millimetres: the sform when its code is above 0 and it can place the grid,
// otherwise the qform when its code is above 0 and it can. False when the geometry does not
// place the grid in the world (unknown, both codes 0, or no coded transform that can).
bool voxelToWorld(const VolumeGeometry& geometry, const float res[3], double map[3][4]);

// What a reader makes of a NIfTI-1 header whose coded transform cannot place the grid: the one
// rule of headercheck::CheckTransforms. Both empty for a geometry that is not known.
using TransformCheck = headercheck::TransformCheck;
TransformCheck checkTransforms(const VolumeGeometry& geometry);

// A NIfTI-1 header's spatial fields as a known geometry.
VolumeGeometry geometryOf(const headercheck::Transforms& transforms);

// True when an Analyze originator sets the origin as readers of Analyze files take it: one of
// its first three values is not 0 and each lies above -dim and below 2 dim on its axis.
bool originatorPlaces(const VolumeGeometry& geometry, const int dims[3]);

// The voxel-to-world map such readers give a grid placed by its originator, as the rows of an
// sform: the voxel sizes as magnitudes with x pointing the other way (Analyze's convention) and
// the originator's voxel at the world's origin.
void originatorAffine(const VolumeGeometry& geometry, const float res[3], float srow[3][4]);

// The voxel-to-world map (three rows of four doubles, millimetres) that readers of the file's
// format (nibabel among them) give a grid in the voxel order the file stores it, from its header's
// voxel sizes (`storedRes`) and geometry: the transform that places it (voxelToWorld) when the
// header has one; otherwise the convention of readers of Analyze files: x pointing the other way,
// each axis scaled by the magnitude of its voxel size (those readers take no sign from it), the
// voxel at the world's origin the originator's when it sets one (originatorPlaces), else the
// grid's centre. False when a coded transform cannot place the grid.
bool storedGridToWorld(const VolumeGeometry& geometry, const float storedRes[3], const int dims[3],
                       double map[3][4]);

// The map of the same grid after its axes were rearranged (`dims` those before): new voxel i
// lies where the old voxel it holds lay.
void rearrangedMap(const double map[3][4], const AxisRearrangement& rearrangement,
                   const int dims[3], double out[3][4]);

// How far (mm) two placements of one grid may disagree within the precision of the header values
// that give this one: float rounding of its sizes, rows and offsets (and voxel sizes that agree
// within 0.0001 mm), and for a grid placed by its quaternion form the rounding of the quaternion's
// first component, which is computed from the other three.
double placementSlack(const VolumeGeometry& geometry, const int dims[3], const double map[3][4]);

// How far (mm) two placements of one grid (`map` and `otherMap`, with the slack of each header,
// placementSlack) may put any corner voxel apart and still be that grid: within both headers'
// precision, and always less than a tenth of the smallest voxel size either map gives, a shift
// a reader would see whatever the headers' precision.
double sameGridTolerance(double slack, const double map[3][4], double otherSlack,
                         const double otherMap[3][4]);

// The largest distance (mm) at which two maps of one set of dimensions put a corner voxel apart;
// two affine maps that agree at the corners agree everywhere between them.
double cornerDistance(const double map[3][4], const double otherMap[3][4], const int dims[3]);

// How far the rotation a grid's quaternion form gives may be turned from the one its writer
// meant, through the rounding of the stored b, c and d (each within half a float step) and of
// the first component computed from them: up to `angle` radians about `pivot`, the world position
// (mm) of the first voxel it stores, which its offsets place whatever the rotation. A half turn
// stores a first component near 0, whose computed value leaves the largest turn.
struct RoundingTurn
{
    double angle = 0.0;
    double pivot[3] = {0, 0, 0};
};

// The rounding turn of a grid placed by `geometry`: no turn (angle 0) unless its quaternion form
// places it.
RoundingTurn roundingTurnOf(const VolumeGeometry& geometry);

// The largest distance (mm) at which two maps of one set of dimensions put a corner voxel apart
// once each is turned within its rounding turn about its pivot so that they agree best at the
// corners (least squares; a turn that small is taken to first order): what rounding does not
// explain. A shift moves the voxel at a pivot too; a turn beyond the rounding leaves its excess.
double distanceBeyondRounding(const double map[3][4], const RoundingTurn& turn,
                              const double otherMap[3][4], const RoundingTurn& otherTurn,
                              const int dims[3]);

// The geometry of the same voxels after their axes were rearranged, so that every voxel keeps
// its world position (an originator keeps naming the same voxel); `dims` and `res` are those of
// the grid before. The identity leaves the geometry as it is; an unknown geometry stays unknown.
VolumeGeometry rearrangedGeometry(const VolumeGeometry& geometry,
                                  const AxisRearrangement& rearrangement, const int dims[3],
                                  const float res[3]);

// Folders, byte packing and label volumes shared by the shape-prior tests.
#ifndef TESTS_SHAPE_SHAPETESTSUPPORT_H
#define TESTS_SHAPE_SHAPETESTSUPPORT_H

#include <cstdint>
#include <string>
#include <vector>

#include "Public/HeapMatrix.h"
#include "shape/ovqShapeGlobalPCA.h"
#include "tests/support/FileBytes.h"
#include "tests/support/RecordPacker.h"
#include "tests/support/ScratchDir.h"
#include "TopologyTestSupport.h"

namespace shapetest {

using testsupport::ScratchDir;
using TempDir = testsupport::ScratchDir;

using testsupport::Packer;

using testsupport::ReadBytes;
using testsupport::WriteBytes;

using topotest::PaintEllipsoid;
// A volume of the given extents, every voxel `fill`.
inline HeapMatrix3D<unsigned char> Filled(int depth, int height, int width, unsigned char fill)
{
    return topotest::FilledVolume(depth, height, width, fill);
}
// Number of voxels equal to value.
int Count(const HeapMatrix3D<unsigned char>& v, int value);

// One structure of the anatomical label atlas (atlas value `value`), sampled every `step`
// voxels, in a box around it widened by `margin` samples: the structure as `label`, the other
// atlas structures as 1, the rest 0. False when the atlas cannot be read.
bool AtlasStructure(int value, int step, int margin, unsigned char label,
                    HeapMatrix3D<unsigned char>& out);

// A smoothly deformed copy of a label volume in a volume `pad` voxels larger on every side:
// per-axis scaling within scale +- 12 %, a turn of up to 8 degrees about the depth axis, a
// shift of up to 2 voxels and a smooth displacement field of up to about 1.5 voxels, all drawn
// from seed. Nearest-neighbour resampling.
HeapMatrix3D<unsigned char> Deformed(const HeapMatrix3D<unsigned char>& src, uint32_t seed, int pad,
                                     double scale = 1.0);

// A shape model on a 5 x 5 x 5 template with components, analysed from eight smooth training
// vectors.
OVQ_ShapeGlobalPCA SmallShapeModel();

}  // namespace shapetest

#endif

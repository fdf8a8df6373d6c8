// Folders, byte packing and label volumes shared by the shape-prior tests.
#ifndef TESTS_SHAPE_SHAPE_TEST_SUPPORT_H
#define TESTS_SHAPE_SHAPE_TEST_SUPPORT_H

#include <cstdint>
#include <string>
#include <vector>

#include "Public/HeapMatrix.h"
#include "shape/ovqShapeGlobalPCA.h"
#include "topology_test_support.h"

namespace shapetest {

// A fresh folder under TMPDIR (or /tmp), removed with everything in it at the end of scope.
class TempDir
{
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return _path; }
    std::string File(const std::string& name) const { return _path + "/" + name; }
    // A sub-folder, created.
    std::string Sub(const std::string& name) const;

private:
    std::string _path;
};

// Little-endian bytes written field by field, as a file layout describes them.
class Packer
{
public:
    Packer& I32(int32_t v);
    Packer& F32(float v);
    Packer& F64(double v);
    // A matrix record: int32 rows, int32 cols, the values row-major as float64.
    Packer& Matrix(int32_t rows, int32_t cols, const std::vector<double>& values);
    const std::vector<char>& Bytes() const { return _bytes; }

private:
    void Put(uint64_t v, int n);

    std::vector<char> _bytes;
};

std::vector<char> ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::vector<char>& bytes);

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

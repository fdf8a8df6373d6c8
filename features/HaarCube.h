// One weighted, axis-aligned box of a 3-D Haar filter.
#ifndef FEATURES_HAARCUBE_H
#define FEATURES_HAARCUBE_H

#include <cstdint>
#include <iosfwd>

#include "Public/Matrix.h"
#include "Public/mcPoint.h"

// Inclusive box in window coordinates (x left..right, y top..bottom, z front..back) with the
// weight of its mean in a filter response and its stored voxel count.
class HaarCube
{
public:
    HaarCube() = default;
    HaarCube(const HaarCube& other) { *this = other; }
    HaarCube& operator=(const HaarCube& other);
    virtual ~HaarCube() = default;

    // 18-byte little-endian record: six int16 bounds (left, right, top, bottom, front, back),
    // float32 weight, int16 voxel count. A short read leaves the cube unchanged and the
    // stream failed.
    virtual void Save(std::ostream& out) const;
    virtual void Load(std::istream& in);
    // The eight lookup corners (x, y, z) of a box sum over an integral volume.
    virtual void Get8Corners(Point3D<short>* corners) const;
    // Bounds become the integer box around the eight corners mapped by M * p + t.
    virtual void Transform(const Matrix<double>& M, const Point3D<double>& t);

    // size = voxel count of the box, 0 when a bound is inverted.
    void ComputeSize();
    int Depth() const { return back - front + 1; }
    int Height() const { return bottom - top + 1; }
    int Width() const { return right - left + 1; }
    int Size() const { return size; }
    void Shift(int dz, int dy, int dx);
    // Bounds and count, not the weight.
    void CopyPos(const HaarCube& other);
    void SetBounds(int x0, int y0, int z0, int x1, int y1, int z1);

    static constexpr int kRecordBytes = 18;

    int16_t left = 0;
    int16_t right = 0;
    int16_t top = 0;
    int16_t bottom = 0;
    int16_t front = 0;
    int16_t back = 0;
    // Voxel count, held wider than the record's 16 bits so that large boxes keep their count.
    int32_t size = 0;
    float weight = 0.0f;
};

#endif

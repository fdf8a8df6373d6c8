// Converting copies, box copies and resampling of volumes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "Public/HeapMatrix.h"

namespace {

using ::testing::DoubleNear;
using ::testing::ElementsAre;

// Values flattens a volume with x changing fastest, then y, then z, so ElementsAre lists each row
// of a plane in turn and then moves to the next plane.
template <class T>
std::vector<T> Values(const HeapMatrix3D<T>& v)
{
    std::vector<T> out;
    for (int z = 0; z < v.Depth(); ++z)
        for (int y = 0; y < v.Height(); ++y)
            for (int x = 0; x < v.Width(); ++x)
                out.push_back(v.Data(z, y, x));
    return out;
}

// Each element holds z * 100 + y * 10 + x, so the element at (1, 2, 3) holds 123; a value names
// its own coordinates only while every extent stays below 10, which holds for every volume filled
// here.
template <class T>
void FillIndexed(HeapMatrix3D<T>& v)
{
    for (int z = 0; z < v.Depth(); ++z)
        for (int y = 0; y < v.Height(); ++y)
            for (int x = 0; x < v.Width(); ++x)
                v(z, y, x) = static_cast<T>(z * 100 + y * 10 + x);
}

// Values along one axis of a volume whose other two extents are 2; every line along that
// axis holds the same values.
HeapMatrix3D<double> Lines(int axis, const std::vector<double>& values)
{
    const int n = static_cast<int>(values.size());
    HeapMatrix3D<double> v;
    // The two other extents are 2 so that AlongAxis can compare the line at other coordinates (0,
    // 0) with the line at (1, 1).
    v.SetDimension(axis == 0 ? n : 2, axis == 1 ? n : 2, axis == 2 ? n : 2);
    for (int z = 0; z < v.Depth(); ++z)
        for (int y = 0; y < v.Height(); ++y)
            for (int x = 0; x < v.Width(); ++x)
                v(z, y, x) = values[static_cast<size_t>(axis == 0 ? z : axis == 1 ? y : x)];
    return v;
}

// Values along the axis at the first line, after checking that every line agrees.
std::vector<double> AlongAxis(int axis, const HeapMatrix3D<double>& v)
{
    std::vector<double> out;
    const int n = axis == 0 ? v.Depth() : axis == 1 ? v.Height() : v.Width();
    for (int i = 0; i < n; ++i) {
        // Reading the line at (0, 0) and expecting the line at (1, 1) to match means that a
        // resizer which mixes lines or leaves the far corner unwritten fails here.
        const double value = axis == 0   ? v.Data(i, 0, 0)
                             : axis == 1 ? v.Data(0, i, 0)
                                         : v.Data(0, 0, i);
        EXPECT_EQ(value, axis == 0   ? v.Data(i, 1, 1)
                         : axis == 1 ? v.Data(1, i, 1)
                                     : v.Data(1, 1, i));
        out.push_back(value);
    }
    return out;
}

// Resamples lines of values along one axis to n elements.
std::vector<double> ResampleAlong(int axis, const std::vector<double>& values, int n)
{
    const HeapMatrix3D<double> src = Lines(axis, values);
    HeapMatrix3D<double> dst;
    dst.SetDimension(axis == 0 ? n : 2, axis == 1 ? n : 2, axis == 2 ? n : 2);
    // The range passed to each resizer runs from source index 0 to the last source index.
    const int last = static_cast<int>(values.size()) - 1;
    if (axis == 0)
        ResizeAlongZ3DMatrixTo(dst, src, 0, last);
    else if (axis == 1)
        ResizeAlongY3DMatrixTo(dst, src, 0, last);
    else
        ResizeAlongX3DMatrixTo(dst, src, 0, last);
    return AlongAxis(axis, dst);
}

TEST(HeapMatrixResample, ConvertingCopies)
{
    HeapMatrix3D<short> shorts;
    shorts.SetDimension(1, 1, 3);
    shorts(0, 0, 0) = 5;
    shorts(0, 0, 1) = 300;
    shorts(0, 0, 2) = -1;
    HeapMatrix3D<unsigned char> bytes;
    Copy3DMatrix(bytes, shorts);
    // Converting to unsigned char wraps modulo 256: 300 becomes 44 and -1 becomes 255; both copy
    // functions give the same bytes.
    EXPECT_THAT(Values(bytes), ElementsAre(5, 44, 255));
    HeapMatrix3D<unsigned char> bytes2;
    // The cast passes the source as a const volume.
    CopyMatrix3D(bytes2, static_cast<const HeapMatrix3D<short>&>(shorts));
    EXPECT_THAT(Values(bytes2), ElementsAre(5, 44, 255));

    HeapMatrix3D<short> back;
    Copy3DMatrix(back, bytes);
    EXPECT_THAT(Values(back), ElementsAre(5, 44, 255));
    HeapMatrix3D<double> wide;
    Copy3DMatrix(wide, shorts);
    EXPECT_THAT(Values(wide), ElementsAre(5.0, 300.0, -1.0));
    HeapMatrix3D<float> floats;
    Copy3DMatrix(floats, bytes);
    EXPECT_THAT(Values(floats), ElementsAre(5.0f, 44.0f, 255.0f));
}

TEST(HeapMatrixResample, BoxCopyAndPaste)
{
    HeapMatrix3D<short> src;
    src.SetDimension(3, 2, 6);
    FillIndexed(src);
    Rect3D<int> box;
    // Bounds are inclusive: x from 2 to 4 gives three columns, and y 0..0 and z 1..1 give one row
    // of plane 1, hence 102, 103 and 104.
    box.Set(2, 0, 1, 4, 0, 1);  // left 2, top 0, front 1, right 4, bottom 0, back 1
    HeapMatrix3D<short> cut;
    CopySubMatrix3D(cut, src, box);
    EXPECT_EQ(cut.Depth(), 1);
    EXPECT_EQ(cut.Height(), 1);
    EXPECT_THAT(Values(cut), ElementsAre(102, 103, 104));

    HeapMatrix3D<unsigned char> big;
    big.SetDimension(4, 4, 4);
    big.InitValue(9);
    HeapMatrix3D<unsigned char> small;
    small.SetDimension(2, 2, 2);
    small.InitValue(1);
    // The small block is pasted with its origin at (1, 1, 1); all three coordinates are equal, so
    // this check does not tell the coordinates apart.
    CopySubMatrix3D(big, Point3D<int>(1, 1, 1), small);
    for (int z = 0; z < 4; ++z)
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) {
                // The pasted 2 x 2 x 2 block covers indices 1 and 2 on each axis, and every other
                // element keeps its 9.
                const bool inside = z >= 1 && z <= 2 && y >= 1 && y <= 2 && x >= 1 && x <= 2;
                ASSERT_EQ(big.Data(z, y, x), inside ? 1 : 9);
            }
}

TEST(HeapMatrixResample, ReductionAveragesByOverlap)
{
    // The same expectations run on z, y and x, so the three resizers are held to one result.
    for (int axis = 0; axis < 3; ++axis) {
        SCOPED_TRACE(axis);
        // 4 -> 2: c = 2; plane 2 gets weight 0 in target 0.
        EXPECT_THAT(ResampleAlong(axis, {1, 3, 1000, 5}, 2), ElementsAre(2.0, 502.5));
        // 5 -> 2: c = 2.5; weights 0.4, 0.4, 0.2 and 0.2, 0.4, 0.4.
        const std::vector<double> r = ResampleAlong(axis, {10, 20, 30, 40, 50}, 2);
        // Worked: 4 + 8 + 6 = 18 and 6 + 16 + 20 = 42.
        EXPECT_THAT(r, ElementsAre(DoubleNear(0.4 * 10 + 0.4 * 20 + 0.2 * 30, 1e-12),
                                   DoubleNear(0.2 * 30 + 0.4 * 40 + 0.4 * 50, 1e-12)));
        // With equal source and target counts the values come back unchanged.
        EXPECT_THAT(ResampleAlong(axis, {7, 8, 9}, 3), ElementsAre(7.0, 8.0, 9.0));
    }
}

TEST(HeapMatrixResample, EnlargementInterpolatesAndRoundsAlongZOnly)
{
    // The targets sit at 0, 0.25, 0.5, 0.75 and 1 of the span from 0 to 10; along z 2.5 and 7.5
    // come out as 3 and 8, while along y and x they are kept.
    EXPECT_THAT(ResampleAlong(0, {0, 10}, 5), ElementsAre(0.0, 3.0, 5.0, 8.0, 10.0));
    EXPECT_THAT(ResampleAlong(1, {0, 10}, 5), ElementsAre(0.0, 2.5, 5.0, 7.5, 10.0));
    EXPECT_THAT(ResampleAlong(2, {0, 10}, 5), ElementsAre(0.0, 2.5, 5.0, 7.5, 10.0));
}

TEST(HeapMatrixResample, OtherAxesMapByEndPointScales)
{
    // Along z from 2 x 3 x 3 to 2 x 2 x 2: rows and columns 0 and 2 of the source.
    HeapMatrix3D<double> src;
    src.SetDimension(2, 3, 3);
    FillIndexed(src);
    HeapMatrix3D<double> dst;
    dst.SetDimension(2, 2, 2);
    // Depth is unchanged, and height and width go from 3 to 2 with an end-point scale of (3 - 1) /
    // (2 - 1) = 2, so targets 0 and 1 take source rows and columns 0 and 2.
    ResizeAlongZ3DMatrixTo(dst, src, 0, 1);
    EXPECT_THAT(Values(dst), ElementsAre(0, 2, 20, 22, 100, 102, 120, 122));
}

TEST(HeapMatrixResample, Resize3DMatrix)
{
    HeapMatrix3D<double> src;
    src.SetDimension(5, 3, 3);
    FillIndexed(src);
    HeapMatrix3D<double> same;
    same.SetDimension(5, 3, 3);
    // With the target the same size as the source, every value is copied unchanged.
    Resize3DMatrix(same, src, 0);
    EXPECT_EQ(Values(same), Values(src));

    HeapMatrix3D<double> nearest;
    nearest.SetDimension(3, 3, 3);
    // Depth goes from 5 to 3, and target plane i holds source plane 2 * i, so planes 0, 2 and 4
    // are taken.
    Resize3DMatrix(nearest, src, 1);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(nearest.Data(i, 1, 2), src.Data(2 * i, 1, 2));

    // Halving by separable averaging: each target is the mean of a 2 x 2 x 2 block.
    HeapMatrix3D<double> cube;
    cube.SetDimension(4, 4, 4);
    FillIndexed(cube);
    HeapMatrix3D<double> half;
    half.SetDimension(2, 2, 2);
    Resize3DMatrix(half, cube, 0);
    ASSERT_EQ(half.Depth(), 2);
    ASSERT_EQ(half.Height(), 2);
    ASSERT_EQ(half.Width(), 2);
    // The block at index 0 on each axis averages z * 100 to 50, y * 10 to 5 and x to 0.5, giving
    // 55.5; the block at (1, 1, 1) covers indices 2 and 3, giving 250 + 25 + 2.5 = 277.5.
    EXPECT_DOUBLE_EQ(half.Data(0, 0, 0), 55.5);
    EXPECT_DOUBLE_EQ(half.Data(1, 1, 1), 277.5);
}

}  // namespace

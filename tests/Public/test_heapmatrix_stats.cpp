// Volume statistics, rescaling, thresholds, flips, crop, slices and volume arithmetic.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "Public/HeapMatrix.h"

namespace {

// A 1 x 1 x n volume holding values in order.
template <class T>
HeapMatrix3D<T> Row(const std::vector<T>& values)
{
    // Row gives a 1 x 1 x n volume, so its values run along x in order.
    HeapMatrix3D<T> v;
    v.SetDimension(1, 1, static_cast<int>(values.size()));
    for (size_t i = 0; i < values.size(); ++i)
        v(0, 0, static_cast<int>(i)) = values[i];
    return v;
}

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

template <class T>
void FillIndexed(HeapMatrix3D<T>& v)
{
    for (int z = 0; z < v.Depth(); ++z)
        for (int y = 0; y < v.Height(); ++y)
            for (int x = 0; x < v.Width(); ++x)
                v(z, y, x) = static_cast<T>(z * 100 + y * 10 + x);
}

TEST(HeapMatrixStats, SumWrapsInElementType)
{
    HeapMatrix3D<unsigned char> bytes;
    bytes.SetDimension(3, 10, 10);
    bytes.InitValue(1);
    // 300 ones summed in unsigned char wrap to 44.
    EXPECT_EQ(bytes.Sum(), 44);  // 300 modulo 256

    HeapMatrix3D<short> shorts;
    shorts.SetDimension(4, 100, 100);
    shorts.InitValue(1);
    // 40000 ones summed in short give 40000 - 65536 = -25536.
    EXPECT_EQ(shorts.Sum(), -25536);

    HeapMatrix3D<int32_t> ints = Row<int32_t>({INT32_MAX, 1});
    EXPECT_EQ(ints.Sum(), INT32_MIN);

    HeapMatrix3D<float> floats = Row<float>({1e8f, 1.0f, 1.0f});
    // The float sum stays at 1e8f because adding 1 to 1e8 rounds back to 1e8 in single precision.
    EXPECT_EQ(floats.Sum(), 1e8f);  // single precision at every step

    HeapMatrix3D<double> empty;
    // A volume with no elements sums to zero.
    EXPECT_EQ(empty.Sum(), 0.0);
}

TEST(HeapMatrixStats, Extremes)
{
    HeapMatrix3D<short> v = Row<short>({3, 9, 9, 2});
    EXPECT_EQ(v.GetMax(), 9);
    EXPECT_EQ(v.GetMin(), 2);
    short lo = 0, hi = 0;
    v.GetMinMax(lo, hi);
    EXPECT_EQ(lo, 2);
    EXPECT_EQ(hi, 9);

    HeapMatrix3D<short> empty;
    // An empty volume reports 0 from GetMax and GetMin, and GetMinMax leaves its outputs as they
    // were; the preset -7 and 7 show this.
    EXPECT_EQ(empty.GetMax(), 0);
    EXPECT_EQ(empty.GetMin(), 0);
    lo = -7;
    hi = 7;
    empty.GetMinMax(lo, hi);
    EXPECT_EQ(lo, -7);
    EXPECT_EQ(hi, 7);

    HeapMatrix3D<unsigned char> bytes = Row<unsigned char>({200, 10});
    // 200 is the maximum only when the bytes are compared as unsigned.
    EXPECT_EQ(bytes.GetMax(), 200);  // unsigned comparison
}

TEST(HeapMatrixStats, NormalizeUsesIntegerFactorForIntegerTypes)
{
    HeapMatrix3D<unsigned char> v = Row<unsigned char>({10, 60, 110});
    // Min 10 and max 110 span 100, and the integer factor 255 / 100 is 2, so (v - 10) * 2 gives 0,
    // 100 and 200.
    v.Normalize(0, 255);
    EXPECT_THAT(Values(v), ::testing::ElementsAre(0, 100, 200));

    HeapMatrix3D<short> narrow = Row<short>({0, 50, 100});
    narrow.Normalize(0, 50);  // 50 / 100 is 0 in integer arithmetic
    EXPECT_THAT(Values(narrow), ::testing::ElementsAre(0, 0, 0));

    HeapMatrix3D<int32_t> truncated = Row<int32_t>({0, 1, 2, 3});
    truncated.Normalize(0, 7);  // factor 7 / 3 = 2
    EXPECT_THAT(Values(truncated), ::testing::ElementsAre(0, 2, 4, 6));

    HeapMatrix3D<float> f = Row<float>({1.0f, 2.0f, 3.0f});
    // With floats the factor is not truncated: (v - 1) / 2 gives 0, 0.5 and 1.
    f.Normalize(0.0f, 1.0f);
    EXPECT_THAT(Values(f), ::testing::ElementsAre(0.0f, 0.5f, 1.0f));

    HeapMatrix3D<double> constant = Row<double>({4.0, 4.0});
    // When all values are equal the range is zero, and every value becomes the lower bound.
    constant.Normalize(-1.0, 1.0);
    EXPECT_THAT(Values(constant), ::testing::ElementsAre(-1.0, -1.0));

    HeapMatrix3D<double> empty;
    empty.Normalize(0.0, 1.0);
    EXPECT_EQ(empty.size(), 0);
}

TEST(HeapMatrixStats, GetSliceAlongEachAxis)
{
    HeapMatrix3D<int32_t> v;
    v.SetDimension(4, 5, 6);
    FillIndexed(v);
    // rows and cols are the expected slice shape: height x width across z, depth x width across y,
    // and depth x height across x.
    struct Case
    {
        char axis;
        int index;
        int rows, cols;
    };
    for (const Case& c : {Case{0, 3, 5, 6}, Case{1, 4, 4, 6}, Case{2, 1, 4, 5}}) {
        Matrix<int32_t> out;
        v.GetSlice(out, c.index, c.axis);
        ASSERT_EQ(out.rows(), c.rows) << int(c.axis);
        ASSERT_EQ(out.cols(), c.cols) << int(c.axis);
        for (int r = 0; r < c.rows; ++r)
            for (int col = 0; col < c.cols; ++col) {
                const int32_t expected = c.axis == 0   ? v.Data(c.index, r, col)
                                         : c.axis == 1 ? v.Data(r, c.index, col)
                                                       : v.Data(r, col, c.index);
                ASSERT_EQ(out.Data(r, col), expected);
            }
    }
    Matrix<int32_t> untouched(2, 2);
    untouched.InitValue(-3);
    // Index 6 equals the width, -1 is below zero, and 3 is not an axis; none of these calls
    // changes the output, which stays 2 x 2 holding -3.
    v.GetSlice(untouched, 6, 2);
    v.GetSlice(untouched, -1, 0);
    v.GetSlice(untouched, 0, 3);
    EXPECT_EQ(untouched.rows(), 2);
    EXPECT_EQ(untouched.Data(1, 1), -3);
}

TEST(HeapMatrixStats, FlipsReverseOneAxisInPlace)
{
    HeapMatrix3D<short> v;
    v.SetDimension(3, 4, 5);
    FillIndexed(v);
    // The unflipped copy is what each flip is checked against.
    HeapMatrix3D<short> original(v);
    v.FlipoverZ();
    EXPECT_EQ(v.Data(0, 1, 2), original.Data(2, 1, 2));
    // With depth 3 the middle plane maps onto itself.
    EXPECT_EQ(v.Data(1, 1, 2), original.Data(1, 1, 2));  // middle plane stays
    // Each flip is undone before the next one, so every check compares a single flip with the
    // original.
    v.FlipoverZ();
    v.FlipoverY();
    EXPECT_EQ(v.Data(1, 0, 2), original.Data(1, 3, 2));
    v.FlipoverY();
    v.FlipoverX();
    EXPECT_EQ(v.Data(1, 1, 0), original.Data(1, 1, 4));
    v.FlipoverX();
    EXPECT_EQ(Values(v), Values(original));

    HeapMatrix3D<short> flat;
    flat.SetDimension(1, 2, 2);
    FillIndexed(flat);
    flat.FlipoverZ();
    // With depth 1, flipping over z changes nothing.
    EXPECT_THAT(Values(flat), ::testing::ElementsAre(0, 1, 10, 11));
}

TEST(HeapMatrixStats, CropCentredBox)
{
    HeapMatrix3D<short> cube;
    cube.SetDimension(3, 3, 3);
    FillIndexed(cube);
    HeapMatrix3D<short> out;
    // The extents are given depth first, then the centre; a 3 x 3 x 3 box centred at (1, 1, 1) is
    // the whole cube.
    cube.Crop(out, 3, 3, 3, 1, 1, 1);
    EXPECT_EQ(Values(out), Values(cube));

    HeapMatrix3D<short> tall;
    tall.SetDimension(4, 1, 1);
    FillIndexed(tall);
    tall.Crop(out, 4, 1, 1, 1, 0, 0);  // even size: planes 0..3 around centre 1
    EXPECT_THAT(Values(out), ::testing::ElementsAre(0, 100, 200, 300));

    ::testing::internal::CaptureStdout();
    // A 3-wide box centred at 0 would start at -1, so the crop is refused with a message, and the
    // output is left as 27 zeros instead of the four values from the previous crop.
    cube.Crop(out, 3, 3, 3, 0, 0, 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Cannot crop: out of bounds. \n");
    EXPECT_EQ(out.size(), 27);
    EXPECT_EQ(out.GetMax(), 0);
    EXPECT_EQ(out.GetMin(), 0);
}

TEST(HeapMatrixStats, AddConstantAndThresholds)
{
    HeapMatrix3D<short> v = Row<short>({-5, -1, 0, 3});
    // The lower threshold raises -5 to -1, and the upper threshold brings 3 down to 0.
    v.ThresholdingLower(-1);
    v.ThresholdingUpper(0);
    EXPECT_THAT(Values(v), ::testing::ElementsAre(-1, -1, 0, 0));

    HeapMatrix3D<unsigned char> bytes = Row<unsigned char>({250, 3});
    // 250 + 10 = 260 wraps to 4 in unsigned char, and 3 + 10 = 13, which the upper threshold later
    // caps at 5.
    bytes.AddConstant(10);
    EXPECT_THAT(Values(bytes), ::testing::ElementsAre(4, 13));
    bytes.ThresholdingUpper(5);
    EXPECT_THAT(Values(bytes), ::testing::ElementsAre(4, 5));

    HeapMatrix3D<short> shorts = Row<short>({32767});
    shorts.AddConstant(1);
    // In short, 32767 + 1 is stored as -32768.
    EXPECT_EQ(shorts.Data(0, 0, 0), -32768);
}

TEST(HeapMatrixStats, GetPosInvertsLinearIndex)
{
    HeapMatrix3D<int32_t> v;
    v.SetDimension(2, 3, 4);
    int32_t z = -1, y = -1, x = -1;
    // In a 2 x 3 x 4 volume the linear index is z * 12 + y * 4 + x, so 23 = 12 + 8 + 3 and 13 = 12
    // + 0 + 1.
    v.GetPos(23, z, y, x);
    EXPECT_EQ(z, 1);
    EXPECT_EQ(y, 2);
    EXPECT_EQ(x, 3);
    v.GetPos(13, z, y, x);
    EXPECT_EQ(z, 1);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(x, 1);
}

TEST(HeapMatrixStats, VolumeArithmetic)
{
    HeapMatrix3D<float> a = Row<float>({1.0f, 4.0f, -2.0f});
    HeapMatrix3D<float> b = Row<float>({0.5f, 2.0f, 3.0f});
    EXPECT_THAT(Values(a - b), ::testing::ElementsAre(0.5f, 2.0f, -5.0f));
    EXPECT_THAT(Values(a / 2.0f), ::testing::ElementsAre(0.5f, 2.0f, -1.0f));
    HeapMatrix3D<double> d = Row<double>({1.0});
    // Dividing by 0.0 in double gives infinity.
    EXPECT_TRUE(std::isinf((d / 0.0).Data(0, 0, 0)));

    // DotMultiply multiplies a element by element in place and returns the product; b is left
    // unchanged.
    HeapMatrix3D<float> product = a.DotMultiply(b);
    EXPECT_THAT(Values(product), ::testing::ElementsAre(0.5f, 8.0f, -6.0f));
    EXPECT_THAT(Values(a), ::testing::ElementsAre(0.5f, 8.0f, -6.0f));
    EXPECT_THAT(Values(b), ::testing::ElementsAre(0.5f, 2.0f, 3.0f));
}

TEST(HeapMatrixStatsDeathTest, ShapeMismatchAsserts)
{
    HeapMatrix3D<float> a = Row<float>({1.0f, 2.0f});
    HeapMatrix3D<float> b = Row<float>({1.0f});
    // A shape mismatch ends the process through an assertion whose message quotes the condition;
    // the parentheses are escaped for the regular expression.
    EXPECT_DEATH(a - b,
                 "Public/HeapMatrix.*x.Width\\(\\)==Width\\(\\) && x.Height\\(\\)==Height\\(\\) && "
                 "x.Depth\\(\\)==Depth\\(\\)");
    EXPECT_DEATH(a.DotMultiply(b),
                 "Public/HeapMatrix.*a.Width\\(\\)==this->Width\\(\\) && a.Height\\(\\) == "
                 "this->Height\\(\\) && "
                 "a.Depth\\(\\) == this->Depth\\(\\)");
}

}  // namespace

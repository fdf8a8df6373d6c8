// Masking onto the common intensity scale for every voxel type of numbers, the robust brain
// level, refused volumes, cerebrum selection.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "quadrel/intensity_scale.h"
#include "quadrel/masking.h"
#include "vol3d/voxeltypes.h"

namespace {

// Sizes the volume to N×1×1 and copies the values in order, then sets resx to 2 and the
// description to "subject" so the tests can check that maskData carries these fields to its
// output. A failed setsize returns from this helper only, not from the calling test.
template <class T>
void fill(Vol3D<T>& volume, const std::vector<T>& values)
{
    ASSERT_TRUE(volume.setsize(static_cast<int>(values.size()), 1, 1));
    for (size_t i = 0; i < values.size(); ++i)
        volume.data()[i] = values[i];
    volume.resx = 2.0f;
    volume.description = "subject";
}

// Copies all voxelCount() voxels into a vector so whole volumes compare with EXPECT_EQ; the
// unsigned char overload below serves masks.
std::vector<unsigned short> voxels(const Vol3D<unsigned short>& v)
{
    return std::vector<unsigned short>(v.data(), v.data() + v.voxelCount());
}

std::vector<unsigned char> voxels(const Vol3D<unsigned char>& v)
{
    return std::vector<unsigned char>(v.data(), v.data() + v.voxelCount());
}

// Voxel i holds i * step (i = 0..100): the brain level (rank 98 of the 100 values above 0) is
// 99 * step, so voxel i lands on i * 32768 / 99 whatever the type and the step.
template <class T>
std::vector<unsigned short> rampThroughMaskData(T step)
{
    Vol3D<T> in;
    std::vector<T> values;
    for (int i = 0; i <= 100; ++i)
        values.push_back(static_cast<T>(i * step));
    fill(in, values);
    Vol3D<unsigned char> mask;
    Vol3D<unsigned short> out;
    // The mask is passed empty; the float test below shows maskData filling such a mask from the
    // volume itself.
    EXPECT_TRUE(maskData(out, &in, mask, 1));
    EXPECT_EQ(out.resx, 2.0f);
    EXPECT_EQ(out.description, "subject");
    return voxels(out);
}

TEST(Masking, EveryTypeOfNumbersLandsOnTheSameScale)
{
    std::vector<unsigned short> expected;
    // Worked: i = 100 gives 100 * 32768 / 99 = 33098.99, which rounds to 33099; the clamp at 65535
    // is not reached by this ramp.
    for (int i = 0; i <= 100; ++i)
        expected.push_back(
            static_cast<unsigned short>(std::min(65535L, std::lround(i * kBrainLevel / 99.0))));
    EXPECT_EQ(expected[99], 32768);
    EXPECT_EQ(expected[100], 33099);
    // Each step keeps 100 * step inside its type (200 for unsigned char, 100 for signed char,
    // 23000 for short), and the level scales with the step, so the ramp's shape alone fixes the
    // result.
    EXPECT_EQ(rampThroughMaskData<unsigned char>(2), expected);
    EXPECT_EQ(rampThroughMaskData<signed char>(1), expected);
    EXPECT_EQ(rampThroughMaskData<unsigned short>(130), expected);
    EXPECT_EQ(rampThroughMaskData<short>(230), expected);
    EXPECT_EQ(rampThroughMaskData<unsigned int>(4000000), expected);
    EXPECT_EQ(rampThroughMaskData<int>(7), expected);
    EXPECT_EQ(rampThroughMaskData<float>(0.01f), expected);
    EXPECT_EQ(rampThroughMaskData<double>(61.25), expected);
}

TEST(Masking, ZeroNegativeAndNonFiniteVoxelsGiveZeroAndBrightOnesSaturate)
{
    // Voxels 8..999 all hold 10, so the percentile rank falls among them and the level stays 10
    // despite 19, 20.5 and 1e30; the scale factor is 32768 / 10 = 3276.8, as the printed line
    // checks.
    Vol3D<float> in;
    std::vector<float> values(1000, 10.0f);  // the level: 10 -> 32768
    values[0] = 0.0f;
    values[1] = -5.0f;
    values[2] = std::numeric_limits<float>::quiet_NaN();
    values[3] = std::numeric_limits<float>::infinity();
    values[4] = 19.0f;  // 62259.2
    values[5] = 20.5f;  // 67174.4: saturates
    values[6] = 1e30f;
    values[7] = 0.0001f;  // 0.33 rounds to 0
    fill(in, values);
    Vol3D<unsigned char> mask;
    Vol3D<unsigned short> out;
    // Stdout is captured around the call and the two messages are looked for as substrings, so
    // other printed lines do not matter.
    testing::internal::CaptureStdout();
    ASSERT_TRUE(maskData(out, &in, mask, 2));
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("producing mask from volume.\n"), std::string::npos);
    EXPECT_NE(printed.find("brain level of the volume is 10: scaled by 3276.8\n"),
              std::string::npos);
    // The mask is every voxel that is not 0: negative and NaN voxels are inside it.
    EXPECT_EQ(mask.data()[0], 0);
    EXPECT_EQ(mask.data()[1], 255);
    EXPECT_EQ(mask.data()[2], 255);
    // Infinity gives 0 like NaN, 0.0001 * 3276.8 = 0.33 rounds to 0, and index 8 holds the level
    // itself, 32768.
    const std::vector<unsigned short> got = voxels(out);
    EXPECT_EQ(std::vector<unsigned short>(got.begin(), got.begin() + 9),
              (std::vector<unsigned short>{0, 0, 0, 0, 62259, 65535, 65535, 0, 32768}));
}

// The scale comes from a high percentile of the voxels inside the mask: a single bright voxel,
// or any voxel outside the mask, does not move it.
TEST(Masking, TheLevelIgnoresOneBrightVoxelAndVoxelsOutsideTheMask)
{
    // Inside the mask (indices 0..199) sit 199 voxels of 500 and one of 30000: rank floor(0.99 *
    // 199) = 197 of the sorted values is 500. The 100 voxels of 20000 at 200..299 lie outside.
    Vol3D<short> in;
    std::vector<short> values(300, 500);
    values[0] = 30000;  // one bright voxel inside
    for (int i = 200; i < 300; ++i)
        values[i] = 20000;  // outside the mask
    fill(in, values);
    Vol3D<unsigned char> mask;
    // A mask value of 1, not only 255, counts as inside.
    std::vector<unsigned char> inside(300, 1);
    for (int i = 200; i < 300; ++i)
        inside[i] = 0;
    fill(mask, inside);
    EXPECT_EQ(brainLevel(in, mask), 500.0);
    Vol3D<unsigned short> out;
    ASSERT_TRUE(maskData(out, &in, mask, 1));
    // 30000 * 32768 / 500 = 1966080, far past 65535, so it saturates; 500 maps to 32768 and the
    // masked-out voxel 250 to 0.
    EXPECT_EQ(out.data()[0], 65535);
    EXPECT_EQ(out.data()[1], 32768);
    EXPECT_EQ(out.data()[250], 0);
}

TEST(Masking, BrainLevelIsThePercentileRankAmongTheUsableVoxels)
{
    Vol3D<double> in;
    std::vector<double> values;
    for (int i = 1000; i >= 1; --i)
        values.push_back(i);  // order does not matter
    values.push_back(-7.0);
    values.push_back(std::numeric_limits<double>::quiet_NaN());
    fill(in, values);
    Vol3D<unsigned char> mask;
    fill(mask, std::vector<unsigned char>(values.size(), 255));
    // 1000 usable values: rank floor(0.99 * 999) = 989 of the sorted values 1..1000.
    EXPECT_EQ(brainLevel(in, mask), 990.0);

    // Without a voxel above 0 the level is 0.0; the mask is refilled to three voxels to match this
    // volume's size.
    Vol3D<int> none;
    fill<int>(none, {0, -3, 0});
    fill(mask, std::vector<unsigned char>(3, 255));
    EXPECT_EQ(brainLevel(none, mask), 0.0);
}

TEST(Masking, ABrainWithoutAVoxelAboveZeroIsRefused)
{
    Vol3D<short> in;
    fill<short>(in, {0, -4, -9, 0});
    // With a filename set the error names the file; without one, as in the float case below, it
    // reads "the volume".
    in.filename = "subject.nii";
    Vol3D<unsigned char> mask;
    Vol3D<unsigned short> out;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(maskData(out, &in, mask, 1));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "error: subject.nii has no voxel above 0 inside the brain\n");

    // Voxels above 0 that all lie outside a given mask leave nothing either.
    Vol3D<float> bright;
    fill<float>(bright, {0.0f, 3.0f});
    // Only voxel 1 holds a value above 0, and this mask excludes it.
    fill<unsigned char>(mask, {1, 0});
    testing::internal::CaptureStderr();
    EXPECT_FALSE(maskData(out, &bright, mask, 1));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "error: the volume has no voxel above 0 inside the brain\n");
}

TEST(Masking, UnusableBrainReasons)
{
    struct Case
    {
        std::vector<float> values;
        const char* reason;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The expected reasons fix the order of checks: all zeros reports "no voxel other than 0"
    // rather than a constant 0, and {-2, -2} reports the constant rather than "no voxel above 0".
    // An empty reason means usable; NaN does not count as above 0.
    for (const Case& c :
         {Case{{0, 0, 0}, "has no voxel other than 0"},
          Case{{7.5f, 7.5f}, "holds the value 7.5 in every voxel"},
          Case{{-2, -2}, "holds the value -2 in every voxel"},
          Case{{0, -1, -3}, "has no voxel above 0"}, Case{{0, nan}, "has no voxel above 0"},
          Case{{0, 1}, ""}, Case{{3, 4}, ""}}) {
        Vol3D<float> in;
        fill(in, c.values);
        EXPECT_EQ(unusableBrainReason(in), c.reason) << c.reason;
    }
    Vol3D<unsigned char> flat;
    fill<unsigned char>(flat, {200, 200});
    // The unsigned char value prints as the number 200, not as a character.
    EXPECT_EQ(unusableBrainReason(flat), "holds the value 200 in every voxel");
    Vol3D<int> zero;
    fill<int>(zero, {0, 0});
    EXPECT_EQ(unusableBrainReason(zero), "has no voxel other than 0");
    // Volumes that do not hold numbers are left to the masking step's type message.
    Vol3D<rgb8> colour;
    ASSERT_TRUE(colour.setsize(2, 1, 1));
    EXPECT_EQ(unusableBrainReason(colour), "");
}

TEST(Masking, NanLiesInsideAThresholdMask)
{
    // Marked voxels hold 255 and unmarked ones 0, the same values maskData writes into an empty
    // mask.
    Vol3D<float> in;
    fill<float>(in, {std::numeric_limits<float>::quiet_NaN(), 0.0f});
    Vol3D<unsigned char> mask;
    EXPECT_TRUE(threshold(mask, in));
    EXPECT_EQ(voxels(mask), (std::vector<unsigned char>{255, 0}));
}

TEST(Masking, RefusedTypesAndMismatchedMasks)
{
    Vol3D<rgb8> colour;
    ASSERT_TRUE(colour.setsize(2, 1, 1));
    Vol3D<unsigned char> mask;
    Vol3D<unsigned short> out;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(maskData(out, &colour, mask, 1));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "error: unable to process type rgb8\n");
    // With a filename set, the same refusal appends it in parentheses.
    colour.filename = "subject.nii";
    testing::internal::CaptureStderr();
    EXPECT_FALSE(maskData(out, &colour, mask, 1));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "error: unable to process type rgb8 (subject.nii)\n");

    Vol3D<unsigned char> in;
    fill<unsigned char>(in, {1, 2, 3});
    // A two-voxel mask against a three-voxel volume is refused with its own message.
    fill<unsigned char>(mask, {1, 1});
    testing::internal::CaptureStderr();
    EXPECT_FALSE(maskData(out, &in, mask, 1));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "error: mask is incompatible with data volume.\n");
}

TEST(Masking, ApplyMaskAndSelectCerebrum)
{
    Vol3D<unsigned char> labels;
    fill<unsigned char>(labels, {1, 2, 5, 6, 15, 16, 3, 4, 7, 8, 17, 255, 0, 1});
    Vol3D<unsigned char> mask;
    fill<unsigned char>(mask, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0});
    // applyMask zeroes label voxels where the mask is 0, so index 13 drops from 1 to 0.
    EXPECT_TRUE(applyMask(labels, mask));
    EXPECT_EQ(labels.data()[13], 0);
    // selectCerebrum rewrites mask from labels: 255 for labels 1, 2, 5, 6, 15 and 16, and 0 for 3,
    // 4, 7, 8, 17, 255 and 0; index 13 is 0 because its label was cleared above.
    selectCerebrum(mask, labels);
    EXPECT_EQ(voxels(mask),
              (std::vector<unsigned char>{255, 255, 255, 255, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0}));
    Vol3D<unsigned char> other;
    fill<unsigned char>(other, {9});
    // A one-voxel mask of the wrong size is refused and the labels stay as they were.
    EXPECT_FALSE(applyMask(labels, other));
    EXPECT_EQ(labels.data()[0], 1);
}

TEST(Masking, TypeNames)
{
    // Codes 20 and 21 both name tensor3x3f; codes outside the table, such as -1 and 10, give
    // unknown.
    const std::vector<std::pair<int, const char*>> names = {
        {0, "uint8"},       {1, "sint8"},       {2, "uint16"},    {3, "sint16"},   {4, "uint32"},
        {5, "sint32"},      {6, "float32"},     {7, "float64"},   {8, "rgb8"},     {9, "rgba8"},
        {20, "tensor3x3f"}, {21, "tensor3x3f"}, {22, "vector3f"}, {-1, "unknown"}, {10, "unknown"}};
    for (const auto& [code, name] : names)
        EXPECT_STREQ(duffTypeName(code), name) << code;
}

}  // namespace

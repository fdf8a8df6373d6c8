// Masking into 16 bits for every accepted voxel type, refused types, cerebrum selection.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "quadrel/masking.h"
#include "vol3d/voxeltypes.h"

namespace {

template <class T>
void fill(Vol3D<T>& volume, const std::vector<T>& values) {
    ASSERT_TRUE(volume.setsize(static_cast<int>(values.size()), 1, 1));
    for (size_t i = 0; i < values.size(); ++i) volume.data()[i] = values[i];
    volume.resx = 2.0f;
    volume.description = "subject";
}

std::vector<unsigned short> voxels(const Vol3D<unsigned short>& v) {
    return std::vector<unsigned short>(v.data(), v.data() + v.voxelCount());
}

std::vector<unsigned char> voxels(const Vol3D<unsigned char>& v) {
    return std::vector<unsigned char>(v.data(), v.data() + v.voxelCount());
}

TEST(Masking, IntegerTypesWithoutMaskBuildTheMaskFromNonZeroVoxels) {
    Vol3D<short> in;
    fill<short>(in, {0, 5, -1, 32767, -32768});
    Vol3D<unsigned char> mask;
    Vol3D<unsigned short> out;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(maskData(out, &in, mask, 2));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "producing mask from volume.\n");
    EXPECT_EQ(voxels(mask), (std::vector<unsigned char>{0, 255, 255, 255, 255}));
    // Negative values give 0 instead of wrapping to the brightest voxels.
    EXPECT_EQ(voxels(out), (std::vector<unsigned short>{0, 5, 0, 32767, 0}));
    EXPECT_EQ(out.resx, 2.0f);
    EXPECT_EQ(out.description, "subject");
}

TEST(Masking, EachAcceptedTypeInsideAndOutsideAGivenMask) {
    Vol3D<unsigned char> mask;
    fill<unsigned char>(mask, {1, 0, 255, 7});
    Vol3D<unsigned short> out;

    Vol3D<unsigned char> u8;
    fill<unsigned char>(u8, {200, 200, 0, 3});
    EXPECT_TRUE(maskData(out, &u8, mask, 1));
    EXPECT_EQ(voxels(out), (std::vector<unsigned short>{200, 0, 0, 3}));

    Vol3D<signed char> s8;
    fill<signed char>(s8, {-1, 9, 127, -128});
    EXPECT_TRUE(maskData(out, &s8, mask, 1));
    EXPECT_EQ(voxels(out), (std::vector<unsigned short>{0, 0, 127, 0}));

    Vol3D<unsigned short> u16;
    fill<unsigned short>(u16, {65535, 1, 2, 40000});
    EXPECT_TRUE(maskData(out, &u16, mask, 1));
    EXPECT_EQ(voxels(out), (std::vector<unsigned short>{65535, 0, 2, 40000}));

    Vol3D<float> f32;
    fill<float>(f32, {123.9f, 50.0f, -0.5f, std::nextafter(65535.0f, 0.0f)});
    EXPECT_TRUE(maskData(out, &f32, mask, 1));
    EXPECT_EQ(voxels(out), (std::vector<unsigned short>{123, 0, 0, 65534}));

    Vol3D<double> f64;
    fill<double>(f64, {65535.0, 1.0, std::numeric_limits<double>::quiet_NaN(), 1e9});
    EXPECT_TRUE(maskData(out, &f64, mask, 1));
    // 65535 and above saturate; NaN gives 0.
    EXPECT_EQ(voxels(out), (std::vector<unsigned short>{65535, 0, 0, 65535}));
}

TEST(Masking, NanLiesInsideAThresholdMask) {
    Vol3D<float> in;
    fill<float>(in, {std::numeric_limits<float>::quiet_NaN(), 0.0f});
    Vol3D<unsigned char> mask;
    EXPECT_TRUE(threshold(mask, in));
    EXPECT_EQ(voxels(mask), (std::vector<unsigned char>{255, 0}));
}

TEST(Masking, RefusedTypesAndMismatchedMasks) {
    Vol3D<unsigned int> u32;
    fill<unsigned int>(u32, {1, 2});
    Vol3D<unsigned char> mask;
    Vol3D<unsigned short> out;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(maskData(out, &u32, mask, 1));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "error: unable to process type uint32\n");
    u32.filename = "subject.nii";
    testing::internal::CaptureStdout();
    EXPECT_FALSE(maskData(out, &u32, mask, 1));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "error: unable to process type uint32 (subject.nii)\n");

    Vol3D<unsigned char> in;
    fill<unsigned char>(in, {1, 2, 3});
    fill<unsigned char>(mask, {1, 1});
    testing::internal::CaptureStderr();
    EXPECT_FALSE(maskData(out, &in, mask, 1));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "error: mask is incompatible with data volume.\n");
}

TEST(Masking, ApplyMaskAndSelectCerebrum) {
    Vol3D<unsigned char> labels;
    fill<unsigned char>(labels, {1, 2, 5, 6, 15, 16, 3, 4, 7, 8, 17, 255, 0, 1});
    Vol3D<unsigned char> mask;
    fill<unsigned char>(mask, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0});
    EXPECT_TRUE(applyMask(labels, mask));
    EXPECT_EQ(labels.data()[13], 0);
    selectCerebrum(mask, labels);
    EXPECT_EQ(voxels(mask), (std::vector<unsigned char>{255, 255, 255, 255, 255, 255, 0, 0, 0, 0,
                                                         0, 0, 0, 0}));
    Vol3D<unsigned char> other;
    fill<unsigned char>(other, {9});
    EXPECT_FALSE(applyMask(labels, other));
    EXPECT_EQ(labels.data()[0], 1);
}

TEST(Masking, TypeNames) {
    const std::vector<std::pair<int, const char*>> names = {
        {0, "uint8"},    {1, "sint8"},   {2, "uint16"}, {3, "sint16"},     {4, "uint32"},
        {5, "sint32"},   {6, "float32"}, {7, "float64"}, {8, "rgb8"},       {9, "rgba8"},
        {20, "tensor3x3f"}, {21, "tensor3x3f"}, {22, "vector3f"}, {-1, "unknown"}, {10, "unknown"}};
    for (const auto& [code, name] : names) EXPECT_STREQ(duffTypeName(code), name) << code;
}

}  // namespace

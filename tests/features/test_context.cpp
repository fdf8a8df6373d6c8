// Auto-context features: the offset list (order, rounding, counts), the fids built from it, the
// probability values with their fallbacks, and the sulcus variant.
#include "features/Edg3DSample.h"
#include "features/Object3DSample.h"

#include "tests/features/FeaturesTestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using featuretest::Constant;
using featuretest::MakeVolume;

// Tests the auto-context features of Object3DSample: the offset list built from the class count,
// the 'O' fids laid out over offsets and classes, and the values calculateFeature reads from
// per-class probability volumes. Both the plain form and the sulcus variant, switched on by
// gb_context_sulci, are covered. The fixture derives from featuretest::SwitchesTest, and
// ContextOnly sets gb_vesk_features before constructing the sample so that its pool holds only
// context fids. Value tests follow one order: setImgs, SetAutoContextProb with one volume per
// class, setSampleLoc, then calculateFeature. Out-of-range classes, offsets and voxels are checked
// against their fallback values.
class ContextFeatures : public featuretest::SwitchesTest
{
protected:
    // A sample whose pool holds only context features.
    static Object3DSample* ContextOnly(int classes)
    {
        // The pool is read straight after construction, so this global is set before the sample is
        // built. Callers own the returned sample, and the tests wrap it in unique_ptr.
        gb_vesk_features = 2;
        return new Object3DSample(classes, 2);
    }
};

// x + 0.5 truncated toward zero.
int RoundTowardZeroAfterHalf(double v)
{
    // This mirrors the rounding of the offsets. 9.53 becomes int(10.03) = 10, but -9.53 becomes
    // int(-9.03) = -9 and -0.6 becomes 0, so negative values are not rounded to the nearest
    // integer.
    return static_cast<int>(v + 0.5);
}

TEST_F(ContextFeatures, TenClassesGiveEightySixOffsets)
{
    std::unique_ptr<Object3DSample> s(ContextOnly(10));
    const std::vector<Point3D<int>>& o = s->ContextOffsets();
    // With ten classes the list holds 5 radii of 12 directions each (3 thetas of 4 phis), then the
    // centre, then 25 plane offsets: 60 + 1 + 25 = 86. Each theta-0 direction lies on the z axis
    // whatever its phi.
    ASSERT_EQ(o.size(), 86u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(o[size_t(i)], Point3D<int>(0, 0, 1)) << i;  // theta 0: every phi on the axis
    }
    // Radius 11 (second radius), theta 60 (second), phi 0 and 180.
    EXPECT_EQ(o[16], Point3D<int>(10, 0, 6));
    // Index 16 is 12 + 4 · 1 + 0. Here x = 11 · sin 60 = 9.53 and z = 11 · cos 60 = 5.5, which
    // gain 0.5 and truncate to 10 and 6. Index 18 is two phi steps later, at phi 180.
    EXPECT_EQ(o[18], Point3D<int>(-9, 0, 6));  // -9.53 rounds to -9
    // After the 60 sphere offsets comes the centre, then the plane y = -2 over x and z in -2..2,
    // from index 61 to 85.
    EXPECT_EQ(o[60], Point3D<int>(0, 0, 0));
    EXPECT_EQ(o[61], Point3D<int>(-2, -2, -2));
    EXPECT_EQ(o[85], Point3D<int>(2, -2, 2));

    const std::vector<PbtFid>& pool = s->FeaturePool();
    // There is one fid per offset and class, offset-major: fid i reads offset i / 10 for class i %
    // 10. Kind 4 in _types[5] marks a plain context probability.
    ASSERT_EQ(pool.size(), 860u);
    for (size_t i = 0; i < pool.size(); ++i) {
        ASSERT_EQ(pool[i]._kind, 'O');
        ASSERT_EQ(pool[i]._types[0], int(i / 10));
        ASSERT_EQ(pool[i]._types[1], int(i % 10));
        ASSERT_EQ(pool[i]._types[5], 4);
    }
    // Fid 183 is offset 18 for class 3, and its name prints only the offset.
    EXPECT_STREQ(pool[18 * 10 + 3]._name, "context probability -9, 0, 6");
}

TEST_F(ContextFeatures, NineClassesGiveTheFullSphereList)
{
    std::unique_ptr<Object3DSample> s(ContextOnly(9));
    const std::vector<Point3D<int>>& o = s->ContextOffsets();
    // Nine classes take the full list: 17 radii × 6 thetas × 12 phis = 1224 sphere offsets, plus
    // the centre and 25 plane offsets. The pool then holds 1250 × 9 fids.
    ASSERT_EQ(o.size(), 1250u);
    EXPECT_EQ(s->FeaturePool().size(), 11250u);

    std::vector<double> radii;
    for (double r = 1; r <= 15; r += 2)
        radii.push_back(r);
    for (double r = 16; r <= 30; r += 3)
        radii.push_back(r);
    for (double r = 31; r <= 50; r += 5)
        radii.push_back(r);
    // That makes 8 + 5 + 4 radii: 1 to 15 by 2, 16 to 28 by 3, and 31 to 46 by 5.
    ASSERT_EQ(radii.size(), 17u);
    size_t i = 0;
    for (double rho : radii)
        for (int theta = 0; theta < 180; theta += 30)
            for (int phi = 0; phi < 360; phi += 30, ++i) {
                const double t = theta * M_PI / 180, p = phi * M_PI / 180;
                // This converts spherical to Cartesian coordinates with theta measured from the z
                // axis, and rounds each coordinate the way the sample does.
                const Point3D<int> want(RoundTowardZeroAfterHalf(rho * std::cos(p) * std::sin(t)),
                                        RoundTowardZeroAfterHalf(rho * std::sin(p) * std::sin(t)),
                                        RoundTowardZeroAfterHalf(rho * std::cos(t)));
                ASSERT_EQ(o[i], want) << "offset " << i;
            }
    EXPECT_EQ(o[1224], Point3D<int>(0, 0, 0));
    // The 25 plane offsets follow the centre at 1224, with x varying fastest.
    i = 1225;
    for (int z = -2; z <= 2; ++z)
        for (int x = -2; x <= 2; ++x, ++i)
            EXPECT_EQ(o[i], Point3D<int>(x, -2, z));
}

TEST_F(ContextFeatures, SwitchedOffGivesNone)
{
    for (int sulci : {0, 1}) {
        // Turning context features off empties both the pool and the offset list, whatever the
        // sulcus setting.
        gb_use_context_features = 0;
        gb_context_sulci = sulci;
        std::unique_ptr<Object3DSample> s(ContextOnly(4));
        EXPECT_TRUE(s->FeaturePool().empty());
        EXPECT_TRUE(s->ContextOffsets().empty());
    }
}

TEST_F(ContextFeatures, ProbabilityValuesAndFallbacks)
{
    std::unique_ptr<Object3DSample> s(ContextOnly(10));
    HeapMatrix3D<unsigned char> img = Constant(9, 9, 9, 5);
    s->setImgs(img);
    // All ten probability volumes are zero except two voxels, for classes 2 and 3, one step above
    // the sample in z.
    std::vector<HeapMatrix3D<unsigned char>> probs(10, Constant(9, 9, 9, 0));
    probs[2](5, 4, 4) = 255;
    probs[3](5, 4, 4) = 17;
    s->SetAutoContextProb(probs.data());
    s->setSampleLoc(featuretest::At(4, 4, 4));
    const std::vector<PbtFid>& pool = s->FeaturePool();
    // Offset 0 is (0, 0, 1): the voxel above in z.
    EXPECT_EQ(s->calculateFeature(pool[2]), 254.0f);
    // A plain context probability reads the voxel value minus one: 255 gives 254 and 17 gives 16.
    // So a zero voxel gives -1, the same value as an offset outside the volume.
    EXPECT_EQ(s->calculateFeature(pool[3]), 16.0f);
    EXPECT_EQ(s->calculateFeature(pool[0]), -1.0f);  // a voxel of 0
    // Offset 12 is radius 11 on the axis: outside the volume.
    EXPECT_EQ(s->calculateFeature(pool[12 * 10 + 2]), -1.0f);
    // Kind 3 on the same fid does not read this probability; here it gives 0.
    PbtFid other = pool[2];
    other._types[5] = 3;
    EXPECT_EQ(s->calculateFeature(other), 0.0f);
    PbtFid badClass = pool[2];
    // A class index equal to the class count, or an offset index equal to the offset count, falls
    // back to -1.
    badClass._types[1] = 10;
    EXPECT_EQ(s->calculateFeature(badClass), -1.0f);
    PbtFid badOffset = pool[2];
    badOffset._types[0] = 86;
    EXPECT_EQ(s->calculateFeature(badOffset), -1.0f);
}

TEST_F(ContextFeatures, SulcusVariantPool)
{
    // With the sulcus variant the pool has three parts: 361 offsets × 4 classes = 1444
    // probabilities, then 216 far offsets × 4 = 864 mean probabilities, then 216 × 7 half-sizes =
    // 1512 mean images, for 3820 in all.
    gb_context_sulci = 1;
    std::unique_ptr<Object3DSample> s(ContextOnly(4));
    const std::vector<PbtFid>& pool = s->FeaturePool();
    ASSERT_EQ(pool.size(), 3820u);
    ASSERT_EQ(s->ContextOffsets().size(), 361u + 216u);
    // The 361 near offsets end with the centre at index 360, and the 216 far offsets follow.
    EXPECT_EQ(s->ContextOffsets()[360], Point3D<int>(0, 0, 0));
    // First part: the probability at each of the 361 offsets, per class.
    EXPECT_EQ(pool[0]._types[5], 4);
    EXPECT_EQ(pool[0]._types[0], 0);
    EXPECT_EQ(pool[0]._types[4], 0);  // (0, 0, 3): x
    EXPECT_EQ(pool[0]._types[2], 3);  // z
    EXPECT_STREQ(pool[0]._name, "context probability 0, 0, 3");
    // The first part ends at fid 1443 with class 3, so the class varies fastest within it.
    EXPECT_EQ(pool[1443]._types[1], 3);
    // Then the mean probability around the 216 far offsets, per class.
    EXPECT_EQ(pool[1444]._types[5], 3);
    // Fid 1444 starts the second part on the first far offset, (0, 0, 20).
    EXPECT_EQ(pool[1444]._types[2], 20);
    EXPECT_STREQ(pool[1444]._name, "context probability mean value at 0, 0, 20");
    // Then the mean image around them, half-sizes 1 to 7.
    EXPECT_EQ(pool[2308]._types[5], 2);
    // Mean-image fids keep the half-size in _types[1], so fids 2308 to 2314 are half-sizes 1 to 7
    // around the first far offset.
    EXPECT_EQ(pool[2308]._types[1], 1);
    EXPECT_EQ(pool[2314]._types[1], 7);
    EXPECT_STREQ(pool[2314]._name, "mean value of raw image at (0, 0, 20) with radius 7");
}

TEST_F(ContextFeatures, SulcusVariantValues)
{
    gb_context_sulci = 1;
    std::unique_ptr<Object3DSample> s(ContextOnly(2));
    // Plane z = 0 holds 200 and every other voxel holds 40, so the mean image shows whether that
    // plane is counted.
    HeapMatrix3D<unsigned char> img =
        MakeVolume(9, 9, 9, [](int z, int, int) { return z == 0 ? 200 : 40; });
    s->setImgs(img);
    std::vector<HeapMatrix3D<unsigned char>> probs = {Constant(9, 9, 9, 255), Constant(9, 9, 9, 0)};
    // Class 0 is 255 everywhere; class 1 is 0 everywhere except 81 at the corner.
    probs[1](0, 0, 0) = 81;
    s->SetAutoContextProb(probs.data());
    s->setSampleLoc(featuretest::At(1, 1, 1));
    PbtFid fid;
    fid._kind = 'O';
    fid._types[5] = 4;
    EXPECT_EQ(s->calculateFeature(fid), 255.0f);  // no subtraction of 1
    fid._types[2] = 20;
    // An offset of 20 in z leaves the 9-voxel-deep volume, so the result is -1.
    EXPECT_EQ(s->calculateFeature(fid), -1.0f);
    // Mean of the 3 x 3 x 3 cube around (0, 0, 0) over its 8 voxels inside.
    fid._types[5] = 3;
    fid._types[1] = 1;
    fid._types[2] = fid._types[3] = fid._types[4] = -1;
    // Only the corner voxel holds 81, so the mean is 81 / 8 = 10.125.
    EXPECT_FLOAT_EQ(s->calculateFeature(fid), 81.0f / 8);
    fid._types[2] = -10;
    EXPECT_EQ(s->calculateFeature(fid), 1.0f);  // no voxel inside
    // Mean image: the clamped mean leaves out plane 0 (value 200).
    fid._types[5] = 2;
    fid._types[1] = 1;
    fid._types[2] = fid._types[3] = fid._types[4] = 0;
    // If plane 0 were counted, the mean would be (9 · 200 + 18 · 40) / 27 ≈ 93.3 rather than 40.
    EXPECT_FLOAT_EQ(s->calculateFeature(fid), 40.0f);
    HeapMatrix3D<unsigned char> dark = Constant(9, 9, 9, 0);
    s->setImgs(dark);
    // On an all-zero image the mean image gives 0.5 rather than 0, while kind 1 gives 0.
    EXPECT_FLOAT_EQ(s->calculateFeature(fid), 0.5f);
    fid._types[5] = 1;
    EXPECT_EQ(s->calculateFeature(fid), 0.0f);
}

// Offsets and radii come from model files: any value gives what an offset beyond the volume
// gives, never an overflow.
TEST_F(ContextFeatures, SulcusVariantWithOffsetsBeyondTheVolume)
{
    gb_context_sulci = 1;
    std::unique_ptr<Object3DSample> s(ContextOnly(2));
    HeapMatrix3D<unsigned char> img = featuretest::Noise(9, 10, 11, 3);
    s->setImgs(img);
    std::vector<HeapMatrix3D<unsigned char>> probs = {featuretest::Noise(9, 10, 11, 5),
                                                      featuretest::Noise(9, 10, 11, 6)};
    s->SetAutoContextProb(probs.data());
    s->setSampleLoc(featuretest::At(4, 5, 5));
    // These are both 32-bit extremes and their neighbours, so adding them to the sample location
    // or to a half-size would overflow a plain int.
    const int huge[] = {INT32_MAX, INT32_MIN, INT32_MAX - 1, INT32_MIN + 1};
    for (int kind : {2, 3, 4})
        for (int axis = 2; axis <= 4; ++axis)
            for (int value : huge) {
                SCOPED_TRACE(testing::Message()
                             << "kind " << kind << " field " << axis << " value " << value);
                PbtFid fid;
                fid._kind = 'O';
                fid._types[5] = kind;
                fid._types[1] = 1;
                PbtFid near = fid;
                fid._types[axis] = value;
                // ±1000 lies far past every face of the 9 × 10 × 11 volume, so the huge value has
                // to behave like an ordinary distant offset.
                near._types[axis] = value > 0 ? 1000 : -1000;
                EXPECT_EQ(s->calculateFeature(fid), s->calculateFeature(near));
                // The radius of the mean image too.
                fid._types[1] = value;
                near._types[1] = value > 0 ? 1000 : -1000;
                const float a = s->calculateFeature(fid), b = s->calculateFeature(near);
                // A huge half-size may yield NaN. Two NaNs are accepted as a match because == is
                // false for NaN.
                EXPECT_TRUE(a == b || (std::isnan(a) && std::isnan(b))) << a << " " << b;
            }
}

}  // namespace

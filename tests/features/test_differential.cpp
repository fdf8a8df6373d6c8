// Finite differences, intensity profiles, curvature quantities on a sphere, shape index and
// curvedness, and the pools of these kinds.
#include "features/Edg3DSample.h"

#include "tests/features/FeaturesTestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>

namespace {

using featuretest::At;
using featuretest::Constant;
using featuretest::MakeVolume;
using featuretest::Noise;

// Tests Edg3DSample's differential features: finite differences ('D'), intensity profiles ('1'),
// curvature quantities ('C'), shape index and curvedness ('S', 'V'), and the order of the pools
// that hold them. Difference and Profile build fids by hand so the tests can match them against
// pool entries and hand-worked values. Difference puts the axis in _subtype, the form in _index
// and the offset in _depth, _height and _width; Profile puts the direction in _types[0], the form
// in _subtype and the length in _index. Value tests call setImgs, then setSampleLoc, then
// calculateFeature. The curvature tests feed a synthetic ball straight to Get3DCurvature and
// compare against that operator's own gradient and Hessian.
PbtFid Difference(int axis, int form, int dz = 0, int dy = 0, int dx = 0)
{
    PbtFid fid;
    fid._kind = 'D';
    fid._subtype = axis;
    fid._index = form;
    // The offsets are cast to int16_t to fit the fid's offset fields.
    fid._depth = static_cast<int16_t>(dz);
    fid._height = static_cast<int16_t>(dy);
    fid._width = static_cast<int16_t>(dx);
    return fid;
}

PbtFid Profile(int direction, int form, int L)
{
    PbtFid fid;
    fid._kind = '1';
    fid._types[0] = direction;
    fid._subtype = form;
    fid._index = L;
    return fid;
}

TEST(Differences, RampAlongX)
{
    Edg3DSample s;
    HeapMatrix3D<unsigned char> img = MakeVolume(9, 9, 20, [](int, int, int x) { return 3 * x; });
    s.setImgs(img);
    s.setSampleLoc(At(4, 4, 10));
    // On I = 3x, form 0 is I(x) - I(x + 1) = -3 and forms 1 to 3 give +3. Forms 4 and 5 are second
    // differences, which are 0 on a linear ramp.
    const float alongX[6] = {-3, 3, 3, 3, 0, 0};
    for (int form = 0; form < 6; ++form) {
        EXPECT_EQ(s.calculateFeature(Difference(2, form)), alongX[form]) << form;
        // Axis 0 does not follow x, so every form is 0 along it.
        EXPECT_EQ(s.calculateFeature(Difference(0, form)), 0.0f) << form;
    }
    // An axis outside 0..2 or a form outside 0..5 gives 0 instead of failing.
    EXPECT_EQ(s.calculateFeature(Difference(3, 0)), 0.0f);
    EXPECT_EQ(s.calculateFeature(Difference(2, 6)), 0.0f);
    EXPECT_EQ(s.calculateFeature(Difference(-1, 0)), 0.0f);
}

TEST(Differences, OffsetsMoveThePoint)
{
    Edg3DSample s;
    HeapMatrix3D<unsigned char> img =
        MakeVolume(9, 16, 16, [](int, int y, int x) { return x * x + y; });
    s.setImgs(img);
    s.setSampleLoc(At(4, 6, 5));
    // At x = 7: 49 - 64 and the second difference -2; along y the offset -2 changes nothing.
    EXPECT_EQ(s.calculateFeature(Difference(2, 0, 0, -2, 2)), -15.0f);
    // Form 2 at x = 7 is I(7) - I(6) = 49 - 36 = 13. Form 4 at x = 7 is the negated second
    // difference 2 · 49 - 64 - 36 = -2. Form 5 at x = 3 is 16 - 2 · 9 + 4 = 2.
    EXPECT_EQ(s.calculateFeature(Difference(2, 2, 0, 0, 2)), 13.0f);
    EXPECT_EQ(s.calculateFeature(Difference(2, 4, 2, 2, 2)), -2.0f);
    EXPECT_EQ(s.calculateFeature(Difference(2, 5, 0, 0, -2)), 2.0f);
    // Axis 1 follows y. The point moves to y = 8, where I(y) - I(y + 1) = -1, and the z offset
    // changes nothing.
    EXPECT_EQ(s.calculateFeature(Difference(1, 0, -2, 2, 0)), -1.0f);
    // A point whose neighbour leaves the image gives 0.
    s.setSampleLoc(At(4, 6, 14));
    // Here x = 14 + 2 = 16, which already equals the width of the volume.
    EXPECT_EQ(s.calculateFeature(Difference(2, 0, 0, 0, 2)), 0.0f);
}

// Brute-force profile: L voxels after the voxel along the axis minus the L voxels up to it.
float BruteProfile(const HeapMatrix3D<unsigned char>& v, int direction, int L, int z, int y, int x)
{
    // Direction 0 steps y, 1 steps z and 2 steps x. For L = 1 the result is I(p + 1) - I(p).
    const int dz = direction == 1, dy = direction == 0, dx = direction == 2;
    int s = 0;
    for (int k = 1; k <= L; ++k)
        s += v.Data(z + k * dz, y + k * dy, x + k * dx);
    for (int k = 0; k < L; ++k)
        s -= v.Data(z - k * dz, y - k * dy, x - k * dx);
    return float(s);
}

TEST(Profiles, BoxProfilesMatchBruteForce)
{
    Edg3DSample s;
    HeapMatrix3D<unsigned char> img = Noise(12, 13, 14, 4);
    s.setImgs(img);
    s.setSampleLoc(At(6, 6, 7));
    // From (6, 6, 7) a length of 4 stays inside the 12 × 13 × 14 volume, so no border handling is
    // involved.
    for (int direction = 0; direction < 3; ++direction)
        for (int L = 1; L <= 4; ++L)
            EXPECT_EQ(s.calculateFeature(Profile(direction, 1, L)),
                      BruteProfile(img, direction, L, 6, 6, 7))
                << "direction " << direction << " L " << L;
}

TEST(Profiles, SignsAndDiagonals)
{
    Edg3DSample s;
    HeapMatrix3D<unsigned char> up =
        MakeVolume(12, 12, 12, [](int z, int y, int x) { return 2 * y + x + 4 * z; });
    s.setImgs(up);
    s.setSampleLoc(At(5, 5, 5));
    EXPECT_EQ(s.calculateFeature(Profile(0, 1, 1)), 2.0f);  // I(y + 1) - I(y)
    EXPECT_EQ(s.calculateFeature(Profile(0, 0, 1)), 2.0f);
    // Q along y, L = 2: (3) + (9): the pairs step y and x together.
    EXPECT_EQ(s.calculateFeature(Profile(0, 3, 2)), 12.0f);
    // Form 2 is form 3 with sign flips taken from the derivatives. On this image every derivative
    // is positive, so both forms give 12.
    EXPECT_EQ(s.calculateFeature(Profile(0, 2, 2)), 12.0f);
    // Along z the pairs step z and y: (4 + 2) + 3 (4 + 2).
    EXPECT_EQ(s.calculateFeature(Profile(1, 3, 2)), 24.0f);
    // Along x the pairs step z and x: (4 + 1) + 3 (4 + 1).
    EXPECT_EQ(s.calculateFeature(Profile(2, 3, 2)), 20.0f);

    HeapMatrix3D<unsigned char> down =
        MakeVolume(12, 12, 12, [](int, int y, int x) { return 100 - 2 * y + x; });
    s.setImgs(down);
    EXPECT_EQ(s.calculateFeature(Profile(0, 1, 1)), -2.0f);
    EXPECT_EQ(s.calculateFeature(Profile(0, 0, 1)), 2.0f);  // times the sign of d/dy
    // Q = (-2 + 1) + 3 (-2 + 1) = -4; d/dy < 0 and d/dx > 0 flip it.
    EXPECT_EQ(s.calculateFeature(Profile(0, 3, 2)), -4.0f);
    EXPECT_EQ(s.calculateFeature(Profile(0, 2, 2)), 4.0f);

    HeapMatrix3D<unsigned char> flat = Constant(12, 12, 12, 77);
    s.setImgs(flat);
    // A constant image gives 0 for every direction and form, and an unknown direction or form also
    // gives 0.
    for (int direction = 0; direction < 3; ++direction)
        for (int form = 0; form < 4; ++form)
            EXPECT_EQ(s.calculateFeature(Profile(direction, form, 3)), 0.0f);
    EXPECT_EQ(s.calculateFeature(Profile(3, 1, 1)), 0.0f);
    EXPECT_EQ(s.calculateFeature(Profile(0, 4, 1)), 0.0f);
}

// Lengths come from model files: any length gives the value of a profile that reaches out of
// the volume as far as the length says, never an overflow.
TEST(Profiles, LengthsBeyondTheVolumeGiveTheOutOfVolumeValue)
{
    Edg3DSample s;
    HeapMatrix3D<unsigned char> img = Noise(12, 13, 14, 9);
    s.setImgs(img);
    s.setSampleLoc(At(6, 6, 7));
    const int huge[] = {INT32_MAX, INT32_MAX - 1, 1 << 30, INT32_MIN, INT32_MIN + 1, -(1 << 30)};
    for (int direction = 0; direction < 3; ++direction)
        for (int form = 0; form < 4; ++form) {
            // A length of 100 already reaches past every face of the volume.
            const float far = s.calculateFeature(Profile(direction, form, 100));
            const float farBack = s.calculateFeature(Profile(direction, form, -100));
            for (int L : huge) {
                SCOPED_TRACE(testing::Message()
                             << "direction " << direction << " form " << form << " L " << L);
                // A positive length of any size must match the +100 result, and a negative one the
                // -100 result.
                EXPECT_EQ(s.calculateFeature(Profile(direction, form, L)), L > 0 ? far : farBack);
            }
            // The diagonal pairs of a profile leaving the volume count nothing.
            if (form >= 2) {
                EXPECT_EQ(far, 0.0f);
            }
        }
    // At a corner voxel too.
    s.setSampleLoc(At(0, 0, 0));
    // From the corner (0, 0, 0) the most negative length must agree with -100, and from the far
    // corner (11, 12, 13) the largest length must agree with 100.
    EXPECT_EQ(s.calculateFeature(Profile(0, 1, INT32_MIN)),
              s.calculateFeature(Profile(0, 1, -100)));
    s.setSampleLoc(At(11, 12, 13));
    EXPECT_EQ(s.calculateFeature(Profile(2, 1, INT32_MAX)), s.calculateFeature(Profile(2, 1, 100)));
}

TEST(ShapeIndex, PrincipalCurvatureTable)
{
    struct Case
    {
        float k1, k2, shape, curvedness;
    };
    // A shape of -1 marks a case whose shape index is not checked. Curvedness is sqrt((k1² + k2²)
    // / 2), for example sqrt((9 + 16) / 2) = sqrt(12.5).
    const Case cases[] = {
        {1, 1, 0, 1},    {-1, -1, 1, 1}, {1, -1, 0.5f, 1}, {3, 4, -1, float(std::sqrt(12.5))},
        {0, 0, 0.5f, 0},
    };
    for (const Case& c : cases) {
        // The outputs are preset to -7 so that an output the function leaves unwritten would fail
        // the check.
        float s = -7, v = -7;
        Compute3DShapeIndex(s, v, c.k1, c.k2);
        if (c.shape >= 0) {
            EXPECT_FLOAT_EQ(s, c.shape) << c.k1 << " " << c.k2;
        }
        EXPECT_FLOAT_EQ(v, c.curvedness) << c.k1 << " " << c.k2;
    }
}

TEST(ShapeIndex, OverVolumesReadsTheSamplesOwnCurvatures)
{
    Edg3DSample s;
    // Both curvature volumes are 2 × 2 × 2. k1 is 0 and k2 is 5e-6 everywhere except (1, 1, 1),
    // where both are -1, the table's (-1, -1) case.
    s.K1().SetDimension(2, 2, 2);
    s.K2().SetDimension(2, 2, 2);
    s.K1().InitValue(0);
    s.K2().InitValue(5e-6f);
    s.K1()(1, 1, 1) = -1;
    s.K2()(1, 1, 1) = -1;
    // Passing the sample's own volumes as outputs fills what the 'S' and 'V' fids read later.
    s.Compute3DShapeIndexForAll(s.ShapeIndexVolume(), s.CurvednessVolume(), s.K1(), s.K2());
    EXPECT_EQ(s.ShapeIndexVolume()(0, 0, 0), 0.0f);  // both at most 1e-5: zeros
    EXPECT_EQ(s.CurvednessVolume()(0, 0, 0), 0.0f);
    EXPECT_FLOAT_EQ(s.ShapeIndexVolume()(1, 1, 1), 1.0f);
    EXPECT_FLOAT_EQ(s.CurvednessVolume()(1, 1, 1), 1.0f);

    // The image is set before the location. The 'S' and 'V' fids then read the filled volumes at
    // that voxel.
    HeapMatrix3D<unsigned char> img = Constant(2, 2, 2, 1);
    s.setImgs(img);
    s.setSampleLoc(At(1, 1, 1));
    PbtFid shape, curved;
    shape._kind = 'S';
    curved._kind = 'V';
    EXPECT_FLOAT_EQ(s.calculateFeature(shape), 1.0f);
    EXPECT_FLOAT_EQ(s.calculateFeature(curved), 1.0f);
    s.setSampleLoc(At(5, 1, 1));
    EXPECT_EQ(s.calculateFeature(shape), 0.0f);  // outside the volume

    HeapMatrix3D<float> other;
    other.SetDimension(2, 2, 3);
    // A k2 volume of a different size fails the dimension assertion.
    EXPECT_DEATH(
        s.Compute3DShapeIndexForAll(s.ShapeIndexVolume(), s.CurvednessVolume(), s.K1(), other),
        "depth==K2.Depth\\(\\) && height==K2.Height\\(\\) && width==K2.Width\\(\\)");
}

// A bright ball of radius R with a linear fall-off: its iso-surfaces are spheres.
HeapMatrix3D<unsigned char> Ball(int n, double R)
{
    // For n = 33 the centre is c = 16. The value is 128 on the sphere r = R and falls by 20 per
    // voxel outward; it clamps to 255 inside r ≈ R - 6.4 and to 0 beyond r ≈ R + 6.4.
    const double c = (n - 1) / 2.0;
    return MakeVolume(n, n, n, [c, R](int z, int y, int x) {
        const double r = std::sqrt((z - c) * (z - c) + (y - c) * (y - c) + (x - c) * (x - c));
        return static_cast<int>(std::max(0.0, std::min(255.0, 128 + 20 * (R - r))));
    });
}

TEST(Curvature, SphereQuantities)
{
    const int n = 33;
    const double R = 10;
    Edg3DSample s;
    HeapMatrix3D<unsigned char> ball = Ball(n, R);
    // The ball goes straight to the curvature operator rather than through setImgs, and
    // GetCurvatureFeature reads from that operator.
    s.Get3DCurvature().SetMatrix(ball, true);
    const int c = n / 2;
    // On the surface along +x.
    const int z = c, y = c, x = c + 10;
    Point3D<float> g;
    s.Get3DCurvature().ComputeGrad(g, z, y, x);
    // Quantity 0 is the x component as ComputeGrad gives it. Quantities 1 and 2 vanish because the
    // point lies on the ball's x axis.
    EXPECT_EQ(s.GetCurvatureFeature(0, z, y, x), g.x());
    EXPECT_LT(s.GetCurvatureFeature(0, z, y, x), -30.0f);  // falls off outward, undivided
    EXPECT_EQ(s.GetCurvatureFeature(1, z, y, x), 0.0f);
    EXPECT_EQ(s.GetCurvatureFeature(2, z, y, x), 0.0f);
    Matrix<float> H(3, 3);
    s.Get3DCurvature().ComputeHessian(H, z, y, x);
    // Quantities 3 to 11 are the Hessian in row-major order, so q = 7 is H(1, 1).
    for (int q = 3; q <= 11; ++q)
        EXPECT_EQ(s.GetCurvatureFeature(q, z, y, x), H((q - 3) / 3, (q - 3) % 3)) << q;

    // On the whole surface the mean curvature is about -1/R (negative for a bright ball, whose
    // gradient points inward) and the Gaussian curvature about 1/R^2.
    double meanSum = 0, gaussSum = 0;
    int count = 0;
    for (int zz = 0; zz < n; ++zz)
        for (int yy = 0; yy < n; ++yy)
            for (int xx = 0; xx < n; ++xx) {
                const double r = std::sqrt(
                    double((zz - c) * (zz - c) + (yy - c) * (yy - c) + (xx - c) * (xx - c)));
                // Only voxels within half a voxel of the sphere r = R are averaged, and that shell
                // must hold more than 500 of them.
                if (std::fabs(r - R) > 0.5)
                    continue;
                meanSum += s.GetCurvatureFeature(15, zz, yy, xx);
                gaussSum += s.GetCurvatureFeature(14, zz, yy, xx);
                ++count;
            }
    ASSERT_GT(count, 500);
    EXPECT_NEAR(meanSum / count, -1 / R, 0.05 / R);
    EXPECT_NEAR(gaussSum / count, 1 / (R * R), 0.05 / (R * R));

    // Far outside the ball the gradient is flat: both curvatures 0.
    EXPECT_EQ(s.GetCurvatureFeature(15, 0, 0, 0), 0.0f);
    EXPECT_EQ(s.GetCurvatureFeature(14, 0, 0, 0), 0.0f);
    // Principal-curvature volumes are read as they were filled; unknown quantities give 0.
    EXPECT_EQ(s.GetCurvatureFeature(12, z, y, x), 0.0f);
    // Once K2 has a size and a value, quantity 13 reads it. Quantities 16 and -1 are unknown and
    // give 0.
    s.K2().SetDimension(n, n, n);
    s.K2().InitValue(0.25f);
    EXPECT_EQ(s.GetCurvatureFeature(13, z, y, x), 0.25f);
    EXPECT_EQ(s.GetCurvatureFeature(16, z, y, x), 0.0f);
    EXPECT_EQ(s.GetCurvatureFeature(-1, z, y, x), 0.0f);
    EXPECT_EQ(s.GetCurvatureFeature(15, n, 0, 0), 0.0f);  // outside the operator's volume

    PbtFid fid;
    fid._kind = 'C';
    // A 'C' fid with _index 13 gives what GetCurvatureFeature(13) gives at the sample location.
    fid._index = 13;
    HeapMatrix3D<unsigned char> img = Constant(n, n, n, 1);
    s.setImgs(img);
    s.setSampleLoc(At(z, y, x));
    EXPECT_EQ(s.calculateFeature(fid), 0.25f);
}

class DifferentialPools : public featuretest::SwitchesTest
{};

TEST_F(DifferentialPools, OwnPoolOrderAndSizes)
{
    Edg3DSample s(4, 5, nullptr);
    const std::vector<PbtFid>& pool = s.FeaturePool();
    ASSERT_GT(pool.size(), 10u + 2 + 486 + 48);
    // The pool order is 10 location fids, one intensity fid, one gradient fid, 486 'D' fids and 48
    // '1' fids, then 'H' fids to the end.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(pool[size_t(i)]._kind, 'L');
    EXPECT_STREQ(pool[0]._name, "location feature: x location");
    EXPECT_STREQ(pool[9]._name, "location feature: x+y+z location");
    EXPECT_STREQ(pool[10]._name, "intensity feature");
    EXPECT_STREQ(pool[11]._name, "gradient feature");
    size_t i = 12;
    // That is 3 axes × 6 forms × 27 offsets, with each of z, y and x in {-2, 0, 2} and x varying
    // fastest: 486 fids, from 12 to 497.
    for (int axis = 0; axis < 3; ++axis)
        for (int form = 0; form < 6; ++form)
            for (int dz = -2; dz <= 2; dz += 2)
                for (int dy = -2; dy <= 2; dy += 2)
                    for (int dx = -2; dx <= 2; dx += 2, ++i) {
                        ASSERT_EQ(pool[i]._kind, 'D');
                        ASSERT_EQ(pool[i], Difference(axis, form, dz, dy, dx)) << i;
                    }
    EXPECT_STREQ(pool[12]._name,
                 "derivative feature: subtype=0, index= 0, depth=-2, height=-2, width=-2");
    EXPECT_EQ(i, 498u);
    // That is 3 directions × 4 forms × lengths 1 to 4 = 48 profile fids from 498. Fid 499 is
    // direction 0, form 0, length 2.
    for (int direction = 0; direction < 3; ++direction)
        for (int form = 0; form < 4; ++form)
            for (int L = 1; L <= 4; ++L, ++i)
                ASSERT_EQ(pool[i], Profile(direction, form, L)) << i;
    EXPECT_STREQ(pool[499]._name,
                 "1D features with the gradient direction: type=0, subtype=0, index= 2");
    for (; i < pool.size(); ++i)
        ASSERT_EQ(pool[i]._kind, 'H') << i;
}

TEST_F(DifferentialPools, CurvatureAndShapePools)
{
    Edg3DSample s;
    // On a default sample these two calls alone make the pool: 16 'C' fids whose _index is the
    // quantity, then 'S' and 'V'.
    s.CreateCurvatureFeatures();
    s.CreateShapeIndexAndCurvedness();
    const std::vector<PbtFid>& pool = s.FeaturePool();
    ASSERT_EQ(pool.size(), 18u);
    const char* names[16] = {"f_x",        "f_y",        "f_z",      "f_xx", "f_xy", "f_xz",
                             "f_yx",       "f_yy",       "f_yz",     "f_zx", "f_zy", "f_zz",
                             "principle1", "principle2", "Gaussian", "mean"};
    for (int q = 0; q < 16; ++q) {
        EXPECT_EQ(pool[size_t(q)]._kind, 'C');
        EXPECT_EQ(pool[size_t(q)]._index, q);
        EXPECT_EQ(std::string(pool[size_t(q)]._name),
                  std::string("3D Curvature feature: ") + names[q]);
    }
    EXPECT_EQ(pool[16]._kind, 'S');
    EXPECT_STREQ(pool[16]._name, "Shape index feature");
    EXPECT_EQ(pool[17]._kind, 'V');
    EXPECT_STREQ(pool[17]._name, "curvedness feature");
}

}  // namespace

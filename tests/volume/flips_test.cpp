// Flips (including packed bit rows) and quarter-turn rotations.
#include <gtest/gtest.h>

#include <vector>

#include "vol3d/flips.h"

namespace {

// A volume whose voxel (x, y, z) holds x + 10 y + 100 z.
void fillCoordinates(Vol3D<int>& v, int X, int Y, int Z)
{
    // In a void helper a failed ASSERT only returns from the helper, so the caller still runs but
    // the test is marked failed.
    ASSERT_TRUE(v.setsize(X, Y, Z));
    // x varies fastest, index x + X * (y + Y * z), the layout at() reads; for example, voxel (3,
    // 2, 1) holds 3 + 20 + 100 = 123.
    for (int z = 0; z < Z; ++z)
        for (int y = 0; y < Y; ++y)
            for (int x = 0; x < X; ++x)
                v.data()[x + X * (y + Y * z)] = x + 10 * y + 100 * z;
}

int at(const Vol3D<int>& v, int x, int y, int z)
{
    return v.data()[x + v.dimX() * (y + v.dimY() * z)];
}

TEST(Flips, FlipXMirrorsRowsSilently)
{
    Vol3D<unsigned char> v;
    ASSERT_TRUE(v.setsize(3, 1, 1));
    v.data()[0] = 1;
    v.data()[1] = 2;
    v.data()[2] = 3;
    // A negative size along x must come back positive, because the flip negates the size along
    // with mirroring the data.
    v.resx = -2.0f;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(flipdimX(&v));
    // flipdimX prints nothing, while the y and z flips print a line, as the next test's table
    // shows.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(v.data()[0], 3);
    EXPECT_EQ(v.data()[1], 2);
    EXPECT_EQ(v.data()[2], 1);
    EXPECT_EQ(v.resx, 2.0f);
}

TEST(Flips, EachAxisMirrorsOnlyItsCoordinate)
{
    const int X = 4, Y = 3, Z = 5;
    struct Case
    {
        bool (*flip)(Vol3D<int>*);
        int axis;
        const char* message;
    } cases[] = {{&flipdimX<int>, 0, ""},
                 {&flipdimY<int>, 1, "flipdim y\n"},
                 {&flipdimZ<int>, 2, "flipZ\n"}};
    for (const Case& c : cases) {
        Vol3D<int> v;
        fillCoordinates(v, X, Y, Z);
        testing::internal::CaptureStdout();
        EXPECT_TRUE(c.flip(&v));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message);
        for (int z = 0; z < Z; ++z)
            for (int y = 0; y < Y; ++y)
                for (int x = 0; x < X; ++x) {
                    // The expected value is the code of the mirrored source voxel; for an x flip
                    // with X = 4, new x = 0 holds old x = 3.
                    int sx = c.axis == 0 ? X - 1 - x : x;
                    int sy = c.axis == 1 ? Y - 1 - y : y;
                    int sz = c.axis == 2 ? Z - 1 - z : z;
                    ASSERT_EQ(at(v, x, y, z), sx + 10 * sy + 100 * sz) << "axis " << c.axis;
                }
        // Only the flipped axis's size is checked, and it must read -1.0 afterwards.
        EXPECT_EQ(c.axis == 0 ? v.resx : c.axis == 1 ? v.resy : v.resz, -1.0f);
    }
}

TEST(Flips, SingleSliceStillNegatesSize)
{
    Vol3D<int> v;
    fillCoordinates(v, 2, 2, 1);
    v.resz = -1.5f;
    testing::internal::CaptureStdout();
    // With Z = 1 the voxels stay in place, yet the size is still negated and the message still
    // printed.
    flipdimZ(&v);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "flipZ\n");
    EXPECT_EQ(v.resz, 1.5f);
    // (1, 1, 0) keeps 1 + 10 = 11, because a single slice mirrors onto itself.
    EXPECT_EQ(at(v, 1, 1, 0), 11);
}

TEST(Flips, CompoundVoxelsMoveWhole)
{
    Vol3D<DSPoint> v;
    ASSERT_TRUE(v.setsize(2, 1, 1));
    v.data()[0] = DSPoint{1, 2, 3};
    v.data()[1] = DSPoint{4, 5, 6};
    // DSPoint voxels must move as whole structs: after the flip, element 0 holds every member of
    // the old element 1.
    flipdimX(&v);
    EXPECT_EQ(v.data()[0].x, 4);
    EXPECT_EQ(v.data()[0].z, 6);
    EXPECT_EQ(v.data()[1].y, 2);
}

// Bit k of a packed row lives in word k / 32 at position k % 32.
bool bitAt(const Vol3D<VBit>& v, int x, int y, int z)
{
    // A row of 37 bits takes 2 words of 32, and each row is padded to whole words, so row (y, z)
    // starts at word (z * Y + y) * words.
    const int64_t words = vbitWordsPerRow(v.dimX());
    const VBit* row = v.data() + (int64_t(z) * v.dimY() + y) * words;
    return (row[x / 32].word >> (x % 32)) & 1u;
}

TEST(Flips, BitVolumesFlipBitsWithinPackedRows)
{
    const int X = 37, Y = 3, Z = 2;
    Vol3D<VBit> v;
    ASSERT_TRUE(v.setsize(X, Y, Z));
    const int64_t words = vbitWordsPerRow(X);
    ASSERT_EQ(words, 2);
    // The pattern sets bits in both words of each row, so a wrong bit mapping in either word shows
    // up.
    auto expectedBit = [](int x, int y, int z) { return (x * 7 + y * 3 + z) % 5 == 0; };
    for (int z = 0; z < Z; ++z)
        for (int y = 0; y < Y; ++y) {
            VBit* row = v.data() + (int64_t(z) * Y + y) * words;
            row[0].word = 0;
            row[1].word = 0xFFFFFFE0u;  // padding bits past dimX stay as they are
            for (int x = 0; x < X; ++x)
                if (expectedBit(x, y, z))
                    row[x / 32].word |= 1u << (x % 32);
        }
    testing::internal::CaptureStdout();
    // Flipping all three axes maps (x, y, z) to (X-1-x, Y-1-y, Z-1-z), which the expected pattern
    // mirrors.
    flipdimX(&v);
    flipdimY(&v);
    flipdimZ(&v);
    // The flip messages are captured only to keep them out of the test log.
    testing::internal::GetCapturedStdout();
    for (int z = 0; z < Z; ++z)
        for (int y = 0; y < Y; ++y) {
            for (int x = 0; x < X; ++x)
                ASSERT_EQ(bitAt(v, x, y, z), expectedBit(X - 1 - x, Y - 1 - y, Z - 1 - z))
                    << x << "," << y << "," << z;
            // Bits 5 to 31 of the second word lie past x = 36 (32 + 5 = 37 bits in use) and must
            // come through the flips unchanged.
            EXPECT_EQ(v.data()[(int64_t(z) * Y + y) * words + 1].word & 0xFFFFFFE0u, 0xFFFFFFE0u);
        }
}

TEST(Rotations, EveryTurnMovesVoxelsAndSizesAsTabled)
{
    // All three dimensions differ, so a turn that mixes up the axes shows in the new sizes.
    const int X = 2, Y = 3, Z = 4;
    struct Case
    {
        bool (*turn)(Vol3D<int>&);
        int nx, ny, nz;
        // new position of old voxel (x, y, z)
        void (*dest)(int x, int y, int z, int& a, int& b, int& c);
        float rx, ry, rz;
    } cases[] = {
        {&rotPosXT<int>, X, Z, Y,
         [](int x, int y, int z, int& a, int& b, int& c) {
             // For a positive x turn, old (x, y, z) lands at (x, Z-1-z, y); for example, old (1,
             // 2, 0) with Z = 4 lands at (1, 3, 2).
             a = x;
             b = Z - 1 - z;
             c = y;
         },
         1, 3, 2},
        {&rotNegXT<int>, X, Z, Y,
         [](int x, int y, int z, int& a, int& b, int& c) {
             a = x;
             b = z;
             c = Y - 1 - y;
         },
         1, 3, 2},
        {&rotPosYT<int>, Z, Y, X,
         [](int x, int y, int z, int& a, int& b, int& c) {
             a = z;
             b = y;
             c = X - 1 - x;
         },
         3, 2, 1},
        {&rotNegYT<int>, Z, Y, X,
         [](int x, int y, int z, int& a, int& b, int& c) {
             a = Z - 1 - z;
             b = y;
             c = x;
         },
         3, 2, 1},
        {&rotPosZT<int>, Y, X, Z,
         [](int x, int y, int z, int& a, int& b, int& c) {
             a = y;
             b = X - 1 - x;
             c = z;
         },
         2, 1, 3},
        {&rotNegZT<int>, Y, X, Z,
         [](int x, int y, int z, int& a, int& b, int& c) {
             a = Y - 1 - y;
             b = x;
             c = z;
         },
         2, 1, 3},
    };
    for (const Case& c : cases) {
        Vol3D<int> v;
        fillCoordinates(v, X, Y, Z);
        v.resx = 1;
        v.resy = 2;
        v.resz = 3;
        v.description = "kept";
        ASSERT_TRUE(c.turn(v));
        EXPECT_EQ(v.dimX(), c.nx);
        EXPECT_EQ(v.dimY(), c.ny);
        EXPECT_EQ(v.dimZ(), c.nz);
        // A turn keeps the element count: 2 * 3 * 4 = 24 allocated before and after.
        EXPECT_EQ(v.allocated(), X * Y * Z);
        EXPECT_EQ(v.resx, c.rx);
        EXPECT_EQ(v.resy, c.ry);
        EXPECT_EQ(v.resz, c.rz);
        EXPECT_EQ(v.description, "kept");
        for (int z = 0; z < Z; ++z)
            for (int y = 0; y < Y; ++y)
                for (int x = 0; x < X; ++x) {
                    int a, b, cc;
                    c.dest(x, y, z, a, b, cc);
                    // All 24 codes are distinct, so finding each old voxel at its tabled
                    // destination checks the whole permutation.
                    ASSERT_EQ(at(v, a, b, cc), x + 10 * y + 100 * z);
                }
    }
}

TEST(Rotations, PositiveAndNegativeTurnsAreInverse)
{
    using Turn = bool (*)(Vol3D<int>&);
    const std::pair<Turn, Turn> pairs[] = {{&rotPosXT<int>, &rotNegXT<int>},
                                           {&rotPosYT<int>, &rotNegYT<int>},
                                           {&rotPosZT<int>, &rotNegZT<int>}};
    for (const auto& p : pairs) {
        Vol3D<int> v;
        fillCoordinates(v, 3, 4, 5);
        Vol3D<int> original;
        fillCoordinates(original, 3, 4, 5);
        ASSERT_TRUE(p.first(v));
        // A turn followed by its opposite must restore the dimensions and every one of the 3 * 4 *
        // 5 = 60 voxels in order.
        ASSERT_TRUE(p.second(v));
        ASSERT_EQ(v.dimX(), 3);
        ASSERT_EQ(v.dimZ(), 5);
        for (int i = 0; i < 60; ++i)
            ASSERT_EQ(v.data()[i], original.data()[i]);
    }
}

TEST(Rotations, PosZOfSmallVolume)
{
    Vol3D<unsigned char> v;
    ASSERT_TRUE(v.setsize(2, 3, 1));
    for (int i = 0; i < 6; ++i)
        v.data()[i] = uint8_t(i + 1);
    v.resx = 0.5f;
    v.resy = 4.0f;
    ASSERT_TRUE(rotPosZ(&v));
    // The 2 x 3 slice becomes 3 x 2, and the x and y sizes swap with it.
    EXPECT_EQ(v.dimX(), 3);
    EXPECT_EQ(v.dimY(), 2);
    EXPECT_EQ(v.resx, 4.0f);
    EXPECT_EQ(v.resy, 0.5f);
    EXPECT_EQ(v.data()[0 + 3 * 1], 1);  // old (0,0,0) lands at (0,1,0)
}

TEST(Rotations, DispatchersRefuseOtherTypesAndNull)
{
    Vol3D<float> f;
    ASSERT_TRUE(f.setsize(2, 2, 2));
    Vol3D<Tensor3x3<float>> t;
    ASSERT_TRUE(t.setsize(2, 2, 2));
    // The pointer dispatchers return false for float and tensor volumes and for null, and the
    // float volume keeps its dimensions.
    EXPECT_FALSE(rotPosX(&f));
    EXPECT_FALSE(rotPosX(&t));
    EXPECT_FALSE(rotPosX(nullptr));
    EXPECT_EQ(f.dimX(), 2);
    Vol3D<rgb8> colour;
    ASSERT_TRUE(colour.setsize(1, 2, 3));
    // rgb8 is an accepted type: a 1 x 2 x 3 volume turned about y has dimX 3.
    EXPECT_TRUE(rotNegY(&colour));
    EXPECT_EQ(colour.dimX(), 3);
}

TEST(Rotations, EmptyVolumeIsLeftAsItWas)
{
    Vol3D<short> v;
    v.resx = 2.0f;
    // A volume with no voxels is refused, and its sizes are not swapped.
    EXPECT_FALSE(rotPosYT(v));
    EXPECT_EQ(v.resx, 2.0f);
    EXPECT_EQ(v.allocated(), 0);
}

TEST(Rotations, CapacityBecomesTheElementCount)
{
    Vol3D<int> v;
    ASSERT_TRUE(v.setsize(10, 10, 10));
    ASSERT_TRUE(v.setsize(2, 3, 4));
    // Shrinking with setsize keeps the 1000-element buffer, so allocated reports the capacity, not
    // the 24 elements in use.
    ASSERT_EQ(v.allocated(), 1000);
    ASSERT_TRUE(rotPosXT(v));
    // The turn leaves a buffer of exactly the element count, so the spare capacity is gone.
    EXPECT_EQ(v.allocated(), 24);
}

}  // namespace

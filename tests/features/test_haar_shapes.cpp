// Haar filter shapes: splits per type, validity, the too-small rule, centre-surround boxes,
// cube records, mirroring, rescaling, rotations and window-size stepping.
#include "features/HaarFilter3D.h"
#include "features/HaarRotation.h"
#include "features/WQL_Size3D.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>
#include <vector>

namespace {

struct Box
{
    int x0, x1, y0, y1, z0, z1;
    float weight;
};

// Checks each inclusive bound and the weight, then checks that Size() equals the voxel count of
// the inclusive box; for example {3, 4, 2, 4, 1, 4} gives 2 * 3 * 4 = 24.
void ExpectCube(const HaarCube& c, const Box& b, const char* what)
{
    EXPECT_EQ(c.left, b.x0) << what;
    EXPECT_EQ(c.right, b.x1) << what;
    EXPECT_EQ(c.top, b.y0) << what;
    EXPECT_EQ(c.bottom, b.y1) << what;
    EXPECT_EQ(c.front, b.z0) << what;
    EXPECT_EQ(c.back, b.z1) << what;
    EXPECT_EQ(c.weight, b.weight) << what;
    EXPECT_EQ(c.Size(), (b.x1 - b.x0 + 1) * (b.y1 - b.y0 + 1) * (b.z1 - b.z0 + 1)) << what;
}

// The constructor takes width, height, depth in that order. Decrese subtracts from every side and
// stops at 0: 13, 12, 15 minus 2 gives 11, 10, 13, and minus 20 gives all zeros. A default size
// has MinLen 0.
TEST(WQLSize3D, MinLenAndDecrese)
{
    WQL_Size3D s(13, 12, 15);
    EXPECT_EQ(s.MinLen(), 12);
    s.Decrese(2);
    EXPECT_EQ(s.Width(), 11);
    EXPECT_EQ(s.Height(), 10);
    EXPECT_EQ(s.Depth(), 13);
    s.Decrese(20);
    EXPECT_EQ(s.Width(), 0);
    EXPECT_EQ(s.Height(), 0);
    EXPECT_EQ(s.Depth(), 0);
    WQL_Size3D fresh;
    EXPECT_EQ(fresh.MinLen(), 0);
}

TEST(HaarFilter3D, Type0AtAPosition)
{
    // Width 5 is split so that the -1 half gets the odd column: x 3..4 holds 2 columns and x 5..7
    // holds 3. The cube sizes are then 2 * 3 * 4 = 24 and 3 * 3 * 4 = 36.
    HaarFilter3D f(0, 1, 2, 3, 4, 3, 5);  // front 1, top 2, left 3, D 4, H 3, W 5
    ASSERT_EQ(f.valid, 1);
    ASSERT_EQ(f.NumCubes(), 2);
    ExpectCube(f.Cube(0), {3, 4, 2, 4, 1, 4, 1.0f}, "cube 0");
    ExpectCube(f.Cube(1), {5, 7, 2, 4, 1, 4, -1.0f}, "cube 1");
    EXPECT_EQ(f.Cube(0).Size(), 24);
    EXPECT_EQ(f.Cube(1).Size(), 36);
    EXPECT_EQ(f.IsTooSmall(), 0);
    EXPECT_EQ(f.front, 1);
    EXPECT_EQ(f.top, 2);
    EXPECT_EQ(f.left, 3);
    EXPECT_EQ(f.depth, 4);
    EXPECT_EQ(f.height, 3);
    EXPECT_EQ(f.width, 5);
}

// Every type at the origin with D 6, H 5, W 6: the cubes in array order.
TEST(HaarFilter3D, EveryTypeSplitsAsTabled)
{
    struct Case
    {
        int type;
        std::vector<Box> cubes;
    };
    // These are the inclusive last indices of a window with W 6, H 5, D 6, so X = 5, Y = 4, Z = 5.
    const int X = 5, Y = 4, Z = 5;  // last indices
    // Types 0-2 halve along x, y and z. Types 3-5 cut into thirds whose middle part weighs -2.
    // Types 6-8 make signed quadrants in two axes. Type 9 is one box. On an odd side (H 5) the
    // later parts get the extra rows: halves 0..1 and 2..4, thirds 0..0, 1..2 and 3..4.
    const Case cases[] = {
        {0, {{0, 2, 0, Y, 0, Z, 1}, {3, X, 0, Y, 0, Z, -1}}},
        {1, {{0, X, 0, 1, 0, Z, 1}, {0, X, 2, Y, 0, Z, -1}}},
        {2, {{0, X, 0, Y, 0, 2, 1}, {0, X, 0, Y, 3, Z, -1}}},
        {3, {{0, 1, 0, Y, 0, Z, 1}, {2, 3, 0, Y, 0, Z, -2}, {4, X, 0, Y, 0, Z, 1}}},
        {4, {{0, X, 0, 0, 0, Z, 1}, {0, X, 1, 2, 0, Z, -2}, {0, X, 3, Y, 0, Z, 1}}},
        {5, {{0, X, 0, Y, 0, 1, 1}, {0, X, 0, Y, 2, 3, -2}, {0, X, 0, Y, 4, Z, 1}}},
        {6,
         {{0, 2, 0, 1, 0, Z, 1},
          {3, X, 0, 1, 0, Z, -1},
          {0, 2, 2, Y, 0, Z, -1},
          {3, X, 2, Y, 0, Z, 1}}},
        {7,
         {{0, X, 0, 1, 0, 2, 1},
          {0, X, 2, Y, 0, 2, -1},
          {0, X, 0, 1, 3, Z, -1},
          {0, X, 2, Y, 3, Z, 1}}},
        {8,
         {{0, 2, 0, Y, 0, 2, 1},
          {0, 2, 0, Y, 3, Z, -1},
          {3, X, 0, Y, 0, 2, -1},
          {3, X, 0, Y, 3, Z, 1}}},
        {9, {{0, X, 0, Y, 0, Z, 1}}},
    };
    for (const Case& c : cases) {
        HaarFilter3D f(static_cast<char>(c.type), 0, 0, 0, 6, 5, 6);
        ASSERT_EQ(f.valid, 1) << "type " << c.type;
        ASSERT_EQ(f.NumCubes(), static_cast<int>(c.cubes.size())) << "type " << c.type;
        for (size_t i = 0; i < c.cubes.size(); ++i) {
            std::string what = "type " + std::to_string(c.type) + " cube " + std::to_string(i);
            ExpectCube(f.Cube(static_cast<int>(i)), c.cubes[i], what.c_str());
        }
        EXPECT_EQ(f.IsTooSmall(), 0) << "type " << c.type;
    }
}

TEST(HaarFilter3D, ValidityAndTooSmallTable)
{
    struct Case
    {
        int type, d, h, w;
        int valid, tooSmall;
    };
    // Each row lists type, D, H, W, then the expected valid and tooSmall flags. An unbuilt filter
    // always reports too small. A built one reports too small when a compared part is a single
    // voxel thick.
    const Case cases[] = {
        {0, 3, 3, 2, 1, 1},  // halves one voxel thick
        {0, 3, 3, 1, 0, 1},  // not built
        {0, 3, 3, 3, 1, 0},  // halves 0..0 and 1..2
        {3, 3, 3, 3, 1, 1},  // thirds one voxel thick
        {3, 3, 3, 4, 1, 1},  // thirds 0..0, 1..1, 2..3
        {3, 3, 3, 2, 0, 1}, {4, 2, 3, 3, 1, 1},  {4, 2, 2, 3, 0, 1},
        {5, 6, 1, 1, 1, 0}, {6, 3, 1, 4, 0, 1},  // needs two rows
        {6, 3, 2, 2, 1, 1},                      // four one-voxel columns
        {6, 3, 2, 4, 1, 0},                      // only cubes 0 and 1 (split along x) are compared
        {7, 1, 2, 3, 0, 1}, {8, 2, 3, 1, 0, 1},  {9, 1, 1, 1, 1, 0},  // a box is never too small
        {9, 7, 2, 9, 1, 0}, {10, 9, 9, 9, 0, 1},  // centre-surround cannot come from the constructor
    };
    for (const Case& c : cases) {
        HaarFilter3D f(static_cast<char>(c.type), 0, 0, 0, c.d, c.h, c.w);
        EXPECT_EQ(f.valid, c.valid) << "type " << c.type << " " << c.d << "x" << c.h << "x" << c.w;
        EXPECT_EQ(f.IsTooSmall(), c.tooSmall)
            << "type " << c.type << " " << c.d << "x" << c.h << "x" << c.w;
        if (c.valid == 0 && c.type != 10) {
            EXPECT_EQ(f.NumCubes(), 0);
        }
    }
    // Type 10 passed to the constructor gives neither cubes nor validity; only CreateSpecial makes
    // it.
    HaarFilter3D special(10, 0, 0, 0, 9, 9, 9);
    EXPECT_EQ(special.NumCubes(), 0);
}

TEST(HaarFilter3D, ThirdsOfWidthSix)
{
    // Six columns give three thirds of two columns each, and the middle third carries weight -2.
    HaarFilter3D f(3, 0, 0, 0, 2, 2, 6);
    ASSERT_EQ(f.NumCubes(), 3);
    ExpectCube(f.Cube(0), {0, 1, 0, 1, 0, 1, 1}, "first");
    ExpectCube(f.Cube(1), {2, 3, 0, 1, 0, 1, -2}, "middle");
    ExpectCube(f.Cube(2), {4, 5, 0, 1, 0, 1, 1}, "last");
}

TEST(HaarFilter3D, CentreSurround)
{
    HaarFilter3D f;
    // The arguments are the position (z 1, y 2, x 3), the window D, H, W of 9, and the inner size
    // of 5. The inner box starts at margin (9 - 5) / 2 = 2, and the whole box keeps weight 1.
    EXPECT_EQ(f.CreateSpecial(1, 2, 3, 9, 9, 9, 5, 5, 5), 1);
    EXPECT_EQ(f.type, 10);
    ASSERT_EQ(f.NumCubes(), 2);
    ExpectCube(f.Cube(0), {3, 11, 2, 10, 1, 9, 1}, "whole");
    ExpectCube(f.Cube(1), {5, 9, 4, 8, 3, 7, -2}, "inner");  // 2..6 shifted by the position
    EXPECT_EQ(f.IsTooSmall(), 0);

    HaarFilter3D narrow;
    // An inner box of 7 in a window of 9 is still built but flagged too small.
    EXPECT_EQ(narrow.CreateSpecial(0, 0, 0, 9, 9, 9, 7, 7, 7), 1);
    EXPECT_EQ(narrow.IsTooSmall(), 1);  // margin 2 < 4

    HaarFilter3D none;
    // An inner box of 8 in a window of 9 is refused. The call returns 0 and leaves the filter
    // invalid and empty.
    EXPECT_EQ(none.CreateSpecial(0, 0, 0, 9, 9, 9, 8, 8, 8), 0);
    EXPECT_EQ(none.valid, 0);
    EXPECT_EQ(none.NumCubes(), 0);
    EXPECT_EQ(none.IsTooSmall(), 1);

    // An odd margin puts the extra voxel after the inner box.
    HaarFilter3D odd;
    // With margin 12 - 7 = 5, the inner box starts at 5 / 2 = 2 and ends at 8, leaving 3 voxels
    // after it.
    ASSERT_EQ(odd.CreateSpecial(0, 0, 0, 12, 12, 12, 7, 7, 7), 1);
    ExpectCube(odd.Cube(1), {2, 8, 2, 8, 2, 8, -2}, "odd margin");
}

TEST(HaarFilter3D, AssignmentCopiesAllButId)
{
    // Assignment takes type, validity and cubes from the source but keeps the target's own id.
    // Self-assignment must keep the cubes intact.
    HaarFilter3D a(6, 1, 1, 1, 4, 4, 4);
    a.SetId(7);
    HaarFilter3D b(9, 0, 0, 0, 2, 2, 2);
    b.SetId(3);
    b = a;
    EXPECT_EQ(b.id, 3);
    EXPECT_EQ(b.type, 6);
    EXPECT_EQ(b.valid, 1);
    ASSERT_EQ(b.NumCubes(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(b.Cube(i).left, a.Cube(i).left);
        EXPECT_EQ(b.Cube(i).back, a.Cube(i).back);
        EXPECT_EQ(b.Cube(i).weight, a.Cube(i).weight);
    }
    b = b;
    EXPECT_EQ(b.NumCubes(), 4);
    // SetId keeps only the low 16 bits, so 0x12345 becomes 0x2345.
    b.SetId(0x12345);
    EXPECT_EQ(b.id, 0x2345);  // low 16 bits
}

TEST(HaarFilter3D, CreateCubesKeepsSameCount)
{
    HaarFilter3D f(0, 0, 0, 0, 2, 2, 4);
    // When CreateCubes is asked for the current count, the array pointer and the valid flag stay
    // the same. A different count reallocates and clears valid. Free releases the array and nulls
    // the pointer.
    const HaarCube* before = f._m_p_cubes;
    f.CreateCubes(2);
    EXPECT_EQ(f._m_p_cubes, before);
    EXPECT_EQ(f.valid, 1);
    f.CreateCubes(3);
    EXPECT_EQ(f.NumCubes(), 3);
    EXPECT_EQ(f.valid, 0);  // a new array starts invalid
    f.Free();
    EXPECT_EQ(f.NumCubes(), 0);
    EXPECT_EQ(f._m_p_cubes, nullptr);
}

TEST(HaarFilter3D, SetNumCubesWeights)
{
    struct Case
    {
        int n;
        std::vector<float> weights;
    };
    // Weights follow the requested count: 1 gives {1} and 2 gives {1, -2}. A request for 3 yields
    // only two cubes, and 4 yields three cubes {1, -2, -2}.
    const Case cases[] = {{1, {1}}, {2, {1, -2}}, {3, {1, -2}}, {4, {1, -2, -2}}};
    for (const Case& c : cases) {
        HaarFilter3D f;
        f.SetNumCubes(c.n, 0);
        ASSERT_EQ(f.NumCubes(), static_cast<int>(c.weights.size())) << c.n;
        for (size_t i = 0; i < c.weights.size(); ++i)
            EXPECT_EQ(f.Cube(static_cast<int>(i)).weight, c.weights[i]) << c.n;
    }
    HaarFilter3D g(9, 0, 0, 0, 2, 2, 2);
    g.SetNumCubes(5, 0);
    // On a built type-9 filter, asking for 5 cubes leaves the single cube in place.
    EXPECT_EQ(g.NumCubes(), 1);
}

TEST(HaarCube, RecordIsEighteenLittleEndianBytes)
{
    HaarCube c;
    c.SetBounds(-2, 3, 4, 258, 5, 6);  // left -2, top 3, front 4, right 258, bottom 5, back 6
    c.weight = -2.0f;
    c.ComputeSize();
    std::ostringstream out;
    c.Save(out);
    const std::string bytes = out.str();
    // A saved cube takes exactly 18 bytes.
    ASSERT_EQ(bytes.size(), 18u);
    const unsigned char expected[18] = {0xfe, 0xff, 0x02, 0x01, 0x03, 0x00, 0x05, 0x00, 0x04,
                                        0x00, 0x06, 0x00, 0x00, 0x00, 0x00, 0xc0, 0x00, 0x00};
    // size = 261 * 3 * 3 = 2349 = 0x092d
    unsigned char want[18];
    std::memcpy(want, expected, 18);
    // The last two bytes hold the voxel count 2349 (0x092d), low byte first.
    want[16] = 0x2d;
    want[17] = 0x09;
    for (int i = 0; i < 18; ++i)
        EXPECT_EQ(static_cast<unsigned char>(bytes[static_cast<size_t>(i)]), want[i])
            << "byte " << i;

    std::istringstream in(bytes);
    HaarCube back;
    // Loading reads back every bound, the weight and the stored count 2349.
    back.Load(in);
    EXPECT_FALSE(in.fail());
    EXPECT_EQ(back.left, -2);
    EXPECT_EQ(back.right, 258);
    EXPECT_EQ(back.top, 3);
    EXPECT_EQ(back.bottom, 5);
    EXPECT_EQ(back.front, 4);
    EXPECT_EQ(back.back, 6);
    EXPECT_EQ(back.weight, -2.0f);
    EXPECT_EQ(back.Size(), 2349);

    // A stream one byte short fails, and the cube's earlier bounds survive unchanged.
    std::istringstream shortIn(bytes.substr(0, 17));
    HaarCube untouched;
    untouched.SetBounds(1, 1, 1, 1, 1, 1);
    untouched.Load(shortIn);
    EXPECT_TRUE(shortIn.fail());
    EXPECT_EQ(untouched.left, 1);
    EXPECT_EQ(untouched.right, 1);
}

TEST(HaarCube, EightCornersAndEmptySize)
{
    HaarCube c;
    c.SetBounds(2, 3, 4, 5, 6, 7);
    Point3D<short> p[8];
    // With bounds left 2, top 3, front 4, right 5, bottom 6, back 7, each corner takes either the
    // low bound minus one (1, 2, 3) or the high bound (5, 6, 7). The corners come in the order:
    // all low; x, y, z high alone; then xy, yz, xz; then all high.
    c.Get8Corners(p);
    const short want[8][3] = {{1, 2, 3}, {5, 2, 3}, {1, 6, 3}, {1, 2, 7},
                              {5, 6, 3}, {1, 6, 7}, {5, 2, 7}, {5, 6, 7}};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(p[i].x(), want[i][0]) << i;
        EXPECT_EQ(p[i].y(), want[i][1]) << i;
        EXPECT_EQ(p[i].z(), want[i][2]) << i;
    }
    // When left 3 lies past right 2 the box is empty, so ComputeSize gives 0 rather than a
    // negative count.
    c.SetBounds(3, 0, 0, 2, 0, 0);
    c.ComputeSize();
    EXPECT_EQ(c.Size(), 0);
    // A box larger than 16 bits keeps its count.
    c.SetBounds(0, 0, 0, 32, 32, 32);
    c.ComputeSize();
    // 33^3 = 35937 is more than a 16-bit value holds, yet Size reports it whole.
    EXPECT_EQ(c.Size(), 33 * 33 * 33);
}

TEST(HaarFilter3D, FlipoverMirrorsTheWindow)
{
    HaarFilter3D box(9, 0, 0, 0, 5, 5, 5);
    // Mirroring maps x to W - 1 - x inside the window, so a box that fills the window stays where
    // it is.
    box.Flipover(5, 5, 5);
    ExpectCube(box.Cube(0), {0, 4, 0, 4, 0, 4, 1}, "box");

    HaarFilter3D halves(0, 0, 0, 0, 3, 3, 4);
    // In a window of W 4, cube 0 at x 0..1 moves to 2..3 and cube 1 moves the other way. The
    // filter's own front and width do not change.
    halves.Flipover(3, 3, 4);
    ExpectCube(halves.Cube(0), {2, 3, 0, 2, 0, 2, 1}, "+1 half moves high");
    ExpectCube(halves.Cube(1), {0, 1, 0, 2, 0, 2, -1}, "-1 half moves low");
    EXPECT_EQ(halves.front, 0);
    EXPECT_EQ(halves.width, 4);
}

TEST(HaarFilter3D, ResizeRebuildsOrScales)
{
    HaarFilter3D f(0, 1, 1, 1, 4, 4, 4);
    // The scales apply to z, y, x. Front 1 -> 2 and depth 4 -> 8, while left 1 * 0.5 rounds to 1
    // and width 4 -> 2. A return of 1 means the cubes were rebuilt by splitting the new window, so
    // the +1 half is the single column x 1.
    EXPECT_EQ(f.Resize(2.0, 2.0, 0.5), 1);
    EXPECT_EQ(f.front, 2);
    EXPECT_EQ(f.left, 1);  // IntClose(0.5) = 1
    EXPECT_EQ(f.width, 2);
    EXPECT_EQ(f.depth, 8);
    ExpectCube(f.Cube(0), {1, 1, 2, 9, 2, 9, 1}, "rebuilt half");

    HaarFilter3D s;
    ASSERT_EQ(s.CreateSpecial(0, 0, 0, 9, 9, 9, 5, 5, 5), 1);
    // For centre-surround the return is 2, and the stored cubes are scaled rather than rebuilt.
    // Depth becomes 18 and the inner z range 2..6 becomes 4..12, while x and y stay the same.
    EXPECT_EQ(s.Resize(2.0, 1.0, 1.0), 2);
    EXPECT_EQ(s.depth, 18);
    ExpectCube(s.Cube(1), {2, 6, 2, 6, 4, 12, -2}, "scaled inner");
}

TEST(HaarRotation, MatricesAndInverse)
{
    Matrix<double> R, Rinv;
    double zero[3] = {0, 0, 0};
    // Zero angles give identity matrices for both the rotation and its inverse.
    ComputeRotationMatrix(R, Rinv, zero);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            EXPECT_DOUBLE_EQ(R(i, j), i == j ? 1.0 : 0.0);
            EXPECT_DOUBLE_EQ(Rinv(i, j), i == j ? 1.0 : 0.0);
        }
    double angles[3] = {0.3, -1.1, 2.0};
    ComputeRotationMatrix(R, Rinv, angles);
    // For any angles the product of the matrix and its inverse should be identity to within 1e-12.
    Matrix<double> I = R * Rinv;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(I(i, j), i == j ? 1.0 : 0.0, 1e-12);

    // A quarter turn about x (angle 0 turns the y-z plane): y -> -z... check one column.
    double quarter[3] = {M_PI / 2, 0, 0};
    ComputeRotationMatrix(R, Rinv, quarter);
    Point3D<float> in(0, 1, 0), out;
    // A quarter turn on the first angle carries (0, 1, 0) to (0, 0, -1).
    ComputeRoatedPos(R, out, in);
    EXPECT_NEAR(out.x(), 0.0f, 1e-6);
    EXPECT_NEAR(out.y(), 0.0f, 1e-6);
    EXPECT_NEAR(out.z(), -1.0f, 1e-6);

    Matrix<double> B, Binv;
    Point3D<float> dir(0.2f, 0.5f, 0.8f);
    // When the same direction is passed twice and the angle is 0, the base rotation is the
    // identity.
    ComputeRotationMatrixWithBase(B, Binv, dir, dir, 0.0f);
    Matrix<double> id = B * Binv;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            EXPECT_NEAR(B(i, j), i == j ? 1.0 : 0.0, 1e-6);
            EXPECT_NEAR(id(i, j), i == j ? 1.0 : 0.0, 1e-12);
        }
}

TEST(HaarRotation, TransformAllHaarKeepsTheWindowAtTheOrigin)
{
    // A half turn about z maps x -> -x, y -> -y: the shifted window is mirrored in x and y.
    double angles[3] = {0, 0, M_PI};
    Matrix<double> R, Rinv;
    ComputeRotationMatrix(R, Rinv, angles);
    std::vector<HaarFilter3D*> bank;
    bank.push_back(new HaarFilter3D(0, 0, 0, 0, 2, 3, 4));
    bank.push_back(nullptr);
    // The size is given as width 4, height 3, depth 2, matching the filter's window. The bank also
    // holds a null pointer, which the call has to pass over. Mirroring x in a width of 4 swaps
    // 0..1 and 2..3, and the full y and z ranges stay the same.
    TransformAllHaar(bank, WQL_Size3D(4, 3, 2), R);
    ExpectCube(bank[0]->Cube(0), {2, 3, 0, 2, 0, 1, 1}, "low half moves high");
    ExpectCube(bank[0]->Cube(1), {0, 1, 0, 2, 0, 1, -1}, "high half moves low");
    // The bank holds raw pointers, so the test frees the one filter it allocated.
    delete bank[0];
}

}  // namespace

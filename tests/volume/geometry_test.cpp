// Where a grid lies in the world: the spatial fields of NIfTI-1 headers read and written byte
// for byte, the voxel-to-world map, and rearrangements of voxel axes (flips, turns, any
// permutation) that keep every voxel's world position.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <sstream>
#include <vector>

#include "HeaderFixtures.h"
#include "VolumeTestSupport.h"
#include "tests/support/WrittenPlacements.h"
#include "vol3d/flips.h"
#include "vol3d/vol3dquery.h"
#include "vol3d/volumeloader.h"

using namespace voltest;

namespace {

// An oblique placement: a quaternion form rotated about a tilted axis with a mirrored third
// axis, and an affine form that differs from it, so a test sees which one is used.
VolumeGeometry obliqueGeometry()
{
    VolumeGeometry g;
    g.known = true;
    g.qformCode = 1;
    g.sformCode = 2;
    g.quatern[0] = 0.1f;
    g.quatern[1] = -0.2f;
    g.quatern[2] = 0.3f;
    g.qoffset[0] = -90.5f;
    g.qoffset[1] = 12.25f;
    g.qoffset[2] = 40.0f;
    g.qfac = -1.0f;
    const float srow[3][4] = {
        {1.9f, 0.3f, -0.1f, -80.0f}, {-0.2f, 2.1f, 0.4f, -110.0f}, {0.05f, -0.3f, 2.5f, -60.0f}};
    std::memcpy(g.srow, srow, sizeof srow);
    g.xyztUnits = 10;  // millimetres and seconds
    return g;
}

// World position of voxel (i, j, k).
std::vector<double> worldOf(const VolumeGeometry& g, const float res[3], double i, double j,
                            double k)
{
    double m[3][4];
    EXPECT_TRUE(voxelToWorld(g, res, m));
    std::vector<double> w(3);
    for (int row = 0; row < 3; ++row)
        w[row] = m[row][0] * i + m[row][1] * j + m[row][2] * k + m[row][3];
    return w;
}

// The same geometry read through its quaternion form only.
VolumeGeometry quaternionOnly(VolumeGeometry g)
{
    g.sformCode = 0;
    return g;
}

void expectNear(const std::vector<double>& a, const std::vector<double>& b, const std::string& what)
{
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(a[i], b[i], 2e-4) << what << " coordinate " << i;
}

// The NIfTI-1 bytes of a 3 x 2 x 2 float volume with the spatial fields of `g`.
Bytes niftiWithGeometry(const VolumeGeometry& g, bool bigEndian)
{
    HeaderSpec spec;
    spec.dims[0] = 3;
    spec.dims[1] = 2;
    spec.dims[2] = 2;
    spec.datatype = 16;
    spec.bitpix = 32;
    spec.pixdim[0] = 1.5f;
    spec.pixdim[1] = 2.0f;
    spec.pixdim[2] = 2.5f;
    spec.bigEndian = bigEndian;
    Bytes h = niftiHeader(spec);
    putFloat(h, 76, g.qfac, bigEndian);
    h[123] = g.xyztUnits;
    put16(h, 252, uint16_t(g.qformCode), bigEndian);
    put16(h, 254, uint16_t(g.sformCode), bigEndian);
    for (int i = 0; i < 3; ++i) {
        putFloat(h, 256 + 4 * i, g.quatern[i], bigEndian);
        putFloat(h, 268 + 4 * i, g.qoffset[i], bigEndian);
    }
    for (int row = 0; row < 3; ++row)
        for (int i = 0; i < 4; ++i)
            putFloat(h, 280 + 16 * row + 4 * i, g.srow[row][i], bigEndian);
    for (int v = 0; v < 12; ++v)
        for (int b = 0; b < 4; ++b)
            h.push_back(static_cast<unsigned char>(v * 7 + b));
    return h;
}

void expectSameGeometry(const VolumeGeometry& a, const VolumeGeometry& b)
{
    EXPECT_EQ(a.known, b.known);
    EXPECT_EQ(a.qformCode, b.qformCode);
    EXPECT_EQ(a.sformCode, b.sformCode);
    EXPECT_EQ(a.qfac, b.qfac);
    EXPECT_EQ(a.xyztUnits, b.xyztUnits);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(a.quatern[i], b.quatern[i]) << i;
        EXPECT_EQ(a.qoffset[i], b.qoffset[i]) << i;
        for (int j = 0; j < 4; ++j)
            EXPECT_EQ(a.srow[i][j], b.srow[i][j]) << i << j;
    }
}

TEST(Geometry, NiftiSpatialFieldsAreReadInEitherByteOrderAndWrittenBack)
{
    TempDir dir;
    const VolumeGeometry g = obliqueGeometry();
    for (bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian ? "big-endian" : "little-endian");
        const Bytes file = niftiWithGeometry(g, bigEndian);
        writeBytes(dir.file("in.nii"), file);
        Vol3DQuery query;
        ASSERT_TRUE(query.query(dir.file("in.nii")));
        expectSameGeometry(query.geometry, g);
        Vol3D<float> v;
        ASSERT_TRUE(v.read(dir.file("in.nii"), KERV::Undetermined));
        expectSameGeometry(v.geometry, g);

        ASSERT_TRUE(v.write(dir.file("out.nii")));
        const Bytes out = readBytes(dir.file("out.nii"));
        const Bytes native = niftiWithGeometry(g, false);
        ASSERT_EQ(out.size(), native.size());
        // pixdim[0], the units byte and every field from qform_code to srow_z.
        EXPECT_EQ(getFloat(out, 76), g.qfac);
        EXPECT_EQ(out[123], g.xyztUnits);
        EXPECT_TRUE(std::equal(out.begin() + 252, out.begin() + 328, native.begin() + 252));
    }
}

TEST(Geometry, OtherFormatsPlaceTheGridNowhereAndWriteThePlainAffine)
{
    TempDir dir;
    Vol3D<short> v;
    ASSERT_TRUE(v.setsize(2, 2, 2));
    std::fill(v.data(), v.data() + 8, short(3));
    v.geometry = obliqueGeometry();
    ASSERT_TRUE(v.write(dir.file("pair.img")));
    Vol3D<short> back;
    ASSERT_TRUE(back.read(dir.file("pair.img"), KERV::Undetermined));
    EXPECT_FALSE(back.geometry.known);
    const float res[3] = {1, 1, 1};
    double m[3][4];
    EXPECT_FALSE(voxelToWorld(back.geometry, res, m));

    // Reading a NIfTI file and then an Analyze pair into one volume forgets the first placement.
    v.resx = 2.0f;
    ASSERT_TRUE(v.write(dir.file("placed.nii")));
    ASSERT_TRUE(back.read(dir.file("placed.nii"), KERV::Undetermined));
    EXPECT_TRUE(back.geometry.known);
    ASSERT_TRUE(back.read(dir.file("pair.img"), KERV::Undetermined));
    EXPECT_FALSE(back.geometry.known);
}

TEST(Geometry, VoxelToWorldPrefersTheAffineRowsThenTheQuaternion)
{
    const float res[3] = {2.0f, 3.0f, 4.0f};
    VolumeGeometry g;
    g.known = true;
    g.qformCode = 1;
    g.quatern[2] = float(std::sqrt(0.5));  // 90 degrees about z: x goes to y, y to -x
    g.qoffset[0] = 10.0f;
    g.qoffset[1] = 20.0f;
    g.qoffset[2] = 30.0f;
    g.qfac = -1.0f;  // the third axis points down
    expectNear(worldOf(g, res, 1, 0, 0), {10.0, 22.0, 30.0}, "x step");
    expectNear(worldOf(g, res, 0, 1, 0), {7.0, 20.0, 30.0}, "y step");
    expectNear(worldOf(g, res, 0, 0, 1), {10.0, 20.0, 26.0}, "z step");
    float negative[3] = {-2.0f, 3.0f, 4.0f};  // sizes count by their magnitude
    expectNear(worldOf(g, negative, 1, 0, 0), {10.0, 22.0, 30.0}, "negative size");

    g.sformCode = 3;
    const float srow[3][4] = {{0, 0, 5, 1}, {0, 6, 0, 2}, {7, 0, 0, 3}};
    std::memcpy(g.srow, srow, sizeof srow);
    expectNear(worldOf(g, res, 1, 1, 1), {6.0, 8.0, 10.0}, "affine rows");

    double m[3][4];
    g.sformCode = 0;
    g.qformCode = 0;
    EXPECT_FALSE(voxelToWorld(g, res, m));  // the header says nothing about placement
    g.sformCode = 1;
    g.srow[1][1] = 0.0f;  // an axis that goes nowhere
    EXPECT_FALSE(voxelToWorld(g, res, m));
    g.srow[1][1] = std::nanf("");
    EXPECT_FALSE(voxelToWorld(g, res, m));
    g.known = false;
    g.srow[1][1] = 6.0f;
    EXPECT_FALSE(voxelToWorld(g, res, m));
}

// Old index of new voxel `n` of a rearrangement of a grid with dimensions `dims`.
std::vector<int> oldIndex(const AxisRearrangement& r, const int dims[3], const int n[3])
{
    std::vector<int> old(3);
    for (int k = 0; k < 3; ++k)
        old[r.from[k]] = r.reversed[k] ? dims[r.from[k]] - 1 - n[k] : n[k];
    return old;
}

TEST(Geometry, RearrangedGeometryKeepsEveryVoxelInPlace)
{
    ASSERT_EQ(allAxisRearrangements().size(), 48u);
    EXPECT_TRUE(allAxisRearrangements()[0].isIdentity());
    const int dims[3] = {7, 5, 9};
    const float res[3] = {1.5f, 2.0f, 2.5f};
    const VolumeGeometry g = obliqueGeometry();
    for (const AxisRearrangement& r : allAxisRearrangements()) {
        std::ostringstream name;
        name << r.from[0] << r.from[1] << r.from[2] << " " << r.reversed[0] << r.reversed[1]
             << r.reversed[2];
        SCOPED_TRACE(name.str());
        const VolumeGeometry moved = rearrangedGeometry(g, r, dims, res);
        EXPECT_EQ(moved.qformCode, g.qformCode);
        EXPECT_EQ(moved.sformCode, g.sformCode);
        EXPECT_EQ(moved.xyztUnits, g.xyztUnits);
        EXPECT_TRUE(moved.qfac == 1.0f || moved.qfac == -1.0f);
        float newRes[3];
        r.apply(res, newRes);
        int newDims[3];
        r.apply(dims, newDims);
        for (const auto& n : {std::vector<int>{0, 0, 0}, std::vector<int>{newDims[0] - 1, 1, 2},
                              std::vector<int>{2, newDims[1] - 1, newDims[2] - 1}}) {
            const std::vector<int> o = oldIndex(r, dims, n.data());
            expectNear(worldOf(moved, newRes, n[0], n[1], n[2]), worldOf(g, res, o[0], o[1], o[2]),
                       "affine rows");
            expectNear(worldOf(quaternionOnly(moved), newRes, n[0], n[1], n[2]),
                       worldOf(quaternionOnly(g), res, o[0], o[1], o[2]), "quaternion");
        }
        const VolumeGeometry back = rearrangedGeometry(moved, r.inverse(), newDims, newRes);
        expectNear(worldOf(back, res, 3, 4, 5), worldOf(g, res, 3, 4, 5), "round trip");
    }
    EXPECT_FALSE(rearrangedGeometry(VolumeGeometry(), allAxisRearrangements()[5], dims, res).known);
}

// A rearranged map puts every new voxel where the old voxel it holds lay, for each of the 48
// rearrangements; it is the map of the rearranged geometry.
TEST(Geometry, RearrangedMapsFollowTheirVoxels)
{
    const int dims[3] = {7, 5, 9};
    const float res[3] = {1.5f, 2.0f, 2.5f};
    const VolumeGeometry g = obliqueGeometry();
    double map[3][4];
    ASSERT_TRUE(voxelToWorld(g, res, map));
    for (const AxisRearrangement& r : allAxisRearrangements()) {
        double moved[3][4], expected[3][4];
        rearrangedMap(map, r, dims, moved);
        float newRes[3];
        r.apply(res, newRes);
        ASSERT_TRUE(voxelToWorld(rearrangedGeometry(g, r, dims, res), newRes, expected));
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 4; ++col)
                EXPECT_NEAR(moved[row][col], expected[row][col], 1e-4) << row << " " << col;
    }
}

// Without a transform a grid lies as readers of Analyze files place it: x pointing the other way,
// the magnitudes of the voxel sizes (no sign is taken from them), the originator's voxel (counted
// from 1) or else the centre at the origin; with one, where the transform places it.
TEST(Geometry, StoredGridsLieWhereReadersOfTheirFormatPlaceThem)
{
    const int dims[3] = {10, 9, 8};
    const float res[3] = {-2.0f, 3.0f, 1.5f};
    double map[3][4];
    VolumeGeometry analyze;
    ASSERT_TRUE(storedGridToWorld(analyze, res, dims, map));
    const double centred[3][4] = {{-2, 0, 0, 9}, {0, 3, 0, -12}, {0, 0, 1.5, -5.25}};
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 4; ++col)
            EXPECT_DOUBLE_EQ(map[row][col], centred[row][col]) << row << " " << col;
    analyze.originator[0] = 3;
    analyze.originator[1] = 1;
    analyze.originator[2] = -2;
    ASSERT_TRUE(storedGridToWorld(analyze, res, dims, map));
    EXPECT_DOUBLE_EQ(map[0][3], 4.0);
    EXPECT_DOUBLE_EQ(map[1][3], 0.0);
    EXPECT_DOUBLE_EQ(map[2][3], 4.5);
    VolumeGeometry codes0;
    codes0.known = true;
    ASSERT_TRUE(storedGridToWorld(codes0, res, dims, map));
    EXPECT_DOUBLE_EQ(map[0][3], 9.0);
    const VolumeGeometry oblique = obliqueGeometry();
    double transform[3][4];
    ASSERT_TRUE(storedGridToWorld(oblique, res, dims, map));
    ASSERT_TRUE(voxelToWorld(oblique, res, transform));
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 4; ++col)
            EXPECT_EQ(map[row][col], transform[row][col]);
}

// The slack a header's precision leaves grows with the grid, and a quaternion whose first
// component is near 0 (a half turn), computed from the other three, leaves more.
TEST(Geometry, PlacementSlackFollowsTheHeadersPrecision)
{
    const int dims[3] = {100, 100, 100};
    const float res[3] = {1.0f, 1.0f, 1.0f};
    VolumeGeometry sform;
    sform.known = true;
    sform.sformCode = 1;
    const float rows[3][4] = {{1, 0, 0, -50}, {0, 1, 0, -50}, {0, 0, 1, -50}};
    std::memcpy(sform.srow, rows, sizeof rows);
    double map[3][4];
    ASSERT_TRUE(storedGridToWorld(sform, res, dims, map));
    const double sformSlack = placementSlack(sform, dims, map);
    EXPECT_GT(sformSlack, 0.0);
    EXPECT_LT(sformSlack, 0.02);  // 0.0001 mm per voxel along the longest axis, and rounding
    VolumeGeometry halfTurn;
    halfTurn.known = true;
    halfTurn.qformCode = 1;
    halfTurn.quatern[0] = 0.70710677f;  // about (1, 1, 0): a is what the rounding leaves
    halfTurn.quatern[1] = 0.70710677f;
    ASSERT_TRUE(storedGridToWorld(halfTurn, res, dims, map));
    EXPECT_GT(placementSlack(halfTurn, dims, map), 10 * sformSlack);
    const int small[3] = {10, 10, 10};
    ASSERT_TRUE(storedGridToWorld(sform, res, small, map));
    EXPECT_LT(placementSlack(sform, small, map), sformSlack);
}

// A grid of `voxel` mm cubes placed by a quaternion form alone (b, c, d and qfac as given) or by
// the affine rows `srow` alone.
VolumeGeometry quaternionPlacement(float b, float c, float d, float qfac, float voxel)
{
    VolumeGeometry g;
    g.known = true;
    g.qformCode = 1;
    g.quatern[0] = b;
    g.quatern[1] = c;
    g.quatern[2] = d;
    g.qfac = qfac;
    g.qoffset[0] = -90.0f * voxel;
    g.qoffset[1] = 108.0f * voxel;
    g.qoffset[2] = 72.0f * voxel;
    return g;
}

VolumeGeometry affinePlacement(const float srow[3][4])
{
    VolumeGeometry g;
    g.known = true;
    g.sformCode = 1;
    std::memcpy(g.srow, srow, sizeof g.srow);
    return g;
}

// Two placements are one grid within the rounding of their headers, but never when they put a
// corner voxel a tenth of the smallest voxel size apart or more: a half turn stored as a
// quaternion (a computed as 0 from b, c, d) leaves a slack of more than a voxel on a brain-sized
// grid, yet the two files' tolerance stays below a tenth of a voxel; a half turn about a
// diagonal, whose b and c are rounded to floats, still lies within it where an exact affine
// places the same grid, at 1 mm and 2 mm.
TEST(Geometry, OneGridNeverHidesATenthOfAVoxel)
{
    for (const float voxel : {1.0f, 2.0f}) {
        SCOPED_TRACE(voxel);
        const int dims[3] = {int(182 / voxel), int(218 / voxel), int(182 / voxel)};
        const float res[3] = {voxel, voxel, voxel};
        double halfTurn[3][4];
        const VolumeGeometry xReversed = quaternionPlacement(0, 1, 0, -1, voxel);
        ASSERT_TRUE(storedGridToWorld(xReversed, res, dims, halfTurn));
        const double slack = placementSlack(xReversed, dims, halfTurn);
        EXPECT_GT(slack, double(voxel) / 2.0);
        const double tolerance = sameGridTolerance(slack, halfTurn, slack, halfTurn);
        EXPECT_LT(tolerance, 0.1 * voxel);
        EXPECT_GT(tolerance, 0.099 * voxel);

        // The same grid as an exact affine, x pointing the other way.
        const float xRows[3][4] = {{-voxel, 0, 0, -90.0f * voxel},
                                   {0, voxel, 0, 108.0f * voxel},
                                   {0, 0, voxel, 72.0f * voxel}};
        double exact[3][4];
        const VolumeGeometry xAffine = affinePlacement(xRows);
        ASSERT_TRUE(storedGridToWorld(xAffine, res, dims, exact));
        EXPECT_EQ(cornerDistance(exact, halfTurn, dims), 0.0);
        const double affineSlack = placementSlack(xAffine, dims, exact);
        EXPECT_LT(sameGridTolerance(affineSlack, exact, affineSlack, exact), 0.05 * voxel);
        // A shift of a tenth of a voxel is beyond the tolerance of any two of these headers.
        double shifted[3][4];
        std::memcpy(shifted, exact, sizeof shifted);
        shifted[0][3] += 0.1 * voxel;
        for (const double s : {slack, affineSlack})
            EXPECT_GT(cornerDistance(shifted, halfTurn, dims),
                      sameGridTolerance(s, shifted, slack, halfTurn));

        // A half turn about (1, 1, 0): x and y swapped, z reversed.
        const float diagonalRows[3][4] = {{0, voxel, 0, -90.0f * voxel},
                                          {voxel, 0, 0, 108.0f * voxel},
                                          {0, 0, -voxel, 72.0f * voxel}};
        const VolumeGeometry diagonalAffine = affinePlacement(diagonalRows);
        const VolumeGeometry diagonalQuaternion =
            quaternionPlacement(0.70710677f, 0.70710677f, 0, 1, voxel);
        double byAffine[3][4], byQuaternion[3][4];
        ASSERT_TRUE(storedGridToWorld(diagonalAffine, res, dims, byAffine));
        ASSERT_TRUE(storedGridToWorld(diagonalQuaternion, res, dims, byQuaternion));
        const double distance = cornerDistance(byAffine, byQuaternion, dims);
        EXPECT_GT(distance, 0.01 * voxel);  // what the rounding of b and c leaves
        EXPECT_LE(distance,
                  sameGridTolerance(placementSlack(diagonalAffine, dims, byAffine), byAffine,
                                    placementSlack(diagonalQuaternion, dims, byQuaternion),
                                    byQuaternion));
    }
}

// The tenth is taken of the smallest voxel size of either map; within it the headers' own
// rounding is the tolerance.
TEST(Geometry, OneGridToleranceIsTheHeadersRoundingBelowATenthOfTheSmallestVoxel)
{
    const double thin[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0.25, 0}};
    const double wide[3][4] = {{3, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 3, 0}};
    EXPECT_EQ(sameGridTolerance(0.001, thin, 0.002, thin), 0.003);
    EXPECT_LT(sameGridTolerance(1.0, thin, 1.0, wide), 0.025);
    EXPECT_GT(sameGridTolerance(1.0, thin, 1.0, wide), 0.0249);
    EXPECT_LT(sameGridTolerance(1.0, wide, 1.0, wide), 0.3);
    EXPECT_EQ(sameGridTolerance(0.0, wide, 0.0, wide), 0.0);
}

// The angle (radians) between the axes of two maps, as one rotation.
double rotationAngle(const double a[3][4], const double b[3][4])
{
    double squared = 0.0;
    for (int k = 0; k < 3; ++k) {
        const double la = std::sqrt(a[0][k] * a[0][k] + a[1][k] * a[1][k] + a[2][k] * a[2][k]);
        const double lb = std::sqrt(b[0][k] * b[0][k] + b[1][k] * b[1][k] + b[2][k] * b[2][k]);
        for (int row = 0; row < 3; ++row)
            squared += (a[row][k] / la - b[row][k] / lb) * (a[row][k] / la - b[row][k] / lb);
    }
    return 2.0 * std::asin(std::sqrt(squared) / (2.0 * std::sqrt(2.0)));
}

// In every orientation a quaternion form turns the grid its writer meant by no more than its
// rounding turn, about the first voxel, and that turn stays below 0.05 degrees; half turns about
// a diagonal (a conformed LIA grid among them) turn it by more than 0.02 degrees, which moves the
// far corner of a 256^3 grid of 1 mm by more than a tenth of a voxel. An affine form has no turn.
TEST(Geometry, TheRoundingTurnCoversWhatAQuaternionsRoundingTurnsInEveryOrientation)
{
    const testsupport::GridSize& conformed = testsupport::userGrids()[0];
    int halfTurnsAboutADiagonal = 0;
    for (const testsupport::Orientation& o : testsupport::allOrientations()) {
        SCOPED_TRACE(o.name);
        double exact[3][4], read[3][4];
        testsupport::exactAffine(o, conformed, exact);
        float res[3];
        const VolumeGeometry q =
            testsupport::writtenGeometry(exact, testsupport::Form::Quaternion, res);
        ASSERT_TRUE(storedGridToWorld(q, res, conformed.dims, read));
        const RoundingTurn turn = roundingTurnOf(q);
        const double off = rotationAngle(read, exact);
        EXPECT_LE(off, turn.angle);
        EXPECT_LT(turn.angle, 0.05 * M_PI / 180.0);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(turn.pivot[k], float(exact[k][3]));
        if (off > 0.02 * M_PI / 180.0) {
            ++halfTurnsAboutADiagonal;
            EXPECT_GT(cornerDistance(read, exact, conformed.dims), 0.1);
        }
        EXPECT_EQ(off > 0.02 * M_PI / 180.0,
                  std::string("LIA LIP LSA LSP ARS ARI PLS PLI SPR SPL IPR IPL").find(o.name) !=
                      std::string::npos);
        const VolumeGeometry s =
            testsupport::writtenGeometry(exact, testsupport::Form::Affine, res);
        EXPECT_EQ(roundingTurnOf(s).angle, 0.0);
        const VolumeGeometry both =
            testsupport::writtenGeometry(exact, testsupport::Form::Both, res);
        EXPECT_EQ(roundingTurnOf(both).angle, 0.0);
    }
    EXPECT_EQ(halfTurnsAboutADiagonal, 12);
}

// Labels written from their brain's affine lie within a tenth of a voxel of it once the rounding
// turns are taken out, in every orientation, grid size and form of either file; shifted a
// voxel, half a voxel or a fifth of the smallest voxel, or turned 0.5 degrees, they do not.
TEST(Geometry, OnlyTheRoundingTurnIsTakenOutOfTwoPlacementsOfOneGrid)
{
    testsupport::forEachPlacedPair([](const testsupport::PlacedPair& pair) {
        const int* dims = pair.grid->dims;
        double brain[3][4], labels[3][4];
        ASSERT_TRUE(storedGridToWorld(pair.brain, pair.brainRes, dims, brain)) << pair.what;
        ASSERT_TRUE(storedGridToWorld(pair.labels, pair.labelsRes, dims, labels)) << pair.what;
        const double tolerance =
            sameGridTolerance(placementSlack(pair.brain, dims, brain), brain,
                              placementSlack(pair.labels, dims, labels), labels);
        const double beyond = distanceBeyondRounding(brain, roundingTurnOf(pair.brain), labels,
                                                     roundingTurnOf(pair.labels), dims);
        if (pair.moved)
            EXPECT_GT(beyond, tolerance) << pair.what;
        else
            EXPECT_LE(beyond, tolerance) << pair.what;
    });
}

TEST(Geometry, RearrangeAxesMovesVoxelsSizesAndPlacementAndItsInverseRestoresThem)
{
    Vol3D<int> v;
    ASSERT_TRUE(v.setsize(4, 3, 2));
    for (int i = 0; i < 24; ++i)
        v.data()[i] = i * 11;
    v.resx = 1.0f;
    v.resy = 2.0f;
    v.resz = 3.0f;
    v.geometry = obliqueGeometry();
    const int dims[3] = {4, 3, 2};
    const float res[3] = {1.0f, 2.0f, 3.0f};
    for (const AxisRearrangement& r : allAxisRearrangements()) {
        Vol3D<int> w;
        Vol3DBase* copy = &w;
        ASSERT_TRUE(v.copyCast(copy));
        ASSERT_TRUE(rearrangeAxes(w, r));
        int newDims[3];
        r.apply(dims, newDims);
        ASSERT_EQ(w.dimX(), newDims[0]);
        ASSERT_EQ(w.dimY(), newDims[1]);
        ASSERT_EQ(w.dimZ(), newDims[2]);
        EXPECT_EQ(w.resx, res[r.from[0]]);
        EXPECT_EQ(w.resz, res[r.from[2]]);
        for (int z = 0; z < newDims[2]; ++z)
            for (int y = 0; y < newDims[1]; ++y)
                for (int x = 0; x < newDims[0]; ++x) {
                    const int n[3] = {x, y, z};
                    const std::vector<int> o = oldIndex(r, dims, n);
                    ASSERT_EQ(w.data()[x + newDims[0] * (y + newDims[1] * z)],
                              v.data()[o[0] + 4 * (o[1] + 3 * o[2])]);
                }
        ASSERT_TRUE(rearrangeAxes(w, r.inverse()));
        ASSERT_EQ(w.dimX(), 4);
        EXPECT_TRUE(std::equal(v.data(), v.data() + 24, w.data()));
        EXPECT_EQ(w.resy, 2.0f);
        expectNear(worldOf(w.geometry, res, 1, 2, 1), worldOf(v.geometry, res, 1, 2, 1),
                   "after the inverse");
    }
}

// The same placed data as a NIfTI-1 pair ("ni1": the header's 348 bytes, the voxels in the
// image file) and as one ".nii" read to the same placed volume: voxels, sizes and placement,
// with a mirrored axis and an oblique affine, in either byte order.
TEST(Geometry, NiftiPairIsPlacedLikeASingleFile)
{
    const VolumeGeometry g = obliqueGeometry();
    for (bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian ? "big-endian" : "little-endian");
        TempDir dir;
        Bytes single = niftiWithGeometry(g, bigEndian);
        putFloat(single, 80, -1.5f, bigEndian);  // x stored mirrored
        writeBytes(dir.file("placed.nii"), single);
        Bytes header(single.begin(), single.begin() + 348);
        putFloat(header, 108, 0.0f, bigEndian);  // the voxels start the image file
        std::memcpy(header.data() + 344, "ni1", 4);
        writeBytes(dir.file("placed.hdr"), header);
        writeBytes(dir.file("placed.img"), Bytes(single.begin() + 352, single.end()));

        testing::internal::CaptureStdout();
        std::unique_ptr<Vol3DBase> fromFile(VolumeLoader::load(dir.file("placed.nii")));
        std::unique_ptr<Vol3DBase> fromPair(VolumeLoader::load(dir.file("placed.hdr")));
        testing::internal::GetCapturedStdout();
        ASSERT_NE(fromFile, nullptr);
        ASSERT_NE(fromPair, nullptr);
        const auto& a = dynamic_cast<const Vol3D<float>&>(*fromFile);
        const auto& b = dynamic_cast<const Vol3D<float>&>(*fromPair);
        EXPECT_TRUE(b.geometry.known);
        expectSameGeometry(b.geometry, a.geometry);
        EXPECT_EQ(std::vector<float>(b.data(), b.data() + b.elementCount()),
                  std::vector<float>(a.data(), a.data() + a.elementCount()));
        EXPECT_EQ(b.resx, a.resx);
        EXPECT_EQ(b.resy, a.resy);
        EXPECT_EQ(b.resz, a.resz);

        // The same header as an Analyze pair does not place the grid.
        std::memcpy(header.data() + 344, "\0\0\0\0", 4);
        writeBytes(dir.file("placed.hdr"), header);
        testing::internal::CaptureStdout();
        std::unique_ptr<Vol3DBase> analyze(VolumeLoader::load(dir.file("placed.hdr")));
        testing::internal::GetCapturedStdout();
        ASSERT_NE(analyze, nullptr);
        EXPECT_FALSE(analyze->geometry.known);
    }
}

// Where a transform places the grid (sform or quaternion form), a negative size changes
// nothing: the voxels keep their stored order and the header's placement, the size its magnitude.
TEST(Geometry, ReadingUnderATransformIgnoresTheSignOfASize)
{
    TempDir dir;
    const VolumeGeometry g = obliqueGeometry();
    for (const VolumeGeometry& header : {g, quaternionOnly(g)}) {
        SCOPED_TRACE(header.sformCode > 0 ? "sform" : "qform");
        Bytes file = niftiWithGeometry(header, false);
        writeBytes(dir.file("plus.nii"), file);
        putFloat(file, 80, -1.5f);
        writeBytes(dir.file("minus.nii"), file);
        Vol3D<float> plus, minus;
        testing::internal::CaptureStdout();
        ASSERT_TRUE(plus.read(dir.file("plus.nii"), KERV::Undetermined));
        ASSERT_TRUE(minus.read(dir.file("minus.nii"), KERV::Undetermined));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(minus.resx, 1.5f);
        EXPECT_EQ(std::vector<float>(minus.data(), minus.data() + 12),
                  std::vector<float>(plus.data(), plus.data() + 12));
        const float res[3] = {1.5f, 2.0f, 2.5f};
        expectNear(worldOf(minus.geometry, res, 0, 1, 1), worldOf(header, res, 0, 1, 1),
                   "first voxel");
        expectNear(worldOf(minus.geometry, res, 2, 0, 1), worldOf(header, res, 2, 0, 1),
                   "last voxel");
    }
}

// The axes a reader mirrors: those of negative size where no transform places the grid (no
// geometry, or NIfTI-1 codes 0, whatever the handedness factor), none under a transform.
TEST(Geometry, MirroredOnReadingTakesTheNegativeSizesOnlyWithoutATransform)
{
    const float sizes[3] = {-2.0f, 1.0f, -0.5f};
    VolumeGeometry codesZero;
    codesZero.known = true;
    codesZero.qfac = -1.0f;
    VolumeGeometry qform = codesZero;
    qform.qformCode = 1;
    VolumeGeometry sform = codesZero;
    sform.sformCode = 2;
    struct Case
    {
        const char* what;
        VolumeGeometry geometry;
        bool mirrored;
    };
    for (const Case& c :
         {Case{"no geometry", VolumeGeometry(), true}, Case{"codes 0", codesZero, true},
          Case{"qform", qform, false}, Case{"sform", sform, false}}) {
        const AxisRearrangement r = mirroredOnReading(c.geometry, sizes);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(r.from[k], k) << c.what;
            EXPECT_EQ(r.reversed[k], c.mirrored && sizes[k] < 0.0f) << c.what << " " << k;
        }
    }
}

// A mirrored axis moves the placement by (n - 1) steps: values near the float limit, NaN and a
// quaternion longer than 1 in the header give infinities and NaN, never undefined conversions.
// A file with such a voxel size is refused by the header check; the mirroring is tried on its
// geometry directly.
TEST(Geometry, HostilePlacementValuesAreMirroredWithoutOverflow)
{
    TempDir dir;
    VolumeGeometry g = obliqueGeometry();
    g.srow[0][0] = 3e38f;
    g.srow[1][0] = -3e38f;
    g.srow[2][0] = std::nanf("");
    g.qoffset[0] = 3.4e38f;
    g.quatern[0] = 1e30f;
    Bytes file = niftiWithGeometry(g, false);
    putFloat(file, 80, -3e38f);  // x mirrored, with an enormous size
    writeBytes(dir.file("hostile.nii"), file);
    Vol3D<float> v;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(v.read(dir.file("hostile.nii"), KERV::Undetermined));
    EXPECT_NE(testing::internal::GetCapturedStderr().find(
                  "refused: pixdim[1] -3e+38 is not a voxel size along x"),
              std::string::npos);

    AxisRearrangement mirrorX;
    mirrorX.reversed[0] = true;
    const int dims[3] = {3, 2, 2};
    const float res[3] = {-3e38f, 2.0f, 2.5f};
    const VolumeGeometry moved = rearrangedGeometry(g, mirrorX, dims, res);
    EXPECT_EQ(moved.srow[0][3], std::numeric_limits<float>::infinity());
    EXPECT_EQ(moved.srow[1][3], -std::numeric_limits<float>::infinity());
    EXPECT_TRUE(std::isnan(moved.srow[2][3]));
    EXPECT_TRUE(std::isinf(moved.qoffset[0]) || std::isnan(moved.qoffset[0]));
    double m[3][4];
    EXPECT_FALSE(voxelToWorld(moved, res, m));
}

TEST(Geometry, QuarterTurnsKeepThePlacement)
{
    Vol3D<unsigned char> v;
    ASSERT_TRUE(v.setsize(3, 4, 5));
    std::fill(v.data(), v.data() + 60, 1);
    v.resx = 1.0f;
    v.resy = 2.0f;
    v.resz = 3.0f;
    v.geometry = obliqueGeometry();
    const float res[3] = {1.0f, 2.0f, 3.0f};
    const std::vector<double> corner = worldOf(v.geometry, res, 2, 0, 0);
    ASSERT_TRUE(rotPosZT(v));  // new (y, X-1-x, z): old (2, 0, 0) is new (0, 0, 0)
    const float turned[3] = {2.0f, 1.0f, 3.0f};
    EXPECT_EQ(v.resx, 2.0f);
    expectNear(worldOf(v.geometry, turned, 0, 0, 0), corner, "turned corner");
}

TEST(Geometry, WrittenFileNamesFollowTheWriter)
{
    struct Case
    {
        std::string name;
        std::vector<std::string> files;
    } cases[] = {
        {"a.nii", {"a.nii"}},
        {"d/a.NII.gz", {"d/a.NII.gz"}},
        {"a.img", {"a.img", "a.hdr"}},
        {"a.hdr", {"a.img", "a.hdr"}},
        {"a.img.gz", {"a.img.gz", "a.hdr"}},
        {"a.IMG.GZ", {"a.IMG.GZ", "a.HDR"}},
        {"a", {"a.img", "a.hdr"}},
        {"a.gz", {"a.gz.img", "a.gz.hdr"}},
        {"x.y/a", {"x.y/a.img", "x.y/a.hdr"}},
    };
    TempDir dir;
    for (const Case& c : cases) {
        EXPECT_EQ(writtenFileNames(c.name), c.files) << c.name;
        if (c.name.find('/') != std::string::npos)
            continue;
        // The writer creates exactly these files.
        TempDir out;
        Vol3D<unsigned char> v;
        ASSERT_TRUE(v.setsize(1, 1, 1));
        v.data()[0] = 1;
        testing::internal::CaptureStdout();
        ASSERT_TRUE(v.write(out.file(c.name)));
        testing::internal::GetCapturedStdout();
        for (const std::string& f : c.files)
            EXPECT_TRUE(fileExists(out.file(f))) << c.name << ": " << f;
    }
}

TEST(Geometry, NibabelReadsTheWrittenPlacement)
{
    if (!pythonHasNibabel())
        GTEST_SKIP() << kPython << " lacks nibabel";
    TempDir dir;
    Vol3D<short> v;
    ASSERT_TRUE(v.setsize(3, 4, 5));
    std::fill(v.data(), v.data() + 60, short(7));
    v.resx = 1.5f;
    v.resy = 2.0f;
    v.resz = 2.5f;
    v.geometry = obliqueGeometry();
    ASSERT_TRUE(v.write(dir.file("placed.nii.gz")));
    const float res[3] = {1.5f, 2.0f, 2.5f};
    double s[3][4], q[3][4];
    ASSERT_TRUE(voxelToWorld(v.geometry, res, s));
    ASSERT_TRUE(voxelToWorld(quaternionOnly(v.geometry), res, q));
    std::ostringstream expected;
    for (const auto* m : {&s, &q})
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 4; ++col)
                expected << (*m)[row][col] << ",";
    const std::string code =
        "import sys, nibabel as nib, numpy as np\n"
        "img = nib.load(sys.argv[1])\n"
        "e = np.array([float(x) for x in sys.argv[2].split(',') if x]).reshape(2, 3, 4)\n"
        "s, sc = img.header.get_sform(coded=True)\n"
        "q, qc = img.header.get_qform(coded=True)\n"
        "assert (int(sc), int(qc)) == (2, 1), (sc, qc)\n"
        "assert np.allclose(s[:3], e[0], atol=1e-4), (s, e[0])\n"
        "assert np.allclose(q[:3], e[1], atol=1e-4), (q, e[1])\n"
        "assert np.allclose(img.affine, s), img.affine\n"
        "print('placement ok')\n";
    ProcessResult checked =
        runProcess({kPython, "-c", code, dir.file("placed.nii.gz"), expected.str()});
    EXPECT_EQ(checked.exitStatus, 0) << checked.output;
    EXPECT_NE(checked.output.find("placement ok"), std::string::npos) << checked.output;
}

// ---- Coded transforms that cannot place the grid ----

// One way a coded transform cannot place the grid: what it does to the geometry and the field
// the reader names.
struct TransformDefect
{
    const char* what;
    bool sform;  // the sform is spoilt (else the qform)
    void (*spoil)(VolumeGeometry&);
    const char* field;
};

const std::vector<TransformDefect>& transformDefects()
{
    static const std::vector<TransformDefect> defects = {
        {"sform rows all 0", true, [](VolumeGeometry& g) { std::memset(g.srow, 0, sizeof g.srow); },
         "srow_x[0..2] are all 0"},
        {"sform row y all 0", true,
         [](VolumeGeometry& g) { g.srow[1][0] = g.srow[1][1] = g.srow[1][2] = 0.0f; },
         "srow_y[0..2] are all 0"},
        {"sform singular", true,
         [](VolumeGeometry& g) {
             for (int col = 0; col < 4; ++col)
                 g.srow[2][col] = 2.0f * g.srow[0][col] - g.srow[1][col];
         },
         "srow_x, srow_y and srow_z are singular"},
        {"sform NaN", true, [](VolumeGeometry& g) { g.srow[1][2] = std::nanf(""); },
         "srow_y[2] is nan"},
        {"sform inf offset", true,
         [](VolumeGeometry& g) { g.srow[0][3] = std::numeric_limits<float>::infinity(); },
         "srow_x[3] is inf"},
        {"quaternion NaN", false, [](VolumeGeometry& g) { g.quatern[1] = std::nanf(""); },
         "quatern_c is nan"},
        {"quaternion inf", false,
         [](VolumeGeometry& g) { g.quatern[0] = -std::numeric_limits<float>::infinity(); },
         "quatern_b is -inf"},
        {"offset NaN", false, [](VolumeGeometry& g) { g.qoffset[2] = std::nanf(""); },
         "qoffset_z is nan"},
    };
    return defects;
}

// The geometry of a defect: both transforms coded (the other one valid), or only the spoilt
// one coded.
VolumeGeometry withDefect(const TransformDefect& d, bool otherCoded)
{
    VolumeGeometry g = obliqueGeometry();
    d.spoil(g);
    if (!otherCoded)
        (d.sform ? g.qformCode : g.sformCode) = 0;
    return g;
}

// What the reader says of a defect: the warning when the other transform places the grid,
// else the refusal.
std::string expectedReport(const TransformDefect& d, bool otherCoded)
{
    const std::string code = d.sform ? "sform_code 2" : "qform_code 1";
    const std::string defect = code + ", but " + d.field;
    if (otherCoded)
        return defect + (d.sform ? ": the sform cannot place the voxels; the qform (qform_code 1) "
                                   "places them"
                                 : ": the qform cannot place the voxels; the sform (sform_code 2) "
                                   "places them");
    return defect + (d.sform ? ": the sform cannot place the voxels and qform_code is 0"
                             : ": the qform cannot place the voxels and sform_code is 0");
}

// The same spatial fields bit for bit (NaN included).
void expectSameBits(const VolumeGeometry& a, const VolumeGeometry& b)
{
    EXPECT_EQ(a.known, b.known);
    EXPECT_EQ(a.qformCode, b.qformCode);
    EXPECT_EQ(a.sformCode, b.sformCode);
    EXPECT_EQ(std::memcmp(a.quatern, b.quatern, sizeof a.quatern), 0);
    EXPECT_EQ(std::memcmp(a.qoffset, b.qoffset, sizeof a.qoffset), 0);
    EXPECT_EQ(std::memcmp(a.srow, b.srow, sizeof a.srow), 0);
    EXPECT_EQ(std::memcmp(&a.qfac, &b.qfac, sizeof a.qfac), 0);
}

// A coded transform that cannot place the grid is replaced by the other, with a warning naming
// the field, or the geometry is refused naming it; voxelToWorld takes the transform that can.
TEST(Geometry, ACodedTransformThatCannotPlaceIsReplacedOrRefused)
{
    const float res[3] = {1.5f, 2.0f, 2.5f};
    for (const TransformDefect& d : transformDefects())
        for (bool otherCoded : {true, false}) {
            SCOPED_TRACE(std::string(d.what) + (otherCoded ? ", other coded" : ", alone"));
            const VolumeGeometry g = withDefect(d, otherCoded);
            const TransformCheck check = checkTransforms(g);
            double m[3][4];
            if (!otherCoded) {
                EXPECT_EQ(check.refusal, expectedReport(d, false));
                EXPECT_EQ(check.warning, "");
                EXPECT_FALSE(voxelToWorld(g, res, m));
                continue;
            }
            EXPECT_EQ(check.refusal, "");
            EXPECT_EQ(check.warning, expectedReport(d, true));
            // The other transform of the valid geometry places every voxel.
            VolumeGeometry other = obliqueGeometry();
            (d.sform ? other.sformCode : other.qformCode) = 0;
            for (const auto& voxel : {std::vector<double>{0, 0, 0}, std::vector<double>{2, 1, 1}})
                expectNear(worldOf(g, res, voxel[0], voxel[1], voxel[2]),
                           worldOf(other, res, voxel[0], voxel[1], voxel[2]), d.what);
        }
    // Both spoilt: both named.
    VolumeGeometry both = obliqueGeometry();
    transformDefects()[0].spoil(both);
    transformDefects()[5].spoil(both);
    EXPECT_EQ(checkTransforms(both).refusal,
              "sform_code 2, but srow_x[0..2] are all 0; qform_code 1, but quatern_c is nan: "
              "neither transform can place the voxels");
    // Valid transforms, uncoded spoilt ones and unknown geometries say nothing.
    VolumeGeometry uncoded = both;
    uncoded.sformCode = 0;
    uncoded.qformCode = 0;
    for (const VolumeGeometry& g : {obliqueGeometry(), uncoded, VolumeGeometry()}) {
        EXPECT_EQ(checkTransforms(g).refusal, "");
        EXPECT_EQ(checkTransforms(g).warning, "");
    }
}

// The readers of a NIfTI-1 file (plain or gzip) and of a NIfTI-1 pair, in either byte order,
// take a coded transform that cannot place the grid over to the other one, with one warning
// line, or refuse the file naming the field: never is the grid read as unplaced.
TEST(Geometry, ReadersNeverTakeACodedTransformThatCannotPlaceForNone)
{
    const float res[3] = {1.5f, 2.0f, 2.5f};
    for (const TransformDefect& d : transformDefects())
        for (bool otherCoded : {true, false})
            for (const char* form : {".nii", ".nii.gz", "ni1"})
                for (bool bigEndian : {false, true}) {
                    SCOPED_TRACE(std::string(d.what) + (otherCoded ? ", other coded " : " ") +
                                 form + (bigEndian ? " big-endian" : ""));
                    TempDir dir;
                    const VolumeGeometry g = withDefect(d, otherCoded);
                    const Bytes single = niftiWithGeometry(g, bigEndian);
                    std::string name, header;
                    if (std::string(form) == "ni1") {
                        Bytes h(single.begin(), single.begin() + 348);
                        putFloat(h, 108, 0.0f, bigEndian);
                        std::memcpy(h.data() + 344, "ni1", 4);
                        header = dir.file("t.hdr");
                        name = dir.file("t.img");
                        writeBytes(header, h);
                        writeBytes(name, Bytes(single.begin() + 352, single.end()));
                    } else {
                        name = header = dir.file(std::string("t") + form);
                        if (std::string(form) == ".nii.gz")
                            writeGzipBytes(name, single);
                        else
                            writeBytes(name, single);
                    }
                    testing::internal::CaptureStdout();
                    testing::internal::CaptureStderr();
                    std::unique_ptr<Vol3DBase> v(VolumeLoader::load(name));
                    const std::string err = testing::internal::GetCapturedStderr();
                    testing::internal::GetCapturedStdout();
                    if (!otherCoded) {
                        EXPECT_EQ(v, nullptr);
                        const std::string prefix = std::string(form) == "ni1"
                                                       ? "NIfTI-1 header " + header + " refused: "
                                                       : "NIfTI-1 header of " + name + " refused: ";
                        EXPECT_EQ(err, prefix + expectedReport(d, false) + "\n");
                        continue;
                    }
                    ASSERT_NE(v, nullptr) << err;
                    EXPECT_EQ(err, "warning: " + header + ": " + expectedReport(d, true) + "\n");
                    expectSameBits(v->geometry, g);  // kept as stored, for the outputs
                    VolumeGeometry other = obliqueGeometry();
                    (d.sform ? other.sformCode : other.qformCode) = 0;
                    expectNear(worldOf(v->geometry, res, 2, 1, 1), worldOf(other, res, 2, 1, 1),
                               "placed by the other transform");
                }
}

// ---- The Analyze originator ----

// The Analyze pair of a 4 x 3 x 2 volume of bytes with these voxel sizes and originator.
void writeAnalyzeWithOriginator(const std::string& stem, const float res[3],
                                const int16_t originator[5], bool bigEndian)
{
    HeaderSpec spec;
    spec.dims[0] = 4;
    spec.dims[1] = 3;
    spec.dims[2] = 2;
    spec.bigEndian = bigEndian;
    std::copy(res, res + 3, spec.pixdim);
    Bytes h = analyzeHeader(spec);
    for (int i = 0; i < 5; ++i)
        put16(h, 253 + 2 * size_t(i), uint16_t(originator[i]), bigEndian);
    writeBytes(stem + ".hdr", h);
    Bytes voxels(24);
    for (size_t i = 0; i < voxels.size(); ++i)
        voxels[i] = static_cast<unsigned char>(i + 1);
    writeBytes(stem + ".img", voxels);
}

// Which originators set the origin: readers of Analyze files take one whose first three values
// are not all 0 and each lie above -dim and below 2 dim; it places voxel o (from 1) at 0 with x
// pointing the other way.
TEST(Geometry, AnOriginatorPlacesTheGridAsAnalyzeReadersDo)
{
    const int dims[3] = {4, 3, 2};
    struct Case
    {
        int16_t originator[3];
        bool places;
    } cases[] = {
        {{0, 0, 0}, false},  {{2, 2, 1}, true},   {{0, 0, 1}, true},  {{-3, -2, -1}, true},
        {{-4, 1, 1}, false}, {{7, 5, 3}, true},   {{8, 1, 1}, false}, {{1, 6, 1}, false},
        {{1, 1, 4}, false},  {{1, 1, -2}, false},
    };
    for (const Case& c : cases) {
        VolumeGeometry g;
        std::copy(c.originator, c.originator + 3, g.originator);
        EXPECT_EQ(originatorPlaces(g, dims), c.places)
            << c.originator[0] << " " << c.originator[1] << " " << c.originator[2];
    }
    VolumeGeometry g;
    g.originator[0] = 3;
    g.originator[1] = -2;
    g.originator[2] = 1;
    const float res[3] = {-2.0f, 1.5f, 3.0f};  // signs are the reader's, not the placement's
    float srow[3][4];
    originatorAffine(g, res, srow);
    const float expected[3][4] = {{-2, 0, 0, 4}, {0, 1.5f, 0, 4.5f}, {0, 0, 3, 0}};
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 4; ++col)
            EXPECT_EQ(srow[row][col], expected[row][col]) << row << " " << col;
}

// A rearrangement moves the originator with its voxel: mirrored along an axis it counts from
// the other end, permuted it follows its axis; an originator of 0 stays 0.
TEST(Geometry, RearrangementsKeepTheOriginatorOnItsVoxel)
{
    const int dims[3] = {4, 3, 2};
    const float res[3] = {1, 1, 1};
    VolumeGeometry g;
    const int16_t originator[5] = {2, 3, 1, 7, -9};
    std::copy(originator, originator + 5, g.originator);
    for (const AxisRearrangement& r : allAxisRearrangements()) {
        const VolumeGeometry moved = rearrangedGeometry(g, r, dims, res);
        int newDims[3];
        r.apply(dims, newDims);
        // New voxel n (from 1) holds old voxel m: the originator names it.
        for (int k = 0; k < 3; ++k) {
            const int old = g.originator[r.from[k]];
            const int expected = r.reversed[k] ? dims[r.from[k]] + 1 - old : old;
            EXPECT_EQ(moved.originator[k], expected) << k;
        }
        EXPECT_EQ(moved.originator[3], 7);
        EXPECT_EQ(moved.originator[4], -9);
        EXPECT_FALSE(moved.known);
        const VolumeGeometry none = rearrangedGeometry(VolumeGeometry(), r, dims, res);
        for (int k = 0; k < 5; ++k)
            EXPECT_EQ(none.originator[k], 0);
    }
}

// An Analyze pair's originator is read in either byte order (a NIfTI-1 pair's bytes there are
// its transform codes, no originator); an Analyze output carries it as stored, a NIfTI-1 output
// its placement as the sform (code 2) with the voxel sizes as magnitudes, and nibabel reads the
// outputs where it reads the pair. Without an originator the outputs are what they were.
TEST(Geometry, TheOriginatorReachesEveryOutput)
{
    TempDir dir;
    const int16_t originators[][5] = {{0, 0, 0, 0, 0},  {2, 2, 1, 0, 0},   {3, 1, 2, 5, -6},
                                      {-2, 5, 1, 0, 0}, {300, 2, 1, 0, 0}, {1, 1, 1, 258, 0}};
    const float sizes[][3] = {{2, 1.5f, 3}, {-2, 1.5f, 3}};
    std::ostringstream list;
    int n = 0;
    for (const auto& originator : originators)
        for (const auto& res : sizes)
            for (bool bigEndian : {false, true}) {
                const std::string stem = dir.file("s" + std::to_string(n++));
                SCOPED_TRACE(stem);
                writeAnalyzeWithOriginator(stem, res, originator, bigEndian);
                Vol3DQuery query;
                ASSERT_TRUE(query.query(stem + ".img"));
                for (int i = 0; i < 5; ++i)
                    EXPECT_EQ(query.geometry.originator[i], originator[i]) << i;
                Vol3D<unsigned char> v;
                testing::internal::CaptureStdout();
                ASSERT_TRUE(v.read(stem + ".img", KERV::Undetermined));
                testing::internal::GetCapturedStdout();
                // Written back on the stored grid, as a program writes its outputs.
                const float stored[3] = {res[0], res[1], res[2]};
                if (stored[0] < 0.0f) {
                    ASSERT_TRUE(flipdimX(&v));
                }
                EXPECT_EQ(v.resx, stored[0]);
                for (int i = 0; i < 5; ++i)
                    EXPECT_EQ(v.geometry.originator[i], originator[i]) << i;
                ASSERT_TRUE(v.write(stem + "-out.img"));
                ASSERT_TRUE(v.write(stem + "-out.nii"));
                const Bytes analyzeOut = readBytes(stem + "-out.hdr");
                for (int i = 0; i < 5; ++i)
                    EXPECT_EQ(int16_t(get16(analyzeOut, 253 + 2 * size_t(i))), originator[i]);
                const Bytes nifti = readBytes(stem + "-out.nii");
                const int dims[3] = {4, 3, 2};
                if (originatorPlaces(query.geometry, dims)) {
                    EXPECT_EQ(get16(nifti, 252), 0);  // no quaternion form
                    EXPECT_EQ(get16(nifti, 254), 2);
                    EXPECT_EQ(nifti[123], 2);  // millimetres
                    for (int k = 0; k < 3; ++k)
                        EXPECT_EQ(getFloat(nifti, 80 + 4 * size_t(k)), std::fabs(res[k]));
                    EXPECT_EQ(getFloat(nifti, 280), -2.0f);
                    EXPECT_EQ(getFloat(nifti, 280 + 12), 2.0f * float(originator[0] - 1));
                } else {
                    // What a volume without an originator gives.
                    Vol3D<unsigned char> plain;
                    ASSERT_TRUE(plain.setsize(4, 3, 2));
                    std::copy(v.data(), v.data() + 24, plain.data());
                    plain.resx = v.resx;
                    plain.resy = v.resy;
                    plain.resz = v.resz;
                    plain.description = v.description;
                    ASSERT_TRUE(plain.write(stem + "-plain.nii"));
                    EXPECT_EQ(nifti, readBytes(stem + "-plain.nii"));
                }
                // nibabel places the pair by its originator when it sets the origin (and by the
                // grid's centre otherwise, which the library's own NIfTI-1 files do not say).
                list << stem << ".img " << stem << "-out.img"
                     << (originatorPlaces(query.geometry, dims) ? " " + stem + "-out.nii" : "")
                     << "\n";
            }
    // A NIfTI-1 pair has no originator.
    HeaderSpec spec;
    spec.dims[0] = 4;
    spec.dims[1] = 3;
    spec.dims[2] = 2;
    Bytes h = niftiHeader(spec);
    h.resize(348);
    putFloat(h, 108, 0.0f);
    std::memcpy(h.data() + 344, "ni1", 4);
    put16(h, 254, 0);
    h[253] = 5;  // the high byte of qform_code
    writeBytes(dir.file("pair.hdr"), h);
    writeBytes(dir.file("pair.img"), Bytes(24, 1));
    Vol3DQuery pair;
    ASSERT_TRUE(pair.query(dir.file("pair.hdr")));
    EXPECT_EQ(pair.geometry.qformCode, 5 * 256);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(pair.geometry.originator[i], 0);

    if (!pythonHasNibabel())
        GTEST_SKIP() << kPython << " lacks nibabel";
    writeText(dir.file("list.txt"), list.str());
    const ProcessResult checked =
        runProcess({kPython, std::string(NEURAKIT_SOURCE_DIR) + "/tests/support/same_affine.py",
                    dir.file("list.txt")});
    EXPECT_EQ(checked.exitStatus, 0) << checked.output;
    EXPECT_NE(checked.output.find("checked 40 volumes, 0 problems"), std::string::npos)
        << checked.output;
}

}  // namespace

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

}  // namespace

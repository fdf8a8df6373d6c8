// Per-structure shape model on level sets: template, mappings, level sets, forces and the
// ".pca" file.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "shape/ovqShapeGlobalPCA.h"
#include "ShapeTestSupport.h"

namespace {

using shapetest::Filled;
using shapetest::Packer;
using shapetest::ReadBytes;
using shapetest::SmallShapeModel;
using shapetest::TempDir;
using shapetest::WriteBytes;

TEST(ShapeLevelSetModel, DefaultsAndTemplateSize)
{
    OVQ_ShapeGlobalPCA m;
    EXPECT_EQ(m.TemplateDepth(), 19);
    EXPECT_EQ(m.TemplateHeight(), 17);
    EXPECT_EQ(m.TemplateWidth(), 15);
    EXPECT_EQ(m.ScaleZ(), 0.5f);
    EXPECT_EQ(m.Pca().NumPCAComponents(), 0);
    EXPECT_EQ(m.SizeMean(), 0.0);

    // Depth 20 is even and drops to 19, so the template keeps a centre voxel; each half size is
    // (extent - 1) / 2, here 9, 8 and 7.
    ASSERT_TRUE(m.SetTemplateSize(20, 17, 15));
    EXPECT_EQ(m.TemplateDepth(), 19);
    EXPECT_EQ(m.HalfDepth(), 9);
    EXPECT_EQ(m.HalfHeight(), 8);
    EXPECT_EQ(m.HalfWidth(), 7);
    // Index holds each voxel's raster offset z * 17 * 15 + y * 15 + x: (1, 0, 0) gives 255, (0, 1,
    // 0) gives 15 and the last voxel 4844.
    EXPECT_EQ(m.Index().Data(1, 0, 0), 255);
    EXPECT_EQ(m.Index().Data(0, 1, 0), 15);
    EXPECT_EQ(m.Index().Data(18, 16, 14), 19 * 17 * 15 - 1);

    // Zero, negative and oversized extents return false and leave the template as it was, still 19
    // deep.
    EXPECT_FALSE(m.SetTemplateSize(0, 5, 5));
    EXPECT_FALSE(m.SetTemplateSize(-5, 5, 5));
    EXPECT_FALSE(m.SetTemplateSize(40000, 40000, 40000));
    EXPECT_EQ(m.TemplateDepth(), 19);
    // Height 2 drops to the odd 1, while 1 and 3 are kept.
    ASSERT_TRUE(m.SetTemplateSize(1, 2, 3));
    EXPECT_EQ(m.TemplateHeight(), 1);
    EXPECT_EQ(m.TemplateWidth(), 3);
}

// EstimateTemplateSize picks one scale for all axes from the mean extents, plus odd template
// extents to match; the smallest case expects a scale above 1, 18/13.
TEST(ShapeLevelSetModel, TemplateSizeFromMeanExtents)
{
    struct Case
    {
        int depth, height, width;
        float scale;
        int tDepth, tHeight, tWidth;
    };
    const Case cases[] = {
        {60, 40, 30, 40.0f / 78.0f, 39, 25, 19},
        {30, 20, 10, 0.8f, 31, 19, 9},
        {10, 8, 6, 18.0f / 13.0f, 17, 13, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.depth);
        OVQ_ShapeGlobalPCA m;
        m.EstimateTemplateSize(c.depth, c.height, c.width);
        EXPECT_FLOAT_EQ(m.ScaleZ(), c.scale);
        EXPECT_EQ(m.ScaleY(), m.ScaleZ());
        EXPECT_EQ(m.ScaleX(), m.ScaleZ());
        EXPECT_EQ(m.BaseScale(), m.ScaleZ());
        EXPECT_EQ(m.TemplateDepth(), c.tDepth);
        EXPECT_EQ(m.TemplateHeight(), c.tHeight);
        EXPECT_EQ(m.TemplateWidth(), c.tWidth);
    }
}

// A region statistic with only its centre set; Set takes x, y, z, so the third argument is what
// Origin().z() is derived from.
OVQ_RegionStat StatAt(float x, float y, float z)
{
    OVQ_RegionStat stat;
    stat.centre.Set(x, y, z);
    return stat;
}

TEST(ShapeLevelSetModel, TransformationAndPositionMappings)
{
    OVQ_ShapeGlobalPCA m;
    // The subject's scale: label factor 0.3 (label 3) times the base scale 0.5, over 0.25.
    m.SetupGlobalTransformation(StatAt(10.5f, 20.25f, 30.0f), false, 3);
    EXPECT_FLOAT_EQ(m.ScaleZ(), 0.6f);
    EXPECT_EQ(m.ScaleY(), m.ScaleZ());
    // origin = centre - half / scale, rounded by adding 0.5 and truncating toward zero.
    EXPECT_EQ(m.Origin().z(), static_cast<short>(int(30.0 - 9 / double(m.ScaleZ()) + 0.5)));
    EXPECT_EQ(m.Origin().y(), static_cast<short>(int(20.25 - 8 / double(m.ScaleY()) + 0.5)));
    EXPECT_EQ(m.Origin().x(), static_cast<short>(int(10.5 - 7 / double(m.ScaleX()) + 0.5)));
    // Label 7's factor is 0.7, the default 0.35.
    m.SetupGlobalTransformation(StatAt(0, 0, 0), false, 7);
    EXPECT_FLOAT_EQ(m.ScaleZ(), 1.4f);
    // Label 100 has no factor of its own, so the default gives 0.35 * 0.5 / 0.25 = 0.7.
    m.SetupGlobalTransformation(StatAt(0, 0, 0), false, 100);
    EXPECT_FLOAT_EQ(m.ScaleZ(), 0.7f);
    // With the flag set the label factor is not applied, and the scale stays the 0.7 already held
    // rather than label 3's 0.6.
    m.SetupGlobalTransformation(StatAt(40, 40, 40), true, 3);
    EXPECT_FLOAT_EQ(m.ScaleZ(), 0.7f);

    // Template voxel -> volume -> template.
    for (int i = 0; i < m.TemplateDepth(); i += 3) {
        int z = 0, y = 0, x = 0, a = 0, b = 0, c = 0;
        // The volume depth is the origin plus i / 0.7, truncated; for i = 3, 3 / 0.7 = 4.29 adds
        // 4.
        m.GetPosInVolume(z, y, x, float(i), float(i % 17), float(i % 15));
        EXPECT_EQ(z, int(m.Origin().z() + i / double(m.ScaleZ())));
        // Starting 0.99 into that volume voxel, the way back must land within one template voxel
        // of i, since truncation each way can drop a fraction.
        m.GetPosInLevelset(a, b, c, float(z) + 0.99f, float(y) + 0.99f, float(x) + 0.99f);
        EXPECT_NEAR(a, i, 1);
    }
    // Positions relative to a centre are clamped into the template.
    int i = 0, j = 0, k = 0;
    m.GetPosInShapeLevelset(i, j, k, Point3D<float>(40, 40, 40), Point3D<float>(40, 40, 40));
    EXPECT_EQ(i, 9);
    EXPECT_EQ(j, 8);
    EXPECT_EQ(k, 7);
    // Point3D takes x, y, z: x far below the centre clamps k to 0, and y far above clamps j to 16,
    // the last row of height 17.
    m.GetPosInShapeLevelset(i, j, k, Point3D<float>(-1e30f, 1e30f, 41), Point3D<float>(40, 40, 40));
    EXPECT_EQ(i, 9 + 0);  // z offset 1 * 0.7 truncates to 0
    EXPECT_EQ(j, 16);
    EXPECT_EQ(k, 0);
}

// The loaded file gives each axis its own scale; with the flag set, SetupGlobalTransformation
// copies the depth scale 0.5 to height and width.
TEST(ShapeLevelSetModel, KeepScaleCopiesTheDepthScale)
{
    TempDir dir;
    Packer p;
    // Header: depth, height and width scales, then template extents 3 x 1 x 1.
    p.f32(0.5f).f32(0.25f).f32(0.125f).i32(3).i32(1).i32(1);
    p.matrix(3, 1, {1, 2, 3}).matrix(3, 1, {1, 0, 0}).matrix(1, 1, {2}).i32(3);
    // Residual operator: entry count 2, the rows, the columns, then the values, so (1, 1) and (2,
    // 2), each -1.
    p.i32(2).i32(1).i32(2).i32(1).i32(2).f32(-1.0f).f32(-1.0f);
    p.f64(1234.5).f64(56.25);
    WriteBytes(dir.File("3.pca"), p.bytes);
    OVQ_ShapeGlobalPCA m;
    ASSERT_TRUE(m.LoadFromFile(dir.File("3.pca").c_str()));
    EXPECT_EQ(m.ScaleY(), 0.25f);
    m.SetupGlobalTransformation(StatAt(5, 5, 5), true, 3);
    EXPECT_EQ(m.ScaleZ(), 0.5f);
    EXPECT_EQ(m.ScaleY(), 0.5f);
    EXPECT_EQ(m.ScaleX(), 0.5f);
}

// ObtainLevelsFrom0LevelSet spreads distances from the 0 voxels for the given number of passes,
// writing into the matrix it reads.
TEST(ShapeLevelSetModel, PropagationRunsInPlaceInRasterOrder)
{
    OVQ_ShapeGlobalPCA m;
    HeapMatrix3D<short> line;
    line.SetDimension(1, 1, 8);
    line.InitValue(10);
    line(0, 0, 0) = 0;
    m.ObtainLevelsFrom0LevelSet(line, 1);
    for (int x = 0; x < 8; ++x)
        EXPECT_EQ(line(0, 0, x), x);
    // From the far end a pass moves the front by one voxel only.
    line.InitValue(-10);
    line(0, 0, 7) = 0;
    m.ObtainLevelsFrom0LevelSet(line, 6);
    // Six passes reach six voxels, -1 to -6 on the negative side, and x 0 keeps -10.
    const short expected[8] = {-10, -6, -5, -4, -3, -2, -1, 0};
    for (int x = 0; x < 8; ++x)
        EXPECT_EQ(line(0, 0, x), expected[x]);
}

// The topology of a sphere of label 4 with the given radius, centred in a cube volume.
struct Sphere
{
    // Paints the sphere, builds the topology, then measures statistics and collects faces, so the
    // tests read filled values.
    Sphere(int side, double radius)
    {
        labels = Filled(side, side, side, 0);
        // For even sides the centre falls between voxels, 9.5 for side 20, keeping the sphere
        // symmetric in the grid.
        const double c = (side - 1) / 2.0;
        shapetest::PaintEllipsoid(labels, 4, c, c, c, radius, radius, radius);
        t.CreateTopology(labels);
        region = t.Region(4);
        region->MeasureBasicStatistics();
        region->GetAllFaces(faces);
    }
    HeapMatrix3D<unsigned char> labels;
    OVQ_3DTopology t;
    OVQ_Region* region;
    std::vector<OVQ_BndFaceIndex<short>> faces;
};

TEST(ShapeLevelSetModel, LevelSetOfARegion)
{
    Sphere s(20, 5);
    ASSERT_EQ(s.faces.empty(), false);
    OVQ_ShapeGlobalPCA m;
    HeapMatrix3D<short> levelset;
    // Scale 0.5: the 19 x 17 x 15 template spans more than the volume; after the labels are
    // sampled, template voxels that map outside the volume hold -10.
    levelset.SetDimension(19, 17, 15);
    levelset.InitValue(-10);
    m.SetupGlobalTransformation(s.region->Statistics(), true, 4);
    // Each template voxel mapped into the volume takes 10 where the label is 4 and -10 elsewhere.
    m.InitlizeLevelSet(levelset, s.labels, 4);
    int outside = 0;
    for (int i = 0; i < 19; ++i)
        for (int j = 0; j < 17; ++j)
            for (int k = 0; k < 15; ++k) {
                int z = 0, y = 0, x = 0;
                m.GetPosInVolume(z, y, x, float(i), float(j), float(k));
                if (!s.labels.Valid(z, y, x)) {
                    EXPECT_EQ(levelset(i, j, k), -10);
                    ++outside;
                } else {
                    EXPECT_EQ(levelset(i, j, k), s.labels(z, y, x) == 4 ? 10 : -10);
                }
            }
    EXPECT_GT(outside, 0);

    // SetLevelSet rebuilds the level set from the region's faces, keeping values within -10 to 10
    // with 0 on the boundary.
    m.SetLevelSet(levelset, s.t.Labels(), s.faces, s.region->Statistics(), 4, true);
    ASSERT_EQ(levelset.Depth(), 19);
    ASSERT_EQ(levelset.Width(), 15);
    int zeros = 0, inside = 0;
    for (int i = 0; i < 19; ++i)
        for (int j = 0; j < 17; ++j)
            for (int k = 0; k < 15; ++k) {
                const short v = levelset(i, j, k);
                EXPECT_GE(v, -10);
                EXPECT_LE(v, 10);
                zeros += v == 0;
                inside += v > 0;
            }
    EXPECT_GT(zeros, 20);
    EXPECT_GT(inside, 0);
    // The template centre lies on the region's centre, inside the sphere.
    EXPECT_GT(levelset(9, 8, 7), 0);
    EXPECT_EQ(levelset(0, 0, 0), -10);
}

// Radius 15 in a 36 cube, with a 31-wide template, puts the centre well beyond six voxels from the
// boundary.
TEST(ShapeLevelSetModel, LevelSetFarFromTheBoundaryKeepsTen)
{
    Sphere s(36, 15);
    OVQ_ShapeGlobalPCA m;
    m.EstimateTemplateSize(31, 31, 31);
    HeapMatrix3D<short> levelset;
    m.SetLevelSet(levelset, s.t.Labels(), s.faces, s.region->Statistics(), 4, true);
    const int c = m.HalfDepth();
    EXPECT_EQ(levelset(c, c, c), 10);
    EXPECT_EQ(levelset(0, 0, 0), -10);
    // Along a line from the centre outward, against the raster order: the boundary's 0 has
    // spread over the six passes, 1, 2, ... 6 inside and -1, -2, ... outside; further in, 10.
    std::vector<short> line;
    for (int k = c; k < levelset.Width(); ++k)
        line.push_back(levelset(c, c, k));
    size_t zero = 0;
    while (zero < line.size() && line[zero] != 0)
        ++zero;
    // Seven values before the zero are needed to check 1 to 6 and then the 10.
    ASSERT_GE(zero, 7u) << ::testing::PrintToString(line);
    ASSERT_LT(zero + 2, line.size());
    for (int d = 1; d <= 6; ++d)
        EXPECT_EQ(line[zero - d], d) << ::testing::PrintToString(line);
    EXPECT_EQ(line[zero - 7], 10);
    EXPECT_EQ(line[zero + 1], -1);
    EXPECT_EQ(line[zero + 2], -2);
}

// A 3 x 3 x 5 template converts to and from a 45-element vector in raster order.
TEST(ShapeLevelSetModel, VectorsAndLevelSets)
{
    OVQ_ShapeGlobalPCA m;
    ASSERT_TRUE(m.SetTemplateSize(3, 3, 5));
    VectorZo<double> v(45);
    for (int n = 0; n < 45; ++n)
        v(n) = (n % 2 ? -1 : 1) * (n + 0.7);
    HeapMatrix3D<short> levelset;
    m.FromVectorToLevelset(levelset, v);
    ASSERT_EQ(levelset.size(), 45);
    EXPECT_EQ(levelset(0, 0, 1), -1);  // -1.7 truncated toward zero
    EXPECT_EQ(levelset(0, 1, 0), -5);  // element 5: -5.7
    VectorZo<double> back;
    // Back to doubles: 44.7 was truncated to 44, and -43.7 to -43.
    ASSERT_TRUE(m.FromLevelsetToVector(back, levelset));
    ASSERT_EQ(back.size(), 45);
    EXPECT_EQ(back(44), 44.0);
    EXPECT_EQ(back(43), -43.0);

    // Wrong sizes give empty results.
    m.FromVectorToLevelset(levelset, VectorZo<double>(44));
    EXPECT_EQ(levelset.size(), 0);
    HeapMatrix3D<short> other;
    other.SetDimension(3, 3, 3);
    // A 27-voxel level set does not match the 45-voxel template, so the result is false and the
    // vector is left empty.
    EXPECT_FALSE(m.FromLevelsetToVector(back, other));
    EXPECT_EQ(back.size(), 0);
}

// GetShapePDEAt averages the per-voxel force PdeAt over template voxels near a face; a model
// without components gives 0.
TEST(ShapeLevelSetModel, ShapeForceAtFaces)
{
    OVQ_ShapeGlobalPCA none;
    EXPECT_EQ(none.GetShapePDEAt(0, 3, 3, 3), 0.0);

    OVQ_ShapeGlobalPCA m = SmallShapeModel();
    ASSERT_GE(m.Pca().NumPCAComponents(), 2);
    HeapMatrix3D<short> levelset;
    // Mode 1 of component 0 moves the 5 x 5 x 5 level set away from the mean, so its energy is
    // positive.
    m.Synthesize(levelset, 1, 0);
    ASSERT_EQ(levelset.size(), 125);
    EXPECT_GT(m.ComputeEnergy(levelset), 0.0);
    // Energy() returns the value stored by the last ComputeEnergy.
    EXPECT_EQ(m.Energy(), m.ComputeEnergy(levelset));
    m.SetupGlobalTransformation(StatAt(2.5f, 2.5f, 2.5f), true,
                                1);  // scale 0.5, origin (-1, -1, -1)
    // The mean force over the five template voxels along the face's axis.
    int i = 0, j = 0, k = 0;
    // Face direction 0 of voxel (2, 2, 2) lies at depth 2.0, on the voxel's boundary, and
    // mid-voxel in y and x.
    m.GetPosInLevelset(i, j, k, 2.0f, 2.5f, 2.5f);
    float sum = 0.0f;
    int count = 0;
    // Only the offsets -2 to 2 along the depth that stay inside the template count.
    for (int d = -2; d <= 2; ++d)
        if (m.Index().Valid(i + d, j, k)) {
            sum += static_cast<float>(m.PdeAt(i + d, j, k));
            ++count;
        }
    ASSERT_GT(count, 0);
    // The expected mean is summed and divided in float, then widened, and must match exactly.
    EXPECT_EQ(m.GetShapePDEAt(0, 2, 2, 2), static_cast<double>(sum / count));
    EXPECT_NE(m.GetShapePDEAt(0, 2, 2, 2), 0.0);
    // A face far outside the template.
    EXPECT_EQ(m.GetShapePDEAt(0, 200, 2, 2), 0.0);
    EXPECT_EQ(m.PdeAt(5, 0, 0), 0.0);
}

// The expected values follow (mean - size) * 450 / variance + 0.48, and 0 for a label without
// statistics.
TEST(ShapeLevelSetModel, SizeForce)
{
    TempDir dir;
    HeapMatrix3D<unsigned char> labels = Filled(6, 6, 6, 0);
    for (int x = 0; x < 3; ++x)
        labels(1, 1, x) = 3;
    OVQ_3DTopology t;
    ASSERT_TRUE(t.CreateTopology(labels));
    t.MeasureRegionSize();
    OVQ_ShapeGlobalPCA m;
    EXPECT_EQ(m.GetShapePDESize(t, 3), 0.0);  // no statistics
    // Two volumes with 4 and 8 voxels of label 3: mean 6, variance 4.
    for (int n : {4, 8}) {
        HeapMatrix3D<unsigned char> v = Filled(4, 4, 4, 0);
        for (int x = 0; x < n; ++x)
            v(x / 4, 0, x % 4) = 3;
        ASSERT_TRUE(v.SaveToFile(dir.File("v" + std::to_string(n) + ".3dm").c_str()));
    }
    // Reads every volume in the folder and learns the mean and variance of label 3's voxel count.
    ASSERT_TRUE(m.LearnStatOnSize(dir.Path().c_str(), 3));
    // Three voxels against mean 6: (6 - 3) * 450 / 4 + 0.48 = 337.98.
    EXPECT_EQ(m.GetShapePDESize(t, 3), (6.0 - 3) * 450 / 4.0 + 0.48);
    EXPECT_EQ(m.GetShapePDESize(t, 300), 0.0);
}

// The ".pca" fixture: template 3 x 1 x 1, scales (0.75, 0.5, 0.25), the length-3 model of one
// component e0 and its residual operator, size statistics 1234.5 and 56.25.
Packer PcaFixture()
{
    Packer p;
    p.f32(0.75f).f32(0.5f).f32(0.25f).i32(3).i32(1).i32(1);
    p.matrix(3, 1, {1, 2, 3}).matrix(3, 1, {1, 0, 0}).matrix(1, 1, {2}).i32(3);
    p.i32(2).i32(1).i32(2).i32(1).i32(2).f32(-1.0f).f32(-1.0f);
    p.f64(1234.5).f64(56.25);
    return p;
}

// The fixture loads field by field and writes back byte for byte, both directly and under a
// label's file name.
TEST(ShapeLevelSetModel, PcaFileByteForByte)
{
    TempDir dir;
    WriteBytes(dir.File("fixture.pca"), PcaFixture().bytes);
    OVQ_ShapeGlobalPCA m;
    ASSERT_TRUE(m.LoadFromFile(dir.File("fixture.pca").c_str()));
    EXPECT_EQ(m.ScaleZ(), 0.75f);
    EXPECT_EQ(m.ScaleY(), 0.5f);
    EXPECT_EQ(m.ScaleX(), 0.25f);
    EXPECT_EQ(m.BaseScale(), 0.75f);
    EXPECT_EQ(m.TemplateDepth(), 3);
    EXPECT_EQ(m.TemplateHeight(), 1);
    EXPECT_EQ(m.HalfDepth(), 1);
    EXPECT_EQ(m.Index().size(), 3);
    EXPECT_EQ(m.Pca().VectorSize(), 3);
    EXPECT_EQ(m.Pca().NumPCAComponents(), 1);
    EXPECT_EQ(m.Pca().Sigma().Data(0), 2.0);
    EXPECT_EQ(m.SizeMean(), 1234.5);
    EXPECT_EQ(m.SizeVar(), 56.25);
    // The writer rebuilds the operator from the components, giving the fixture's two entries
    // again.
    ASSERT_TRUE(m.SaveToFile(dir.File("again.pca").c_str()));
    EXPECT_EQ(ReadBytes(dir.File("again.pca")), PcaFixture().bytes);
    // Saves as 17.pca in the folder, named by the label.
    ASSERT_TRUE(m.SaveLearnedShapeModels(dir.Path().c_str(), 17));
    EXPECT_EQ(ReadBytes(dir.File("17.pca")), PcaFixture().bytes);
    EXPECT_FALSE(m.SaveToFile(dir.File("no/such/folder.pca").c_str()));
}

TEST(ShapeLevelSetModel, ModelWithComponentsSurvivesWriteReadWrite)
{
    TempDir dir;
    OVQ_ShapeGlobalPCA m = SmallShapeModel();
    ASSERT_TRUE(m.SaveToFile(dir.File("a.pca").c_str()));
    OVQ_ShapeGlobalPCA read;
    ASSERT_TRUE(read.LoadFromFile(dir.File("a.pca").c_str()));
    EXPECT_EQ(read.TemplateDepth(), 5);
    EXPECT_EQ(read.Pca().NumPCAComponents(), m.Pca().NumPCAComponents());
    ASSERT_TRUE(read.SaveToFile(dir.File("b.pca").c_str()));
    EXPECT_EQ(ReadBytes(dir.File("a.pca")), ReadBytes(dir.File("b.pca")));
}

// Each malformed file is refused with a printed message, and the loaded model stays unchanged.
TEST(ShapeLevelSetModel, PcaReaderRefusesFilesThatDoNotFit)
{
    const std::vector<uint8_t> good = PcaFixture().bytes;
    struct Case
    {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    // Replaces the 24-byte header of six 4-byte fields and keeps the fixture's record and
    // statistics.
    const auto withHeader = [&](float sz, float sy, float sx, int d, int h, int w) {
        Packer p;
        p.f32(sz).f32(sy).f32(sx).i32(d).i32(h).i32(w);
        std::vector<uint8_t> bytes = p.bytes;
        bytes.insert(bytes.end(), good.begin() + 24, good.end());
        return bytes;
    };
    // 1 x 3 x 3 holds 9 voxels, not the record's length 3.
    cases.push_back({"template of another length", withHeader(0.75f, 0.5f, 0.25f, 1, 3, 3)});
    // Height 2 is even, and 3 x 2 x 1 does not match length 3 either.
    cases.push_back({"even extent", withHeader(0.75f, 0.5f, 0.25f, 3, 2, 1)});
    cases.push_back({"zero extent", withHeader(0.75f, 0.5f, 0.25f, 3, 0, 1)});
    cases.push_back({"negative extent", withHeader(0.75f, 0.5f, 0.25f, 3, -1, -1)});
    // Odd, positive extents whose product is far beyond the record's length 3.
    cases.push_back({"huge template", withHeader(0.75f, 0.5f, 0.25f, 32767, 32767, 32767)});
    cases.push_back({"zero scale", withHeader(0.0f, 0.5f, 0.25f, 3, 1, 1)});
    cases.push_back({"negative scale", withHeader(0.75f, -0.5f, 0.25f, 3, 1, 1)});
    // Every scale must be a positive number; NaN fails.
    cases.push_back({"scale not a number", withHeader(0.75f, 0.5f, std::nanf(""), 3, 1, 1)});
    std::vector<uint8_t> trailing = good;
    trailing.push_back(0);
    cases.push_back({"trailing byte", trailing});
    // Every proper prefix, from empty to one byte short.
    for (size_t n = 0; n < good.size(); ++n)
        cases.push_back(
            {"truncated",
             std::vector<uint8_t>(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n))});

    TempDir dir;
    OVQ_ShapeGlobalPCA m = SmallShapeModel();
    // Saved before the bad loads so the bytes can be compared after them.
    ASSERT_TRUE(m.SaveToFile(dir.File("before.pca").c_str()));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " " + std::to_string(c.bytes.size()));
        WriteBytes(dir.File("bad.pca"), c.bytes);
        testing::internal::CaptureStdout();
        EXPECT_FALSE(m.LoadFromFile(dir.File("bad.pca").c_str()));
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_NE(printed.find("Shape model file refused"), std::string::npos) << printed;
    }
    // The model is as it was.
    ASSERT_TRUE(m.SaveToFile(dir.File("after.pca").c_str()));
    EXPECT_EQ(ReadBytes(dir.File("before.pca")), ReadBytes(dir.File("after.pca")));
    // A file that cannot be opened is reported by the result only.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(m.LoadFromFile(dir.File("missing.pca").c_str()));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}  // namespace

// The set of all labels' shape models: loading, size force across faces, and cropping
// training shapes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Public/mcRandom.h"
#include "shape/ovqShapeGlobaAll.h"
#include "ShapeTestSupport.h"

namespace {

using shapetest::Filled;
using shapetest::Packer;
using shapetest::TempDir;
using shapetest::WriteBytes;

// A ".pca" of a 1 x 1 x 1 template without components, with the given size statistics.
std::vector<uint8_t> SizeOnlyModel(double mean, double var)
{
    // Scale 0.5 on each axis and a 1 x 1 x 1 template, then a record of length 1 with mean 0 and
    // no components.
    Packer p;
    p.f32(0.5f).f32(0.5f).f32(0.5f).i32(1).i32(1).i32(1);
    p.matrix(1, 1, {0}).matrix(0, 0, {}).matrix(0, 0, {}).i32(1);
    p.i32(1).i32(0).i32(0).f32(-1.0f);
    p.f64(mean).f64(var);
    return p.bytes;
}

// Building the set must not draw from the shared generator: the first draw after construction
// equals the first draw after a reset.
TEST(ShapeModelSet, ConstructionDrawsNothing)
{
    ResetRandomGeneratorForTests();
    const double plain = Rand().GetRand();
    ResetRandomGeneratorForTests();
    OVQ_ShapeGlobaAll set;
    EXPECT_EQ(Rand().GetRand(), plain);
    // Labels 0 to 255 each hold a default model, 19 deep, neither loaded nor active.
    for (int label : {0, 7, 255}) {
        EXPECT_FALSE(set.IsLoaded(label));
        EXPECT_FALSE(set.IsActive(label));
        ASSERT_NE(set.Model(label), nullptr);
        EXPECT_EQ(set.Model(label)->TemplateDepth(), 19);
    }
    EXPECT_EQ(set.Model(256), nullptr);
    EXPECT_EQ(set.Model(-1), nullptr);
}

// Only files named after a label in 0 to 255 load, so 300.pca is ignored; each load prints one
// line, 7 before 12.
TEST(ShapeModelSet, LoadsExactlyTheLabelsThatHaveFiles)
{
    TempDir dir;
    WriteBytes(dir.File("7.pca"), SizeOnlyModel(100, 25));
    WriteBytes(dir.File("12.pca"), SizeOnlyModel(200, 25));
    WriteBytes(dir.File("300.pca"), SizeOnlyModel(200, 25));  // no such label
    OVQ_ShapeGlobaAll set;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(set.LoadFromFile(dir.Path().c_str()));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "shape 7 loaded\nshape 12 loaded\n");
    for (int label = 0; label < 256; ++label)
        EXPECT_EQ(set.IsLoaded(label), label == 7 || label == 12) << label;
    EXPECT_EQ(set.Model(12)->SizeMean(), 200.0);

    // A damaged file is reported and skipped; a folder without files reads nothing.
    TempDir other;
    // Ten bytes of text are no model file.
    WriteBytes(other.File("3.pca"), std::vector<uint8_t>(10, 'x'));
    OVQ_ShapeGlobaAll second;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(second.LoadFromFile(other.Path().c_str()));
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("Shape model file refused"), std::string::npos);
    EXPECT_EQ(printed.find("loaded"), std::string::npos);
    EXPECT_FALSE(second.IsLoaded(3));
    TempDir empty;
    EXPECT_FALSE(second.LoadFromFile(empty.Path().c_str()));
}

// Label 3 has four voxels (mean 30, variance 16), label 5 two (mean 10, variance 4), and the
// background has no model.
TEST(ShapeModelSet, SizeForceAcrossFaces)
{
    TempDir dir;
    WriteBytes(dir.File("3.pca"), SizeOnlyModel(30, 16));
    WriteBytes(dir.File("5.pca"), SizeOnlyModel(10, 4));
    OVQ_ShapeGlobaAll set;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(set.LoadFromFile(dir.Path().c_str()));
    testing::internal::GetCapturedStdout();

    // Label 3: voxels (1, 1, 1..4); label 5: voxels (1, 1, 5..6); background elsewhere.
    HeapMatrix3D<unsigned char> labels = Filled(3, 3, 8, 0);
    for (int x = 1; x <= 4; ++x)
        labels(1, 1, x) = 3;
    labels(1, 1, 5) = labels(1, 1, 6) = 5;
    OVQ_3DTopology t;
    ASSERT_TRUE(t.CreateTopology(labels));
    set.SetTopology(t);
    EXPECT_FALSE(set.RecomputeAllShapeModels());  // no model has components
    // (30 - 4) * 450 / 16 + 0.48 = 731.73 for label 3.
    const double force3 = (30.0 - 4) * 450 / 16 + 0.48;
    // (10 - 2) * 450 / 4 + 0.48 = 900.48 for label 5.
    const double force5 = (10.0 - 2) * 450 / 4 + 0.48;
    // Between 3 and the background, in both directions of asking.
    EXPECT_EQ(set.GetShapePDESize(3, 2, 1, 1, 1), force3);
    EXPECT_EQ(set.GetShapePDESize(0, 2, 1, 1, 1), -force3);
    // Between 3 and 5.
    EXPECT_EQ(set.GetShapePDESize(3, 2, 1, 1, 5), force3 - force5);
    EXPECT_EQ(set.GetShapePDESize(5, 2, 1, 1, 5), force5 - force3);
    // On the border of the volume.
    EXPECT_EQ(set.GetShapePDESize(3, 0, 0, 1, 1), 0.0);
    EXPECT_EQ(set.GetShapePDESize(3, 2, 1, 1, 8), 0.0);
    // Labels without a model contribute nothing.
    EXPECT_EQ(set.GetShapePDESize(9, 2, 1, 1, 5), -force3);
    EXPECT_EQ(set.GetShapePDESize(9, 2, 1, 1, 1), 0.0);
    // No shape force without an active model.
    EXPECT_EQ(set.GetShapePDEAt(3, 2, 1, 1, 1), 0.0);
}

// Without SetTopology nothing is recomputed, and every force is 0.
TEST(ShapeModelSet, NothingWithoutATopology)
{
    OVQ_ShapeGlobaAll set;
    EXPECT_FALSE(set.RecomputeAllShapeModels());
    set.RecomputeShapeModel4Region(3);
    EXPECT_EQ(set.GetShapePDESize(3, 0, 1, 1, 1), 0.0);
    EXPECT_EQ(set.GetShapePDEAt(3, 0, 1, 1, 1), 0.0);
}

// CropLabel finds one box around the label across all volumes and cuts it from every volume
// holding it.
TEST(ShapeModelSet, CropLabelCutsOneBoxOutOfEveryVolume)
{
    TempDir src, out;
    for (int n = 0; n < 2; ++n) {
        // A background of 2 shows that only label 7 becomes 1 and everything else 0.
        HeapMatrix3D<unsigned char> v = Filled(100, 100, 100, 2);
        // Label 7 at x 20..30, y 40..50, z 10..12 together; each volume covers part of it.
        for (int z = 10; z <= 12; ++z)
            for (int y = 40; y <= 50; ++y)
                for (int x = 20 + 5 * n; x <= 25 + 5 * n; ++x)
                    v(z, y, x) = 7;
        ASSERT_TRUE(v.SaveToFile(src.File("v" + std::to_string(n) + ".3dm").c_str()));
    }
    // An unreadable volume is skipped without failing the crop.
    shapetest::WriteBytes(src.File("broken.3dm"), std::vector<uint8_t>(7, 'x'));
    testing::internal::CaptureStdout();
    ASSERT_TRUE(OVQ_ShapeGlobaAll::CropLabel(src.Path().c_str(), out.Path().c_str(), 7));
    testing::internal::GetCapturedStdout();

    int masks = 0;
    for (const auto& entry : std::filesystem::directory_iterator(out.Path())) {
        const std::string name = entry.path().filename().string();
        HeapMatrix3D<unsigned char> v;
        ASSERT_TRUE(v.LoadFromFile(entry.path().c_str()));
        if (name.rfind("shape_", 0) == 0) {
            ++masks;
            // Box z 5..17, y 35..55, x 15..35.
            EXPECT_EQ(v.Depth(), 13);
            EXPECT_EQ(v.Height(), 21);
            EXPECT_EQ(v.Width(), 21);
            // Each mask has 1 only at its own volume's label voxels: 3 x 11 x 6.
            EXPECT_EQ(shapetest::Count(v, 1), 3 * 11 * 6);
            EXPECT_EQ(shapetest::Count(v, 0) + shapetest::Count(v, 1), 13 * 21 * 21);
            EXPECT_EQ(v(5, 5, 6) + v(5, 5, 14), 1);  // x 21 in the first volume, x 29 in the second
        } else {
            // Each other file is a smaller 6 x 10 x 10 mask holding some 1s.
            ASSERT_EQ(name.rfind("small_", 0), 0u) << name;
            EXPECT_EQ(v.Depth(), 6);
            EXPECT_EQ(v.Height(), 10);
            EXPECT_EQ(v.Width(), 10);
            EXPECT_EQ(shapetest::Count(v, 0) + shapetest::Count(v, 1), 600);
            EXPECT_GT(shapetest::Count(v, 1), 0);
        }
    }
    EXPECT_EQ(masks, 2);

    // A label that no volume holds crops nothing.
    TempDir none;
    testing::internal::CaptureStdout();
    // No volume holds label 9, so the result is false and nothing is written.
    EXPECT_FALSE(OVQ_ShapeGlobaAll::CropLabel(src.Path().c_str(), none.Path().c_str(), 9));
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(std::filesystem::is_empty(none.Path()));
}

// Label 4 at (20, 20, 20) in a 30 cube and at (2, 2, 2) in a 10 cube: the box around both spans 2
// to 20 on each axis, beyond the small volume.
TEST(ShapeModelSet, CropLabelSkipsVolumesThatDoNotHoldTheBox)
{
    TempDir src, out;
    HeapMatrix3D<unsigned char> big = Filled(30, 30, 30, 0);
    big(20, 20, 20) = 4;
    HeapMatrix3D<unsigned char> small = Filled(10, 10, 10, 0);
    small(2, 2, 2) = 4;
    ASSERT_TRUE(big.SaveToFile(src.File("a.3dm").c_str()));
    ASSERT_TRUE(small.SaveToFile(src.File("b.3dm").c_str()));
    testing::internal::CaptureStdout();
    const bool cropped = OVQ_ShapeGlobaAll::CropLabel(src.Path().c_str(), out.Path().c_str(), 4);
    const std::string printed = testing::internal::GetCapturedStdout();
    // Whichever volume is listed last clips the box; the other one may not hold it.
    EXPECT_TRUE(cropped);
    int written = 0;
    for (const auto& entry : std::filesystem::directory_iterator(out.Path())) {
        HeapMatrix3D<unsigned char> v;
        ASSERT_TRUE(v.LoadFromFile(entry.path().c_str()));
        EXPECT_GT(v.size(), 0);
        ++written;
    }
    // At least two files are written, none of them empty.
    EXPECT_GE(written, 2);
}

}  // namespace

// Training of per-structure shape models from folders of label volumes, and their use in the
// shape model set.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "Public/mcRandom.h"
#include "shape/ovqShapeGlobaAll.h"
#include "ShapeTestSupport.h"

namespace {

using shapetest::Count;
using shapetest::Filled;
using shapetest::ReadBytes;
using shapetest::TempDir;

// The label painted into every test volume; the "5" subfolders, the "_5" file suffix and the
// "5.pca" model file that the tests open all follow from this value.
const unsigned char kLabel = 5;
const int kPutamenLeft = 73;  // atlas value of the left putamen

// Counts the ".3dm" entries directly inside dir, without descending into subfolders; the
// error_code overload turns a missing folder into an empty iteration, so the result is 0 instead
// of an exception.
int Files3dm(const std::string& dir)
{
    int n = 0;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec))
        n += entry.path().extension() == ".3dm";
    return n;
}

// Three 10 x 10 x 10 volumes hold 100, 200 and 300 voxels of the label, so the size statistics
// have known values.
TEST(ShapeTraining, StatisticsOnSize)
{
    TempDir dir;
    for (int n : {100, 200, 300}) {
        HeapMatrix3D<unsigned char> v = Filled(10, 10, 10, 1);
        // k walks the volume in raster order (z = k / 100, y = (k / 10) % 10, x = k % 10), so the
        // first n voxels get the label; n = 200 fills planes z = 0 and 1.
        for (int k = 0; k < n; ++k)
            v(k / 100, (k / 10) % 10, k % 10) = kLabel;
        ASSERT_TRUE(v.SaveToFile(dir.File("v" + std::to_string(n) + ".3dm").c_str()));
    }
    OVQ_ShapeGlobalPCA m;
    ASSERT_TRUE(m.LearnStatOnSize(dir.Path().c_str(), kLabel));
    EXPECT_EQ(m.SizeMean(), 200.0);
    // The variance divides by the sample count: (100² + 0 + 100²) / 3 = 20000 / 3.
    EXPECT_DOUBLE_EQ(m.SizeVar(), 20000.0 / 3);

    // A folder without volumes leaves the statistics as they were.
    TempDir empty;
    // The failing call prints to stdout; capturing it keeps the test output quiet, and the
    // discarded GetCapturedStdout ends the capture.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(m.LearnStatOnSize(empty.Path().c_str(), kLabel));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(m.SizeMean(), 200.0);
}

TEST(ShapeTraining, ClearTopologyKeepsTheMainPiece)
{
    // A background of 2, not 0, shows that the cleaned output maps every other label to 0.
    HeapMatrix3D<unsigned char> in = Filled(20, 20, 20, 2);
    shapetest::PaintEllipsoid(in, kLabel, 9, 9, 9, 7, 7, 7);
    // The island spans z 0..2, y 0..2 at x = 17, which is 8 voxels out along x from the radius-7
    // ellipsoid centred at 9, so it stays a separate piece.
    for (int z = 0; z < 3; ++z)
        for (int y = 0; y < 3; ++y)
            in(z, y, 17) = kLabel;  // an island of 9 voxels
    in(9, 9, 9) = 3;                // a hole in the main piece
    HeapMatrix3D<unsigned char> out;
    OVQ_ShapeGlobalPCA m;
    ASSERT_TRUE(m.ClearTopology(out, in, kLabel));
    EXPECT_EQ(out(0, 0, 17), 0);
    EXPECT_EQ(out(9, 9, 9), kLabel);  // holes under 1000 voxels are filled
    // 20³ = 8000, so the output holds only the label or 0.
    EXPECT_EQ(Count(out, kLabel) + Count(out, 0), 8000);
    // The 9 island voxels are dropped and the single hole voxel is filled.
    EXPECT_EQ(Count(out, kLabel), Count(in, kLabel) - 9 + 1);
    // Label 9 is absent from the input, so the call fails and leaves an output of zeros only.
    EXPECT_FALSE(m.ClearTopology(out, in, 9));
    EXPECT_EQ(Count(out, 0), 8000);
}

// Writes label volumes whose label 5 fills a block of depth x height x width voxels.
void WriteBlocks(const std::string& dir, const std::vector<std::array<int, 3>>& blocks)
{
    int n = 0;
    for (const auto& b : blocks) {
        // Each volume is 8 voxels larger than its block on every axis, so the block never touches
        // the border. Offsets are 3 or 4 in z, 4 in y and 3 in x.
        HeapMatrix3D<unsigned char> v = Filled(b[0] + 8, b[1] + 8, b[2] + 8, 0);
        for (int z = 0; z < b[0]; ++z)
            for (int y = 0; y < b[1]; ++y)
                for (int x = 0; x < b[2]; ++x)
                    v(z + 3 + n % 2, y + 4, x + 3) = kLabel;
        ASSERT_TRUE(v.SaveToFile((dir + "/block" + std::to_string(n++) + ".3dm").c_str()));
    }
}

TEST(ShapeTraining, TemplateFromTheMeanBoxOfTheLabel)
{
    TempDir src, out;
    // Face boxes one larger than the voxel blocks: 30 x 20 x 10 on average.
    WriteBlocks(src.Path(), {{27, 19, 9}, {31, 19, 9}, {29, 19, 9}});
    // A 5-byte file that cannot be read as a volume; the expected count of 3 shows it is skipped
    // and only reported by name.
    shapetest::WriteBytes(src.File("broken.3dm"), std::vector<uint8_t>(5, 'x'));
    OVQ_ShapeGlobalPCA m;
    testing::internal::CaptureStdout();
    // The fourth argument turns cleaning on and the fifth leaves the text log off. The return
    // value counts the volumes that were used.
    EXPECT_EQ(m.GetOverallAboutLabels(src.Path().c_str(), kLabel, out.Path().c_str(), true, false),
              3);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("broken.3dm"), std::string::npos);
    EXPECT_FLOAT_EQ(m.ScaleZ(), 0.8f);
    EXPECT_EQ(m.TemplateDepth(), 31);
    EXPECT_EQ(m.TemplateHeight(), 19);
    EXPECT_EQ(m.TemplateWidth(), 9);
    ASSERT_EQ(m.Levelsets().size(), 3u);
    // Cropped copies of the label go to a subfolder named after the label inside the source
    // folder, while the level sets go under the output folder.
    EXPECT_EQ(Files3dm(src.File("5")), 3);
    const std::string levelsets = out.File("5");
    ASSERT_EQ(Files3dm(levelsets), 3);
    for (const auto& entry : std::filesystem::directory_iterator(levelsets)) {
        HeapMatrix3D<short> v;
        ASSERT_TRUE(v.LoadFromFile(entry.path().c_str()));
        EXPECT_EQ(v.Depth(), 31);
        EXPECT_EQ(v.Height(), 19);
        EXPECT_EQ(v.Width(), 9);
        // The template is centred on the block.
        EXPECT_GT(v(15, 9, 4), 0);
    }
}

TEST(ShapeTraining, EmptyOrForeignFoldersTrainNothing)
{
    TempDir src, out;
    OVQ_ShapeGlobalPCA m;
    testing::internal::CaptureStdout();
    EXPECT_EQ(m.GetOverallAboutLabels(src.Path().c_str(), kLabel, out.Path().c_str(), true, false),
              0);
    EXPECT_FALSE(
        m.LearnPCAModel(src.Path().c_str(), kLabel, out.Path().c_str(), false, true, false));
    // Volumes without the label.
    WriteBlocks(src.Path(), {{5, 5, 5}});
    // The block volumes contain only label 5, so asking for label 9 finds nothing to train on.
    EXPECT_EQ(m.GetOverallAboutLabels(src.Path().c_str(), 9, out.Path().c_str(), true, false), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(m.Pca().NumPCAComponents(), 0);
    EXPECT_EQ(m.TemplateDepth(), 19);
}

TEST(ShapeTraining, WithoutCleaningEveryPieceOfTheLabelStays)
{
    TempDir src, out;
    // A 6³ cube at 2..7 plus one loose label voxel at (10, 10, 10) and one voxel of label 3: with
    // cleaning off the loose voxel must survive.
    HeapMatrix3D<unsigned char> v = Filled(12, 12, 12, 0);
    for (int z = 2; z < 8; ++z)
        for (int y = 2; y < 8; ++y)
            for (int x = 2; x < 8; ++x)
                v(z, y, x) = kLabel;
    v(10, 10, 10) = kLabel;
    v(0, 0, 0) = 3;
    ASSERT_TRUE(v.SaveToFile(src.File("a.3dm").c_str()));
    OVQ_ShapeGlobalPCA m;
    testing::internal::CaptureStdout();
    EXPECT_EQ(m.GetOverallAboutLabels(src.Path().c_str(), kLabel, out.Path().c_str(), false, false),
              1);
    testing::internal::GetCapturedStdout();
    HeapMatrix3D<unsigned char> cropped;
    // The cropped file name is the source name plus "_" and the label.
    ASSERT_TRUE(cropped.LoadFromFile(src.File("5/a_5.3dm").c_str()));
    EXPECT_EQ(Count(cropped, kLabel), 6 * 6 * 6 + 1);
    // Other labels do not appear in the cropped volume even without cleaning.
    EXPECT_EQ(Count(cropped, 3), 0);
    // The second run, with cleaning on, overwrites the same cropped file and drops the loose
    // voxel.
    ASSERT_TRUE(
        m.GetOverallAboutLabels(src.Path().c_str(), kLabel, out.Path().c_str(), true, false));
    ASSERT_TRUE(cropped.LoadFromFile(src.File("5/a_5.3dm").c_str()));
    EXPECT_EQ(Count(cropped, kLabel), 6 * 6 * 6);
}

TEST(ShapeTraining, StatisticsLinesGoToTheTextLog)
{
    TempDir src, out, work;
    WriteBlocks(src.Path(), {{6, 5, 4}});
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    // With the fifth argument true the statistics go to printf.txt in the current directory, so
    // the test moves into a temporary folder first.
    ASSERT_EQ(chdir(work.Path().c_str()), 0);
    OVQ_ShapeGlobalPCA m;
    m.GetOverallAboutLabels(src.Path().c_str(), kLabel, out.Path().c_str(), true, true);
    // The old working directory is restored before any assertion about the log, so a failed check
    // cannot leave later tests in the wrong directory.
    ASSERT_EQ(chdir(previous), 0);
    std::ifstream log(work.File("printf.txt"));
    const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find(src.File("block0.3dm")), std::string::npos) << text;
    EXPECT_NE(text.find("\nCenter: 5.00 6.50 6.00 \n"), std::string::npos) << text;
    // The 6 x 5 x 4 block has 2 * (30 + 20 + 24) = 148 boundary faces; the depth, height and width
    // of 7, 6 and 5 are its face box, one larger than the block.
    EXPECT_NE(text.find("Number of faces: 148 \n"), std::string::npos) << text;
    EXPECT_NE(text.find("Depth= 7  Height=6 Width=5\n"), std::string::npos) << text;
}

// Training label volumes of the left putamen of the anatomical atlas at 2 mm, each smoothly
// deformed, scaled, turned and shifted; one more sample is held out.
struct PutamenTraining
{
    // The constructor runs once, through the function-local static in Get, so every putamen test
    // shares one training and its temporary folders live until the program exits.
    PutamenTraining()
    {
        HeapMatrix3D<unsigned char> structure;
        available = shapetest::AtlasStructure(kPutamenLeft, 2, 3, kLabel, structure);
        // Without the atlas every flag stays false and the tests skip on available.
        if (!available)
            return;
        for (uint32_t seed = 1; seed <= 10; ++seed) {
            HeapMatrix3D<unsigned char> v = shapetest::Deformed(structure, seed, 4);
            v.SaveToFile(src.File("train" + std::to_string(seed) + ".3dm").c_str());
        }
        // Seed 99 is not among the training seeds 1..10, and this volume is never written to the
        // training folder.
        heldOut = shapetest::Deformed(structure, 99, 4);
        testing::internal::CaptureStdout();
        trained = model.LearnPCAModel(src.Path().c_str(), kLabel, levelsets.Path().c_str(), false,
                                      true, false);
        sized = model.LearnStatOnSize(src.Path().c_str(), kLabel);
        // Writes the model as "5.pca" into models; later tests read that file back.
        saved = model.SaveLearnedShapeModels(models.Path().c_str(), kLabel);
        testing::internal::GetCapturedStdout();
    }
    static PutamenTraining& Get()
    {
        static PutamenTraining training;
        return training;
    }

    bool available = false;
    bool trained = false;
    bool sized = false;
    bool saved = false;
    TempDir src, levelsets, models;
    OVQ_ShapeGlobalPCA model;
    HeapMatrix3D<unsigned char> heldOut;
};

TEST(ShapeTraining, PutamenModelFromDeformedAtlasShapes)
{
    PutamenTraining& t = PutamenTraining::Get();
    if (!t.available)
        GTEST_SKIP() << "anatomical atlas not installed";
    ASSERT_TRUE(t.trained);
    ASSERT_TRUE(t.sized);
    ASSERT_TRUE(t.saved);
    const OVQ_ShapeGlobalPCA& m = t.model;
    // Ten training samples give six components, each with a standard deviation above 1.
    EXPECT_EQ(m.Pca().NumPCAComponents(), 6);
    for (int i = 0; i < m.Pca().NumPCAComponents(); ++i)
        EXPECT_GT(m.Pca().Sigma().Data(i), 1.0);
    // Each component is one value per template voxel.
    EXPECT_EQ(m.Pca().VectorSize(), m.TemplateDepth() * m.TemplateHeight() * m.TemplateWidth());
    EXPECT_EQ(m.Levelsets().size(), 10u);
    EXPECT_EQ(Files3dm(t.levelsets.File("5")), 10);
    EXPECT_EQ(Files3dm(t.src.File("5")), 10);
    EXPECT_GT(m.SizeMean(), 500.0);
    EXPECT_GT(m.SizeVar(), 0.0);
}

TEST(ShapeTraining, TrainedPcaFileWriteReadWriteIsByteIdentical)
{
    PutamenTraining& t = PutamenTraining::Get();
    if (!t.available)
        GTEST_SKIP() << "anatomical atlas not installed";
    const std::string first = t.models.File("5.pca");
    OVQ_ShapeGlobalPCA read;
    ASSERT_TRUE(read.LoadFromFile(first.c_str()));
    // After loading, the stored base scale equals the z scale found in training.
    EXPECT_EQ(read.BaseScale(), t.model.ScaleZ());
    EXPECT_EQ(read.SizeMean(), t.model.SizeMean());
    TempDir again;
    ASSERT_TRUE(read.SaveToFile(again.File("5.pca").c_str()));
    EXPECT_EQ(ReadBytes(first), ReadBytes(again.File("5.pca")));
}

// Reads the trained model from its file.
bool LoadTrained(OVQ_ShapeGlobalPCA& m)
{
    // Get() trains on first use; callers check available beforehand so that the file exists.
    return m.LoadFromFile(PutamenTraining::Get().models.File("5.pca").c_str());
}

// Shape energy, at the training scale, of a label volume's region of label 5.
double EnergyAtTrainingScale(OVQ_ShapeGlobalPCA& m, const HeapMatrix3D<unsigned char>& labels)
{
    OVQ_3DTopology topology;
    topology.CreateTopology(labels);
    // The volume must contain the label, because the region pointer is dereferenced unchecked.
    OVQ_Region& region = *topology.Region(kLabel);
    // The statistics are measured before SetLevelSet, which takes them as an argument.
    region.MeasureBasicStatistics();
    std::vector<OVQ_BndFaceIndex<short>> faces;
    region.GetAllFaces(faces);
    HeapMatrix3D<short> levelset;
    m.SetLevelSet(levelset, topology.Labels(), faces, region.Statistics(), kLabel, true);
    return m.ComputeEnergy(levelset);
}

TEST(ShapeTraining, HeldOutPutamenScoresBetterThanOtherStructures)
{
    PutamenTraining& t = PutamenTraining::Get();
    if (!t.available)
        GTEST_SKIP() << "anatomical atlas not installed";
    OVQ_ShapeGlobalPCA m;
    ASSERT_TRUE(LoadTrained(m));
    const double putamen = EnergyAtTrainingScale(m, t.heldOut);
    // Other deep structures of similar size, shaped and placed alike. Measured: the held-out
    // putamen about 190, the others 1100 to 2450.
    for (int other : {71 /* caudate */, 37 /* hippocampus */, 77 /* thalamus */}) {
        HeapMatrix3D<unsigned char> structure;
        ASSERT_TRUE(shapetest::AtlasStructure(other, 2, 3, kLabel, structure));
        // The same seed as the held-out putamen, so the energies differ through the structure and
        // not through the deformation.
        const double energy = EnergyAtTrainingScale(m, shapetest::Deformed(structure, 99, 4));
        EXPECT_GT(energy, 3 * putamen) << "atlas structure " << other;
    }
}

TEST(ShapeTraining, TrainedModelLoadsInTheSetAndGivesForces)
{
    PutamenTraining& t = PutamenTraining::Get();
    if (!t.available)
        GTEST_SKIP() << "anatomical atlas not installed";
    OVQ_ShapeGlobaAll set;
    testing::internal::CaptureStdout();
    // Loading a folder reads each model file in it and prints one line per shape loaded.
    ASSERT_TRUE(set.LoadFromFile(t.models.Path().c_str()));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "shape 5 loaded\n");
    OVQ_3DTopology topology;
    ASSERT_TRUE(topology.CreateTopology(t.heldOut));
    // The set works on this topology object, so it must be set before any recomputation.
    set.SetTopology(topology);
    EXPECT_TRUE(set.RecomputeAllShapeModels());
    EXPECT_TRUE(set.IsActive(kLabel));
    EXPECT_FALSE(set.IsActive(1));
    EXPECT_GT(set.Model(kLabel)->Energy(), 0.0);

    OVQ_Region& region = *topology.Region(kLabel);
    std::vector<OVQ_BndFaceIndex<short>> faces;
    region.GetAllFaces(faces);
    int nonZero = 0;
    for (const OVQ_BndFaceIndex<short>& f : faces) {
        const double force = set.GetShapePDEAt(kLabel, f.orientation, f.c1, f.c2, f.c3);
        EXPECT_TRUE(std::isfinite(force));
        nonZero += force != 0.0;
        // A label without a loaded model gives a force of 0 at every face.
        EXPECT_EQ(set.GetShapePDEAt(1, f.orientation, f.c1, f.c2, f.c3), 0.0);
        EXPECT_TRUE(std::isfinite(set.GetShapePDESize(kLabel, f.orientation, f.c1, f.c2, f.c3)));
    }
    EXPECT_GT(nonZero, static_cast<int>(faces.size()) / 2);

    // A region without faces makes its label inactive.
    HeapMatrix3D<unsigned char> none = Filled(5, 5, 5, 1);
    // The same topology object that the set was given is rebuilt from a volume without label 5, so
    // recomputing that label finds no faces.
    ASSERT_TRUE(topology.CreateTopology(none));
    set.RecomputeShapeModel4Region(kLabel);
    EXPECT_FALSE(set.IsActive(kLabel));
}

TEST(ShapeTraining, ComponentsAreWrittenAsShapes)
{
    if (!PutamenTraining::Get().available)
        GTEST_SKIP() << "anatomical atlas not installed";
    OVQ_ShapeGlobalPCA m;
    ASSERT_TRUE(LoadTrained(m));
    ASSERT_EQ(m.Pca().NumPCAComponents(), 6);
    TempDir out;
    ResetRandomGeneratorForTests();
    // 15 files: the mean, plus and minus shapes for each of the 6 modes (12), and the 2 random
    // shapes requested.
    EXPECT_EQ(m.SaveShapeComponents(out.Path().c_str(), 2), 15);
    EXPECT_EQ(Files3dm(out.Path()), 15);
    for (const char* name : {"mean.3dm", "mode_1+.3dm", "mode_6-.3dm", "rand_2.3dm"}) {
        HeapMatrix3D<short> v;
        ASSERT_TRUE(v.LoadFromFile(out.File(name).c_str())) << name;
        EXPECT_EQ(v.Depth(), m.TemplateDepth());
        short lo = 0, hi = 0;
        v.GetMinMax(lo, hi);
        // Every saved shape has values from exactly -1 to 0.
        EXPECT_EQ(lo, -1) << name;
        EXPECT_EQ(hi, 0) << name;
    }
    // The random shapes follow the process-wide generator.
    TempDir again;
    // Resetting the generator again makes the first random shape repeat byte for byte, while two
    // draws within one run still differ.
    ResetRandomGeneratorForTests();
    m.SaveShapeComponents(again.Path().c_str(), 2);
    EXPECT_EQ(ReadBytes(out.File("rand_1.3dm")), ReadBytes(again.File("rand_1.3dm")));
    EXPECT_NE(ReadBytes(out.File("rand_1.3dm")), ReadBytes(out.File("rand_2.3dm")));
}

}  // namespace

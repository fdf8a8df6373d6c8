// The multi-class brain sample set on a small training-data folder: prepared labels, the
// reservoir step, drawing and weighting the samples, bootstrap masks, probability maps, mask
// copies, subsets and the two-class view.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "features/Brain3DSampleSet.h"
#include "features/Edg3DSample.h"
#include "features/Edg3DSampleSet.h"
#include "safefiles/FileSet.h"
#include "tests/features/FeaturesTestSupport.h"
#include "tests/features/TrainingTestSupport.h"

namespace {

using trainingtest::Exists;
using trainingtest::PathBuffer;

// Every test volume is 12 voxels on each axis; with radius 1 the margin leaves an interior of
// indices 1 to 10, which the sampling test checks.
constexpr int kSide = 12;

// Class by column: x < 4 class 0, x < 8 class 1, else class 2; volume i of the folder has its
// labels shifted by i columns, and a voxel value from its position.
HeapMatrix3D<unsigned char> Labels(int i)
{
    // The class is taken from the third lambda argument. Volume 0 has classes at x 0..3, 4..7 and
    // 8..11, giving interior column counts 3, 4 and 3. Volume 1 is shifted by one, giving 2, 4 and
    // 4.
    return featuretest::MakeVolume(kSide, kSide, kSide, [i](int, int, int x) {
        return (x + i) < 4 ? 0 : ((x + i) < 8 ? 1 : 2);
    });
}

// x / width of the sample's voxel.
float XFraction(PbtSample& sample)
{
    // The two-class view test compares this feature with the sample's x divided by kSide.
    return sample.getFeature(featuretest::Fid('L', 0));
}

// Accepts the voxels of the left half; its class vector puts x / width on class 1.
class LeftHalf : public PbtClassifier
{
public:
    PbtClassifier* create() const override { return new LeftHalf(); }
    void save(std::ostream&) override {}
    void load(std::istream&) override {}
    // With width 12 this accepts x below 6. The bootstrap test relies on that: the mask is 1 at x
    // 2, 0 at x 7, and no sample has x of 6 or more.
    float classify(PbtSample& sample) override { return XFraction(sample) < 0.5f ? 1.0f : 0.0f; }
    void classify(PbtSample& sample, VectorZo<double>& out) override
    {
        const float f = XFraction(sample);
        // The vector is sized by `classes`, so setting classes to 2 lets the same classifier serve
        // a two-class run. Every class past 1 stays at zero.
        out = VectorZo<double>(classes, 0.0);
        out(0) = 1 - f;
        out(1) = f;
    }
    void getAllLearnedFids(std::vector<PbtFid>&) override {}
    int classes = 3;
};

class Brain3DSampleSetTest : public trainingtest::ScratchTest
{
protected:
    void SetUp() override
    {
        ScratchTest::SetUp();
        // This is set after the base SetUp, which resets the process switches, so it holds for the
        // whole test.
        gb_use_context_features = 0;
        // The parameters point into these member buffers, so the pointers stay valid for the
        // fixture's lifetime. Only "work" is created; the "node" folder below it is not.
        data = PathBuffer(MakeFolder("data"));
        work = PathBuffer(MakeFolder("work") + "/node");
        params._numClasses = 3;
        params.dirData = data.text;
        params._folder = work.text;
        // Two matches the two volumes the loop writes. The preparation test raises it to 3 to hit
        // the exit path.
        params.numTrain = 2;
        params.numTest = 2;
        params.radius = 1;
        params.numTrainingSamples = 40;
        params.samplingFactor = 1000;
        // Each volume i gets noise seeded with 5 + i and is saved as I0000i.3dm next to its
        // I0000i_label.3dm.
        for (int i = 0; i < 2; ++i) {
            HeapMatrix3D<unsigned char> image =
                featuretest::Noise(kSide, kSide, kSide, 5u + static_cast<uint32_t>(i));
            EXPECT_TRUE(image.SaveToFile(Name(data.text, i, ".3dm").c_str()));
            EXPECT_TRUE(Labels(i).SaveToFile(Name(data.text, i, "_label.3dm").c_str()));
        }
    }
    static std::string Name(const std::string& folder, int i, const std::string& suffix)
    {
        char name[16];
        // "%05i" pads the index to five digits, so volume 1 becomes "/I00001". That is 7
        // characters plus the terminator, within the 16-byte buffer.
        std::snprintf(name, sizeof name, "/I%05i", i);
        return folder + name + suffix;
    }
    static HeapMatrix3D<unsigned char> Load(const std::string& path)
    {
        HeapMatrix3D<unsigned char> v;
        // EXPECT rather than ASSERT lets the helper return the empty volume and carry on; the
        // message names the missing path.
        EXPECT_TRUE(v.LoadFromFile(path.c_str())) << path;
        return v;
    }

    PathBuffer data, work;
    EdgSampleSetParams params;
};

TEST_F(Brain3DSampleSetTest, PreparedLabelsMarkTheMarginAndUnlabelledVoxels)
{
    // The volume is 4 x 4 x 5 with x running 0..4. Row y 2 holds label 9, and every other voxel
    // has label x mod 3.
    HeapMatrix3D<unsigned char> labels =
        featuretest::MakeVolume(4, 4, 5, [](int, int y, int x) { return y == 2 ? 9 : x % 3; });
    HeapMatrix3D<unsigned char> out;
    VectorZo<float> counts(3, 0.0f);
    // Arguments: output, 3 classes, input labels, margin radius 1, per-class counts filled from
    // the interior.
    Brain3DSampleSet::prepareLabels(out, 3, labels, 1, counts);
    EXPECT_EQ(out.Data(0, 1, 1), 4);  // margin
    EXPECT_EQ(out.Data(1, 2, 1), 4);  // label 9 is not a class
    // x 2 gives label 2 mod 3 = 2, which is kept as a class.
    EXPECT_EQ(out.Data(1, 1, 2), 2);
    // Interior: z 1..2, y 1 (y 2 is unlabelled), x 1..3 with classes 1, 2, 0.
    EXPECT_FLOAT_EQ(counts(0), 2.0f);
    EXPECT_FLOAT_EQ(counts(1), 2.0f);
    EXPECT_FLOAT_EQ(counts(2), 2.0f);
}

TEST_F(Brain3DSampleSetTest, TrainingDataPreparationCopiesVolumesAndPreparedLabels)
{
    PathBuffer labelsFolder(Path("labels"));
    params.dirLabels = labelsFolder.text;
    Brain3DSampleSet set;
    set.prepareTrainData(params);
    EXPECT_TRUE(params.dataPrepared);
    EXPECT_EQ(set.NumClass(), 3);
    // Every interior column holds the same 10 x 10 voxels, so proportions are column ratios. Class
    // 0 has 3 + 2 = 5 of the 20 columns, and class 1 has 4 + 4 = 8.
    ASSERT_EQ(params._classProportions.size(), 3);
    // Interior columns 1..10 of volume 0 give classes 3, 4, 3 columns; of volume 1: 2, 4, 4.
    EXPECT_FLOAT_EQ(params._classProportions(0), 5.0f / 20);
    EXPECT_FLOAT_EQ(params._classProportions(1), 8.0f / 20);
    const HeapMatrix3D<unsigned char> prepared = Load(Path("labels/I00001_label.3dm"));
    // z 0 lies in the margin, so it gets the value 4. Voxel x 5 of volume 1 has 5 + 1 = 6, which
    // is class 1.
    EXPECT_EQ(prepared.Data(0, 5, 5), 4);
    EXPECT_EQ(prepared.Data(5, 5, 5), 1);
    // The image is copied into the labels folder unchanged.
    EXPECT_EQ(Load(Path("labels/I00000.3dm")).Data(3, 3, 3),
              Load(Name(data.text, 0, ".3dm")).Data(3, 3, 3));

    params.numTrain = 3;
    // Only two volumes exist, so asking for three makes prepareTrainData exit the process with
    // code 1.
    EXPECT_EXIT(set.prepareTrainData(params), testing::ExitedWithCode(1), "");
}

TEST_F(Brain3DSampleSetTest, ReservoirStepTakesTheFirstNAndThenReplaces)
{
    Brain3DSampleSet set;
    set.initialize(params);
    set.PrepareRF4samples(2);
    const std::vector<EdgSampleLoc> before = set.Locations(2);
    // Class 2 already holds 40; a fresh reservoir of 2 is seen through a class with none.
    Brain3DSampleSet fresh;
    EdgSampleSetParams one = params;
    one.numTrainingSamples = 2;
    // With no training volumes, initialize draws nothing, so every reservoir starts empty.
    one.numTrain = 0;
    fresh.initialize(one);
    ASSERT_TRUE(fresh.Locations(0).empty());
    // Arguments: class, reservoir capacity, number of locations already seen, candidate. The first
    // two calls fill both slots.
    fresh.TakeOrNot(0, 2, 0, featuretest::Loc(0, 1, 1, 1));
    fresh.TakeOrNot(0, 2, 1, featuretest::Loc(0, 2, 2, 2));
    ASSERT_EQ(fresh.Locations(0).size(), 2u);
    // With capacity 2 and 2 seen, the reservoir stays at size 2. The test then expects the third
    // location in one of the slots.
    fresh.TakeOrNot(0, 2, 2, featuretest::Loc(0, 3, 3, 3));
    ASSERT_EQ(fresh.Locations(0).size(), 2u);
    EXPECT_TRUE(fresh.Locations(0)[0].z == 3 || fresh.Locations(0)[1].z == 3);
    EXPECT_EQ(before.size(), 40u);
}

TEST_F(Brain3DSampleSetTest, DrawsAtMostNPerClassInsideTheMarginAndWeightsThem)
{
    // The request of 300 is below every class's supply in the interior: 500, 800 and 700 voxels.
    params.numTrainingSamples = 300;
    Brain3DSampleSet set;
    set.initialize(params);
    ASSERT_EQ(set.NumClass(), 3);
    // Available inside the margin: 10 x 10 voxels per column, columns per class 5, 8, 7.
    EXPECT_EQ(set.getNum(0), 300);
    EXPECT_EQ(set.getNum(1), 300);
    for (int c = 0; c < 3; ++c)
        for (const EdgSampleLoc& loc : set.Locations(c)) {
            // Each drawn location must carry its own class label and lie inside the margin.
            ASSERT_EQ(Labels(loc.volume).Data(loc.z, loc.y, loc.x), c);
            ASSERT_TRUE(loc.z >= 1 && loc.z <= 10 && loc.y >= 1 && loc.y <= 10 && loc.x >= 1 &&
                        loc.x <= 10);
        }
    VectorZo<double> prior;
    set.getPrior(prior);
    EXPECT_NEAR(prior.Sum(), 1.0, 1e-6);
    // Class weights follow the mean counts per volume.
    EXPECT_NEAR(prior(1) / prior(0), 800.0 / 500.0, 1e-4);
    EXPECT_DOUBLE_EQ(params._classMeanCounts(0), 250.0);
    ASSERT_EQ(params.classSampleWeights.size(), 3);
    // The sample weight of a class times its voxel total gives back its prior.
    EXPECT_NEAR(params.classSampleWeights(0) * 500, prior(0), 1e-6);
    for (int c = 0; c < 3; ++c)
        EXPECT_DOUBLE_EQ(set.getFracWeight(c), 1.0);
    // Samples come grouped by volume.
    int classId, index, last = -1;
    // The iterator yields class and index pairs. Volume indices must never decrease along the
    // walk.
    set.resetSampleIterator();
    while (set.nextSample(classId, index)) {
        const int volume = set.Locations(classId)[static_cast<size_t>(index)].volume;
        ASSERT_GE(volume, last);
        last = volume;
    }
    EXPECT_TRUE(set.ClassNeedsBootstrap(2) == (set.getNum(2) < 290));
}

TEST_F(Brain3DSampleSetTest, SamplingFactorStopsAClassAndAnAbsentClassHasFractionZero)
{
    // Labels only use classes 0 to 2, so class 3 stays absent.
    params._numClasses = 4;
    params.numTrainingSamples = 50;
    // With factor 1 each class stops once it has its 50 candidates. Volume 0 alone supplies at
    // least 300 per class.
    params.samplingFactor = 1;
    Brain3DSampleSet set;
    set.initialize(params);
    // Classes 0 .. 2 find 50 candidates in volume 0 and are not sampled in volume 1.
    for (int c = 0; c < 3; ++c)
        for (const EdgSampleLoc& loc : set.Locations(c))
            EXPECT_EQ(loc.volume, 0);
    EXPECT_EQ(set.getNum(3), 0);
    EXPECT_DOUBLE_EQ(set.getFracWeight(3), 0.0);
    EXPECT_DOUBLE_EQ(params.classSampleWeights(3), 0.0);
}

TEST_F(Brain3DSampleSetTest, BootstrapPassWritesMasksAndSamplingStaysInsideThem)
{
    LeftHalf left;
    // Prepared data together with a classifier makes initialize run the bootstrap pass. The pass
    // writes I0000i_bstp.3dm into the node folder.
    params.dataPrepared = true;
    params._classifier = &left;
    Brain3DSampleSet set;
    set.initialize(params);
    for (int i = 0; i < 2; ++i) {
        const HeapMatrix3D<unsigned char> mask = Load(Name(work.text, i, "_bstp.3dm"));
        EXPECT_EQ(mask.Data(5, 5, 2), 1);
        EXPECT_EQ(mask.Data(5, 5, 7), 0);
        EXPECT_EQ(mask.Data(0, 5, 2), 0);  // margin
    }
    for (int c = 0; c < 3; ++c)
        for (const EdgSampleLoc& loc : set.Locations(c))
            ASSERT_LT(loc.x, 6);
    // Columns 1..5 only: class 2 appears in volume 1 at x >= 6 only.
    EXPECT_EQ(set.getNum(2), 0);
    EXPECT_DOUBLE_EQ(set.getFracWeight(2), 0.0);

    // A child's pass sees only what its parent's masks let through.
    PathBuffer child(std::string(work.text) + "/0_1");
    params._folder = child.text;
    Brain3DSampleSet deeper;
    deeper.initialize(params);
    EXPECT_TRUE(Exists(Name(child.text, 0, "_bstp.3dm")));

    // Copying a parent's masks, and a parent without masks.
    PathBuffer copyFolder(std::string(work.text) + "/1_1");
    params._folder = copyFolder.text;
    set.CopyBootstrapMask(params);
    EXPECT_TRUE(Exists(Name(copyFolder.text, 1, "_bstp.3dm")));
    PathBuffer orphan(Path("nomasks/child"));
    params._folder = orphan.text;
    set.CopyBootstrapMask(params);
    // The folder is created even when no parent mask is found to copy.
    EXPECT_TRUE(std::filesystem::is_directory(orphan.text));
    EXPECT_FALSE(Exists(Name(orphan.text, 0, "_bstp.3dm")));
}

TEST_F(Brain3DSampleSetTest, ProbabilityMapsClassifyOneVoxelInEightAndKeepFillValues)
{
    LeftHalf left;
    params._classifier = &left;
    // The known volume marks (3,3,3) with 2 and every other voxel with 7. The test expects that
    // voxel to read as class 2 outright.
    const HeapMatrix3D<unsigned char> known = featuretest::MakeVolume(
        kSide, kSide, kSide,
        [](int z, int y, int x) { return z == 3 && y == 3 && x == 3 ? 2 : 7; });
    ASSERT_TRUE(known.SaveToFile((std::string(data.text) + "/known.3dm").c_str()));
    std::filesystem::create_directories(work.text);
    Brain3DSampleSet set;
    // Stdout is captured so the expected progress text, "01\n" for the two volumes, can be checked
    // exactly.
    testing::internal::CaptureStdout();
    set.Classify(params, "_class.3dm");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "01\n");
    // Every class map is written both into the data folder and into params._folder.
    for (const std::string& folder : {std::string(data.text), std::string(work.text)}) {
        const HeapMatrix3D<unsigned char> map0 = Load(Name(folder, 1, "_0_prob.3dm"));
        const HeapMatrix3D<unsigned char> map1 = Load(Name(folder, 1, "_1_prob.3dm"));
        const HeapMatrix3D<unsigned char> map2 = Load(Name(folder, 1, "_2_prob.3dm"));
        // Visited: every second voxel from the margin; x = 5 gives 5/12 on class 1.
        EXPECT_EQ(map1.Data(1, 1, 5),
                  static_cast<unsigned char>(static_cast<unsigned>(5.0 / 12 * 255)));
        EXPECT_EQ(map0.Data(1, 1, 5) + map1.Data(1, 1, 5), 254);
        // Not visited, margin: the fill values.
        EXPECT_EQ(map0.Data(2, 1, 5), 255);
        EXPECT_EQ(map1.Data(2, 1, 5), 0);
        EXPECT_EQ(map0.Data(0, 0, 0), 255);
        // The known volume fixes its voxel's class.
        EXPECT_EQ(map2.Data(3, 3, 3), 255);
        EXPECT_EQ(map1.Data(3, 3, 3), 0);
    }
    // With three classes no map without a class index is written.
    EXPECT_FALSE(Exists(Name(work.text, 0, "_prob.3dm")));

    // Two classes: the extra map equals map 1.
    left.classes = 2;
    params._numClasses = 2;
    Brain3DSampleSet twoClasses;
    testing::internal::CaptureStdout();
    twoClasses.Classify(params, "_class.3dm");
    testing::internal::GetCapturedStdout();
    const HeapMatrix3D<unsigned char> extra = Load(Name(work.text, 0, "_prob.3dm"));
    const HeapMatrix3D<unsigned char> map1 = Load(Name(work.text, 0, "_1_prob.3dm"));
    for (int z = 0; z < kSide; ++z)
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x)
                ASSERT_EQ(extra.Data(z, y, x), map1.Data(z, y, x));
}

// Every file the set writes for a later step (prepared labels, bootstrap masks, copied masks,
// probability maps), refused when it is put in place: the set says which and marks the
// parameters, so the training that uses it fails.
TEST_F(Brain3DSampleSetTest, AFileThatCannotBeWrittenMarksTheParameters)
{
    LeftHalf left;
    PathBuffer labelsFolder(Path("labels")), copyFolder(std::string(work.text) + "/1_1");
    // Each case gives the file whose move into place is refused and the step that writes it. Cases
    // run in order on the shared params: the BootstrapMask step leaves dataPrepared and the
    // classifier set for the later steps, and ProbabilityMap clears dataPrepared again.
    const struct
    {
        const char* label;
        std::string refused;
        std::function<void(Brain3DSampleSet&)> step;
    } cases[] = {
        {"PreparedLabels", Path("labels/I00001_label.3dm"),
         [&](Brain3DSampleSet& set) {
             params.dirLabels = labelsFolder.text;
             set.prepareTrainData(params);
         }},
        {"BootstrapMask", Name(work.text, 1, "_bstp.3dm"),
         [&](Brain3DSampleSet& set) {
             params.dataPrepared = true;
             params._classifier = &left;
             set.initialize(params);
         }},
        {"CopiedMask", Name(copyFolder.text, 0, "_bstp.3dm"),
         [&](Brain3DSampleSet& set) {
             params._folder = copyFolder.text;
             set.CopyBootstrapMask(params);
         }},
        {"ProbabilityMap", Name(data.text, 1, "_2_prob.3dm"),
         [&](Brain3DSampleSet& set) {
             params.dataPrepared = false;
             params._classifier = &left;
             set.Classify(params, "_class.3dm");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The refused path is compared in canonical form, while the message check below uses the
        // path as written.
        const std::string refused = std::filesystem::weakly_canonical(c.refused).string();
        // The hook refuses only the "rename" of that one path; every other file call goes ahead.
        safefiles::testing::SetFileCallHook([&](const std::string& call, const std::string& path) {
            return !(call == "rename" && path == refused);
        });
        // The mark is cleared before each run because the cases share params.
        params._dataFilesFailed = false;
        Brain3DSampleSet set;
        testing::internal::CaptureStdout();
        c.step(set);
        const std::string printed = testing::internal::GetCapturedStdout();
        // The hook is removed before the rerun so that nothing is refused there.
        safefiles::testing::SetFileCallHook(nullptr);
        EXPECT_TRUE(params._dataFilesFailed);
        EXPECT_NE(printed.find("Unable to save " + c.refused), std::string::npos) << printed;
        // The same step with nothing refused leaves the mark unset.
        params._dataFilesFailed = false;
        // The CopiedMask step moves _folder; it is put back before the rerun and again for the
        // next case.
        params._folder = work.text;
        Brain3DSampleSet again;
        testing::internal::CaptureStdout();
        c.step(again);
        testing::internal::GetCapturedStdout();
        EXPECT_FALSE(params._dataFilesFailed);
        params._folder = work.text;
    }
}

TEST_F(Brain3DSampleSetTest, SubsetsAndTheTwoClassViewKeepLocationsWithTheirSamples)
{
    Brain3DSampleSet set;
    set.initialize(params);
    std::vector<VectorZo<double>> keep;
    for (int c = 0; c < 3; ++c) {
        // Indices at even positions get 0 and odd ones 1, so every second sample is kept. Class 1
        // keeps 20 of 40, and its first kept sample is the former index 1.
        keep.emplace_back(set.getNum(c), 1.0);
        for (int i = 0; i < set.getNum(c); i += 2)
            keep.back()(i) = 0;
    }
    const EdgSampleLoc second = set.Locations(1)[1];
    gb_num_minsamples_tobeactive = 10;
    set.getSubset(keep);
    EXPECT_EQ(set.getNum(1), 20);
    EXPECT_EQ(set.Locations(1)[0].z, second.z);
    EXPECT_EQ(set.Locations(1)[0].x, second.x);

    // Equal weights of 1/3 on the three classes. In the two-class view, classes 1 and 2 (20 each)
    // become the 40 positives and class 0 the 20 negatives, all within the 100 and 100 caps.
    set.GeneratePseudoPositiveNegative(VectorZo<double>(3, 1.0 / 3), true);
    Edg3DSampleSet twoClass;
    set.FromMClassTo2Class(twoClass, 100, 100);
    EXPECT_EQ(twoClass.getNum(true), 40);
    EXPECT_EQ(twoClass.getNum(false), 20);
    ASSERT_EQ(static_cast<int>(twoClass.sampleLocsPos.size()), 40);
    for (const EdgSampleLoc& loc : twoClass.sampleLocsPos)
        EXPECT_NE(Labels(loc.volume).Data(loc.z, loc.y, loc.x), 0);
    for (const EdgSampleLoc& loc : twoClass.sampleLocsNeg)
        EXPECT_EQ(Labels(loc.volume).Data(loc.z, loc.y, loc.x), 0);
    // The view is grouped by volume and reads its samples through the same sample object.
    twoClass.resetSampleIterator();
    int last = -1;
    while (twoClass.hasNextSample()) {
        const bool positive = twoClass.nextSample();
        int index;
        short side;
        // GetCurrent reports the index of the current sample within its side. Location uses it to
        // find the voxel, whose feature is then compared with x / 12.
        twoClass.GetCurrent(index, side);
        const EdgSampleLoc& loc = twoClass.Location(positive, index);
        ASSERT_GE(loc.volume, last);
        last = loc.volume;
        EXPECT_FLOAT_EQ(XFraction(*twoClass.getSample()), static_cast<float>(loc.x) / kSide);
    }
}

TEST_F(Brain3DSampleSetTest, OptimalLiftAndImageBudgets)
{
    Brain3DSampleSet set;
    struct Case
    {
        double pos, neg, lift;
    };
    // The best threshold: 0.6 (no lift), 0.1 (0.5 / 0.1 / 1.5), 0 (no lift instead of an
    // infinite one).
    const Case cases[] = {{0.9, 0.6, 1.0}, {0.2, 0.1, 0.5 / 0.1 / 1.5}, {0.2, 0.0, 1.0}};
    for (const Case& c : cases) {
        RF pos, neg;
        // Both histograms span 0 to 1 in bins of 0.05. SetOneBin then puts a mass of 10 at c.pos
        // or c.neg.
        pos.Set(0, 1, 0.05);
        neg.Set(0, 1, 0.05);
        pos.SetOneBin(c.pos, 10);
        neg.SetOneBin(c.neg, 10);
        EXPECT_NEAR(set.OptimalLiftValue(pos, neg), c.lift, 1e-9) << c.pos << " " << c.neg;
    }

    VectorZo<float> counts(3, 0.0f);
    counts(0) = 1;
    counts(1) = 3;
    // Counts 1, 3 and 0 split a budget of 10. The expected 3 and 8 are 2.5 and 7.5 rounded up, and
    // a class with no count gets no images.
    VectorZo<int> budget = set.sampleImages(counts, 10);
    EXPECT_EQ(budget(0), 3);
    EXPECT_EQ(budget(1), 8);
    EXPECT_EQ(budget(2), 0);
}

}  // namespace

// The two-class volume sample set: parameters, location lists under subsets and ordering by
// volume, the current sample, the interior and true distributions, the samplers and the data
// preparation.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "features/Edg3DSample.h"
#include "features/Edg3DSampleSet.h"
#include "tests/features/FeaturesTestSupport.h"
#include "tests/features/TrainingTestSupport.h"

namespace {

using featuretest::Loc;

// Tests Edg3DSampleSet, which holds positive and negative voxel locations across training volumes.
// It also tests the static helpers that build uniform, true and sampling distributions and draw
// locations from them. The fixture derives from trainingtest::ScratchTest for scratch folders.
// Fill loads the location lists and then sizes weights and order, which the tests do before
// iterating or taking subsets. VolumesInOrder walks the iterator through resetSampleIterator,
// hasNextSample, nextSample and GetCurrent. The last test writes image and label files, runs
// prepareTrainData, and reads back the copied image and the probability volume.
class Edg3DSampleSetTest : public trainingtest::ScratchTest
{
protected:
    // A set over the given locations with equal weights and the plain order.
    static void Fill(Edg3DSampleSet& set, const std::vector<EdgSampleLoc>& pos,
                     const std::vector<EdgSampleLoc>& neg)
    {
        // The location lists are public and filled directly, and the weights and order are then
        // sized to the new lists.
        set.sampleLocsPos = pos;
        set.sampleLocsNeg = neg;
        set.initializeWeights(static_cast<int>(pos.size()), static_cast<int>(neg.size()), 0.5f);
        set.initializeOrder();
    }
    static std::vector<int> VolumesInOrder(Edg3DSampleSet& set)
    {
        std::vector<int> volumes;
        set.resetSampleIterator();
        while (set.hasNextSample()) {
            const bool positive = set.nextSample();
            int index;
            short side;
            set.GetCurrent(index, side);
            volumes.push_back(set.Location(positive, index).volume);
        }
        return volumes;
    }
};

TEST_F(Edg3DSampleSetTest, DefaultParametersDescribeThemselves)
{
    EdgSampleSetParams params;
    EXPECT_FALSE(params.dataPrepared);
    EXPECT_EQ(params.samplingFactor, 1);
    EXPECT_EQ(params.numMinActive, 500);
    // Unset directories print as (null) and unset counts as -1.
    EXPECT_STREQ(params.getDescription(),
                 "EdgSampleSetParams:\n dirTrainData=(null)\n dirTestData=(null)\n"
                 " numTrain=0\n num training samples=-1\n radius=-1\n");
    trainingtest::PathBuffer folder("/data/train");
    // params keeps folder's pointer, so folder has to stay alive for the description below.
    params.dirTrainData = folder.text;
    params.numTrain = 7;
    EXPECT_NE(std::string(params.getDescription())
                  .find(" dirTrainData=/data/train\n dirTestData=(null)\n numTrain=7\n"),
              std::string::npos);
}

TEST_F(Edg3DSampleSetTest, SubsetsKeepTheLocationsOfKeptSamplesAndOrderingGroupsVolumes)
{
    Edg3DSampleSet set;
    const std::vector<EdgSampleLoc> pos = {Loc(2, 1, 1, 1), Loc(0, 2, 2, 2), Loc(1, 3, 3, 3)};
    const std::vector<EdgSampleLoc> neg = {Loc(1, 4, 4, 4), Loc(0, 5, 5, 5)};
    Fill(set, pos, neg);
    // All-ones keep vectors keep every location.
    set.getSubset(VectorZo<double>(3, 1.0), VectorZo<double>(2, 1.0));
    EXPECT_EQ(set.sampleLocsPos.size(), 3u);
    EXPECT_EQ(set.sampleLocsNeg.size(), 2u);

    // The positives have volumes 2, 0, 1 and the negatives 1, 0, so reordering groups all five by
    // volume.
    set.ReOrderAllSamples();
    const std::vector<int> volumes = VolumesInOrder(set);
    EXPECT_EQ(volumes, std::vector<int>({0, 0, 1, 1, 2}));

    // A zero drops a location: the positive at volume 0 and the negative at z = 4 go. The
    // survivors keep their list order, volumes 2 then 1, despite the earlier reordering.
    VectorZo<double> keepPos(3, 1.0), keepNeg(2, 1.0);
    keepPos(1) = 0;
    keepNeg(0) = 0;
    set.getSubset(keepPos, keepNeg);
    ASSERT_EQ(set.sampleLocsPos.size(), 2u);
    EXPECT_EQ(set.sampleLocsPos[0].volume, 2);
    EXPECT_EQ(set.sampleLocsPos[1].volume, 1);
    ASSERT_EQ(set.sampleLocsNeg.size(), 1u);
    EXPECT_EQ(set.sampleLocsNeg[0].z, 5);

    // copyOne returns a new set, owned here, that carries the kept locations. Clear then empties
    // the original.
    std::unique_ptr<PbtSampleSet> copy(set.copyOne());
    EXPECT_EQ(static_cast<Edg3DSampleSet*>(copy.get())->sampleLocsPos.size(), 2u);
    set.Clear();
    EXPECT_TRUE(set.sampleLocsPos.empty());
}

TEST_F(Edg3DSampleSetTest, CurrentSampleIsPlacedOnItsLocation)
{
    Edg3DSample sample(2, 1, "");
    HeapMatrix3D<unsigned char> image = featuretest::Constant(8, 8, 10, 50);
    sample.setImgs(image);
    Edg3DSampleSet set;
    Fill(set, {Loc(-1, 2, 3, 5)}, {Loc(-1, 4, 4, 2)});
    // SetSample gives the set a sample, which nextSample places on each location in turn.
    set.SetSample(sample);
    PbtFid xLocation = featuretest::Fid('L', 0);
    set.resetSampleIterator();
    set.nextSample();
    // The image is 8 × 8 × 10, so the x location feature is x / 10: 5 gives 0.5 and 2 gives 0.2.
    EXPECT_FLOAT_EQ(set.getSample()->getFeature(xLocation), 0.5f);
    set.nextSample();
    EXPECT_FLOAT_EQ(set.getSample()->getFeature(xLocation), 0.2f);
    // Index 1 is past the single positive, so the assertion fires.
    EXPECT_DEATH(set.setCurrentSample(1, true), "ind < getNum");
}

TEST_F(Edg3DSampleSetTest, InteriorAndTrueDistributions)
{
    HeapMatrix3D<float> distr;
    // A margin of 0 fills all 6 · 5 · 4 = 120 voxels with 1, and margin 1 keeps the 4 · 3 · 2 = 24
    // interior ones. Margin 2 leaves a side of length zero, so the sum is nothing.
    Edg3DSampleSet::prepareUniformDistr(distr, 6, 5, 4, 0);
    EXPECT_FLOAT_EQ(distr.Sum(), 120.0f);
    Edg3DSampleSet::prepareUniformDistr(distr, 6, 5, 4, 1);
    EXPECT_FLOAT_EQ(distr.Sum(), 4.0f * 3 * 2);
    EXPECT_FLOAT_EQ(distr.Data(0, 2, 2), 0.0f);
    EXPECT_FLOAT_EQ(distr.Data(1, 1, 1), 1.0f);
    Edg3DSampleSet::prepareUniformDistr(distr, 6, 5, 4, 2);
    EXPECT_FLOAT_EQ(distr.Sum(), 0.0f);

    HeapMatrix3D<float> edges, prob;
    edges.SetDimension(4, 5, 6);
    edges.InitValue(255.0f);
    edges(0, 0, 0) = 255.0f;
    edges(2, 2, 2) = 51.0f;
    double sumPos = 0, sumAll = 0;
    // Margin 1 leaves 24 interior voxels, and each probability is the edge value over 255. So 23
    // voxels give 1 and (2, 2, 2) gives 51 / 255 = 0.2, for a total of 23.2. Border voxels are 0
    // even where the edge value is 255.
    Edg3DSampleSet::prepareTrueDistr(prob, edges, 0.5f, 1, sumPos, sumAll);
    EXPECT_DOUBLE_EQ(sumAll, 24.0);
    EXPECT_NEAR(sumPos, 23.2, 1e-5);
    EXPECT_FLOAT_EQ(prob.Data(0, 0, 0), 0.0f);
    EXPECT_FLOAT_EQ(prob.Data(2, 2, 2), 0.2f);
}

TEST_F(Edg3DSampleSetTest, SamplersDrawVoxelsOfPositiveWeight)
{
    HeapMatrix3D<float> distr, counts;
    distr.SetDimension(4, 4, 4);
    distr.InitValue(0.0f);
    std::vector<EdgSampleLoc> list;
    // With no positive weight nothing is drawn, and a single count of 1 lands on the centre voxel
    // (2, 2, 2).
    EXPECT_EQ(Edg3DSampleSet::sampleLocs(distr, 5, counts, 3, list, 2), 0);
    EXPECT_TRUE(list.empty());
    EXPECT_FLOAT_EQ(counts.Sum(), 1.0f);
    EXPECT_FLOAT_EQ(counts.Data(2, 2, 2), 1.0f);

    // Ten candidates in scan order; a budget of 3 x 2 candidates.
    for (int k = 0; k < 10; ++k)
        distr(1, k / 4, k % 4) = 1.0f;
    // The three locations are distinct, tagged with volume 3, and drawn from the first six
    // candidates in scan order, where y · 4 + x < 6.
    EXPECT_EQ(Edg3DSampleSet::sampleLocs(distr, 3, counts, 3, list, 2), 3);
    std::set<std::tuple<int, int, int>> distinct;
    for (const EdgSampleLoc& loc : list) {
        EXPECT_EQ(loc.volume, 3);
        EXPECT_EQ(loc.z, 1);
        EXPECT_LT(loc.y * 4 + loc.x, 6);
        distinct.insert({loc.z, loc.y, loc.x});
    }
    EXPECT_EQ(distinct.size(), 3u);
    list.clear();
    // Importance sampling gives 10 locations when asked for 20 in this setup.
    EXPECT_EQ(Edg3DSampleSet::ImportanceSampleLocs(distr, 20, 10, counts, 0, list, 1), 10);

    list.clear();
    counts.InitValue(0.0f);
    // Direct sampling draws 4 locations, adds one count per location, and only picks voxels of
    // weight 1. Asked for 50, it stops at 10.
    EXPECT_EQ(Edg3DSampleSet::DirectSampleLocs(distr, 4, 10.0, counts, 1, list), 4);
    EXPECT_FLOAT_EQ(counts.Sum(), 4.0f);
    for (const EdgSampleLoc& loc : list)
        EXPECT_FLOAT_EQ(distr.Data(loc.z, loc.y, loc.x), 1.0f);
    list.clear();
    EXPECT_EQ(Edg3DSampleSet::DirectSampleLocs(distr, 50, 10.0, counts, 1, list), 10);
}

TEST_F(Edg3DSampleSetTest, SamplingDistributionsAndImageBudgets)
{
    HeapMatrix3D<float> prob, pos, neg;
    prob.SetDimension(4, 4, 4);
    prob.InitValue(0.0f);
    prob(1, 1, 1) = 0.5f;
    double posSum, negSum, probSum, restSum;
    // Margin 1 leaves 8 interior voxels. probSum is the 0.5 at (1, 1, 1), restSum is 8 - 0.5 =
    // 7.5, and posSum is 0.5 × 2.0 = 1.0.
    Edg3DSampleSet::prepareSamplingDistr(prob, nullptr, pos, neg, 1, 2.0f, posSum, negSum, probSum,
                                         restSum);
    EXPECT_DOUBLE_EQ(probSum, 0.5);
    EXPECT_DOUBLE_EQ(restSum, 7.5);
    EXPECT_DOUBLE_EQ(posSum, 1.0);
    EXPECT_DOUBLE_EQ(negSum, 7.5);
    prob.InitValue(0.0f);
    // With no probability anywhere, posSum is 0, yet the positive distribution still holds 0.01 at
    // (2, 2, 2).
    Edg3DSampleSet::prepareSamplingDistr(prob, nullptr, pos, neg, 1, 2.0f, posSum, negSum, probSum,
                                         restSum);
    EXPECT_DOUBLE_EQ(posSum, 0.0);
    EXPECT_FLOAT_EQ(pos.Data(2, 2, 2), 0.01f);

    Edg3DSampleSet set;
    VectorZo<int> nPos, nNeg;
    VectorZo<float> wPos(3, 1.0f), wNeg(3, 1.0f);
    wPos(0) = 2.0f;
    // Positive weights 2, 1, 1 share 100 as 100 · 2 / 4 = 50 and 100 · 1 / 4 = 25. Equal negative
    // weights share 30 as 10 each.
    set.sampleImages(nPos, nNeg, wPos, wNeg, 3, 2, 100, 30);
    EXPECT_EQ(nPos(0), 50);
    EXPECT_EQ(nPos(1), 25);
    EXPECT_EQ(nNeg(2), 10);
}

TEST_F(Edg3DSampleSetTest, DataPreparationWritesVolumesAndPositiveProbabilities)
{
    // Two images are written to the input folder, each with a label of 255 where x < 3.
    // prepareTrainData takes them through dirTestData and copies them into dirTrainData.
    const std::string in = MakeFolder("in");
    for (int i = 0; i < 2; ++i) {
        HeapMatrix3D<unsigned char> image = featuretest::Constant(6, 6, 6, 10 + i);
        HeapMatrix3D<unsigned char> label =
            featuretest::MakeVolume(6, 6, 6, [](int, int, int x) { return x < 3 ? 255 : 0; });
        ASSERT_TRUE(image.SaveToFile(
            trainingtest::PathBuffer(in + "/I0000" + std::to_string(i) + ".3dm").text));
        ASSERT_TRUE(label.SaveToFile((in + "/I0000" + std::to_string(i) + "_label.3dm").c_str()));
    }
    trainingtest::PathBuffer inBuffer(in), outBuffer(Path("out"));
    EdgSampleSetParams params;
    params.dirTestData = inBuffer.text;
    params.dirTrainData = outBuffer.text;
    params.numTrain = 2;
    // A radius of 1 trims one voxel from each face, leaving 4 × 4 × 4 interior voxels.
    params.radius = 1;
    Edg3DSampleSet set;
    // Stdout is captured so the two load messages can be checked.
    testing::internal::CaptureStdout();
    set.prepareTrainData(params);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("Training Images are loaded successfully!~~\n"), std::string::npos);
    EXPECT_NE(printed.find("True edge Images are loaded successfully!~~\n"), std::string::npos);
    EXPECT_TRUE(params.dataPrepared);
    // Interior 4 x 4 x 4, of which x = 1, 2 are positive.
    EXPECT_FLOAT_EQ(params._posFraction, 0.5f);
    HeapMatrix3D<unsigned char> copied;
    ASSERT_TRUE(copied.LoadFromFile(Path("out/I00001.3dm").c_str()));
    EXPECT_EQ(copied.Data(0, 0, 0), 11);
    HeapMatrix3D<float> prob;
    ASSERT_TRUE(prob.LoadFromFile(Path("out/I00001_prob.3dm").c_str()));
    // The probability is 1 where the label was 255 inside the interior, and 0 on the border plane
    // z = 0.
    EXPECT_FLOAT_EQ(prob.Data(2, 2, 1), 1.0f);
    EXPECT_FLOAT_EQ(prob.Data(0, 2, 1), 0.0f);
    // prepareTestData clears dataPrepared again.
    set.prepareTestData(params);
    EXPECT_FALSE(params.dataPrepared);

    // Asking for a third image that was never written makes the process exit with code 1.
    params.numTrain = 3;
    EXPECT_EXIT(set.prepareTrainData(params), testing::ExitedWithCode(1), "");
}

}  // namespace

// The training road end to end: two auto-context stages of multi-class trees trained on a
// synthetic training-data folder (three structures of distinct intensity and texture in four
// volumes, one held out), their files, the held-out volume labelled through the cascade, and
// two runs giving the same model bytes.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "features/Brain3DSampleSet.h"
#include "features/Object3DSample.h"
#include "tests/features/SyntheticTrainingFolder.h"
#include "tests/features/TrainingTestSupport.h"

namespace {

using trainingtest::Cascade;
using trainingtest::CascadeSettings;
using trainingtest::Exists;
using trainingtest::PathBuffer;

constexpr int kStages = 2;
constexpr int kHeldOut = 3;  // family index of the volume kept out of training

// A sample set that notes, at every initialisation through a classifier, how many bootstrap
// masks its working folder holds and how many of their voxels are set.
class ObservedBrainSet : public Brain3DSampleSet
{
public:
    struct Record
    {
        int masks = 0;
        long long setVoxels = 0;
        long long voxels = 0;
    };

    explicit ObservedBrainSet(std::vector<Record>* records) : m_records(records) {}
    PbtMSampleSet* copyOne() override
    {
        auto* copy = new ObservedBrainSet(m_records);
        *static_cast<Brain3DSampleSet*>(copy) = *this;
        return copy;
    }
    PbtMSampleSet* create() override { return new ObservedBrainSet(m_records); }
    void initialize(PbtSampleSetParams& params) override
    {
        const bool bootstrapped = params._classifier != nullptr;
        Brain3DSampleSet::initialize(params);
        if (!bootstrapped)
            return;
        const auto& volumeParams = static_cast<EdgSampleSetParams&>(params);
        Record record;
        for (int i = 0; i < volumeParams.numTrain; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "/I%05i_bstp.3dm", i);
            HeapMatrix3D<unsigned char> mask;
            if (!mask.LoadFromFile((std::string(params._folder) + name).c_str()))
                continue;
            ++record.masks;
            record.voxels += mask.size();
            for (int z = 0; z < mask.Depth(); ++z)
                for (int y = 0; y < mask.Height(); ++y)
                    for (int x = 0; x < mask.Width(); ++x)
                        record.setVoxels += mask.Data(z, y, x) != 0;
        }
        m_records->push_back(record);
    }

private:
    std::vector<Record>* m_records;
};

class TrainingEndToEnd : public trainingtest::ScratchTest
{
protected:
    void SetUp() override
    {
        ScratchTest::SetUp();
        UseTrainingSwitches();
        settings.numClasses = synthetic::kClasses;
    }

    // The plain Haar bank (no atlas), context features, and the output-code record that
    // keeps its class order (the older record cannot hold a randomised one).
    static void UseTrainingSwitches()
    {
        gb_vesk_features = 0;
        gb_use_context_features = 1;
        gb_classifier_version = 1;
    }

    // A fresh work folder with its own copy of the training data (the cascade writes its
    // maps into the data folder).
    std::string PrepareRun(const std::string& name)
    {
        const std::string work = MakeFolder(name);
        const std::string data = MakeFolder(name + "/data");
        EXPECT_TRUE(synthetic::WriteFolder(data, 0, settings.numTrain));
        return work;
    }

    // Labels the held-out volume through the cascade: the earlier stages write its
    // probability maps the way the training volumes got theirs (one voxel in eight), the last
    // stage classifies every voxel inside the window margin (255 elsewhere).
    HeapMatrix3D<unsigned char> LabelHeldOut(Cascade& cascade, const std::string& folder)
    {
        PathBuffer data(folder), maps(MakeFolder("heldout-maps"));
        EdgSampleSetParams params;
        params._numClasses = settings.numClasses;
        params.dirData = data.text;
        params._folder = maps.text;
        params.numTest = 1;
        params.radius = settings.radius;
        for (size_t s = 0; s + 1 < cascade.trees.size(); ++s) {
            Brain3DSampleSet set;
            cascade.trees[s]->setProbabilistic(true);
            params._classifier = cascade.trees[s].get();
            set.Classify(params, "_class.3dm");
        }
        PbtMClassTree& last = *cascade.trees.back();
        last.setProbabilistic(true);
        Object3DSample sample(settings.numClasses, settings.radius);
        sample.setDirData(data.text);
        HeapMatrix3D<unsigned char> labels;
        labels.SetDimension(synthetic::kSide, synthetic::kSide, synthetic::kSide);
        labels.InitValue(255);
        VectorZo<double> p;
        const int r = settings.radius;
        for (int z = r; z < synthetic::kSide - r; ++z)
            for (int y = r; y < synthetic::kSide - r; ++y)
                for (int x = r; x < synthetic::kSide - r; ++x) {
                    EdgSampleLoc loc;
                    loc.volume = 0;
                    loc.z = static_cast<int16_t>(z);
                    loc.y = static_cast<int16_t>(y);
                    loc.x = static_cast<int16_t>(x);
                    sample.setSampleLoc(loc);
                    last.classify(p, sample);
                    labels(z, y, x) = static_cast<unsigned char>(p.GetIndex4Max());
                }
        return labels;
    }

    CascadeSettings settings;
};

// Dice overlap of class c between a labelling and the truth, over the voxels labelled.
double Dice(const HeapMatrix3D<unsigned char>& labels, const HeapMatrix3D<unsigned char>& truth,
            int c)
{
    long long both = 0, inLabels = 0, inTruth = 0;
    for (int z = 0; z < labels.Depth(); ++z)
        for (int y = 0; y < labels.Height(); ++y)
            for (int x = 0; x < labels.Width(); ++x) {
                if (labels.Data(z, y, x) == 255)
                    continue;
                const bool a = labels.Data(z, y, x) == c, b = truth.Data(z, y, x) == c;
                both += a && b;
                inLabels += a;
                inTruth += b;
            }
    return inLabels + inTruth > 0 ? 2.0 * both / double(inLabels + inTruth) : 1.0;
}

TEST_F(TrainingEndToEnd, TwoStagesTrainWriteTheirFilesAndLabelAHeldOutVolume)
{
    settings.numWeak = 10;
    const std::string work = PrepareRun("run");
    std::vector<ObservedBrainSet::Record> bootstraps;
    Cascade cascade(work, work + "/data", settings);
    cascade.newSet = [&bootstraps] { return new ObservedBrainSet(&bootstraps); };
    for (int s = 0; s < kStages; ++s)
        ASSERT_EQ(cascade.TrainStage(), 0.0f) << "stage " << s + 1;

    for (int s = 1; s <= kStages; ++s) {
        const std::string stage = cascade.StageFolder(s);
        const std::string log = trainingtest::ReadText(stage + "/logfile.txt");
        EXPECT_NE(log.find("Initialized SampleSet (time="), std::string::npos) << log;
        EXPECT_NE(log.find("Re-sampled  (time="), std::string::npos) << log;
        EXPECT_NE(log.find("Done Training.  Training error (deterministic)=0.30000"),
                  std::string::npos)
            << log;
        // Every node's working folder is gone once the node is trained.
        EXPECT_FALSE(Exists(stage + "/top"));
        for (int i = 0; i < settings.numTrain; ++i)
            for (int c = 0; c < settings.numClasses; ++c) {
                char name[40];
                std::snprintf(name, sizeof name, "/I%05i_%d_prob.3dm", i, c);
                EXPECT_TRUE(Exists(stage + name)) << stage << name;
                EXPECT_TRUE(Exists(work + "/data" + name)) << name;
            }
        PbtMClassTree reloaded;
        ASSERT_EQ(reloaded.loadFromFile((stage + "/clf").c_str()), 1) << stage;
        std::vector<PbtFid> fids;
        reloaded.getAllLearnedFids(fids);
        EXPECT_FALSE(fids.empty());
    }
    // Nodes below the root were re-sampled through bootstrap masks that let part of each
    // volume through.
    ASSERT_FALSE(bootstraps.empty());
    for (const ObservedBrainSet::Record& record : bootstraps) {
        EXPECT_EQ(record.masks, settings.numTrain);
        EXPECT_GT(record.setVoxels, 0);
        EXPECT_LT(record.setVoxels, record.voxels);
    }

    // The held-out volume through the cascade of the reloaded models.
    for (int s = 0; s < kStages; ++s) {
        cascade.trees[static_cast<size_t>(s)] = std::make_unique<PbtMClassTree>();
        ASSERT_EQ(cascade.trees[static_cast<size_t>(s)]->loadFromFile(
                      (cascade.StageFolder(s + 1) + "/clf").c_str()),
                  1);
    }
    HeapMatrix3D<unsigned char> image, truth;
    synthetic::Render(kHeldOut, image, truth);
    const std::string heldOut = MakeFolder("heldout");
    ASSERT_TRUE(image.SaveToFile((heldOut + "/I00000.3dm").c_str()));
    const HeapMatrix3D<unsigned char> labels = LabelHeldOut(cascade, heldOut);
    // Measured: 0.85, 0.89 and 0.96 for the three structures (stage 1 alone: 0.66, 0.97,
    // 0.97).
    for (int c = 1; c < settings.numClasses; ++c)
        EXPECT_GT(Dice(labels, truth, c), 0.8) << "class " << c;
}

TEST_F(TrainingEndToEnd, TwoRunsGiveTheSameModelFiles)
{
    settings.samplesPerClass = 80;
    settings.numToTrain = 60;
    settings.numWeak = 4;
    std::vector<std::vector<uint8_t>> models[2];
    for (int run = 0; run < 2; ++run) {
        ResetProcessStateForTests();
        UseTrainingSwitches();
        const std::string work = PrepareRun("run" + std::to_string(run));
        Cascade cascade(work, work + "/data", settings);
        for (int s = 1; s <= kStages; ++s) {
            ASSERT_EQ(cascade.TrainStage(), 0.0f) << "run " << run << " stage " << s;
            models[run].push_back(trainingtest::ReadBytes(cascade.StageFolder(s) + "/clf"));
            ASSERT_FALSE(models[run].back().empty());
        }
    }
    for (int s = 0; s < kStages; ++s)
        EXPECT_TRUE(models[0][static_cast<size_t>(s)] == models[1][static_cast<size_t>(s)])
            << "stage " << s + 1;
}

}  // namespace

// Helpers of the training tests: a scratch folder that is also the working directory (the
// output codes write "code.txt" there), path buffers for the sample-set parameters, and the
// auto-context training of a cascade as the training driver runs it.
#ifndef TESTS_FEATURES_TRAININGTESTSUPPORT_H
#define TESTS_FEATURES_TRAININGTESTSUPPORT_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "features/Brain3DSampleSet.h"
#include "features/Edg3DSampleSet.h"
#include "features/EdgSampleSetParams.h"
#include "pbt/PbtAdaBoostParams.h"
#include "pbt/PbtClassTreeParams.h"
#include "pbt/PbtMClassTree.h"
#include "pbt/PbtSwitches.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ScratchDir.h"

namespace trainingtest {

// A fixed, zero-terminated path buffer that the parameters can point into.
struct PathBuffer
{
    explicit PathBuffer(const std::string& path = std::string())
    {
        std::memset(text, 0, sizeof text);
        std::strncpy(text, path.c_str(), sizeof text - 1);
    }
    char text[512];
};

using testsupport::ReadBytes;
using testsupport::ReadText;

inline bool Exists(const std::string& path)
{
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

// Switches and random generator reset, and a private temporary folder that is the working
// directory for the test's duration.
class ScratchTest : public testsupport::ScratchDirTest
{
protected:
    void SetUp() override
    {
        ResetProcessStateForTests();
        testsupport::ScratchDirTest::SetUp();
        if (HasFatalFailure())
            return;
        old = std::filesystem::current_path();
        std::filesystem::current_path(dir);
    }
    void TearDown() override
    {
        std::error_code ec;
        if (!old.empty())
            std::filesystem::current_path(old, ec);
        testsupport::ScratchDirTest::TearDown();
        ResetProcessStateForTests();
    }
    std::string MakeFolder(const std::string& name) const
    {
        std::filesystem::create_directories(Path(name));
        return Path(name);
    }

    std::filesystem::path old;
};

// The settings of one cascade training.
struct CascadeSettings
{
    int numClasses = 4;
    int numTrain = 3;
    int radius = 3;
    int samplesPerClass = 150;  // numTrainingSamples
    int samplingFactor = 1000;
    int numToTrain = 120;
    int deepestDepth = 2;
    int numWeak = 6;
    int treeWeakDepth = 2;
};

// The auto-context training of `stages` stages on a prepared data folder, as the training
// driver runs it: per stage the labels are prepared, a tree trained into "<work>/stage<s>"
// and the probability maps of every training volume written for the next stage.
class Cascade
{
public:
    Cascade(const std::string& work, const std::string& data, const CascadeSettings& settings)
        : m_work(work), m_data(data), m_labels(work + "/labels"), m_settings(settings)
    {
        params._numClasses = settings.numClasses;
        params.dirData = m_data.text;
        params.dirLabels = m_labels.text;
        params.numTrain = settings.numTrain;
        params.numTest = settings.numTrain;
        params.radius = settings.radius;
        params.numTrainingSamples = settings.samplesPerClass;
        params.samplingFactor = settings.samplingFactor;
        boost.numWeak = settings.numWeak;
        boost.treeWeakDepth = settings.treeWeakDepth;
    }

    // Trains the next stage; returns the tree's training result.
    float TrainStage()
    {
        const int stage = static_cast<int>(trees.size()) + 1;
        m_stageFolders.push_back(std::make_unique<PathBuffer>(StageFolder(stage)));
        auto tree = std::make_unique<PbtMClassTree>();
        const std::unique_ptr<Brain3DSampleSet> made(newSet ? newSet() : new Brain3DSampleSet());
        Brain3DSampleSet& set = *made;
        Edg3DSampleSet twoClass;
        set.prepareTrainData(params);
        PbtClassTreeParams treeParams;
        PbtSetText(treeParams.outputDir, StageFolder(stage));
        treeParams.numToTrain = m_settings.numToTrain;
        treeParams.deepestDepth = m_settings.deepestDepth;
        treeParams.sampleSetParams = &params;
        treeParams.classifierParams = &boost;
        const float result = tree->train(set, twoClass, treeParams);
        if (result < 0)
            return result;
        // The probability maps of this stage are the context of the next.
        set.prepareTestData(params);
        params._classifier = tree.get();
        params._folder = m_stageFolders.back()->text;
        tree->setProbabilistic(true);
        set.Classify(params, "_class.3dm");
        params._classifier = nullptr;
        trees.push_back(std::move(tree));
        return result;
    }

    std::string StageFolder(int stage) const { return m_work + "/stage" + std::to_string(stage); }

    EdgSampleSetParams params;
    PbtAdaBoostParams boost;
    std::vector<std::unique_ptr<PbtMClassTree>> trees;
    // Makes the sample set of each stage (a plain Brain3DSampleSet when not set).
    std::function<Brain3DSampleSet*()> newSet;

private:
    std::string m_work;
    PathBuffer m_data;
    PathBuffer m_labels;
    CascadeSettings m_settings;
    std::vector<std::unique_ptr<PathBuffer>> m_stageFolders;
};

}  // namespace trainingtest

#endif

// The developer classification drivers: their settings, then one tree trained (or read back)
// and applied to the volumes of a data folder.
#include "segmentation/ovqClassifierTestDrivers.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "features/EdgSampleSetParams.h"
#include "pbt/PbtAdaBoostParams.h"
#include "pbt/PbtClassTreeParams.h"
#include "pbt/PbtSwitches.h"
#include "Public/PathNames.h"
#include "segmentation/ovqTrainDrivers.h"

namespace {

// What distinguishes the three drivers.
struct ClassifierTestSettings
{
    // True reads the tree back from the output folder instead of training it.
    bool readOnly;
    int classes;
    int numTrainingSamples;
    int numTrain;
    int numTest;       // volumes classified afterwards
    int numMinActive;  // 0: left at its default
    int deepestDepth;
    float fracToStop;
    int numWeak;
    int reservedCount;
};

// Fields follow the struct's order. Here a 9-class tree is read back, its training volume count is
// set to 14 and 28 volumes are classified after it.
constexpr ClassifierTestSettings kBrainObjects = {true, 9, 15000, 14, 28, 0, 10, 0.01f, 50, 30};
constexpr ClassifierTestSettings kSulciObjects = {false, 3, 5000, 2, 2, 0, 10, 0.01f, 50, 30};
constexpr ClassifierTestSettings kOvq40Objects = {false, 25, 2000, 20, 40, 50, 9, 0.005f, 60, 40};

// Settings every driver shares.
constexpr int kRadius = 5;
constexpr int kSamplingFactor = 1000;
constexpr int kNumToTrain = 1000;

bool RunWithSettings(const ClassifierTestSettings& s, const char* dataFolder,
                     const char* outputFolder)
{
    // e.dirData and e.dirTestData point into this local string, so it has to outlive
    // runTestMClass1, which returns before it goes.
    std::string data = dataFolder != nullptr ? dataFolder : "";
    EdgSampleSetParams e;
    e._numClasses = s.classes;
    e.dirData = data.data();
    e.dirTestData = data.data();
    e.numTrainingSamples = s.numTrainingSamples;
    e.radius = kRadius;
    e.numTrain = s.numTrain;
    e.numTest = s.numTest;
    e.samplingFactor = kSamplingFactor;
    // Only a positive count replaces the default, so brain and sulci keep theirs and OVQ40 sets
    // 50.
    if (s.numMinActive > 0)
        e.numMinActive = s.numMinActive;

    PbtAdaBoostParams ada;
    ada.numWeak = s.numWeak;
    ada.reservedCount = s.reservedCount;
    PbtClassTreeParams p;
    // An output folder that PbtSetText refuses is reported, and nothing is trained or read.
    if (!PbtSetText(p.outputDir, outputFolder != nullptr ? outputFolder : "")) {
        std::printf("Unable to use the output folder %s\n",
                    outputFolder != nullptr ? outputFolder : "");
        return false;
    }
    p.numToTrain = kNumToTrain;
    p.deepestDepth = s.deepestDepth;
    p.cascaseLevels = 0;
    p.samplesToSave = 0;
    p.epsilon = 0.1f;
    p.fracToStop = s.fracToStop;
    p.classifierKind = 0;
    // p keeps the address of the local ada, which is valid only during the call below.
    p.classifierParams = &ada;
    return runTestMClass1(e, p, s.readOnly);
}

}  // namespace

bool runTestMClass1(EdgSampleSetParams& e, PbtClassTreeParams& p, bool readOnly)
{
    // The single-stage driver of the training road does exactly this.
    return runTestMClass(e, p, readOnly);
}

bool runClassifyBrainObjects(const char* dataFolder, const char* outputFolder)
{
    return RunWithSettings(kBrainObjects, dataFolder, outputFolder);
}

bool runClassifySulciObjects(const char* dataFolder, const char* outputFolder)
{
    return RunWithSettings(kSulciObjects, dataFolder, outputFolder);
}

bool runClassifyOVQ40Objects(const char* dataFolder, const char* outputFolder)
{
    const std::string atlas = PathIn(dataFolder, "atlas.3dm");
    // If the atlas path does not fit its buffer, the driver stops before any global switch is
    // changed.
    if (!CopyName(gb_str_name_atlas, sizeof gb_str_name_atlas, atlas.c_str(), "the atlas path"))
        return false;
    // std::min(1000, 50) gives 50, the same value as kOvq40Objects.numMinActive.
    gb_num_minsamples_tobeactive = std::min(kNumToTrain, 50);
    gb_mtree_flag = 1;
    gb_vesk_features = 1;
    return RunWithSettings(kOvq40Objects, dataFolder, outputFolder);
}

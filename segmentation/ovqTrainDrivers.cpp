// Auto-context training of the structure models: one multi-class tree per stage, each stage's
// probability maps of the training volumes becoming the context of the next.
#include "segmentation/ovqTrainDrivers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "Public/ModelSettingsFile.h"
#include "Public/mcPublic.h"
#include "features/Brain3DSampleSet.h"
#include "features/Edg3DSampleSet.h"
#include "features/EdgSampleSetParams.h"
#include "pbt/PbtAdaBoostParams.h"
#include "pbt/PbtClassTreeParams.h"
#include "pbt/PbtMClassTree.h"
#include "pbt/PbtSwitches.h"
#include "Public/PathNames.h"
#include "sulci/sulProcesses_GMM.h"

namespace {

// Makes a folder with its parents; false, with a message, when that fails.
bool MakeFolderOrSay(const std::string& path)
{
    if (!IsUsableFolder(path) || !MakeFolder(path)) {
        std::printf("Unable to create directory %s\n", path.c_str());
        return false;
    }
    return true;
}

// A path that the sample-set parameters point into; it lives as long as the parameters are
// used.
struct Folder
{
    explicit Folder(std::string path) : text(std::move(path)) {}
    char* c_str() { return text.data(); }
    std::string text;
};

// Loads a stage's tree; false, with a message, when the file does not hold one.
bool LoadTree(PbtMClassTree& tree, const std::string& path)
{
    if (tree.loadFromFile(path.c_str()) != 1) {
        std::printf("Unable to load the classifier %s\n", path.c_str());
        return false;
    }
    return true;
}

// Trains the tree of one folder from the multi-class set; false, with a message, when the
// training failed.
bool TrainTree(PbtMClassTree& tree, Brain3DSampleSet& set, Edg3DSampleSet& twoClass,
               EdgSampleSetParams& e, PbtClassTreeParams& p)
{
    p.sampleSetParams = &e;
    if (tree.train(set, twoClass, p) < 0) {
        std::printf("Training the classifier in %s failed\n", p.outputDir);
        return false;
    }
    return true;
}

// The probability maps of every volume by the tree, written into the folder and the data folder.
void ClassifyVolumes(Brain3DSampleSet& set, PbtMClassTree& tree, EdgSampleSetParams& e,
                     Folder& folder)
{
    e._folder = folder.c_str();
    e._classifier = &tree;
    tree.setProbabilistic(true);
    e.dataPrepared = false;
    set.Classify(e, "_class.3dm");
    e._classifier = nullptr;
}

// The parameters every driver shares, with the values of the auto-context training.
struct DriverSettings
{
    int numTrainingSamples = 8100;
    int numToTrain = 2000;
    int deepestDepth = 0;  // 0: AutoContextTreeDepth of the class count
    int cascadeLevels = 0;
    float fracToStopFew = 0.03f;   // up to 20 structures
    float fracToStopMany = 0.04f;  // more structures
    int treeWeakDepth = 2;
    int codeLength = 8;
    int codingMode = 1;
};

void SetParameters(const DriverSettings& s, int volumes, int structures, EdgSampleSetParams& e,
                   PbtClassTreeParams& p, PbtAdaBoostParams& ada)
{
    const int classes = ClassesForStructures(structures);
    e._numClasses = classes;
    e.numTrain = volumes;
    e.numTest = volumes;
    e.radius = kTrainingRadius;
    e.numTrainingSamples = s.numTrainingSamples;
    e.samplingFactor = 500;
    p.numToTrain = s.numToTrain;
    p.deepestDepth = s.deepestDepth > 0 ? s.deepestDepth : AutoContextTreeDepth(classes);
    p.cascaseLevels = s.cascadeLevels;
    p.samplesToSave = 0;
    p.epsilon = 0.1f;
    p.relErrorToStop = 0.01f;
    p.fracToStop = structures <= 20 ? s.fracToStopFew : s.fracToStopMany;
    p.classifierKind = 0;
    p.classifierParams = &ada;
    ada.numWeak = 60;
    ada.treeWeakDepth = s.treeWeakDepth;
    ada.codeLength = s.codeLength;
    ada.codingMode = s.codingMode;
    ada.verbose = true;
}

// Writes "root/atlas.3dm" into the atlas path (slashes converted when asked).
bool SetAtlasPath(const std::string& root, bool slashes)
{
    std::string atlas = root + "/atlas.3dm";
    if (slashes)
        ReplaceSlashCharacter(atlas);
    return CopyName(gb_str_name_atlas, sizeof gb_str_name_atlas, atlas.c_str(), "the atlas path");
}

// The cascade over stages 1..stages of the training directory root.
bool RunCascade(const DriverSettings& s, const char* root, int volumes, int structures, int stages,
                bool load)
{
    Folder data(Slashed(root != nullptr ? root : ""));
    EdgSampleSetParams e;
    PbtClassTreeParams p;
    PbtAdaBoostParams ada;
    SetParameters(s, volumes, structures, e, p, ada);
    e.dirData = data.c_str();
    e.dirTestData = data.c_str();
    gb_num_minsamples_tobeactive = std::min(p.numToTrain, std::min(100 * volumes, 1500));
    gb_mtree_flag = 1;
    gb_vesk_features = 1;
    for (int stage = 1; stage <= stages; ++stage) {
        gb_use_context_features = stage != 1;
        if (!runAutoClassifier(e, p, load, stage))
            return false;
    }
    return true;
}

}  // namespace

int AutoContextTreeDepth(int classes)
{
    const float L = static_cast<float>(std::log(static_cast<double>(classes)));
    const double ln4 = std::log(4.0), ln2 = std::log(2.0);
    return static_cast<int>(std::max(2.0, std::ceil(L / ln4)) + std::ceil(L / ln2));
}

bool PrepareTrainingDirectory(const char* source, const char* target, int structures)
{
    return Sulci_Process::PrepareSubcorticalTrainingData(source, target, structures);
}

bool runAutoClassifier(EdgSampleSetParams& e, PbtClassTreeParams& p, bool load, int stage)
{
    const std::string root = Slashed(e.dirData != nullptr ? e.dirData : "");
    Folder stageFolder(root + "/" + std::to_string(stage));
    Folder labels(stageFolder.text + "/labels");
    // The stage folder first: the labels folder lies inside it.
    if (!MakeFolderOrSay(labels.text) || !PbtSetText(p.outputDir, stageFolder.text)) {
        std::printf("Unable to use the stage folder %s\n", stageFolder.text.c_str());
        return false;
    }
    e.dirLabels = labels.c_str();
    e._folder = stageFolder.c_str();
    const auto set = std::make_unique<Brain3DSampleSet>();
    const auto twoClass = std::make_unique<Edg3DSampleSet>();
    const auto tree = std::make_unique<PbtMClassTree>();
    if (load) {
        if (!LoadTree(*tree, stageFolder.text + "/clf"))
            return false;
    } else {
        set->prepareTrainData(e);
        if (!TrainTree(*tree, *set, *twoClass, e, p))
            return false;
    }
    // A loaded first stage still needs the prepared set.
    if (load && stage == 1)
        set->prepareTrainData(e);
    ClassifyVolumes(*set, *tree, e, stageFolder);
    e.dirLabels = nullptr;
    e._folder = nullptr;
    return true;
}

bool TrainClassifyAutoOVQ40Objects(const char* root, int volumes, int structures, int stages,
                                   bool train)
{
    gb_adaboost_version = 1;
    if (!SetAtlasPath(root != nullptr ? root : "", true))
        return false;
    return RunCascade(DriverSettings(), root, volumes, structures, stages, !train);
}

bool TrainClassifyAutoGrandChallengeObjects(const char* root, int volumes, int structures,
                                            int stages)
{
    if (!SetAtlasPath(root != nullptr ? root : "", false))
        return false;
    DriverSettings s;
    s.deepestDepth = 10;
    s.codeLength = 4;
    s.codingMode = 0;
    return RunCascade(s, root, volumes, structures, stages, true);
}

bool runTestMClass(EdgSampleSetParams& e, PbtClassTreeParams& p, bool load)
{
    Folder folder(Slashed(p.outputDir));
    Folder work(folder.text + "/data");
    const auto set = std::make_unique<Brain3DSampleSet>();
    const auto twoClass = std::make_unique<Edg3DSampleSet>();
    const auto tree = std::make_unique<PbtMClassTree>();
    e._folder = folder.c_str();
    if (load) {
        if (!LoadTree(*tree, folder.text + "/clf"))
            return false;
    } else {
        if (!MakeFolderOrSay(work.text))
            return false;
        e.dirLabels = work.c_str();
        e.dirTrainData = work.c_str();
        e.dirBase = folder.c_str();
        set->prepareTrainData(e);
        const bool trained = TrainTree(*tree, *set, *twoClass, e, p);
        e.dirTrainData = nullptr;
        if (!trained)
            return false;
    }
    set->prepareTestData(e);
    e._folder = folder.c_str();
    e._classifier = tree.get();
    tree->setProbabilistic(true);
    set->Classify(e, "_class.3dm");
    e._classifier = nullptr;
    e._folder = nullptr;
    e.dirLabels = nullptr;
    e.dirBase = nullptr;
    return true;
}

bool TrainClassifyOVQ40Objects(const char* dir, int volumes, int structures)
{
    const std::string root = dir != nullptr ? dir : "";
    if (!SetAtlasPath(root, false))
        return false;
    Folder data(root);
    EdgSampleSetParams e;
    PbtClassTreeParams p;
    PbtAdaBoostParams ada;
    DriverSettings s;
    s.numTrainingSamples = 2000;
    s.numToTrain = 1000;
    s.deepestDepth = 3;
    s.cascadeLevels = 1;
    s.fracToStopFew = 0.005f;
    s.fracToStopMany = 0.01f;
    s.treeWeakDepth = 0;
    s.codingMode = 0;
    SetParameters(s, volumes, structures, e, p, ada);
    e.dirData = data.c_str();
    e.dirTestData = data.c_str();
    if (!PbtSetText(p.outputDir, root)) {
        std::printf("Unable to use the folder %s\n", root.c_str());
        return false;
    }
    gb_num_minsamples_tobeactive = 50;
    gb_mtree_flag = 1;
    gb_vesk_features = 1;
    return runTestMClass(e, p, false);
}

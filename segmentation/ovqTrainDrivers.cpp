// Auto-context training of the structure models: one multi-class tree per stage, each stage's
// probability maps of the training volumes becoming the context of the next.
#include "segmentation/ovqTrainDrivers.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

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
#include "img/ImgIO.h"
#include "safefiles/FolderEntries.h"
#include "safefiles/NameReading.h"
#include "safefiles/PathIdentity.h"
#include "segmentation/ovqRunFiles.h"
#include "segmentation/ovqTrainingGuard.h"
#include "sulci/sulLabelTable.h"
#include "sulci/sulProcesses_GMM.h"
#include "sulci/sulSubjectFiles.h"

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

// Loads a stage's tree; false when the file does not hold one, after the loader's one line
// naming it and why.
bool LoadTree(PbtMClassTree& tree, const std::string& path)
{
    return tree.loadFromFile(path.c_str()) == 1;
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

// False, with a message, once the sample set could not write a file that a later step reads
// (its own message named the file).
bool SetFilesWritten(const EdgSampleSetParams& e, const char* step)
{
    if (!e._dataFilesFailed)
        return true;
    std::printf("The training stops: %s could not write every file (see above)\n", step);
    return false;
}

// The probability maps of every volume by the tree, written into the folder and the data folder.
bool ClassifyVolumes(Brain3DSampleSet& set, PbtMClassTree& tree, EdgSampleSetParams& e,
                     Folder& folder)
{
    e._folder = folder.c_str();
    e._classifier = &tree;
    tree.setProbabilistic(true);
    e.dataPrepared = false;
    set.Classify(e, "_class.3dm");
    e._classifier = nullptr;
    return SetFilesWritten(e, "the classification of the training volumes");
}

// Prepares the stage's training data; false when a prepared file could not be written.
bool PrepareStageData(Brain3DSampleSet& set, EdgSampleSetParams& e)
{
    set.prepareTrainData(e);
    return SetFilesWritten(e, "the preparation of the training data");
}

// "I%05i<suffix>" in the data folder.
std::string DataFile(const std::string& data, int volume, const char* suffix)
{
    char name[48];
    std::snprintf(name, sizeof name, "I%05i%s", volume, suffix);
    return SlashedPathIn(data, name);
}

// Why a probability map of the data folder is not the context a stage reads: missing, not a
// regular file, or not the size of its volume's image (the same 8-bit layout). "" when it is.
std::string WhyNotContextMap(const std::string& map, const std::string& image)
{
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(map, ec);
    if (!std::filesystem::exists(status))
        return "the file does not exist";
    if (!std::filesystem::is_regular_file(status))
        return "it is not a regular file";
    const auto size = std::filesystem::file_size(map, ec);
    const auto expected = std::filesystem::file_size(image, ec);
    if (ec || size != expected)
        return "it does not hold a volume of the size of " + image;
    return "";
}

// Every probability map the stage reads as context ("I%05i_%d_prob.3dm" of the data folder,
// written by the stage before) is there: a missing one would be read as an empty volume.
bool CheckContextMaps(const EdgSampleSetParams& e, int stage)
{
    const std::string data = Slashed(e.dirData != nullptr ? e.dirData : "");
    for (int i = 0; i < e.numTrain; ++i)
        for (int c = 0; c < e._numClasses; ++c) {
            const std::string suffix = "_" + std::to_string(c) + "_prob.3dm";
            const std::string map = DataFile(data, i, suffix.c_str());
            const std::string why = WhyNotContextMap(map, DataFile(data, i, ".3dm"));
            if (!why.empty()) {
                std::printf("Unable to read %s, a probability map stage %d reads: %s\n",
                            map.c_str(), stage, why.c_str());
                return false;
            }
        }
    return true;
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

// ---- the read-only pass before a training directory is made or locked ----

namespace fs = std::filesystem;

// The source directory exists, is a folder and can be listed.
bool CheckSourceReadable(const std::string& source)
{
    std::error_code ec;
    const fs::file_status status = fs::status(source, ec);
    if (!fs::exists(status)) {
        std::printf(
            "The source directory %s does not exist: give the directory of the training "
            "pairs first, then the training directory\n",
            source.c_str());
        return false;
    }
    if (!fs::is_directory(status)) {
        std::printf("The source %s is not a directory: give the directory of the training pairs\n",
                    source.c_str());
        return false;
    }
    std::vector<std::string> names;
    if (!safefiles::ListFolder(source, names) || access(source.c_str(), R_OK | X_OK) != 0) {
        const std::string reason = std::strerror(errno);
        std::printf("Cannot read the source directory %s: %s\n", source.c_str(), reason.c_str());
        return false;
    }
    return true;
}

// The training directory can be made (its parent exists) or is a folder this process may
// write in, and holds no training pairs: a source directory given in its place.
bool CheckTargetUsable(const std::string& target, int stages)
{
    std::error_code ec;
    const fs::file_status status = fs::status(target, ec);
    const bool exists = fs::exists(status);
    std::string folder = target;
    if (!exists) {
        folder = fs::path(target).parent_path().string();
        if (folder.empty())
            folder = ".";
        if (!fs::is_directory(folder, ec)) {
            std::printf("Unable to create directory %s: the folder %s does not exist\n",
                        target.c_str(), folder.c_str());
            return false;
        }
    } else if (!fs::is_directory(status)) {
        std::printf("The training directory %s is not a directory\n", target.c_str());
        return false;
    }
    if (access(folder.c_str(), W_OK | X_OK) != 0) {
        std::printf("Cannot write the training directory %s: no permission to write in %s\n",
                    target.c_str(), folder.c_str());
        return false;
    }
    if (!exists)
        return true;
    std::vector<std::string> entries;
    safefiles::ListFolder(target, entries);
    const std::string pair = Sulci_Process::FirstTrainingPairHeader(target, entries);
    if (!pair.empty()) {
        std::printf(
            "The training directory %s holds training pairs (%s): is it the source directory? "
            "Give the source directory first, then the training directory\n",
            target.c_str(), pair.c_str());
        return false;
    }
    return CheckNoStagesAbove(target, stages);
}

// Both files of the Analyze pair of path are regular files (links to them included): a FIFO
// would be waited on, a device or a folder is no volume.
bool CheckPairFilesRegular(const std::string& path)
{
    const safefiles::VolumeFiles pair = safefiles::VolumeFilesOf(path);
    for (const std::string& file : {pair.header, pair.image}) {
        const safefiles::FileKind kind = safefiles::KindOf(file);
        if (kind == safefiles::FileKind::Missing) {
            std::printf("Unable to read %s: the file does not exist\n", file.c_str());
            return false;
        }
        if (kind != safefiles::FileKind::Regular) {
            std::printf(
                "Unable to read %s: it is not a regular file (a FIFO, a device or a "
                "folder); give the volume's own file\n",
                file.c_str());
            return false;
        }
    }
    return true;
}

// The volume's dimensions (depth, height, width) from its header.
struct VolumeShape
{
    unsigned int depth = 0, height = 0, width = 0;
    bool operator==(const VolumeShape& o) const
    {
        return depth == o.depth && height == o.height && width == o.width;
    }
};

VolumeShape HeaderShape(const std::string& path)
{
    int flag[3] = {0, 0, 0};
    const RGL_Key_info key = scanheader(safefiles::VolumeFilesOf(path).header.c_str(), flag);
    return VolumeShape{key.z_dim, key.y_dim, key.x_dim};
}

// A label volume read as the preparation reads it, with no value below 0.
bool CheckLabelValues(const std::string& path, HeapMatrix3D<short>& labels)
{
    if (!ReadLabelImgToMatrix3D(path.c_str(), labels)) {
        std::printf("Unable to read %s\n", path.c_str());
        return false;
    }
    for (int z = 0; z < labels.Depth(); ++z)
        for (int y = 0; y < labels.Height(); ++y)
            for (int x = 0; x < labels.Width(); ++x)
                if (labels(z, y, x) < 0) {
                    std::printf(
                        "%s holds the label value %d at voxel (%d, %d, %d): label values must be "
                        "0 (background) or above; relabel that voxel\n",
                        path.c_str(), labels(z, y, x), x, y, z);
                    return false;
                }
    return true;
}

// The template's labels hold a structure besides the background.
bool CheckTemplateHoldsStructure(const std::string& path, const HeapMatrix3D<short>& labels,
                                 int structures)
{
    TrainingLabelTable table;
    table.Build(labels, structures, std::vector<int>());
    if (table.NumValues() - 1 < 1) {
        std::printf(
            "%s, the template's label volume, holds no structure (no value besides the "
            "background): label its structures or choose another subject 0\n",
            path.c_str());
        return false;
    }
    return true;
}

// One volume of a pair: regular files, the size of the template's label volume (named
// sizeOf), readable; a label volume with no value below 0. Its files are noted in subjects
// (or checked against an earlier read).
bool CheckVolume(const std::string& path, bool isLabel, const VolumeShape& size,
                 const std::string& sizeOf, HeapMatrix3D<short>& volume,
                 SubjectFileRecord& subjects)
{
    if (!CheckPairFilesRegular(path))
        return false;
    return subjects.Read(path, [&] {
        const VolumeShape shape = HeaderShape(path);
        if (!(shape == size)) {
            std::printf(
                "%s is %u x %u x %u voxels, %s %u x %u x %u: all volumes must have one size\n",
                path.c_str(), shape.width, shape.height, shape.depth, sizeOf.c_str(), size.width,
                size.height, size.depth);
            return false;
        }
        if (isLabel)
            return CheckLabelValues(path, volume);
        if (!ReadImgToMatrix3D(path.c_str(), volume)) {
            std::printf("Unable to read %s\n", path.c_str());
            return false;
        }
        return true;
    });
}

// Every volume of every pair, the template's label volume first: it sets the size and must
// hold a structure.
bool CheckPairVolumes(const std::vector<McString>& images, const std::vector<McString>& labels,
                      int structures, SubjectFileRecord& subjects)
{
    const std::string first = labels.front().String();
    VolumeShape size;
    if (!CheckPairFilesRegular(first) || !subjects.Read(first, [&] {
            size = HeaderShape(first);
            return true;
        }))
        return false;
    for (size_t i = 0; i < images.size(); ++i)
        for (const bool isLabel : {true, false}) {
            const std::string path = (isLabel ? labels : images)[i].String();
            HeapMatrix3D<short> volume;
            if (!CheckVolume(path, isLabel, size, first, volume, subjects))
                return false;
            if (isLabel && i == 0 && !CheckTemplateHoldsStructure(path, volume, structures))
                return false;
        }
    return true;
}

// The number of decimal digits of a count of 0 or more.
size_t DigitsOf(int count)
{
    return std::to_string(count).size();
}

// A name the training forms from its directory: what it adds to the directory's name, the most
// characters the name may have, and what it is, as said to the user.
struct NameFromTraining
{
    size_t added;
    size_t limit;
    std::string what;
};

// Refuses, before anything is made, a training directory too long for a name the training
// forms from it: the atlas path, and per stage the stage folder, its log and classifier and the
// deepest working folder of its classifier tree ("top" and one "/e_n" per level below it).
bool CheckTrainingNamesFit(const std::string& into, int structures, int stages)
{
    const int classes = ClassesForStructures(structures);
    const size_t stage = 1 + DigitsOf(stages);
    const size_t level = 2 + 2 * DigitsOf(classes - 1);
    const size_t text = PbtClassifierParams::kTextSize - 1;
    const NameFromTraining names[] = {
        {std::strlen("/atlas.3dm"), sizeof gb_str_name_atlas - 1, "the atlas path"},
        {stage + std::strlen("/logfile.txt"), text, "the training log of a stage"},
        {stage + std::strlen("/top") + static_cast<size_t>(AutoContextTreeDepth(classes)) * level,
         text, "the deepest working folder of a stage's classifier tree"},
    };
    for (const NameFromTraining& name : names) {
        if (into.size() + name.added <= name.limit)
            continue;
        std::printf(
            "Cannot use the training directory %s: it has %zu characters; at most %zu "
            "leave room for %s, which may have at most %zu\n",
            into.c_str(), into.size(), name.limit - name.added, name.what.c_str(), name.limit);
        return false;
    }
    return true;
}

}  // namespace

bool CheckTrainingPreparation(const char* source, const char* target, int structures, int stages,
                              SubjectFileRecord& subjects)
{
    const std::string from = Slashed(source != nullptr ? source : "");
    const std::string into = Slashed(target != nullptr ? target : "");
    if (structures < 1 || structures > kMaxTrainingStructures) {
        std::printf("The number of structures (-n %d) must lie in 1..%d\n", structures,
                    kMaxTrainingStructures);
        return false;
    }
    if (stages < 1) {
        std::printf("The number of stages (-t %d) must be 1 or more\n", stages);
        return false;
    }
    std::vector<McString> images, labels;
    return CheckTrainingNamesFit(into, structures, stages) &&
           CheckTrainingDirectories(from, into) && CheckTargetUsable(into, stages) &&
           CheckTrainingOutputsAreFiles(into, stages) && CheckSourceReadable(from) &&
           Sulci_Process::FindTrainingPairs(from.c_str(), images, labels, subjects) &&
           Sulci_Process::CheckNoStaleTrainingLabels(into, static_cast<int>(images.size())) &&
           CheckPairVolumes(images, labels, structures, subjects);
}

int AutoContextTreeDepth(int classes)
{
    const float L = static_cast<float>(std::log(static_cast<double>(classes)));
    const double ln4 = std::log(4.0), ln2 = std::log(2.0);
    return static_cast<int>(std::max(2.0, std::ceil(L / ln4)) + std::ceil(L / ln2));
}

bool PrepareTrainingDirectory(const char* source, const char* target, int structures,
                              SubjectFileRecord& subjects)
{
    return Sulci_Process::PrepareSubcorticalTrainingData(source, target, structures, subjects);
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
    // A stage after the first reads the maps of the one before as context.
    bool done = stage == 1 || CheckContextMaps(e, stage);
    if (done && load)  // a loaded first stage still needs the prepared set
        done =
            LoadTree(*tree, stageFolder.text + "/clf") && (stage != 1 || PrepareStageData(*set, e));
    else if (done)
        done = PrepareStageData(*set, e) && TrainTree(*tree, *set, *twoClass, e, p);
    done = done && ClassifyVolumes(*set, *tree, e, stageFolder);
    e.dirLabels = nullptr;
    e._folder = nullptr;
    return done;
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
        const bool trained = PrepareStageData(*set, e) && TrainTree(*tree, *set, *twoClass, e, p);
        e.dirTrainData = nullptr;
        if (!trained)
            return false;
    }
    set->prepareTestData(e);
    const bool classified = ClassifyVolumes(*set, *tree, e, folder);
    e._folder = nullptr;
    e.dirLabels = nullptr;
    e.dirBase = nullptr;
    return classified;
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

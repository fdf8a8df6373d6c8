// The training-data folders of the multi-class brain sample set: a stage's prepared labels,
// the bootstrap masks and the probability maps.
#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Public/mcPublic.h"
#include "features/Brain3DSampleSet.h"
#include "features/Edg3DSample.h"
#include "features/TrainingDataFiles.h"
#include "features/VolumeSetSupport.h"
#include "pbt/PbtMClassTree.h"
#include "Public/PathNames.h"

namespace {

// Saves "I%05i<suffix>" into a folder for a later step; a folder that is not set is never
// taken for the root. A failure marks the parameters (SaveForLaterStep).
void SaveNumbered(const HeapMatrix3D<unsigned char>& volume, const std::string& folder, int i,
                  const std::string& suffix, PbtSampleSetParams& params)
{
    // Recorded rather than fatal: the calling loops go on with the other volumes, and the caller
    // learns of any failure through the one flag.
    if (folder.empty()) {
        std::printf("No folder to save I%05i%s in\n", i, suffix.c_str());
        params._dataFilesFailed = true;
        return;
    }
    SaveForLaterStep(volume, TrainingVolumePath(folder, i, suffix), params);
}

// Loads "I%05i<suffix>" of a folder; empty when it cannot be read or the folder is not set.
void LoadNumbered(HeapMatrix3D<unsigned char>& volume, const std::string& folder, int i,
                  const std::string& suffix)
{
    // Emptied first so a failed or skipped load leaves size 0, which every caller tests, instead
    // of the previous volume.
    volume.Empty();
    if (!folder.empty())
        volume.LoadFromFile(TrainingVolumePath(folder, i, suffix).c_str());
}

// A probability in [0, 1] as 0 .. 255, truncated.
unsigned char ProbabilityByte(double p)
{
    // Clamped before the cast: p 0.5 gives 127.5, stored as 127; anything above 1 gives 255, and a
    // negative or NaN value gives 0.
    const double v = p * 255;
    return static_cast<unsigned char>(static_cast<unsigned int>(v > 0 ? (v < 255 ? v : 255) : 0));
}

std::string WorkingFolder(const EdgSampleSetParams& params)
{
    // Every save and load of the working folder goes through this, so the masks written and the
    // parent folder derived from it agree.
    std::string folder = FolderText(params._folder);
    ReplaceSlashCharacter(folder);
    return folder;
}

}  // namespace

void Brain3DSampleSet::prepareTrainData(EdgSampleSetParams& params)
{
    std::string labelsFolder = FolderText(params.dirLabels);
    ReplaceSlashCharacter(labelsFolder);
    // The folder is not emptied: the files of an earlier run are overwritten one by one.
    if (!IsUsableFolder(labelsFolder) || !MakeFolder(labelsFolder)) {
        // A folder failure only marks the parameters; the labels are still prepared, so the class
        // proportions below come out.
        std::printf("Unable to make the labels folder \"%s\"\n", labelsFolder.c_str());
        params._dataFilesFailed = true;
    }
    const int K = params._numClasses;
    // One count per class; a non-positive class count gives an empty vector and no proportions.
    VectorZo<float> counts(K > 0 ? K : 0, 0.0f);
    const std::string dataFolder = FolderText(params.dirData);
    HeapMatrix3D<unsigned char> volume, labels, prepared;
    for (int i = 0; i < params.numTrain; ++i) {
        const std::string volumePath = TrainingVolumePath(dataFolder, i, ".3dm");
        volume.Empty();
        volume.LoadFromFile(volumePath.c_str());
        if (volume.size() < 1) {
            std::printf("Unable to load training volume %s\n", volumePath.c_str());
            std::exit(1);
        }
        const std::string labelPath = TrainingVolumePath(dataFolder, i, "_label.3dm");
        labels.Empty();
        labels.LoadFromFile(labelPath.c_str());
        if (labels.size() < 1) {
            std::printf("Unable to load training label %s\n", labelPath.c_str());
            std::exit(1);
        }
        prepareLabels(prepared, K, labels, params.radius, counts);
        // The labels are saved prepared while the volume is copied unchanged, both under the same
        // number.
        SaveNumbered(prepared, labelsFolder, i, "_label.3dm", params);
        SaveNumbered(volume, labelsFolder, i, ".3dm", params);
    }
    // Proportions are counts over their total: counts 300 and 100 give 0.75 and 0.25; with a zero
    // total the zero counts are kept as they are.
    const float sum = counts.Sum();
    params._classProportions = counts;
    if (sum > 0)
        for (int c = 0; c < counts.size(); ++c)
            params._classProportions(c) = counts(c) / sum;
    // With the flag set, the next Classify takes the bootstrap pass over numTrain volumes.
    params.dataPrepared = true;
    SetNumClass(K);
}

void Brain3DSampleSet::CopyBootstrapMask(PbtSampleSetParams& baseParams)
{
    EdgSampleSetParams& params = VolumeSetParams(baseParams);
    const std::string folder = WorkingFolder(params);
    if (!IsUsableFolder(folder) || !MakeFolder(folder)) {
        std::printf("Unable to make the working folder \"%s\"\n", folder.c_str());
        params._dataFilesFailed = true;
        return;
    }
    // Masks come from the parent node's folder; a volume without one there is skipped, so the
    // working folder gets no mask for it.
    const std::string parent = ParentFolder(folder);
    HeapMatrix3D<unsigned char> mask;
    for (int i = 0; i < params.numTrain; ++i) {
        LoadNumbered(mask, parent, i, "_bstp.3dm");
        if (mask.size() >= 1)
            SaveNumbered(mask, folder, i, "_bstp.3dm", params);
    }
}

void Brain3DSampleSet::Classify(PbtSampleSetParams& baseParams, const char* suffix)
{
    EdgSampleSetParams& params = VolumeSetParams(baseParams);
    // The flag picks the pass: prepared training data gives bootstrap masks over numTrain volumes,
    // otherwise probability maps over numTest. Without a classifier nothing is written.
    const int count = params.dataPrepared ? params.numTrain : params.numTest;
    if (count <= 0 || params._classifier == nullptr)
        return;
    Edg3DSample& sample = EnsureSample(params);
    const std::string folder = WorkingFolder(params);
    const std::string parent = ParentFolder(folder);
    const std::string dataFolder = FolderText(params.dirData);

    HeapMatrix3D<unsigned char> known;
    // Fixed classes only matter to the probability maps, so only that pass loads them.
    if (!params.dataPrepared && !dataFolder.empty())
        known.LoadFromFile(SlashedPathIn(dataFolder, "known.3dm").c_str());
    HeapMatrix3D<unsigned char> image, labels, mask;
    for (int i = 0; i < count; ++i) {
        if (!params.dataPrepared) {
            // Progress, one number per volume, is printed only in the probability-map pass.
            std::printf("%d", i);
            std::fflush(stdout);
        }
        LoadNumbered(image, dataFolder, i, ".3dm");
        // A developer folder may hold fewer volumes than counted: those there are classified.
        if (image.size() <= 0)
            continue;
        LoadNumbered(labels, dataFolder, i, "_label.3dm");
        // The mask is the parent node's file with this pass's suffix, which BootstrapVolume writes
        // under the same suffix into each node's own folder.
        LoadNumbered(mask, parent, i, suffix);
        // Volumes of one training volume share its shape; another shape does not count.
        const bool maskCounts = mask.size() >= 1 && SameShape(mask, image);
        sample.setImgs(image);
        if (params.dataPrepared) {
            if (!SameShape(labels, image)) {
                std::printf("Unable to use the labels of training volume %d\n", i);
                params._dataFilesFailed = true;
                continue;
            }
            BootstrapVolume(params, i, labels, maskCounts ? &mask : nullptr, image, suffix);
        } else {
            ProbabilityMapsOfVolume(
                params, i, image, known.size() >= 1 && SameShape(known, image) ? &known : nullptr);
        }
    }
    if (!params.dataPrepared) {
        // The maps just written replace the ones the sample read: the next use rereads them.
        sample.ClearSample();
        std::printf("\n");
    }
}

void Brain3DSampleSet::BootstrapVolume(EdgSampleSetParams& params, int i,
                                       const HeapMatrix3D<unsigned char>& labels,
                                       const HeapMatrix3D<unsigned char>* mask,
                                       const HeapMatrix3D<unsigned char>& image, const char* suffix)
{
    const int K = params._numClasses;
    HeapMatrix3D<unsigned char> out;
    out.SetDimension(image.Depth(), image.Height(), image.Width());
    out.InitValue(0);
    // Step 1 visits every interior voxel; labels of K or more (unlabelled after prepareLabels) and
    // voxels outside the parent mask stay 0, and a voxel becomes 1 only on a positive answer.
    ForEachInterior(image, params.radius, 1, [&](int z, int y, int x) {
        if (labels.Data(z, y, x) >= K || (mask != nullptr && mask->Data(z, y, x) == 0))
            return;
        PbtSample* sample = setCurrentSample(MakeSampleLoc(i, z, y, x));
        if (params._classifier->classify(*sample) > 0)
            out(z, y, x) = 1;
    });
    // Saved under the same suffix that the child nodes' Classify reads from their parent folder.
    SaveNumbered(out, WorkingFolder(params), i, suffix, params);
}

void Brain3DSampleSet::ProbabilityMapsOfVolume(EdgSampleSetParams& params, int i,
                                               const HeapMatrix3D<unsigned char>& image,
                                               const HeapMatrix3D<unsigned char>* known)
{
    const int K = params._numClasses;
    std::vector<HeapMatrix3D<unsigned char>> maps(static_cast<size_t>(K));
    for (int c = 0; c < K; ++c) {
        maps[static_cast<size_t>(c)].SetDimension(image.Depth(), image.Height(), image.Width());
        // Voxels the stride-2 walk never visits read as certainly class 0: its map starts at 255
        // and every other class's map at 0.
        maps[static_cast<size_t>(c)].InitValue(c == 0 ? 255 : 0);
    }
    HeapMatrix3D<unsigned char> positive;
    // Two classes also get a single map of class 1.
    if (K == 2) {
        positive.SetDimension(image.Depth(), image.Height(), image.Width());
        positive.InitValue(0);
    }
    PbtMClassTree* tree = dynamic_cast<PbtMClassTree*>(params._classifier);
    VectorZo<double> p;
    // One voxel in eight: every second along each axis.
    ForEachInterior(image, params.radius, 2, [&](int z, int y, int x) {
        // A known value below K fixes the class as a one-hot probability; without known data, or
        // with a value of K or more, the classifier decides.
        const int k = known != nullptr ? known->Data(z, y, x) : K;
        if (k < K) {
            p = VectorZo<double>(K, 0.0);
            p(k) = 1.0;
        } else {
            PbtSample* sample = setCurrentSample(MakeSampleLoc(i, z, y, x));
            // A multi-class tree fills p through its own classify; any other classifier goes
            // through the generic call.
            if (tree != nullptr)
                tree->classify(p, *sample);
            else
                params._classifier->classify(*sample, p);
        }
        // Normalised so the class bytes of a voxel share 255 between them.
        p.NormalizeToOne();
        for (int c = 0; c < K; ++c)
            maps[static_cast<size_t>(c)](z, y, x) = ProbabilityByte(c < p.size() ? p(c) : 0.0);
        if (K == 2)
            positive(z, y, x) = ProbabilityByte(p.size() > 1 ? p(1) : 0.0);
    });
    const std::string folder = WorkingFolder(params);
    if (K == 2)
        SaveNumbered(positive, folder, i, "_prob.3dm", params);
    for (int c = 0; c < K; ++c) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, "_%d_prob.3dm", c);
        SaveNumbered(maps[static_cast<size_t>(c)], folder, i, suffix, params);
        // Each map is written to the working folder and also to dirData, replacing the maps the
        // sample object read there.
        SaveNumbered(maps[static_cast<size_t>(c)], FolderText(params.dirData), i, suffix, params);
    }
}

// Drawing the samples of the multi-class brain sample set: class information per volume,
// reservoir sampling per class, class weights, and the label and distribution helpers.
#include <algorithm>
#include <cassert>
#include <cstdio>
#include <string>

#include "Public/mcPublic.h"
#include "features/Brain3DSampleSet.h"
#include "features/Edg3DSampleSet.h"
#include "features/Object3DSample.h"
#include "features/ReservoirDraw.h"
#include "features/TrainingDataFiles.h"
#include "features/VolumeSetSupport.h"
#include "Public/PathNames.h"

// Builds the multi-class voxel sample set from the training volumes. initialize makes the shared
// sample through EnsureSample and, when a classifier is set, calls Classify and reads each
// volume's _bstp.3dm mask from the working folder. It then walks each volume's labels, counts
// every class's voxels in total and inside the mask, and keeps up to N locations per class with a
// reservoir draw (TakeOrNot) whose running count continues across volumes. Once a class has N ×
// samplingFactor in-mask voxels, later volumes still add to its counts but no longer to its draw.
// WeightSamples turns the counts into class weights, per-voxel weights and kept fractions;
// prepareLabels and prepareSamplingDistr are separate helpers.
Edg3DSample& Brain3DSampleSet::EnsureSample(EdgSampleSetParams& params)
{
    if (_sample == nullptr) {
        _sample = new Object3DSample(params._numClasses, params.radius);
        _ownSample = true;
        PbtMSampleSet::initialize(params);
    }
    Edg3DSample* sample = dynamic_cast<Edg3DSample*>(_sample);
    assert(sample!=0);
    sample->setDirData(params.dirData);
    return *sample;
}

void Brain3DSampleSet::initialize(PbtSampleSetParams& baseParams)
{
    EdgSampleSetParams& params = VolumeSetParams(baseParams);
    const int K = params._numClasses;
    const int N = params.numTrainingSamples;
    assert(K > 0 && N > 0);
    std::string folder = FolderText(params._folder);
    ReplaceSlashCharacter(folder);
    // A folder that cannot be made only sets _dataFilesFailed; sampling still goes on.
    if (!IsUsableFolder(folder) || !MakeFolder(folder)) {
        std::printf("Unable to make the working folder \"%s\"\n", folder.c_str());
        params._dataFilesFailed = true;
    }

    // Tables of the samples drawn before belong to them.
    freeAllFeatures();
    // EnsureSample points the sample at params.dirData on every call, even when the sample already
    // exists.
    EnsureSample(params);
    const bool masked = params._classifier != nullptr;
    if (masked)
        Classify(params, "_bstp.3dm");

    // One reservoir per class, emptied on every initialize, so a repeated call starts the draw
    // afresh.
    _v_sample_locs_class.assign(static_cast<size_t>(K), std::vector<EdgSampleLoc>());
    PrepareRF4samples(N);
    // total and inMask add up over all volumes read so far; active(c) drops to 0 once class c has
    // enough in-mask voxels, after which its voxels are counted but not drawn.
    VectorZo<int> total(K, 0), inMask(K, 0);
    VectorZo<unsigned char> active(K, 1);
    const std::string dataFolder = FolderText(params.dirData);
    HeapMatrix3D<unsigned char> labels, mask;
    HeapMatrix3D<short> classVolume;
    for (int i = 0; i < params.numTrain; ++i) {
        // Emptied first so that a failed load does not keep the previous volume's labels.
        labels.Empty();
        const std::string labelPath = TrainingVolumePath(dataFolder, i, "_label.3dm");
        if (!labels.LoadFromFile(labelPath.c_str()) || labels.size() < 1) {
            // Without its labels the volume would give no samples, silently.
            std::printf("Unable to read the training labels %s\n", labelPath.c_str());
            params._dataFilesFailed = true;
        }
        if (masked) {
            mask.Empty();
            if (!folder.empty())
                mask.LoadFromFile(TrainingVolumePath(folder, i, "_bstp.3dm").c_str());
            // A mask that is missing or of another shape lets no voxel of the volume through.
            if (!SameShape(mask, labels)) {
                mask.SetDimension(labels.Depth(), labels.Height(), labels.Width());
                mask.InitValue(0);
            }
        }
        // Per-volume counts start at 0 because GetBasicClassInfoInVolume only increments them.
        VectorZo<int> volTotal(K, 0), volInMask(K, 0);
        GetBasicClassInfoInVolume(labels, masked ? &mask : nullptr, params.radius, volTotal,
                                  volInMask, classVolume);

        // n for TakeOrNot is the class's in-mask count from earlier volumes plus those already
        // seen in this one, e.g. 500 earlier and the 20th voxel here give n = 519.
        VectorZo<int> seen(K, 0);
        for (int z = 0; z < classVolume.Depth(); ++z)
            for (int y = 0; y < classVolume.Height(); ++y)
                for (int x = 0; x < classVolume.Width(); ++x) {
                    const int c = classVolume.Data(z, y, x);
                    if (c < 0 || c >= K || active(c) != 1)
                        continue;
                    TakeOrNot(c, N, seen(c) + inMask(c), MakeSampleLoc(i, z, y, x));
                    ++seen(c);
                }
        // Deactivation is checked only after a whole volume, so a class can pass the limit inside
        // one volume, e.g. N 1000, samplingFactor 5: 4800 plus 600 ends at 5400 and is drawn from
        // no more.
        for (int c = 0; c < K; ++c) {
            total(c) += volTotal(c);
            inMask(c) += volInMask(c);
            if (static_cast<long long>(inMask(c)) >=
                static_cast<long long>(N) * params.samplingFactor)
                active(c) = 0;
        }
    }
    mask.Empty();
    WeightSamples(params, total, inMask);
}

void Brain3DSampleSet::WeightSamples(EdgSampleSetParams& params, const VectorZo<int>& total,
                                     const VectorZo<int>& inMask)
{
    const int K = total.size();
    VectorZo<int> counts(K, 0);
    for (int c = 0; c < K; ++c)
        counts(c) = static_cast<int>(_v_sample_locs_class[static_cast<size_t>(c)].size());

    VectorZo<float> w(K, 0.0f);
    VectorZo<double>& sampleWeights = params.classSampleWeights;
    // With given per-class sample weights, each class weight is its in-mask count times that
    // weight; classes past the list's end keep 0.
    if (sampleWeights.size() > 0) {
        for (int c = 0; c < K && c < sampleWeights.size(); ++c)
            w(c) = static_cast<float>(inMask.Data(c) * sampleWeights(c));
        w.NormalizeToOne();
    } else {
        // Otherwise the mean in-mask count per training volume is stored, e.g. inMask 300 over
        // numTrain 4 gives 75.
        params._classMeanCounts.SetRowVector(K);
        for (int c = 0; c < K; ++c)
            params._classMeanCounts(c) =
                params.numTrain > 0 ? static_cast<double>(inMask.Data(c)) / params.numTrain : 0.0;
        // Explicit classWeights take precedence over the mean counts; a class past their end gets
        // 0.
        for (int c = 0; c < K; ++c)
            w(c) = params.classWeights.size() > 0
                       ? (c < params.classWeights.size() ? params.classWeights(c) : 0.0f)
                       : static_cast<float>(params._classMeanCounts(c));
        w.NormalizeToOne();
        // Per-voxel weight is the class weight over the class's total voxels, e.g. 0.75 over 600
        // gives 0.00125; once filled, a later call with the same params takes the first branch.
        sampleWeights.SetRowVector(K);
        for (int c = 0; c < K; ++c)
            sampleWeights(c) = total.Data(c) >= 1 ? w(c) / static_cast<float>(total.Data(c)) : 0.0f;
    }

    // The kept fraction set below is in-mask over all voxels of the class, e.g. 300 of 600 gives
    // 0.5.
    initializeWeights(counts, w);
    // A class without voxels in any volume keeps nothing: its fraction is 0, not 0 / 0.
    for (int c = 0; c < K; ++c)
        setFracWeight(c, total.Data(c) > 0 ? static_cast<double>(inMask.Data(c)) /
                                                 static_cast<double>(total.Data(c))
                                           : 0.0);
    initializeOrder();
    ReOrderAllSamples();
    DetermineBootstrapClass(params.numTrainingSamples - 10);
}

void Brain3DSampleSet::GetBasicClassInfoInVolume(const HeapMatrix3D<unsigned char>& labels,
                                                 HeapMatrix3D<unsigned char>* mask, int margin,
                                                 VectorZo<int>& volTotal, VectorZo<int>& volInMask,
                                                 HeapMatrix3D<short>& classVolume)
{
    const int K = volTotal.size();
    // Every voxel starts at -1; only interior, in-mask voxels of a class below K get their class,
    // which is what the draw in initialize scans for.
    classVolume.SetDimension(labels.Depth(), labels.Height(), labels.Width());
    classVolume.InitValue(-1);
    if (mask != nullptr)
        assert(SameShape(*mask, labels));
    ForEachInterior(labels, margin, 1, [&](int z, int y, int x) {
        const int g = labels.Data(z, y, x);
        if (g >= K)
            return;
        // volTotal counts the voxel whether or not the mask lets it through.
        ++volTotal(g);
        if (mask == nullptr || mask->Data(z, y, x) != 0) {
            ++volInMask(g);
            classVolume(z, y, x) = static_cast<short>(g);
        }
    });
}

void Brain3DSampleSet::PrepareRF4samples(int N)
{
    // _rf_take spans 0 to 1 and _rf_slot 0 to N - 1, the indices of a full reservoir; initialize
    // sets them before the volume loop with the same N as TakeOrNot.
    _rf_take.Set(0.0, 1.0, 1.0);
    _rf_slot.Set(0.0, static_cast<double>(N - 1), 1.0);
}

void Brain3DSampleSet::TakeOrNot(int c, int N, int n, const EdgSampleLoc& loc)
{
    std::vector<EdgSampleLoc>& list = _v_sample_locs_class[static_cast<size_t>(c)];
    // The first N locations of a class are kept outright.
    if (static_cast<int>(list.size()) < N) {
        list.push_back(loc);
        return;
    }
    // Past that, a location replaces one with probability N / n, e.g. N 1000 and n 4000 give 0.25;
    // n of 0 gives 1.
    const double p = n > 0 ? static_cast<double>(N) / n : 1.0;
    const int slot = ReservoirReplaceSlot(_rf_take, _rf_slot, p, static_cast<int>(list.size()));
    // A negative slot means the location is not taken.
    if (slot >= 0)
        list[static_cast<size_t>(slot)] = loc;
}

void Brain3DSampleSet::prepareLabels(HeapMatrix3D<unsigned char>& out, int K,
                                     const HeapMatrix3D<unsigned char>& labels, int margin,
                                     VectorZo<float>& counts)
{
    out.SetDimension(labels.Depth(), labels.Height(), labels.Width());
    // Voxels outside the interior or labelled K or more keep (K + 1) % 256, e.g. 5 for K = 4.
    out.InitValue(static_cast<unsigned char>((K + 1) % 256));
    ForEachInterior(labels, margin, 1, [&](int z, int y, int x) {
        const int l = labels.Data(z, y, x);
        if (l < K) {
            out(z, y, x) = static_cast<unsigned char>(l);
            // counts is added to, not reset, and only for labels inside its range.
            if (l < counts.size())
                counts(l) += 1;
        }
    });
}

int Brain3DSampleSet::prepareSamplingDistr(const HeapMatrix3D<unsigned char>& labels,
                                           HeapMatrix3D<unsigned char>* mask, int c,
                                           HeapMatrix3D<float>& distr, int margin, int& nonzero)
{
    const int width = labels.Width(), height = labels.Height(), depth = labels.Depth();
    if (mask != nullptr) {
        HeapMatrix3D<unsigned char>* pmx3d_prob_mask = mask;
        assert(pmx3d_prob_mask->Width()==width && pmx3d_prob_mask->Height()==height && pmx3d_prob_mask->Depth()==depth);
    }
    // Starts from the uniform distribution for the margin, clamped to at least 0; only voxels of
    // class c keep their value.
    Edg3DSampleSet::prepareUniformDistr(distr, width, height, depth, margin > 0 ? margin : 0);
    int ofClass = 0;
    for (int z = 0; z < depth; ++z)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                if (labels.Data(z, y, x) != c) {
                    distr(z, y, x) = 0.0f;
                    continue;
                }
                // With a mask, masked-out class voxels are zeroed but still counted; without one,
                // ofClass counts only class voxels the uniform distribution left positive.
                if (mask != nullptr && mask->Data(z, y, x) == 0)
                    distr(z, y, x) = 0.0f;
                if (mask != nullptr || distr.Data(z, y, x) > 0)
                    ++ofClass;
            }
    nonzero = static_cast<int>(distr.Sum());
    // An all-zero distribution gets 0.01 at the centre voxel so it is not all zero; nonzero, the
    // truncated sum, stays 0.
    if (nonzero == 0 && distr.size() > 0)
        distr(depth / 2, height / 2, width / 2) = 0.01f;
    return ofClass;
}

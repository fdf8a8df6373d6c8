// Data preparation and the voxel samplers of the two-class volume sample set.
#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Public/RF.h"
#include "Public/mcPublic.h"
#include "features/Edg3DSampleSet.h"
#include "features/ReservoirDraw.h"
#include "features/TrainingDataFiles.h"
#include "features/VolumeSetSupport.h"
#include "Public/PathNames.h"

namespace {

// Loads volume i of every number into `volumes`; true when each has at least one voxel.
template <class T>
bool LoadNumbered(std::vector<HeapMatrix3D<T>>& volumes, const std::string& folder,
                  const char* suffix)
{
    // all comes last in the condition, so LoadFromFile runs for every volume even after one fails.
    bool all = true;
    for (size_t i = 0; i < volumes.size(); ++i) {
        const std::string path = TrainingVolumePath(folder, static_cast<int>(i), suffix);
        all = volumes[i].LoadFromFile(path.c_str()) && volumes[i].size() >= 1 && all;
    }
    return all;
}

// Voxel (z, y, x) of a linear index, x fastest.
void SplitIndex(long long s, int width, int height, int& z, int& y, int& x)
{
    // plane is formed in 64 bits. Example: width 4, height 3, s 17 gives plane 12, z 1, y 1, x 1.
    const long long plane = static_cast<long long>(width) * height;
    z = static_cast<int>(s / plane);
    y = static_cast<int>((s % plane) / width);
    x = static_cast<int>(s % width);
}

// Weights scaled to sum 1 (left as they are when they sum to 0).
void ScaleToOne(VectorZo<float>& w)
{
    // A sum of 0 or below, or a NaN sum, leaves the weights unchanged.
    const float sum = w.Sum();
    if (sum > 0)
        for (int i = 0; i < w.size(); ++i)
            w(i) /= sum;
}

}  // namespace

// A failed folder only sets _dataFilesFailed, and preparation goes on; a negative numTrain is
// taken as 0. Each label becomes a float volume that prepareTrueDistr masks and scales, with
// params.radius as margin. Its sums build the positive fraction, and then the images and
// probabilities are written under outFolder.
void Edg3DSampleSet::prepareTrainData(EdgSampleSetParams& params)
{
    std::string outFolder = FolderText(params.dirTrainData);
    ReplaceSlashCharacter(outFolder);
    if (!MakeFolder(outFolder)) {
        std::printf("Unable to make the folder %s\n", outFolder.c_str());
        params._dataFilesFailed = true;
    }
    const std::string inFolder = FolderText(params.dirTestData);
    const int n = params.numTrain > 0 ? params.numTrain : 0;
    std::vector<HeapMatrix3D<unsigned char>> images(static_cast<size_t>(n));
    std::vector<HeapMatrix3D<float>> trueEdges(static_cast<size_t>(n));

    if (LoadNumbered(images, inFolder, ".3dm")) {
        std::printf("Training Images are loaded successfully!~~\n");
    } else {
        std::printf("Unable to load training images :((((.\n");
        std::exit(1);
    }
    std::vector<HeapMatrix3D<unsigned char>> labels(static_cast<size_t>(n));
    if (LoadNumbered(labels, inFolder, "_label.3dm")) {
        std::printf("True edge Images are loaded successfully!~~\n");
    } else {
        std::printf("Unable to load true edge images :((((.\n");
        std::exit(1);
    }
    for (int i = 0; i < n; ++i) {
        Copy3DMatrix(trueEdges[static_cast<size_t>(i)], labels[static_cast<size_t>(i)]);
        // Each label is released once its float copy exists.
        labels[static_cast<size_t>(i)].Empty();
    }

    double posSum = 0, allSum = 0;
    std::vector<HeapMatrix3D<float>> probs(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        double sumPos = 0, sumAll = 0;
        prepareTrueDistr(probs[static_cast<size_t>(i)], trueEdges[static_cast<size_t>(i)], 0.0f,
                         params.radius, sumPos, sumAll);
        posSum += sumPos;
        allSum += sumAll;
    }
    // Example: 50 positive weight over 1000 interior voxels gives 0.05; no interior voxels gives
    // 0.
    params._posFraction = allSum > 0 ? static_cast<float>(posSum / allSum) : 0.0f;
    for (int i = 0; i < n; ++i) {
        SaveForLaterStep(images[static_cast<size_t>(i)], TrainingVolumePath(outFolder, i, ".3dm"),
                         params);
        SaveForLaterStep(probs[static_cast<size_t>(i)],
                         TrainingVolumePath(outFolder, i, "_prob.3dm"), params);
    }
    // numTrain is written back with the clamp applied.
    params.numTrain = n;
    params.dataPrepared = true;
}

void Edg3DSampleSet::prepareUniformDistr(HeapMatrix3D<float>& distr, int width, int height,
                                         int depth, int margin)
{
    distr.SetDimension(depth, height, width);
    distr.InitValue(0.0f);
    ForEachInterior(distr, margin, 1, [&distr](int z, int y, int x) { distr(z, y, x) = 1.0f; });
}

// trueEdges is changed in place and zeroed within margin of the faces before the division, so a
// label of 255 inside gives 1.0 and one near a face gives 0. The third argument is not read.
void Edg3DSampleSet::prepareTrueDistr(HeapMatrix3D<float>& probPos, HeapMatrix3D<float>& trueEdges,
                                      float, int margin, double& sumPos, double& sumAll)
{
    HeapMatrix3D<float> interior;
    prepareUniformDistr(interior, trueEdges.Width(), trueEdges.Height(), trueEdges.Depth(), margin);
    trueEdges.DotMultiply(interior);
    probPos = trueEdges / 255.0f;
    assert(probPos.GetMax() <= 1.0f);
    sumAll = interior.Sum();
    sumPos = probPos.Sum();
}

// counts is resized to match distr and zeroed. ImportanceSampleLocs does not write it, so on that
// path it stays all zero. With n 0 or a zero sum, only the centre is set to 1 and nothing is
// sampled.
int Edg3DSampleSet::sampleLocs(HeapMatrix3D<float>& distr, int n, HeapMatrix3D<float>& counts,
                               int volume, std::vector<EdgSampleLoc>& list, int factor)
{
    counts.SetDimension(distr.Depth(), distr.Height(), distr.Width());
    counts.InitValue(0.0f);
    const double sum = distr.Sum();
    if (n != 0 && sum != 0)
        return ImportanceSampleLocs(distr, n, sum, counts, volume, list, factor);
    if (counts.size() > 0)
        counts(counts.Depth() / 2, counts.Height() / 2, counts.Width() / 2) = 1.0f;
    return 0;
}

// The sum and counts arguments are not read. Every voxel with distr > 0 is an equal candidate
// whatever its value, scanned with x fastest. The first n fill the reservoir; after that,
// candidate t asks ReservoirReplaceSlot for a slot with ratio n / t. Only the first n × factor
// candidates are seen; for example, n 10 with factor 3 gives 30.
int Edg3DSampleSet::ImportanceSampleLocs(HeapMatrix3D<float>& distr, int n, double,
                                         HeapMatrix3D<float>&, int volume,
                                         std::vector<EdgSampleLoc>& list, int factor)
{
    RF coin;
    RF_uniform slots;
    if (n <= 0)
        return 0;
    coin.Set(0.0, 1.0, 1.0);
    slots.Set(0.0, static_cast<double>(n - 1), 1.0);
    std::vector<EdgSampleLoc> reservoir;
    const long long budget = static_cast<long long>(n) * factor;
    long long t = 0;
    for (int z = 0; z < distr.Depth() && t <= budget; ++z)
        for (int y = 0; y < distr.Height() && t <= budget; ++y)
            for (int x = 0; x < distr.Width(); ++x) {
                // Written as !(> 0) so that NaN voxels are skipped too.
                if (!(distr.Data(z, y, x) > 0))
                    continue;
                // The scan ends once the candidates exceed the budget.
                if (++t > budget)
                    break;
                if (static_cast<int>(reservoir.size()) < n) {
                    reservoir.push_back(MakeSampleLoc(volume, z, y, x));
                    continue;
                }
                const int slot = ReservoirReplaceSlot(coin, slots, static_cast<double>(n) / t, n);
                if (slot >= 0)
                    reservoir[static_cast<size_t>(slot)] = MakeSampleLoc(volume, z, y, x);
            }
    list.insert(list.end(), reservoir.begin(), reservoir.end());
    return static_cast<int>(reservoir.size());
}

// distr / norm is flattened with x fastest into the RF's weights. n is cut to the number of
// positive weights, because each drawn bin is zeroed with SetOneBin and cannot be drawn again. A
// draw is accepted only if its bin is in range and its pdf is still positive, and counts is marked
// only when its dimensions match distr. PrepareMultiSampling(false) is called every 500 draws.
int Edg3DSampleSet::DirectSampleLocs(HeapMatrix3D<float>& distr, int n, double norm,
                                     HeapMatrix3D<float>& counts, int volume,
                                     std::vector<EdgSampleLoc>& list)
{
    const int width = distr.Width(), height = distr.Height(), depth = distr.Depth();
    const int size = distr.size();
    VectorZo<float> weights(size > 0 ? size : 0, 0.0f);
    int positives = 0;
    for (int z = 0, s = 0; z < depth; ++z)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x, ++s) {
                weights(s) = static_cast<float>(distr.Data(z, y, x) / norm);
                positives += weights(s) > 0 ? 1 : 0;
            }
    RF distribution;
    // Only voxels of positive weight can be accepted, each once.
    if (n > positives)
        n = positives;
    if (n <= 0)
        return 0;
    distribution.Set(weights);
    const bool countsMatch =
        counts.Depth() == depth && counts.Height() == height && counts.Width() == width;
    int accepted = 0;
    for (long long draws = 1; accepted < n; ++draws) {
        const double s = distribution.Sampling();
        if (s >= 0 && s < size) {
            int z, y, x;
            SplitIndex(static_cast<long long>(s), width, height, z, y, x);
            if (distr.Valid(z, y, x) && distribution.pdf(s) > 0) {
                if (countsMatch)
                    counts(z, y, x) += 1.0f;
                list.push_back(MakeSampleLoc(volume, z, y, x));
                ++accepted;
            }
            distribution.SetOneBin(s, 0.0);
        }
        if (draws % 500 == 0)
            distribution.PrepareMultiSampling(false);
    }
    return accepted;
}

// rest is interior minus prob voxelwise, so an interior voxel with prob 0.3 gets 0.7. probSum and
// restSum are taken before any edge restriction. With edges, the edge volume is masked to the
// interior in place, and pos and neg are products with it. posSum is scaled by scale; negSum is
// not.
void Edg3DSampleSet::prepareSamplingDistr(HeapMatrix3D<float>& prob, HeapMatrix3D<float>* edges,
                                          HeapMatrix3D<float>& pos, HeapMatrix3D<float>& neg,
                                          int margin, float scale, double& posSum, double& negSum,
                                          double& probSum, double& restSum)
{
    const int width = prob.Width(), height = prob.Height(), depth = prob.Depth();
    if (edges != nullptr) {
        HeapMatrix3D<float>* detectedEdges = edges;
        assert(detectedEdges->Width()==width && detectedEdges->Height()==height && detectedEdges->Depth()==depth);
    }
    HeapMatrix3D<float> interior;
    prepareUniformDistr(interior, width, height, depth, margin);
    HeapMatrix3D<float> rest = interior - prob;
    probSum = prob.Sum();
    restSum = rest.Sum();
    if (edges != nullptr) {
        edges->DotMultiply(interior);
        pos = prob.DotMultiply(*edges);
        neg = rest.DotMultiply(*edges);
    } else {
        pos = prob;
        neg = rest;
    }
    posSum = scale * pos.Sum();
    negSum = neg.Sum();
    // An all-zero distribution gets 0.01 at its centre voxel so that a sampler has a voxel to
    // draw; posSum and negSum stay 0.
    if (posSum == 0 && pos.size() > 0)
        pos(depth / 2, height / 2, width / 2) = 0.01f;
    if (negSum == 0 && neg.size() > 0)
        neg(depth / 2, height / 2, width / 2) = 0.01f;
}

void Edg3DSampleSet::sampleImages(VectorZo<int>& nPos, VectorZo<int>& nNeg,
                                  const VectorZo<float>& wPos, const VectorZo<float>& wNeg,
                                  int numImages, int numChosen, int budgetPos, int budgetNeg)
{
    // n is the least of numImages and the two weight lengths.
    const int n = numImages < wPos.size() && numImages < wNeg.size()
                      ? numImages
                      : (wPos.size() < wNeg.size() ? wPos.size() : wNeg.size());
    nPos = VectorZo<int>(n, 0);
    nNeg = VectorZo<int>(n, 0);
    float sumPos = 0, sumNeg = 0;
    for (int i = 0; i < n; ++i) {
        sumPos += wPos.Data(i);
        sumNeg += wNeg.Data(i);
    }
    // A non-positive or NaN total leaves every budget at 0.
    if (!(sumPos > 0) || !(sumNeg > 0))
        return;
    // When fewer than half the images are to be chosen, numChosen images are first drawn by
    // negative weight and their positive weights zeroed, then numChosen are drawn by the positive
    // weights that remain. Chosen images take their raw weights while the rest keep their
    // normalised ones. Both share vectors are then scaled to sum 1, and the budgets are split by
    // them.
    if (2 * numChosen < numImages) {
        std::vector<int> ids(static_cast<size_t>(n));
        VectorZo<double> posWeights(n, 0.0), negWeights(n, 0.0);
        for (int i = 0; i < n; ++i) {
            ids[static_cast<size_t>(i)] = i;
            posWeights(i) = wPos.Data(i) / sumPos;
            negWeights(i) = wNeg.Data(i) / sumNeg;
        }
        std::vector<int> chosenNeg, chosenPos;
        PbtSampleSet::sampleWithoutReplace(chosenNeg, ids, negWeights, numChosen);
        for (int i : chosenNeg)
            posWeights(i) = 0;
        PbtSampleSet::sampleWithoutReplace(chosenPos, ids, posWeights, numChosen);
        VectorZo<float> posShare(n, 0.0f), negShare(n, 0.0f);
        for (int i = 0; i < n; ++i) {
            posShare(i) = static_cast<float>(posWeights(i));
            negShare(i) = static_cast<float>(negWeights(i));
        }
        for (const std::vector<int>* chosen : {&chosenNeg, &chosenPos})
            for (int i : *chosen) {
                posShare(i) = wPos.Data(i);
                negShare(i) = wNeg.Data(i);
            }
        ScaleToOne(posShare);
        ScaleToOne(negShare);
        for (int i = 0; i < n; ++i) {
            nPos(i) = IntClose(budgetPos * posShare(i));
            nNeg(i) = IntClose(budgetNeg * negShare(i));
        }
        return;
    }
    // Otherwise the budgets follow the weights directly. Example: budgetPos 100 with weights {1,
    // 3} gives 25 and 75.
    for (int i = 0; i < n; ++i) {
        nPos(i) = IntClose(budgetPos * wPos.Data(i) / sumPos);
        nNeg(i) = IntClose(budgetNeg * wNeg.Data(i) / sumNeg);
    }
}

// A boosted model trained on the structure sample's features at a subset of the voxels of a
// synthetic volume classifies every voxel of it through a sample; the model, saved and loaded,
// names the same features in a sample built afresh under the same switches.
#include "features/Object3DSample.h"

#include "pbt/PbtAdaBoost.h"
#include "pbt/PbtAdaBoostParams.h"
#include "pbt/PbtSampleSet.h"
#include "pbt/PbtSampleSetParams.h"
#include "tests/features/FeaturesTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <vector>

namespace {

using featuretest::At;

// Two-class set of voxel locations of the image a structure sample holds.
class VoxelLocationSet : public PbtSampleSet
{
public:
    void Fill(Object3DSample* sample, const std::vector<EdgSampleLoc>& positives,
              const std::vector<EdgSampleLoc>& negatives)
    {
        Clear();
        _sample = sample;
        _ownSample = false;
        PbtSampleSetParams params;
        initialize(params);
        pos = positives;
        neg = negatives;
        initializeWeights(static_cast<int>(pos.size()), static_cast<int>(neg.size()), 0.5f);
        initializeOrder();
    }
    PbtSampleSet* copyOne() override { return new VoxelLocationSet(*this); }
    PbtSampleSet* create() override { return new VoxelLocationSet(); }
    PbtSample* setCurrentSample(int index, bool positive) override
    {
        auto* sample = static_cast<Object3DSample*>(_sample);
        sample->setSampleLoc((positive ? pos : neg)[static_cast<size_t>(index)]);
        return sample;
    }

    std::vector<EdgSampleLoc> pos, neg;
};

// A structure (an ellipsoid, brighter than its surroundings) in a textured background with a
// smooth intensity bias and noise; label 1 inside the structure.
struct Scene
{
    double cz, cy, cx, rz, ry, rx, contrast, bias;
    uint32_t seed;
};

constexpr int kSide = 40;
constexpr int kRadius = 2;

void Render(const Scene& s, HeapMatrix3D<unsigned char>& image, HeapMatrix3D<unsigned char>& label)
{
    image.SetDimension(kSide, kSide, kSide);
    label.SetDimension(kSide, kSide, kSide);
    uint32_t state = s.seed;
    auto noise = [&state]() {  // roughly normal, unit variance: sum of four uniforms
        double sum = 0;
        for (int i = 0; i < 4; ++i) {
            state = state * 1664525u + 1013904223u;
            sum += (state >> 8) / double(1 << 24);
        }
        return (sum - 2.0) * std::sqrt(3.0);
    };
    for (int z = 0; z < kSide; ++z)
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) {
                const double dz = (z - s.cz) / s.rz, dy = (y - s.cy) / s.ry, dx = (x - s.cx) / s.rx;
                const bool inside = dz * dz + dy * dy + dx * dx <= 1.0;
                const double texture = 8 * std::sin(0.7 * x) * std::cos(0.5 * y + 0.3 * z);
                const double tissue = inside ? 90 + s.contrast : 90 + texture;
                const double value =
                    tissue * (1 + s.bias * (x - kSide / 2.0) / kSide) + 35 * noise();
                image(z, y, x) = static_cast<unsigned char>(std::max(0.0, std::min(255.0, value)));
                label(z, y, x) = inside ? 1 : 0;
            }
}

class ModelThroughSample : public featuretest::TempDirTest
{};

TEST_F(ModelThroughSample, ClassifiesEveryVoxelOfTheVolume)
{
    const auto trainSample = featuretest::StructureSample(1, false, 2, kRadius);
    HeapMatrix3D<unsigned char> image, label;
    Render({20, 20, 20, 8, 10, 12, 60, 0.2, 11}, image, label);
    trainSample->setImgs(image);

    // Every third voxel at least the window radius inside.
    std::vector<EdgSampleLoc> positives, negatives;
    for (int z = kRadius + 1; z < kSide - kRadius - 1; z += 3)
        for (int y = kRadius + 1; y < kSide - kRadius - 1; y += 3)
            for (int x = kRadius + 1; x < kSide - kRadius - 1; x += 3)
                (label(z, y, x) ? positives : negatives).push_back(At(z, y, x));
    VoxelLocationSet set;
    set.Fill(trainSample.get(), positives, negatives);
    PbtAdaBoostParams params;
    params.setLogFile(Path("logfile.txt").c_str());
    params.numWeak = 8;
    PbtAdaBoost model;
    model.train(set, params);
    ASSERT_GT(model.numWeak(), 0);
    // Every voxel of the volume, through a sample of its own (most voxels were not trained on).
    // It is the training volume because the intensity feature's offset is the volume's whole
    // (rounded) sum: its thresholds belong to the volume they were learnt on.
    const HeapMatrix3D<unsigned char>& other = image;
    const HeapMatrix3D<unsigned char>& truth = label;
    std::ostringstream saved;
    model.save(saved);
    const auto sample = featuretest::StructureSample(1, false, 2, kRadius);
    HeapMatrix3D<unsigned char> copy = other;
    sample->setImgs(copy);
    int correct = 0, total = 0, truePos = 0, predictedPos = 0, actualPos = 0;
    std::vector<float> probabilities;
    for (int z = kRadius; z < kSide - kRadius; ++z)
        for (int y = kRadius; y < kSide - kRadius; ++y)
            for (int x = kRadius; x < kSide - kRadius; ++x) {
                sample->setSampleLoc(At(z, y, x));
                const float p = model.classify(*sample);
                ASSERT_TRUE(p >= 0.0f && p <= 1.0f);
                probabilities.push_back(p);
                const bool predicted = p >= 0.5f, actual = truth.Data(z, y, x) == 1;
                correct += predicted == actual;
                truePos += predicted && actual;
                predictedPos += predicted;
                actualPos += actual;
                ++total;
            }
    const double accuracy = double(correct) / total;
    const double dice = 2.0 * truePos / (predictedPos + actualPos);
    // Measured: accuracy 0.993, Dice 0.962, from box means, intensity, a difference and a
    // location feature.
    EXPECT_GT(accuracy, 0.98) << "dice " << dice;
    EXPECT_GT(dice, 0.92) << "accuracy " << accuracy;
    std::vector<PbtFid> used;
    model.getAllLearnedFids(used);
    EXPECT_TRUE(
        std::any_of(used.begin(), used.end(), [](const PbtFid& f) { return f._kind == 'H'; }));

    // The saved model, loaded, asks a sample built afresh for the same features by fid.
    std::istringstream in(saved.str());
    PbtAdaBoost loaded;
    loaded.load(in);
    ASSERT_FALSE(in.fail());
    const auto fresh = featuretest::StructureSample(1, false, 2, kRadius);
    fresh->setImgs(copy);
    size_t i = 0;
    for (int z = kRadius; z < kSide - kRadius; ++z)
        for (int y = kRadius; y < kSide - kRadius; ++y)
            for (int x = kRadius; x < kSide - kRadius; ++x, ++i) {
                fresh->setSampleLoc(At(z, y, x));
                ASSERT_EQ(loaded.classify(*fresh), probabilities[i]) << z << " " << y << " " << x;
            }
}

}  // namespace

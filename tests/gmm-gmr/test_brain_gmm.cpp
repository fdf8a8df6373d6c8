// Per-structure intensity mixtures: which labels are fitted, from which voxels, and the file form.
#include <gtest/gtest.h>

#include <cmath>

#include "GmmTestSupport.h"
#include "gmm-gmr/BrainGMM.h"
#include "img/ImgIO.h"

using gmmtest::MakeVolume;
using gmmtest::Normal;

namespace {

// Mixture mean: every M-step keeps sum of prior x mean at the data's mean.
double MixtureMean(const GaussianMixture& g)
{
    // Adds prior times first-dimension mean over every state. After a fit this is close to the
    // sample mean of the label's voxels, so the tests can compare it with the scene's class
    // levels.
    double m = 0.0;
    for (int k = 0; k < g._numStates; ++k)
        m += g._priors[k] * g._means(k, 0);
    return m;
}

// True only while every state still has mean 0, variance 1 and the prior of one third at single
// precision that the initializer gives. A label that was never fitted keeps exactly these values.
bool AtStartValues(const GaussianMixture& g)
{
    for (int k = 0; k < g._numStates; ++k)
        if (g._means(k, 0) != 0.0 || g._covariances[k](0, 0) != 1.0 ||
            g._priors[k] != 0.3333333432674408)
            return false;
    return true;
}

// Three tissue classes along x, labels 1..3, plus label 5 painted on zero-intensity voxels.
struct Scene
{
    HeapMatrix3D<short> image;
    HeapMatrix3D<unsigned char> labels;
};

// The seed is fixed, so every call builds the same scene. Label 1 covers x 0..3, label 2 covers x
// 4..7 and label 3 covers x 8..11. Their intensities are drawn around 60, 110 and 160 with sigma
// 4.
Scene MakeScene()
{
    Normal noise(11);
    Scene s;
    s.labels = MakeVolume<unsigned char>(6, 8, 12, [](int, int, int x) { return 1 + x / 4; });
    s.image = MakeVolume<short>(
        6, 8, 12, [&](int, int, int x) { return noise.Next(60.0 + 50 * (x / 4), 4); });
    // Two voxels of the first row become intensity 0 with label 5, so label 5 has no nonzero
    // voxel.
    for (int y = 0; y < 2; ++y) {
        s.image(0, y, 0) = 0;
        s.labels(0, y, 0) = 5;
    }
    return s;
}

}  // namespace

TEST(CBrainGMM, StartsEveryLabelAtTheInitializerValues)
{
    // Three states and five models, one per label 0..4, so the model count is the second argument
    // plus one. The default object has one state and two models.
    CBrainGMM gmm(3, 4);
    EXPECT_EQ(gmm._numStates, 3);
    ASSERT_EQ(gmm._numModels, 5);
    for (const GaussianMixture& g : gmm._models)
        EXPECT_TRUE(AtStartValues(g));
    CBrainGMM plain;
    EXPECT_EQ(plain._numStates, 1);
    EXPECT_EQ(plain._numModels, 2);
}

TEST(CBrainGMM, FitsStructuresButNeverTheBackgroundOrEmptyLabels)
{
    Scene s = MakeScene();
    // Gives the background one voxel with a nonzero intensity, so label 0 has data and is still
    // left unfitted.
    s.labels(3, 3, 3) = 0;
    CBrainGMM gmm(3, 5);
    // The last argument is the sampling step; 1 uses every voxel of each structure.
    ASSERT_EQ(gmm.Direct_Structure_GMM(s.image, s.labels, 1), 0);
    EXPECT_TRUE(AtStartValues(gmm._models[0])) << "the background is never fitted";
    EXPECT_TRUE(AtStartValues(gmm._models[4])) << "no voxel of label 4";
    EXPECT_TRUE(AtStartValues(gmm._models[5])) << "label 5 covers only zero intensities";
    for (int l = 1; l <= 3; ++l)
        EXPECT_NEAR(MixtureMean(gmm._models[l]), 60.0 + 50 * (l - 1), 1.0) << "label " << l;
}

TEST(CBrainGMM, EachCallStartsAfreshAndKeepsUnfittedLabels)
{
    Scene s = MakeScene();
    CBrainGMM gmm(3, 3);
    ASSERT_EQ(gmm.Direct_Structure_GMM(s.image, s.labels, 1), 0);
    const GaussianMixture first = gmm._models[2];
    // Label 3 disappears: its mixture stays as fitted; label 2 is fitted again from scratch,
    // which on the same data gives the same result.
    for (int z = 0; z < 6; ++z)
        for (int y = 0; y < 8; ++y)
            for (int x = 8; x < 12; ++x)
                s.labels(z, y, x) = 1;
    // Taken before the second call, while label 3 still holds its first fit.
    const GaussianMixture third = gmm._models[3];
    ASSERT_EQ(gmm.Direct_Structure_GMM(s.image, s.labels, 1), 0);
    // Label 2's voxels are unchanged and the fit restarts from the initializer values, so the
    // means must match exactly. Label 3 now has no voxel, so its model is left as it was.
    EXPECT_EQ(gmm._models[2]._means(1, 0), first._means(1, 0));
    EXPECT_EQ(gmm._models[3]._means(0, 0), third._means(0, 0));
}

TEST(CBrainGMM, SamplingStepTakesEveryStepthVoxelOfTheStructure)
{
    // Ten voxels of label 1 with values 1..10 in scan order (one row along z): step 4 fits
    // the 4th and the 8th alone.
    HeapMatrix3D<short> image =
        MakeVolume<short>(10, 1, 1, [](int z, int, int) { return 10 * (z + 1); });
    // Voxel values are 10..100, so the 4th and 8th voxels give 40 and 80, and their mean is 60.
    HeapMatrix3D<unsigned char> labels =
        MakeVolume<unsigned char>(10, 1, 1, [](int, int, int) { return 1; });
    CBrainGMM gmm(3, 1);
    ASSERT_EQ(gmm.Direct_Structure_GMM(image, labels, 4), 0);
    EXPECT_NEAR(MixtureMean(gmm._models[1]), (40 + 80) / 2.0, 1e-9);
}

TEST(CBrainGMM, FileFormReadsBothVolumesAndKeepsTheLowByte)
{
    gmmtest::ScratchDir dir;
    Scene s = MakeScene();
    // The labels are saved as shorts with 256 added. Keeping only the low byte on reading restores
    // the original labels, so both fits must give identical means.
    HeapMatrix3D<short> wide =
        MakeVolume<short>(6, 8, 12, [&](int z, int y, int x) { return s.labels(z, y, x) + 256; });
    ASSERT_TRUE(s.image.SaveToFile(dir.File("i.3dm").c_str()));
    ASSERT_TRUE(wide.SaveToFile(dir.File("l.3dm").c_str()));
    CBrainGMM fromFiles(3, 5);
    ASSERT_EQ(
        fromFiles.Direct_Structure_GMM(dir.File("i.3dm").c_str(), dir.File("l.3dm").c_str(), 2), 0);
    CBrainGMM fromVolumes(3, 5);
    ASSERT_EQ(fromVolumes.Direct_Structure_GMM(s.image, s.labels, 2), 0);
    for (int l = 0; l <= 5; ++l)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(fromFiles._models[l]._means(k, 0), fromVolumes._models[l]._means(k, 0));

    // A label volume one column narrower than the image, and a label file that does not exist,
    // both give -1. Their printed complaints are captured and thrown away.
    HeapMatrix3D<short> small = MakeVolume<short>(6, 8, 11, [](int, int, int) { return 1; });
    ASSERT_TRUE(small.SaveToFile(dir.File("small.3dm").c_str()));
    testing::internal::CaptureStdout();
    EXPECT_EQ(
        fromFiles.Direct_Structure_GMM(dir.File("i.3dm").c_str(), dir.File("small.3dm").c_str(), 2),
        -1);
    EXPECT_EQ(
        fromFiles.Direct_Structure_GMM(dir.File("i.3dm").c_str(), dir.File("none.3dm").c_str(), 2),
        -1);
    testing::internal::GetCapturedStdout();
}

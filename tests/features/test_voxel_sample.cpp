// The voxel sample: window placement, location, intensity statistics and their guards, Haar
// normalisation modes, slice gradients, loading of training volumes and their companion files,
// the atlas feature and the probability volumes.
#include "features/Edg3DSample.h"
#include "features/Object3DSample.h"
#include "features/TypicalBin.h"

#include "Public/mcRandom.h"
#include "img/ImgIO.h"
#include "tests/features/FeaturesTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using featuretest::Constant;
using featuretest::Fid;
using featuretest::Loc;
using featuretest::MakeVolume;
using featuretest::Noise;

// Brute-force mean and (population) deviation of an inclusive box.
void BoxStats(const HeapMatrix3D<unsigned char>& v, int z0, int y0, int x0, int z1, int y1, int x1,
              double& mean, double& sd)
{
    // n is a double so the divisions below are floating point. The deviation comes from the mean
    // of squares minus the squared mean (population form).
    double s = 0, q = 0, n = 0;
    for (int z = z0; z <= z1; ++z)
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                s += v.Data(z, y, x);
                q += double(v.Data(z, y, x)) * v.Data(z, y, x);
                ++n;
            }
    mean = s / n;
    sd = std::sqrt(q / n - mean * mean);
}

class VoxelSample : public featuretest::SwitchesTest
{};

// The voxel sits at the middle of each axis (5 of 10, 10 of 20, 20 of 40). want lists each
// formula's value there, and formula -1 gives 0.
TEST_F(VoxelSample, LocationFormulas)
{
    Edg3DSample s;
    HeapMatrix3D<unsigned char> img = Constant(10, 20, 40, 7);
    s.setImgs(img);
    s.setSampleLoc(Loc(-1, 5, 10, 20));
    const float want[11] = {0.5f, 0.5f, 0.5f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.5f, 0.0f};
    for (int f = 0; f <= 10; ++f)
        EXPECT_FLOAT_EQ(s.calculateFeature(Fid('L', f)), want[f]) << "formula " << f;
    EXPECT_EQ(s.GetLocationFeature(-1), 0.0f);
}

// Unrecognised kinds give 0, and so does 'I' with type 2, beyond intensity (0) and gradient (1).
TEST_F(VoxelSample, UnknownKindsGiveZero)
{
    Edg3DSample s;
    HeapMatrix3D<unsigned char> img = Noise(6, 6, 6, 3);
    s.setImgs(img);
    s.setSampleLoc(Loc(-1, 3, 3, 3));
    for (char kind : {'G', 'Z', 'x', '\0'})
        EXPECT_EQ(s.calculateFeature(Fid(kind)), 0.0f) << int(kind);
    EXPECT_EQ(s.calculateFeature(Fid('I', 2)), 0.0f);
}

// Eight voxels of value 8 give an offset of 64 (their sum, not the mean 8). The scale is the root
// mean square of 8 - 64, which is 56, so every voxel's feature is (8 - 64) / 56 = -1.
TEST_F(VoxelSample, IntensityOffsetIsTheRoundedSumNotTheMean)
{
    Edg3DSample s;
    HeapMatrix3D<unsigned char> img = Constant(2, 2, 2, 8);
    s.setImgs(img);
    EXPECT_FLOAT_EQ(s.IntensityOffset(), 64.0f);
    EXPECT_FLOAT_EQ(s.IntensityScale(), 56.0f);
    for (int z = 0; z < 2; ++z)
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x) {
                s.setSampleLoc(Loc(-1, z, y, x));
                EXPECT_FLOAT_EQ(s.calculateFeature(Fid('I', 0)), -1.0f);
            }
}

TEST_F(VoxelSample, IntensityStatisticsOfANoiseVolume)
{
    HeapMatrix3D<unsigned char> img = Noise(7, 8, 9, 21);
    Edg3DSample s;
    s.setImgs(img);
    // Offset: every value replaced by its nearest multiple of 4 (ties upward), summed.
    double offset = 0;
    for (int z = 0; z < 7; ++z)
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 9; ++x)
                offset += 4 * int(img.Data(z, y, x) / 4.0 + 0.5);
    EXPECT_FLOAT_EQ(s.IntensityOffset(), float(offset));
    // The deviation is summed in float with each square taken in double, and the scale is compared
    // with EXPECT_EQ. The sample must reproduce this exact rounding order.
    float acc = 0;
    for (int z = 0; z < 7; ++z)
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 9; ++x) {
                const float d = float(img.Data(z, y, x)) - float(offset);
                acc += float(double(d) * d);
            }
    EXPECT_EQ(s.IntensityScale(), float(std::sqrt(double(acc) / (7 * 8 * 9))));
    s.setSampleLoc(Loc(-1, 2, 3, 4));
    EXPECT_EQ(s.calculateFeature(Fid('I', 0)),
              (float(img.Data(2, 3, 4)) - float(offset)) / s.IntensityScale());
}

TEST_F(VoxelSample, FlatImagesGiveFiniteFeatures)
{
    // A single voxel has no spread around its own (sum) offset; an all-zero image neither.
    for (const HeapMatrix3D<unsigned char>& img : {Constant(6, 6, 6, 0), Constant(1, 1, 1, 40)}) {
        const auto s = featuretest::StructureSample(1, false, 4, 2);
        HeapMatrix3D<unsigned char> copy = img;
        s->setImgs(copy);
        // Both images are expected to give a scale of 1, not a zero divisor.
        EXPECT_EQ(s->IntensityScale(), 1.0f);
        // At the centre voxel every pool feature, context and Haar alike, must come out finite.
        s->setSampleLoc(Loc(-1, img.Depth() / 2, img.Height() / 2, img.Width() / 2));
        for (const PbtFid& fid : s->FeaturePool())
            ASSERT_TRUE(std::isfinite(s->calculateFeature(fid))) << fid._name;
    }
}

TEST_F(VoxelSample, TypicalIntensityFromTheHistogramPeak)
{
    Edg3DSample s;
    HeapMatrix3D<unsigned char> img = Constant(4, 4, 4, 100);
    s.setImgs(img);
    EXPECT_FLOAT_EQ(s.TypicalIntensity(), 102.0f);  // bin centre 100 plus half a bin
    HeapMatrix3D<unsigned char> dark = Constant(4, 4, 4, 0);
    s.setImgs(dark);
    EXPECT_FLOAT_EQ(s.TypicalIntensity(), 2.0f);  // no peak: bin 0 plus half a bin
}

TEST_F(VoxelSample, EveryImageChangeTakesOneRandomDraw)
{
    // Training results depend on the order of draws: building a pool draws nothing, and the
    // intensity histogram of every new image draws once.
    const auto pooled = featuretest::StructureSample(1, true, 4, 2);
    Edg3DSample s;
    HeapMatrix3D<unsigned char> img = Noise(4, 4, 4, 1);
    s.setImgs(img);
    s.setImgs(img);
    // This draw comes after the two setImgs calls.
    const double next = Rand().GetRand();
    // After the reset, constructing two Rand objects must leave the generator where the two
    // setImgs calls left it, so the next draw matches.
    ResetProcessStateForTests();
    Rand first, second;
    EXPECT_EQ(next, Rand().GetRand());
}

TEST(TypicalBin, PeakWalkTable)
{
    struct Case
    {
        const char* name;
        std::vector<double> bins;
        double expected;
    };
    const Case cases[] = {
        {"higher peak 3 bins darker replaces", {0, 0.1, 0.3, 0.1, 0, 0.2, 0.05}, 5},
        {"higher peak 9 bins darker ends the walk", {0, 0.5, 0.1, 0, 0, 0, 0, 0, 0, 0, 0.2, 0}, 21},
        {"lower darker peak ends the walk", {0, 0.3, 0, 0.4, 0}, 7},
        {"0.012 is a peak", {0, 0.012, 0}, 3},
        {"0.01 exactly is no peak", {0, 0.01, 0}, 1},
        {"a plateau is no peak", {0, 0.2, 0.2, 0}, 1},
        {"the top bin never is a peak", {0.1, 0.2, 0.9}, 1},
    };
    for (const Case& c : cases) {
        RF rf;
        // Bins are 2 wide from 0, so bin i is centred on 2i and a result of 2i + 1 names bin i. In
        // the first case, 5 is bin 2 (0.3), which replaced the brighter peak at bin 5. Every case
        // without a qualifying peak gives 1, bin 0 plus half a bin.
        rf.Set(0, 2.0 * (double(c.bins.size()) - 1), 2);
        for (size_t i = 0; i < c.bins.size(); ++i)
            rf.SetOneBin(2.0 * double(i), c.bins[i]);
        EXPECT_DOUBLE_EQ(SearchTypicalBinPeakWalk(rf), c.expected) << c.name;
    }
}

TEST_F(VoxelSample, WindowCornerPlacesTheHaarFilters)
{
    const auto sample = featuretest::StructureSample(1, false, 4, 5);
    Object3DSample& s = *sample;
    // Radius 5 gives a span of 10, so the window reaches 5 voxels each side and holds 11 per axis.
    ASSERT_EQ(s.WindowSpan(), 10);
    HeapMatrix3D<unsigned char> img = Noise(30, 40, 50, 5);
    s.setImgs(img);
    s.setSampleLoc(Loc(-1, 20, 30, 40));
    // Pool: atlas, intensity, gradient, 10 locations, 486 differences, then the bank, whose
    // entry 9 is the whole-window box with mode 1.
    const PbtFid& box = s.FeaturePool()[499 + 9];
    ASSERT_EQ(box._kind, 'H');
    ASSERT_EQ(s.HaarFilters()[9]->type, 9);
    double mean = 0, sd = 0;
    BoxStats(img, 15, 25, 35, 25, 35, 45, mean, sd);  // corner (15, 25, 35), extent 11
    // Mode 1 gives the plain mean of the box.
    EXPECT_NEAR(s.calculateFeature(box), mean, 1e-4);
}

TEST_F(VoxelSample, HaarNormalisationModes)
{
    const auto sample = featuretest::StructureSample(1, false, 4, 2);
    Object3DSample& s = *sample;
    HeapMatrix3D<unsigned char> img = Noise(12, 12, 12, 8);
    s.setImgs(img);
    s.setSampleLoc(Loc(-1, 6, 6, 6));
    const int box = 9;  // whole-window box filter
    ASSERT_EQ(s.HaarFilters()[box]->type, 9);
    double mean = 0, sd = 0;
    // Radius 2 at (6, 6, 6) places the window on 4 to 8 along each axis.
    BoxStats(img, 4, 4, 4, 8, 8, 8, mean, sd);
    PbtFid fid = Fid('H', 1, box);
    EXPECT_NEAR(s.calculateFeature(fid), mean, 1e-4);
    fid._types[0] = 2;
    // Mode 2 divides by the box's deviation, never by less than 1.
    EXPECT_NEAR(s.calculateFeature(fid), mean / std::max(1.0, sd), 1e-4);
    // Modes 3 to 6 all divide the mean by the sample's intensity scale.
    for (int mode : {3, 4, 5, 6}) {
        fid._types[0] = mode;
        EXPECT_FLOAT_EQ(s.calculateFeature(fid), float(mean) / s.IntensityScale()) << mode;
    }
    // Modes outside 1 to 6 give 0.
    for (int mode : {0, 7, -1}) {
        fid._types[0] = mode;
        EXPECT_EQ(s.calculateFeature(fid), 0.0f) << mode;
    }
    fid._types[0] = 1;
    // A 1 in _types[1] divides mode 1's mean by the typical intensity instead.
    fid._types[1] = 1;
    EXPECT_FLOAT_EQ(s.calculateFeature(fid), float(mean) / s.TypicalIntensity());
    EXPECT_EQ(s.calculateFeature(Fid('H', 1, 1 << 20)), 0.0f);  // no such filter
    EXPECT_EQ(s.calculateFeature(Fid('H', 1, -1)), 0.0f);

    // On a constant region the deviation is 0, so mode 2 gives the raw response.
    HeapMatrix3D<unsigned char> flat = Constant(12, 12, 12, 90);
    s.setImgs(flat);
    EXPECT_FLOAT_EQ(s.calculateFeature(Fid('H', 2, box)), 90.0f);
    // A window reaching past index 0: the clamped box is cut, still divided by its full size.
    s.setSampleLoc(Loc(-1, 0, 6, 6));
    EXPECT_FLOAT_EQ(s.calculateFeature(Fid('H', 1, box)), 90.0f * 2 / 5);
}

TEST(OVQ2DGrad, ComponentsOnARamp)
{
    HeapMatrix3D<unsigned char> ramp =
        MakeVolume(5, 5, 5, [](int z, int y, int x) { return 3 * x + 2 * y + 5 * z; });
    OVQ_2DGrad g;
    g.Set(ramp);
    g.ComputeGradAt_Int3(2, 2, 2);
    // The six values are central differences over two voxels of the ramp's slopes, 2·2 = 4, 2·3 =
    // 6 and 2·5 = 10, each slope showing twice. Their squares sum to 304.
    const double want[6] = {4, 6, 10, 6, 10, 4};
    for (int i = 1; i <= 6; ++i)
        EXPECT_DOUBLE_EQ(g.Component(i), want[i - 1]) << i;
    EXPECT_DOUBLE_EQ(g.Grad(), std::sqrt(16.0 + 36 + 100 + 36 + 100 + 16));
    g.ComputeGradAt_Int3(0, 2, 2);  // a neighbour outside: zeros
    EXPECT_EQ(g.Grad(), 0.0);
    // The kernel form also gives 0 on the last x plane, where a neighbour falls outside.
    g.ComputeGradAt(2, 2, 4);
    EXPECT_EQ(g.Grad(), 0.0);
}

TEST(OVQ2DGrad, KernelFormEqualsIntegerForm)
{
    HeapMatrix3D<unsigned char> v = Noise(6, 7, 8, 77);
    OVQ_2DGrad a, b;
    a.Set(v);
    b.Set(v);
    // Only interior voxels are compared, where both forms have every neighbour.
    for (int z = 1; z < 5; ++z)
        for (int y = 1; y < 6; ++y)
            for (int x = 1; x < 7; ++x) {
                a.ComputeGradAt_Int3(z, y, x);
                b.ComputeGradAt(z, y, x);
                for (int i = 1; i <= 6; ++i)
                    ASSERT_DOUBLE_EQ(a.Component(i), b.Component(i))
                        << z << " " << y << " " << x << " " << i;
            }
}

TEST_F(VoxelSample, GradientFeature)
{
    Edg3DSample s;
    HeapMatrix3D<unsigned char> ramp =
        MakeVolume(5, 5, 5, [](int z, int y, int x) { return 3 * x + 2 * y + 5 * z; });
    s.setImgs(ramp);
    s.setSampleLoc(Loc(-1, 2, 2, 2));
    // The gradient feature is that same magnitude, sqrt(304), divided by the intensity scale.
    EXPECT_FLOAT_EQ(s.calculateFeature(Fid('I', 1)), float(std::sqrt(304.0)) / s.IntensityScale());
    s.setSampleLoc(Loc(-1, 4, 2, 2));
    // z = 4 is on the edge, so the gradient and the feature are 0.
    EXPECT_EQ(s.calculateFeature(Fid('I', 1)), 0.0f);
}

TEST_F(VoxelSample, AutoContextProbabilitiesAreCopies)
{
    Object3DSample s(2, 2);
    HeapMatrix3D<unsigned char> img = Constant(8, 8, 8, 1);
    s.setImgs(img);
    std::vector<HeapMatrix3D<unsigned char>> probs = {Constant(8, 8, 8, 0), Constant(8, 8, 8, 200)};
    s.SetAutoContextProb(probs.data());
    // Changing the caller's map after SetAutoContextProb must not reach the sample, since the
    // sample holds its own copy.
    probs[1].InitValue(7);
    s.setSampleLoc(Loc(-1, 4, 4, 4));
    PbtFid fid;
    fid._kind = 'O';
    fid._types[0] = 0;  // the first offset, (0, 0, 1)
    fid._types[1] = 1;
    fid._types[5] = 4;
    // The feature is the stored map value minus one (200 gives 199). Once the maps are cleared it
    // is -1.
    EXPECT_EQ(s.calculateFeature(fid), 199.0f);
    s.ClearAutoContextProb();
    EXPECT_EQ(s.calculateFeature(fid), -1.0f);
}

class TrainingFolder : public featuretest::TempDirTest
{
protected:
    // Writes volume i's image, the probability maps of the listed classes and, when given,
    // its atlas as a 16-bit Analyze pair.
    void WriteVolume(int i, const HeapMatrix3D<unsigned char>& image,
                     const std::vector<int>& probClasses, const HeapMatrix3D<short>* atlas)
    {
        char name[64];
        std::snprintf(name, sizeof name, "I%05i.3dm", i);
        ASSERT_TRUE(image.SaveToFile(Path(name).c_str()));
        for (int c : probClasses) {
            std::snprintf(name, sizeof name, "I%05i_%d_prob.3dm", i, c);
            // The map of class c is constant 10(c + 1), so class 0 holds 10 and class 1 holds 20.
            ASSERT_TRUE(Constant(image.Depth(), image.Height(), image.Width(), 10 * (c + 1))
                            .SaveToFile(Path(name).c_str()));
        }
        if (atlas != nullptr) {
            std::snprintf(name, sizeof name, "I%05i_atlas.img", i);
            ASSERT_EQ(SaveMatrix3DToImg(Path(name).c_str(), *atlas), 1);
        }
    }

    static PbtFid ContextFid(int offset, int cls)
    {
        PbtFid fid;
        fid._kind = 'O';
        fid._types[0] = offset;
        fid._types[1] = cls;
        // _types[5] is 4, as in the auto-context test above.
        fid._types[5] = 4;
        return fid;
    }
};

TEST_F(TrainingFolder, SameIndexLoadsOnceUntilCleared)
{
    gb_vesk_features = 1;
    Object3DSample s(2, 2);
    WriteVolume(3, Constant(8, 8, 8, 50), {0, 1}, nullptr);
    s.setDirData(dir.data());
    s.setSampleLoc(Loc(3, 4, 4, 4));
    EXPECT_EQ(s.CurrentVolume(), 3);
    const float first = s.calculateFeature(Fid('I', 0));
    // 512 is the voxel count, 8 x 8 x 8.
    EXPECT_FLOAT_EQ(s.IntensityOffset(), 52.0f * 512);  // 50 counts in the bin centred on 52
    EXPECT_EQ(first, (50.0f - 52.0f * 512) / s.IntensityScale());
    WriteVolume(3, Constant(8, 8, 8, 60), {0, 1}, nullptr);
    s.setSampleLoc(Loc(3, 5, 5, 5));  // same index: nothing is read
    EXPECT_EQ(s.calculateFeature(Fid('I', 0)), first);
    // ClearSample forgets the loaded index, so the same index now reads the rewritten file.
    s.ClearSample();
    s.setSampleLoc(Loc(3, 5, 5, 5));
    EXPECT_NE(s.calculateFeature(Fid('I', 0)), first);
    EXPECT_FLOAT_EQ(s.IntensityOffset(), 60.0f * 512);
}

TEST_F(TrainingFolder, ProbabilityMapsAndAtlasComeWithTheVolume)
{
    gb_vesk_features = 1;
    Object3DSample s(2, 2);
    HeapMatrix3D<short> atlas;
    atlas.SetDimension(8, 8, 8);
    atlas.InitValue(3);
    // 300 is 256 + 44, so only 44 survives as an unsigned char.
    atlas(4, 4, 4) = 300;                            // the low byte is kept: 44
    WriteVolume(0, Noise(8, 8, 8, 1), {0}, &atlas);  // no map for class 1
    s.setDirData(dir.data());
    s.setSampleLoc(Loc(0, 4, 4, 4));
    EXPECT_EQ(s.calculateFeature(Fid('t')), 44.0f);
    // Class 0's map holds 10, and the feature is one less.
    EXPECT_EQ(s.calculateFeature(ContextFid(0, 0)), 9.0f);   // map of class 0 holds 10
    EXPECT_EQ(s.calculateFeature(ContextFid(0, 1)), -1.0f);  // missing map
    s.setSampleLoc(Loc(0, 7, 4, 4));
    EXPECT_EQ(s.calculateFeature(ContextFid(0, 0)), -1.0f);  // (0, 0, 1) leaves the volume
}

TEST_F(TrainingFolder, MissingImageIsAnError)
{
    Object3DSample s(2, 2);
    WriteVolume(0, Noise(8, 8, 8, 1), {}, nullptr);
    s.setDirData(dir.data());
    s.setSampleLoc(Loc(0, 4, 4, 4));
    // EXPECT_EXIT runs the call in a child process. Asking for a volume whose image file is absent
    // must exit with code 1 and name that file.
    EXPECT_EXIT(s.setSampleLoc(Loc(1, 4, 4, 4)), ::testing::ExitedWithCode(1),
                "cannot read the training image .*I00001.3dm");
}

TEST_F(TrainingFolder, AtlasFromTheSwitchIsReadOnceAndAFailureRemembered)
{
    const auto sample = featuretest::StructureSample(1, false, 2, 2);
    Object3DSample& s = *sample;
    HeapMatrix3D<unsigned char> img = Noise(8, 8, 8, 2);
    s.setImgs(img);
    s.setSampleLoc(Loc(-1, 2, 3, 4));
    const std::string atlasPath = Path("atlas.3dm");
    // The atlas path is read from the global switch, written here after the sample was built.
    std::snprintf(gb_str_name_atlas, sizeof gb_str_name_atlas, "%s", atlasPath.c_str());
    EXPECT_EQ(s.calculateFeature(Fid('t')), 0.0f);  // missing: 0
    HeapMatrix3D<unsigned char> atlas =
        MakeVolume(8, 8, 8, [](int z, int y, int x) { return z + y + x; });
    ASSERT_TRUE(atlas.SaveToFile(atlasPath.c_str()));
    EXPECT_EQ(s.calculateFeature(Fid('t')), 0.0f);  // the failed path is not tried again

    // A new sample reads the file that now exists; at (2, 3, 4) the atlas holds 2 + 3 + 4 = 9.
    Object3DSample fresh(2, 2);
    fresh.setImgs(img);
    fresh.setSampleLoc(Loc(-1, 2, 3, 4));
    EXPECT_EQ(fresh.calculateFeature(Fid('t')), 9.0f);
    fresh.setSampleLoc(Loc(-1, 9, 3, 4));
    EXPECT_EQ(fresh.calculateFeature(Fid('t')), 0.0f);  // outside the atlas

    Object3DSample installed(2, 2);
    // An atlas installed through GetAtlasMx wins over the file on the switch: the file would give
    // 3 at (1, 1, 1), but 5 is read.
    installed.GetAtlasMx() = Constant(8, 8, 8, 5);
    installed.setImgs(img);
    installed.setSampleLoc(Loc(-1, 1, 1, 1));
    EXPECT_EQ(installed.calculateFeature(Fid('t')), 5.0f);
}

}  // namespace

// Label maps from class probabilities: the smoothing of the cascade's result, the most probable
// class of a vector and the seed labelling, on a model whose probabilities the test scripts.
#include <cmath>
#include <functional>
#include <vector>

#include "appearance/ovqAppearDiscrmModel.h"
#include "tests/segmentation/SegTestSupport.h"

namespace {

using segtest::MakeVolume;

// A model without trees: its box, class count and per-voxel class are set by the test.
class ScriptedModel : public OVQ_AppearDiscrmModel
{
public:
    ScriptedModel(int classes, int depth, int height, int width)
    {
        _num_classes = static_cast<int16_t>(classes);
        _rect.Set(0, 0, 0, width - 1, height - 1, depth - 1);
    }
    bool LoadClassifier(const char*, int, int) override { return false; }
    // One-hot at the scripted class of the voxel.
    void ComputeMultiClassDiscriminative(VectorZo<double>& p, int z, int y, int x, int) override
    {
        p.SetRowVector(_num_classes);
        p.InitValue(0.0);
        p(classOf(z, y, x)) = 1.0;
        ++asked;
    }
    void SetBoxAndImage(const Rect3D<int>& box, HeapMatrix3D<unsigned char>& image)
    {
        _rect = box;
        _pmx3d_image = &image;
    }

    std::function<int(int, int, int)> classOf = [](int, int, int) { return 0; };
    int asked = 0;
};

// Probability volumes of a d x h x w box, class c's byte at a voxel given by byte(c, z, y, x).
std::vector<HeapMatrix3D<unsigned char>> Probabilities(
    int classes, int d, int h, int w, const std::function<int(int, int, int, int)>& byte)
{
    std::vector<HeapMatrix3D<unsigned char>> probs;
    for (int c = 0; c < classes; ++c)
        probs.push_back(MakeVolume<unsigned char>(
            d, h, w, [&](int z, int y, int x) { return byte(c, z, y, x); }));
    return probs;
}

bool IsCentre(int z, int y, int x)
{
    return z == 1 && y == 1 && x == 1;
}

TEST(Smoothing, TiesGoToTheLowerClassAndZeroSmoothnessKeepsTheMostProbable)
{
    ScriptedModel model(3, 3, 4, 5);
    // Class 2 wins where x is even, classes 0 and 1 tie elsewhere.
    auto probs = Probabilities(3, 3, 4, 5, [](int c, int, int, int x) {
        return x % 2 == 0 ? (c == 2 ? 200 : 10) : (c < 2 ? 90 : 20);
    });
    for (float s : {0.0f, -0.0f}) {
        HeapMatrix3D<unsigned char> labels;
        model.PerformSmoothing(probs.data(), labels, s);
        ASSERT_EQ(labels.Depth(), 3);
        ASSERT_EQ(labels.Height(), 4);
        ASSERT_EQ(labels.Width(), 5);
        for (int z = 0; z < 3; ++z)
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 5; ++x)
                    EXPECT_EQ(labels(z, y, x), x % 2 == 0 ? 2 : 0);
    }
}

TEST(Smoothing, EnergyTradesProbabilityAgainstNeighbours)
{
    // A 3 x 3 x 3 box: only the centre is swept. Five face neighbours are class 2, one (above)
    // class 4; the centre's bytes are 250 for class 0, 200 for class 2 and 10 for class 4.
    ScriptedModel model(5, 3, 3, 3);
    auto probs = Probabilities(5, 3, 3, 3, [](int c, int z, int y, int x) {
        if (IsCentre(z, y, x))
            return c == 0 ? 250 : (c == 2 ? 200 : (c == 4 ? 10 : 0));
        if (z == 0 && y == 1 && x == 1)
            return c == 4 ? 255 : 0;
        return c == 2 ? 255 : 0;
    });
    struct Case
    {
        float s;
        int centre;
    };
    // s = 1: E(0) = 6 - ln 250, E(2) = 1 - ln 200 (about -4.30), E(4) = 5 - ln 10: class 2.
    // s = 0.01: E(0) = 0.06 - ln 250 is the least: the centre keeps class 0.
    // s = -1 favours disagreement: class 0, which differs from all six, has E(0) = -6 - ln 250.
    for (const Case& c : {Case{1.0f, 2}, Case{0.01f, 0}, Case{-1.0f, 0}}) {
        SCOPED_TRACE(c.s);
        HeapMatrix3D<unsigned char> labels;
        model.PerformSmoothing(probs.data(), labels, c.s);
        EXPECT_EQ(labels(1, 1, 1), c.centre);
        EXPECT_EQ(labels(0, 1, 1), 4);
        EXPECT_EQ(labels(2, 1, 1), 2);
    }
}

TEST(Smoothing, NeighboursCanOutweighAMoreProbableClass)
{
    ScriptedModel model(4, 3, 3, 3);
    // The centre favours class 1 (255 against 1); all around is class 3.
    auto probs = Probabilities(4, 3, 3, 3, [](int c, int z, int y, int x) {
        if (IsCentre(z, y, x))
            return c == 1 ? 255 : (c == 3 ? 1 : 0);
        return c == 3 ? 255 : 0;
    });
    HeapMatrix3D<unsigned char> labels;
    // E(1) = 6 s - ln 255, E(3) = -ln 1 = 0: class 3 from s = 0.93 on.
    model.PerformSmoothing(probs.data(), labels, 2.0f);
    EXPECT_EQ(labels(1, 1, 1), 3);
    model.PerformSmoothing(probs.data(), labels, 0.5f);
    EXPECT_EQ(labels(1, 1, 1), 1);
}

TEST(Smoothing, VoxelWithoutAnyProbabilityKeepsItsLabel)
{
    ScriptedModel model(3, 3, 3, 3);
    auto probs = Probabilities(3, 3, 3, 3, [](int c, int z, int y, int x) {
        return IsCentre(z, y, x) ? 0 : (c == 1 ? 255 : 0);
    });
    HeapMatrix3D<unsigned char> labels;
    model.PerformSmoothing(probs.data(), labels, 1.0f);
    EXPECT_EQ(labels(1, 1, 1), 0);
    EXPECT_EQ(labels(1, 1, 0), 1);
}

TEST(Smoothing, BoxesWithoutInnerVoxelsAreNotSwept)
{
    for (const std::vector<int>& shape :
         {std::vector<int>{2, 5, 5}, {5, 2, 5}, {5, 5, 2}, {1, 1, 1}}) {
        const int d = shape[0], h = shape[1], w = shape[2];
        ScriptedModel model(2, d, h, w);
        // A checkerboard that smoothing would flatten.
        auto probs = Probabilities(
            2, d, h, w, [](int c, int z, int y, int x) { return (z + y + x + c) % 2 ? 200 : 100; });
        HeapMatrix3D<unsigned char> labels;
        model.PerformSmoothing(probs.data(), labels, 5.0f);
        for (int z = 0; z < d; ++z)
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    EXPECT_EQ(labels(z, y, x), (z + y + x) % 2 ? 0 : 1);
    }
}

TEST(Smoothing, SweepsFlattenAnIsolatedVoxelButNeverTheOuterLayer)
{
    ScriptedModel model(2, 5, 5, 5);
    // Class 1 slightly favoured at two voxels: the inner one joins its neighbours, the one on
    // the box's face stays.
    auto probs = Probabilities(2, 5, 5, 5, [](int c, int z, int y, int x) {
        const bool odd = (z == 2 && y == 2 && x == 2) || (z == 0 && y == 2 && x == 2);
        return odd ? (c == 1 ? 130 : 120) : (c == 0 ? 200 : 50);
    });
    HeapMatrix3D<unsigned char> labels;
    model.PerformSmoothing(probs.data(), labels, 0.5f);
    EXPECT_EQ(labels(2, 2, 2), 0);
    EXPECT_EQ(labels(0, 2, 2), 1);
}

TEST(MaxProbClass, LargestEntryAtSinglePrecision)
{
    ScriptedModel model(3, 1, 1, 1);
    auto vec = [](std::vector<double> v) {
        VectorZo<double> out(static_cast<int>(v.size()));
        for (size_t i = 0; i < v.size(); ++i)
            out(static_cast<int>(i)) = v[i];
        return out;
    };
    EXPECT_EQ(model.MaxProbClass(vec({0.2, 0.5, 0.5})), 1);
    EXPECT_EQ(model.MaxProbClass(vec({0.1, 0.2, 0.7})), 2);
    EXPECT_EQ(model.MaxProbClass(VectorZo<double>()), -1);
    // The running maximum is kept in single precision: 0.3 is held as 0.30000001, so an entry
    // larger than 0.3 by less than that rounding does not replace it.
    EXPECT_EQ(model.MaxProbClass(vec({0.3, 0.3 + 1e-9})), 0);
    EXPECT_EQ(model.MaxProbClass(vec({0.5, 0.5 + 1e-6})), 1);
}

TEST(SeedRegions, HalfResolutionClassesKeepTheirLargestPieceAndSpreadBack)
{
    // Image 9 x 10 x 12; box planes 2..6 (depth 5: two grid planes), rows 1..8, columns 3..10.
    HeapMatrix3D<unsigned char> image =
        MakeVolume<unsigned char>(9, 10, 12, [](int, int, int) { return 90; });
    ScriptedModel model(3, 1, 1, 1);
    Rect3D<int> box;
    box.Set(3, 1, 2, 10, 8, 6);
    model.SetBoxAndImage(box, image);
    // Class 1 in a large block and in one far cell; class 2 in a block of its own.
    model.classOf = [](int z, int y, int x) {
        if (x >= 7 && y <= 4)
            return 2;
        if (x <= 5)
            return 1;
        return z == 4 && y == 7 && x == 9 ? 1 : 0;
    };
    HeapMatrix3D<unsigned char> seeds;
    model.GetSeedRegions(seeds, false);
    ASSERT_EQ(seeds.Depth(), 9);
    ASSERT_EQ(seeds.Height(), 10);
    ASSERT_EQ(seeds.Width(), 12);
    // The grid is 2 x 4 x 4 cells; cell (i, k, m) was asked at (2i + 2, 2k + 1, 2m + 3).
    EXPECT_EQ(model.asked, 2 * 4 * 4);
    for (int z = 0; z < 9; ++z)
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 12; ++x) {
                const int i = (z - 2) / 2, k = (y - 1) / 2, m = (x - 3) / 2;
                int expected = 0;
                if (i >= 0 && i < 2 && k >= 0 && k < 4 && m >= 0 && m < 4) {
                    expected = model.classOf(2 * i + 2, 2 * k + 1, 2 * m + 3);
                    // The lone class-1 cell is not the largest piece of its class.
                    if (i == 1 && k == 3 && m == 3)
                        expected = 0;
                }
                ASSERT_EQ(seeds(z, y, x), expected) << z << " " << y << " " << x;
            }
    // The voxel just before the box takes the first cell; planes beyond the grid stay 0.
    EXPECT_EQ(seeds(1, 1, 3), seeds(2, 1, 3));
    EXPECT_EQ(seeds(7, 1, 3), 0);
}

}  // namespace

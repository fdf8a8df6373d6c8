// The realistic sample subject's machinery: seeded random numbers, smoothed-noise fields,
// deformations and carrying, bias and noise, scanner encodings, and the whole subject.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tools/sample_atlas/deformation.h"
#include "tools/sample_atlas/downsample.h"
#include "tools/sample_atlas/encoding.h"
#include "tools/sample_atlas/intensity_model.h"
#include "tools/sample_atlas/lattice_field.h"
#include "tools/sample_atlas/sample_random.h"
#include "tests/support/ScratchDir.h"
#include "tools/sample_atlas/sample_subject.h"
#include "vol3d/geometry.h"
#include "vol3d/vol3dquery.h"
#include "vol3d/volumeloader.h"

namespace fs = std::filesystem;

namespace {

Grid makeGrid(int nx, int ny, int nz, double voxel)
{
    Grid g;
    g.nx = nx;
    g.ny = ny;
    g.nz = nz;
    g.voxel = voxel;
    return g;
}

// A blob brain: a bright ellipsoid (values rising towards its centre) with two labels split at
// x = centre, on an odd grid so the centre is a voxel.
struct Blob
{
    Grid grid;
    std::vector<float> brain;
    std::vector<uint8_t> labels;
};

Blob makeBlob(const Grid& g)
{
    Blob b;
    b.grid = g;
    b.brain.assign(g.count(), 0.0f);
    b.labels.assign(g.count(), 0);
    for (int z = 0; z < g.nz; ++z)
        for (int y = 0; y < g.ny; ++y)
            for (int x = 0; x < g.nx; ++x) {
                const PointMm p = voxelToMm(g, x, y, z);
                const double r =
                    std::sqrt(p[0] * p[0] / 400.0 + p[1] * p[1] / 625.0 + p[2] * p[2] / 324.0);
                if (r >= 1.0)
                    continue;
                b.brain[g.index(x, y, z)] = static_cast<float>(1000.0 + 3000.0 * (1.0 - r));
                b.labels[g.index(x, y, z)] = p[0] < 0.0 ? 1 : 2;
            }
    return b;
}

TEST(SampleRandom, SameSeedSameNumbersAndNormalMoments)
{
    SampleRandom a(7), b(7), c(8);
    bool differs = false;
    for (int i = 0; i < 100; ++i) {
        const double x = a.normal();
        EXPECT_EQ(x, b.normal());
        differs = differs || x != c.normal();
    }
    EXPECT_TRUE(differs);
    SampleRandom r(42);
    double sum = 0.0, squares = 0.0;
    const int n = 200000;
    for (int i = 0; i < n; ++i) {
        const double x = r.normal();
        sum += x;
        squares += x * x;
    }
    EXPECT_NEAR(sum / n, 0.0, 0.01);
    EXPECT_NEAR(std::sqrt(squares / n), 1.0, 0.01);
    for (int i = 0; i < 1000; ++i) {
        const double u = r.uniform();
        ASSERT_GE(u, 0.0);
        ASSERT_LT(u, 1.0);
    }
}

TEST(LatticeField, InterpolatesBetweenNodesAndHoldsTheBorderBeyond)
{
    const Grid lattice = makeGrid(2, 2, 2, 4.0);
    // value = 1 + x_node + 10 y_node + 100 z_node
    std::vector<double> values(8);
    for (int i = 0; i < 8; ++i)
        values[i] = 1 + (i & 1) + 10 * ((i >> 1) & 1) + 100 * (i >> 2);
    const LatticeField field(lattice, {-2.0, -2.0, -2.0}, values);
    EXPECT_DOUBLE_EQ(field.at({-2.0, -2.0, -2.0}), 1.0);
    EXPECT_DOUBLE_EQ(field.at({2.0, 2.0, 2.0}), 112.0);
    EXPECT_DOUBLE_EQ(field.at({0.0, 0.0, 0.0}), 56.5);
    EXPECT_DOUBLE_EQ(field.at({1.0, -2.0, -2.0}), 1.75);
    EXPECT_DOUBLE_EQ(field.at({-50.0, -2.0, 40.0}), 101.0);  // clamped to the border
    EXPECT_DOUBLE_EQ(field.largestMagnitude(), 112.0);
}

TEST(LatticeField, SmoothedNoiseIsStationarySmoothAndRepeatable)
{
    SampleRandom a(3), b(3);
    const PointMm low{-60, -60, -60}, high{60, 60, 60};
    const LatticeField f = smoothedNoise(low, high, 4.0, 12.0, a);
    const LatticeField g = smoothedNoise(low, high, 4.0, 12.0, b);
    EXPECT_EQ(f.values(), g.values());
    EXPECT_EQ(f.lattice().nx, 31);  // -60..60 mm every 4 mm
    double squares = 0.0, steps = 0.0;
    const Grid& l = f.lattice();
    for (int z = 0; z < l.nz; ++z)
        for (int y = 0; y < l.ny; ++y)
            for (int x = 0; x + 1 < l.nx; ++x) {
                const double v = f.values()[l.index(x, y, z)];
                const double d = f.values()[l.index(x + 1, y, z)] - v;
                squares += v * v;
                steps += d * d;
            }
    const double count = double(l.nz) * l.ny * (l.nx - 1);
    const double sd = std::sqrt(squares / count);
    // Unit standard deviation in expectation (the lattice holds few independent samples at
    // this smoothing), and neighbouring nodes 4 mm apart differ by far less than that.
    EXPECT_GT(sd, 0.5);
    EXPECT_LT(sd, 1.5);
    EXPECT_LT(std::sqrt(steps / count), 0.35 * sd);
}

TEST(Deformation, RotationScaleMatrixAndAffine)
{
    const Matrix3 turn = rotationScaleMatrix({0.0, 0.0, 90.0}, {2.0, 1.0, 1.0});
    AffineMm affine;
    affine.linear = turn;
    affine.shift = {1.0, 0.0, 0.0};
    const PointMm p = affine.apply({1.0, 0.0, 0.0});  // scaled to 2 along x, turned onto y
    EXPECT_NEAR(p[0], 1.0, 1e-12);
    EXPECT_NEAR(p[1], 2.0, 1e-12);
    EXPECT_NEAR(p[2], 0.0, 1e-12);
    const Matrix3 identity = rotationScaleMatrix({0.0, 0.0, 0.0}, {1.0, 1.0, 1.0});
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(identity[r][c], r == c ? 1.0 : 0.0);
}

TEST(Deformation, RandomDisplacementHasTheRequestedLongestVector)
{
    const Grid g = makeGrid(41, 51, 37, 2.0);
    SampleRandom random(11);
    const DisplacementField d = smoothRandomDisplacement(g, 4.0, 16.0, 4.0, random);
    double longest = 0.0;
    for (size_t i = 0; i < d.component[0].values().size(); ++i) {
        double squared = 0.0;
        for (const LatticeField& c : d.component)
            squared += c.values()[i] * c.values()[i];
        longest = std::max(longest, std::sqrt(squared));
    }
    EXPECT_NEAR(longest, 4.0, 1e-9);
    // Anywhere in the box the field interpolates the nodes, so it is never longer.
    for (double x : {-40.0, -13.3, 0.0, 27.1, 40.0}) {
        const PointMm u = d.at({x, x * 0.5, -x * 0.3});
        EXPECT_LE(std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]), 4.0 + 1e-9);
    }
}

TEST(Deformation, CarryingThroughIdentityAndThroughAShift)
{
    const Blob blob = makeBlob(makeGrid(21, 25, 19, 2.0));
    SampleDeformation identity;
    EXPECT_EQ(carryTrilinear(blob.grid, blob.brain, identity), blob.brain);
    EXPECT_EQ(carryNearest(blob.grid, blob.labels, identity), blob.labels);

    // Subject point p comes from atlas point p + one voxel along x: the subject is the atlas
    // moved one voxel towards lower x, with the last column from outside the atlas.
    SampleDeformation shift;
    shift.affine.shift = {2.0, 0.0, 0.0};
    const std::vector<float> brain = carryTrilinear(blob.grid, blob.brain, shift);
    const std::vector<uint8_t> labels = carryNearest(blob.grid, blob.labels, shift);
    const Grid& g = blob.grid;
    for (int z = 0; z < g.nz; ++z)
        for (int y = 0; y < g.ny; ++y)
            for (int x = 0; x < g.nx; ++x) {
                const int64_t i = g.index(x, y, z);
                const bool last = x == g.nx - 1;
                EXPECT_EQ(brain[i], last ? 0.0f : blob.brain[i + 1]);
                EXPECT_EQ(labels[i], last ? 0 : blob.labels[i + 1]);
            }
    // Half a voxel: the mean of two neighbours.
    shift.affine.shift = {1.0, 0.0, 0.0};
    const std::vector<float> half = carryTrilinear(blob.grid, blob.brain, shift);
    const int64_t c = g.index(10, 12, 9);
    EXPECT_NEAR(half[c], 0.5 * (blob.brain[c] + blob.brain[c + 1]), 1e-3);
}

TEST(IntensityModel, BiasStaysWithinItsAmplitudeAndNoiseKeepsTheBackground)
{
    const Grid g = makeGrid(31, 31, 31, 2.0);
    SampleRandom random(5);
    const LatticeField bias = smoothBiasField(g, 8.0, 40.0, 0.06, random);
    double lowest = 2.0, highest = 0.0;
    for (double v : bias.values()) {
        lowest = std::min(lowest, v);
        highest = std::max(highest, v);
    }
    EXPECT_GE(lowest, 0.94 - 1e-12);
    EXPECT_LE(highest, 1.06 + 1e-12);
    EXPECT_NEAR(std::max(1.0 - lowest, highest - 1.0), 0.06, 1e-12);  // the amplitude is reached

    std::vector<float> values(g.count(), 0.0f);
    for (int64_t i = 0; i < g.count(); i += 2)
        values[i] = 100.0f;
    std::vector<float> biased = values;
    applyBias(g, biased, bias);
    for (int64_t i = 0; i < g.count(); ++i) {
        if (values[i] == 0.0f) {
            EXPECT_EQ(biased[i], 0.0f);
        } else {
            EXPECT_GE(biased[i], 94.0f - 1e-3f);
            EXPECT_LE(biased[i], 106.0f + 1e-3f);
        }
    }
    values[2] = 0.5f;  // noise of sigma 30 must not make it negative
    addNoise(values, 30.0, random);
    double sum = 0.0, squares = 0.0;
    int64_t count = 0;
    for (int64_t i = 0; i < g.count(); ++i) {
        ASSERT_GE(values[i], 0.0f);
        if (i % 2 == 1) {
            EXPECT_EQ(values[i], 0.0f);
        } else if (i != 2) {
            sum += values[i] - 100.0;
            squares += (values[i] - 100.0) * (values[i] - 100.0);
            ++count;
        }
    }
    EXPECT_NEAR(sum / count, 0.0, 1.0);
    EXPECT_NEAR(std::sqrt(squares / count), 30.0, 1.0);
    EXPECT_DOUBLE_EQ(meanAboveZero({0.0f, 2.0f, 4.0f, -1.0f}), 3.0);
    EXPECT_EQ(meanAboveZero({0.0f}), 0.0);
}

class EncodingTest : public testsupport::ScratchDirTest
{};

// Every encoding, in both file formats, stores the brain linearly between its low and high
// values, in its own voxel type, with the background at 0.
TEST_F(EncodingTest, EveryEncodingStoresTheBrainLinearly)
{
    const Grid g = makeGrid(7, 3, 2, 2.0);
    std::vector<float> brain(g.count());
    for (int64_t i = 0; i < g.count(); ++i)
        brain[i] = i % 5 == 0 ? 0.0f : 10.0f * i;
    const float largest = 10.0f * (g.count() - 1);
    const int expectedType[] = {0, 3, 3, 2, 5, 6, 6, 7};
    ASSERT_EQ(sampleEncodings().size(), 8u);
    for (size_t e = 0; e < sampleEncodings().size(); ++e) {
        const Encoding& encoding = sampleEncodings()[e];
        EXPECT_EQ(findEncoding(encoding.name), &encoding);
        for (const char* suffix : {".img", ".nii.gz"}) {
            const std::string file = dir + "/brain_" + encoding.name + suffix;
            ASSERT_TRUE(writeEncoded(file, g, brain, encoding, "test")) << file;
            std::unique_ptr<Vol3DBase> volume(VolumeLoader::load(file));
            ASSERT_TRUE(volume) << file;
            EXPECT_EQ(volume->duffTypeID(), expectedType[e]) << file;
            Grid back;
            std::vector<double> values;
            ASSERT_TRUE(loadAsDoubles(file, back, values));
            ASSERT_TRUE(back.sameShape(g));
            const bool integral =
                encoding.kind != VoxelKind::Float32 && encoding.kind != VoxelKind::Float64;
            for (int64_t i = 0; i < g.count(); ++i) {
                const double expected = brain[i] == 0.0f
                                            ? 0.0
                                            : encoding.low + (encoding.high - encoding.low) *
                                                                 double(brain[i]) / double(largest);
                EXPECT_NEAR(values[i], expected, integral ? 0.5 : 1e-6 * encoding.high)
                    << file << " voxel " << i;
            }
        }
    }
    EXPECT_EQ(findEncoding("int12"), nullptr);
}

// Every file of one sample volume lies where its Analyze form lies, as readers of each format
// place it (x pointing the other way, the centre at the world's origin): the NIfTI-1 forms
// carry that placement, so a subject and its truth may be read together in any two formats.
TEST_F(EncodingTest, EveryFormOfAVolumeLiesWhereItsAnalyzeFormLies)
{
    const Grid g = makeGrid(7, 4, 3, 2.0);
    const std::vector<float> brain(g.count(), 5.0f);
    const std::vector<uint8_t> labels(g.count(), 1);
    ASSERT_TRUE(writeUint8(dir + "/labels.img", g, labels, "test"));
    ASSERT_TRUE(writeUint8(dir + "/labels.nii.gz", g, labels, "test"));
    std::vector<std::string> files = {dir + "/labels.img", dir + "/labels.nii.gz"};
    for (const Encoding& encoding : sampleEncodings())
        for (const char* suffix : {".img", ".nii.gz"}) {
            files.push_back(dir + "/brain_" + encoding.name + suffix);
            ASSERT_TRUE(writeEncoded(files.back(), g, brain, encoding, "test"));
        }
    const double centred[3][4] = {{-2, 0, 0, 6}, {0, 2, 0, -3}, {0, 0, 2, -2}};
    for (const std::string& file : files) {
        Vol3DQuery query;
        ASSERT_TRUE(query.query(file)) << file;
        const int dims[3] = {query.dimX, query.dimY, query.dimZ};
        const float res[3] = {query.resX, query.resY, query.resZ};
        double map[3][4];
        ASSERT_TRUE(storedGridToWorld(query.geometry, res, dims, map)) << file;
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 4; ++col)
                EXPECT_EQ(map[row][col], centred[row][col]) << file << " " << row << " " << col;
    }
}

// The whole subject: the same bytes every time, labels only inside the brain, bias and noise
// on top of the carried anatomy, and a 2 mm subject made from the 1 mm brain.
TEST(SampleSubject, RepeatableAndConsistent)
{
    const Blob fine = makeBlob(makeGrid(41, 51, 37, 1.0));
    SubjectRecipe recipe;
    const SampleSubject a =
        makeSampleSubject(fine.grid, fine.brain, fine.grid, fine.labels, recipe);
    const SampleSubject b =
        makeSampleSubject(fine.grid, fine.brain, fine.grid, fine.labels, recipe);
    EXPECT_EQ(a.brain, b.brain);
    EXPECT_EQ(a.labels, b.labels);
    recipe.seed += 10;
    const SampleSubject other =
        makeSampleSubject(fine.grid, fine.brain, fine.grid, fine.labels, recipe);
    EXPECT_NE(a.brain, other.brain);

    int64_t labelled = 0;
    for (int64_t i = 0; i < fine.grid.count(); ++i) {
        if (a.brain[i] == 0.0f) {
            EXPECT_EQ(a.labels[i], 0) << i;
        }
        labelled += a.labels[i] != 0;
    }
    EXPECT_GT(labelled, 10000);

    // Without displacement, affine, bias and noise the subject is the atlas itself.
    SubjectRecipe still;
    still.rotationDegrees = {0.0, 0.0, 0.0};
    still.scale = {1.0, 1.0, 1.0};
    still.shiftMm = {0.0, 0.0, 0.0};
    still.displacementLongestMm = 0.0;
    still.biasAmplitude = 0.0;
    still.noiseFraction = 0.0;
    const SampleSubject same =
        makeSampleSubject(fine.grid, fine.brain, fine.grid, fine.labels, still);
    EXPECT_EQ(same.brain, fine.brain);
    EXPECT_EQ(same.labels, fine.labels);

    const Grid coarse = halvedGrid(fine.grid);
    std::vector<uint8_t> coarseLabels(coarse.count());
    for (int z = 0; z < coarse.nz; ++z)
        for (int y = 0; y < coarse.ny; ++y)
            for (int x = 0; x < coarse.nx; ++x)
                coarseLabels[coarse.index(x, y, z)] =
                    fine.labels[fine.grid.index(2 * x, 2 * y, 2 * z)];
    const SampleSubject halved =
        makeSampleSubject(fine.grid, fine.brain, coarse, coarseLabels, still);
    EXPECT_TRUE(halved.grid.sameShape(coarse));
    EXPECT_EQ(halved.brain, halveBrain(fine.grid, fine.brain));
    for (int64_t i = 0; i < coarse.count(); ++i)
        EXPECT_EQ(halved.labels[i], halved.brain[i] > 0.0f ? coarseLabels[i] : 0) << i;
}

}  // namespace

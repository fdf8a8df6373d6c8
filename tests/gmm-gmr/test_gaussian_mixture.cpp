// Gaussian mixtures: start values, expectation maximisation on known mixtures, state densities,
// regression, resampling, text files and the per-label intensity samples.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "GmmTestSupport.h"
#include "gmm-gmr/GaussianMixture.h"
#include "tests/support/FailedWrites.h"

using gmmtest::Normal;
using gmmtest::ScratchDir;

namespace {

// One sample per row in a single dimension.
Matrix2 Column(const std::vector<double>& values)
{
    Matrix2 m(static_cast<unsigned>(values.size()), 1, true);
    for (unsigned i = 0; i < values.size(); ++i)
        m(i, 0) = values[i];
    return m;
}

// A one-element vector. It serves as one input point, or as the list of input or output dimensions
// (0 and 1 in the regression tests).
Vector2 Scalar(double x)
{
    Vector2 v(1, true);
    v(0) = x;
    return v;
}

struct Component
{
    // The weight is the fraction of the n samples drawn from this component.
    double weight, mean, sigma;
};

// n samples of a one-dimensional mixture, components in blocks (the order EM sees them in).
Matrix2 SampleMixture(const std::vector<Component>& components, int n, uint32_t seed)
{
    // Each component gives weight times n samples, truncated, drawn one block after another. The
    // fixed seed makes the data the same on every run.
    Normal normal(seed);
    std::vector<double> values;
    for (const Component& c : components)
        for (int i = 0; i < static_cast<int>(c.weight * n); ++i)
            values.push_back(normal.Next(c.mean, c.sigma));
    return Column(values);
}

// Runs f with standard output sent to standard error, so that a death test can match it.
template <class F>
void WithStdoutOnStderr(F f)
{
    // Flushing first keeps earlier buffered output off the redirected stream. After dup2, standard
    // output writes to standard error, which is the stream EXPECT_EXIT matches against its
    // pattern.
    std::fflush(stdout);
    dup2(STDERR_FILENO, STDOUT_FILENO);
    f();
}

}  // namespace

TEST(GaussianMixture, InitializerGivesUnitStatesWithSinglePrecisionPriors)
{
    GaussianMixture g;
    // Three states in two dimensions: zero means, identity covariances and priors of one third,
    // stored at single precision.
    g.Initializer(3, 2);
    ASSERT_EQ(g._priors.size(), 3u);
    EXPECT_EQ(g._priors[0], 0.3333333432674408);
    EXPECT_EQ(g._means.RowSize(), 3u);
    EXPECT_EQ(g._means(2, 1), 0.0);
    EXPECT_EQ(g._covariances[1](0, 0), 1.0);
    EXPECT_EQ(g._covariances[1](0, 1), 0.0);
}

TEST(GaussianMixture, TimeSplitSpreadsStatesOverTheRangeFromZero)
{
    struct Case
    {
        std::vector<double> data;
        double mean0, mean1, variance;
    };
    // The amount added to each diagonal variance.
    const double floor = 9.999999747378752e-6;
    const Case cases[] = {
        // Equal values: every mean on the value, variance the floor alone.
        {{100, 100, 100}, 100, 100, floor},
        // The range always reaches 0: [-6, 0] for negative data.
        {{-6, -3}, -4, -2, 0.25 + floor},
        // And its low end never passes 65535: [65535, 80000] for large values.
        {{70000, 80000},
         14465.0 / 3 + 65535,
         2 * 14465.0 / 3 + 65535,
         (14465.0 / 12) * (14465.0 / 12) + floor},
    };
    // With two states, the means fall at one and two thirds of the range and the variance is
    // (range / 12) squared plus the floor. For example, [-6, 0] gives means -4 and -2 and variance
    // 0.5 squared. The priors are split equally.
    for (const Case& c : cases) {
        GaussianMixture g;
        Matrix2 data = Column(c.data);
        g.initEM_TimeSplit(2, data);
        EXPECT_DOUBLE_EQ(g._means(0, 0), c.mean0);
        EXPECT_DOUBLE_EQ(g._means(1, 0), c.mean1);
        EXPECT_DOUBLE_EQ(g._covariances[0](0, 0), c.variance);
        EXPECT_EQ(g._priors[1], 0.5);
    }
}

TEST(GaussianMixture, TimeSplitFillsWholeCovarianceForSeveralDimensions)
{
    // Row 0 is (0, 0) and row 1 is (12, 0).
    Matrix2 data(2, 2, true);
    data(0, 0) = 0;
    data(1, 0) = 12;
    GaussianMixture g;
    g.initEM_TimeSplit(2, data);
    EXPECT_EQ(g._means(0, 1), 4.0);
    // The whole covariance is filled, off-diagonal terms included, but only the diagonal gets the
    // floor.
    EXPECT_DOUBLE_EQ(g._covariances[0](0, 1), 1.0);
    EXPECT_DOUBLE_EQ(g._covariances[0](1, 1), 1.0 + 9.999999747378752e-6);
}

TEST(GaussianMixture, EmRecoversAKnownThreeComponentMixture)
{
    const std::vector<Component> truth = {{0.3, 50, 8}, {0.5, 120, 10}, {0.2, 200, 12}};
    Matrix2 data = SampleMixture(truth, 6000, 7);
    GaussianMixture g;
    g.initEM_TimeSplit(3, data);
    // doEM returns the number of passes it made, and 201 is the most it ever returns.
    const int iterations = g.doEM(data);
    EXPECT_GT(iterations, 1);
    EXPECT_LE(iterations, 201);
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(g._means(k, 0), truth[k].mean, 1.5) << "state " << k;
        EXPECT_NEAR(std::sqrt(g._covariances[k](0, 0)), truth[k].sigma, 0.1 * truth[k].sigma)
            << "state " << k;
        EXPECT_NEAR(g._priors[k], truth[k].weight, 0.02) << "state " << k;
    }
}

TEST(GaussianMixture, EmOnEqualValuesConvergesWithoutNullProbability)
{
    // All four samples are equal and split into three states. The variance floor keeps each
    // density above zero, so the run converges instead of aborting.
    Matrix2 data = Column({42, 42, 42, 42});
    GaussianMixture g;
    g.initEM_TimeSplit(3, data);
    const int iterations = g.doEM(data);
    EXPECT_LT(iterations, 201);
    EXPECT_DOUBLE_EQ(g._means(1, 0), 42);
}

TEST(GaussianMixture, EmStopsAfterTwoHundredPasses)
{
    // A long, flat sample split into far more states than it has modes converges slowly.
    std::vector<double> values;
    // The values 0..199 appear twice.
    for (int i = 0; i < 400; ++i)
        values.push_back(i % 200);
    Matrix2 data = Column(values);
    GaussianMixture g;
    g.initEM_TimeSplit(5, data);
    EXPECT_EQ(g.doEM(data), 201);
}

TEST(GaussianMixture, StateDensityIsFlooredAndZeroOnlyForASingularState)
{
    GaussianMixture g;
    // A standard normal state. At 0 its density uses 6.28318 for two pi. At 100 the true density
    // is far smaller than the floor, so the floor is returned.
    g.Initializer(2, 1);
    EXPECT_DOUBLE_EQ(g.pdfState(Scalar(0), 0), 1.0 / std::sqrt(6.28318));
    EXPECT_EQ(g.pdfState(Scalar(100), 0), 1.000000013351432e-10);
    // A zero variance cannot be inverted: the state index is printed after the message and the
    // density is 0.
    g._covariances[1](0, 0) = 0.0;
    testing::internal::CaptureStdout();
    EXPECT_EQ(g.pdfState(Scalar(0), 1), 0.0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "fail invert sigma matrix1\n");
    EXPECT_EQ(g.pdfState(Scalar(0), 7), 0.0) << "no such state";
}

TEST(GaussianMixtureDeathTest, SingularStateDuringEmEndsTheProcess)
{
    GaussianMixture g;
    g.Initializer(2, 1);
    // Inside doEM the same singular state prints its message and then ends the process with exit
    // code 1, where pdfState alone returned 0.
    g._covariances[1](0, 0) = 0.0;
    Matrix2 data = Column({1, 2, 3});
    EXPECT_EXIT(WithStdoutOnStderr([&] { g.doEM(data); }), testing::ExitedWithCode(1),
                "fail invert sigma matrix1\n0\nError: Null probability. Abort.$");
}

TEST(GaussianMixture, MarginalDensityAndRegressionOfOneState)
{
    // One state, mean (1, 2), covariance [[2, 1], [1, 3]]: the output given x has mean
    // 2 + (x - 1) / 2 and variance 3 - 1/2.
    GaussianMixture g;
    // Input is dimension 0 and output is dimension 1; the single state has prior 1.
    g.Initializer(1, 2);
    g._means(0, 0) = 1;
    g._means(0, 1) = 2;
    g._covariances[0](0, 0) = 2;
    g._covariances[0](0, 1) = 1;
    g._covariances[0](1, 0) = 1;
    g._covariances[0](1, 1) = 3;
    g._priors[0] = 1.0;
    Vector2 in = Scalar(0);
    Vector2 out = Scalar(1);
    // The marginal density of the input, evaluated at its mean 1 with variance 2.
    EXPECT_NEAR(g.pdfState(Scalar(1), in, 0), 1 / std::sqrt(2 * 6.28318), 1e-7);

    Matrix2 inputs = Column({1, 5, -3});
    std::vector<Matrix2> covariances(3);
    // Inputs 1, 5 and -3 give 2, 4 and 0. Each input also gets its conditional covariance of 2.5
    // in the array passed in.
    const Matrix2 result = g.doRegression(inputs, covariances.data(), in, out);
    ASSERT_EQ(result.RowSize(), 3u);
    ASSERT_EQ(result.ColumnSize(), 1u);
    EXPECT_DOUBLE_EQ(result(0, 0), 2);
    EXPECT_DOUBLE_EQ(result(1, 0), 4);
    EXPECT_DOUBLE_EQ(result(2, 0), 0);
    EXPECT_DOUBLE_EQ(covariances[1](0, 0), 2.5);
}

TEST(GaussianMixture, RegressionFollowsTheStateThatOwnsTheInput)
{
    // Two states with equal priors and correlation 0.5 between input and output.
    GaussianMixture g;
    g.Initializer(2, 2);
    g._means(0, 0) = 0;
    g._means(0, 1) = 10;
    g._means(1, 0) = 100;
    g._means(1, 1) = -10;
    for (Matrix2& c : g._covariances) {
        c(0, 0) = 1;
        c(1, 1) = 1;
        c(0, 1) = c(1, 0) = 0.5;
    }
    Matrix2 inputs = Column({0, 100, 2});
    // Passing null skips the covariance output. Input 2 lies far nearer state 0, so the result is
    // 10 + 0.5 * 2 = 11.
    const Matrix2 r = g.doRegression(inputs, nullptr, Scalar(0), Scalar(1));
    EXPECT_NEAR(r(0, 0), 10, 1e-9);
    EXPECT_NEAR(r(1, 0), -10, 1e-9);
    EXPECT_NEAR(r(2, 0), 11, 1e-9);
}

TEST(GaussianMixtureDeathTest, SingularMarginalEndsTheProcess)
{
    GaussianMixture g;
    g.Initializer(1, 1);
    // A zero input variance makes the marginal density end the process, unlike the one-argument
    // pdfState, which returns 0.
    g._covariances[0](0, 0) = 0;
    EXPECT_EXIT(WithStdoutOnStderr([&] { g.pdfState(Scalar(0), Scalar(0), 0); }),
                testing::ExitedWithCode(1), "Error in the inversion of sigma\n");
}

TEST(GaussianMixture, HermiteResamplingPassesThroughTheSamples)
{
    GaussianMixture g;
    // Column 1 holds 0, 2, 4 and 6, and column 0 stays zero.
    Matrix2 sequence(4, 2, true);
    const double values[4] = {0, 2, 4, 6};
    for (unsigned i = 0; i < 4; ++i)
        sequence(i, 1) = values[i];
    Matrix2 result;
    // Seven output rows spread rows 0..3 in steps of one half. Column 0 holds the step number and
    // column 1 the interpolated value. The function also returns a copy of the result.
    const Matrix2 copy = g.HermitteSplineFit(sequence, 7, result);
    ASSERT_EQ(result.RowSize(), 7u);
    for (unsigned i = 0; i < 7; ++i)
        EXPECT_EQ(result(i, 0), i);
    EXPECT_DOUBLE_EQ(result(0, 1), 0);
    EXPECT_DOUBLE_EQ(result(2, 1), 2);  // x = 1 hits row 1
    EXPECT_DOUBLE_EQ(result(3, 1), 3);  // interior of linear data stays linear
    EXPECT_DOUBLE_EQ(result(6, 1), 6);  // the last step reproduces the last row
    EXPECT_EQ(copy(3, 1), result(3, 1));

    Matrix2 untouched(1, 1, true);
    untouched(0, 0) = 9;
    // Zero steps leave the output as it was.
    g.HermitteSplineFit(sequence, 0, untouched);
    EXPECT_EQ(untouched(0, 0), 9);
    g.HermitteSplineFit(sequence, 1, untouched);  // one step stands at the first row
    ASSERT_EQ(untouched.RowSize(), 1u);
    EXPECT_EQ(untouched(0, 1), 0);
}

TEST(GaussianMixtureFiles, AFailedWriteKeepsTheEarlierFiles)
{
    ScratchDir dir;
    GaussianMixture g;
    g.Initializer(2, 1);
    Matrix2 data(2, 2, true);
    Matrix2 in = Column({1, 2});
    // Each entry names the files that a writer produces, along with the writer itself.
    testsupport::ExpectFailedWritesKeepEarlierFiles(
        dir.Path(), {{"data",
                      {"d.txt"},
                      [&](const std::string& folder) {
                          return g.saveDataFile((folder + "/d.txt").c_str(), data);
                      }},
                     {"parameters",
                      {"p.txt"},
                      [&](const std::string& folder) {
                          g.saveParams((folder + "/p.txt").c_str());
                          // saveParams returns nothing, so success is judged by whether the file
                          // no longer holds the text it held before.
                          return gmmtest::ReadText(folder + "/p.txt") != "earlier p.txt";
                      }},
                     {"regression", {"m.txt", "c.txt"}, [&](const std::string& folder) {
                          return g.saveRegressionResult((folder + "/m.txt").c_str(),
                                                        (folder + "/c.txt").c_str(), in, data,
                                                        nullptr);
                      }}});
}

TEST(GaussianMixtureFiles, ParametersAreWrittenInTheirTextLayout)
{
    ScratchDir dir;
    GaussianMixture g;
    g.Initializer(2, 2);
    g._priors = {0.25, 0.75};
    g._means(0, 0) = 1.5;
    g._means(0, 1) = -2;
    g._means(1, 0) = 1234567;
    g._means(1, 1) = 0.1;
    g._covariances[0](0, 1) = 3;  // not symmetric: shows the column order
    g._covariances[1](1, 1) = 2.5;
    // The first line holds the dimension, then the state count. Next come the priors and the
    // means, one row per state. Each covariance is written one column per line, which is why the 3
    // at (0, 1) opens the second line. Values use six significant digits.
    g.saveParams(dir.File("p.txt").c_str());
    EXPECT_EQ(gmmtest::ReadText(dir.File("p.txt")),
              "2  2\n"
              "0.25  0.75  \n"
              "1.5  -2  \n"
              "1.23457e+06  0.1  \n"
              "1  0  \n"
              "3  1  \n"
              "1  0  \n"
              "0  2.5  \n");
}

TEST(GaussianMixtureFiles, ParametersRoundTripAndBadFilesChangeNothing)
{
    ScratchDir dir;
    // Dimension 1, two states, priors 0.4 and 0.6, means 10 and 20, variances 4 and 9.
    gmmtest::WriteText(dir.File("p.txt"), "1  2\n0.4  0.6  \n10  \n20  \n4  \n9  \n");
    GaussianMixture g;
    ASSERT_TRUE(g.loadParams(dir.File("p.txt").c_str()));
    EXPECT_EQ(g._dimension, 1);
    EXPECT_EQ(g._numStates, 2);
    EXPECT_EQ(g._priors[1], 0.6);
    EXPECT_EQ(g._means(1, 0), 20);
    EXPECT_EQ(g._covariances[1](0, 0), 9);

    // The bad texts are: a missing covariance, a negative state count, a zero dimension, a
    // non-number, an empty file, a huge header with too few values, and a non-number inside a
    // covariance.
    const char* bad[] = {"1  2\n0.4  0.6  \n10  \n20  \n4  \n",
                         "1  -2\n",
                         "0  1\n",
                         "abc",
                         "",
                         "1000000 1000000\n1 2 3\n",
                         "2  1\n1  \n1 x\n"};
    for (const char* text : bad) {
        gmmtest::WriteText(dir.File("bad.txt"), text);
        // Every refused file leaves the model loaded earlier intact.
        EXPECT_FALSE(g.loadParams(dir.File("bad.txt").c_str())) << text;
        EXPECT_EQ(g._numStates, 2);
        EXPECT_EQ(g._means(1, 0), 20);
    }
    EXPECT_FALSE(g.loadParams(dir.File("missing.txt").c_str()));
}

TEST(GaussianMixtureFiles, DataFilesDropAnUnterminatedLastLine)
{
    ScratchDir dir;
    GaussianMixture g;
    Matrix2 data(2, 2, true);
    data(0, 0) = 1;
    data(0, 1) = 2.5;
    data(1, 0) = -3;
    data(1, 1) = 4;
    // Each row is written with a space after every value.
    ASSERT_TRUE(g.saveDataFile(dir.File("d.txt").c_str(), data));
    EXPECT_EQ(gmmtest::ReadText(dir.File("d.txt")), "1 2.5 \n-3 4 \n");
    const Matrix2 back = g.loadDataFile(dir.File("d.txt").c_str());
    ASSERT_EQ(back.RowSize(), 2u);
    EXPECT_EQ(back(1, 0), -3);

    gmmtest::WriteText(dir.File("open.txt"), "1 2\n3 4");
    // The second line has no newline, so only one row of width 2 is read.
    const Matrix2 dropped = g.loadDataFile(dir.File("open.txt").c_str());
    EXPECT_EQ(dropped.RowSize(), 1u);
    EXPECT_EQ(dropped.ColumnSize(), 2u);

    // Blank lines count as rows of the first line's width: more values than the file has
    // bytes is refused instead of allocated.
    gmmtest::WriteText(dir.File("blank.txt"), "1 2 3 4 5 6 7 8 9 10\n" + std::string(2000, '\n'));
    EXPECT_EQ(g.loadDataFile(dir.File("blank.txt").c_str()).RowSize(), 0u);

    // A file that cannot be opened gives false.
    EXPECT_FALSE(g.saveDataFile((dir.Path() + "/no/such/dir/d.txt").c_str(), data));
}

TEST(GaussianMixtureFilesDeathTest, MissingDataFileEndsTheProcess)
{
    GaussianMixture g;
    // Unlike loadParams, a missing data file ends the process with code 1 after printing its path.
    EXPECT_EXIT(WithStdoutOnStderr([&] { g.loadDataFile("/no/such/file.txt"); }),
                testing::ExitedWithCode(1), "^\nError opening file /no/such/file.txt\n$");
}

TEST(GaussianMixtureFiles, RegressionResultsAndDebugDump)
{
    ScratchDir dir;
    GaussianMixture g;
    Matrix2 in = Column({1, 2});
    Matrix2 out(2, 2, true);
    out(0, 0) = 5;
    out(1, 1) = 6;
    std::vector<Matrix2> cov(2, Matrix2(1, 2, true));
    cov[1](0, 1) = 7;
    // m.txt holds each input followed by its outputs. c.txt holds one line per input, listing that
    // input's covariance.
    ASSERT_TRUE(g.saveRegressionResult(dir.File("m.txt").c_str(), dir.File("c.txt").c_str(), in,
                                       out, cov.data()));
    EXPECT_EQ(gmmtest::ReadText(dir.File("m.txt")), "1 5 0 \n2 0 6 \n");
    EXPECT_EQ(gmmtest::ReadText(dir.File("c.txt")), "0 0 \n0 7 \n");
    EXPECT_FALSE(g.saveRegressionResult("/no/such/dir/m.txt", dir.File("c.txt").c_str(), in, out,
                                        cov.data()));

    // debug prints the priors with no separator between them.
    g.Initializer(2, 1);
    testing::internal::CaptureStdout();
    g.debug();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Nb state : 2\nDimensions : 1\nPriors : 0.50.5\nMeans :\nMatrix2 2x1\n0 \n0 \n"
              "Covariance Matrices :\nMatrix2 1x1\n1 \nMatrix2 1x1\n1 \n");
}

TEST(StructSamples, EveryStepthNonZeroVoxelOfEachLabelInScanOrder)
{
    // 2 planes x 1 row x 3 columns; scan order x outermost, z innermost.
    HeapMatrix3D<short> image =
        gmmtest::MakeVolume<short>(2, 1, 3, [](int z, int, int x) { return 10 * x + z + 1; });
    HeapMatrix3D<unsigned char> labels =
        gmmtest::MakeVolume<unsigned char>(2, 1, 3, [](int, int, int) { return 1; });
    image(1, 0, 1) = 0;   // skipped whatever its label
    labels(0, 0, 2) = 2;  // label 2 counts on its own
    std::vector<Matrix2> data(3);
    data[0] = Column({99});  // no voxel of label 0: left as it was
    // The arrays hold three labels, and the sampling step is 2.
    ASSERT_TRUE(loadStructRawData(image, labels, data.data(), 3, 2));
    // Label 1 in scan order: 1, 2, 11, 22 (12 is zero, 21 is label 2) -> every second.
    ASSERT_EQ(data[1].RowSize(), 2u);
    EXPECT_EQ(data[1](0, 0), 2);
    EXPECT_EQ(data[1](1, 0), 22);
    EXPECT_EQ(data[2].RowSize(), 0u) << "one voxel of label 2, none taken at step 2";
    EXPECT_EQ(data[0](0, 0), 99);
}

TEST(StructSamples, LabelsBeyondTheArraysAndSmallLabelVolumesAreRefused)
{
    HeapMatrix3D<short> image =
        gmmtest::MakeVolume<short>(1, 2, 2, [](int, int y, int x) { return 1 + y * 2 + x; });
    HeapMatrix3D<unsigned char> labels =
        gmmtest::MakeVolume<unsigned char>(1, 2, 2, [](int, int y, int) { return y == 0 ? 1 : 9; });
    std::vector<Matrix2> data(2);
    testing::internal::CaptureStdout();
    // Label 9 is counted and skipped, while label 1 keeps both of its voxels at step 1.
    ASSERT_TRUE(loadStructRawData(image, labels, data.data(), 2, 1));
    EXPECT_NE(testing::internal::GetCapturedStdout().find(
                  "2 voxels with labels of 2 or more are skipped"),
              std::string::npos);
    EXPECT_EQ(data[1].RowSize(), 2u);

    HeapMatrix3D<unsigned char> small =
        gmmtest::MakeVolume<unsigned char>(1, 1, 2, [](int, int, int) { return 1; });
    testing::internal::CaptureStdout();
    // A label volume smaller than the image is refused, and so is a step of 0.
    EXPECT_FALSE(loadStructRawData(image, small, data.data(), 2, 1));
    EXPECT_FALSE(loadStructRawData(image, labels, data.data(), 2, 0));
    testing::internal::GetCapturedStdout();
}

TEST(StructSamples, VolumeFileSamplesEveryStepthNonZeroVoxel)
{
    ScratchDir dir;
    // Column x = 1 is zero, so the scan leaves 1, 2, 21 and 22.
    HeapMatrix3D<short> image = gmmtest::MakeVolume<short>(
        2, 1, 3, [](int z, int, int x) { return x == 1 ? 0 : 10 * x + z + 1; });
    ASSERT_TRUE(image.SaveToFile(dir.File("v.3dm").c_str()));
    GaussianMixture g;
    const Matrix2 all = g.loadImgRawData(dir.File("v.3dm").c_str(), 1);
    ASSERT_EQ(all.RowSize(), 4u);
    EXPECT_EQ(all(2, 0), 21);
    const Matrix2 half = g.loadImgRawData(dir.File("v.3dm").c_str(), 2);
    ASSERT_EQ(half.RowSize(), 2u);
    EXPECT_EQ(half(0, 0), 2);
    EXPECT_EQ(half(1, 0), 22);
    // A missing volume file gives an empty matrix.
    EXPECT_EQ(g.loadImgRawData(dir.File("none.3dm").c_str(), 1).RowSize(), 0u);
}

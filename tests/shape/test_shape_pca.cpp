// Principal-component shape model: estimation, analysis, shape force, synthesis and record.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <vector>

#include "Public/RF.h"
#include "Public/mcRandom.h"
#include "shape/ovqShapeGlobalPCA.h"
#include "shape/ovqShapePCA.h"
#include "tests/support/FailedWrites.h"
#include "ShapeTestSupport.h"

namespace {

using shapetest::Packer;
using shapetest::ReadBytes;
using shapetest::TempDir;
using shapetest::WriteBytes;

// Length of every test shape vector.
const int kDim = 12;

VectorZo<double> Vec(const std::vector<double>& values)
{
    VectorZo<double> v(static_cast<int>(values.size()));
    for (size_t k = 0; k < values.size(); ++k)
        v(static_cast<int>(k)) = values[k];
    return v;
}

// Orthonormal directions u = (e0 + e1) / sqrt 2, v = (e2 - e3) / sqrt 2, w = e5, and a mean.
std::vector<double> U()
{
    return {M_SQRT1_2, M_SQRT1_2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
}
std::vector<double> V()
{
    return {0, 0, M_SQRT1_2, -M_SQRT1_2, 0, 0, 0, 0, 0, 0, 0, 0};
}
std::vector<double> W()
{
    return {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0};
}
std::vector<double> Mean()
{
    return {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
}

// mean + a u + b v + c w
VectorZo<double> Shape(double a, double b, double c = 0)
{
    std::vector<double> x = Mean();
    for (int j = 0; j < kDim; ++j)
        x[j] += a * U()[j] + b * V()[j] + c * W()[j];
    return Vec(x);
}

// Projection of the given component column onto d, over all kDim elements.
double Dot(const Matrix<double>& components, int column, const std::vector<double>& d)
{
    double s = 0;
    for (int j = 0; j < kDim; ++j)
        s += components.Data(j, column) * d[j];
    return s;
}

// Eight samples in the plane of u and v: variance 5 along u, 1 along v, uncorrelated.
template <class Model>
void AddPlaneSamples(Model& m)
{
    // a has mean 0 and variance (9 + 1 + 1 + 9) / 4 = 5, b variance 1; each a pairs once with each
    // b, so they are uncorrelated.
    const double a[8] = {-3, -1, 1, 3, -3, -1, 1, 3};
    const double b[8] = {-1, -1, -1, -1, 1, 1, 1, 1};
    for (int s = 0; s < 8; ++s)
        ASSERT_TRUE(m.AddTraingSample(Shape(a[s], b[s])));
}

// The covariance model must recover u and v as its two components, up to sign, with their spreads.
TEST(ShapePCA, CovarianceModelFindsThePlaneOfTheSamples)
{
    OVQ_ShapePCA m;
    AddPlaneSamples(m);
    m.EstimatePCAComponents(2);
    ASSERT_EQ(m.NumPCAComponents(), 2);
    EXPECT_EQ(m.VectorSize(), kDim);
    for (int j = 0; j < kDim; ++j)
        EXPECT_NEAR(m.Mean().Data(j), Mean()[j], 1e-12);
    EXPECT_NEAR(std::fabs(Dot(m.Components(), 0, U())), 1.0, 1e-5);
    EXPECT_NEAR(std::fabs(Dot(m.Components(), 1, V())), 1.0, 1e-5);
    // Spreads are standard deviations over all eight samples: 40 / 8 = 5 along u, so sqrt 5.
    EXPECT_NEAR(m.Sigma().Data(0), std::sqrt(5.0), 1e-5);
    EXPECT_NEAR(m.Sigma().Data(1), 1.0, 1e-5);
    EXPECT_EQ(m.Sigma().rows(), 2);
    EXPECT_EQ(m.Sigma().cols(), 1);

    // More components than the vectors have: all of them, at most the vector length.
    OVQ_ShapePCA all;
    AddPlaneSamples(all);
    // Asking for 50 components gives kDim, 12.
    all.EstimatePCAComponents(50);
    EXPECT_EQ(all.NumPCAComponents(), kDim);
}

TEST(ShapePCA, ProjectionsAndEnergyOfKnownShapes)
{
    OVQ_ShapePCA m;
    AddPlaneSamples(m);
    m.EstimatePCAComponents(2);
    // su and sv absorb each component's arbitrary direction.
    const double su = Dot(m.Components(), 0, U()) > 0 ? 1 : -1;
    const double sv = Dot(m.Components(), 1, V()) > 0 ? 1 : -1;

    const VectorZo<double> x = Shape(3, -2);
    const double energy = m.ComputeEnergy(x);
    EXPECT_NEAR(m.Projections().Data(0), 3 * su, 1e-5);
    EXPECT_NEAR(m.Projections().Data(1), -2 * sv, 1e-5);
    // 3 squared over spread squared 5 gives 9/5; -2 over spread 1 adds 4.
    EXPECT_NEAR(m.ProjectionEnergies().Data(0), 9.0 / 5.0, 1e-5);
    EXPECT_NEAR(energy, 9.0 / 5.0 + 4.0, 1e-5);
    EXPECT_NEAR(m.ResidualEnergy(), 0.0, 1e-9);

    // The mean itself: nothing to project, no energy, no force.
    const VectorZo<double> mean = Shape(0, 0);
    EXPECT_NEAR(m.ComputeEnergy(mean), 0.0, 1e-12);
    for (int j = 0; j < kDim; ++j)
        EXPECT_NEAR(m.PdeAt(j), 0.0, 1e-12);

    // Outside the plane: no projection, residual energy w |x - mean|^2.
    const VectorZo<double> off = Shape(0, 0, 2);
    // The residual weight is 0.1: the offset 2 w has squared length 4, giving 0.4.
    EXPECT_NEAR(m.ComputeEnergy(off), 0.1 * 4, 1e-6);
    EXPECT_NEAR(m.ResidualEnergy(), 0.1 * 4, 1e-6);
    // Never written or read: the residual operator is empty, and so is its gradient.
    EXPECT_EQ(m.ResidualOperator().NumSparse(), 0);
    for (int j = 0; j < kDim; ++j)
        EXPECT_EQ(m.ResidualGradient().Data(j), 0.0f);

    // A vector of another length is not analysed.
    EXPECT_FALSE(m.ComputeAllProjections(Vec({1, 2, 3})));
    EXPECT_EQ(m.PdeAt(0), 0.0);
    EXPECT_FALSE(m.AddTraingSample(Vec({1, 2, 3})));
}

// Keeps only components whose singular value exceeds 1; the spread stored is its root.
TEST(ShapePCA, SvdModelKeepsOnlySingularValuesAboveOne)
{
    OVQ_ShapePCASvd m;
    AddPlaneSamples(m);
    // Six are asked, but the data has rank 2.
    m.EstimatePCAComponents(6);
    ASSERT_EQ(m.NumPCAComponents(), 2);
    // Singular values of the centred data are sqrt(8 * 5) and sqrt(8); spreads their roots.
    EXPECT_NEAR(m.Sigma().Data(0), std::sqrt(std::sqrt(40.0)), 1e-9);
    EXPECT_NEAR(m.Sigma().Data(1), std::sqrt(std::sqrt(8.0)), 1e-9);
    EXPECT_NEAR(std::fabs(Dot(m.Components(), 0, U())), 1.0, 1e-9);
    EXPECT_NEAR(std::fabs(Dot(m.Components(), 1, V())), 1.0, 1e-9);

    // Four samples of length 100: at most four components, each with a spread above 1.
    OVQ_ShapePCASvd four;
    for (int s = 0; s < 4; ++s) {
        std::vector<double> x(100);
        for (int j = 0; j < 100; ++j)
            x[j] = 10 * std::sin(0.1 * j * (s + 1)) + (j % 7) * s;
        four.AddTraingSample(Vec(x));
    }
    four.EstimatePCAComponents(6);
    EXPECT_GE(four.NumPCAComponents(), 1);
    EXPECT_LE(four.NumPCAComponents(), 4);
    for (int i = 0; i < four.NumPCAComponents(); ++i)
        EXPECT_GT(four.Sigma().Data(i), 1.0);

    // Vectors shorter than the number of samples: no decomposition, no component.
    OVQ_ShapePCASvd wide;
    // Five samples of length 3 are more than the length, so nothing is estimated, though the
    // length is kept.
    for (int s = 0; s < 5; ++s)
        wide.AddTraingSample(Vec({double(s), double(s * s), 1.0}));
    wide.EstimatePCAComponents(3);
    EXPECT_EQ(wide.NumPCAComponents(), 0);
    EXPECT_EQ(wide.VectorSize(), 3);

    // Without samples nothing is estimated.
    OVQ_ShapePCASvd none;
    none.EstimatePCAComponents(3);
    EXPECT_EQ(none.NumPCAComponents(), 0);
    EXPECT_EQ(none.VectorSize(), 0);
}

// Mode 0 gives the mean, mode 1 adds ten spreads along component i and mode 2 subtracts them;
// other modes or components give an empty vector.
TEST(ShapePCA, SynthesisAlongComponents)
{
    OVQ_ShapePCASvd m;
    AddPlaneSamples(m);
    m.EstimatePCAComponents(2);
    VectorZo<double> out;
    m.Synthesize(out, 0, 0);
    ASSERT_EQ(out.size(), kDim);
    EXPECT_EQ(out.cols(), 1);
    for (int j = 0; j < kDim; ++j)
        EXPECT_EQ(out(j), m.Mean().Data(j));
    for (int i = 0; i < 2; ++i)
        for (int mode : {1, 2}) {
            m.Synthesize(out, mode, i);
            const double sign = mode == 1 ? 1 : -1;
            for (int j = 0; j < kDim; ++j)
                EXPECT_NEAR(out(j) - m.Mean().Data(j),
                            sign * 10 * m.Sigma().Data(i) * m.Components().Data(j, i), 1e-12);
        }
    m.Synthesize(out, 3, 0);
    EXPECT_EQ(out.size(), 0);
    m.Synthesize(out, 1, 2);  // no component 2
    EXPECT_EQ(out.size(), 0);
}

// Mode -1 draws once per component and adds the weighted components to the mean; replaying the
// draws from a reset must give the same shape and generator state.
TEST(ShapePCA, RandomSynthesisDrawsOnceFromOneDistributionPerComponent)
{
    OVQ_ShapePCASvd m;
    AddPlaneSamples(m);
    m.EstimatePCAComponents(2);

    ResetRandomGeneratorForTests();
    VectorZo<double> first, second;
    m.Synthesize(first, -1, 0);
    m.Synthesize(second, -1, 0);
    // The next value after both syntheses marks how far the generator moved.
    const double after = Rand().GetRand();

    // The same draws made by hand: per component one distribution built and drawn once.
    ResetRandomGeneratorForTests();
    std::vector<double> b;
    for (int k = 0; k < 2; ++k) {
        // One distribution per component, with the same arguments, drawn once.
        RF_gaussian g;
        g.Set(0.0, 3 * m.Sigma().Data(k), 0.3 * m.Sigma().Data(k));
        b.push_back(g.SamplingOnce());
        EXPECT_LE(std::fabs(b.back()), 9.5 * m.Sigma().Data(k));
    }
    for (int j = 0; j < kDim; ++j) {
        double deviation = 0;
        for (int k = 0; k < 2; ++k)
            deviation += m.Components().Data(j, k) * b[k];
        EXPECT_EQ(first(j), m.Mean().Data(j) + deviation);
    }
    // Replays the second synthesis's draws so the generator reaches the same point.
    for (int k = 0; k < 2; ++k) {
        RF_gaussian g;
        g.Set(0.0, 3 * m.Sigma().Data(k), 0.3 * m.Sigma().Data(k));
        g.SamplingOnce();
    }
    EXPECT_EQ(Rand().GetRand(), after);
    bool differ = false;
    for (int j = 0; j < kDim; ++j)
        differ = differ || first(j) != second(j);
    EXPECT_TRUE(differ);
}

// Each entry gives a label, the file a writer produces and the writer, for the shape record and
// for the global model.
TEST(ShapePCA, AFailedWriteKeepsTheEarlierModelFile)
{
    TempDir dir;
    OVQ_ShapePCASvd m;
    AddPlaneSamples(m);
    m.EstimatePCAComponents(2);
    OVQ_ShapeGlobalPCA global = shapetest::SmallShapeModel();
    testsupport::ExpectFailedWritesKeepEarlierFiles(
        dir.Path(),
        {{"shape record",
          {"m.rec"},
          [&](const std::string& folder) { return m.SaveToFile((folder + "/m.rec").c_str()); }},
         {"global shape model", {"shape.pca"}, [&](const std::string& folder) {
              return global.SaveToFile((folder + "/shape.pca").c_str());
          }}});
}

// PdeAt is compared with a central difference of the energy with step 0.001 in each element.
TEST(ShapePCA, ShapeForceIsMinusFiveTimesTheEnergyGradient)
{
    TempDir dir;
    OVQ_ShapePCASvd m;
    AddPlaneSamples(m);
    m.EstimatePCAComponents(2);
    ASSERT_TRUE(m.SaveToFile(dir.File("m.rec").c_str()));  // builds the residual operator
    // Only after the save does the residual operator hold entries.
    ASSERT_GT(m.ResidualOperator().NumSparse(), 0);

    const VectorZo<double> x = Shape(1.5, -0.7, 0.8);
    m.ComputeEnergy(x);
    std::vector<double> force(kDim);
    for (int j = 0; j < kDim; ++j)
        force[j] = m.PdeAt(j);
    // Outside the plane the residual gradient is (I - P)(x - mean) = 0.8 w.
    EXPECT_NEAR(m.ResidualGradient().Data(5), 0.8, 1e-6);
    const double h = 1e-3;
    for (int j = 0; j < kDim; ++j) {
        VectorZo<double> up(x), down(x);
        up(j) += h;
        down(j) -= h;
        // The energy is quadratic, so the central difference matches the gradient up to rounding.
        const double gradient = (m.ComputeEnergy(up) - m.ComputeEnergy(down)) / (2 * h);
        EXPECT_NEAR(force[j], -5 * gradient, 1e-3) << "element " << j;
    }
}

// Starting off the plane, TestSteepestDescent must end below one percent of the starting energy.
TEST(ShapePCA, SteepestDescentLowersTheEnergy)
{
    TempDir dir;
    OVQ_ShapePCASvd m;
    AddPlaneSamples(m);
    m.EstimatePCAComponents(2);
    m.SaveToFile(dir.File("m.rec").c_str());
    const VectorZo<double> start = Shape(4, 3, 2);
    const double before = m.ComputeEnergy(start);
    const VectorZo<double> end = m.TestSteepestDescent(start);
    ASSERT_EQ(end.size(), kDim);
    const double after = m.ComputeEnergy(end);
    EXPECT_LT(after, 0.01 * before);
    // The part outside the plane shrinks by 0.9 per step.
    EXPECT_NEAR(end.Data(5) - Mean()[5], 2 * std::pow(0.9, 100), 1e-4);
}

// A model of length 3 with one component e0: mean (1, 2, 3), spread 2, residual operator
// C C^T - I = diag(0, -1, -1).
Packer FixtureRecord()
{
    // Mean, components and spreads as matrices, the vector length, then the operator's entry
    // count, rows, columns and values.
    Packer p;
    p.matrix(3, 1, {1, 2, 3}).matrix(3, 1, {1, 0, 0}).matrix(1, 1, {2}).i32(3);
    p.i32(2).i32(1).i32(2).i32(1).i32(2).f32(-1.0f).f32(-1.0f);
    return p;
}

TEST(ShapePCA, RecordLayoutByteForByte)
{
    TempDir dir;
    WriteBytes(dir.File("fixture.rec"), FixtureRecord().bytes);
    OVQ_ShapePCA m;
    ASSERT_TRUE(m.LoadFromFile(dir.File("fixture.rec").c_str()));
    EXPECT_EQ(m.VectorSize(), 3);
    ASSERT_EQ(m.NumPCAComponents(), 1);
    EXPECT_EQ(m.Mean().Data(2), 3.0);
    EXPECT_EQ(m.Sigma().Data(0), 2.0);
    ASSERT_EQ(m.ResidualOperator().NumSparse(), 2);
    // Entries are (1, 1) and (2, 2): the second's row is 2, the first's value -1.
    EXPECT_EQ(m.ResidualOperator().Row(1), 2);
    EXPECT_EQ(m.ResidualOperator().Value(0), -1.0f);
    ASSERT_TRUE(m.SaveToFile(dir.File("again.rec").c_str()));
    EXPECT_EQ(ReadBytes(dir.File("again.rec")), FixtureRecord().bytes);

    // The writer rebuilds the operator from the components, whatever the file held.
    Packer noOperator;
    // The same record with an operator of zero entries.
    noOperator.matrix(3, 1, {1, 2, 3}).matrix(3, 1, {1, 0, 0}).matrix(1, 1, {2}).i32(3).i32(0);
    WriteBytes(dir.File("bare.rec"), noOperator.bytes);
    OVQ_ShapePCA bare;
    ASSERT_TRUE(bare.LoadFromFile(dir.File("bare.rec").c_str()));
    EXPECT_EQ(bare.ResidualOperator().NumSparse(), 0);
    ASSERT_TRUE(bare.SaveToFile(dir.File("rebuilt.rec").c_str()));
    EXPECT_EQ(ReadBytes(dir.File("rebuilt.rec")), FixtureRecord().bytes);
}

TEST(ShapePCA, EstimatedModelSurvivesWriteReadWrite)
{
    TempDir dir;
    OVQ_ShapePCASvd m;
    AddPlaneSamples(m);
    m.EstimatePCAComponents(2);
    ASSERT_TRUE(m.SaveToFile(dir.File("a.rec").c_str()));
    OVQ_ShapePCASvd read;
    ASSERT_TRUE(read.LoadFromFile(dir.File("a.rec").c_str()));
    EXPECT_EQ(read.VectorSize(), kDim);
    for (int j = 0; j < kDim; ++j) {
        EXPECT_EQ(read.Mean().Data(j), m.Mean().Data(j));
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(read.Components().Data(j, i), m.Components().Data(j, i));
    }
    EXPECT_EQ(read.Sigma().Data(1), m.Sigma().Data(1));
    // Only entries above 0.001 in magnitude, and all of them.
    int expected = 0;
    for (int j = 0; j < kDim; ++j)
        for (int k = 0; k < kDim; ++k) {
            double s = 0;
            for (int l = 0; l < 2; ++l)
                s += m.Components().Data(k, l) * m.Components().Data(j, l);
            expected += std::fabs(s - (j == k)) > 0.001 ? 1 : 0;
        }
    EXPECT_EQ(read.ResidualOperator().NumSparse(), expected);
    for (int e = 0; e < read.ResidualOperator().NumSparse(); ++e)
        EXPECT_GT(std::fabs(read.ResidualOperator().Value(e)), 0.001f);
    ASSERT_TRUE(read.SaveToFile(dir.File("b.rec").c_str()));
    EXPECT_EQ(ReadBytes(dir.File("a.rec")), ReadBytes(dir.File("b.rec")));
}

// Reading with << consumes exactly one record and leaves the stream at the next byte.
TEST(ShapePCA, StreamReaderStopsAtTheEndOfTheRecord)
{
    TempDir dir;
    Packer p = FixtureRecord();
    p.i32(424242);
    WriteBytes(dir.File("two.rec"), p.bytes);
    std::ifstream in(dir.File("two.rec"), std::ios::binary);
    OVQ_ShapePCA m;
    m << in;
    ASSERT_TRUE(in.good());
    int32_t next = 0;
    in.read(reinterpret_cast<char*>(&next), 4);
    EXPECT_EQ(next, 424242);
    // A file holding more than one record is not a record file.
    OVQ_ShapePCA whole;
    // LoadFromFile wants the file to end with the record.
    EXPECT_FALSE(whole.LoadFromFile(dir.File("two.rec").c_str()));
}

TEST(ShapePCA, ReaderRefusesInconsistentRecords)
{
    struct Case
    {
        const char* what;
        Packer bytes;
    };
    // Appends an empty operator, an entry count of 0.
    const auto op = [](Packer& p) { return p.i32(0); };
    std::vector<Case> cases;
    {
        Packer p;
        p.matrix(1, 3, {1, 2, 3}).matrix(3, 1, {1, 0, 0}).matrix(1, 1, {2}).i32(3);
        cases.push_back({"mean as a row", op(p)});
    }
    {
        Packer p;
        p.matrix(3, 1, {1, 2, 3}).matrix(2, 1, {1, 0}).matrix(1, 1, {2}).i32(3);
        cases.push_back({"components of another length", op(p)});
    }
    {
        Packer p;
        p.matrix(3, 1, {1, 2, 3}).matrix(3, 1, {1, 0, 0}).matrix(2, 1, {2, 2}).i32(3);
        cases.push_back({"two spreads for one component", op(p)});
    }
    {
        Packer p;
        // Length 4 while the mean has 3 elements.
        p.matrix(3, 1, {1, 2, 3}).matrix(3, 1, {1, 0, 0}).matrix(1, 1, {2}).i32(4);
        cases.push_back({"length beyond the mean", op(p)});
    }
    {
        Packer p;
        p.matrix(0, 0, {}).matrix(0, 0, {}).matrix(0, 0, {}).i32(-1);
        cases.push_back({"negative length", op(p)});
    }
    {
        Packer p;
        p.matrix(3, 1, {1, 2, 3}).matrix(3, 1, {1, 0, 0}).matrix(1, 1, {2}).i32(3);
        // One entry at row 3, past the last row 2.
        p.i32(1).i32(3).i32(0).f32(1.0f);
        cases.push_back({"operator row outside the length", p});
    }
    {
        Packer p;
        p.matrix(3, 1, {1, 2, 3}).matrix(3, 1, {1, 0, 0}).matrix(1, 1, {2}).i32(3);
        // Claims 1000 entries in a file far too short for them.
        p.i32(1000).i32(0).i32(0).f32(1.0f);
        cases.push_back({"operator larger than the file", p});
    }
    {
        Packer p;
        // After the mean, two ints 3 and 2^30 stand where the components begin, claiming more data
        // than follows.
        p.matrix(3, 1, {1, 2, 3}).i32(3).i32(1 << 30);
        cases.push_back({"components larger than the file", p});
    }
    {
        Packer p = FixtureRecord();
        p.i32(0);
        cases.push_back({"trailing bytes", p});
    }
    const std::vector<uint8_t> fixture = FixtureRecord().bytes;
    // Placeholders: the loop swaps each for the next prefix of the fixture, 0 to size - 1 bytes.
    for (size_t n = 0; n < fixture.size(); ++n)
        cases.push_back({"truncated", Packer()});

    TempDir dir;
    WriteBytes(dir.File("good.rec"), fixture);
    OVQ_ShapePCA m;
    // A good model loads first, so each failed load can be checked against it.
    ASSERT_TRUE(m.LoadFromFile(dir.File("good.rec").c_str()));
    size_t prefix = 0;
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = c.bytes.bytes;
        if (std::string(c.what) == "truncated")
            bytes.assign(fixture.begin(), fixture.begin() + static_cast<std::ptrdiff_t>(prefix++));
        SCOPED_TRACE(std::string(c.what) + " " + std::to_string(bytes.size()));
        WriteBytes(dir.File("bad.rec"), bytes);
        EXPECT_FALSE(m.LoadFromFile(dir.File("bad.rec").c_str()));
        EXPECT_EQ(m.VectorSize(), 3);
        EXPECT_EQ(m.NumPCAComponents(), 1);
        EXPECT_EQ(m.Mean().Data(1), 2.0);
        EXPECT_EQ(m.ResidualOperator().NumSparse(), 2);
    }
    EXPECT_FALSE(m.LoadFromFile(dir.File("missing.rec").c_str()));
}

}  // namespace

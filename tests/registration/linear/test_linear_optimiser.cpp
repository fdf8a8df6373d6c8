// The linear optimiser and its helpers: RGL_sdpred, RGL_uvrm (derivatives against central
// differences), the cubic-voxel zoom, and RGL_align's schedule, convergence rules, directions,
// reports and failures, driven by a scripted cost function.
#include "LinearTestSupport.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <cfloat>
#include <cctype>
#include <cstring>
#include <string>

using lineartest::ModelArrays;
using lineartest::ModelCase;
using lineartest::Volume;
using lineartest::WorstError;

namespace {

// ---------------------------------------------------------------------------------------------
// RGL_sdpred

TEST(Sdpred, IsGradientStepPlusHalfCurvature)
{
    // The matrix is given as its lower triangle: only h[0][0], h[1][0] and h[1][1] are set, and
    // h[1][0] serves for both off-diagonal terms, as the expected 16 shows.
    double** h = RGL_tritrix2(2);
    h[0][0] = 4.0;
    h[1][0] = 1.0;
    h[1][1] = 2.0;
    const double delta[2] = {1.0, 2.0};
    // The expected result is 1 + 8 = 9: minus_gradient dotted with delta is -3 + 2 = -1, which is
    // negated to 1, plus half of 16.
    const double minus_gradient[2] = {-3.0, 1.0};
    // g.delta = 3 - 2, delta' H delta = 4 + 2*2 + 8.
    EXPECT_DOUBLE_EQ(RGL_sdpred(delta, minus_gradient, h, 2), 1.0 + 0.5 * 16.0);
    // With n = 0 no terms are summed, so the prediction is exactly 0.
    EXPECT_EQ(RGL_sdpred(delta, minus_gradient, h, 0), 0.0);
    RGL_free_2(h);
}

// ---------------------------------------------------------------------------------------------
// RGL_uvrm

const RGL_Key_info kStandard = lineartest::description(30, 28, 20, 1.0, 1.2, 1.5);
// This file's own pair of descriptions; like the model tests', they differ in every dimension and
// size.
const RGL_Key_info kReslice = lineartest::description(32, 26, 22, 1.1, 0.9, 2.0);

// Forward model and reverse matrix at p.
struct Reverse
{
    explicit Reverse(unsigned int n) : forward(n), reverse(n) {}
    // compute evaluates the model with reslice before standard, then hands the forward arrays to
    // RGL_uvrm, which takes standard before reslice. It returns RGL_uvrm's code, which every test
    // but the singular one requires to be 0.
    RGL_Error compute(const ModelCase& c, const std::vector<double>& p, bool zooming)
    {
        c.model(p.data(), forward.e, forward.de, forward.ee, &kReslice, &kStandard, zooming);
        return RGL_uvrm(c.parameters, forward.e, reverse.e, forward.de, reverse.de, forward.ee,
                        reverse.ee, zooming, &kStandard, &kReslice);
    }
    ModelArrays forward;
    ModelArrays reverse;
};

class ReverseDerivatives : public ::testing::TestWithParam<std::tuple<size_t, bool>>
{};

TEST_P(ReverseDerivatives, MatchCentralDifferences)
{
    const ModelCase c = lineartest::model_cases()[std::get<0>(GetParam())];
    const bool zooming = std::get<1>(GetParam());
    const unsigned int n = c.parameters;
    std::mt19937 rng(4321 + n);
    const double h = 1e-6;
    for (int draw = 0; draw < 3; ++draw) {
        const std::vector<double> p = lineartest::random_parameters(c, rng);
        // Three separate objects, so the perturbed inverses never share arrays with the one under
        // test.
        Reverse at(n), plus(n), minus(n);
        ASSERT_EQ(at.compute(c, p, zooming), 0);
        WorstError first, second;
        for (unsigned int k = 0; k < n; ++k) {
            std::vector<double> pp = p, pm = p;
            pp[k] += h;
            pm[k] -= h;
            ASSERT_EQ(plus.compute(c, pp, zooming), 0);
            ASSERT_EQ(minus.compute(c, pm, zooming), 0);
            for (int m = 0; m < 4; ++m)
                for (int q = 0; q < 4; ++q) {
                    // The reverse matrix is differenced in p itself, so this checks the whole
                    // chain from the model derivatives through the inversion.
                    first.add(at.reverse.de[m][q][k],
                              (plus.reverse.e[m][q] - minus.reverse.e[m][q]) / (2 * h));
                    for (unsigned int l = 0; l <= k; ++l)
                        second.add(
                            at.reverse.ee[m][q][k][l],
                            (plus.reverse.de[m][q][l] - minus.reverse.de[m][q][l]) / (2 * h));
                }
        }
        EXPECT_LT(first.worst, 1e-6) << c.name << " draw " << draw;
        EXPECT_LT(second.worst, 1e-6) << c.name << " draw " << draw;
        // After inversion the weight corner of the reverse matrix is exactly 1.
        EXPECT_EQ(at.reverse.e[3][3], 1.0);
    }
}

// er undone from cubic-voxel units is proportional to the inverse of ef.
TEST_P(ReverseDerivatives, IsTheNormalisedInverse)
{
    const ModelCase c = lineartest::model_cases()[std::get<0>(GetParam())];
    const bool zooming = std::get<1>(GetParam());
    Reverse r(c.parameters);
    ASSERT_EQ(r.compute(c, c.typical, zooming), 0);
    // unit gives an axis size over the smallest size in the description, and 1 for the weight
    // axis. For kReslice (1.1, 0.9, 2.0) that is about 1.222, 1, 2.222 and 1.
    auto unit = [](const RGL_Key_info& s, int a) {
        const double m = std::min(std::min(s.x_size, s.y_size), s.z_size);
        const double size[4] = {s.x_size, s.y_size, s.z_size, m};
        return size[a] / m;
    };
    double product[4][4];
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) {
            double sum = 0.0;
            for (int k = 0; k < 4; ++k) {
                double rev = r.reverse.e[k][i];
                // With zooming, row k of the reverse matrix is scaled by the reslice unit and
                // column i by the standard unit, undoing the cubic-voxel scaling before the
                // product.
                if (zooming)
                    rev *= unit(kReslice, k) * unit(kStandard, i);
                sum += r.forward.e[j][k] * rev;
            }
            product[j][i] = sum;
        }
    // Dividing by product[3][3] removes any overall factor, so only proportionality to the
    // identity is required.
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(product[j][i] / product[3][3], i == j ? 1.0 : 0.0, 1e-12)
                << c.name << " " << j << "," << i;
}

std::string reverse_case_name(const ::testing::TestParamInfo<std::tuple<size_t, bool>>& info)
{
    return std::string(lineartest::model_cases()[std::get<0>(info.param)].name) +
           (std::get<1>(info.param) ? "_zooming" : "_stored");
}

INSTANTIATE_TEST_SUITE_P(AllModels, ReverseDerivatives,
                         ::testing::Combine(::testing::Range<size_t>(0, 10), ::testing::Bool()),
                         reverse_case_name);

TEST(Uvrm, SingularForwardMatrixIsRefusedAndLeavesTheOutputAlone)
{
    // A zero matrix apart from the weight corner cannot be inverted; reverse is filled with 5 so
    // that any write to reverse.e shows.
    ModelArrays forward(12), reverse(12);
    forward.fill(0.0);
    forward.e[3][3] = 1.0;
    reverse.fill(5.0);
    EXPECT_EQ(RGL_uvrm(12, forward.e, reverse.e, forward.de, reverse.de, forward.ee, reverse.ee, 0,
                       &kStandard, &kReslice),
              RGL_SINGULAR_GAEL_ERROR);
    for (int m = 0; m < 4; ++m)
        for (int q = 0; q < 4; ++q)
            EXPECT_EQ(reverse.e[m][q], 5.0);
}

// ---------------------------------------------------------------------------------------------
// Cubic-voxel zoom

TEST(Zoom, DescriptionOnlyWithoutAVolume)
{
    // With sizes 1, 1, 3 the smallest is 1, so z grows to (60 - 1) * 3 + 1 = 178 voxels while x
    // and y keep 256. The second call gives (10 - 1) * 3 + 1 = 28 in x. With a null volume only
    // the description is filled and null is returned.
    const RGL_Key_info stats = lineartest::description(256, 256, 60, 1.0, 1.0, 3.0);
    RGL_Key_info zoomed{};
    RGL_Error errcode = -1;
    EXPECT_EQ(RGL_zoom(nullptr, &stats, &zoomed, &errcode), nullptr);
    EXPECT_EQ(errcode, 0);
    EXPECT_EQ(zoomed.bits, 16u);
    EXPECT_EQ(zoomed.x_dim, 256u);
    EXPECT_EQ(zoomed.y_dim, 256u);
    EXPECT_EQ(zoomed.z_dim, 178u);
    EXPECT_EQ(zoomed.z_size, 1.0);
    const RGL_Key_info ten = lineartest::description(10, 4, 4, 3.0, 1.0, 1.0);
    RGL_zoom(nullptr, &ten, &zoomed, &errcode);
    EXPECT_EQ(zoomed.x_dim, 28u);
}

TEST(Zoom, CubicVolumeIsCopiedVoxelForVoxel)
{
    // The z size 1.20005 differs from x and y by 5e-5, yet the volume is treated as cubic: the
    // description comes back byte for byte and the voxels are identical.
    Volume v(5, 4, 3, 1.2, 1.2, 1.20005);
    std::mt19937 rng(3);
    // Random 16-bit values, so an identical copy cannot match by coincidence.
    v.set([&](unsigned, unsigned, unsigned) { return rng() % 65536; });
    RGL_Key_info zoomed{};
    RGL_Error errcode = -1;
    RGL_Pixels*** copy = RGL_zoom(v.pixels, &v.info, &zoomed, &errcode);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(errcode, 0);
    EXPECT_EQ(std::memcmp(&zoomed, &v.info, sizeof zoomed), 0);
    EXPECT_TRUE(RGL_identical(copy, &zoomed, v.pixels, &v.info));
    RGL_free_vol3(copy);
}

// Voxel sizes 2, 2, 1: the in-plane zoom resamples x and y to 1 and keeps the planes; each new
// voxel holds the trilinear value at half its index, rounded.
TEST(Zoom, InPlaneZoomUsesTheSmallestSizeIncludingZ)
{
    Volume v(3, 3, 2, 2.0, 2.0, 1.0);
    // The ramp is linear in each index, so trilinear values at half indices are exact: 100 * i/2 +
    // 10 * j/2 = 50 i + 5 j. x and y grow from 3 to (3 - 1) * 2 + 1 = 5, and z, already 1 mm,
    // keeps its 2 planes.
    v.set([](unsigned i, unsigned j, unsigned k) { return 100 * i + 10 * j + 1000 * k; });
    RGL_Key_info zoomed{};
    RGL_Error errcode = -1;
    RGL_Pixels*** out = RGL_zoom2D(v.pixels, &v.info, &zoomed, &errcode);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(errcode, 0);
    EXPECT_EQ(zoomed.x_dim, 5u);
    EXPECT_EQ(zoomed.y_dim, 5u);
    EXPECT_EQ(zoomed.z_dim, 2u);
    EXPECT_EQ(zoomed.x_size, 1.0);
    EXPECT_EQ(zoomed.z_size, 1.0);
    for (unsigned k = 0; k < 2; ++k)
        for (unsigned j = 0; j < 5; ++j)
            for (unsigned i = 0; i < 5; ++i)
                EXPECT_EQ(out[k][j][i], static_cast<RGL_Pixels>(50 * i + 5 * j + 1000 * k));
    RGL_free_vol3(out);
    // The 3-D zoom of the same volume keeps z (already the smallest) and resamples x, y alike.
    RGL_Pixels*** out3 = RGL_zoom(v.pixels, &v.info, &zoomed, &errcode);
    ASSERT_NE(out3, nullptr);
    EXPECT_EQ(zoomed.x_dim, 5u);
    EXPECT_EQ(zoomed.z_dim, 2u);
    RGL_free_vol3(out3);
}

TEST(Zoom, ReslicerFailuresArePassedOn)
{
    Volume v(3, 3, 2, 2.0, 2.0, 1.0);
    RGL_Key_info empty = v.info;
    // A zero y dimension makes the resampling fail: RGL_zoom2D returns null, sets errcode and
    // prints its message on stdout, which is captured so it can be checked.
    empty.y_dim = 0;
    RGL_Key_info zoomed{};
    RGL_Error errcode = 0;
    testing::internal::CaptureStdout();
    EXPECT_EQ(RGL_zoom2D(v.pixels, &empty, &zoomed, &errcode), nullptr);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(errcode, RGL_VOLUME_ZERO_DIM_ERROR);
    EXPECT_THAT(out, testing::HasSubstr("Invalid volume dimension"));
}

// ---------------------------------------------------------------------------------------------
// RGL_align with a scripted cost function

// What the scripted cost function saw in one call.
struct CostCall
{
    // The interval passed in this call; AlignCall::intervals reads these back to recover the level
    // schedule.
    unsigned int samplefactor;
    bool forward;
    // AlignCall::run gives 150 for the standard side and 250 for the reslice side, so this shows
    // which volume was sampled.
    RGL_Pixels threshold;
    RGL_Pixels max_value;
    unsigned int partitions;
    unsigned int sampled_x_dim;
    // True when the count argument is non-null; the reverse-mode test expects it when memory is
    // set.
    bool work_arrays;
};

// Cost function under test control: a quadratic in the 12 affine matrix entries (exactly
// minimised by one Newton step of the 12-parameter model) plus (scale - 2)^2 when asked, or a
// scripted sequence of values with a fixed gradient and identity Hessian.
struct ScriptedCost
{
    std::vector<CostCall> calls;
    // Entry a is matrix element e[a % 4][a / 4], column by column; for example target[3] = 0.7 is
    // e[3][0], in the translation row.
    double target[12] = {1.1, 0.05, -0.02, 0.7, -0.03, 0.95, 0.04, -0.4, 0.02, 0.01, 1.05, 0.3};
    // A weight of -1 turns the quadratic into a negative definite one for the Hessian tests.
    double weight = 1.0;
    bool with_scale = false;
    bool fail_forward = false;
    bool fail_reverse = false;
    std::vector<double> script;  // when not empty: the values returned in turn (last repeats)
};
// The cost function's signature carries no context argument, so its state lives here, and
// AlignCall's constructor resets it before each run.
ScriptedCost scripted;

double scripted_cost(const unsigned int n, double** es, double*** des, double**** ees,
                     const unsigned int samplefactor, RGL_Pixels***, const RGL_Key_info*,
                     RGL_Pixels***, const RGL_Key_info* stats5, const RGL_Pixels threshold5,
                     double* dcff, double** ecff, unsigned int* count, double*, double*, double**,
                     double**, double***, double***, const unsigned int partitions,
                     RGL_Pixels max_actual_value, double scale, const RGL_Boolean forward,
                     unsigned int* error)
{
    // Every call is recorded before any failure, so failing calls also count in the tests.
    scripted.calls.push_back({samplefactor, forward != 0, threshold5, max_actual_value, partitions,
                              stats5->x_dim, count != nullptr});
    // A failure adds one to *error and returns 0 without writing dcff or ecff.
    if ((forward && scripted.fail_forward) || (!forward && scripted.fail_reverse)) {
        *error += 1;
        return 0.0;
    }
    // total counts the intensity scale as one extra parameter after the n spatial ones.
    const unsigned int total = n + (scripted.with_scale ? 1 : 0);
    if (!scripted.script.empty()) {
        // The i-th call returns script[i - 1], and calls past the end repeat the last value; with
        // four values, the ninth call returns script[3].
        const size_t index = std::min(scripted.calls.size(), scripted.script.size()) - 1;
        // A gradient of ones and an identity Hessian give the same step every time, so only the
        // scripted values decide progress.
        for (unsigned int j = 0; j < total; ++j) {
            dcff[j] = 1.0;
            for (unsigned int l = 0; l <= j; ++l)
                ecff[j][l] = j == l ? 1.0 : 0.0;
        }
        return scripted.script[index];
    }
    double cost = 0.0;
    // Gradient and lower-triangular Hessian start at zero because the loops below only add to
    // them.
    for (unsigned int j = 0; j < total; ++j) {
        dcff[j] = 0.0;
        for (unsigned int l = 0; l <= j; ++l)
            ecff[j][l] = 0.0;
    }
    for (unsigned int a = 0; a < 12; ++a) {
        const unsigned int m = a % 4, q = a / 4;
        const double r = es[m][q] - scripted.target[a];
        cost += scripted.weight * r * r;
        // These are the exact derivatives of w * r * r: gradient 2 w r de and Hessian 2 w (de de'
        // + r ee), summed over the 12 matrix entries.
        for (unsigned int j = 0; j < n; ++j) {
            dcff[j] += 2 * scripted.weight * r * des[m][q][j];
            for (unsigned int l = 0; l <= j; ++l)
                ecff[j][l] +=
                    2 * scripted.weight * (des[m][q][j] * des[m][q][l] + r * ees[m][q][j][l]);
        }
    }
    // The scale term has gradient 2 (scale - 2) and curvature 2, with no cross terms with the
    // spatial parameters.
    if (scripted.with_scale) {
        const double r = scale - 2.0;
        cost += r * r;
        dcff[n] = 2 * r;
        ecff[n][n] = 2.0;
    }
    return cost;
}

// Arguments of one RGL_align call with the test's defaults.
struct AlignCall
{
    // Two 6 by 5 by 4 volumes with different linear ramps, so they are not identical and RGL_align
    // evaluates the cost.
    Volume standard{6, 5, 4};
    Volume reslice{6, 5, 4};
    // The starting parameters are the identity affine, in the same column order as target.
    std::vector<double> parameters = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    RGL_SpatialModel* model = RGL_uv3D12;
    unsigned int param_int = 12;
    // Dividing 81 by 3 repeatedly gives the levels 81, 27, 9, 3 and 1.
    unsigned int samplefactor = 81, samplefactor2 = 1, sffactor = 3;
    double precision = 1e-8;
    unsigned int iterations = 10, noprogtries = 3;
    RGL_Boolean zooming = 0;
    unsigned int partitions1 = 1, partitions2 = 0;
    RGL_Boolean dynamic1 = 0, dynamic2 = 0;
    unsigned int scales = 0;
    RGL_Boolean memory = 0, posdefreq = 0, verbosity = 0;
    RGL_Error errcode = -1;
    std::string output;

    AlignCall()
    {
        standard.set([](unsigned i, unsigned j, unsigned k) { return 100 + i + 7 * j + 31 * k; });
        reslice.set([](unsigned i, unsigned j, unsigned k) { return 200 + 3 * i + j + 11 * k; });
        // Resets the global state, so one case's script, failures or weight cannot leak into the
        // next.
        scripted = ScriptedCost();
    }

    // Runs RGL_align and returns its matrix as 16 numbers (empty for null), capturing stdout.
    std::vector<double> run()
    {
        testing::internal::CaptureStdout();
        // The spatial count passed leaves out the scale entries at the end of parameters; 150 and
        // 250 are the thresholds that the recorded calls report back.
        double** e = RGL_align(static_cast<unsigned int>(parameters.size()) - scales,
                               parameters.data(), model, param_int, scripted_cost, standard.pixels,
                               nullptr, &standard.info, 150, reslice.pixels, nullptr, &reslice.info,
                               250, samplefactor, samplefactor2, sffactor, precision, iterations,
                               noprogtries, zooming, partitions1, partitions2, dynamic1, dynamic2,
                               scales, 4, 4, memory, posdefreq, verbosity, &errcode);
        // Capture ends before the matrix is read, so output holds only what RGL_align printed.
        output = testing::internal::GetCapturedStdout();
        std::vector<double> matrix;
        if (e != nullptr) {
            for (int m = 0; m < 4; ++m)
                for (int q = 0; q < 4; ++q)
                    matrix.push_back(e[m][q]);
            RGL_free_2(e);
        }
        return matrix;
    }

    std::vector<unsigned int> intervals() const
    {
        std::vector<unsigned int> v;
        for (const CostCall& c : scripted.calls)
            v.push_back(c.samplefactor);
        return v;
    }
};

// Lays target out row by row as e[m][q] at index 4 m + q, with the weight corner 1, in the same
// order as run's matrix.
std::vector<double> target_matrix()
{
    std::vector<double> e(16, 0.0);
    for (unsigned int a = 0; a < 12; ++a)
        e[(a % 4) * 4 + a / 4] = scripted.target[a];
    e[15] = 1.0;
    return e;
}

// Output with the line numbers of the location prefixes masked.
std::string masked(const std::string& output)
{
    // Digits between "align: " and ": " become "#", so "align: 512: text" reads "align: #: text".
    // A prefix not followed by digits and ": " is copied as is, and the scan resumes after it.
    const std::string prefix = "align: ";
    std::string result;
    size_t at = 0;
    for (size_t found; (found = output.find(prefix, at)) != std::string::npos;) {
        size_t digits = found + prefix.size();
        while (digits < output.size() && std::isdigit(static_cast<unsigned char>(output[digits])))
            ++digits;
        result += output.substr(at, found - at) + prefix;
        if (digits > found + prefix.size() && output.compare(digits, 2, ": ") == 0) {
            result += "#: ";
            at = digits + 2;
        } else {
            at = found + prefix.size();
        }
    }
    return result + output.substr(at);
}

// The line that follows `marker` in `text` (empty when the marker is missing).
std::string line_after(const std::string& text, const std::string& marker, size_t from = 0)
{
    const size_t at = text.find(marker, from);
    if (at == std::string::npos)
        return "";
    const size_t start = at + marker.size();
    // When no newline follows, find returns npos and substr takes the rest of the text.
    return text.substr(start, text.find('\n', start) - start);
}

TEST(Align, RunsTheScheduleAndEndsAtTheMinimum)
{
    AlignCall call;
    const std::vector<double> matrix = call.run();
    ASSERT_EQ(call.errcode, 0);
    // One Newton step reaches the minimum; every later evaluation predicts no change.
    EXPECT_THAT(call.intervals(), testing::ElementsAre(81, 81, 27, 9, 3, 1));
    // Level 81 is evaluated twice, at the start and after its step; each later level is evaluated
    // once.
    const std::vector<double> expected = target_matrix();
    for (int k = 0; k < 16; ++k)
        EXPECT_NEAR(matrix[k], expected[k], 1e-12) << k;
    for (int a = 0; a < 12; ++a)
        EXPECT_NEAR(call.parameters[a], scripted.target[a], 1e-12);
    EXPECT_EQ(call.output, "");
    for (const CostCall& c : scripted.calls) {
        EXPECT_TRUE(c.forward);
        EXPECT_EQ(c.threshold, 150);
        // In forward-only mode the maximum passed is 65535, not the volume's own maximum.
        EXPECT_EQ(c.max_value, 65535);
        EXPECT_EQ(c.partitions, 1u);
        EXPECT_FALSE(c.work_arrays);
    }
}

TEST(Align, EqualIntervalsRunOneLevelWhateverTheDivisor)
{
    AlignCall call;
    // sffactor 1 is accepted because the intervals are equal; the single level evaluates before
    // and after its step.
    call.samplefactor = call.samplefactor2 = 5;
    call.sffactor = 1;
    call.run();
    ASSERT_EQ(call.errcode, 0);
    EXPECT_THAT(call.intervals(), testing::ElementsAre(5, 5));
}

TEST(Align, NoLevelWhenTheFirstIntervalIsFiner)
{
    AlignCall call;
    // samplefactor 1 below samplefactor2 4 runs no level, so the result is the starting identity
    // and the report shows DBL_MAX as the cost.
    call.samplefactor = 1;
    call.samplefactor2 = 4;
    call.verbosity = 1;
    const std::vector<double> matrix = call.run();
    ASSERT_EQ(call.errcode, 0);
    EXPECT_TRUE(scripted.calls.empty());
    EXPECT_THAT(matrix, testing::ElementsAre(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1));
    EXPECT_THAT(call.output, testing::EndsWith("\ncost function=1.79769e+308\n"));
}

TEST(Align, IdenticalVolumesGiveTheIdentityWithoutEvaluating)
{
    for (int zooming = 0; zooming < 2; ++zooming) {
        AlignCall call;
        // The same x size and the same ramp make the volumes identical, so RGL_align returns at
        // once and leaves parameters[3] = 5 untouched. With zooming the x entry is the smallest
        // size over the x size, 1 / 2.
        call.standard.info.x_size = call.reslice.info.x_size = 2.0;
        call.reslice.set(
            [](unsigned i, unsigned j, unsigned k) { return 100 + i + 7 * j + 31 * k; });
        call.parameters[3] = 5.0;
        call.zooming = zooming;
        const std::vector<double> matrix = call.run();
        ASSERT_EQ(call.errcode, 0);
        EXPECT_TRUE(scripted.calls.empty());
        const double x = zooming ? 0.5 : 1.0;
        EXPECT_THAT(matrix, testing::ElementsAre(x, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1));
        EXPECT_EQ(call.parameters[3], 5.0);
    }
}

TEST(Align, ZeroIterationsEvaluateOncePerLevelAndTakeNoStep)
{
    AlignCall call;
    // Each of the five levels evaluates once and takes no step, so the parameters keep their
    // starting values.
    call.iterations = 0;
    call.run();
    EXPECT_THAT(call.intervals(), testing::ElementsAre(81, 27, 9, 3, 1));
    EXPECT_EQ(call.parameters[0], 1.0);
    EXPECT_EQ(call.parameters[3], 0.0);
}

// A step whose predicted change is within the precision ends the level unevaluated: the
// parameters go back to the best evaluated ones.
TEST(Align, KeepsTheBestEvaluatedParametersNotTheLastStep)
{
    AlignCall call;
    // With a precision of 1e300 every predicted change is within it, so the single level stops
    // after its first evaluation.
    call.precision = 1e300;
    call.samplefactor = call.samplefactor2 = 1;
    const std::vector<double> start = call.parameters;
    call.run();
    EXPECT_EQ(scripted.calls.size(), 1u);
    EXPECT_EQ(call.parameters, start);
}

TEST(Align, LevelEndsAfterTooManyEvaluationsWithoutProgress)
{
    struct Case
    {
        std::vector<double> script;
        unsigned int noprogtries, iterations;
        size_t evaluations;
    };
    // Traces at precision 0.5: with {5.0, 6.0, 4.0, 7.0} and one try, the calls give 5, then 6
    // (one miss), then 4 (reset), then 7 (one miss), then 7 (two misses), so five calls. The
    // decreasing script instead stops on the iteration limit after 1 + 3 calls.
    const std::vector<Case> cases = {
        {{5.0}, 0, 10, 2},                 // the second, equal value is no progress
        {{5.0}, 2, 10, 4},                 // three evaluations without progress
        {{5.0, 6.0, 4.0, 7.0}, 1, 10, 5},  // progress resets the count
        {{9, 8, 7, 6, 5, 4, 3}, 3, 3, 4},  // the iteration limit: iterations + 1 evaluations
    };
    for (const Case& c : cases) {
        AlignCall call;
        call.samplefactor = call.samplefactor2 = 1;
        call.noprogtries = c.noprogtries;
        call.iterations = c.iterations;
        call.precision = 0.5;
        scripted.script = c.script;
        call.run();
        EXPECT_EQ(scripted.calls.size(), c.evaluations) << c.noprogtries << " " << c.iterations;
    }
}

TEST(Align, SymmetricModeUsesTheSideThatSucceeds)
{
    // With partitions on both sides and the reverse side failing, calls go forward then reverse,
    // and the forward side alone brings the result to target.
    AlignCall call;
    call.partitions2 = 2;
    call.dynamic1 = 1;
    call.dynamic2 = 1;
    scripted.fail_reverse = true;
    const std::vector<double> matrix = call.run();
    ASSERT_EQ(call.errcode, 0);
    const std::vector<double> expected = target_matrix();
    for (int k = 0; k < 16; ++k)
        EXPECT_NEAR(matrix[k], expected[k], 1e-12) << k;
    ASSERT_GE(scripted.calls.size(), 2u);
    const CostCall& forward = scripted.calls[0];
    const CostCall& reverse = scripted.calls[1];
    EXPECT_TRUE(forward.forward);
    EXPECT_FALSE(reverse.forward);
    EXPECT_EQ(forward.threshold, 150);
    EXPECT_EQ(reverse.threshold, 250);
    EXPECT_EQ(forward.partitions, 1u);
    EXPECT_EQ(reverse.partitions, 2u);
    // In symmetric mode each side receives the maximum voxel of the volume it samples.
    EXPECT_EQ(forward.max_value, RGL_maxvoxel(call.standard.pixels, &call.standard.info));
    EXPECT_EQ(reverse.max_value, RGL_maxvoxel(call.reslice.pixels, &call.reslice.info));
}

TEST(Align, BothSidesFailingEndEveryLevelAtTheStart)
{
    AlignCall call;
    call.partitions2 = 1;
    scripted.fail_forward = scripted.fail_reverse = true;
    const std::vector<double> start = call.parameters;
    call.run();
    EXPECT_EQ(call.errcode, 0);
    EXPECT_EQ(call.parameters, start);
    // After both sides fail once at the start of a level, that level ends, so the parameters stay
    // at the start and errcode stays 0.
    EXPECT_EQ(scripted.calls.size(), 10u);  // both sides once on each of five levels
}

TEST(Align, ReverseModeSamplesTheResliceVolume)
{
    AlignCall call;
    // No forward partitions, so only the reslice side is sampled, with threshold 250; setting
    // memory makes RGL_align pass the work arrays.
    call.partitions1 = 0;
    call.partitions2 = 1;
    call.memory = 1;
    call.run();
    ASSERT_EQ(call.errcode, 0);
    ASSERT_FALSE(scripted.calls.empty());
    for (const CostCall& c : scripted.calls) {
        EXPECT_FALSE(c.forward);
        EXPECT_EQ(c.threshold, 250);
        EXPECT_TRUE(c.work_arrays);
    }
}

TEST(Align, OptimisesTheIntensityScaleWithTheSpatialParameters)
{
    AlignCall call;
    // One scale parameter is appended at 1.0; RGL_align still receives 12 spatial parameters, and
    // the scripted cost pulls the scale to 2.
    call.scales = 1;
    call.parameters.push_back(1.0);
    call.verbosity = 1;
    scripted.with_scale = true;
    call.run();
    ASSERT_EQ(call.errcode, 0);
    EXPECT_NEAR(call.parameters[12], 2.0, 1e-12);
    // The verbose reports print the scale: 1 at the start and 2 once optimised.
    EXPECT_THAT(call.output, testing::HasSubstr("scale=1.000000e+00\n\n"));
    EXPECT_THAT(call.output, testing::HasSubstr("scale=2.000000e+00\n\n"));
}

TEST(Align, VerboseReportsFollowTheFixedLayout)
{
    AlignCall call;
    call.samplefactor = call.samplefactor2 = 1;
    call.verbosity = 1;
    call.run();
    const std::string& out = call.output;
    // rfind at position 0 checks that the output begins with the four START rows of the identity
    // followed by the first cost line.
    EXPECT_EQ(out.rfind("START 1.000000e+00 0.000000e+00 0.000000e+00 0.000000e+00 \n"
                        "START 0.000000e+00 1.000000e+00 0.000000e+00 0.000000e+00 \n"
                        "START 0.000000e+00 0.000000e+00 1.000000e+00 0.000000e+00 \n"
                        "START 0.000000e+00 0.000000e+00 0.000000e+00 1.000000e+00 \n\n"
                        "cost function=",
                        0),
              0u);
    // After one iteration, NEW already shows target[0] = 1.1 as its first entry.
    EXPECT_THAT(out,
                testing::HasSubstr("iterations completed: 1 sampling: 1\n\nNEW 1.100000e+00 "));
    const std::string best = "\n\nBEST VALUES AT SAMPLEFACTOR=1:\ncost function=";
    const size_t best_at = out.find(best);
    ASSERT_NE(best_at, std::string::npos);
    // The matrix in the BEST block also starts with 1.1.
    EXPECT_THAT(line_after(out, "\n\nBEST ", best_at + 2), testing::StartsWith("1.100000e+00 "));
    const size_t last = out.rfind("\n\ncost function=");
    ASSERT_NE(last, std::string::npos);
    EXPECT_GT(last, best_at);
    // The final cost line is the last line of the output.
    EXPECT_EQ(out.find('\n', last + 2), out.size() - 1);
}

// A negative definite quadratic: with posdefreq each level ends at its first step, the last
// one with the warning; without, the modified Cholesky step is taken.
TEST(Align, HessianThatIsNotPositiveDefinite)
{
    {
        AlignCall call;
        call.samplefactor = 9;
        call.posdefreq = 1;
        call.verbosity = 0;
        // With posdefreq, each of the levels 9, 3 and 1 evaluates once and ends there; the warning
        // is printed once, even with verbosity 0.
        scripted.weight = -1.0;
        call.run();
        EXPECT_EQ(call.errcode, 0);
        EXPECT_EQ(masked(call.output),
                  "align: #: WARNING: Registration terminated due to a Hessian matrix that was "
                  "not positive definite\nInspection of results is advised\n");
        EXPECT_THAT(call.intervals(), testing::ElementsAre(9, 3, 1));
    }
    {
        AlignCall call;
        call.samplefactor = 9;
        call.posdefreq = 1;
        call.verbosity = 1;
        scripted.weight = -1.0;
        call.run();
        // Verbose mode also reports each move to finer sampling that the Hessian causes.
        EXPECT_THAT(masked(call.output),
                    testing::HasSubstr("align: #: Increasing sampling due to non-positive "
                                       "definite Hessian matrix\n"));
    }
    {
        AlignCall call;
        call.samplefactor = call.samplefactor2 = 1;
        call.iterations = 1;
        call.verbosity = 1;
        // Without posdefreq a step is taken after the modified Cholesky factorization, so one
        // iteration makes two evaluations.
        scripted.weight = -1.0;
        call.run();
        EXPECT_EQ(call.errcode, 0);
        EXPECT_THAT(call.output,
                    testing::HasSubstr("Using revised modified Cholesky factorization\n"));
        EXPECT_EQ(scripted.calls.size(), 2u);
    }
}

// A model that gives a singular matrix.
void singular_model(const double*, double** ef, double*** def, double**** eef, const RGL_Key_info*,
                    const RGL_Key_info*, const RGL_Boolean)
{
    // Zeros everywhere, weight corner included, filled for 12 parameters.
    for (int m = 0; m < 4; ++m)
        for (int q = 0; q < 4; ++q) {
            ef[m][q] = 0.0;
            for (int k = 0; k < 12; ++k) {
                def[m][q][k] = 0.0;
                for (int l = 0; l <= k; ++l)
                    eef[m][q][k][l] = 0.0;
            }
        }
}

TEST(Align, RefusesWhatItCannotRun)
{
    struct Case
    {
        const char* name;
        void (*change)(AlignCall&);
        RGL_Error code;
        const char* message;
    };
    // Each case changes one argument from the defaults; every case must return null, set the
    // listed code and print the listed message with its line number masked.
    const std::vector<Case> cases = {
        {"zero dimension", [](AlignCall& c) { c.reslice.info.z_dim = 0; }, 700,
         "align: #: Files to be aligned cannot have dimensions of zero\n"},
        {"zero samplefactor", [](AlignCall& c) { c.samplefactor = 0; }, 723,
         "align: #: samplefactor cannot be zero\n"},
        {"zero samplefactor2", [](AlignCall& c) { c.samplefactor2 = 0; }, 723,
         "align: #: samplefactor2 cannot be zero\n"},
        {"divisor 1", [](AlignCall& c) { c.sffactor = 1; }, 723,
         "align: #: sffactor must be at least 2 when samplefactor exceeds samplefactor2\n"},
        {"no partitions", [](AlignCall& c) { c.partitions1 = 0; }, 723,
         "align: #: you have not requested any partitions for either file, cannot align "
         "without at least one partition\n"},
        {"singular matrix in reverse mode",
         [](AlignCall& c) {
             // With partitions2 set, the singular matrix ends the run with code 751 and nothing
             // printed.
             c.model = singular_model;
             c.partitions2 = 1;
         },
         751, ""},
    };
    for (const Case& c : cases) {
        AlignCall call;
        c.change(call);
        const std::vector<double> matrix = call.run();
        EXPECT_TRUE(matrix.empty()) << c.name;
        EXPECT_EQ(call.errcode, c.code) << c.name;
        EXPECT_EQ(masked(call.output), c.message) << c.name;
    }
}

}  // namespace

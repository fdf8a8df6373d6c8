// Warp optimiser: stage schedule, stopping rules, best-point bookkeeping, Hessians that are not
// positive definite, failures, and a real registration of an in-plane warp.
#include "tests/registration/RglTestSupport.h"
#include "WarpfitTestSupport.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using warptest::Volume;
using warptest::Warp;

namespace {

// What the stand-in cost function does; one test at a time sets it.
struct FakeCost
{
    enum Mode { quadratic, worsening, indefinite } mode = quadratic;
    std::vector<double> target;  // minimum of the quadratic
    unsigned no_samples_at = 0;  // stride at which no sample counts (0: none)
    bool never_samples = false;
    std::vector<unsigned> strides;  // stride of every evaluation
    // Holds the parameter count of the latest call; the scale is not included in it.
    unsigned parameters_seen = 0;
};
// The cost is passed to RGL_warpfit as a plain function pointer with no user data, so its settings
// live in this global, and SetUp resets it for every test.
FakeCost fake;

// Cost sum_p (x_p - t_p)^2 over the coefficients and the scale (or the other modes).
double fake_cost(unsigned int parameters, double** es, unsigned int samplefactor, RGL_Pixels***,
                 const RGL_Key_info*, RGL_Pixels, RGL_Pixels***, const RGL_Key_info*, RGL_Pixels,
                 RGL_Pixels***, double* dcf, double** ecf, double*, double scale,
                 unsigned int* error, RGL_Pixels***)
{
    // The stride is recorded before the no-sample return, so failed evaluations also appear in
    // strides.
    fake.strides.push_back(samplefactor);
    fake.parameters_seen = parameters;
    // No samples are signalled by bumping *error and returning 0; the optimiser must not treat
    // that 0 as a real cost.
    if (fake.never_samples || samplefactor == fake.no_samples_at) {
        ++*error;
        return 0.0;
    }
    // The scale is one more unknown after the coefficients, so 12 coefficients give 13 unknowns.
    const unsigned unknowns = parameters + 1;
    // With 12 parameters, coeffp is 4, so p = 5 reads es[1][1] and p = 12 reads the scale.
    const unsigned coeffp = parameters / 3;
    double cost = 0.0;
    for (unsigned p = 0; p < unknowns; ++p) {
        const double x = p < parameters ? es[p / coeffp][p % coeffp] : scale;
        const double d = x - fake.target[p];
        cost += d * d;
        // Only the lower triangle of row p is written, so the Hessian is filled as
        // lower-triangular.
        for (unsigned q = 0; q <= p; ++q)
            ecf[p][q] = 0.0;
        switch (fake.mode) {
        // The gradient is 2d and the Hessian is 2I, so a single Newton step lands exactly on the
        // target.
        case FakeCost::quadratic:
            dcf[p] = 2 * d;
            ecf[p][p] = 2.0;
            break;
        // The gradient and Hessian are constant, and the returned cost is the evaluation count, so
        // each later evaluation scores worse than every earlier one.
        case FakeCost::worsening:
            dcf[p] = 1.0;
            ecf[p][p] = 1.0;
            break;
        case FakeCost::indefinite:
            dcf[p] = 2 * d;
            // A diagonal of -2 makes the Hessian negative definite while the gradient still points
            // toward the target.
            ecf[p][p] = -2.0;
            break;
        }
    }
    if (fake.mode == FakeCost::worsening)
        return static_cast<double>(fake.strides.size());
    return cost;
}

// Two different small volumes (identical ones would skip the optimisation).
struct Pair
{
    // Constant values of 100 and 200 make the volumes differ, and fake_cost never reads their
    // voxels.
    Volume standard{6, 5, 4, 100};
    Volume reslice{6, 5, 4, 200};
};

struct FitRun
{
    // RGL_warpfit returns an allocated array of row pointers into the caller's vector; only that
    // array is freed here, never the vector.
    double** es = nullptr;
    // Starts at -1 so it cannot be mistaken for the success code 0.
    RGL_Error code = -1;
    std::string output;
    ~FitRun() { std::free(es); }
};

// One call with order-1 3-D rows (12 coefficients and the scale) in `i`.
void run_fit(FitRun& run, std::vector<double>& i, unsigned sf, unsigned sf2, unsigned sffactor,
             double precision = 1e-6, unsigned iterations = 50, unsigned noprogtries = 2,
             RGL_Boolean posdefreq = 1, RGL_Boolean verbosity = 0, Pair* pair = nullptr)
{
    Pair local;
    Pair& p = pair ? *pair : local;
    testing::internal::CaptureStdout();
    // Thresholds are 0, and the literals 3 and 4 ask for three rows of four coefficients, which is
    // why fake_cost sees 12 parameters.
    run.es = RGL_warpfit(i.data(), fake_cost, p.standard.v, &p.standard.info, 0, p.reslice.v,
                         &p.reslice.info, 0, nullptr, sf, sf2, sffactor, precision, iterations,
                         noprogtries, 3, 4, posdefreq, verbosity, &run.code);
    run.output = testing::internal::GetCapturedStdout();
}

class WarpOptimiser : public testing::Test
{
protected:
    void SetUp() override
    {
        fake = FakeCost{};
        fake.target.resize(13);
        // Targets run -1.0, -0.5, 0.0, ... in steps of 0.5, ending at 5.0 for the scale at p = 12.
        for (unsigned p = 0; p < 13; ++p)
            fake.target[p] = 0.5 * p - 1.0;
        start.assign(13, 0.0);
        // The start is all-zero coefficients with the scale at 1.
        start[12] = 1.0;
    }
    std::vector<double> start;

    // Strides of the first evaluation of each stage, in order.
    static std::vector<unsigned> stages()
    {
        // Consecutive equal strides collapse into one, so evaluations {9, 9, 3, 3, 3} give stages
        // {9, 3}.
        std::vector<unsigned> s;
        for (unsigned sf : fake.strides)
            if (s.empty() || s.back() != sf)
                s.push_back(sf);
        return s;
    }
};

TEST_F(WarpOptimiser, StridesFallByTheDivisorDownToTheFinalStride)
{
    struct Case
    {
        unsigned sf, sf2, sffactor;
        std::vector<unsigned> expected;
    };
    // Each stride is divided by sffactor while it stays at or above sf2: 81, 27, 9 stops because 3
    // < 9; with sf2 = 10, 81 then 27 stops because 9 < 10; when sf equals sf2, any divisor leaves
    // one stage.
    const Case cases[] = {{81, 9, 3, {81, 27, 9}},
                          {81, 10, 3, {81, 27}},
                          {9, 9, 1, {9}},
                          {9, 9, 7, {9}},
                          {100, 1, 10, {100, 10, 1}}};
    for (const Case& c : cases) {
        fake.strides.clear();
        std::vector<double> i = start;
        FitRun run;
        run_fit(run, i, c.sf, c.sf2, c.sffactor);
        ASSERT_NE(run.es, nullptr);
        EXPECT_EQ(stages(), c.expected) << c.sf << " " << c.sf2 << " " << c.sffactor;
    }
}

TEST_F(WarpOptimiser, ConvergesInPlaceAndReturnsRowsIntoTheVector)
{
    std::vector<double> i = start;
    FitRun run;
    // Stride 4 with a final stride of 4 gives a single stage, so convergence depends on the Newton
    // step alone.
    run_fit(run, i, 4, 4, 2);
    ASSERT_NE(run.es, nullptr);
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(fake.parameters_seen, 12u);
    for (unsigned a = 0; a < 3; ++a)
        EXPECT_EQ(run.es[a], i.data() + 4 * a);
    for (unsigned p = 0; p < 13; ++p)
        EXPECT_DOUBLE_EQ(i[p], fake.target[p]) << p;
    EXPECT_EQ(run.output, "");
}

TEST_F(WarpOptimiser, AStepThatIsNeverEvaluatedIsDropped)
{
    // The first step's predicted change is within the precision: the stage ends before the
    // stepped point is evaluated, so the start stays the best point.
    std::vector<double> i = start;
    FitRun run;
    // A precision of 1e9 ends the stage after the first evaluation, as the single recorded stride
    // shows.
    run_fit(run, i, 4, 4, 2, 1e9);
    ASSERT_NE(run.es, nullptr);
    EXPECT_EQ(i, start);
    EXPECT_EQ(fake.strides.size(), 1u);
}

TEST_F(WarpOptimiser, IterationLimitZeroEvaluatesOncePerStageWithoutAStep)
{
    std::vector<double> i = start;
    FitRun run;
    run_fit(run, i, 27, 3, 3, 1e-6, 0);
    ASSERT_NE(run.es, nullptr);
    EXPECT_EQ(i, start);
    // Three stages at strides 27, 9 and 3, each evaluated exactly once with no step taken.
    EXPECT_EQ(fake.strides, (std::vector<unsigned>{27, 9, 3}));
}

TEST_F(WarpOptimiser, EvaluationsWithoutImprovementEndTheStage)
{
    fake.mode = FakeCost::worsening;
    for (unsigned tries : {0u, 2u}) {
        fake.strides.clear();
        std::vector<double> i = start;
        FitRun run;
        run_fit(run, i, 5, 5, 2, 1e-6, 50, tries);
        ASSERT_NE(run.es, nullptr);
        // One stage: the start, the first stepped point, then one evaluation per allowed try
        // without improvement, giving 2 for 0 tries and 4 for 2.
        EXPECT_EQ(fake.strides.size(), tries + 2) << tries;
        EXPECT_EQ(i, start);  // the first evaluation stayed the best
    }
}

TEST_F(WarpOptimiser, AStageWithoutSamplesLeavesItsStartToTheNextStage)
{
    fake.no_samples_at = 9;
    std::vector<double> i = start;
    FitRun run;
    run_fit(run, i, 9, 1, 3);
    ASSERT_NE(run.es, nullptr);
    EXPECT_EQ(stages(), (std::vector<unsigned>{9, 3, 1}));
    // Stride 9 is tried once, and its failure passes the unchanged start on to the stages at 3 and
    // 1.
    EXPECT_EQ(std::count(fake.strides.begin(), fake.strides.end(), 9u), 1);
    // At a later stage the Newton step still reaches target[5] = 0.5 * 5 - 1 = 1.5.
    EXPECT_DOUBLE_EQ(i[5], fake.target[5]);
}

TEST_F(WarpOptimiser, NoSamplesAtAnyStageIsAnError)
{
    fake.never_samples = true;
    std::vector<double> i = start;
    FitRun run;
    run_fit(run, i, 9, 1, 3);
    EXPECT_EQ(run.es, nullptr);
    EXPECT_EQ(run.code, RGL_EMPTY_ROI_ERROR);
    EXPECT_TRUE(rgltest::has_report(run.output, "warpfit",
                                    "No voxels above the thresholds could "
                                    "be compared at any sampling level; "
                                    "no warp was found\n"))
        << run.output;
    // On failure the caller's vector is left untouched.
    EXPECT_EQ(i, start);
}

TEST_F(WarpOptimiser, RefusesZeroDimensionsAndZeroStride)
{
    Pair pair;
    std::vector<double> i = start;
    {
        FitRun run;
        // Strides of 0 are refused as a bad parameter before any evaluation.
        run_fit(run, i, 0, 0, 3, 1e-6, 50, 2, 1, 0, &pair);
        EXPECT_EQ(run.es, nullptr);
        EXPECT_EQ(run.code, RGL_ALIGNWARP_BAD_PARAMETER_ERROR);
        EXPECT_TRUE(rgltest::has_report(run.output, "warpfit", "samplefactor cannot be zero\n"));
    }
    // A zero y dimension in the reslice info gives the zero-dimension error; the value 5 is put
    // back right after the call.
    pair.reslice.info.y_dim = 0;
    FitRun run;
    run_fit(run, i, 9, 9, 3, 1e-6, 50, 2, 1, 0, &pair);
    pair.reslice.info.y_dim = 5;
    EXPECT_EQ(run.es, nullptr);
    EXPECT_EQ(run.code, RGL_VOLUME_ZERO_DIM_ERROR);
    EXPECT_TRUE(rgltest::has_report(run.output, "warpfit",
                                    "Files to be aligned cannot have dimensions of zero\n"));
    EXPECT_TRUE(fake.strides.empty());
}

TEST_F(WarpOptimiser, IdenticalVolumesGiveTheIdentityWithoutEvaluating)
{
    Pair pair;
    // The voxels are copied as one block from v[0][0], count() values long, so both volumes become
    // identical.
    std::memcpy(pair.reslice.v[0][0], pair.standard.v[0][0],
                pair.standard.count() * sizeof(RGL_Pixels));
    std::vector<double> i(13, 7.0);
    FitRun run;
    run_fit(run, i, 9, 1, 3, 1e-6, 50, 2, 1, 1, &pair);
    ASSERT_NE(run.es, nullptr);
    EXPECT_TRUE(fake.strides.empty());
    // With identical volumes the result is the identity, 0 1 0 0 / 0 0 1 0 / 0 0 0 1; the scale
    // slot keeps its start value of 7, and nothing is printed even with verbosity 1.
    const std::vector<double> identity = {0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 7.0};
    EXPECT_EQ(i, identity);
    EXPECT_EQ(run.output, "");
}

TEST_F(WarpOptimiser, HessianThatIsNotPositiveDefinite)
{
    fake.mode = FakeCost::indefinite;
    {
        // Required positive definite: a stage that is not the last ends silently, the last
        // one with the warning.
        std::vector<double> i = start;
        FitRun run;
        // Strides 9 then 3, one evaluation each: the indefinite Hessian ends each stage before any
        // step, so i keeps its start.
        run_fit(run, i, 9, 3, 3);
        ASSERT_NE(run.es, nullptr);
        EXPECT_EQ(i, start);
        EXPECT_EQ(fake.strides, (std::vector<unsigned>{9, 3}));
        const std::string warning =
            "WARNING: Registration terminated due to a Hessian matrix "
            "that was not positive definite\n";
        EXPECT_TRUE(rgltest::has_report(run.output, "warpfit",
                                        warning + "Inspection of results "
                                                  "is advised\n"))
            << run.output;
        EXPECT_EQ(run.output.find("Increasing sampling"), std::string::npos);
    }
    {
        fake.strides.clear();
        std::vector<double> i = start;
        FitRun run;
        // With verbosity on, leaving the non-final stage is announced as "Increasing sampling".
        run_fit(run, i, 9, 3, 3, 1e-6, 50, 2, 1, 1);
        EXPECT_TRUE(rgltest::has_report(run.output, "warpfit",
                                        "Increasing sampling due to non-positive definite Hessian "
                                        "matrix\n"));
    }
    {
        // Allowed: the modified Cholesky step is taken.
        fake.strides.clear();
        std::vector<double> i = start;
        FitRun run;
        // With posdefreq set to 0, the modified Cholesky step is taken, so the single stage at
        // stride 3 evaluates more than once.
        run_fit(run, i, 3, 3, 3, 1e-6, 50, 2, 0, 1);
        ASSERT_NE(run.es, nullptr);
        EXPECT_GT(fake.strides.size(), 1u);
        EXPECT_NE(run.output.find("Using revised modified Cholesky factorization\n"),
                  std::string::npos);
    }
}

TEST_F(WarpOptimiser, VerboseReport)
{
    std::vector<double> i = start;
    FitRun run;
    run_fit(run, i, 4, 4, 2, 1e-6, 50, 2, 1, 1);
    ASSERT_NE(run.es, nullptr);
    const std::string& out = run.output;
    // rfind with position 0 only matches at the very start, so the report must open with the START
    // line of row 0's zero coefficients.
    EXPECT_EQ(out.rfind("START 0.000000e+00 0.000000e+00 0.000000e+00 0.000000e+00 \n", 0), 0u);
    EXPECT_NE(out.find("\nscale=1.000000e+00\n\n"), std::string::npos);
    EXPECT_NE(out.find("iterations completed: 1 sampling: 4 parameters: 13\n"), std::string::npos);
    EXPECT_NE(out.find("\nBEST VALUES AT SAMPLEFACTOR=4:\n"), std::string::npos);
    // The best row 0 equals targets 0 to 3, and "scale=5.000000e+00" is target[12] = 0.5 * 12 - 1.
    EXPECT_NE(out.find("BEST -1.000000e+00 -5.000000e-01 0.000000e+00 5.000000e-01 \n"),
              std::string::npos);
    EXPECT_NE(out.find("scale=5.000000e+00\n\ncost function="), std::string::npos) << out;
}

// A real registration: an in-plane second-order warp of a smooth image is found again.
TEST(WarpOptimiserRegistration, RecoversAnInPlaneSecondOrderWarp)
{
    Volume reslice(40, 36, 2);
    reslice.fill([](double x, double y, double z) {
        // Gaussian blobs on a constant base give intensity gradients in both x and y; the 500 * z
        // term makes the two planes differ.
        return 6000 + 20000 * std::exp(-((x - 15) * (x - 15) + (y - 14) * (y - 14)) / 60.0) +
               15000 * std::exp(-((x - 26) * (x - 26) + (y - 22) * (y - 22)) / 40.0) +
               9000 * std::exp(-((x - 20) * (x - 20)) / 30.0) + 500 * z;
    });
    Warp truth(2, 2);
    truth.identity(0.0);
    // Each row holds terms {1, x, y, x*x, x*y, y*y}, so x' = 3.2 + 0.95x + 0.04y + 0.002x*x and y'
    // = 2.1 - 0.03x + 0.97y + 0.0015y*y.
    truth.rows[0][0] = 3.2;
    truth.rows[0][1] = 0.95;
    truth.rows[0][2] = 0.04;
    truth.rows[0][3] = 0.002;
    truth.rows[1][0] = 2.1;
    truth.rows[1][1] = -0.03;
    truth.rows[1][2] = 0.97;
    truth.rows[1][5] = 0.0015;
    RGL_Key_info standard_info = reslice.info;
    // At (31, 29) the truth gives x' of about 35.7, and at (0, 29) y' of about 31.5, so a 32 x 30
    // standard grid maps inside the 40 x 36 reslice volume.
    standard_info.x_dim = 32;
    standard_info.y_dim = 30;
    RGL_Error code = 0;
    // The standard volume is the reslice image resampled through the truth warp with linear
    // interpolation, so the fit should recover that warp.
    RGL_Pixels*** standard = RGL_r_warp_2D(reslice.v, &reslice.info, &standard_info, truth.es(),
                                           1.0, 2, nullptr, RGL_interp_lin_2D, &code);
    ASSERT_NE(standard, nullptr) << code;

    Warp w(2, 2);
    w.identity(2.5);
    testing::internal::CaptureStdout();
    // Strides 4, 2 and 1 (divisor 2), precision 1e-4, up to 50 iterations per stage, on two rows
    // of w.coeffp coefficients written back into w.values.
    double** rows =
        RGL_warpfit(w.values.data(), RGL_uvderiv2Dwarp, standard, &standard_info, 0, reslice.v,
                    &reslice.info, 0, nullptr, 4, 1, 2, 1e-4, 50, 2, 2, w.coeffp, 1, 0, &code);
    testing::internal::GetCapturedStdout();
    ASSERT_NE(rows, nullptr) << code;
    // Only the returned pointer array is freed; the coefficients stay in w.
    std::free(rows);
    RGL_free_vol3(standard);
    // Mapped positions are compared at twelve grid points instead of raw coefficients, with a
    // tolerance of 0.1 voxel.
    for (double x : {0.0, 10.0, 20.0, 31.0})
        for (double y : {0.0, 15.0, 29.0}) {
            const double t[6] = {1, x, y, x * x, x * y, y * y};
            for (unsigned a = 0; a < 2; ++a) {
                double found = 0, expected = 0;
                for (unsigned n = 0; n < 6; ++n) {
                    found += w.rows[a][n] * t[n];
                    expected += truth.rows[a][n] * t[n];
                }
                EXPECT_NEAR(found, expected, 0.1) << a << " at " << x << ", " << y;
            }
        }
    EXPECT_NEAR(w.scale(), 1.0, 0.01);
}

}  // namespace

// Least-squares cost functions: gradient and Hessian against finite differences of the cost,
// sampling, threshold, bounds, cell rule and failure reporting.
#include "LinearTestSupport.h"

#include <algorithm>
#include <string>

using lineartest::ModelArrays;
using lineartest::Volume;

namespace {

// The interpolated volume holds a polynomial of degree at most one in each coordinate, so
// trilinear (bilinear) interpolation reproduces it exactly and the cost is smooth in the
// parameters: finite differences of the cost then see no cell-boundary kinks. `mixed` adds the
// xy, xz, yz and xyz terms whose mixed second derivatives only the uv members include.
void fill_polynomial(Volume& v, bool mixed, bool in_plane)
{
    v.set([&](unsigned int i, unsigned int j, unsigned int k) {
        const int x = int(i), y = int(j), z = int(k);
        if (in_plane)
            return 2000 + 30 * x + 20 * y + 100 * z + (mixed ? 3 * x * y : 0);
        int value = 3000 + 40 * x + 25 * y + 30 * z;
        if (mixed)
            value += 2 * x * y - 3 * x * z + 2 * y * z + x * y * z;
        return value;
    });
}

void fill_random(Volume& v, unsigned int seed)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> value(500, 4000);
    v.set([&](unsigned int, unsigned int, unsigned int) { return value(rng); });
}

const RGL_Pixels kThreshold = 800;

struct CostCase
{
    const char* name;
    RGL_LinearCost* cost;
    RGL_SpatialModel* model;
    bool in_plane;
    bool interaction;
    std::vector<double> parameters;
    std::vector<double> steps;  // finite-difference step per parameter
};

const std::vector<double> kAffine12 = {1.1,  0.05, -0.04, 1.3,   -0.03, 1.08,
                                       0.05, 1.2,  0.04,  -0.05, 1.1,   1.1};
const std::vector<double> kAffine6 = {1.1, 0.05, 1.3, -0.03, 1.08, 1.2};

std::vector<double> with(std::vector<double> v, std::initializer_list<double> more)
{
    v.insert(v.end(), more);
    return v;
}

std::vector<CostCase> cost_cases()
{
    const std::vector<double> rigid9 = {0.05, -0.04, 0.08, 0.3, -0.2, 0.25, 1.05, 0.97, 1.02};
    const std::vector<double> rigid4 = {0.1, 0.3, -0.2, 1.05};
    std::vector<CostCase> cases;
    for (bool uv : {true, false}) {
        cases.push_back({uv ? "uvLS12_affine" : "qvLS12_affine",
                         uv ? RGL_uvderivsLS12 : RGL_qvderivsLS12, RGL_uv3D12, false, uv, kAffine12,
                         std::vector<double>(12, 1e-4)});
        cases.push_back({uv ? "uvLS12_traditional" : "qvLS12_traditional",
                         uv ? RGL_uvderivsLS12 : RGL_qvderivsLS12, RGL_uv3D9, false, uv, rigid9,
                         std::vector<double>(9, 1e-4)});
        cases.push_back({uv ? "uvLS15" : "qvLS15", uv ? RGL_uvderivsLS15 : RGL_qvderivsLS15,
                         RGL_uv3D15, false, uv, with(kAffine12, {0.002, -0.001, 0.0015}),
                         with(std::vector<double>(12, 1e-4), {1e-5, 1e-5, 1e-5})});
        cases.push_back({uv ? "uvLS6_affine" : "qvLS6_affine",
                         uv ? RGL_uvderivsLS6 : RGL_qvderivsLS6, RGL_uv2D6, true, uv, kAffine6,
                         std::vector<double>(6, 1e-4)});
        cases.push_back({uv ? "uvLS6_rescale" : "qvLS6_rescale",
                         uv ? RGL_uvderivsLS6 : RGL_qvderivsLS6, RGL_uv2D4, true, uv, rigid4,
                         std::vector<double>(4, 1e-4)});
        cases.push_back({uv ? "uvLS8" : "qvLS8", uv ? RGL_uvderivsLS8 : RGL_qvderivsLS8, RGL_uv2D8,
                         true, uv, with(kAffine6, {0.002, -0.001}),
                         with(std::vector<double>(6, 1e-4), {1e-5, 1e-5})});
    }
    return cases;
}

// A cost member with its volumes, evaluated at parameter vectors.
class CostProbe
{
public:
    CostProbe(const CostCase& c, bool mixed_volume)
        : case_(c),
          n_(static_cast<unsigned int>(c.parameters.size())),
          interpolated_(14, 13, c.in_plane ? 4 : 12),
          sampled_(10, 9, c.in_plane ? 4 : 8),
          arrays_(n_),
          gradient_(RGL_matrix1(n_)),
          hessian_(RGL_tritrix2(n_))
    {
        fill_polynomial(interpolated_, mixed_volume, c.in_plane);
        fill_random(sampled_, 77);
    }
    ~CostProbe()
    {
        RGL_free_1(gradient_);
        RGL_free_2(hessian_);
    }

    // Cost alone (no derivatives asked for).
    double cost(const std::vector<double>& p) { return call(p, 0); }
    // Cost with gradient and Hessian.
    double derivatives(const std::vector<double>& p) { return call(p, n_); }
    double gradient(unsigned int j) const { return gradient_[j]; }
    double hessian(unsigned int j, unsigned int l) const
    {
        return j >= l ? hessian_[j][l] : hessian_[l][j];
    }
    unsigned int parameters() const { return n_; }

private:
    double call(const std::vector<double>& p, unsigned int n)
    {
        case_.model(p.data(), arrays_.e, arrays_.de, arrays_.ee, &interpolated_.info,
                    &sampled_.info, 0);
        unsigned int error = 0;
        const double value = case_.cost(
            n, arrays_.e, arrays_.de, arrays_.ee, 1, interpolated_.pixels, &interpolated_.info,
            sampled_.pixels, &sampled_.info, kThreshold, gradient_, hessian_, nullptr, nullptr,
            nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0.0, 1, &error);
        EXPECT_EQ(error, 0u);
        return value;
    }

    CostCase case_;
    unsigned int n_;
    Volume interpolated_;
    Volume sampled_;
    ModelArrays arrays_;
    double* gradient_;
    double** hessian_;
};

class LeastSquaresDerivatives : public ::testing::TestWithParam<size_t>
{};

// The uv members are exact for any volume; the qv members leave out the mixed interpolation
// term, so they match the cost's second differences when that term vanishes (a volume
// without mixed terms) and only their gradient is exact otherwise.
TEST_P(LeastSquaresDerivatives, MatchFiniteDifferencesOfTheCost)
{
    const CostCase c = cost_cases()[GetParam()];
    for (bool mixed_volume : {true, false}) {
        SCOPED_TRACE(mixed_volume ? "volume with mixed terms" : "volume without mixed terms");
        CostProbe probe(c, mixed_volume);
        const unsigned int n = probe.parameters();
        const std::vector<double>& p = c.parameters;
        const double f0 = probe.derivatives(p);
        ASSERT_GT(f0, 0.0);
        std::vector<double> g(n);
        std::vector<std::vector<double>> h(n, std::vector<double>(n));
        for (unsigned int j = 0; j < n; ++j) {
            g[j] = probe.gradient(j);
            for (unsigned int l = 0; l < n; ++l)
                h[j][l] = probe.hessian(j, l);
        }
        auto shifted = [&](unsigned int j, double sj, unsigned int l, double sl) {
            std::vector<double> q = p;
            q[j] += sj * c.steps[j];
            q[l] += sl * c.steps[l];
            return probe.cost(q);
        };
        double worst_gradient = 0.0, worst_hessian = 0.0, largest_gradient = 0.0,
               largest_hessian = 0.0;
        for (unsigned int j = 0; j < n; ++j) {
            const double fd_g = (shifted(j, 1, j, 0) - shifted(j, -1, j, 0)) / (2 * c.steps[j]);
            // Compared relative to the derivative's own scale: the cost times 1/step.
            worst_gradient = std::max(worst_gradient, std::fabs(g[j] - fd_g));
            largest_gradient = std::max(largest_gradient, std::fabs(fd_g));
            for (unsigned int l = 0; l <= j; ++l) {
                const double fd_h = (shifted(j, 1, l, 1) - shifted(j, 1, l, -1) -
                                     shifted(j, -1, l, 1) + shifted(j, -1, l, -1)) /
                                    (4 * c.steps[j] * c.steps[l]);
                largest_hessian = std::max(largest_hessian, std::fabs(fd_h));
                if (c.interaction || !mixed_volume)
                    worst_hessian = std::max(worst_hessian, std::fabs(h[j][l] - fd_h));
            }
        }
        EXPECT_LT(worst_gradient, 1e-6 * largest_gradient) << c.name;
        EXPECT_LT(worst_hessian, 1e-4 * largest_hessian) << c.name;
    }
}

std::string cost_case_name(const ::testing::TestParamInfo<size_t>& info)
{
    return cost_cases()[info.param].name;
}

INSTANTIATE_TEST_SUITE_P(AllMembers, LeastSquaresDerivatives,
                         ::testing::Range<size_t>(0, cost_cases().size()), cost_case_name);

// With the mixed terms present the qv Hessian really differs from the uv Hessian, while the
// cost and gradient agree exactly.
TEST(LeastSquares, InteractionChangesOnlyTheHessian)
{
    const std::vector<CostCase> cases = cost_cases();
    const CostCase& uv = cases[0];
    const CostCase& qv = cases[6];
    ASSERT_TRUE(uv.interaction);
    ASSERT_FALSE(qv.interaction);
    CostProbe with_interaction(uv, true), without(qv, true);
    EXPECT_EQ(with_interaction.derivatives(uv.parameters), without.derivatives(qv.parameters));
    double largest_difference = 0.0;
    for (unsigned int j = 0; j < 12; ++j) {
        EXPECT_EQ(with_interaction.gradient(j), without.gradient(j));
        for (unsigned int l = 0; l <= j; ++l)
            largest_difference =
                std::max(largest_difference,
                         std::fabs(with_interaction.hessian(j, l) - without.hessian(j, l)));
    }
    EXPECT_GT(largest_difference, 1.0);
}

// Runs a member on explicit volumes with the direct model of the given parameters.
struct DirectCall
{
    RGL_LinearCost* cost = RGL_uvderivsLS12;
    RGL_SpatialModel* model = RGL_uv3D12;
    unsigned int parameters = 12;
    unsigned int samplefactor = 1;
    RGL_Pixels threshold = 0;
    unsigned int error = 0;
    std::vector<double> gradient;

    double run(const std::vector<double>& p, Volume& interpolated, Volume& sampled)
    {
        ModelArrays a(parameters);
        model(p.data(), a.e, a.de, a.ee, &interpolated.info, &sampled.info, 0);
        double* g = RGL_matrix1(parameters);
        double** h = RGL_tritrix2(parameters);
        for (unsigned int k = 0; k < parameters; ++k)
            g[k] = -1.0;
        const double value =
            cost(parameters, a.e, a.de, a.ee, samplefactor, interpolated.pixels, &interpolated.info,
                 sampled.pixels, &sampled.info, threshold, g, h, nullptr, nullptr, nullptr, nullptr,
                 nullptr, nullptr, nullptr, 0, 0, 0.0, 1, &error);
        gradient.assign(g, g + parameters);
        RGL_free_1(g);
        RGL_free_2(h);
        return value;
    }
};

std::vector<double> identity12()
{
    return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
}

std::vector<double> translated12(double dx)
{
    std::vector<double> p = identity12();
    p[3] = dx;
    return p;
}

TEST(LeastSquares, VoxelAtTheThresholdIsNotUsed)
{
    Volume interpolated(4, 4, 4), sampled(2, 2, 2);
    interpolated.set([](unsigned, unsigned, unsigned) { return 50; });
    sampled.set([](unsigned i, unsigned j, unsigned k) { return i + j + k == 0 ? 101 : 100; });
    DirectCall call;
    call.threshold = 100;
    EXPECT_DOUBLE_EQ(call.run(identity12(), interpolated, sampled), 51.0 * 51.0);
    EXPECT_EQ(call.error, 0u);
    call.threshold = 101;
    EXPECT_EQ(call.run(identity12(), interpolated, sampled), 0.0);
    EXPECT_EQ(call.error, 1u);
    EXPECT_EQ(call.gradient[0], -1.0) << "outputs left alone on failure";
    EXPECT_EQ(call.run(identity12(), interpolated, sampled), 0.0);
    EXPECT_EQ(call.error, 2u) << "the counter is incremented, not set";
}

// Last index: cell [max1 - 1, max1] with weight 1 on the upper corner; a whole number below
// it: cell [x, x + 1], so the derivative is the forward difference; beyond: skipped.
TEST(LeastSquares, CellRuleAtWholeNumbersAndTheUpperBound)
{
    Volume interpolated(6, 2, 2), sampled(1, 1, 1);
    interpolated.set([](unsigned i, unsigned, unsigned) { return 10 * i * i; });
    sampled.set([](unsigned, unsigned, unsigned) { return 1; });
    DirectCall call;
    // x = 3: value 90, forward difference 160 - 90.
    EXPECT_DOUBLE_EQ(call.run(translated12(3.0), interpolated, sampled), 89.0 * 89.0);
    EXPECT_DOUBLE_EQ(call.gradient[3], 2.0 * 89.0 * 70.0);
    // x = 5 = max1: value 250, difference 250 - 160.
    EXPECT_DOUBLE_EQ(call.run(translated12(5.0), interpolated, sampled), 249.0 * 249.0);
    EXPECT_DOUBLE_EQ(call.gradient[3], 2.0 * 249.0 * 90.0);
    EXPECT_DOUBLE_EQ(call.run(translated12(0.0), interpolated, sampled), 1.0);
    EXPECT_EQ(call.error, 0u);
    call.run(translated12(5.0 + 1e-9), interpolated, sampled);
    call.run(translated12(-1e-9), interpolated, sampled);
    EXPECT_EQ(call.error, 2u);
}

// Stride 3 over rows of 4 voxels examines r = 0, 3, 6: (0,0), (3,0), (2,1).
TEST(LeastSquares, SamplesEverySamplefactorthVoxelInStorageOrder)
{
    Volume interpolated(4, 2, 2), sampled(4, 2, 1);
    interpolated.set([](unsigned, unsigned, unsigned) { return 0; });
    sampled.set([](unsigned i, unsigned j, unsigned) { return 1 + i + 4 * j; });
    DirectCall call;
    call.samplefactor = 3;
    EXPECT_DOUBLE_EQ(call.run(identity12(), interpolated, sampled), (1.0 + 16.0 + 49.0) / 3.0);
    call.samplefactor = 100;
    EXPECT_DOUBLE_EQ(call.run(identity12(), interpolated, sampled), 1.0);
}

// A perspective matrix with t = 0 gives an infinite coordinate (0 numerator: not a number) at
// voxel (1, 0, 0); neither indexes the volume and, being the only voxel, the call fails.
TEST(LeastSquares, InfiniteAndNotANumberCoordinatesAreOutside)
{
    Volume interpolated(4, 4, 4), sampled(2, 1, 1);
    interpolated.set([](unsigned i, unsigned, unsigned) { return 100 * i; });
    sampled.set([](unsigned i, unsigned, unsigned) { return i == 1 ? 500 : 0; });
    DirectCall call;
    call.cost = RGL_uvderivsLS15;
    call.model = RGL_uv3D15;
    call.parameters = 15;
    for (double numerator_constant : {-1.0, 0.0}) {
        std::vector<double> p = with(identity12(), {-1.0, 0.0, 0.0});
        p[3] = numerator_constant;  // x numerator = 1 + es[3][0] at i = 1
        p[7] = 1.0;                 // y and z numerators nonzero: infinite
        p[11] = 1.0;
        call.run(p, interpolated, sampled);
    }
    EXPECT_EQ(call.error, 2u);
}

TEST(LeastSquares, VolumesTooThinToInterpolateAreRefused)
{
    Volume sampled(3, 3, 3);
    sampled.set([](unsigned, unsigned, unsigned) { return 1000; });
    for (const std::vector<unsigned>& dims :
         {std::vector<unsigned>{1, 4, 4}, {4, 1, 4}, {4, 4, 1}}) {
        Volume interpolated(dims[0], dims[1], dims[2]);
        DirectCall call;
        call.run(identity12(), interpolated, sampled);
        EXPECT_EQ(call.error, 1u) << dims[0] << "x" << dims[1] << "x" << dims[2];
    }
    // In-plane: a single plane is fine when the sampled volume has one too; fewer planes in
    // the interpolated volume than in the sampled one are refused.
    DirectCall plane;
    plane.cost = RGL_uvderivsLS6;
    plane.model = RGL_uv2D6;
    plane.parameters = 6;
    Volume one_plane(4, 4, 1), single(3, 3, 1);
    single.set([](unsigned, unsigned, unsigned) { return 1000; });
    plane.run({1, 0, 0, 0, 1, 0}, one_plane, single);
    EXPECT_EQ(plane.error, 0u);
    plane.run({1, 0, 0, 0, 1, 0}, one_plane, sampled);
    EXPECT_EQ(plane.error, 1u);
}

TEST(LeastSquares, CostAloneReadsNoDerivativeArrays)
{
    Volume interpolated(4, 4, 4), sampled(3, 3, 3);
    interpolated.set([](unsigned i, unsigned, unsigned) { return 100 * i; });
    sampled.set([](unsigned, unsigned, unsigned) { return 90; });
    ModelArrays a(12);
    const std::vector<double> p = identity12();
    RGL_uv3D12(p.data(), a.e, a.de, a.ee, &interpolated.info, &sampled.info, 0);
    unsigned int error = 0;
    const double value =
        RGL_uvderivsLS12(0, a.e, nullptr, nullptr, 1, interpolated.pixels, &interpolated.info,
                         sampled.pixels, &sampled.info, 0, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0.0, 1, &error);
    EXPECT_EQ(error, 0u);
    EXPECT_DOUBLE_EQ(value, (90.0 * 90 + 10.0 * 10 + 110.0 * 110) / 3.0);
}

TEST(LeastSquares, IdenticalVolumesUnderTheIdentityCostNothing)
{
    Volume interpolated(6, 5, 4), sampled(6, 5, 4);
    fill_random(interpolated, 5);
    fill_random(sampled, 5);
    for (RGL_LinearCost* cost : {RGL_uvderivsLS12, RGL_qvderivsLS12}) {
        DirectCall call;
        call.cost = cost;
        EXPECT_EQ(call.run(identity12(), interpolated, sampled), 0.0);
        for (double g : call.gradient)
            EXPECT_EQ(g, 0.0);
    }
}

// In-plane members compare plane k with plane k whatever the in-plane transformation.
TEST(LeastSquares, InPlaneMembersStayInTheirPlane)
{
    Volume interpolated(8, 8, 3), sampled(5, 5, 3);
    interpolated.set([](unsigned, unsigned, unsigned k) { return 100 * k; });
    sampled.set([](unsigned, unsigned, unsigned k) { return 100 * k + 10; });
    DirectCall call;
    call.cost = RGL_uvderivsLS8;
    call.model = RGL_uv2D8;
    call.parameters = 8;
    EXPECT_DOUBLE_EQ(call.run({1.1, 0.1, 1.0, -0.1, 0.9, 1.5, 0.01, 0.0}, interpolated, sampled),
                     100.0);
    EXPECT_EQ(call.error, 0u);
}

}  // namespace

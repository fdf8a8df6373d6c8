// Warp cost functions: derivatives against finite differences, the moment sums against the
// plain per-entry accumulation, and the sampling, cell, threshold and exclusion rules.
#include "warp/warp_cost.h"
#include "WarpfitTestSupport.h"

#include <algorithm>
#include <cstring>
#include <limits>

using warptest::call_cost;
using warptest::CostResult;
using warptest::Volume;
using warptest::Warp;

namespace {

struct Member
{
    const char* name;
    RGL_WarpCost* fn;
    unsigned coord;
    // Set for the members whose Hessian is checked against differences of the gradient. The q
    // members drop the residual times the mixed derivatives, so their Hessian is not that
    // derivative.
    bool interaction;
    bool lesion;
};

// The eight entries are indexed by the Range(0, 8) parameter below.
const Member kMembers[] = {
    {"uv3D", RGL_uvderiv3Dwarp, 3, true, false},
    {"uv3Dlesion", RGL_uvderiv3Dlesion_warp, 3, true, true},
    {"qv3D", RGL_qvderiv3Dwarp, 3, false, false},
    {"qv3Dlesion", RGL_qvderiv3Dlesion_warp, 3, false, true},
    {"uv2D", RGL_uvderiv2Dwarp, 2, true, false},
    {"uv2Dlesion", RGL_uvderiv2Dlesion_warp, 2, true, true},
    {"qv2D", RGL_qvderiv2Dwarp, 2, false, false},
    {"qv2Dlesion", RGL_qvderiv2Dlesion_warp, 2, false, true},
};

// Largest value of term t over a grid of the given dimensions.
double largest_term(unsigned coord, unsigned t, const RGL_Key_info& grid)
{
    // power[t][axis] holds the exponent of each axis in term t. Over a 10 x 9 x 8 grid the x2 term
    // reaches 9^2 = 81.
    const rgl_warpcost::TermExponents& ex = rgl_warpcost::exponents(coord);
    const double top[3] = {grid.x_dim - 1.0, grid.y_dim - 1.0, grid.z_dim - 1.0};
    double v = 1.0;
    for (int axis = 0; axis < 3; ++axis)
        v *= std::pow(top[axis], ex.power[t][axis]);
    // The floor of 1 keeps the constant term, and any term on an axis of one voxel, from shrinking
    // the step or budget divisions.
    return std::max(v, 1.0);
}

// The identity shifted by half a voxel plus small terms of every degree: every position stays
// at least 0.3 voxel from a cell boundary, so small steps never change a sample's cell.
Warp interior_warp(unsigned coord, unsigned order, const RGL_Key_info& grid, std::mt19937& rng)
{
    Warp w(coord, order);
    // Offset 0.5 puts each standard voxel in the middle of a reslice cell.
    w.identity(0.5);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    // No term can add more than budget over the grid, so all coeffp - 1 perturbed terms together
    // move a position by less than 0.15. The fractional part therefore stays within 0.35 to 0.65.
    const double budget = 0.15 / w.coeffp;
    for (unsigned a = 0; a < coord; ++a)
        for (unsigned n = 1; n < w.coeffp; ++n)
            w.rows[a][n] += budget * u(rng) / largest_term(coord, n, grid);
    w.scale() = 0.9;
    return w;
}

// Step of parameter p that moves no position by more than 1e-3 voxel.
double step_for(const Warp& w, unsigned p, const RGL_Key_info& grid)
{
    // The last parameter is the intensity scale, which moves no position; it gets a fixed step.
    if (p == w.parameters())
        return 1e-4;
    return 1e-3 / largest_term(w.coord, p % w.coeffp, grid);
}

void nudge(Warp& w, unsigned p, double h)
{
    // values holds the rows back to back and then the scale, so index p reaches row p / coeffp,
    // term p % coeffp, or the scale when p equals parameters().
    w.values[p] += h;
}

// Largest |a - b| relative to the largest |b|.
double normwise_difference(const std::vector<double>& a, const std::vector<double>& b)
{
    double diff = 0.0, scale = 0.0;
    for (size_t n = 0; n < a.size(); ++n) {
        diff = std::max(diff, std::fabs(a[n] - b[n]));
        scale = std::max(scale, std::fabs(b[n]));
    }
    return diff / scale;
}

struct Fixture
{
    // The standard grid is smaller than the reslice grid, so positions up to 9.65 stay inside the
    // 13 x 12 x 11 reslice.
    Volume standard{10, 9, 8};
    Volume reslice{13, 12, 11};
    Volume lesion{13, 12, 11};
    // A fixed seed makes the random volumes and warps the same on every run.
    std::mt19937 rng{12345};
    Fixture()
    {
        standard.fill_random(rng, 2000, 50000);
        reslice.fill_random(rng, 1000, 60000);
        // A few lesion voxels, so that the lesion members leave samples out.
        for (int n = 0; n < 6; ++n)
            lesion.at(2 + n, 3 + n % 4, 1 + n) = 1;
    }
};

class WarpCostDerivatives : public testing::TestWithParam<std::tuple<int, unsigned>>
{};

// Central differences are exact up to rounding here: within one cell the cost is a quadratic
// function of any single coefficient (trilinear interpolation is linear along each axis), and
// every gradient entry at most quadratic.
TEST_P(WarpCostDerivatives, GradientAndHessianMatchFiniteDifferences)
{
    const Member& m = kMembers[std::get<0>(GetParam())];
    const unsigned order = std::get<1>(GetParam());
    Fixture f;
    Warp w = interior_warp(m.coord, order, f.standard.info, f.rng);
    RGL_Pixels*** lesion = m.lesion ? f.lesion.v : nullptr;
    const CostResult at = call_cost(m.fn, w, 5, f.reslice, 0, f.standard, 0, lesion);
    ASSERT_EQ(at.error, 0u);
    ASSERT_GT(at.cost, 0.0);
    const unsigned unknowns = w.parameters() + 1;
    ASSERT_EQ(at.gradient.size(), unknowns);

    std::vector<double> fd_gradient(unknowns);
    std::vector<double> fd_hessian(at.hessian.size());
    for (unsigned p = 0; p < unknowns; ++p) {
        const double h = step_for(w, p, f.standard.info);
        // The Warp copy rebuilds its row pointers into its own values, so nudging plus or minus
        // never changes w.
        Warp plus = w, minus = w;
        nudge(plus, p, h);
        nudge(minus, p, -h);
        const CostResult up = call_cost(m.fn, plus, 5, f.reslice, 0, f.standard, 0, lesion);
        const CostResult down = call_cost(m.fn, minus, 5, f.reslice, 0, f.standard, 0, lesion);
        ASSERT_EQ(up.error + down.error, 0u);
        fd_gradient[p] = (up.cost - down.cost) / (2 * h);
        for (unsigned q = p; q < unknowns; ++q)
            fd_hessian[size_t(q) * (q + 1) / 2 + p] = (up.gradient[q] - down.gradient[q]) / (2 * h);
    }
    // Relative to each entry's own scale: the step times the entry is a cost change.
    for (unsigned p = 0; p < unknowns; ++p) {
        // The second term is the gradient that would change the cost by 1e-6 of itself over one
        // step. It keeps entries near zero from being held to a relative bound that rounding alone
        // would break.
        const double scale =
            std::fabs(at.gradient[p]) + 1e-6 * at.cost / step_for(w, p, f.standard.info);
        EXPECT_NEAR(fd_gradient[p], at.gradient[p], 1e-6 * scale) << m.name << " parameter " << p;
    }
    if (!m.interaction)
        return;
    for (unsigned p = 0; p < unknowns; ++p)
        for (unsigned q = 0; q <= p; ++q) {
            const double hp = step_for(w, p, f.standard.info), hq = step_for(w, q, f.standard.info);
            // The Hessian's floor scales with the product of the two steps, for the same reason.
            const double scale = std::fabs(at.h(p, q)) + 1e-6 * at.cost / (hp * hq);
            EXPECT_NEAR(fd_hessian[size_t(p) * (p + 1) / 2 + q], at.h(p, q), 1e-6 * scale)
                << m.name << " entry " << p << ", " << q;
        }
}

// Eight members times orders 1 to 3 gives 24 cases, named like uv3D_order2.
INSTANTIATE_TEST_SUITE_P(MembersAndOrders, WarpCostDerivatives,
                         testing::Combine(testing::Range(0, 8), testing::Values(1u, 2u, 3u)),
                         [](const testing::TestParamInfo<std::tuple<int, unsigned>>& testInfo) {
                             return std::string(kMembers[std::get<0>(testInfo.param)].name) +
                                    "_order" + std::to_string(std::get<1>(testInfo.param));
                         });

// The q members drop only the residual times the mixed derivatives: same cost, gradient and
// diagonal blocks, different cross-coordinate blocks.
TEST(WarpCost, InteractionTermsChangeOnlyCrossCoordinateBlocks)
{
    for (unsigned coord : {3u, 2u}) {
        Fixture f;
        Warp w = interior_warp(coord, 2, f.standard.info, f.rng);
        const CostResult uv = call_cost(coord == 3 ? RGL_uvderiv3Dwarp : RGL_uvderiv2Dwarp, w, 3,
                                        f.reslice, 0, f.standard, 0);
        const CostResult q = call_cost(coord == 3 ? RGL_qvderiv3Dwarp : RGL_qvderiv2Dwarp, w, 3,
                                       f.reslice, 0, f.standard, 0);
        // Dropping the interaction term may only touch the Hessian, so cost and gradient must be
        // bit-identical.
        EXPECT_EQ(uv.cost, q.cost);
        EXPECT_EQ(uv.gradient, q.gradient);
        const unsigned P = w.coeffp, unknowns = w.parameters() + 1;
        unsigned differing = 0;
        for (unsigned p = 0; p < unknowns; ++p)
            for (unsigned c = 0; c <= p; ++c) {
                // Cross means a coefficient row p and column c that belong to different
                // coordinates. With P = 10, p = 15 and c = 3 lie in blocks 1 and 0. Rows of the
                // scale parameter are never cross.
                const bool cross = p < coord * P && p / P != c / P;
                if (!cross)
                    EXPECT_EQ(uv.h(p, c), q.h(p, c)) << p << ", " << c;
                else if (uv.h(p, c) != q.h(p, c))
                    ++differing;
            }
        // At least one cross entry must differ, so the test would notice if both members computed
        // the same Hessian.
        EXPECT_GT(differing, 0u);
    }
}

// The production moment sums against the plain per-entry accumulation, up to order 6 in 3-D
// and order 12 in 2-D, with strides that put one or many samples in a row.
TEST(WarpCost, MomentSumsAgreeWithPlainAccumulation)
{
    using namespace rgl_warpcost;
    struct Case
    {
        unsigned coord, order, samplefactor;
    };
    // The strides range from 1 (every standard voxel) to 97, which leaves only a handful of the
    // 720 standard voxels.
    const Case cases[] = {{3, 1, 1}, {3, 2, 4}, {3, 3, 7},  {3, 4, 13}, {3, 5, 3}, {3, 6, 97},
                          {2, 1, 2}, {2, 3, 5}, {2, 6, 11}, {2, 9, 3},  {2, 12, 1}};
    for (const Case& c : cases) {
        Fixture f;
        Warp w = interior_warp(c.coord, c.order, f.standard.info, f.rng);
        const unsigned unknowns = w.parameters() + 1;
        std::vector<double> fast_g(unknowns), plain_g(unknowns), dx(w.coeffp);
        double** fast_h = RGL_tritrix2(unknowns);
        double** plain_h = RGL_tritrix2(unknowns);
        const CostCall call = {
            w.parameters(),   w.es(), c.samplefactor, f.reslice.v, &f.reslice.info, 0, f.standard.v,
            &f.standard.info, 0,      f.lesion.v,     nullptr,     w.scale()};
        unsigned error = 0;
        double fast = 0, plain = 0;
        if (c.coord == 3) {
            fast = evaluate<3, true, true, MomentAccumulator<3>>(call, fast_g.data(), fast_h,
                                                                 dx.data(), &error);
            plain = evaluate<3, true, true, PlainAccumulator<3>>(call, plain_g.data(), plain_h,
                                                                 dx.data(), &error);
        } else {
            fast = evaluate<2, true, true, MomentAccumulator<2>>(call, fast_g.data(), fast_h,
                                                                 dx.data(), &error);
            plain = evaluate<2, true, true, PlainAccumulator<2>>(call, plain_g.data(), plain_h,
                                                                 dx.data(), &error);
        }
        ASSERT_EQ(error, 0u);
        // The cost itself must match exactly; only the gradient and Hessian sums may differ by
        // rounding.
        EXPECT_EQ(fast, plain);
        const size_t entries = size_t(unknowns) * (unknowns + 1) / 2;
        const std::vector<double> fh(fast_h[0], fast_h[0] + entries);
        const std::vector<double> ph(plain_h[0], plain_h[0] + entries);
        EXPECT_LT(normwise_difference(fast_g, plain_g), 1e-9) << c.coord << "-D order " << c.order;
        // Entry by entry, each against its own magnitude where it is not a cancellation.
        double worst = 0.0;
        for (size_t e = 0; e < entries; ++e)
            worst = std::max(worst, std::fabs(fh[e] - ph[e]) / std::max(std::fabs(ph[e]), 1e-300));
        EXPECT_LT(worst, 1e-9) << c.coord << "-D order " << c.order;
        RGL_free_2(fast_h);
        RGL_free_2(plain_h);
    }
}

TEST(WarpCost, OrderFollowsParameterCount)
{
    using rgl_warpcost::order_for;
    // Each limit is 3 times the 3-D term count: order 1 needs 3 x 4 = 12 parameters, order 2 needs
    // 3 x 10 = 30.
    const unsigned limits3D[] = {12, 30, 60, 105, 168, 252, 360, 495, 660, 858, 1092, 1365};
    for (unsigned n = 0; n < 12; ++n) {
        EXPECT_EQ(order_for(limits3D[n], 3), n + 1);
        EXPECT_EQ(order_for(2 * RGL_warp_term_count(n + 1, 2), 2), n + 1);
    }
    // One parameter below a limit gives the order beneath it: 1364 < 1365, 29 < 30, 181 < 2 x 91
    // and 11 < 2 x 6. Counts past the order-12 limit stay at 12.
    EXPECT_EQ(order_for(1364, 3), 11u);
    EXPECT_EQ(order_for(29, 3), 1u);
    EXPECT_EQ(order_for(181, 2), 11u);
    EXPECT_EQ(order_for(11, 2), 1u);
    EXPECT_EQ(order_for(5000, 3), 12u);
}

// One standard voxel mapped by a constant warp to a chosen reslice position.
CostResult single_sample(unsigned coord, const double* position, Volume& reslice,
                         RGL_Pixels standard_value = 30000, RGL_Pixels threshold5 = 0,
                         RGL_Pixels threshold2 = 0, RGL_Pixels*** lesion = nullptr,
                         RGL_WarpCost* member = nullptr)
{
    // One standard voxel and stride 1 make exactly one sample, so error 0 means it was counted and
    // 1 that it was not.
    Volume standard(1, 1, 1, standard_value);
    Warp w(coord, 1);
    for (unsigned a = 0; a < coord; ++a)
        w.rows[a][0] = position[a];
    if (member == nullptr)
        member = coord == 3 ? RGL_uvderiv3Dwarp : RGL_uvderiv2Dwarp;
    return call_cost(member, w, 1, reslice, threshold2, standard, threshold5, lesion);
}

// A reslice volume whose value along x is 100 * (x + 1)^2, constant along y and z.
void quadratic_in_x(Volume& v)
{
    // Values 1600 at x = 3, 2500 at x = 4, 8100 at x = 8 and 10000 at x = 9.
    v.fill([](double x, double, double) { return 100.0 * (x + 1) * (x + 1); });
}

TEST(WarpCost, WholeNumberPositionsUseTheCellAboveExceptAtTheLastVoxel)
{
    Volume reslice(10, 4, 4);
    quadratic_in_x(reslice);
    const double at3[3] = {3.0, 1.0, 1.0};
    // A standard value of 0 makes the residual equal to the interpolated reslice value at scale 1.
    CostResult r = single_sample(3, at3, reslice, 0);
    // R = 1600 (voxel 3 alone), gradient = 2 R * dR/dx * term, dR/dx = 2500 - 1600.
    EXPECT_DOUBLE_EQ(r.cost, 1600.0 * 1600.0);
    EXPECT_DOUBLE_EQ(r.gradient[0], 2 * 1600.0 * 900.0);
    const double at_last[3] = {9.0, 1.0, 1.0};
    r = single_sample(3, at_last, reslice, 0);
    EXPECT_DOUBLE_EQ(r.cost, 10000.0 * 10000.0);
    // At x = 9 there is no cell above, so the slope comes from the cell below: 10000 - 8100 =
    // 1900.
    EXPECT_DOUBLE_EQ(r.gradient[0], 2 * 10000.0 * (10000.0 - 8100.0));
    const double at_last2D[2] = {9.0, 3.0};
    r = single_sample(2, at_last2D, reslice, 0);
    EXPECT_DOUBLE_EQ(r.gradient[0], 2 * 10000.0 * (10000.0 - 8100.0));
}

TEST(WarpCost, PositionsOutsideAreNotCountedAndTheBoundsAreInclusive)
{
    Volume reslice(10, 6, 5, 20000);
    struct Case
    {
        double x, y, z;
        bool counted;
    };
    // The last voxel on each axis (9, 5, 4) counts; 1e-12 below zero or 1e-11 past dim - 1 does
    // not.
    const double below = -1e-12, above = 1e-12;
    const Case cases[] = {{0, 0, 0, true},          {9, 5, 4, true},
                          {below, 2, 2, false},     {9 + above * 10, 2, 2, false},
                          {2, 5 + 1e-11, 2, false}, {2, 2, 4 + 1e-11, false},
                          {2, 2, below, false},     {-1e9, 2, 2, false},
                          {1e300, 2, 2, false}};
    for (const Case& c : cases) {
        const double p3[3] = {c.x, c.y, c.z};
        EXPECT_EQ(single_sample(3, p3, reslice).error, c.counted ? 0u : 1u)
            << c.x << " " << c.y << " " << c.z;
        const double p2[2] = {c.x, c.y};
        // The 2-D warp has no z coordinate, so cases that are outside only in z are skipped there.
        if (c.z >= 0 && c.z <= 4) {
            EXPECT_EQ(single_sample(2, p2, reslice).error, c.counted ? 0u : 1u)
                << c.x << " " << c.y;
        }
    }
}

TEST(WarpCost, NotANumberAndInfiniteCoefficientsCountNoSample)
{
    Volume reslice(8, 8, 8, 20000);
    // Infinities, NaN and a huge negative value are all expected to leave the sample out, with
    // cost, gradient and Hessian left at zero.
    for (double bad : {std::numeric_limits<double>::quiet_NaN(),
                       std::numeric_limits<double>::infinity(), -1e308}) {
        for (unsigned coord : {3u, 2u}) {
            const double p[3] = {bad, 2, 2};
            const CostResult r = single_sample(coord, p, reslice);
            EXPECT_EQ(r.error, 1u);
            EXPECT_EQ(r.cost, 0.0);
            for (double g : r.gradient)
                EXPECT_EQ(g, 0.0);
            for (double h : r.hessian)
                EXPECT_EQ(h, 0.0);
        }
    }
}

TEST(WarpCost, ResliceAxesOfOneVoxelCountNoSample)
{
    const double origin[3] = {0, 0, 0};
    for (unsigned axis = 0; axis < 3; ++axis) {
        // With one voxel along an axis there is no cell, so even position 0 on that axis is not
        // counted.
        Volume reslice(axis == 0 ? 1 : 5, axis == 1 ? 1 : 5, axis == 2 ? 1 : 5, 20000);
        EXPECT_EQ(single_sample(3, origin, reslice).error, 1u) << axis;
        // In-plane warps interpolate x and y only: one plane is enough.
        EXPECT_EQ(single_sample(2, origin, reslice).error, axis == 2 ? 0u : 1u) << axis;
    }
}

TEST(WarpCost, ThresholdsKeepASampleOnlyWhenOneValueLiesAbove)
{
    Volume reslice(4, 4, 4, 100);
    const double p[3] = {1.5, 1.5, 1.5};
    // Argument order is the standard value, then threshold5, then threshold2. With everything at
    // 100 nothing lies strictly above, so the sample is dropped; a standard value of 101 keeps it.
    EXPECT_EQ(single_sample(3, p, reslice, 100, 100, 100).error, 1u);
    EXPECT_EQ(single_sample(3, p, reslice, 101, 100, 100).error, 0u);
    EXPECT_EQ(single_sample(2, p, reslice, 100, 100, 100).error, 1u);
    // At 1.5 the 3-D cell spans voxels 1 to 2 on every axis, while the 2-D cell spans x and y in
    // plane 0 only.
    reslice.at(2, 2, 2) = 101;  // one corner of the 3-D cell, outside plane 0 of the 2-D one
    EXPECT_EQ(single_sample(3, p, reslice, 100, 100, 100).error, 0u);
    EXPECT_EQ(single_sample(2, p, reslice, 100, 100, 100).error, 1u);
    reslice.at(2, 1, 0) = 101;
    EXPECT_EQ(single_sample(2, p, reslice, 100, 100, 100).error, 0u);
}

TEST(WarpCost, OneLesionCornerExcludesTheSampleInTheLesionMembersOnly)
{
    Volume reslice(4, 4, 4, 30000);
    Volume lesion(4, 4, 4, 0);
    lesion.at(2, 2, 1) = 1;  // upper corner of the 3-D cell at (1.5, 1.5, 0.5)
    const double p[3] = {1.5, 1.5, 0.5};
    // The 3-D cell at (1.5, 1.5, 0.5) has z corners 0 and 1, so (2, 2, 1) is one of its corners.
    EXPECT_EQ(single_sample(3, p, reslice, 30000, 0, 0, lesion.v, RGL_uvderiv3Dlesion_warp).error,
              1u);
    EXPECT_EQ(single_sample(3, p, reslice, 30000, 0, 0, lesion.v, RGL_qvderiv3Dlesion_warp).error,
              1u);
    EXPECT_EQ(single_sample(3, p, reslice, 30000, 0, 0, lesion.v, RGL_uvderiv3Dwarp).error, 0u);
    // The 2-D cell lies in plane 0, which holds no lesion voxel.
    EXPECT_EQ(single_sample(2, p, reslice, 30000, 0, 0, lesion.v, RGL_uvderiv2Dlesion_warp).error,
              0u);
    // (1, 2, 0) is a corner of the 2-D cell in plane 0, so now the 2-D lesion members drop the
    // sample too.
    lesion.at(1, 2, 0) = 1;
    EXPECT_EQ(single_sample(2, p, reslice, 30000, 0, 0, lesion.v, RGL_qvderiv2Dlesion_warp).error,
              1u);
    EXPECT_EQ(single_sample(2, p, reslice, 30000, 0, 0, lesion.v, RGL_uvderiv2Dwarp).error, 0u);
}

TEST(WarpCost, IdentityWarpOnIdenticalVolumesHasZeroCostAndGradient)
{
    std::mt19937 rng(7);
    Volume a(9, 8, 7), b(9, 8, 7), no_lesion(9, 8, 7, 0);
    a.fill_random(rng, 0, 65535);
    // The copy relies on all voxels lying contiguously from v[0][0], as the fill loops of Volume
    // do.
    std::memcpy(b.v[0][0], a.v[0][0], a.count() * sizeof(RGL_Pixels));
    for (const Member& m : kMembers) {
        Warp w(m.coord, 2);
        // Identity rows map every standard voxel onto the same reslice voxel, so every residual is
        // 0 and no derivative can be nonzero.
        w.identity();
        const CostResult r = call_cost(m.fn, w, 2, a, 0, b, 0, no_lesion.v);
        EXPECT_EQ(r.error, 0u);
        EXPECT_EQ(r.cost, 0.0) << m.name;
        for (double g : r.gradient)
            EXPECT_EQ(g, 0.0) << m.name;
    }
}

TEST(WarpCost, LargeStrideSamplesVoxelZeroOnly)
{
    std::mt19937 rng(3);
    Volume standard(5, 4, 3), reslice(5, 4, 3);
    standard.fill_random(rng, 1000, 9000);
    reslice.fill_random(rng, 1000, 9000);
    Warp w(3, 1);
    w.identity();
    // With scale 1 and an identity warp, voxel 0 gives residual reslice minus standard at (0, 0,
    // 0).
    const double expected = std::pow(double(reslice.at(0, 0, 0)) - standard.at(0, 0, 0), 2);
    // 60 is the 5 x 4 x 3 voxel count, so a stride of 60 or more reaches voxel 0 only.
    for (unsigned sf : {60u, 61u, 1000u})
        EXPECT_DOUBLE_EQ(call_cost(RGL_uvderiv3Dwarp, w, sf, reslice, 0, standard, 0).cost,
                         expected);
}

TEST(WarpCost, StandardMaskKeepsSamplesToItsNonzeroVoxels)
{
    std::mt19937 rng(5);
    Volume standard(6, 5, 4), reslice(6, 5, 4), mask(6, 5, 4, 0);
    standard.fill_random(rng, 1000, 9000);
    reslice.fill_random(rng, 1000, 9000);
    Warp w(3, 1);
    // Offset 0.25 puts the sample off the grid, so the gradient and Hessian compared below are not
    // trivially zero.
    w.identity(0.25);
    const CostResult voxel0 = call_cost(RGL_uvderiv3Dwarp, w, 1000, reslice, 0, standard, 0);
    // An all-zero mask admits no sample.
    EXPECT_EQ(call_cost(RGL_uvderiv3Dwarp, w, 1, reslice, 0, standard, 0, nullptr, mask.v).error,
              1u);
    mask.at(0, 0, 0) = 1;
    // With only mask voxel 0 set, stride 1 must match the unmasked stride-1000 run, which also
    // samples voxel 0 alone.
    const CostResult masked =
        call_cost(RGL_uvderiv3Dwarp, w, 1, reslice, 0, standard, 0, nullptr, mask.v);
    EXPECT_EQ(masked.cost, voxel0.cost);
    EXPECT_EQ(masked.gradient, voxel0.gradient);
    EXPECT_EQ(masked.hessian, voxel0.hessian);
}

// In-plane warps compare plane k with plane k only, whatever the coefficients.
TEST(WarpCost, InPlaneSamplesReadOnlyTheirOwnPlane)
{
    Volume standard(7, 6, 5), reslice(9, 8, 5);
    // Each plane is constant and equal in both volumes, so any in-plane position within plane k
    // matches the standard value.
    standard.fill([](double, double, double z) { return 1000.0 * (z + 1); });
    reslice.fill([](double, double, double z) { return 1000.0 * (z + 1); });
    Warp w(2, 2);
    w.identity(0.7);
    // In 2-D order-2 term order 1, x, y, x2, xy, y2, entry 4 is the xy term and entry 3 of row 1
    // is x2. x' reaches at most 0.7 + 6 + 0.6 = 7.3, inside the 9-voxel width.
    w.rows[0][4] = 0.02;  // x' gets an i*j term
    w.rows[1][3] = -0.01;
    const CostResult r = call_cost(RGL_uvderiv2Dwarp, w, 1, reslice, 0, standard, 0);
    EXPECT_EQ(r.error, 0u);
    EXPECT_EQ(r.cost, 0.0);
}

}  // namespace

// Least squares with intensity rescaling: derivatives by the spatial parameters and the scale
// against finite differences in both directions, the reverse-direction scale rule, sampling
// stride and threshold, and the failure result.
#include "LinearfitCostsFixture.h"

#include <cmath>

using namespace lftest;

namespace {

// Pairs each rescaled member with a mapping model and spatial parameters. RS12 runs under both the
// 12-parameter and the 6-parameter model. The last flag gives the two-dimensional members in-plane
// volumes through CostVolumes(c.in_plane).
std::vector<MemberCase> rescaled_members()
{
    return {
        {"RS12 affine", RGL_uvderivsRS12, RGL_qvderivsRS12, RGL_uv3D12, affine12(), false},
        {"RS12 rigid", RGL_uvderivsRS12, RGL_qvderivsRS12, RGL_uv3D6, rigid6(), false},
        {"RS15 perspective", RGL_uvderivsRS15, RGL_qvderivsRS15, RGL_uv3D15, perspective15(),
         false},
        {"RS6 affine", RGL_uvderivsRS6, RGL_qvderivsRS6, RGL_uv2D6, affine2D6(), true},
        {"RS6 rigid", RGL_uvderivsRS6, RGL_qvderivsRS6, RGL_uv2D3, rigid2D3(), true},
        {"RS8 perspective", RGL_uvderivsRS8, RGL_qvderivsRS8, RGL_uv2D8, perspective2D8(), true},
    };
}

// The parameter count covers only the spatial parameters. The scale that with_scale appends sits
// one past it, so derivative sets are one entry larger (13 for RS12). Threshold 100 keeps low
// voxels out of the sums.
CostCall rescaled_call(const MemberCase& c, RGL_LinearCost* member, CostVolumes& v,
                       RGL_Boolean forward)
{
    CostCall call{member, c.model, static_cast<unsigned>(c.params.size()), &v.interpolated,
                  &v.sampled};
    call.threshold = 100;
    call.forward = forward;
    return call;
}

// The scale always goes last, which is why the tests read it at index n - 1 (index 12 for the
// 12-parameter members).
std::vector<double> with_scale(std::vector<double> params, double scale)
{
    params.push_back(scale);
    return params;
}

}  // namespace

// Each member is checked with both direction flags, because the reverse direction applies the
// scale through its reciprocal (see ReverseDirectionWorksWithTheReciprocalScale).
TEST(LsRescaleCost, UvDerivativesMatchFiniteDifferencesInBothDirections)
{
    for (const MemberCase& c : rescaled_members()) {
        for (RGL_Boolean forward : {1, 0}) {
            SCOPED_TRACE(c.name + (forward ? " forward" : " reverse"));
            CostVolumes v(c.in_plane);
            expect_derivatives_match(rescaled_call(c, c.uv, v, forward), with_scale(c.params, 1.3),
                                     member_steps(c, 1), 1e-5);
        }
    }
}

TEST(LsRescaleCost, QvSharesCostAndGradient)
{
    for (const MemberCase& c : rescaled_members()) {
        SCOPED_TRACE(c.name);
        CostVolumes v(c.in_plane);
        const std::vector<double> p = with_scale(c.params, 0.8);
        const unsigned n = static_cast<unsigned>(p.size());
        Derivatives du(n), dq(n);
        unsigned error = 0;
        // Both members share one error variable, so the single ASSERT below catches a failure from
        // either call.
        const double cu = rescaled_call(c, c.uv, v, 1)(p, du, &error);
        const double cq = rescaled_call(c, c.qv, v, 1)(p, dq, &error);
        ASSERT_EQ(error, 0u);
        // Exact equality: the two members must compute the same cost, not merely a close one.
        EXPECT_EQ(cu, cq);
        for (unsigned a = 0; a < n; ++a)
            EXPECT_DOUBLE_EQ(du.grad[a], dq.grad[a]);
        // The scale row holds no interpolation curvature, so it is the same in both.
        for (unsigned b = 0; b < n; ++b)
            EXPECT_DOUBLE_EQ(du.h(n - 1, b), dq.h(n - 1, b));
    }
}

// The sampled volume stands in both roles under the identity mapping with scale 1, so every
// residual is zero. The cost and gradient must then be exactly 0 in both directions.
TEST(LsRescaleCost, IdentityOnIdenticalVolumesIsExactlyZero)
{
    const std::vector<double> identity = with_scale({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}, 1.0);
    for (RGL_Boolean forward : {1, 0}) {
        CostVolumes v(false);
        Derivatives du(13), dq(13);
        unsigned error = 0;
        CostCall uv{RGL_uvderivsRS12, RGL_uv3D12, 12, &v.sampled, &v.sampled};
        uv.forward = forward;
        CostCall qv = uv;
        qv.cost = RGL_qvderivsRS12;
        EXPECT_EQ(uv(identity, du, &error), 0.0);
        EXPECT_EQ(qv(identity, dq, &error), 0.0);
        EXPECT_EQ(error, 0u);
        for (unsigned a = 0; a < 13; ++a) {
            EXPECT_EQ(du.grad[a], 0.0);
            // Only the lower triangle (b <= a) is compared, as in the other Hessian checks here.
            for (unsigned b = 0; b <= a; ++b)
                EXPECT_EQ(du.hess[a][b], dq.hess[a][b]);
        }
    }
}

TEST(LsRescaleCost, ReverseDirectionWorksWithTheReciprocalScale)
{
    CostVolumes v(false);
    const MemberCase c{"RS12", RGL_uvderivsRS12, RGL_qvderivsRS12, RGL_uv3D12, affine12(), false};
    const double s = 1.6;
    Derivatives reverse(13), forward(13);
    unsigned error = 0;
    // Reverse with scale s must match forward with 1 / s in cost and in all 12 spatial gradient
    // entries.
    const double cr = rescaled_call(c, c.uv, v, 0)(with_scale(c.params, s), reverse, &error);
    const double cf = rescaled_call(c, c.uv, v, 1)(with_scale(c.params, 1.0 / s), forward, &error);
    EXPECT_EQ(cr, cf);
    for (unsigned a = 0; a < 12; ++a)
        EXPECT_DOUBLE_EQ(reverse.grad[a], forward.grad[a]);
    // By the chain rule the scale entry carries d(1/s)/ds = -1/s². With s = 1.6 that is -1/2.56 =
    // -0.390625 times the forward scale gradient. The tolerance is relative to that gradient.
    const double dsigma = -1.0 / (s * s);
    EXPECT_NEAR(reverse.grad[12], dsigma * forward.grad[12], 1e-12 * std::fabs(forward.grad[12]));
}

TEST(LsRescaleCost, StrideRunsAcrossRowsAndThresholdIsStrict)
{
    // Sampled voxels r = 0..7 of a 4 x 2 plane hold 10 (r + 1); the interpolated volume is 0, so
    // the cost is the mean of (scale * value)^2 over the visited, used voxels.
    Volume sampled(4, 2, 1);
    // Column is r % 4 and row is r / 4, so voxels count row by row. A stride of 3 reaches voxel 6
    // at (2, 1), which shows the stride carries on into the next row instead of restarting at each
    // row.
    for (unsigned r = 0; r < 8; ++r)
        sampled.at(r % 4, r / 4, 0) = static_cast<RGL_Pixels>(10 * (r + 1));
    Volume zero(4, 2, 2);
    const std::vector<double> identity = with_scale({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}, 2.0);
    CostCall call{RGL_uvderivsRS12, RGL_uv3D12, 12, &zero, &sampled};
    call.samplefactor = 3;  // voxels 0, 3 and 6: values 10, 40, 70
    Derivatives d(13);
    unsigned error = 0;
    // Scale 2 doubles each value: 20², 80² and 140² give 400, 6400 and 19600, whose mean is 8800.
    EXPECT_DOUBLE_EQ(call(identity, d, &error), (400.0 + 6400.0 + 19600.0) / 3.0);
    call.threshold = 40;  // 10 and 40 are not above it
    EXPECT_DOUBLE_EQ(call(identity, d, &error), 19600.0);
    // At threshold 39, the value 40 is above it and 10 is not, so two voxels remain: (6400 +
    // 19600) / 2 = 13000.
    call.threshold = 39;
    EXPECT_DOUBLE_EQ(call(identity, d, &error), (6400.0 + 19600.0) / 2.0);
    call.samplefactor = 8;  // voxel 0 alone
    call.threshold = 0;
    EXPECT_DOUBLE_EQ(call(identity, d, &error), 400.0);
    EXPECT_EQ(error, 0u);
}

TEST(LsRescaleCost, NoSpatialParametersWritesOnlyTheScaleEntries)
{
    CostVolumes v(false);
    const MemberCase c{"RS12", RGL_uvderivsRS12, RGL_qvderivsRS12, RGL_uv3D12, affine12(), false};
    const std::vector<double> p = with_scale(c.params, 1.2);
    Derivatives full(13), scale_only(13);
    unsigned error = 0;
    const CostCall call = rescaled_call(c, c.uv, v, 0);
    const double cost = call(p, full, &error);
    // The spatial count 0 moves the scale entries to index 0. Every other gradient and Hessian
    // entry must keep Derivatives::kMarker, so nothing beyond the scale is written.
    EXPECT_EQ(call(p, scale_only, &error, 0), cost);
    EXPECT_DOUBLE_EQ(scale_only.grad[0], full.grad[12]);
    EXPECT_DOUBLE_EQ(scale_only.hess[0][0], full.hess[12][12]);
    for (unsigned a = 1; a < 13; ++a) {
        EXPECT_EQ(scale_only.grad[a], Derivatives::kMarker);
        for (unsigned b = 0; b <= a; ++b)
            EXPECT_EQ(scale_only.hess[a][b], Derivatives::kMarker);
    }
}

TEST(LsRescaleCost, NoUsableSampleFailsAndLeavesOutputsAlone)
{
    CostVolumes v(false);
    Derivatives d(13);
    unsigned error = 1;
    CostCall call{RGL_qvderivsRS12, RGL_uv3D12, 12, &v.interpolated, &v.sampled};
    // Everything maps far outside the interpolated volume.
    std::vector<double> shifted = with_scale(affine12(), 1.0);
    // Index 3 is the x translation in the row-major 3 × 4 layout, as the identity vector shows.
    // Adding 100 moves every sample out of the interpolated volume.
    shifted[3] += 100.0;
    EXPECT_EQ(call(shifted, d, &error), 0.0);
    // The error value starts at 1, so this checks that it is overwritten with the failure code,
    // not left as it was.
    EXPECT_EQ(error, 2u);
    // Perspective 0/0 at i = 1 and outside elsewhere: no sample and no NaN.
    v.sampled.fill([](unsigned, unsigned, unsigned) { return 1000.0; });
    CostCall persp{RGL_uvderivsRS15, RGL_uv3D15, 15, &v.interpolated, &v.sampled};
    Derivatives d15(16);
    EXPECT_EQ(persp(with_scale({1, 0, 0, -1, 0, 1, 0, 0, 0, 0, 1, 0, -1, 0, 0}, 1.0), d15, &error),
              0.0);
    EXPECT_EQ(error, 3u);
    // Neither failure writes any derivative entry. Both sets still hold what Derivatives filled
    // them with.
    EXPECT_TRUE(d.untouched());
    EXPECT_TRUE(d15.untouched());
}

TEST(LsRescaleCost, InPlaneMembersCompareMatchingPlanes)
{
    // Plane k of the sampled volume is compared with plane k of the interpolated one only: with
    // plane 1 of the interpolated volume changed, the cost changes while the mapping is the same.
    CostVolumes v(true);
    const MemberCase c{"RS6", RGL_uvderivsRS6, RGL_qvderivsRS6, RGL_uv2D6, affine2D6(), true};
    Derivatives a(7), b(7);
    unsigned error = 0;
    const CostCall call = rescaled_call(c, c.uv, v, 1);
    const std::vector<double> p = with_scale(c.params, 1.0);
    const double before = call(p, a, &error);
    // Sampled plane 1 drops to 0, below threshold 100, while planes 0 and 2 go to 5000. Only
    // planes 0 and 2 contribute after this.
    v.sampled.fill([](unsigned, unsigned, unsigned k) { return k == 1 ? 0.0 : 5000.0; });
    const double plane02 = call(p, a, &error);
    for (unsigned j = 0; j < 15; ++j)
        for (unsigned i = 0; i < 16; ++i)
            v.interpolated.at(i, j, 1) = 0;
    EXPECT_EQ(call(p, b, &error), plane02);  // plane 1 is never sampled
    EXPECT_NE(before, plane02);
    EXPECT_EQ(error, 0u);
}

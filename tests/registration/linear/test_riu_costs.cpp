// Ratio-image-uniformity cost functions: derivatives against finite differences, partition
// assignment, the failure result and the guards against NaN, cancellation and small volumes.
#include "linear/riu_cost.h"
#include "LinearfitCostsFixture.h"

#include <cmath>
#include <limits>

using namespace lftest;

namespace {

// Same six member and model pairings as the rescaled tests, using the ratio-image-uniformity
// members. Here there is no scale entry after the spatial parameters.
std::vector<MemberCase> riu_members()
{
    return {
        {"N12 affine", RGL_uvderivsN12, RGL_qvderivsN12, RGL_uv3D12, affine12(), false},
        {"N12 rigid", RGL_uvderivsN12, RGL_qvderivsN12, RGL_uv3D6, rigid6(), false},
        {"N15 perspective", RGL_uvderivsN15, RGL_qvderivsN15, RGL_uv3D15, perspective15(), false},
        {"N6 affine", RGL_uvderivsN6, RGL_qvderivsN6, RGL_uv2D6, affine2D6(), true},
        {"N6 rigid", RGL_uvderivsN6, RGL_qvderivsN6, RGL_uv2D3, rigid2D3(), true},
        {"N8 perspective", RGL_uvderivsN8, RGL_qvderivsN8, RGL_uv2D8, perspective2D8(), true},
    };
}

// Sizes the partition arrays by the member, not by the parameter count. The rigid case runs N12
// with six parameters and still gets 12.
unsigned elements_of(const MemberCase& c)
{
    if (c.uv == RGL_uvderivsN12)
        return 12;
    if (c.uv == RGL_uvderivsN15)
        return 15;
    return c.uv == RGL_uvderivsN6 ? 6 : 8;
}

// max_actual_value is the largest sampled voxel. The members use it with the partition count to
// place each voxel in a partition. The arrays are shared, so one PartitionArrays must match the
// member's element count.
CostCall riu_call(const MemberCase& c, RGL_LinearCost* member, CostVolumes& v,
                  PartitionArrays& arrays, unsigned partitions)
{
    CostCall call{member, c.model, static_cast<unsigned>(c.params.size()), &v.interpolated,
                  &v.sampled};
    call.threshold = 100;
    call.partitions = partitions;
    call.max_actual_value = RGL_maxvoxel(v.sampled.v, &v.sampled.info);
    call.arrays = &arrays;
    return call;
}

}  // namespace

TEST(RiuCost, UvDerivativesMatchFiniteDifferences)
{
    for (const MemberCase& c : riu_members()) {
        // One partition and three partitions are both checked, since derivatives combine across
        // partitions.
        for (unsigned partitions : {1u, 3u}) {
            SCOPED_TRACE(c.name + " partitions " + std::to_string(partitions));
            CostVolumes v(c.in_plane);
            PartitionArrays arrays(elements_of(c), partitions);
            expect_derivatives_match(riu_call(c, c.uv, v, arrays, partitions), c.params,
                                     member_steps(c), 2e-5);
        }
    }
}

TEST(RiuCost, QvSharesCostAndGradientAndDropsOnlySecondDerivatives)
{
    for (const MemberCase& c : riu_members()) {
        SCOPED_TRACE(c.name);
        CostVolumes v(c.in_plane);
        PartitionArrays arrays(elements_of(c), 3);
        const unsigned n = static_cast<unsigned>(c.params.size());
        Derivatives du(n), dq(n);
        unsigned error = 0;
        const double cu = riu_call(c, c.uv, v, arrays, 3)(c.params, du, &error);
        const double cq = riu_call(c, c.qv, v, arrays, 3)(c.params, dq, &error);
        ASSERT_EQ(error, 0u);
        EXPECT_EQ(cu, cq);
        bool hessians_differ = false;
        for (unsigned a = 0; a < n; ++a) {
            EXPECT_DOUBLE_EQ(du.grad[a], dq.grad[a]);
            for (unsigned b = 0; b <= a; ++b)
                hessians_differ = hessians_differ || du.hess[a][b] != dq.hess[a][b];
        }
        // Cost and gradient match exactly, but somewhere in the lower triangle the qv Hessian must
        // differ from uv's. Otherwise the two members would be indistinguishable.
        EXPECT_TRUE(hessians_differ);
    }
}

TEST(RiuCost, PartitionIndexFollowsTheDivisorRule)
{
    struct Case
    {
        unsigned partitions;
        RGL_Pixels max_value;
        RGL_Pixels value;
        unsigned expected;
    };
    // The cases cover the two sides of a partition boundary (256 and 257 with 256 partitions over
    // 65535 levels) and the top value landing in the last partition (255 of 256, 69999 of 70000).
    // They also cover more partitions than levels (value 100 into partition 100 of 1000) and
    // single-partition runs.
    const Case cases[] = {
        {256, 65535, 1, 0},
        {256, 65535, 256, 0},
        {256, 65535, 257, 1},
        {256, 65535, 65535, 255},
        {1000, 100, 37, 37},
        {1000, 100, 100, 100},
        {65536, 100, 100, 65535},
        {1, 0, 1, 0},
        {1, 500, 499, 0},
        // Beyond 65538 partitions the product no longer fits 32 bits; it must not wrap.
        {70000, 65535, 65535, 69999},
        {4000000000u, 65535, 65535, 3999999999u},
    };
    for (const Case& c : cases) {
        // The divisor is computed as the cost members would compute it, then fed to
        // partition_index, so both functions are tested together.
        const uint64_t divisor = rgl_cost::partition_divisor(c.partitions, c.max_value);
        EXPECT_EQ(rgl_cost::partition_index(c.value, c.partitions, divisor), c.expected)
            << c.partitions << " " << c.max_value << " " << c.value;
    }
    // A value above the promised range, or a zero range, joins no partition.
    EXPECT_EQ(rgl_cost::partition_index(200, 10, rgl_cost::partition_divisor(10, 100)), 10u);
    EXPECT_EQ(rgl_cost::partition_index(5, 70000, rgl_cost::partition_divisor(70000, 0)), 70000u);
}

TEST(RiuCost, DivisorUsesPartitionCountOnlyUpTo65534Levels)
{
    // With 1000 partitions over a range of 100 the divisor is 999, and with 65535 it is 65534.
    // With 65536 partitions it falls back to the range 100. With 256 partitions under a range of
    // 65535 it is the range itself.
    EXPECT_EQ(rgl_cost::partition_divisor(1000, 100), 999u);
    EXPECT_EQ(rgl_cost::partition_divisor(65535, 100), 65534u);
    EXPECT_EQ(rgl_cost::partition_divisor(65536, 100), 100u);
    EXPECT_EQ(rgl_cost::partition_divisor(256, 65535), 65535u);
}

TEST(RiuCost, NegativeVarianceFromCancellationCountsAsZero)
{
    using G = rgl_cost::Affine3D;
    PartitionArrays arrays(12, 1);
    const rgl_cost::PartitionSums<G, true> sums{
        arrays.count.data(), arrays.mean.data(), arrays.square.data(), arrays.dmean,
        arrays.dsquare,      arrays.emean,       arrays.esquare};
    // clear resets one partition. The test then writes raw sums directly: the "mean" array holds
    // the sum of ratios (0.3 over 3 samples gives m = 0.1), and "square" holds the sum of squares.
    sums.clear(1);
    arrays.count[0] = 3;
    arrays.mean[0] = 0.3;
    const double m = 0.3 / 3.0;
    arrays.square[0] = std::nextafter(m * m * 3.0, 0.0);  // the true spread is zero
    rgl_cost::UniformityTotals<G> totals;
    rgl_cost::add_partition(sums, 0, totals);
    // A variance that cancellation pushes below zero must not reach the square root. The partition
    // adds neither samples nor cost.
    EXPECT_EQ(totals.samples, 0u);
    EXPECT_EQ(totals.cost, 0.0);
}

TEST(RiuCost, PartitionsWithOneSampleOrNoSpreadContributeNothing)
{
    using G = rgl_cost::Affine3D;
    PartitionArrays arrays(12, 3);
    const rgl_cost::PartitionSums<G, false> sums{
        arrays.count.data(), arrays.mean.data(), arrays.square.data(), arrays.dmean,
        arrays.dsquare,      arrays.emean,       arrays.esquare};
    sums.clear(3);
    arrays.count[0] = 1;  // single sample
    arrays.mean[0] = 2.0;
    arrays.square[0] = 4.0;
    arrays.count[1] = 2;  // ratios 1 and 1
    arrays.mean[1] = 2.0;
    arrays.square[1] = 2.0;
    // The arrays hold sums: 1 + 3 = 4 and 1 + 9 = 10. The stated variance is the sample variance
    // ((1-2)² + (3-2)²) / (2-1) = 2.
    arrays.count[2] = 2;  // ratios 1 and 3: mean 2, variance 2
    arrays.mean[2] = 4.0;
    arrays.square[2] = 10.0;
    rgl_cost::UniformityTotals<G> totals;
    for (unsigned p = 0; p < 3; ++p)
        rgl_cost::add_partition(sums, p, totals);
    // Only partition 2 counts. The expected cost matches 2 × √2 / 2: two samples, standard
    // deviation √2, mean 2.
    EXPECT_EQ(totals.samples, 2u);
    EXPECT_DOUBLE_EQ(totals.cost, 2.0 * std::sqrt(2.0) / 2.0);
}

TEST(RiuCost, IdenticalVolumesUnderIdentityFail)
{
    CostVolumes v(false);
    const std::vector<double> identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    PartitionArrays arrays(12, 2);
    CostCall call{RGL_uvderivsN12, RGL_uv3D12, 12, &v.sampled, &v.sampled};
    call.threshold = 100;
    call.partitions = 2;
    call.arrays = &arrays;
    Derivatives d(12);
    // Starts at 4 so that the code 5 reported for a uniform ratio image must actually be written.
    unsigned error = 4;
    EXPECT_EQ(call(identity, d, &error), 0.0);
    EXPECT_EQ(error, 5u);
    EXPECT_TRUE(d.untouched());
}

TEST(RiuCost, NoPartitionsOrNoUsableSampleFails)
{
    CostVolumes v(false);
    PartitionArrays arrays(12, 1);
    Derivatives d(12);
    CostCall call{RGL_qvderivsN12, RGL_uv3D12, 12, &v.interpolated, &v.sampled};
    call.arrays = &arrays;
    unsigned error = 0;
    // Each failure below sets its own code: 1 for zero partitions, 2 when the threshold excludes
    // every voxel, 3 when the stride leaves only a zero voxel. The same derivative set must stay
    // untouched through all three.
    call.partitions = 0;
    EXPECT_EQ(call(affine12(), d, &error), 0.0);
    EXPECT_EQ(error, 1u);
    call.partitions = 1;
    call.threshold = 65535;  // nothing above it
    EXPECT_EQ(call(affine12(), d, &error), 0.0);
    EXPECT_EQ(error, 2u);
    call.threshold = 100;
    call.samplefactor = 14 * 13 * 12;  // voxel 0 alone, which is 0
    EXPECT_EQ(call(affine12(), d, &error), 0.0);
    EXPECT_EQ(error, 3u);
    EXPECT_TRUE(d.untouched());
}

TEST(RiuCost, CostOnlyCallLeavesOutputsAlone)
{
    CostVolumes v(false);
    PartitionArrays arrays(12, 1);
    CostCall call{RGL_uvderivsN12, RGL_uv3D12, 12, &v.interpolated, &v.sampled};
    call.threshold = 100;
    call.arrays = &arrays;
    Derivatives full(12), none(12);
    unsigned error = 0;
    const double cost = call(affine12(), full, &error);
    // Passing 0 asks for no parameter derivatives at all. Ratio image uniformity has no scale
    // entry to fall back to, so nothing is written, yet the cost must equal the full call's.
    EXPECT_EQ(call(affine12(), none, &error, 0), cost);
    EXPECT_EQ(error, 0u);
    EXPECT_GT(cost, 0.0);
    EXPECT_TRUE(none.untouched());
}

TEST(RiuCost, SingleVoxelAxisAndNotANumberPositionsAreNotUsed)
{
    // An interpolated volume of one plane gives a 3-D member no interpolation cell.
    Volume flat(16, 15, 1);
    flat.fill([](unsigned i, unsigned j, unsigned) { return 1000.0 + 10.0 * i + j; });
    Volume sampled(14, 13, 1);
    sampled.fill([](unsigned i, unsigned j, unsigned) { return 500.0 + i * j; });
    // Sized for the 15-element member, so the same arrays also serve the perspective call below.
    PartitionArrays arrays(15, 1);
    CostCall call{RGL_uvderivsN12, RGL_uv3D12, 12, &flat, &sampled};
    call.arrays = &arrays;
    const std::vector<double> identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    Derivatives d12(12);
    unsigned error = 0;
    // With no usable interpolation cell the call fails with cost 0 rather than reading past the
    // single plane.
    EXPECT_EQ(call(identity, d12, &error), 0.0);
    EXPECT_EQ(error, 1u);

    // Perspective mapping x = (i - 1) / (1 - i): 0/0 at i = 1, outside elsewhere.
    CostVolumes v(false);
    std::vector<double> p = {1, 0, 0, -1, 0, 1, 0, 0, 0, 0, 1, 0, -1, 0, 0};
    v.sampled.fill([](unsigned, unsigned, unsigned) { return 1000.0; });
    CostCall persp{RGL_uvderivsN15, RGL_uv3D15, 15, &v.interpolated, &v.sampled};
    persp.arrays = &arrays;
    Derivatives d15(15);
    error = 0;
    // The 0/0 at i = 1 must not turn into a NaN sample. All other voxels map outside, so the call
    // fails cleanly.
    const double cost = persp(p, d15, &error);
    EXPECT_EQ(cost, 0.0);
    EXPECT_EQ(error, 1u);
}

TEST(RiuCost, ScaleAndDirectionHaveNoEffect)
{
    CostVolumes v(false);
    PartitionArrays arrays(12, 2);
    CostCall call{RGL_uvderivsN12, RGL_uv3D12, 12, &v.interpolated, &v.sampled};
    call.threshold = 100;
    call.partitions = 2;
    call.arrays = &arrays;
    Derivatives a(13), b(13);
    unsigned error = 0;
    std::vector<double> p = affine12();
    p.push_back(1.0);
    const double ca = call(p, a, &error);
    // A 13th parameter is appended and changed from 1 to 7.5, and the direction is flipped.
    // Neither may change the cost or any of the 12 spatial gradient entries.
    p.back() = 7.5;
    call.forward = 0;
    const double cb = call(p, b, &error);
    EXPECT_EQ(ca, cb);
    for (unsigned k = 0; k < 12; ++k)
        EXPECT_EQ(a.grad[k], b.grad[k]);
}

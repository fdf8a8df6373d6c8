// Gaussian smoothing of 16-bit volumes against a direct, renormalised convolution.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "registration/rgl_alloc.h"
#include "registration/rgl_numerics.h"

namespace {

// A volume [z][y][x] with its description, freed on scope exit.
struct Volume
{
    // info records the dimensions and voxel sizes. fill(0) makes the contents defined whatever
    // RGL_create_vol3 leaves in them, and copying is deleted so RGL_free_vol3 runs once per
    // volume.
    Volume(unsigned x, unsigned y, unsigned z, double sx = 1.0, double sy = 1.0, double sz = 1.0)
        : info{16, x, y, z, sx, sy, sz}, v(RGL_create_vol3(x, y, z))
    {
        fill(0);
    }
    ~Volume() { RGL_free_vol3(v); }
    Volume(const Volume&) = delete;
    Volume& operator=(const Volume&) = delete;

    // Computed in size_t so the product of the three dimensions is not formed in unsigned.
    size_t count() const { return size_t(info.x_dim) * info.y_dim * info.z_dim; }
    // The tests treat v[0][0] as the start of one contiguous block, with x fastest, then y, then
    // z.
    RGL_Pixels* block() { return v[0][0]; }
    void fill(RGL_Pixels value)
    {
        for (size_t i = 0; i < count(); ++i)
            block()[i] = value;
    }
    std::vector<RGL_Pixels> voxels() { return std::vector<RGL_Pixels>(block(), block() + count()); }
    void load(const std::vector<RGL_Pixels>& values)
    {
        std::copy(values.begin(), values.end(), block());
    }

    RGL_Key_info info;
    RGL_Pixels*** v;
};

struct Outcome
{
    RGL_Error code;
    std::string printed;
};

Outcome smooth(Volume& vol, float kx, float ky, float kz)
{
    // Warnings and errors go to stdout, so the output is captured for the tests to inspect.
    testing::internal::CaptureStdout();
    const RGL_Error code = RGL_gausssmaller(vol.v, &vol.info, kx, ky, kz);
    return {code, testing::internal::GetCapturedStdout()};
}

// Integral of exp(-x^2/2) from a to b.
double bell_integral(double a, double b)
{
    return std::sqrt(M_PI / 2.0) * (std::erf(b / std::sqrt(2.0)) - std::erf(a / std::sqrt(2.0)));
}

// Kernel weights K(0 ... h-1) of one axis, with the stated single-precision roundings.
std::vector<double> kernel_weights(unsigned dim, double voxel_size, float width)
{
    // Both intermediate values are rounded to float, as the smoother is expected to do. quotient
    // is half the width in voxels, and c = sqrt(2 ln 2) / quotient is the voxel spacing in units
    // of sigma, since half the width equals sqrt(2 ln 2) sigma. Weight i integrates the bell over
    // [(i - 0.5) c, (i + 0.5) c]. For width 4 and voxel 1, quotient is 2 and c is about 0.589. A
    // line of dim voxels gets dim / 2 weights.
    const float quotient = static_cast<float>(width / (2.0 * voxel_size));
    const float c = static_cast<float>(std::sqrt(-2.0 * std::log(0.5)) / quotient);
    std::vector<double> k(dim / 2);
    for (unsigned i = 0; i < k.size(); ++i)
        k[i] = bell_integral((i - 0.5) * c, (i + 0.5) * c);
    return k;
}

// Exact (unrounded) value of voxel j after smoothing one line: sum v K / sum K over the line.
double smoothed_value(const std::vector<double>& line, const std::vector<double>& k, unsigned j)
{
    // Only offsets within the weight count contribute, and den sums only weights whose voxel lies
    // inside the line. Near an end the divisor is smaller, so a constant line stays constant.
    double num = 0.0, den = 0.0;
    const int h = static_cast<int>(k.size());
    for (int m = 0; m < static_cast<int>(line.size()); ++m) {
        const int offset = std::abs(static_cast<int>(j) - m);
        if (offset <= h - 1) {
            num += line[m] * k[offset];
            den += k[offset];
        }
    }
    return num / den;
}

// Direct reference of one pass along an axis: renormalised truncated Gaussian, rounded.
void reference_pass(Volume& vol, int axis, float width)
{
    const unsigned dims[3] = {vol.info.x_dim, vol.info.y_dim, vol.info.z_dim};
    const double sizes[3] = {vol.info.x_size, vol.info.y_size, vol.info.z_size};
    const std::vector<double> k = kernel_weights(dims[axis], sizes[axis], width);
    const size_t strides[3] = {1, dims[0], size_t(dims[0]) * dims[1]};
    // Picks the two axes not being smoothed: axis 0 uses 1 and 2, axis 1 uses 0 and 2, and axis 2
    // uses 0 and 1.
    const int other1 = axis == 0 ? 1 : 0, other2 = axis == 2 ? 1 : 2;
    for (unsigned a = 0; a < dims[other1]; ++a)
        for (unsigned b = 0; b < dims[other2]; ++b) {
            RGL_Pixels* start = vol.block() + a * strides[other1] + b * strides[other2];
            // The line is copied first so every output is computed from unsmoothed values of this
            // pass.
            std::vector<double> line(dims[axis]);
            for (unsigned j = 0; j < dims[axis]; ++j)
                line[j] = start[j * strides[axis]];
            for (unsigned j = 0; j < dims[axis]; ++j)
                start[j * strides[axis]] =
                    static_cast<RGL_Pixels>(smoothed_value(line, k, j) + 0.5);
        }
}

}  // namespace

TEST(RglGausssmaller, ZeroWidthsLeaveTheVolumeAlone)
{
    Volume vol(5, 4, 3);
    vol.block()[7] = 1234;
    const std::vector<RGL_Pixels> before = vol.voxels();
    const Outcome out = smooth(vol, 0, 0, 0);
    EXPECT_EQ(out.code, 0);
    EXPECT_EQ(out.printed, "");
    EXPECT_EQ(vol.voxels(), before);
}

TEST(RglGausssmaller, NegativeOrNaNWidthIsRefusedBeforeAnyChange)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float cases[][3] = {{-1, 2, 2}, {2, -0.5f, 2}, {2, 2, -3}, {nan, 2, 2}};
    for (const auto& widths : cases) {
        Volume vol(9, 9, 9);
        vol.block()[300] = 500;
        const std::vector<RGL_Pixels> before = vol.voxels();
        // One bad width among valid ones must be enough for code 755, and the volume must stay
        // untouched.
        const Outcome out = smooth(vol, widths[0], widths[1], widths[2]);
        EXPECT_EQ(out.code, 755);
        EXPECT_NE(out.printed.find("gausssmaller: "), std::string::npos);
        EXPECT_NE(out.printed.find(": Smoothing kernels must all be nonnegative numbers\n"),
                  std::string::npos);
        EXPECT_EQ(vol.voxels(), before);
    }
}

TEST(RglGausssmaller, ConstantVolumeIsUnchangedUpToItsBorders)
{
    Volume vol(20, 17, 9, 1.0, 1.2, 2.5);
    vol.fill(40000);
    const Outcome out = smooth(vol, 4.0f, 6.0f, 7.5f);
    EXPECT_EQ(out.code, 0);
    EXPECT_EQ(out.printed, "");
    // The weights are renormalised at the borders, so even edge voxels keep 40000 exactly.
    for (RGL_Pixels p : vol.voxels())
        ASSERT_EQ(p, 40000);
}

TEST(RglGausssmaller, DeltaSpreadsIntoTheIntegratedGaussian)
{
    const unsigned n = 64;
    for (float fwhm : {1.0f, 4.0f, 8.0f}) {
        SCOPED_TRACE(fwhm);
        Volume vol(n, 1, 1);
        vol.block()[32] = 60000;
        const Outcome out = smooth(vol, fwhm, 0, 0);
        ASSERT_EQ(out.code, 0);
        std::vector<double> line(n, 0.0);
        line[32] = 60000;
        const std::vector<double> k = kernel_weights(n, 1.0, fwhm);
        long sum = 0;
        for (unsigned j = 0; j < n; ++j) {
            const double expected = smoothed_value(line, k, j);
            // Each voxel may differ from the unrounded reference by at most the final rounding of
            // 0.5.
            EXPECT_NEAR(vol.block()[j], expected, 0.5 + 1e-6) << j;
            sum += vol.block()[j];
        }
        // The mean is kept up to the rounding of the voxels that received a share.
        EXPECT_NEAR(sum, 60000, 0.5 * 2 * fwhm * 3);
        // Symmetric about the delta.
        for (unsigned d = 1; d < 20; ++d)
            EXPECT_EQ(vol.block()[32 - d], vol.block()[32 + d]) << d;
    }
}

TEST(RglGausssmaller, DeltaAtTheEndOfALineKeepsMoreOfItsValue)
{
    Volume middle(40, 1, 1), end(40, 1, 1);
    middle.block()[20] = 50000;
    end.block()[0] = 50000;
    ASSERT_EQ(smooth(middle, 5.0f, 0, 0).code, 0);
    ASSERT_EQ(smooth(end, 5.0f, 0, 0).code, 0);
    // At the end of the line the divisor holds the weights of one side only, so the delta keeps a
    // larger share than in the middle.
    EXPECT_GT(end.block()[0], middle.block()[20]);
    EXPECT_GT(end.block()[0], end.block()[1]);
    // Near the end every voxel is divided by the weights that fall inside the line only.
    std::vector<double> line(40, 0.0);
    line[0] = 50000;
    const std::vector<double> k = kernel_weights(40, 1.0, 5.0f);
    for (unsigned j = 0; j < 40; ++j)
        EXPECT_NEAR(end.block()[j], smoothed_value(line, k, j), 0.5 + 1e-6) << j;
}

TEST(RglGausssmaller, ThreeAxesMatchTheDirectSeparableReference)
{
    Volume vol(24, 20, 12, 1.0, 1.5, 2.0), ref(24, 20, 12, 1.0, 1.5, 2.0);
    std::mt19937 gen(17);
    std::uniform_int_distribution<int> dist(0, 65535);
    std::vector<RGL_Pixels> values(vol.count());
    for (auto& v : values)
        v = static_cast<RGL_Pixels>(dist(gen));
    vol.load(values);
    ref.load(values);
    ASSERT_EQ(smooth(vol, 3.0f, 5.0f, 7.0f).code, 0);
    // The reference runs in x, y, z order, and each pass rounds to whole values.
    reference_pass(ref, 0, 3.0f);
    reference_pass(ref, 1, 5.0f);
    reference_pass(ref, 2, 7.0f);
    // Each pass rounds to whole values; a sum that lands within rounding noise of .5 may round
    // the other way and carry into the later passes.
    int differing = 0;
    for (size_t i = 0; i < vol.count(); ++i) {
        const int diff = std::abs(int(vol.block()[i]) - int(ref.block()[i]));
        ASSERT_LE(diff, 1) << i;
        differing += diff;
    }
    // At most one unit per voxel and five units over the whole volume.
    EXPECT_LE(differing, 5);
}

TEST(RglGausssmaller, SinglePlaneAxisIsSkippedSilently)
{
    Volume vol(1, 15, 11), ref(1, 15, 11);
    std::vector<RGL_Pixels> values(vol.count());
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<RGL_Pixels>((i * 7919) % 60000);
    vol.load(values);
    ref.load(values);
    const Outcome out = smooth(vol, 6.0f, 3.0f, 3.0f);
    EXPECT_EQ(out.code, 0);
    EXPECT_EQ(out.printed, "");
    // Smoothing with an x width of 0 must give the same voxels, and the volume must still have
    // changed through the y and z passes.
    ASSERT_EQ(smooth(ref, 0.0f, 3.0f, 3.0f).code, 0);
    EXPECT_EQ(vol.voxels(), ref.voxels());
    EXPECT_NE(vol.voxels(), values);
}

TEST(RglGausssmaller, ShortOrUnderResolvedAxisWarnsAndStaysUnsmoothed)
{
    struct Case
    {
        unsigned x, y;
        float kx, ky;
        std::string warning;
    };
    // Too few voxels (y = 3 or x = 2) or a width of 0.01 each skip that axis with a warning but
    // still return 0.
    const Case cases[] = {
        {12, 3, 4.0f, 4.0f,
         "WARNING: y dimension of filter was too small, no y smoothing applied\n"},
        {2, 12, 4.0f, 4.0f,
         "WARNING: x dimension of filter was too small, no x smoothing applied\n"},
        {12, 12, 0.01f, 4.0f,
         "WARNING: x dimension of filter was too small, no x smoothing applied\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.warning);
        Volume vol(c.x, c.y, 1), ref(c.x, c.y, 1);
        std::vector<RGL_Pixels> values(vol.count());
        for (size_t i = 0; i < values.size(); ++i)
            values[i] = static_cast<RGL_Pixels>((i * 104729) % 65536);
        vol.load(values);
        ref.load(values);
        const Outcome out = smooth(vol, c.kx, c.ky, 0.0f);
        EXPECT_EQ(out.code, 0);
        EXPECT_NE(out.printed.find("gausssmaller: "), std::string::npos);
        EXPECT_NE(out.printed.find(c.warning), std::string::npos);
        // Same as smoothing only the other axis.
        const bool x_warned = c.warning.find(" x ") != std::string::npos;
        ASSERT_EQ(smooth(ref, x_warned ? 0.0f : c.kx, x_warned ? c.ky : 0.0f, 0.0f).code, 0);
        EXPECT_EQ(vol.voxels(), ref.voxels());
    }
}

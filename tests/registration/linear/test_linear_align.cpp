// RGL_align with the least-squares cost recovers a known affine transformation between a
// smooth synthetic volume and its copy resliced by RGL_r_affine_lin, sampling forward, in
// reverse and symmetrically, with and without cubic-voxel zooming.
#include "LinearTestSupport.h"

#include "registration/rgl_numerics.h"
#include "registration/rgl_reslice.h"

#include <array>
#include <string>

using lineartest::Volume;

namespace {

using Mat4 = std::array<std::array<double, 4>, 4>;

// Two dozen Gaussian blobs of random place and size in the middle of the volume: smooth, rich
// enough in structure along every direction for all twelve parameters, near zero at the faces
// (which stay below the sampling threshold).
void fill_blobs(Volume& v)
{
    struct Blob
    {
        double x, y, z, sigma, height;
    };
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> centre(0.3, 0.7), sigma(2.5, 4.0), height(2000, 5000);
    std::vector<Blob> blobs;
    for (int b = 0; b < 24; ++b) {
        const double x = centre(rng) * v.info.x_dim, y = centre(rng) * v.info.y_dim;
        const double z = centre(rng) * v.info.z_dim;
        blobs.push_back({x, y, z, sigma(rng), height(rng)});
    }
    v.set([&](unsigned i, unsigned j, unsigned k) {
        double value = 0.0;
        for (const Blob& b : blobs) {
            const double d2 = (i - b.x) * (i - b.x) + (j - b.y) * (j - b.y) + (k - b.z) * (k - b.z);
            value += b.height * std::exp(-d2 / (2 * b.sigma * b.sigma));
        }
        return static_cast<int>(std::min(value + 0.5, 65535.0));
    });
}

// Row-vector layout: a reslice voxel v takes the standard value at v * M. A rotation by 4
// degrees about z, scales, a shear, all about the volume centre, then a shift.
Mat4 known_transform(const RGL_Key_info& info)
{
    const double angle = 4.0 * 3.14159265358979 / 180.0;
    const double c = std::cos(angle), s = std::sin(angle);
    const double a[3][3] = {
        {1.03 * c, 1.03 * s, 0.0}, {-0.97 * s, 0.97 * c, 0.02}, {0.0, 0.0, 1.01}};
    const double centre[3] = {(info.x_dim - 1) / 2.0, (info.y_dim - 1) / 2.0,
                              (info.z_dim - 1) / 2.0};
    const double shift[3] = {1.3, -0.9, 0.6};
    Mat4 m{};
    for (int r = 0; r < 3; ++r)
        for (int q = 0; q < 3; ++q)
            m[r][q] = a[r][q];
    for (int q = 0; q < 3; ++q) {
        double moved = 0.0;
        for (int r = 0; r < 3; ++r)
            moved += centre[r] * a[r][q];
        m[3][q] = centre[q] - moved + shift[q];
    }
    m[3][3] = 1.0;
    return m;
}

Mat4 inverse(Mat4 m)
{
    double* rows[4] = {m[0].data(), m[1].data(), m[2].data(), m[3].data()};
    EXPECT_EQ(RGL_gael(rows), 0);
    return m;
}

// The reslice volume: the standard volume resampled through m.
RGL_Pixels*** reslice_through(const Volume& standard, Mat4 m)
{
    double* rows[4] = {m[0].data(), m[1].data(), m[2].data(), m[3].data()};
    RGL_Key_info out = standard.info;
    RGL_Error errcode = -1;
    RGL_Pixels*** r = RGL_r_affine_lin(standard.pixels, &standard.info, &out, rows, 1.0, &errcode);
    EXPECT_EQ(errcode, 0);
    return r;
}

struct AlignCase
{
    const char* name;
    unsigned int partitions1, partitions2;
    bool zooming;
};

class AlignRecovers : public ::testing::TestWithParam<AlignCase>
{};

TEST_P(AlignRecovers, AKnownAffineToWellUnderAVoxel)
{
    const AlignCase c = GetParam();
    // With zooming the voxels are 1.5 mm thick along z, so the optimiser samples cubic-voxel
    // copies with 1 mm planes.
    const double z_size = c.zooming ? 1.5 : 1.0;
    const unsigned int N = 40;
    Volume standard(N, N, N, 1.0, 1.0, z_size);
    fill_blobs(standard);
    const Mat4 m = known_transform(standard.info);
    Volume reslice(N, N, N, 1.0, 1.0, z_size);
    RGL_free_vol3(reslice.pixels);
    reslice.pixels = reslice_through(standard, m);
    ASSERT_NE(reslice.pixels, nullptr);

    // Cubic-grid index to stored index: z scaled by 1/1.5 when zooming.
    const double zoom_z = c.zooming ? 1.0 / 1.5 : 1.0;
    std::vector<double> p = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, zoom_z, 0};
    RGL_Error errcode = -1;
    testing::internal::CaptureStdout();
    double** es =
        RGL_align(12, p.data(), RGL_uv3D12, 12, RGL_uvderivsLS12, standard.pixels, nullptr,
                  &standard.info, 1500, reslice.pixels, nullptr, &reslice.info, 1500, 4, 1, 2, 0.01,
                  20, 3, c.zooming, c.partitions1, c.partitions2, 0, 0, 0, 4, 4, 0, 0, 0, &errcode);
    const std::string output = testing::internal::GetCapturedStdout();
    ASSERT_NE(es, nullptr) << output;
    EXPECT_EQ(errcode, 0);

    // Largest distance, over the corners of the middle half of the volume, between where a
    // matrix sends a cubic-grid index and where the inverse of m sends the same place.
    const Mat4 expected = inverse(m);
    auto misplacement = [&](auto entry) {
        double worst = 0.0;
        for (int corner = 0; corner < 8; ++corner) {
            const double lo = N * 0.25, hi = N * 0.75;
            const double point[4] = {corner & 1 ? hi : lo, corner & 2 ? hi : lo,
                                     (corner & 4 ? hi : lo) / zoom_z, 1.0};
            const double stored[4] = {point[0], point[1], point[2] * zoom_z, 1.0};
            double distance2 = 0.0;
            for (int q = 0; q < 3; ++q) {
                double got = 0.0, want = 0.0;
                for (int r = 0; r < 4; ++r) {
                    got += point[r] * entry(r, q);
                    want += stored[r] * expected[r][q];
                }
                distance2 += (got - want) * (got - want);
            }
            worst = std::max(worst, std::sqrt(distance2));
        }
        return worst;
    };
    const double start[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, zoom_z, 0}, {0, 0, 0, 1}};
    EXPECT_GT(misplacement([&](int r, int q) { return start[r][q]; }), 2.0);
    EXPECT_LT(misplacement([&](int r, int q) { return es[r][q]; }), 0.25) << c.name;
    // The parameters left in p are those of the returned matrix.
    for (int a = 0; a < 12; ++a)
        EXPECT_EQ(p[a], es[a % 4][a / 4]);
    RGL_free_2(es);
}

INSTANTIATE_TEST_SUITE_P(Directions, AlignRecovers,
                         ::testing::Values(AlignCase{"forward", 1, 0, false},
                                           AlignCase{"reverse", 0, 1, false},
                                           AlignCase{"symmetric", 1, 1, false},
                                           AlignCase{"symmetric_zooming", 1, 1, true},
                                           AlignCase{"reverse_zooming", 0, 1, true}),
                         [](const ::testing::TestParamInfo<AlignCase>& testInfo) {
                             return std::string(testInfo.param.name);
                         });

}  // namespace

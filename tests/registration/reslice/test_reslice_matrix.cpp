// Matrix reslicers: identity and whole-voxel translations, half-voxel steps, a known affine
// matrix against direct evaluation, perspective matrices, the row cut-off, and failures.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "registration/rgl_errors.h"
#include "registration/rgl_reslice.h"
#include "tests/registration/RglTestSupport.h"
#include "tests/registration/ResliceTestSupport.h"

namespace {

using reslicetest::Matrix4;
using reslicetest::Volume;

// Every matrix reslicer under one signature (the windowed-sinc ones with half-widths 2).
struct Reslicer
{
    // name doubles as the trace label and, by its ninth character, marks the windowed-sinc
    // entries.
    const char* name;
    std::function<RGL_Pixels***(RGL_Pixels***, const RGL_Key_info*, RGL_Key_info*, double**, double,
                                RGL_Error*)>
        run;
};

// Order matters: tests index 0 as affine linear, 1 as perspective linear and 2 as perspective
// nearest; name[8] is 'w' only for the four r_persp_wsinc entries.
const Reslicer kReslicers[] = {
    {"r_affine_lin", RGL_r_affine_lin},
    {"r_persp_lin", RGL_r_persp_lin},
    {"r_persp_nn", RGL_r_persp_nn},
    {"r_persp_wsinc",
     [](RGL_Pixels*** v, const RGL_Key_info* s, RGL_Key_info* n, double** es, double sc,
        RGL_Error* e) { return RGL_r_persp_wsinc(v, s, n, es, sc, 2, 2, 2, e); }},
    {"r_persp_wsinc_xy",
     [](RGL_Pixels*** v, const RGL_Key_info* s, RGL_Key_info* n, double** es, double sc,
        RGL_Error* e) { return RGL_r_persp_wsinc_xy(v, s, n, es, sc, 2, 2, e); }},
    {"r_persp_wsinc_xz",
     [](RGL_Pixels*** v, const RGL_Key_info* s, RGL_Key_info* n, double** es, double sc,
        RGL_Error* e) { return RGL_r_persp_wsinc_xz(v, s, n, es, sc, 2, 2, e); }},
    {"r_persp_wsinc_yz",
     [](RGL_Pixels*** v, const RGL_Key_info* s, RGL_Key_info* n, double** es, double sc,
        RGL_Error* e) { return RGL_r_persp_wsinc_yz(v, s, n, es, sc, 2, 2, e); }},
};

// The result of one reslice, owned.
struct Result
{
    // The result volume is owned here and freed with RGL_free_vol3 when the Result is destroyed.
    RGL_Pixels*** out = nullptr;
    RGL_Key_info stats{};
    RGL_Error code = -1;
    std::string output;
    ~Result()
    {
        if (out != nullptr)
            RGL_free_vol3(out);
    }
    // Volumes are indexed [z][y][x]; this accessor takes x first.
    RGL_Pixels at(unsigned x, unsigned y, unsigned z) const { return out[z][y][x]; }
};

void run(Result& r, const Reslicer& reslicer, const Volume& in, RGL_Key_info out_stats,
         Matrix4 matrix, double scale = 1.0)
{
    // The output geometry is copied into r.stats first, because the reslicer receives a writable
    // pointer to it.
    r.stats = out_stats;
    testing::internal::CaptureStdout();
    r.out = reslicer.run(in.v, &in.stats, &r.stats, matrix.es(), scale, &r.code);
    r.output = testing::internal::GetCapturedStdout();
}

TEST(MatrixReslicers, IdentityReproducesTheInputWithEveryReslicer)
{
    Volume in(7, 6, 5);
    in.fill(reslicetest::pattern);
    // Every reslicer must reproduce the input under identity: exactly, or within 1 for the
    // windowed-sinc ones.
    for (const Reslicer& reslicer : kReslicers) {
        SCOPED_TRACE(reslicer.name);
        Result r;
        run(r, reslicer, in, in.stats, Matrix4::identity());
        ASSERT_NE(r.out, nullptr);
        EXPECT_EQ(r.code, 0);
        for (unsigned z = 0; z < 5; ++z)
            for (unsigned y = 0; y < 6; ++y)
                for (unsigned x = 0; x < 7; ++x)
                    ASSERT_NEAR(r.at(x, y, z), in.at(x, y, z), reslicer.name[8] == 'w' ? 1 : 0);
    }
}

TEST(MatrixReslicers, WholeVoxelTranslationIsExact)
{
    Volume in(8, 7, 6);
    in.fill(reslicetest::pattern);
    // Output voxel (i, j, k) reads input (i + 2, j - 1, k + 1).
    const double shift[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {2, -1, 1, 1}};
    for (const Reslicer& reslicer : kReslicers) {
        if (reslicer.name[8] == 'w')
            continue;  // sinc weights at whole offsets are zero only to rounding
        SCOPED_TRACE(reslicer.name);
        Result r;
        run(r, reslicer, in, in.stats, Matrix4(shift));
        ASSERT_NE(r.out, nullptr);
        for (unsigned z = 0; z < 6; ++z)
            for (unsigned y = 0; y < 7; ++y)
                for (unsigned x = 0; x < 8; ++x) {
                    // Inside is tested first, so y - 1 is read only when y >= 1 and cannot wrap.
                    const bool inside = x + 2 < 8 && y >= 1 && z + 1 < 6;
                    ASSERT_EQ(r.at(x, y, z), inside ? in.at(x + 2, y - 1, z + 1) : 0);
                }
    }
}

TEST(MatrixReslicers, HalfVoxelStepAveragesNeighboursAndLeavesTheLastColumnEmpty)
{
    Volume in(5, 2, 2);
    in.fill([](unsigned x, unsigned y, unsigned z) { return 3 * x + 7 * y + 11 * z + 1; });
    const double half[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0.5, 0, 0, 1}};
    Result r;
    run(r, kReslicers[0], in, in.stats, Matrix4(half));
    ASSERT_NE(r.out, nullptr);
    for (unsigned z = 0; z < 2; ++z)
        for (unsigned y = 0; y < 2; ++y) {
            for (unsigned x = 0; x < 4; ++x) {
                const int sum = in.at(x, y, z) + in.at(x + 1, y, z);
                // E.g. neighbours 1 and 4 average to 2.5, and (5 + 1) / 2 = 3.
                EXPECT_EQ(r.at(x, y, z), (sum + 1) / 2);  // halves go up
            }
            EXPECT_EQ(r.at(4, y, z), 0);  // maps to 4.5
        }
}

// Trilinear and nearest interpolation written out from their definitions.
double reference_trilinear(const Volume& v, double x, double y, double z)
{
    // Splits a coordinate into a lower index and two weights; a whole coordinate uses one sample
    // with weight 1, so the voxel past the edge is never read. E.g. p = 2.25 gives lo 2, weights
    // 0.75 and 0.25.
    const auto axis = [](double p, unsigned& lo, double& wlo, double& whi, bool& two) {
        const double up = std::ceil(p), down = std::floor(p);
        lo = unsigned(down);
        two = up != down;
        wlo = two ? up - p : 1.0;
        whi = p - down;
    };
    unsigned lx, ly, lz;
    double wx[2], wy[2], wz[2];
    bool tx, ty, tz;
    axis(x, lx, wx[0], wx[1], tx);
    axis(y, ly, wy[0], wy[1], ty);
    axis(z, lz, wz[0], wz[1], tz);
    double sum = 0;
    // The second sample along an axis is visited only when that coordinate has a fraction.
    for (unsigned c = 0; c <= unsigned(tz); ++c)
        for (unsigned b = 0; b <= unsigned(ty); ++b)
            for (unsigned a = 0; a <= unsigned(tx); ++a)
                sum += v.at(lx + a, ly + b, lz + c) * (wx[a] * wy[b] * wz[c]);
    return sum;
}

RGL_Pixels reference_pixel(double sum, double scale)
{
    // Rounds half up and clamps at 65535; sums here are never negative.
    const double v = scale * sum + 0.5;
    return v > 65535 ? 65535 : RGL_Pixels(v);
}

TEST(MatrixReslicers, KnownAffineMatchesDirectEvaluation)
{
    Volume in(12, 11, 9);
    in.fill(reslicetest::pattern);
    // Rotation-like, shear and scale, in quarters so that stepped and multiplied positions
    // agree exactly.
    const double m[4][4] = {
        {0.75, 0.25, 0, 0}, {-0.25, 0.75, 0.25, 0}, {0, 0.5, 1.25, 0}, {1.5, 0.5, -0.5, 1}};
    // The output grid is 14 x 13 x 8 with 1 mm voxels.
    const RGL_Key_info out_stats = {16, 14, 13, 8, 1, 1, 1};
    // Kinds 0 and 1 are compared against trilinear and kind 2 against nearest, all at scale 0.875.
    for (int kind = 0; kind < 3; ++kind) {
        const Reslicer& reslicer = kReslicers[kind];
        SCOPED_TRACE(reslicer.name);
        Result r;
        run(r, reslicer, in, out_stats, Matrix4(m), 0.875);
        ASSERT_NE(r.out, nullptr);
        unsigned inside = 0;
        for (unsigned k = 0; k < 8; ++k)
            for (unsigned j = 0; j < 13; ++j)
                for (unsigned i = 0; i < 14; ++i) {
                    const double x = m[3][0] + i * m[0][0] + j * m[1][0] + k * m[2][0];
                    const double y = m[3][1] + i * m[0][1] + j * m[1][1] + k * m[2][1];
                    const double z = m[3][2] + i * m[0][2] + j * m[1][2] + k * m[2][2];
                    RGL_Pixels want = 0;
                    // Bounds include the last index on each axis (11, 10, 8).
                    if (x >= 0 && x <= 11 && y >= 0 && y <= 10 && z >= 0 && z <= 8) {
                        ++inside;
                        // Nearest is floor(p + 0.5), so halves round up.
                        want = kind == 2 ? reference_pixel(in.at(unsigned(std::floor(x + 0.5)),
                                                                 unsigned(std::floor(y + 0.5)),
                                                                 unsigned(std::floor(z + 0.5))),
                                                           0.875)
                                         : reference_pixel(reference_trilinear(in, x, y, z), 0.875);
                    }
                    ASSERT_EQ(r.at(i, j, k), want) << i << "," << j << "," << k;
                }
        // At least 200 inside voxels keep the comparison from passing on an almost empty overlap.
        EXPECT_GT(inside, 200u);
    }
}

TEST(MatrixReslicers, PerspectiveDividesByTheHomogeneousCoordinate)
{
    Volume in(9, 9, 9);
    in.fill(reslicetest::pattern);
    // T = 1 + 0.5 k: plane k reads input plane-scaled positions (x, y, 2) / T.
    const double m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0.5}, {0, 0, 0, 1}};
    const RGL_Key_info out_stats = {16, 9, 9, 3, 1, 1, 1};
    Result r;
    run(r, kReslicers[2], in, out_stats, Matrix4(m));
    ASSERT_NE(r.out, nullptr);
    // Plane 2: T = 2, so output (i, j) reads input (i / 2, j / 2, 1), nearest rounding up.
    for (unsigned j = 0; j < 9; ++j)
        for (unsigned i = 0; i < 9; ++i)
            ASSERT_EQ(r.at(i, j, 2), in.at((i + 1) / 2, (j + 1) / 2, 1));
}

TEST(MatrixReslicers, VoxelsWhereTheHomogeneousCoordinateVanishesStayZero)
{
    Volume in(4, 4, 4);
    in.fill([](unsigned, unsigned, unsigned) { return 500; });
    // T = 1 - 0.5 i: zero at i = 2.
    const double m[4][4] = {{0, 0, 0, -0.5}, {0, 1, 0, 0}, {0, 0, 1, 0}, {1, 0, 0, 1}};
    const RGL_Key_info out_stats = {16, 3, 1, 1, 1, 1, 1};
    Result r;
    run(r, kReslicers[1], in, out_stats, Matrix4(m));
    ASSERT_NE(r.out, nullptr);
    EXPECT_EQ(r.at(0, 0, 0), 500);
    EXPECT_EQ(r.at(1, 0, 0), 500);  // X/T = 2
    EXPECT_EQ(r.at(2, 0, 0), 0);    // X/0
}

TEST(MatrixReslicers, ARowEndsAtItsFirstOutsideVoxelAfterBeingInside)
{
    Volume in(4, 1, 1);
    in.fill([](unsigned x, unsigned, unsigned) { return 100 + x; });
    // x = (1 - 0.8 i) / (1 - 0.4 i): 1, 0.33 (inside), -3, 7, 3.67 (outside), then 3, 2.71, 2.6
    // (inside again, but the row has ended).
    const double m[4][4] = {{-0.8, 0, 0, -0.4}, {0, 1, 0, 0}, {0, 0, 1, 0}, {1, 0, 0, 1}};
    const RGL_Key_info out_stats = {16, 8, 1, 1, 1, 1, 1};
    Result r;
    run(r, kReslicers[2], in, out_stats, Matrix4(m));
    ASSERT_NE(r.out, nullptr);
    EXPECT_EQ(r.at(0, 0, 0), 101);
    EXPECT_EQ(r.at(1, 0, 0), 100);
    // Output 2 onwards stays 0, including i = 5..7, which map inside again.
    for (unsigned i = 2; i < 8; ++i)
        EXPECT_EQ(r.at(i, 0, 0), 0) << i;
}

TEST(MatrixReslicers, ScaledValuesSaturate)
{
    Volume in(3, 3, 3);
    // 40000 * 2 = 80000 exceeds 65535, so every reslicer must clamp.
    in.fill([](unsigned, unsigned, unsigned) { return 40000; });
    for (const Reslicer& reslicer : kReslicers) {
        SCOPED_TRACE(reslicer.name);
        Result r;
        run(r, reslicer, in, in.stats, Matrix4::identity(), 2.0);
        ASSERT_NE(r.out, nullptr);
        EXPECT_EQ(r.at(1, 1, 1), 65535);
    }
}

TEST(MatrixReslicers, AffineLinearRefusesAnyPerspectivePart)
{
    Volume in(3, 3, 3);
    // A perspective entry of only 1e-12 is enough for affine linear to refuse, while perspective
    // linear accepts the same matrix.
    double m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 1e-12}, {0, 0, 0, 1}};
    Result refused;
    run(refused, kReslicers[0], in, in.stats, Matrix4(m));
    EXPECT_EQ(refused.out, nullptr);
    EXPECT_EQ(refused.code, RGL_NO_PERSPECTIVE_ERROR);
    EXPECT_EQ(refused.output,
              "r_affine_lin: 24: Routine r_affine_lin() inappropriately called "
              "to perform perspective transformation\n");
    Result accepted;
    run(accepted, kReslicers[1], in, in.stats, Matrix4(m));
    EXPECT_NE(accepted.out, nullptr);
}

TEST(MatrixReslicers, ZeroDimensionsAreRefusedBeforeAllocating)
{
    Volume in(3, 3, 3);
    // The expected report carries, per reslicer in kReslicers order, the number from this table.
    const int lines[] = {30, 22, 24, 21, 21, 21, 21};
    for (size_t n = 0; n < 7; ++n) {
        SCOPED_TRACE(kReslicers[n].name);
        RGL_Key_info empty = in.stats;
        // A zero z dimension in the requested output must be refused with no volume returned.
        empty.z_dim = 0;
        Result r;
        run(r, kReslicers[n], in, empty, Matrix4::identity());
        EXPECT_EQ(r.out, nullptr);
        EXPECT_EQ(r.code, RGL_VOLUME_ZERO_DIM_ERROR);
        EXPECT_EQ(r.output, std::string(kReslicers[n].name) + ": " + std::to_string(lines[n]) +
                                ": Invalid volume dimension\n");
    }
}

}  // namespace

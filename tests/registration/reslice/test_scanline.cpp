// Scanline reslicers: exact sampling at whole-number positions, fractional shifts against the
// Fourier and sinc formulas, the edge rules and the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "registration/rgl_alloc.h"
#include "registration/rgl_scanline.h"

namespace {

struct Volume
{
    Volume(unsigned x, unsigned y, unsigned z)
        : info{16, x, y, z, 1.0, 1.0, 1.0}, v(RGL_create_vol3(x, y, z))
    {}
    explicit Volume(RGL_Pixels*** adopted, const RGL_Key_info& key) : info(key), v(adopted) {}
    ~Volume()
    {
        if (v != nullptr)
            RGL_free_vol3(v);
    }
    Volume(const Volume&) = delete;
    Volume& operator=(const Volume&) = delete;
    RGL_Pixels& at(unsigned x, unsigned y, unsigned z) { return v[z][y][x]; }
    RGL_Key_info info;
    RGL_Pixels*** v;
};

// Affine matrix: rows 0-2 the input steps per output x, y, z step, row 3 the origin.
struct Matrix
{
    Matrix() : rows(RGL_matrix2(4, 4))
    {
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                rows[r][c] = r == c ? 1.0 : 0.0;
    }
    ~Matrix() { RGL_free_2(rows); }
    Matrix(const Matrix&) = delete;
    Matrix& operator=(const Matrix&) = delete;
    // Input position of output voxel (i, j, k).
    void map(unsigned i, unsigned j, unsigned k, double p[3]) const
    {
        for (int c = 0; c < 3; ++c)
            p[c] = rows[3][c] + i * rows[0][c] + j * rows[1][c] + k * rows[2][c];
    }
    double** rows;
};

struct Reslicer
{
    std::string name;
    std::function<RGL_Pixels***(RGL_Pixels***, const RGL_Key_info*, RGL_Key_info*, double**, double,
                                RGL_Error*)>
        run;
    bool chirp;
};

const std::vector<Reslicer>& reslicers()
{
    static const std::vector<Reslicer> all = {
        {"r_scan_chirp", RGL_r_scan_chirp, true},
        {"r_scan_chirp_xy", RGL_r_scan_chirp_xy, true},
        {"r_scan_chirp_xz", RGL_r_scan_chirp_xz, true},
        {"r_scan_chirp_yz", RGL_r_scan_chirp_yz, true},
        {"r_scan_sinc", RGL_r_scan_sinc, false},
        {"r_scan_wsinc",
         [](RGL_Pixels*** v, const RGL_Key_info* s, RGL_Key_info* n, double** es, double scale,
            RGL_Error* e) { return RGL_r_scan_wsinc(v, s, n, es, scale, 3, 3, 3, e); },
         false},
    };
    return all;
}

void fill_random(Volume& vol, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> dist(1000, 60000);
    for (unsigned z = 0; z < vol.info.z_dim; ++z)
        for (unsigned y = 0; y < vol.info.y_dim; ++y)
            for (unsigned x = 0; x < vol.info.x_dim; ++x)
                vol.at(x, y, z) = static_cast<RGL_Pixels>(dist(gen));
}

struct ResliceRun
{
    RGL_Error code;
    std::string printed;
};

ResliceRun run_reslicer(const Reslicer& r, Volume& in, RGL_Key_info out_info, const Matrix& m,
                        double scale, RGL_Pixels**** result)
{
    RGL_Error code = -1;
    testing::internal::CaptureStdout();
    *result = r.run(in.v, &in.info, &out_info, m.rows, scale, &code);
    return {code, testing::internal::GetCapturedStdout()};
}

bool whole(double p)
{
    return p == std::floor(p);
}

// Every output voxel whose input position is a whole-number voxel must carry that voxel; the
// reslicers evaluate their interpolants only at sample points then.
void expect_exact_sampling(const Matrix& m, unsigned ox, unsigned oy, unsigned oz, unsigned seed)
{
    for (const Reslicer& r : reslicers()) {
        SCOPED_TRACE(r.name);
        Volume in(9, 8, 6);
        fill_random(in, seed);
        RGL_Key_info out_info = {16, ox, oy, oz, 1.0, 1.0, 1.0};
        RGL_Pixels*** result = nullptr;
        const ResliceRun run = run_reslicer(r, in, out_info, m, 1.0, &result);
        ASSERT_EQ(run.code, 0) << run.printed;
        ASSERT_NE(result, nullptr);
        Volume out(result, out_info);
        unsigned checked = 0;
        for (unsigned k = 0; k < oz; ++k)
            for (unsigned j = 0; j < oy; ++j)
                for (unsigned i = 0; i < ox; ++i) {
                    double p[3];
                    m.map(i, j, k, p);
                    const bool inside =
                        p[0] >= 0 && p[0] <= 8 && p[1] >= 0 && p[1] <= 7 && p[2] >= 0 && p[2] <= 5;
                    if (inside) {
                        ASSERT_TRUE(whole(p[0]) && whole(p[1]) && whole(p[2]));
                        EXPECT_NEAR(out.at(i, j, k),
                                    in.at(unsigned(p[0]), unsigned(p[1]), unsigned(p[2])), 1)
                            << i << "," << j << "," << k;
                        ++checked;
                    } else if (!r.chirp) {
                        EXPECT_EQ(out.at(i, j, k), 0) << i << "," << j << "," << k;
                    }
                }
        EXPECT_GT(checked, 0u);
    }
}

}  // namespace

TEST(RglScanline, IdentityReproducesTheInput)
{
    Matrix m;
    expect_exact_sampling(m, 9, 8, 6, 1);
}

TEST(RglScanline, FlipsShearsAndWholeShiftsSampleExactly)
{
    {
        Matrix flip;  // x and z reversed
        flip.rows[0][0] = -1;
        flip.rows[3][0] = 8;
        flip.rows[2][2] = -1;
        flip.rows[3][2] = 5;
        expect_exact_sampling(flip, 9, 8, 6, 2);
    }
    {
        Matrix shear;  // x advances with y and z, y with z
        shear.rows[1][0] = 1;
        shear.rows[2][0] = -1;
        shear.rows[2][1] = 1;
        shear.rows[3][0] = 2;
        expect_exact_sampling(shear, 7, 6, 6, 3);
    }
    {
        Matrix shifted;  // whole-voxel shifts into a larger output grid
        shifted.rows[3][0] = -2;
        shifted.rows[3][1] = 1;
        shifted.rows[3][2] = -1;
        expect_exact_sampling(shifted, 12, 9, 8, 4);
    }
    {
        Matrix sparse;  // every second voxel along x and y
        sparse.rows[0][0] = 2;
        sparse.rows[1][1] = 2;
        expect_exact_sampling(sparse, 5, 4, 6, 5);
    }
}

TEST(RglScanline, ChirpHalfShiftsFollowTheFourierInterpolant)
{
    // A cosine of period N along one axis is reproduced exactly by Fourier interpolation.
    const unsigned n = 8;
    for (int axis = 0; axis < 3; ++axis) {
        SCOPED_TRACE(axis);
        Volume in(n, n, n);
        for (unsigned z = 0; z < n; ++z)
            for (unsigned y = 0; y < n; ++y)
                for (unsigned x = 0; x < n; ++x) {
                    const unsigned t = axis == 0 ? x : axis == 1 ? y : z;
                    in.at(x, y, z) = static_cast<RGL_Pixels>(
                        std::lround(30000 + 20000 * std::cos(2 * M_PI * t / n)));
                }
        Matrix m;
        m.rows[3][axis] = 0.5;
        RGL_Key_info out_info = {16, n, n, n, 1.0, 1.0, 1.0};
        RGL_Pixels*** result = nullptr;
        ASSERT_EQ(run_reslicer(reslicers()[0], in, out_info, m, 1.0, &result).code, 0);
        Volume out(result, out_info);
        for (unsigned t = 0; t + 1 < n; ++t) {
            const unsigned x = axis == 0 ? t : 3, y = axis == 1 ? t : 4, z = axis == 2 ? t : 5;
            EXPECT_NEAR(out.at(x, y, z), 30000 + 20000 * std::cos(2 * M_PI * (t + 0.5) / n), 2)
                << t;
        }
        // Along x, beyond the last voxel is outside; the doubled y and z axes reach half a voxel
        // further, into the periodic continuation.
        const unsigned x = axis == 0 ? n - 1 : 3, y = axis == 1 ? n - 1 : 4,
                       z = axis == 2 ? n - 1 : 5;
        if (axis == 0)
            EXPECT_EQ(out.at(x, y, z), 0);
        else
            EXPECT_NEAR(out.at(x, y, z), 30000 + 20000 * std::cos(2 * M_PI * (n - 0.5) / n), 2);
    }
}

TEST(RglScanline, PlanarChirpInterpolatesLinearlyAcrossSlices)
{
    Volume in(6, 6, 6);
    for (unsigned z = 0; z < 6; ++z)
        for (unsigned y = 0; y < 6; ++y)
            for (unsigned x = 0; x < 6; ++x)
                in.at(x, y, z) = static_cast<RGL_Pixels>(1000 + 7000 * ((x + 2 * y + 3 * z) % 5));
    struct Case
    {
        const Reslicer* reslicer;
        int axis;  // the linear axis
    };
    const Case cases[] = {{&reslicers()[1], 2}, {&reslicers()[2], 1}, {&reslicers()[3], 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reslicer->name);
        Matrix m;
        m.rows[3][c.axis] = 0.25;
        RGL_Key_info out_info = {16, 6, 6, 6, 1.0, 1.0, 1.0};
        RGL_Pixels*** result = nullptr;
        ASSERT_EQ(run_reslicer(*c.reslicer, in, out_info, m, 1.0, &result).code, 0);
        Volume out(result, out_info);
        for (unsigned t = 0; t < 6; ++t)
            for (unsigned s = 0; s < 6; ++s)
                for (unsigned l = 0; l < 6; ++l) {
                    // Index l runs along the linear axis.
                    unsigned p[3];
                    p[c.axis] = l;
                    p[(c.axis + 1) % 3] = t;
                    p[(c.axis + 2) % 3] = s;
                    if (l == 5) {  // 5.25 lies beyond the last slice
                        EXPECT_EQ(out.at(p[0], p[1], p[2]), 0);
                        continue;
                    }
                    unsigned q[3] = {p[0], p[1], p[2]};
                    q[c.axis] = l + 1;
                    const double expected =
                        0.75 * in.at(p[0], p[1], p[2]) + 0.25 * in.at(q[0], q[1], q[2]);
                    EXPECT_NEAR(out.at(p[0], p[1], p[2]), expected, 1.0) << p[0] << p[1] << p[2];
                }
    }
}

TEST(RglScanline, SincKindsFollowTheirSumsAlongX)
{
    const unsigned n = 16;
    Volume in(n, 3, 3);
    std::vector<double> line(n);
    for (unsigned x = 0; x < n; ++x)
        line[x] = (x * 37) % 11 * 5000.0 + 2000.0;
    for (unsigned z = 0; z < 3; ++z)
        for (unsigned y = 0; y < 3; ++y)
            for (unsigned x = 0; x < n; ++x)
                in.at(x, y, z) = static_cast<RGL_Pixels>(line[x]);
    Matrix m;
    m.rows[3][0] = 0.3;
    const double pi = 2.0 * std::acos(0.0);
    for (int windowed = 0; windowed < 2; ++windowed) {
        SCOPED_TRACE(windowed);
        const Reslicer& r = reslicers()[4 + windowed];
        RGL_Key_info out_info = {16, n, 3, 3, 1.0, 1.0, 1.0};
        RGL_Pixels*** result = nullptr;
        ASSERT_EQ(run_reslicer(r, in, out_info, m, 1.0, &result).code, 0);
        Volume out(result, out_info);
        for (unsigned i = 0; i + 1 < n; ++i) {
            const double p = i + 0.3;
            double sum = 0.0;
            const unsigned first = windowed && p >= 3 ? unsigned(std::floor(p)) + 1 - 3 : 0;
            const unsigned end = windowed ? std::min<unsigned>(unsigned(std::ceil(p)) + 3, n) : n;
            for (unsigned s = first; s < end; ++s) {
                const double d = p - s;
                double w = std::sin(pi * d) / (pi * d);
                if (windowed)
                    w *= 0.5 * (1.0 + std::cos(pi * d / 3));
                sum += w * line[s];
            }
            const double expected = sum < 0 ? 0 : std::min(65535.0, std::floor(sum + 0.5));
            EXPECT_NEAR(out.at(i, 1, 1), expected, 1.0) << i;
        }
        EXPECT_EQ(out.at(n - 1, 1, 1), 0);  // 15.3 lies outside
    }
}

TEST(RglScanline, RingingBelowZeroAndProductsAboveRangeAreClamped)
{
    Volume in(20, 2, 2);
    for (unsigned z = 0; z < 2; ++z)
        for (unsigned y = 0; y < 2; ++y)
            for (unsigned x = 0; x < 20; ++x)
                in.at(x, y, z) = x < 10 ? 0 : 60000;
    Matrix m;
    m.rows[3][0] = 0.5;
    RGL_Key_info out_info = {16, 20, 2, 2, 1.0, 1.0, 1.0};
    for (const Reslicer& r : reslicers()) {
        SCOPED_TRACE(r.name);
        RGL_Pixels*** result = nullptr;
        ASSERT_EQ(run_reslicer(r, in, out_info, m, 1.2, &result).code, 0);
        Volume out(result, out_info);
        // At 8.5 the sinc sums over the step are negative; far inside the bright part
        // 1.2 * 60000 exceeds the range.
        EXPECT_EQ(out.at(8, 0, 0), 0);
        EXPECT_EQ(out.at(14, 0, 0), 65535);
    }
}

TEST(RglScanline, PositionsPastTheLastVoxelAlongY)
{
    Volume in(6, 6, 4);
    for (unsigned z = 0; z < 4; ++z)
        for (unsigned y = 0; y < 6; ++y)
            for (unsigned x = 0; x < 6; ++x)
                in.at(x, y, z) = 1000;
    RGL_Key_info out_info = {16, 6, 6, 4, 1.0, 1.0, 1.0};
    Matrix along_y;
    along_y.rows[3][1] = 0.3;
    Matrix along_x;
    along_x.rows[3][0] = 0.3;
    RGL_Pixels*** result = nullptr;
    ASSERT_EQ(run_reslicer(reslicers()[4], in, out_info, along_y, 1.0, &result).code, 0);
    {
        Volume out(result, out_info);
        EXPECT_EQ(out.at(2, 5, 1), 0);  // sinc: masked beyond the last voxel
    }
    ASSERT_EQ(run_reslicer(reslicers()[0], in, out_info, along_y, 1.0, &result).code, 0);
    {
        Volume out(result, out_info);
        EXPECT_NEAR(out.at(2, 5, 1), 1000, 1);  // chirp: periodic continuation of a constant
        EXPECT_NEAR(out.at(2, 2, 1), 1000, 1);
    }
    for (int kind : {0, 4}) {
        ASSERT_EQ(run_reslicer(reslicers()[kind], in, out_info, along_x, 1.0, &result).code, 0);
        Volume out(result, out_info);
        EXPECT_EQ(out.at(5, 2, 1), 0);
    }
}

TEST(RglScanline, SinglePlaneInputHasValuesOnlyAtZZero)
{
    Volume in(7, 5, 1);
    fill_random(in, 8);
    RGL_Key_info out_info = {16, 7, 5, 3, 1.0, 1.0, 1.0};
    Matrix m;
    for (const Reslicer& r : reslicers()) {
        SCOPED_TRACE(r.name);
        RGL_Pixels*** result = nullptr;
        ASSERT_EQ(run_reslicer(r, in, out_info, m, 1.0, &result).code, 0);
        Volume out(result, out_info);
        for (unsigned y = 0; y < 5; ++y)
            for (unsigned x = 0; x < 7; ++x) {
                EXPECT_NEAR(out.at(x, y, 0), in.at(x, y, 0), 1);
                EXPECT_EQ(out.at(x, y, 1), 0);
                EXPECT_EQ(out.at(x, y, 2), 0);
            }
    }
}

TEST(RglScanline, RefusalsCarryTheirCodesAndLocations)
{
    Volume in(5, 5, 5);
    fill_random(in, 9);
    struct Case
    {
        std::string name;
        int row, col;  // matrix entry set to 0 (the perspective entry (0, 3) to 0.1)
        std::vector<std::string> expected;  // per reslicer: "" when accepted, else the prefix
        RGL_Error code;
    };
    const std::string cannot = "Sorry, scanline routines cannot handle this transformation\n";
    // A zero step along an axis makes one of the pivots 0; the chirp-z reslicers also refuse a
    // zero last spacing dPP (reported with the second pivot), the sinc kinds resample it.
    const Case cases[] = {
        {"perspective",
         0,
         3,
         {"r_scan_chirp: 40: ", "r_scan_chirp_xy: 39: ", "r_scan_chirp_xz: 41: ",
          "r_scan_chirp_yz: 39: ", "r_scan_sinc: 45: ", "r_scan_wsinc: 44: "},
         714},
        {"z step",
         2,
         2,
         {"r_scan_chirp: 107: ", "r_scan_chirp_xy: 104: ", "r_scan_chirp_xz: 117: ",
          "r_scan_chirp_yz: 115: ", "r_scan_sinc: 108: ", "r_scan_wsinc: 112: "},
         713},
        {"y step",
         1,
         1,
         {"r_scan_chirp: 119: ", "r_scan_chirp_xy: 116: ", "r_scan_chirp_xz: 105: ",
          "r_scan_chirp_yz: 115: ", "r_scan_sinc: 120: ", "r_scan_wsinc: 124: "},
         713},
        {"x step",
         0,
         0,
         {"r_scan_chirp: 119: ", "r_scan_chirp_xy: 116: ", "r_scan_chirp_xz: 117: ",
          "r_scan_chirp_yz: 103: ", "", ""},
         713},
    };
    for (const Case& c : cases) {
        for (size_t k = 0; k < reslicers().size(); ++k) {
            const Reslicer& r = reslicers()[k];
            SCOPED_TRACE(c.name + " " + r.name);
            Matrix m;
            m.rows[c.row][c.col] = c.row == 0 && c.col == 3 ? 0.1 : 0.0;
            RGL_Key_info out_info = {16, 5, 5, 5, 1.0, 1.0, 1.0};
            RGL_Pixels*** result = nullptr;
            const ResliceRun run = run_reslicer(r, in, out_info, m, 1.0, &result);
            if (c.expected[k].empty()) {
                EXPECT_EQ(run.code, 0);
                Volume owned(result, out_info);
                continue;
            }
            EXPECT_EQ(run.code, c.code);
            EXPECT_EQ(result, nullptr);
            EXPECT_EQ(run.printed.rfind(c.expected[k], 0), 0u) << run.printed;
            if (c.code == 713)
                EXPECT_NE(run.printed.find(cannot), std::string::npos);
            else
                EXPECT_NE(run.printed.find(
                              "Sorry, scanline routines cannot do perspective transformations\n"),
                          std::string::npos);
        }
    }
}

TEST(RglScanline, ZeroDimensionIsRefusedAfterThePerspectiveTest)
{
    Volume in(4, 4, 4);
    fill_random(in, 10);
    Matrix m;
    RGL_Key_info zero_out = {16, 4, 0, 4, 1.0, 1.0, 1.0};
    for (const Reslicer& r : reslicers()) {
        SCOPED_TRACE(r.name);
        RGL_Pixels*** result = nullptr;
        ResliceRun run = run_reslicer(r, in, zero_out, m, 1.0, &result);
        EXPECT_EQ(run.code, 700);
        EXPECT_EQ(result, nullptr);
        EXPECT_NE(run.printed.find(r.name + ": "), std::string::npos);
        EXPECT_NE(run.printed.find("Invalid volume dimension\n"), std::string::npos);
        m.rows[2][3] = 0.5;
        run = run_reslicer(r, in, zero_out, m, 1.0, &result);
        EXPECT_EQ(run.code, 714);
        m.rows[2][3] = 0.0;
    }
}

// A rotated and zoomed grid through a smooth field: every reslicer must land near the field's
// values away from the faces. The zero outputs of the first passes outside the volume (and
// the field's own wrap-around) ring through the Fourier and full-sinc interpolants, so the
// tolerance is loose; the windowed sinc stays local.
TEST(RglScanline, GeneralAffineMapFollowsASmoothField)
{
    const unsigned n = 24;
    auto field = [](double x, double y, double z) {
        return 30000 + 8000 * std::cos(2 * M_PI * x / 24) + 6000 * std::sin(2 * M_PI * y / 24) +
               5000 * std::cos(2 * M_PI * z / 24);
    };
    Volume in(n, n, n);
    for (unsigned z = 0; z < n; ++z)
        for (unsigned y = 0; y < n; ++y)
            for (unsigned x = 0; x < n; ++x)
                in.at(x, y, z) = static_cast<RGL_Pixels>(std::lround(field(x, y, z)));
    const double a = 20 * M_PI / 180, b = 10 * M_PI / 180;
    const double rot[3][3] = {{std::cos(a), std::sin(a), 0},
                              {-std::sin(a) * std::cos(b), std::cos(a) * std::cos(b), std::sin(b)},
                              {std::sin(a) * std::sin(b), -std::cos(a) * std::sin(b), std::cos(b)}};
    Matrix m;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            m.rows[r][c] = 0.9 * rot[r][c];
    m.rows[3][0] = 2.5;
    m.rows[3][1] = -1.25;
    m.rows[3][2] = 1.5;
    RGL_Key_info out_info = {16, n, n, n, 1.0, 1.0, 1.0};
    for (const Reslicer& r : reslicers()) {
        SCOPED_TRACE(r.name);
        RGL_Pixels*** result = nullptr;
        ASSERT_EQ(run_reslicer(r, in, out_info, m, 1.0, &result).code, 0);
        Volume out(result, out_info);
        unsigned interior = 0;
        double worst = 0;
        for (unsigned k = 0; k < n; ++k)
            for (unsigned j = 0; j < n; ++j)
                for (unsigned i = 0; i < n; ++i) {
                    double p[3];
                    m.map(i, j, k, p);
                    bool deep = true;
                    for (int c = 0; c < 3; ++c)
                        deep = deep && p[c] >= 4.0 && p[c] <= n - 5.0;
                    if (!deep)
                        continue;
                    worst = std::max(worst, std::fabs(out.at(i, j, k) - field(p[0], p[1], p[2])));
                    ++interior;
                }
        EXPECT_GT(interior, 1000u);
        // A position off by 0.5 voxel would cost about 1000; the full sinc rings furthest.
        const double allowed = r.name == "r_scan_wsinc"  ? 400.0
                               : r.name == "r_scan_sinc" ? 3200.0
                                                         : 1200.0;
        EXPECT_LE(worst, allowed);
    }
}

// Reslice drivers: RGL_do_warp_reslice as the labelling tool calls it (nearest neighbour,
// alternate reslice file, overwrite), scale files, the argument and geometry checks, and
// RGL_do_reslice's cubic and explicit output grids. Outputs are read back with RGL_load.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "registration/rgl_alloc.h"
#include "registration/rgl_analyze.h"
#include "registration/rgl_errors.h"
#include "registration/rgl_reslice.h"
#include "registration/rgl_transform.h"
#include "tests/registration/RglTestSupport.h"
#include "tests/registration/ResliceTestSupport.h"

namespace {

using reslicetest::write_rgl;
using reslicetest::write_warp;
using rgltest::Bytes;
using rgltest::Loaded;
using rgltest::TempDir;

// Writes an Analyze pair of 8-bit or 16-bit values (glmin 0, glmax 255 or 65535).
void write_analyze(const std::string& base, unsigned x, unsigned y, unsigned z, double xs,
                   double ys, double zs, int bits,
                   const std::function<int(unsigned, unsigned, unsigned)>& value)
{
    // Only bits == 8 selects the 8-bit datatype 2; any other bit count is written as datatype 4,
    // two bytes per voxel.
    rgltest::HeaderFields f;
    f.x_dim = int16_t(x);
    f.y_dim = int16_t(y);
    f.z_dim = int16_t(z);
    f.bits = int16_t(bits);
    f.datatype = bits == 8 ? 2 : 4;
    f.x_size = float(xs);
    f.y_size = float(ys);
    f.z_size = float(zs);
    f.glmax = bits == 8 ? 255 : 65535;
    Bytes image;
    // z is the outer loop and x the inner, so the image stream runs x fastest, then y, then z.
    for (unsigned k = 0; k < z; ++k)
        for (unsigned j = 0; j < y; ++j)
            for (unsigned i = 0; i < x; ++i) {
                const int v = value(i, j, k);
                if (bits == 8) {
                    image.push_back(static_cast<unsigned char>(v));
                } else {
                    // 16-bit voxels go out low byte first, then the high byte.
                    image.push_back(static_cast<unsigned char>(v & 0xFF));
                    image.push_back(static_cast<unsigned char>(v >> 8));
                }
            }
    rgltest::write_pair(base, rgltest::analyze_header(f), image);
}

// Fills RGL_Key_info in declaration order with 16 as the first field, then the three dimensions
// and the three voxel sizes as given.
RGL_Key_info info(unsigned x, unsigned y, unsigned z, double xs, double ys, double zs)
{
    return RGL_Key_info{16, x, y, z, xs, ys, zs};
}

struct Call
{
    // Starts at -1 so that a Call whose code was never set is not mistaken for success (0).
    RGL_Error code = -1;
    std::string output;
};

// Runs RGL_do_warp_reslice under the program name "warp_reslice" and captures stdout so tests can
// match its reports; window is taken by value so window.data() stays valid during the call, and ow
// defaults to 1 (overwrite allowed).
Call warp_reslice(const std::string& out, const char* alternate, const std::string& warp,
                  unsigned interp, std::vector<unsigned> window, double scale,
                  const char* mult = nullptr, const char* div = nullptr, RGL_Boolean ow = 1)
{
    Call call;
    // Capture starts before the call so every report the driver prints ends up in call.output.
    testing::internal::CaptureStdout();
    call.code = RGL_do_warp_reslice("warp_reslice", out.c_str(), alternate, warp.c_str(), interp,
                                    window.data(), scale, mult, div, ow);
    call.output = testing::internal::GetCapturedStdout();
    return call;
}

// RGL_do_reslice with the output-geometry arguments of one request.
struct Geometry
{
    // A default Geometry asks for cubic output with no explicit dimension, size or shift on any
    // axis.
    RGL_Boolean cubic = 1;
    unsigned dim[3] = {0, 0, 0};
    float size[3] = {0, 0, 0};
    float shift[3] = {0, 0, 0};
};

// Same capture pattern as warp_reslice, but the scale files are always null and overwrite is
// always 1; each axis passes its dimension, size and shift in that order.
Call reslice(const std::string& rgl, const std::string& out, const char* alternate, unsigned interp,
             std::vector<unsigned> window, double scale, const Geometry& g = {})
{
    Call call;
    testing::internal::CaptureStdout();
    call.code =
        RGL_do_reslice("reslice", rgl.c_str(), out.c_str(), alternate, interp, window.data(),
                       g.cubic, scale, nullptr, nullptr, 1, g.dim[0], g.size[0], g.shift[0],
                       g.dim[1], g.size[1], g.shift[1], g.dim[2], g.size[2], g.shift[2]);
    call.output = testing::internal::GetCapturedStdout();
    return call;
}

// Labels run 1 to 7 and are never 0, so a 0 in the output can only be a voxel mapped outside the
// atlas.
int atlas_label(unsigned x, unsigned y, unsigned z)
{
    return int((x + 2 * y + 3 * z) % 7 + 1);
}

// The labelling tool's call: atlas labels (8-bit) into the subject grid through an
// atlas-to-subject warp, nearest neighbour, overwrite granted.
TEST(WarpResliceDriver, CarriesAtlasLabelsIntoTheSubjectGridAsTheLabellingToolCallsIt)
{
    TempDir dir;
    const std::string labels = dir.file("atlas_labels");
    write_analyze(labels, 6, 5, 4, 1.0, 1.0, 1.0, 8, atlas_label);
    // The subject grid is 7x6x4 at 0.9375 x 0.9375 x 1.5; the atlas grid is 6x5x4 at 1 mm,
    // matching the label image written above.
    const RGL_Key_info subject = info(7, 6, 4, 0.9375, 0.9375, 1.5);
    const RGL_Key_info atlas = info(6, 5, 4, 1.0, 1.0, 1.0);
    // x' = 0.75 x + 0.25, y' = y - 0.5 + 0.125 x, z' = z (second-order term in x for y').
    const std::string warp = dir.file("atlas_to_brain.warp");
    // A second-order 3D warp has ten coefficients per row; the expected-value loop below shows the
    // fifth coefficient of the y row multiplying x squared. The file named inside the warp does
    // not exist, so success depends on the alternate.
    write_warp(warp, subject, atlas, "atlas_brain.img", 2, 3,
               {{0.25, 0.75, 0, 0, 0, 0, 0, 0, 0, 0},
                {-0.5, 0.125, 1, 0, 0.015625, 0, 0, 0, 0, 0},
                {0, 0, 0, 1, 0, 0, 0, 0, 0, 0}});
    const std::string out = dir.file("warped.labels.img");
    // A one-byte file already sits at the output path, so success also shows that overwrite
    // replaced it.
    rgltest::write_file(out, Bytes{9});  // an earlier output, replaced
    // Model 0 is nearest neighbour; the labels image is passed as the alternate reslice file
    // instead of the file the warp names.
    const Call call = warp_reslice(out, (labels + ".img").c_str(), warp, 0, {0, 0, 0}, 1.0);
    ASSERT_EQ(call.code, 0) << call.output;

    Loaded back;
    rgltest::load_into(back, out);
    ASSERT_NE(back.volume, nullptr) << back.output;
    EXPECT_EQ(back.stats.x_dim, 7u);
    EXPECT_EQ(back.stats.y_dim, 6u);
    EXPECT_EQ(back.stats.z_dim, 4u);
    EXPECT_EQ(back.stats.x_size, 0.9375);
    EXPECT_EQ(back.stats.z_size, 1.5);
    for (unsigned k = 0; k < 4; ++k)
        for (unsigned j = 0; j < 6; ++j)
            for (unsigned i = 0; i < 7; ++i) {
                // Worked case: i = 4 gives x = 3.25 and y = j + 0.25, so the output reads label
                // (3, j, k).
                const double x = 0.25 + 0.75 * i;
                const double y = -0.5 + 0.125 * i + j + 0.015625 * i * i;
                int want = 0;
                // Out of range means x > 5 or y outside 0..4; x is never below 0.25. For i = 6, j
                // = 4: y = 4.8125 > 4, so 0 is expected. Labels come back multiplied by 256.
                if (x <= 5 && y >= 0 && y <= 4)
                    want = 256 * atlas_label(unsigned(std::floor(x + 0.5)),
                                             unsigned(std::floor(y + 0.5)), k);
                ASSERT_EQ(back.volume[k][j][i], want) << i << "," << j << "," << k;
            }

    // The header: 16 bits, datatype 4, glmax 65535, the program name as comment.
    const Bytes header = rgltest::read_file(dir.file("warped.labels.hdr"));
    // 348 bytes is the fixed Analyze header size; the offsets checked are datatype (70), bits per
    // pixel (72), glmax (140) and description (148).
    ASSERT_EQ(header.size(), 348u);
    EXPECT_EQ(header[70], 4);
    EXPECT_EQ(header[72], 16);
    // The description is read as a NUL-terminated string and must hold the program name passed by
    // warp_reslice.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&header[148])), "warp_reslice");
    int32_t glmax;
    // memcpy avoids an unaligned read; the value is taken in host byte order.
    std::memcpy(&glmax, &header[140], 4);
    EXPECT_EQ(glmax, 65535);

    // Without overwrite permission the existing output is kept.
    EXPECT_EQ(
        warp_reslice(out, (labels + ".img").c_str(), warp, 0, {0, 0, 0}, 1.0, nullptr, nullptr, 0)
            .code,
        RGL_NO_PERMISSION_WRITE_ERROR);
}

// With a null alternate the driver must open the image file recorded inside the warp.
TEST(WarpResliceDriver, ReslicesTheFileTheWarpNamesWithoutAnAlternate)
{
    TempDir dir;
    const std::string atlas_file = dir.file("atlas.img");
    write_analyze(dir.file("atlas"), 5, 5, 3, 1, 1, 1, 16,
                  [](unsigned x, unsigned y, unsigned z) { return 1000 * x + 100 * y + z; });
    const RGL_Key_info grid = info(5, 5, 3, 1, 1, 1);
    const std::string warp = dir.file("id.warp");
    // A first-order 3D warp row holds a constant, then x, y and z coefficients; these rows form
    // the identity.
    write_warp(warp, grid, grid, atlas_file.c_str(), 1, 3,
               {{0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}});
    const std::string out = dir.file("out");
    // Multiply-by 2.5 and divide-by 5 make the scale 0.5.
    rgltest::write_file(dir.file("mult.txt"), Bytes{' ', '2', '.', '5', '\n'});
    rgltest::write_file(dir.file("div.txt"), Bytes{'5', '\n', '9'});
    // Model 1 with an identity warp samples exact voxel centres, so only the scaling changes
    // values.
    const Call call = warp_reslice(out, nullptr, warp, 1, {0, 0, 0}, 1.0,
                                   dir.file("mult.txt").c_str(), dir.file("div.txt").c_str());
    ASSERT_EQ(call.code, 0) << call.output;
    Loaded back;
    rgltest::load_into(back, out);
    ASSERT_NE(back.volume, nullptr);
    for (unsigned z = 0; z < 3; ++z)
        for (unsigned y = 0; y < 5; ++y)
            for (unsigned x = 0; x < 5; ++x)
                ASSERT_EQ(back.volume[z][y][x], RGL_Pixels(0.5 * (1000 * x + 100 * y + z) + 0.5));
}

TEST(WarpResliceDriver, TwoDimensionalWarpWorksPlaneByPlane)
{
    TempDir dir;
    write_analyze(dir.file("atlas"), 4, 4, 2, 1, 1, 1, 16,
                  [](unsigned x, unsigned y, unsigned z) { return 10 * x + y + 100 * z; });
    const RGL_Key_info grid = info(4, 4, 2, 1, 1, 1);
    const std::string warp = dir.file("flat.warp");
    // A 2D first-order row holds a constant, then x and y coefficients: x' = x + 1, y' = y; planes
    // are resliced independently.
    write_warp(warp, grid, grid, dir.file("atlas.img").c_str(), 1, 2, {{1, 1, 0}, {0, 0, 1}});
    const std::string out = dir.file("out");
    // Model 5 with a zero z window is accepted for a 2D warp, though the zero_z_width_3D case
    // refuses it for a 3D one.
    const Call call = warp_reslice(out, nullptr, warp, 5, {1, 1, 0}, 1.0);
    ASSERT_EQ(call.code, 0) << call.output;
    Loaded back;
    rgltest::load_into(back, out);
    ASSERT_NE(back.volume, nullptr);
    // Output (0, 2) on plane 1 reads input (1, 2, 1) = 112; the tolerance of 1 allows for
    // interpolation rounding.
    EXPECT_NEAR(back.volume[1][2][0], 10 * 1 + 2 + 100, 1);
    // Output x = 3 maps to input x = 4, past the last column 3, so it stays 0.
    EXPECT_EQ(back.volume[1][2][3], 0);
}

struct RefusedCase
{
    const char* what;
    unsigned interp;
    std::vector<unsigned> window;
    double scale;
    // 3 selects a 3D identity warp, any other value a 2D one.
    unsigned coord;  // of the warp
    RGL_Error code;
    const char* message;
};

class WarpResliceRefused : public testing::TestWithParam<RefusedCase>
{};

TEST_P(WarpResliceRefused, WithCodeAndMessageAndNoOutput)
{
    TempDir dir;
    const RefusedCase& c = GetParam();
    write_analyze(dir.file("atlas"), 4, 4, 2, 1, 1, 1, 16,
                  [](unsigned, unsigned, unsigned) { return 1; });
    const RGL_Key_info grid = info(4, 4, 2, 1, 1, 1);
    const std::string warp = dir.file("w.warp");
    if (c.coord == 3)
        write_warp(warp, grid, grid, dir.file("atlas.img").c_str(), 1, 3,
                   {{0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}});
    else
        write_warp(warp, grid, grid, dir.file("atlas.img").c_str(), 1, 2, {{0, 1, 0}, {0, 0, 1}});
    const std::string out = dir.file("out");
    const Call call = warp_reslice(out, nullptr, warp, c.interp, c.window, c.scale);
    EXPECT_EQ(call.code, c.code);
    // The report must come from do_warp_reslice and contain the case's message.
    EXPECT_TRUE(rgltest::has_report(call.output, "do_warp_reslice", c.message)) << call.output;
    // A refused call must leave neither half of the Analyze pair behind.
    EXPECT_FALSE(rgltest::exists(out + ".img"));
    EXPECT_FALSE(rgltest::exists(out + ".hdr"));
}

// Model 6 is refused outright, models 3 and 4 only with a 2D warp, and a zero window width is
// refused even for model 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, WarpResliceRefused,
    testing::Values(RefusedCase{"negative_scale",
                                0,
                                {0, 0, 0},
                                -1.0,
                                3,
                                RGL_USER_INTERFACE_ERROR,
                                "User interface allowed negative scale"},
                    RefusedCase{"unknown_model",
                                6,
                                {1, 1, 1},
                                1.0,
                                3,
                                RGL_USER_INTERFACE_ERROR,
                                "User interface provided invalid interpolation model"},
                    RefusedCase{"zero_width",
                                2,
                                {1, 0, 1},
                                1.0,
                                3,
                                RGL_USER_INTERFACE_ERROR,
                                "User interface allowed invalid interpolation window widths"},
                    RefusedCase{"zero_z_width_3D",
                                5,
                                {1, 1, 0},
                                1.0,
                                3,
                                RGL_USER_INTERFACE_ERROR,
                                "User interface allowed invalid interpolation window widths"},
                    RefusedCase{
                        "planar_model_2D",
                        3,
                        {1, 1, 1},
                        1.0,
                        2,
                        RGL_INTERP_CANT_2D_ERROR,
                        "A 2D warp is not compatible with the selected interpolation model"},
                    RefusedCase{"yz_model_2D",
                                4,
                                {1, 1, 1},
                                1.0,
                                2,
                                RGL_INTERP_CANT_2D_ERROR,
                                "A 2D warp is not compatible"}),
    [](const testing::TestParamInfo<RefusedCase>& testInfo) { return testInfo.param.what; });

// Warp reslicing accepts scale 0 and yields all zeros, whereas RGL_do_reslice refuses scale 0
// (scale_zero case below).
TEST(WarpResliceDriver, ScaleZeroIsAcceptedAndGivesAnEmptyVolume)
{
    TempDir dir;
    write_analyze(dir.file("atlas"), 3, 3, 3, 1, 1, 1, 16,
                  [](unsigned, unsigned, unsigned) { return 9000; });
    const RGL_Key_info grid = info(3, 3, 3, 1, 1, 1);
    const std::string warp = dir.file("id.warp");
    write_warp(warp, grid, grid, dir.file("atlas.img").c_str(), 1, 3,
               {{0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}});
    ASSERT_EQ(warp_reslice(dir.file("out"), nullptr, warp, 0, {0, 0, 0}, 0.0).code, 0);
    Loaded back;
    rgltest::load_into(back, dir.file("out"));
    ASSERT_NE(back.volume, nullptr);
    // 3 x 3 x 3 = 27 voxels, every one 0 despite the input value 9000.
    EXPECT_EQ(back.voxels(), std::vector<RGL_Pixels>(27, 0));
}

TEST(WarpResliceDriver, ScaleFileFailures)
{
    TempDir dir;
    write_analyze(dir.file("atlas"), 3, 3, 3, 1, 1, 1, 16,
                  [](unsigned, unsigned, unsigned) { return 1; });
    const RGL_Key_info grid = info(3, 3, 3, 1, 1, 1);
    const std::string warp = dir.file("id.warp");
    write_warp(warp, grid, grid, dir.file("atlas.img").c_str(), 1, 3,
               {{0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}});
    // A divide-by value of 0.0 is refused; text that is not a number is refused as unreadable.
    rgltest::write_file(dir.file("zero.txt"), Bytes{'0', '.', '0'});
    rgltest::write_file(dir.file("words.txt"), Bytes{'t', 'w', 'o'});
    const std::string out = dir.file("out");

    Call call =
        warp_reslice(out, nullptr, warp, 0, {0, 0, 0}, 1.0, nullptr, dir.file("zero.txt").c_str());
    EXPECT_EQ(call.code, RGL_READ_SCALING_FILE_ERROR);
    EXPECT_TRUE(rgltest::has_report(call.output, "do_warp_reslice", "'divide-by' scaling file"));

    call = warp_reslice(out, nullptr, warp, 0, {0, 0, 0}, 1.0, dir.file("words.txt").c_str());
    EXPECT_EQ(call.code, RGL_READ_SCALING_FILE_ERROR);
    EXPECT_TRUE(rgltest::has_report(call.output, "do_warp_reslice",
                                    "unable to read value from 'multiply-by' scaling file"));

    // none.txt is never written, so this fails on opening the file rather than on reading a value.
    call = warp_reslice(out, nullptr, warp, 0, {0, 0, 0}, 1.0, dir.file("none.txt").c_str());
    EXPECT_EQ(call.code, RGL_NO_FILE_READ_ERROR);
    EXPECT_TRUE(rgltest::has_report(call.output, "do_warp_reslice", "Problem with file"));
    // None of the three failed calls leaves an output image.
    EXPECT_FALSE(rgltest::exists(out + ".img"));
}

TEST(WarpResliceDriver, LongAlternateNameIsRefusedBeforeAnyFileIsOpened)
{
    // The 128-character alternate is refused before anything is opened; the output and warp paths
    // under /nonexistent would otherwise fail with a different code.
    const std::string alternate(128, 'a');
    const Call call =
        warp_reslice("/nonexistent/out", alternate.c_str(), "/nonexistent/w.warp", 0, {0, 0, 0}, 1);
    EXPECT_EQ(call.code, RGL_PATH_TOO_LONG_ERROR);
    EXPECT_TRUE(rgltest::has_report(
        call.output, "do_warp_reslice",
        "File name " + alternate + " is too long to incorporate into a .warp file\n"));
}

TEST(WarpResliceDriver, ReportsAResliceFileThatDoesNotMatchTheWarp)
{
    TempDir dir;
    write_analyze(dir.file("atlas"), 4, 4, 2, 1, 1, 1, 16,
                  [](unsigned, unsigned, unsigned) { return 1; });
    const std::string warp = dir.file("w.warp");
    // The second grid is the one the resliced file must match: the warp claims 4x5x2, the image is
    // 4x4x2, and the report lists both.
    write_warp(warp, info(4, 4, 2, 1, 1, 1), info(4, 5, 2, 1, 1, 1), dir.file("atlas.img").c_str(),
               1, 3, {{0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}});
    const std::string out = dir.file("out");
    Call call = warp_reslice(out, nullptr, warp, 0, {0, 0, 0}, 1.0);
    EXPECT_EQ(call.code, RGL_INFO_DIM_MISMATCH_ERROR);
    EXPECT_TRUE(rgltest::has_report(call.output, "do_warp_reslice",
                                    "File '" + out +
                                        "' not created because of matrix size incompatibility\n"
                                        "Dimensions expected based on warp file: 4 5 2\n"
                                        "Dimensions of matrix in image file '" +
                                        dir.file("atlas.img") + "': 4 4 2\n"))
        << call.output;

    // A y voxel size differing by only 0.0002 is already refused; the report prints sizes to four
    // decimals.
    write_warp(warp, info(4, 4, 2, 1, 1, 1), info(4, 4, 2, 1, 1.0002, 1),
               dir.file("atlas.img").c_str(), 1, 3, {{0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}});
    call = warp_reslice(out, nullptr, warp, 0, {0, 0, 0}, 1.0);
    EXPECT_EQ(call.code, RGL_INFO_SIZE_MISMATCH_ERROR);
    EXPECT_TRUE(rgltest::has_report(
        call.output, "do_warp_reslice",
        "File '" + out +
            "' not created because of voxel size discrepancy\n"
            "Voxel dimensions expected based on warp file: 1.0000 1.0002 1.0000\n"));
    // Neither mismatch creates the output image.
    EXPECT_FALSE(rgltest::exists(out + ".img"));
}

TEST(ResliceDriver, CubicOutputResamplesThickPlanes)
{
    TempDir dir;
    const auto plane_value = [](unsigned, unsigned, unsigned z) { return 600 * z; };
    // Each input plane holds 600 * z, so output values reveal which input position was sampled
    // along z.
    write_analyze(dir.file("vol"), 4, 4, 30, 1, 1, 3, 16, plane_value);
    const RGL_Key_info grid = info(4, 4, 30, 1, 1, 3);
    const double identity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    const std::string rgl = dir.file("id.rgl");
    write_rgl(rgl, grid, grid, dir.file("vol.img").c_str(), identity);
    const std::string out = dir.file("cubic");
    // The default Geometry requests cubic output: z becomes 1 mm voxels spanning (30 - 1) * 3 mm,
    // giving 88 planes.
    const Call call = reslice(rgl, out, nullptr, 1, {0, 0, 0}, 1.0);
    ASSERT_EQ(call.code, 0) << call.output;
    Loaded back;
    rgltest::load_into(back, out);
    ASSERT_NE(back.volume, nullptr);
    EXPECT_EQ(back.stats.z_dim, 88u);  // trunc(29 * 3 + 1)
    EXPECT_EQ(back.stats.z_size, 1.0);
    EXPECT_EQ(back.stats.x_dim, 4u);
    // Output plane k lies at input plane k / 3.
    for (unsigned k = 0; k < 88; ++k)
        ASSERT_NEAR(back.volume[k][1][2], 200.0 * k, 0.5 + 1e-9) << k;
}

TEST(ResliceDriver, ExplicitGeometryScalesAndShiftsTheGrid)
{
    TempDir dir;
    write_analyze(dir.file("vol"), 8, 3, 3, 1, 1, 1, 16,
                  [](unsigned x, unsigned y, unsigned z) { return 100 * x + 10 * y + z; });
    const RGL_Key_info grid = info(8, 3, 3, 1, 1, 1);
    const double identity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    const std::string rgl = dir.file("id.rgl");
    write_rgl(rgl, grid, grid, dir.file("vol.img").c_str(), identity);
    // Only x is requested: 4 voxels of 2 mm, shifted by half an output voxel; only x geometry is
    // checked below.
    Geometry g;
    g.cubic = 0;
    g.dim[0] = 4;
    g.size[0] = 2.0f;
    g.shift[0] = 0.5f;
    const std::string out = dir.file("out");
    // The alternate is given as a base name without ".img" and still resolves; model 0 is exact
    // because every sample lands on a whole input voxel.
    const Call call = reslice(rgl, out, dir.file("vol").c_str(), 0, {0, 0, 0}, 1.0, g);
    ASSERT_EQ(call.code, 0) << call.output;
    Loaded back;
    rgltest::load_into(back, out);
    ASSERT_NE(back.volume, nullptr);
    EXPECT_EQ(back.stats.x_dim, 4u);
    EXPECT_EQ(back.stats.x_size, 2.0);
    // Output voxel i lies at input x = 2 * (i + 0.5) = 1, 3, 5, 7.
    for (unsigned i = 0; i < 4; ++i)
        EXPECT_EQ(back.volume[2][1][i], 100 * (2 * i + 1) + 10 + 2) << i;
}

struct ResliceRefusedCase
{
    const char* what;
    unsigned interp;
    std::vector<unsigned> window;
    double scale;
    bool perspective;
    Geometry geometry;
    RGL_Error code;
    const char* message;
};

// Builds a non-cubic request that sets only the y axis and leaves x and z at zero.
Geometry request(unsigned dim, float size, float shift)
{
    Geometry g;
    g.cubic = 0;
    g.dim[1] = dim;
    g.size[1] = size;
    g.shift[1] = shift;
    return g;
}

class ResliceRefused : public testing::TestWithParam<ResliceRefusedCase>
{};

TEST_P(ResliceRefused, WithCodeAndMessage)
{
    TempDir dir;
    const ResliceRefusedCase& c = GetParam();
    write_analyze(dir.file("vol"), 3, 3, 3, 1, 1, 1, 16,
                  [](unsigned, unsigned, unsigned) { return 1; });
    const RGL_Key_info grid = info(3, 3, 3, 1, 1, 1);
    double m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    // m[0][3] is the x row's fourth-column entry, which adds 0.01 per output x step to the
    // homogeneous coordinate.
    if (c.perspective)
        m[0][3] = 0.01;
    const std::string rgl = dir.file("t.rgl");
    write_rgl(rgl, grid, grid, dir.file("vol.img").c_str(), m);
    const Call call =
        reslice(rgl, dir.file("out"), nullptr, c.interp, c.window, c.scale, c.geometry);
    EXPECT_EQ(call.code, c.code);
    EXPECT_TRUE(rgltest::has_report(call.output, "do_reslice", c.message)) << call.output;
    EXPECT_FALSE(rgltest::exists(dir.file("out.img")));
}

// For RGL_do_reslice scale 0 is refused, models 8 and 14 are invalid, models 6 and 11 are refused
// only with perspective, and a zero y size or a shift without a y dimension is refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResliceRefused,
    testing::Values(
        ResliceRefusedCase{"scale_zero",
                           1,
                           {0, 0, 0},
                           0.0,
                           false,
                           {},
                           RGL_USER_INTERFACE_ERROR,
                           "User interface allowed negative scale"},
        ResliceRefusedCase{"model_8",
                           8,
                           {1, 1, 1},
                           1.0,
                           false,
                           {},
                           RGL_USER_INTERFACE_ERROR,
                           "User interface provided invalid interpolation model"},
        ResliceRefusedCase{"model_14",
                           14,
                           {1, 1, 1},
                           1.0,
                           false,
                           {},
                           RGL_USER_INTERFACE_ERROR,
                           "User interface provided invalid interpolation model"},
        ResliceRefusedCase{"zero_width",
                           5,
                           {1, 1, 0},
                           1.0,
                           false,
                           {},
                           RGL_USER_INTERFACE_ERROR,
                           "User interface allowed invalid interpolation window widths"},
        ResliceRefusedCase{"scanline_perspective",
                           6,
                           {1, 1, 1},
                           1.0,
                           true,
                           {},
                           RGL_NO_PERSPECTIVE_ERROR,
                           "Scanline interpolation model cannot be used with perspective "
                           "distortions"},
        ResliceRefusedCase{"chirp_xy_perspective",
                           11,
                           {0, 0, 0},
                           1.0,
                           true,
                           {},
                           RGL_NO_PERSPECTIVE_ERROR,
                           "Scanline interpolation model"},
        ResliceRefusedCase{"voxel_size_zero",
                           1,
                           {0, 0, 0},
                           1.0,
                           false,
                           request(3, 0.0f, 0.0f),
                           RGL_USER_INTERFACE_ERROR,
                           "User interface allowed negative or zero voxel y size"},
        ResliceRefusedCase{"shift_without_dimension",
                           1,
                           {0, 0, 0},
                           1.0,
                           false,
                           request(0, 0.0f, 1.0f),
                           RGL_USER_INTERFACE_ERROR,
                           "User interface allowed negative or zero y dimension"}),
    [](const testing::TestParamInfo<ResliceRefusedCase>& testInfo) { return testInfo.param.what; });

TEST(ResliceDriver, PerspectiveMatrixWithTheLinearModel)
{
    TempDir dir;
    write_analyze(dir.file("vol"), 4, 4, 4, 1, 1, 1, 16,
                  [](unsigned x, unsigned, unsigned) { return 1000 * x; });
    const RGL_Key_info grid = info(4, 4, 4, 1, 1, 1);
    // T = 1 + k: plane 1 reads x / 2.
    const double m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 1}, {0, 0, 0, 1}};
    const std::string rgl = dir.file("p.rgl");
    write_rgl(rgl, grid, grid, dir.file("vol.img").c_str(), m);
    const Call call = reslice(rgl, dir.file("out"), nullptr, 1, {0, 0, 0}, 1.0);
    ASSERT_EQ(call.code, 0) << call.output;
    Loaded back;
    rgltest::load_into(back, dir.file("out"));
    ASSERT_NE(back.volume, nullptr);
    // The linear model interpolates 1000 * 1.5 = 1500 between input x = 1 and x = 2.
    EXPECT_EQ(back.volume[1][0][3], 1500);
}

}  // namespace

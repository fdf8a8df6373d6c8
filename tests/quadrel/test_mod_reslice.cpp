// The reslicing command front ends: usage texts, argument errors, what reaches the drivers, and
// the labelling program's label-reslicing vector on real files read back with the volume library.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "quadrel/frontends.h"
#include "quadrel/reslice_frontend.h"
#include "registration/rgl_alloc.h"
#include "registration/rgl_transform.h"
#include "tests/support/ScratchDir.h"
#include "vol3d/vol3d.h"

namespace fs = std::filesystem;

namespace {

// Signature of both front ends, called like a program's main with the element count and the
// element array; the first element is the program name.
typedef int (*FrontEnd)(int, const char**);

// One front-end run: its return status and everything it printed to standard output.
struct Result
{
    int status;
    std::string out;
};

// Runs a front end on the given elements and collects its status and printed text.
Result call(FrontEnd frontEnd, const std::vector<std::string>& words)
{
    // The pointers point into the strings of `words`, which the caller keeps alive until the front
    // end returns.
    std::vector<const char*> argv;
    for (const std::string& w : words)
        argv.push_back(w.c_str());
    testing::internal::CaptureStdout();
    const int status = frontEnd(static_cast<int>(argv.size()), argv.data());
    // Flushes the C stdio buffer so text the front end printed with printf reaches the capture
    // before it is read back.
    std::fflush(stdout);
    return {status, testing::internal::GetCapturedStdout()};
}

// Line numbers after a unit name are the implementation's own: ": <digits>: " becomes ": L: ".
std::string withoutLines(const std::string& text)
{
    // Copies the text character by character, replacing each ": <digits>: " run with ": L: ". For
    // example "mod_reslice: 123: Unable" becomes "mod_reslice: L: Unable".
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        // `j` is the first position after ": "; the match needs at least one digit there.
        size_t j = i + 2;
        if (text.compare(i, 2, ": ") == 0 && j < text.size() &&
            std::isdigit(static_cast<unsigned char>(text[j]))) {
            while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j])))
                ++j;
            // The digits count only if ": " follows them. Otherwise, as in ": 12x", nothing is
            // replaced and the text is copied on as it stands.
            if (text.compare(j, 2, ": ") == 0) {
                out += ": L: ";
                i = j + 2;
                continue;
            }
        }
        // When nothing matched, one character is copied and the scan starts again at the next one,
        // so a ": " inside a failed match can still begin a later match.
        out += text[i++];
    }
    return out;
}

// Exact usage text of warp_reslice, compared byte for byte. It lists models 0 to 5 only.
const char* const kWarpUsage =
    "Note: program will not interpolate to create cubic voxels\n"
    "Usage: warp_reslice .warp_file output [options]\n\n"
    "\toptions:\n"
    "\t[-a alternate_reslice_file]\n"
    "\t[-o] (grants overwrite permission)\n"
    "\t[-d divide_by_intensity_scale_factor]\n"
    "\t[-df divide_by_intensity_scale_factor_file]\n"
    "\t[-n menu_model_number {x_half_window_width y_half_window_width z_half_window_width}]\n"
    "\t[-s multiplicative_intensity_scale_factor]\n"
    "\t[-sf multiplicative_intensity_scale_factor_file]\n"
    "\n\tInterpolation models (trilinear is default interpolation model)\n"
    "\t\t0. nearest neighbor\n"
    "\t\t1. trilinear\n"
    "\t\t2. windowed sinc in original xy plane, linear along z\n"
    "\t\t3. windowed sinc in original xz plane. linear along y\n"
    "\t\t4. windowed sinc in original yz plane, linear along x\n"
    "\t\t5. 3D windowed sinc\n";

// Exact usage text of reslice. It adds -k and -x/-y/-z and lists models 0 to 7 and 10 to 13.
const char* const kResliceUsage =
    "Note: program interpolates output to create cubic voxels unless overridden by -k, -x, -y "
    "or -z options.\n"
    "Usage: reslice reslice_parameter_file output [options]\n\n"
    "\toptions:\n"
    "\t[-a alternate_reslice_file]\n"
    "\t[-d divide_by_intensity_scale_factor]\n"
    "\t[-df divide_by_intensity_scale_factor_file]\n"
    "\t[-k] (keeps voxel dimensions same as standard file's)\n"
    "\t[-n model {x_half-window_width y_half-window_width z_half-window_width}]\n"
    "\t[-o] (grants overwrite permission)\n"
    "\t[-s multiplicative_intensity_scale_factor]\n"
    "\t[-sf multiplicative_intensity_scale_factor_file]\n"
    "\t[-x x_dim x_size [x_shift]]\n"
    "\t[-y y_dim y_size [y_shift]]\n"
    "\t[-z z_dim z_size [z_shift]]\n"
    "\n\tInterpolation models (trilinear is default interpolation model)\n"
    "\t\t0. nearest neighbor\n"
    "\t\t1. trilinear\n"
    "\n\t\t2. windowed sinc in original xy plane, linear along z\n"
    "\t\t3. windowed sinc in original xz plane. linear along y\n"
    "\t\t4. windowed sinc in original yz plane, linear along x\n"
    "\t\t5. 3D windowed sinc\n"
    "\n\t\t6. 3D windowed scanline sinc\n"
    "\t\t7. 3D unwindowed scanline sinc\n"
    "\n\t\t10. 3D scanline chirp-z\n"
    "\t\t11. scanline chirp-z in original xy plane, linear along z\n"
    "\t\t12. scanline chirp-z in original xz plane, linear along y\n"
    "\t\t13. scanline chirp-z in original yz plane, linear along x\n"
    "\n\tScanline models are only valid for moderate angles and don't allow perspective "
    "distortions\n"
    "\n\tWindowed models require appropriate half-window widths\n";

// With only the program name, or the name and one file, each front end prints its usage text and
// returns 1.
TEST(ResliceFrontEnds, UsageTextsWithFewerThanThreeElements)
{
    for (int argc = 1; argc <= 2; ++argc) {
        std::vector<std::string> warp = {"warp_reslice", "a.warp"};
        std::vector<std::string> rgl = {"reslice", "a.rgl"};
        // Shortening the vector to argc elements gives {name} on the first pass and {name, file}
        // on the second.
        warp.resize(argc);
        rgl.resize(argc);
        const Result w = call(mod_warp_reslice, warp);
        EXPECT_EQ(w.status, 1);
        EXPECT_EQ(w.out, kWarpUsage);
        const Result r = call(mod_reslice, rgl);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, kResliceUsage);
    }
}

// A refused option list: the front end's exact output (line numbers as "L") and status 1.
struct ArgumentCase
{
    // Options placed after the program name and the two file names.
    std::vector<std::string> options;
    std::string expected;  // "@" stands for the front end's unit name
};

// Replaces each '@' with the unit name; for example "@: L: x" with "mod_reslice" gives
// "mod_reslice: L: x".
std::string expand(const std::string& text, const std::string& unit)
{
    std::string out;
    for (char c : text)
        out += c == '@' ? unit : std::string(1, c);
    return out;
}

// Runs each case and expects status 1 and exactly the expected text, once line numbers are masked
// and '@' is expanded.
void expectRefused(FrontEnd frontEnd, const std::string& program, const std::string& unit,
                   const std::vector<ArgumentCase>& cases)
{
    for (const ArgumentCase& c : cases) {
        // "in.warp" and "out.img" are never created. The expected texts hold only parse messages,
        // so each case fails on its options alone.
        std::vector<std::string> words = {program, "in.warp", "out.img"};
        words.insert(words.end(), c.options.begin(), c.options.end());
        const Result r = call(frontEnd, words);
        // The case's options joined by spaces are attached to each failure message, so a failing
        // case can be identified.
        std::string joined;
        for (const std::string& o : c.options)
            joined += o + " ";
        EXPECT_EQ(r.status, 1) << joined;
        EXPECT_EQ(withoutLines(r.out), expand(c.expected, unit)) << joined;
    }
}

// Options both front ends read the same way; none of these reaches the driver.
const std::vector<ArgumentCase> kCommonRefusals = {
    {{"-o", "extra"},
     "@: L: Unable to parse argument extra, which was expected to begin with a '-'\n"},
    {{"extra"}, "@: L: Unable to parse argument extra, which was expected to begin with a '-'\n"},
    {{"-dx", "2"}, "@: L: Unable to parse -dx\n"},
    {{"-sx", "2"}, "@: L: Unable to parse -sx\n"},
    {{"-q"}, "@: L: Unable to parse -q\n"},
    {{"-"}, "@: L: Unable to parse -\n"},
    {{"-a"}, "@: L: -a must be followed by an image file name\n"},
    {{"-s"}, "@: L: \n-s must be followed by a positive number\n"},
    {{"-d"}, "@: L: \n-d must be followed by a positive number\n"},
    {{"-s", "0"}, "@: L: -s must be followed by a positive number\n"},
    {{"-s", "-1"}, "@: L: -s must be followed by a positive number\n"},
    {{"-d", "0"}, "@: L: -d must be followed by a positive number\n"},
    {{"-s", "nan"}, "@: L: -s must be followed by a positive number\n"},
    {{"-s", "abc"},
     "parse_float: L: abc is not a valid float\n@: L: -s must be followed by a positive number\n"},
    {{"-df"}, "@: L: \n-df must be followed by a file name\n"},
    {{"-sf"}, "@: L: -sf must be followed by a file name\n"},
    {{"-n"}, "@: L: -n must be followed by a valid interpolation model number\n"},
    {{"-n", "x"},
     "parse_uint: L: x is not a valid unsigned integer\n"
     "@: L: -n must be followed by a valid interpolation model number\n"},
    {{"-n", "2", "3"}, "@: L: -n 2 must be followed by two positive integers\n"},
    {{"-n", "3", "3", "0"}, "@: L: -n 3 must be followed by two positive integers\n"},
    {{"-n", "5", "3", "3"}, "@: L: -n 5 must be followed by three positive integers\n"},
    {{"-o", "-n", "4", "2", "2", "-s", "0"}, "@: L: -s must be followed by a positive number\n"},
};

// warp_reslice refuses everything in the common list, and also model 6, -k and -x, which only
// reslice accepts.
TEST(ResliceFrontEnds, WarpResliceRefusesBadArguments)
{
    expectRefused(mod_warp_reslice, "warp_reslice", "mod_warp_reslice", kCommonRefusals);
    expectRefused(mod_warp_reslice, "warp_reslice", "mod_warp_reslice",
                  {
                      {{"-n", "6"}, "@: L: -n 6 does not define a valid interpolation model\n"},
                      {{"-n", "6", "2", "2", "2"},
                       "@: L: -n 6 does not define a valid interpolation model\n"},
                      {{"-k"}, "@: L: Unable to parse -k\n"},
                      {{"-x", "128", "1.5"}, "@: L: Unable to parse -x\n"},
                  });
}

// reslice refuses models 8, 9 and anything above 13, and -k combined with an axis option in either
// order. Its model 6 needs three half widths.
TEST(ResliceFrontEnds, ResliceRefusesBadArguments)
{
    expectRefused(mod_reslice, "reslice", "mod_reslice", kCommonRefusals);
    // This shared message names -x, so it is used only for the -x cases.
    const char* const axisMessage =
        "@: L: -x must be followed by a positive integer and a positive number\n";
    expectRefused(
        mod_reslice, "reslice", "mod_reslice",
        {
            {{"-n", "8"}, "@: L: -n 8 does not define a valid interpolation model\n"},
            {{"-n", "9"}, "@: L: -n 9 does not define a valid interpolation model\n"},
            {{"-n", "14"}, "@: L: -n 14 does not define a valid interpolation model\n"},
            {{"-n", "6", "2", "2"}, "@: L: -n 6 must be followed by three positive integers\n"},
            {{"-x", "0", "1.5"}, axisMessage},
            {{"-x", "128", "0"}, axisMessage},
            {{"-x", "128"}, axisMessage},
            {{"-y", "8", "-2"},
             "@: L: -y must be followed by a positive integer and a positive number\n"},
            {{"-z", "8", "x"},
             "parse_float: L: x is not a valid float\n"
             "@: L: -z must be followed by a positive integer and a positive number\n"},
            {{"-k", "-x", "128", "1.5"},
             "@: L: -k flag cannot be used with the -x, -y or -z flag\n"},
            {{"-y", "8", "2", "-k"}, "@: L: -k flag cannot be used with the -x, -y or -z flag\n"},
            // An element after the sizes that is no number is read as the next option.
            {{"-x", "128", "1.5", "extra"},
             "@: L: Unable to parse argument extra, which was expected to begin with a '-'\n"},
        });
}

// parse_float prints nothing itself and sets code 0 on success or 3 on refusal, returning 0 when
// it refuses.
TEST(ResliceFrontEnds, ParseFloatIsSilentAndStrict)
{
    struct Case
    {
        const char* text;
        bool accepted;
        float value;
    };
    // 1e-40 and -1e-39 fall below the normal float range and 1e39 exceeds it, so all three are
    // refused. 3.4e38 fits and is accepted. Trailing text ("3x") and "inf" are refused.
    const Case cases[] = {{"0", true, 0.0f},       {"1e-30", true, 1e-30f},
                          {"-5", true, -5.0f},     {"-2.5", true, -2.5f},
                          {"1e-40", false, 0.0f},  {"1e39", false, 0.0f},
                          {"3x", false, 0.0f},     {"inf", false, 0.0f},
                          {"-1e-39", false, 0.0f}, {"3.4e38", true, 3.4e38f}};
    for (const Case& c : cases) {
        // The code starts at -1, so a call that never writes it fails the check.
        int code = -1;
        testing::internal::CaptureStdout();
        const float value = parse_float(c.text, &code);
        std::fflush(stdout);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << c.text;
        EXPECT_EQ(code, c.accepted ? 0 : 3) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
    int code = -1;
    // "nan" is accepted with code 0. The options still refuse it through their positive-number
    // check ("-s nan" in the common list). The result is tested with isnan because NaN never
    // compares equal.
    EXPECT_TRUE(std::isnan(parse_float("nan", &code)));
    EXPECT_EQ(code, 0);
}

// ----- front ends driving the reslicers on real files -----

constexpr int kX = 6, kY = 5, kZ = 4;

// Linear index with x varying fastest. (1,0,0) gives 1, (0,1,0) gives 6, (0,0,1) gives 30, and
// (5,4,3) gives 119, the last of 120 voxels.
int index(int x, int y, int z)
{
    return (z * kY + y) * kX + x;
}

// Labels cycle through 1 to 4 and are never 0, so a 0 in a resliced output can only come from
// outside the source. For example (0,0,0) gives 1, (1,0,0) gives 2, and (0,2,0) gives 1 because 4
// % 4 is 0.
unsigned char atlasLabel(int x, int y, int z)
{
    return static_cast<unsigned char>(1 + (x + 2 * y + 3 * z) % 4);
}

// Fixture writing a constant brain volume and a label volume on a 6x5x4 grid into the scratch
// directory, plus helpers for warp, rgl and number files.
class ResliceFiles : public testsupport::ScratchDirTest
{
protected:
    void SetUp() override
    {
        testsupport::ScratchDirTest::SetUp();
        // `dir` comes from the base SetUp; if that setup failed, nothing here can be written.
        if (HasFatalFailure())
            return;
        brain_ = dir + "/atlas_brain.img";
        labels_ = dir + "/atlas_labels.img";
        Vol3D<unsigned short> brain;
        Vol3D<unsigned char> labels;
        ASSERT_TRUE(brain.setsize(kX, kY, kZ));
        ASSERT_TRUE(labels.setsize(kX, kY, kZ));
        for (int z = 0; z < kZ; ++z)
            for (int y = 0; y < kY; ++y)
                for (int x = 0; x < kX; ++x) {
                    // A constant 4000 makes every interior interpolation give 4000, so scale
                    // options show directly in the output value.
                    brain.data()[index(x, y, z)] = 4000;
                    labels.data()[index(x, y, z)] = atlasLabel(x, y, z);
                }
        ASSERT_TRUE(brain.write(brain_));
        ASSERT_TRUE(labels.write(labels_));
    }

    // The grid shared by both files: 16 bits, 6x5x4 voxels, 1.0 voxel sizes.
    RGL_Key_info grid() const { return RGL_Key_info{16, kX, kY, kZ, 1.0, 1.0, 1.0}; }

    // A first-order ".warp" file that maps standard voxel (i, j, k) to reslice voxel
    // (i + shift, j, k), naming the atlas brain as its reslice file.
    std::string writeShiftWarp(double shift)
    {
        // Fields not set below stay zero.
        RGL_Warp header{};
        // First order means 4 coefficients per row (constant, i, j, k) for each of the 3 output
        // coordinates.
        header.order = 1;
        header.coeffp = 4;
        header.coord = 3;
        // No file named subject.img is written. The reslice file named in r_file is the atlas
        // brain, which a run reads unless -a replaces it.
        std::snprintf(header.s_file, sizeof header.s_file, "%s", "subject.img");
        std::snprintf(header.r_file, sizeof header.r_file, "%s", brain_.c_str());
        header.s = grid();
        header.r = grid();
        double** rows = RGL_matrix2(4, 3);
        // Row layout {constant, i, j, k}: x' = shift + i, y' = j, z' = k.
        const double values[3][4] = {{shift, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
        for (int r = 0; r < 3; ++r)
            for (int t = 0; t < 4; ++t)
                rows[r][t] = values[r][t];
        const std::string name = dir + "/atlas_to_brain.warp";
        const RGL_Error code = RGL_write_rglw(name.c_str(), 1, rows, &header);
        // The matrix is freed whatever the write returned. The name is returned even on failure,
        // and the EXPECT records the failure.
        RGL_free_2(rows);
        EXPECT_EQ(code, 0);
        return name;
    }

    // An identity ".rgl" file on the atlas grid.
    std::string writeIdentityRgl()
    {
        RGL_Rgl16 record{};
        std::snprintf(record.s_file, sizeof record.s_file, "%s", brain_.c_str());
        std::snprintf(record.r_file, sizeof record.r_file, "%s", brain_.c_str());
        record.s = grid();
        record.r = grid();
        // Identity 4x4 matrix, so standard and reslice voxels coincide.
        double** e = RGL_matrix2(4, 4);
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                e[r][c] = r == c ? 1.0 : 0.0;
        const std::string name = dir + "/atlas.rgl";
        const RGL_Error code = RGL_write_rgl16(name.c_str(), 1, e, 1, &record);
        RGL_free_2(e);
        EXPECT_EQ(code, 0);
        return name;
    }

    // Writes the value and a newline. The temporary stream closes at the end of the statement, so
    // the file is complete before its name is returned.
    std::string writeNumber(const std::string& leaf, double value)
    {
        const std::string name = dir + "/" + leaf;
        std::ofstream(name) << value << "\n";
        return name;
    }

    // Paths of the brain and label volumes, set in SetUp.
    std::string brain_, labels_;
};

// The vector the labelling program builds: the atlas labels through the warp, nearest
// neighbour, overwrite allowed. The output holds the labels on the library's 16-bit scale
// (8-bit values times 256), moved by the warp, with "warp_reslice" as its comment.
TEST_F(ResliceFiles, LabelVectorOfTheLabellingProgram)
{
    // Shift 1: output voxel x takes the atlas voxel x + 1.
    const std::string warp = writeShiftWarp(1.0);
    const std::string out = dir + "/warped.labels.img";
    // The stale file makes the output exist already, so this run exercises the -o path.
    std::ofstream(out) << "stale";  // an existing output is replaced with -o
    const Result r =
        call(mod_warp_reslice, {"warp_reslice", warp, out, "-a", labels_, "-n", "0", "-o"});
    ASSERT_EQ(r.status, 0) << r.out;

    Vol3D<unsigned short> resliced;
    ASSERT_TRUE(resliced.read(out, KERV::Undetermined));
    ASSERT_EQ(resliced.dimX(), kX);
    ASSERT_EQ(resliced.dimY(), kY);
    ASSERT_EQ(resliced.dimZ(), kZ);
    // The .hdr companion of the .img output. In the Analyze 7.5 header the 80-byte description
    // field starts at byte 148.
    std::ifstream header(dir + "/warped.labels.hdr", std::ios::binary);
    // Zero filled, so the comparison stops at the text's end even if fewer than 80 bytes are
    // meaningful.
    char descrip[80] = {};
    header.seekg(148);
    ASSERT_TRUE(header.read(descrip, sizeof descrip));
    EXPECT_STREQ(descrip, "warp_reslice");  // the program name as the header comment
    for (int z = 0; z < kZ; ++z)
        for (int y = 0; y < kY; ++y)
            for (int x = 0; x < kX; ++x) {
                // Example: voxel (0,0,0) holds atlasLabel(1,0,0) = 2, stored as 512. Voxel x = 5
                // would read x = 6, outside the 6-wide grid, so it is 0.
                const int expected = x + 1 < kX ? atlasLabel(x + 1, y, z) * 256 : 0;
                EXPECT_EQ(resliced.data()[index(x, y, z)], expected) << x << " " << y << " " << z;
            }
}

// The first run creates out.img. The second, without -o, fails with a library message containing
// "RGL_". The third, with -o, replaces the file.
TEST_F(ResliceFiles, WarpResliceRefusesAnExistingOutputWithoutOverwrite)
{
    const std::string warp = writeShiftWarp(0.0);
    const std::string out = dir + "/out.img";
    ASSERT_EQ(call(mod_warp_reslice, {"warp_reslice", warp, out}).status, 0);
    const Result again = call(mod_warp_reslice, {"warp_reslice", warp, out});
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.out.find("RGL_"), std::string::npos) << again.out;  // the library's report
    EXPECT_EQ(call(mod_warp_reslice, {"warp_reslice", warp, out, "-o"}).status, 0);
}

// A missing warp file fails in the driver, with status 1, and no output image is created.
TEST_F(ResliceFiles, MissingWarpFileIsTheDriversFailure)
{
    const Result r = call(mod_warp_reslice, {"warp_reslice", dir + "/none.warp", dir + "/o.img"});
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(fs::exists(dir + "/o.img"));
}

// Trilinear by default on a constant brain of 4000: the output is 4000 times the scale the
// options leave, so the value shows how -s, -d, -sf and -df combine.
TEST_F(ResliceFiles, ScaleOptionsReachTheWarpDriver)
{
    const std::string warp = writeShiftWarp(0.0);
    const std::string two = writeNumber("two.txt", 2.0);
    const std::string five = writeNumber("five.txt", 5.0);
    struct Case
    {
        std::vector<std::string> options;
        int expected;
    };
    // The last of -s and -d wins: "-s 2 -d 4" gives 4000/4 = 1000 and "-d 4 -s 3" gives 4000*3 =
    // 12000. "-dfile" is read like -df (4000/5 = 800) and "-ab" like -a, unlike the refused "-dx".
    // "-s 3 -sf 2 -df 5" gives 4000*3*2/5 = 4800.
    const Case cases[] = {
        {{}, 4000},
        {{"-s", "2"}, 8000},
        {{"-d", "4"}, 1000},
        {{"-s", "2", "-d", "4"}, 1000},
        {{"-d", "4", "-s", "3"}, 12000},
        {{"-sf", two}, 8000},
        {{"-dfile", five}, 800},
        {{"-s", "3", "-sf", two, "-df", five}, 4800},
        {{"-n", "5", "2", "2", "2"}, 4000},
        {{"-ab", brain_, "-n", "0"}, 4000},
    };
    for (const Case& c : cases) {
        // -o is always present because every case writes the same output file.
        std::vector<std::string> words = {"warp_reslice", warp, dir + "/scaled.img", "-o"};
        words.insert(words.end(), c.options.begin(), c.options.end());
        const Result r = call(mod_warp_reslice, words);
        ASSERT_EQ(r.status, 0) << r.out;
        Vol3D<unsigned short> out;
        ASSERT_TRUE(out.read(dir + "/scaled.img", KERV::Undetermined));
        // Voxel (2,2,2) lies inside the grid, away from its edges. The tolerance of 1 allows for
        // rounding to integer voxel values.
        EXPECT_NEAR(out.data()[index(2, 2, 2)], c.expected, 1) << c.options.size();
    }
}

// Windowed models need their half widths: with the front end's checks passed, the driver gets
// nonzero widths (it refuses zero widths).
TEST_F(ResliceFiles, WindowWidthsReachTheDrivers)
{
    const std::string warp = writeShiftWarp(0.0);
    const std::string rgl = writeIdentityRgl();
    // Models 2 and 4 are windowed, so each is given half widths; "2 2 2" and "1 3" pass the front
    // end's checks.
    for (const std::vector<std::string>& model :
         {std::vector<std::string>{"-n", "2", "2", "2"}, {"-n", "4", "1", "3"}}) {
        std::vector<std::string> words = {"warp_reslice", warp, dir + "/w.img", "-o"};
        words.insert(words.end(), model.begin(), model.end());
        EXPECT_EQ(call(mod_warp_reslice, words).status, 0);
    }
    // reslice with windowed model 6 and three half widths; -k keeps the output on the standard
    // grid.
    EXPECT_EQ(
        call(mod_reslice, {"reslice", rgl, dir + "/r.img", "-o", "-k", "-n", "6", "2", "2", "2"})
            .status,
        0);
}

// The linear atlas vector: identity transform, standard voxel dimensions kept, trilinear.
TEST_F(ResliceFiles, ResliceKeepsTheStandardGrid)
{
    const std::string rgl = writeIdentityRgl();
    const std::string out = dir + "/aligned_atlas.img";
    const Result r = call(mod_reslice, {"reslice", rgl, out, "-k", "-n", "1", "-o"});
    ASSERT_EQ(r.status, 0) << r.out;
    Vol3D<unsigned short> resliced;
    ASSERT_TRUE(resliced.read(out, KERV::Undetermined));
    EXPECT_EQ(resliced.dimX(), kX);
    EXPECT_EQ(resliced.dimZ(), kZ);
    // With an identity transform and a constant brain, an interior voxel keeps the value 4000.
    EXPECT_EQ(resliced.data()[index(3, 2, 1)], 4000);
    // Without -o the existing output is the driver's refusal.
    EXPECT_EQ(call(mod_reslice, {"reslice", rgl, out, "-k"}).status, 1);
}

// -x/-y/-z give the output grid; a following float is its shift, a following option is not.
TEST_F(ResliceFiles, ResliceOutputGridFromAxisOptions)
{
    const std::string rgl = writeIdentityRgl();
    const std::string out = dir + "/grid.img";
    // "-x 3 2" is followed by "-o", an option, so x gets no shift. -y gets shift -0.5 and -z gets
    // shift 1. The result is a 3x2x2 output with sizes 2, 2.0 and 1.5.
    const Result r = call(mod_reslice, {"reslice", rgl, out, "-x", "3", "2", "-o", "-y", "2", "2.0",
                                        "-0.5", "-z", "2", "1.5", "1"});
    ASSERT_EQ(r.status, 0) << r.out;
    Vol3D<unsigned short> resliced;
    ASSERT_TRUE(resliced.read(out, KERV::Undetermined));
    EXPECT_EQ(resliced.dimX(), 3);
    EXPECT_EQ(resliced.dimY(), 2);
    EXPECT_EQ(resliced.dimZ(), 2);
    // Only the magnitude of each voxel size is compared, so its sign stays free.
    EXPECT_FLOAT_EQ(std::fabs(resliced.resX()), 2.0f);
    EXPECT_FLOAT_EQ(std::fabs(resliced.resZ()), 1.5f);
}

}  // namespace

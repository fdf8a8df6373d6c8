// Warp registration driver: the error table, the start coefficients and scale, masks, and the
// files it writes.
#include "registration/rgl_transform.h"
#include "tests/registration/RglTestSupport.h"
#include "WarpfitTestSupport.h"

#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

using warptest::Volume;

namespace {

// Every argument of RGL_do_warp_fit, with quick defaults for small volumes.
struct Args
{
    std::string program = "/usr/bin/warp_fit";
    // The error-table cases are measured against these defaults: imodel 3 exceeds fmodel 2
    // ("order"), imodel 2 equals fmodel 2 ("intermediate"), and fmodel 22 is refused next to
    // imodel 1 ("kinds").
    unsigned imodel = 1, fmodel = 2;
    std::string warp_file;
    // With overwrite left at 1, an existing warp file is replaced; the "existing output" case sets
    // 0 and expects 413.
    RGL_Boolean overwrite = 1;
    std::string standard_file;
    // Every texture value is at least 3000, so a threshold of 1 keeps all voxels; 70000 cannot be
    // mapped and gives 721.
    long threshold1 = 1;
    // Three per-axis smoothing widths; zero keeps the quick default, while any negative entry,
    // such as k2[1] = -0.5, is refused with code 12.
    float k1[3] = {0, 0, 0};
    std::string standard_mask;
    std::string reslice_file;
    long threshold2 = 1;
    float k2[3] = {0, 0, 0};
    std::string reslice_mask, lesion_file, initialization_file, scaling_initialization_file,
        scaling_termination_file;
    RGL_Boolean overwrite_scaling_termination = 1;
    // These fit the interface rules: final stride 3 is not sparser than 3, and the divisor 2 is
    // non-zero; the warp header echoes them as "sf=(3 3 2)".
    unsigned samplefactor = 3, samplefactor2 = 3, sffactor = 2;
    // Echoed in the header comment as "prec=100.0000"; zero or below is refused with code 12.
    float precision = 100.0f;
    // With iterations set to 0, the header records "its=0 2", the second number being noprogtries.
    unsigned iterations = 5, noprogtries = 2;
    RGL_Boolean interaction = 1, verbosity = 0, intermediate = 0, posdefreq = 1;
};

// Empty names become nullptr so the driver sees the file as absent; the required names (warp,
// standard, reslice) are passed as c_str() even when empty.
const char* optional(const std::string& s)
{
    return s.empty() ? nullptr : s.c_str();
}

struct Outcome
{
    RGL_Error code;
    std::string output;
};

// The driver reports problems on stdout, so each call is run under capture and the text is kept
// with the code for has_report checks.
Outcome run(const Args& a)
{
    testing::internal::CaptureStdout();
    // Argument order must follow RGL_do_warp_fit exactly; each k array is passed as three separate
    // floats, and unset optional names arrive as null.
    const RGL_Error code = RGL_do_warp_fit(
        a.program.c_str(), a.imodel, a.fmodel, a.warp_file.c_str(), a.overwrite,
        a.standard_file.c_str(), a.threshold1, a.k1[0], a.k1[1], a.k1[2], optional(a.standard_mask),
        a.reslice_file.c_str(), a.threshold2, a.k2[0], a.k2[1], a.k2[2], optional(a.reslice_mask),
        optional(a.lesion_file), optional(a.initialization_file),
        optional(a.scaling_initialization_file), optional(a.scaling_termination_file),
        a.overwrite_scaling_termination, a.samplefactor, a.samplefactor2, a.sffactor, a.precision,
        a.iterations, a.noprogtries, a.interaction, a.verbosity, a.intermediate, a.posdefreq);
    return {code, testing::internal::GetCapturedStdout()};
}

// RGL_save's console output is swallowed; a failed ASSERT here returns only from save, so the
// calling test continues.
void save(Volume& v, const std::string& name)
{
    testing::internal::CaptureStdout();
    const RGL_Error code = RGL_save(v.v, &v.info, name.c_str(), 1, "test");
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(code, 0) << name;
}

// Used for scaling start files and for the placeholder output file; text is written verbatim, so
// "" gives an empty file.
void write_text(const std::string& name, const std::string& text)
{
    std::FILE* fp = std::fopen(name.c_str(), "w");
    ASSERT_NE(fp, nullptr);
    std::fputs(text.c_str(), fp);
    std::fclose(fp);
}

std::string read_text(const std::string& name)
{
    // Reads the whole file, so a trailing newline is kept and compared exactly.
    const rgltest::Bytes b = rgltest::read_file(name);
    return std::string(b.begin(), b.end());
}

// A ".rgl" file whose matrix maps (i, j, k) to z' = a*i + b*j + c*k + d (x', y' the identity).
void write_rgl(const std::string& name, double a, double b, double c, double d)
{
    // Row-vector convention: [i j k 1] times this matrix gives x' = i + 0.5, y' = j + 0.25 and z'
    // from column 2; those 0.5 and 0.25 constants are what the 2-D start test reads back as
    // rows[0][0] and rows[1][0].
    double m[4][4] = {{1, 0, a, 0}, {0, 1, b, 0}, {0, 0, c, 0}, {0.5, 0.25, d, 1}};
    // RGL_write_rgl16 takes the matrix as an array of row pointers, so each row of m is exposed as
    // a double*.
    double* e[4] = {m[0], m[1], m[2], m[3]};
    RGL_Rgl16 record{};
    // Every size field is 1.0 on all three axes, and the second member is a copy of the first.
    record.s.x_size = record.s.y_size = record.s.z_size = 1.0;
    record.r = record.s;
    // The count argument 1 writes a single matrix with its single record.
    ASSERT_EQ(RGL_write_rgl16(name.c_str(), 1, e, 1, &record), 0);
}

// Smooth texture with features along every axis.
double texture(double x, double y, double z)
{
    // Amplitudes total 17000 around 20000, so values stay within 3000..37000: positive, above the
    // default thresholds, and smooth enough to interpolate.
    return 20000 + 8000 * std::sin(x / 2.0) * std::cos(y / 3.0) +
           6000 * std::sin(z / 2.5 + y / 4.0) + 3000 * std::cos((x + z) / 3.5);
}

// A standard volume and a reslice volume that holds it shifted by a fraction of a voxel.
class DriverTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // 12 x 11 x 10 is the size the dimension-mismatch messages later report as "12 11 10".
        Volume s(12, 11, 10), r(12, 11, 10);
        s.fill([](double x, double y, double z) { return texture(x, y, z); });
        // The reslice volume samples the texture at (x - 0.3, y + 0.2, z - 0.1), so the two
        // volumes differ by a sub-voxel shift and the fit has something to evaluate.
        r.fill([](double x, double y, double z) { return texture(x - 0.3, y + 0.2, z - 0.1); });
        // save writes both the .img and its .hdr companion; the 127-character test copies
        // "standard.hdr" for this reason.
        args.standard_file = dir.file("standard.img");
        args.reslice_file = dir.file("reslice.img");
        args.warp_file = dir.file("out.warp");
        save(s, args.standard_file);
        save(r, args.reslice_file);
    }
    rgltest::TempDir dir;
    Args args;
};

struct ErrorCase
{
    const char* name;
    // Edits a copy of the fixture's Args; the TempDir argument lets a case place extra files
    // beside the volumes.
    std::function<void(Args&, const rgltest::TempDir&)> change;
    RGL_Error code;
    std::string message;  // after the "do_warp_fit: <line>: " prefix; '@' stands for the directory
};

std::string expand(std::string text, const rgltest::TempDir& dir)
{
    // Every '@' is replaced by the temporary directory path, so messages naming files can be
    // written without knowing that path.
    for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@'))
        text.replace(at, 1, dir.path());
    return text;
}

TEST_F(DriverTest, ErrorTable)
{
    // Code 12 covers the argument checks made before any file is opened; higher codes come from
    // file, model and volume checks.
    const ErrorCase cases[] = {
        {"negative FWHM", [](Args& a, auto&) { a.k2[1] = -0.5f; }, 12,
         "User interface allowed negative FWHM for smoothing kernel\n"},
        {"zero sampling", [](Args& a, auto&) { a.sffactor = 0; }, 12,
         "User interface allowed zero sampling\n"},
        {"sparser", [](Args& a, auto&) { a.samplefactor2 = 9; }, 12,
         "User interface allowed final sampling sparser than initial sampling\n"},
        {"never converges",
         [](Args& a, auto&) {
             // Dividing stride 9 by 1 never brings it down to the final stride of 3, so the
             // schedule could not end.
             a.samplefactor = 9;
             a.sffactor = 1;
         },
         12, "User interface allowed sampling that will never converge\n"},
        {"precision", [](Args& a, auto&) { a.precision = 0; }, 12,
         "User interface allowed zero or negative precision\n"},
        {"intermediate",
         [](Args& a, auto&) {
             // Intermediate files are asked for, but with imodel equal to fmodel there is no model
             // between them.
             a.imodel = 2;
             a.intermediate = 1;
         },
         12,
         "User interface has requested intermediate warp files, but initial and final models "
         "are identical\n"},
        {"final model", [](Args& a, auto&) { a.fmodel = 13; }, 12,
         "User interface supplied an invalid final spatial transformation model (13)\n"},
        {"initial model", [](Args& a, auto&) { a.imodel = 0; }, 12,
         "User interface supplied an invalid initial spatial transformation model (0)\n"},
        {"kinds", [](Args& a, auto&) { a.fmodel = 22; }, 12,
         "User interface supplied initial spatial transformation model 1 which is incompatible "
         "with the final spatial transformation model of 22\n"},
        {"order", [](Args& a, auto&) { a.imodel = 3; }, 12,
         "User interface supplied initial spatial transformation model 3 which is larger than "
         "the final spatial transformation model of 2\n"},
        {"same names", [](Args& a, auto&) { a.scaling_termination_file = a.warp_file; }, 12,
         "User interface allowed output files with identical names\n"},
        {"long name", [](Args& a, auto&) { a.lesion_file = "/" + std::string(127, 'l'); }, 703,
         "File name /" + std::string(127, 'l') + " is too long to incorporate into a .warp file\n"},
        {"missing standard", [](Args& a, auto& d) { a.standard_file = d.file("none.img"); }, 113,
         "problem with file @/none.img\n"},
        {"missing initialisation",
         [](Args& a, auto& d) { a.initialization_file = d.file("i.rgl"); }, 113,
         "\nProblem with file @/i.rgl\n"},
        {"existing output",
         [](Args& a, auto&) {
             // The warp file already exists and overwriting is off, so the driver reports the name
             // with 413.
             write_text(a.warp_file, "x");
             a.overwrite = 0;
         },
         413, "problem with file @/out.warp\n"},
        {"intermediate name of the final model",
         [](Args& a, auto&) {
             // A directory named warp_file + "_5" occupies the intermediate name for model 5, and
             // the driver refuses it with 405 before fitting; cleanup at the end of the loop
             // removes it.
             a.fmodel = 5;
             a.intermediate = 1;
             std::filesystem::create_directory(a.warp_file + "_5");
         },
         405, "problem with file @/out.warp_5\n"},
        {"threshold", [](Args& a, auto&) { a.threshold1 = 70000; }, 721,
         "Unable to map threshold1 to internal representation value\n"},
        {"scaling file with two numbers",
         [](Args& a, auto& d) {
             // A second number in the scaling file and a non-numeric word both give 307 with the
             // same "more than the one expected parameter" text; only an empty file gets the
             // "unable to read" message.
             a.scaling_initialization_file = d.file("s.txt");
             write_text(a.scaling_initialization_file, "1.0\n2.0\n");
         },
         307, "initialization file '@/s.txt' contains more than the one expected parameter\n"},
        {"scaling file with a word",
         [](Args& a, auto& d) {
             a.scaling_initialization_file = d.file("s.txt");
             write_text(a.scaling_initialization_file, "one\n");
         },
         307, "initialization file '@/s.txt' contains more than the one expected parameter\n"},
        {"empty scaling file",
         [](Args& a, auto& d) {
             a.scaling_initialization_file = d.file("s.txt");
             write_text(a.scaling_initialization_file, "");
         },
         307, "unable to read parameter from initialization file '@/s.txt'\n"},
        {"first-order start for order 3",
         [](Args& a, auto& d) {
             // A first-order matrix does not supply the parameter count that model 3 needs, giving
             // 303.
             a.initialization_file = d.file("start.rgl");
             write_rgl(a.initialization_file, 0, 0, 1, 0);
             a.imodel = a.fmodel = 3;
         },
         303,
         "unable to obtain expected number of parameters from initialization file "
         "'@/start.rgl'\n"},
        {"tilted start for an in-plane model",
         [](Args& a, auto& d) {
             // b = 0.001 makes z' depend on j, which the in-plane models 21 and 22 refuse with the
             // same 303 as a wrong count.
             a.initialization_file = d.file("start.rgl");
             write_rgl(a.initialization_file, 0, 0.001, 1, 0);
             a.imodel = 21;
             a.fmodel = 22;
         },
         303,
         "unable to obtain expected number of parameters from initialization file "
         "'@/start.rgl'\n"},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the fixture defaults, so one case's edits never reach the next.
        Args a = args;
        c.change(a, dir);
        const Outcome o = run(a);
        EXPECT_EQ(o.code, c.code) << o.output;
        EXPECT_TRUE(rgltest::has_report(o.output, "do_warp_fit", expand(c.message, dir)))
            << o.output;
        // In the 413 case the test itself created the warp file, so its presence is expected;
        // every other failure must leave no warp file.
        if (c.code != 413) {
            EXPECT_FALSE(rgltest::exists(args.warp_file));
        }
        // remove_all with an error_code does not throw when the path is absent, and it clears both
        // the warp file and the "_5" directory before the next case.
        std::error_code ignored;
        std::filesystem::remove_all(args.warp_file, ignored);
        std::filesystem::remove_all(args.warp_file + "_5", ignored);
    }
}

TEST_F(DriverTest, PlaneCountsAndCompanionVolumes)
{
    // Each companion volume breaks one rule: one plane, four planes against ten, a 5 x 5 x 5 grid,
    // or equal dimensions with a different voxel size.
    Volume single(12, 11, 1, 3000), four_planes(12, 11, 4, 3000), small(5, 5, 5, 1);
    Volume resized(12, 11, 10, 1);
    resized.info.z_size = 2.0;
    save(single, dir.file("single.img"));
    save(four_planes, dir.file("four.img"));
    save(small, dir.file("small.img"));
    save(resized, dir.file("resized.img"));
    {
        Args a = args;
        // Single-plane standard and reslice volumes with the default 3-D models 1 and 2 give 720.
        a.standard_file = a.reslice_file = dir.file("single.img");
        const Outcome o = run(a);
        EXPECT_EQ(o.code, 720);
        EXPECT_TRUE(rgltest::has_report(o.output, "do_warp_fit",
                                        "You must use a 2D model in this situation\n"));
    }
    {
        Args a = args;
        // The 2-D models need equal plane counts, so 10 against 4 gives 719 with both counts
        // named.
        a.imodel = 21;
        a.fmodel = 22;
        a.reslice_file = dir.file("four.img");
        const Outcome o = run(a);
        EXPECT_EQ(o.code, 719);
        EXPECT_TRUE(rgltest::has_report(o.output, "do_warp_fit",
                                        "File " + args.standard_file + " has 10 planes; file " +
                                            dir.file("four.img") + " has 4\n"));
    }
    {
        Args a = args;
        // A standard mask whose grid differs from the standard volume gives 701, and the message
        // lists both dimension triples.
        a.standard_mask = dir.file("small.img");
        const Outcome o = run(a);
        EXPECT_EQ(o.code, 701);
        EXPECT_TRUE(rgltest::has_report(o.output, "do_warp_fit",
                                        "Dimension mismatch: " + args.standard_file +
                                            ": 12 11 10, " + dir.file("small.img") + ": 5 5 5\n"));
    }
    {
        Args a = args;
        // A lesion volume with matching dimensions but z_size 2.0 still gives 702; the message
        // prints "12 11 10" on both sides, so the mismatch lies in voxel size.
        a.lesion_file = dir.file("resized.img");
        const Outcome o = run(a);
        EXPECT_EQ(o.code, 702);
        EXPECT_TRUE(rgltest::has_report(o.output, "do_warp_fit",
                                        "Dimension mismatch: " + args.reslice_file +
                                            ": 12 11 10, " + dir.file("resized.img") +
                                            ": 12 11 10\n"));
    }
}

TEST_F(DriverTest, StartWithoutEvaluationStepsIsWrittenBack)
{
    // Without iterations the start is the result: scale and coefficients as read.
    args.iterations = 0;
    // The start scale of 1.5 survives zero iterations and comes back in %e format as
    // "1.500000e+00\n".
    args.scaling_initialization_file = dir.file("scale_in");
    write_text(args.scaling_initialization_file, "1.5\n");
    args.scaling_termination_file = dir.file("scale_out");
    const Outcome o = run(args);
    ASSERT_EQ(o.code, 0) << o.output;
    EXPECT_EQ(read_text(args.scaling_termination_file), "1.500000e+00\n");
    RGL_Warp header{};
    RGL_Error code = 0;
    double** rows = RGL_read_rglw(args.warp_file.c_str(), &header, &code);
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(header.order, 1u);
    // The comment echoes the run settings: thresholds 1 1, sampling 3 3 2, precision 100, 0
    // iterations and 2 tries, then the model numbers.
    EXPECT_STREQ(header.comment, "warp_fit t=(1 1) sf=(3 3 2) prec=100.0000 its=0 2 model=1 1 2");
    // Equal grids: the identity.
    for (unsigned a = 0; a < 3; ++a)
        for (unsigned n = 0; n < 4; ++n)
            EXPECT_EQ(rows[a][n], n == a + 1 ? 1.0 : 0.0);
    // Row a holds the constant first, then the x, y and z coefficients, so the identity has 1 at n
    // = a + 1, as in row 0 = {0, 1, 0, 0}.
    RGL_free_2(rows);
    EXPECT_EQ(header.s.bits, 16u);
    EXPECT_NE(header.s_hash, 0u);
}

TEST_F(DriverTest, LinearStartFilesForThreeAndTwoDimensionalModels)
{
    args.iterations = 0;
    args.initialization_file = dir.file("start.rgl");
    {
        // z' = 0.3 + 0.02 i + 0.01 j + 0.98 k, which reads back as rows[2] = {0.3, 0.02, 0.01,
        // 0.98}: constant first, then the i, j and k coefficients.
        write_rgl(args.initialization_file, 0.02, 0.01, 0.98, 0.3);
        args.imodel = 2;
        args.fmodel = 3;
        const Outcome o = run(args);
        ASSERT_EQ(o.code, 0) << o.output;
        RGL_Warp header{};
        RGL_Error code = 0;
        double** rows = RGL_read_rglw(args.warp_file.c_str(), &header, &code);
        ASSERT_NE(rows, nullptr);
        // Unchanged at order 2: the climb stops and the warp is stored at order 1.
        EXPECT_EQ(header.order, 1u);
        // The header still records the requested models 2 and 3 even though the stored order is 1.
        EXPECT_NE(std::string(header.comment).find("model=2 2 3"), std::string::npos);
        const double z[4] = {0.3, 0.02, 0.01, 0.98};
        for (unsigned n = 0; n < 4; ++n)
            EXPECT_DOUBLE_EQ(rows[2][n], z[n]);
        RGL_free_2(rows);
    }
    {
        // A z scale of 1.00005 with no i or j terms passes the in-plane check that the 0.001 tilt
        // fails; only x' = 0.5 + i and y' = 0.25 + j are kept.
        write_rgl(args.initialization_file, 0, 0, 1.00005, 0);
        args.imodel = 22;
        args.fmodel = 22;
        const Outcome o = run(args);
        ASSERT_EQ(o.code, 0) << o.output;
        RGL_Warp header{};
        RGL_Error code = 0;
        double** rows = RGL_read_rglw(args.warp_file.c_str(), &header, &code);
        ASSERT_NE(rows, nullptr);
        // Two output coordinates with three coefficients each (constant, i, j), so rows[0] = {0.5,
        // 1, 0} and rows[1] = {0.25, 0, 1}.
        EXPECT_EQ(header.coord, 2u);
        EXPECT_EQ(header.coeffp, 3u);
        EXPECT_DOUBLE_EQ(rows[0][0], 0.5);
        EXPECT_DOUBLE_EQ(rows[1][0], 0.25);
        EXPECT_DOUBLE_EQ(rows[0][1], 1.0);
        EXPECT_DOUBLE_EQ(rows[1][2], 1.0);
        RGL_free_2(rows);
    }
}

TEST_F(DriverTest, NameOfExactly127CharactersIsAccepted)
{
    const std::string base = dir.path() + "/";
    // Padding is sized so that directory, slash, padding and ".img" total exactly 127 characters,
    // the boundary whose 128-character counterpart fails with 703.
    const std::string name = base + std::string(127 - base.size() - 4, 'n') + ".img";
    ASSERT_EQ(name.size(), 127u);
    std::filesystem::copy_file(args.standard_file, name);
    // The .hdr written by save is copied under the matching stem, so the long name opens as a
    // complete volume pair.
    std::filesystem::copy_file(dir.file("standard.hdr"), name.substr(0, name.size() - 4) + ".hdr");
    args.standard_file = name;
    args.iterations = 0;
    const Outcome o = run(args);
    EXPECT_EQ(o.code, 0) << o.output;
}

// Masks restrict the samples: an all-zero standard mask, or a reslice mask that leaves every
// interpolation cell touching an excluded voxel, leaves nothing to compare.
TEST_F(DriverTest, MasksRestrictTheSamples)
{
    // empty is all zeros and full is all ones; a mask value of 1 keeps every voxel.
    Volume empty(12, 11, 10, 0), full(12, 11, 10, 1);
    save(empty, dir.file("empty.img"));
    save(full, dir.file("full.img"));
    for (const char* which : {"standard", "reslice"}) {
        Args a = args;
        (std::string(which) == "standard" ? a.standard_mask : a.reslice_mask) =
            dir.file("empty.img");
        const Outcome o = run(a);
        EXPECT_EQ(o.code, RGL_EMPTY_ROI_ERROR) << which << o.output;
        EXPECT_FALSE(rgltest::exists(a.warp_file));
        // Setting both masks to the all-ones volume makes the same call succeed, so the earlier
        // failure comes from the mask contents.
        a.standard_mask = a.reslice_mask = dir.file("full.img");
        EXPECT_EQ(run(a).code, 0) << which;
        // The warp file is removed so the next iteration's absence check is not confused by this
        // success.
        std::filesystem::remove(a.warp_file);
    }
}

TEST_F(DriverTest, IntermediateScalingFiles)
{
    // With fmodel 3 and intermediate on, files are written for models 1 and 2 with "_1" and "_2"
    // suffixes, while the final model uses the bare names.
    args.fmodel = 3;
    args.intermediate = 1;
    args.scaling_termination_file = dir.file("scale");
    const Outcome o = run(args);
    ASSERT_EQ(o.code, 0) << o.output;
    for (unsigned model : {1u, 2u}) {
        const std::string suffix = "_" + std::to_string(model);
        EXPECT_TRUE(rgltest::exists(args.warp_file + suffix)) << o.output;
        const std::string scale = read_text(args.scaling_termination_file + suffix);
        // The volumes differ only by a small shift, so every stage's scale stays within 0.2 of 1.
        EXPECT_NEAR(std::atof(scale.c_str()), 1.0, 0.2);
        char expected[32];
        // The file must hold exactly printf's %e form of its own value plus a newline, for example
        // "1.000000e+00\n".
        std::snprintf(expected, sizeof expected, "%e\n", std::atof(scale.c_str()));
        EXPECT_EQ(scale, expected);
    }
    EXPECT_FALSE(rgltest::exists(args.warp_file + "_3"));
    EXPECT_TRUE(rgltest::exists(args.scaling_termination_file));
}

}  // namespace

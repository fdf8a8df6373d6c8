// Linear registration driver: the table of refused requests and files with their codes and
// messages, start parameters, parameter files, zoom rescaling and the ".rgl" record.
#include "registration/rgl_linearfit.h"
#include "tests/registration/LinearfitTestSupport.h"

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

using namespace lftest;

namespace {

// The driver's arguments with the front end's defaults; empty names are passed as null.
struct DriverArgs
{
    std::string program = "linearfit";
    unsigned model = 12;
    std::string rgl;
    RGL_Boolean overwrite = 1;
    std::string standard;
    long threshold1 = 1;
    float k1[3] = {0, 0, 0};
    unsigned partitions1 = 1;
    RGL_Boolean dynamic1 = 1;
    std::string standard_mask;
    std::string reslice;
    long threshold2 = 1;
    float k2[3] = {0, 0, 0};
    unsigned partitions2 = 1;
    RGL_Boolean dynamic2 = 1;
    std::string reslice_mask;
    std::string init;
    std::string scaling_init;
    std::string termination;
    RGL_Boolean overwrite_termination = 0;
    std::string scaling_termination;
    RGL_Boolean overwrite_scaling_termination = 0;
    unsigned samplefactor = 27;
    unsigned samplefactor2 = 9;
    unsigned sffactor = 3;
    float precision = 1e-5f;
    unsigned iterations = 25;
    unsigned noprogtries = 5;
    RGL_Boolean interaction = 1;
    RGL_Boolean verbosity = 0;
    RGL_Boolean zooming = 0;
    unsigned costfxn = 2;
    RGL_Boolean posdefreq = 1;

    static const char* name(const std::string& s) { return s.empty() ? nullptr : s.c_str(); }

    // Optional file names go through name(), so an empty string reaches the driver as null; rgl,
    // standard and reslice are passed as c_str() even when empty.
    RGL_Error run(std::string* output) const
    {
        // Stdout is captured around the call because the driver prints its refusals and warnings
        // there, and the tests compare that text exactly. GetCapturedStdout must follow each
        // CaptureStdout.
        testing::internal::CaptureStdout();
        const RGL_Error code = RGL_do_linearfit(
            program.c_str(), model, rgl.c_str(), overwrite, standard.c_str(), threshold1, k1[0],
            k1[1], k1[2], partitions1, dynamic1, name(standard_mask), reslice.c_str(), threshold2,
            k2[0], k2[1], k2[2], partitions2, dynamic2, name(reslice_mask), name(init),
            name(scaling_init), name(termination), overwrite_termination, name(scaling_termination),
            overwrite_scaling_termination, samplefactor, samplefactor2, sffactor, precision,
            iterations, noprogtries, interaction, verbosity, zooming, costfxn, posdefreq);
        *output = testing::internal::GetCapturedStdout();
        return code;
    }
};

// The temporary stream is flushed and closed at the end of the statement, so the file is complete
// before the driver opens it. Empty text still creates an empty file.
void write_text(const std::string& name, const std::string& text)
{
    std::ofstream(name) << text;
}

// Returns an empty vector if the file cannot be opened. Reading stops at the first token that is
// not a number, so "0.75\nignored words" yields just {0.75}.
std::vector<double> read_numbers(const std::string& name)
{
    std::vector<double> values;
    std::FILE* fp = std::fopen(name.c_str(), "r");
    if (fp == nullptr)
        return values;
    double v = 0.0;
    while (std::fscanf(fp, "%le", &v) == 1)
        values.push_back(v);
    std::fclose(fp);
    return values;
}

// A directory with a standard/reslice pair (32^3, the reslice slightly moved) and driver
// arguments naming them.
struct DriverFixture
{
    rgltest::TempDir dir;
    DriverArgs args;

    // Each fixture gets its own directory holding std.img and res.img, with out.rgl named there
    // but not yet written. Tests that need a termination file set it themselves.
    DriverFixture()
    {
        const double shift[3] = {0.5, -0.4, 0.3};
        write_pair(dir.file("std.img"), dir.file("res.img"), 32,
                   rotation_about_centre(0.02, 1.01, 15.5, shift), 1.0);
        args.standard = dir.file("std.img");
        args.reslice = dir.file("res.img");
        args.rgl = dir.file("out.rgl");
    }

    std::string file(const std::string& name) const { return dir.file(name); }

    // A volume of the given size and voxel sizes at `name`.
    void write_volume(const std::string& name, unsigned x, unsigned y, unsigned z, double sx = 1.0,
                      double sy = 1.0, double sz = 1.0) const
    {
        Volume v(x, y, z, sx, sy, sz);
        // A linear ramp gives every voxel a distinct positive value: (0,0,0) is 1000 and (1,2,3)
        // is 1000+100+100+21 = 1221. The largest value in a 32^3 volume is 1000+3100+1550+217 =
        // 5867.
        v.fill([](unsigned i, unsigned j, unsigned k) {
            return 1000.0 + 100.0 * i + 50.0 * j + 7.0 * k;
        });
        // ASSERT_EQ in this void helper returns only from the helper, so the calling test goes on
        // after a failed save.
        ASSERT_EQ(RGL_save(v.v, &v.info, file(name).c_str(), 1, "test"), 0);
    }
};

// One refusal: a change applied to a fresh fixture, the error code RGL_do_linearfit must return,
// and its exact stdout.
struct RefusalCase
{
    const char* name;
    std::function<void(DriverFixture&)> change;
    RGL_Error code;
    std::string message;  // with the line numbers masked; may name files relative to "D/"
};

// Each "D/" becomes the directory plus "/". The search resumes at at + dir.size(), which is the
// inserted slash, so a "D/" inside the directory itself is never rewritten. For example, with dir
// "/t/xD", "D/m.img" becomes "/t/xD/m.img" and the "D/" at index 4 is skipped.
std::string with_dir(std::string text, const std::string& dir)
{
    for (size_t at = text.find("D/"); at != std::string::npos;
         at = text.find("D/", at + dir.size()))
        text.replace(at, 2, dir + "/");
    return text;
}

// Every driver message starts with this prefix. Its N is the masked line number that mask_lines
// produces.
const std::string kPrefix = "do_linearfit: N: ";

}  // namespace

TEST(LinearfitDriver, RefusesBadRequestsAndFiles)
{
    // 128 characters is one past the longest name a .rgl record keeps.
    // LongestStoredNameIsKeptWhole shows that 127 characters are stored whole.
    const std::string long_name(128, 'a');
    // Codes seen here: 12 for requests the interface should have refused, 113 for missing inputs,
    // 412 and 413 for output that cannot be created or already exists, 30x for bad parameter
    // files, and 70x/71x/72x for problems with the volumes themselves.
    const RefusalCase cases[] = {
        {"negative width", [](DriverFixture& f) { f.args.k2[1] = -1.0f; }, 12,
         kPrefix + "User interface allowed negative FWHM for smoothing kernel\n"},
        {"zero sampling", [](DriverFixture& f) { f.args.sffactor = 0; }, 12,
         kPrefix + "User interface allowed zero sampling\n"},
        {"sparser final", [](DriverFixture& f) { f.args.samplefactor = 3; }, 12,
         kPrefix + "User interface allowed final sampling sparser than initial sampling\n"},
        {"never converges", [](DriverFixture& f) { f.args.sffactor = 1; }, 12,
         kPrefix + "User interface allowed sampling that will never converge\n"},
        {"zero precision", [](DriverFixture& f) { f.args.precision = 0.0f; }, 12,
         kPrefix + "User interface allowed zero or negative precision\n"},
        {"partitions without ratio cost", [](DriverFixture& f) { f.args.partitions2 = 2; }, 12,
         kPrefix + "User interface allowed use of more than one partition with cost function "
                   "other than ratio image uniformity\n"},
        {"scaling init without scaling", [](DriverFixture& f) { f.args.scaling_init = "s"; }, 12,
         kPrefix + "User interface allowed use of scaling initialization file with a cost "
                   "function that does not use scaling\n"},
        {"scaling termination without scaling",
         [](DriverFixture& f) { f.args.scaling_termination = "s"; }, 12,
         kPrefix + "User interface allowed use of scaling termination file with a cost function "
                   "that does not use scaling\n"},
        {"no partitions", [](DriverFixture& f) { f.args.partitions1 = f.args.partitions2 = 0; }, 12,
         kPrefix + "User interface allowed allocation of no partitions for either standard or "
                   "reslice file\n"},
        {"termination named as output", [](DriverFixture& f) { f.args.termination = f.args.rgl; },
         12, kPrefix + "User interface allowed output files with identical names\n"},
        {"two termination files alike",
         [](DriverFixture& f) {
             // costfxn 3 accepts a scaling termination file, so the duplicate-name check fires
             // instead of the scaling-without-scaling refusal.
             f.args.costfxn = 3;
             f.args.termination = f.args.scaling_termination = f.file("t");
         },
         12, kPrefix + "User interface allowed output files with identical names\n"},
        {"standard name too long", [&](DriverFixture& f) { f.args.standard = long_name; }, 703,
         kPrefix + "File name " + long_name + " is too long to incorporate into a .rgl file\n"},
        {"mask name too long", [&](DriverFixture& f) { f.args.reslice_mask = long_name; }, 703,
         kPrefix + "File name " + long_name + " is too long to incorporate into a .rgl file\n"},
        {"missing standard", [](DriverFixture& f) { f.args.standard = f.file("none.img"); }, 113,
         kPrefix + "problem with file D/none.img\n"},
        {"missing mask", [](DriverFixture& f) { f.args.standard_mask = f.file("m.img"); }, 113,
         kPrefix + "problem with file D/m.img\n"},
        {"missing initialisation", [](DriverFixture& f) { f.args.init = f.file("init"); }, 113,
         kPrefix + "\nProblem with file D/init\n"},
        {"output directory missing", [](DriverFixture& f) { f.args.rgl = f.file("no/out.rgl"); },
         412, kPrefix + "problem with file D/no/out.rgl\n"},
        {"existing output without overwrite",
         [](DriverFixture& f) {
             // The output already exists and overwrite is off, giving 413. Because this case wrote
             // the file itself, the existence check after the run is skipped.
             write_text(f.args.rgl, "x");
             f.args.overwrite = 0;
         },
         413, kPrefix + "problem with file D/out.rgl\n"},
        {"existing termination file",
         [](DriverFixture& f) {
             // overwrite_termination defaults to 0, so an existing termination file is refused
             // with 413, just as the .rgl is.
             write_text(f.file("term"), "1\n");
             f.args.termination = f.file("term");
         },
         413, kPrefix + "\nProblem with file D/term\n"},
        {"invalid model", [](DriverFixture& f) { f.args.model = 13; }, 12,
         kPrefix + "User interface passed invalid model number\n"},
        {"threshold too large", [](DriverFixture& f) { f.args.threshold1 = 70000; }, 721,
         kPrefix + "Unable to map threshold1 to internal representation value\n"},
        {"threshold too small", [](DriverFixture& f) { f.args.threshold2 = -70000; }, 722,
         kPrefix + "Unable to map threshold2 to internal representation value\n"},
        {"empty scaling initialisation",
         [](DriverFixture& f) {
             // Scaling files are only accepted with costfxn 3. An empty scaling file then fails at
             // the read and returns 307.
             f.args.costfxn = 3;
             write_text(f.file("scale"), "");
             f.args.scaling_init = f.file("scale");
         },
         307, kPrefix + "unable to read value from initialization file 'D/scale'\n"},
        {"scaling initialisation starting with a word",
         [](DriverFixture& f) {
             f.args.costfxn = 3;
             write_text(f.file("scale"), "scale 1.0\n");
             f.args.scaling_init = f.file("scale");
         },
         307, kPrefix + "unable to read value from initialization file 'D/scale'\n"},
        {"initialisation one short",
         [](DriverFixture& f) {
             // Eleven numbers is one short of the 12 that model 12 expects.
             write_text(f.file("init"), "1 0 0 0\n0 1 0 0\n0 0 1\n");
             f.args.init = f.file("init");
         },
         303,
         kPrefix +
             "The initialization file D/init provided fewer than the expected 12 parameters\n"},
        {"initialisation one too many",
         [](DriverFixture& f) {
             // A thirteenth number is reported as too many, not ignored.
             write_text(f.file("init"), "1 0 0 0 0 1 0 0 0 0 1 0 5\n");
             f.args.init = f.file("init");
         },
         303,
         kPrefix +
             "The initialization file D/init provided more than the expected 12 parameters\n"},
        {"initialisation with a trailing word",
         [](DriverFixture& f) {
             // A trailing word counts as a thirteenth entry, so it gives the same "more than"
             // message as an extra number.
             write_text(f.file("init"), "1 0 0 0 0 1 0 0 0 0 1 0 end\n");
             f.args.init = f.file("init");
         },
         303,
         kPrefix +
             "The initialization file D/init provided more than the expected 12 parameters\n"},
        {"initialisation with a word inside",
         [](DriverFixture& f) {
             // A word among the numbers is also reported as "more than the expected 12", not as a
             // read failure.
             write_text(f.file("init"), "1 0 0 x 0 1 0 0 0 0 1 0\n");
             f.args.init = f.file("init");
         },
         303,
         kPrefix +
             "The initialization file D/init provided more than the expected 12 parameters\n"},
        {"unimplemented cost", [](DriverFixture& f) { f.args.costfxn = 4; }, 12,
         kPrefix + "User interface allowed the choice of an unimplemented cost function\n"},
        {"in-plane model on different plane counts",
         [](DriverFixture& f) {
             f.write_volume("p4.img", 20, 20, 4);
             f.write_volume("p5.img", 20, 20, 5);
             f.args.standard = f.file("p4.img");
             f.args.reslice = f.file("p5.img");
             // Model 26 is refused when the plane counts differ: here 4 against 5, and the message
             // quotes both counts.
             f.args.model = 26;
         },
         719,
         kPrefix + "The number of planes in the standard and reslice files must be identical for "
                   "2D alignment models\nStandard file (D/p4.img) has 4 planes and reslice file "
                   "(D/p5.img) has 5 planes\n"},
        {"3-D model on single planes",
         [](DriverFixture& f) {
             // Both volumes have a single plane, and the default model 12 is refused with a
             // two-line message.
             f.write_volume("a1.img", 20, 20, 1);
             f.write_volume("b1.img", 20, 20, 1);
             f.args.standard = f.file("a1.img");
             f.args.reslice = f.file("b1.img");
         },
         720,
         kPrefix +
             "Standard (D/a1.img) and reslice (D/b1.img) files both have only a single "
             "plane of data\n" +
             kPrefix + "You must use a 2D model in this situation\n"},
        {"mask of other dimensions",
         [](DriverFixture& f) {
             // The reslice mask must match the reslice dimensions: 32 32 31 against 32 32 32 gives
             // 701.
             f.write_volume("mask.img", 32, 32, 31);
             f.args.reslice_mask = f.file("mask.img");
         },
         701, kPrefix + "Dimension mismatch: D/res.img: 32 32 32, D/mask.img: 32 32 31\n"},
        {"no usable sample at any level",
         [](DriverFixture& f) {
             // partitions1 stays 1, so the both-zero partition check does not fire first. The
             // refusal instead comes from finding no comparable voxels at any sampling level.
             f.args.threshold1 = 65535;
             f.args.partitions2 = 0;
         },
         712,
         kPrefix + "No voxels above the thresholds could be compared at any sampling level; no "
                   "transformation was found\n"},
    };
    // A new fixture per case keeps files and arguments from one case out of the next.
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        DriverFixture f;
        c.change(f);
        std::string output;
        EXPECT_EQ(f.args.run(&output), c.code);
        // The expected text is made absolute with this fixture's directory before comparing, and
        // the output has its line numbers masked.
        EXPECT_EQ(mask_lines(output), with_dir(c.message, f.dir.path()));
        // Every refusal except 413 must leave neither the .rgl nor a "term" file behind. In the
        // 413 cases that file existed before the run.
        if (c.code != 413) {
            EXPECT_FALSE(rgltest::exists(f.args.rgl));
            EXPECT_FALSE(rgltest::exists(f.file("term")));
        }
    }
}

TEST(LinearfitDriver, WarnsBeforeReplacingAnExistingOutput)
{
    DriverFixture f;
    // The output already exists, and overwrite keeps its default of 1.
    write_text(f.args.rgl, "old");
    std::string output;
    ASSERT_EQ(f.args.run(&output), 0) << output;
    const std::string warning = with_dir(
        kPrefix + "\nWARNING: File 'D/out.rgl' will be overwritten by the output of this program\n",
        f.dir.path());
    // The warning must open the output, and the run still succeeds. The old three-byte content is
    // replaced by a full 728-byte record.
    EXPECT_EQ(mask_lines(output).substr(0, warning.size()), warning);
    EXPECT_EQ(rgltest::read_file(f.args.rgl).size(), 728u);
}

TEST(LinearfitDriver, RecordHoldsNamesHashesAndComment)
{
    DriverFixture f;
    // The record comment keeps only the first 15 characters of the program's base name, here
    // "linearfit_with_".
    f.args.program = "/usr/local/bin/linearfit_with_a_long_name";
    f.args.threshold1 = 12;
    f.args.threshold2 = 3;
    f.args.iterations = 0;
    std::string output;
    ASSERT_EQ(f.args.run(&output), 0) << output;
    RGL_Rgl16 record{};
    read_rgl_matrix(f.args.rgl, &record);
    EXPECT_STREQ(record.s_file, f.args.standard.c_str());
    EXPECT_STREQ(record.r_file, f.args.reslice.c_str());
    // The comment is traced from the arguments: thresholds 12 and 3; sampling 27, 9, 3; precision
    // 1e-5 printed as 0.0000; iterations 0 and 5 no-progress tries; zooming 0; partitions 1 and 1;
    // model 12.
    EXPECT_STREQ(record.comment,
                 "linearfit_with_ t=(12 3) sf=(27 9 3) prec=0.0000 its=0 5 zm=0 pts=1  1 model=12");
    rgltest::Loaded s, r;
    rgltest::load_into(s, f.args.standard);
    rgltest::load_into(r, f.args.reslice);
    // The stored hashes must equal RGL_hash of each volume as loaded from disk.
    EXPECT_EQ(record.s_hash, RGL_hash(s.volume, &s.stats));
    EXPECT_EQ(record.r_hash, RGL_hash(r.volume, &r.stats));
    EXPECT_EQ(record.s.x_dim, 32u);
    EXPECT_EQ(record.s.bits, 16u);
}

TEST(LinearfitDriver, LongestStoredNameIsKeptWhole)
{
    DriverFixture f;
    std::string name = f.dir.path() + "/";
    // The padding of 'n's makes the directory, slash, padding and ".img" total exactly 127. For a
    // 20-character directory that is 21 + 102 + 4.
    name += std::string(127 - 4 - name.size(), 'n') + ".img";
    ASSERT_EQ(name.size(), 127u);
    // write_volume takes a name relative to the directory, so the directory and its slash are
    // stripped off.
    f.write_volume(name.substr(f.dir.path().size() + 1), 32, 32, 32);
    f.args.reslice = name;
    f.args.iterations = 0;
    std::string output;
    ASSERT_EQ(f.args.run(&output), 0) << output;
    RGL_Rgl16 record{};
    read_rgl_matrix(f.args.rgl, &record);
    EXPECT_EQ(std::string(record.r_file), name);
}

TEST(LinearfitDriver, DefaultStartCentresTheVolumesAndScalesByVoxelSize)
{
    // With no iterations every level evaluates once and takes no step, so the termination file
    // holds the start parameters.
    DriverFixture f;
    f.write_volume("a.img", 20, 16, 10, 2.0, 1.0, 3.0);
    f.write_volume("b.img", 30, 24, 12, 1.0, 2.0, 2.0);
    struct Case
    {
        unsigned model;
        std::vector<double> expected;
    };
    const Case cases[] = {
        {12,
         {2, 0, 0, (29 - 2 * 19) / 2.0, 0, 0.5, 0, (23 - 0.5 * 15) / 2.0, 0, 0, 1.5,
          (11 - 1.5 * 9) / 2.0}},
        {6, {0, 0, 0, 0, 0, 0}},
        {7, {0, 0, 0, 0, 0, 0, 1}},
        {9, {0, 0, 0, 0, 0, 0, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        f.args.standard = f.file("a.img");
        f.args.reslice = f.file("b.img");
        f.args.model = c.model;
        f.args.iterations = 0;
        // Equal initial and final sampling passes the check that the final sampling is not sparser
        // than the initial one.
        f.args.samplefactor = f.args.samplefactor2 = 3;
        f.args.termination = f.file("term");
        // The loop rewrites "term" for every model. Without overwrite_termination the second model
        // would be refused with 413.
        f.args.overwrite_termination = 1;
        std::string output;
        ASSERT_EQ(f.args.run(&output), 0) << output;
        const std::vector<double> values = read_numbers(f.file("term"));
        ASSERT_EQ(values.size(), c.expected.size());
        for (size_t k = 0; k < values.size(); ++k)
            EXPECT_NEAR(values[k], c.expected[k], 1e-6) << k;
    }
}

TEST(LinearfitDriver, EqualVolumesStartFromTheIdentity)
{
    DriverFixture f;
    f.args.iterations = 0;
    f.args.termination = f.file("term");
    std::string output;
    ASSERT_EQ(f.args.run(&output), 0) << output;
    // Equal volumes and voxel sizes give the identity matrix with no translation as the start.
    const std::vector<double> expected = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    EXPECT_EQ(read_numbers(f.file("term")), expected);
    const rgltest::Bytes bytes = rgltest::read_file(f.file("term"));
    const std::string text(bytes.begin(), bytes.end());
    // Each parameter is written on its own line in exponent form. The first 26 characters are the
    // first two 13-character lines.
    EXPECT_EQ(text.substr(0, 26), "1.000000e+00\n0.000000e+00\n");
}

TEST(LinearfitDriver, InitialisationFileIsReadAcrossLinesAndZoomRescalingRoundTrips)
{
    // Non-cubic standard voxels: the initial parameters are carried to cubic-voxel units for
    // the optimiser and back for the termination file.
    DriverFixture f;
    f.write_volume("a.img", 24, 20, 12, 1.0, 1.5, 2.5);
    f.write_volume("b.img", 24, 20, 16, 1.0, 1.5, 2.0);
    const std::vector<double> start = {0.98, 0.02, -0.01, 0.3,   -0.02, 1.01,
                                       0.01, -0.2, 0.01,  -0.01, 1.2,   0.4};
    std::string text;
    for (size_t k = 0; k < start.size(); ++k)
        text += std::to_string(start[k]) + (k % 5 == 4 ? "\n" : " ");
    write_text(f.file("init"), text);
    // With zooming off and on, the parameters must come back within 1e-6 of the start values. Any
    // rescaling to cubic voxels must therefore be undone exactly.
    for (RGL_Boolean zooming : {0, 1}) {
        SCOPED_TRACE(zooming);
        f.args.standard = f.file("a.img");
        f.args.reslice = f.file("b.img");
        f.args.init = f.file("init");
        f.args.iterations = 0;
        f.args.zooming = zooming;
        f.args.termination = f.file("term");
        f.args.overwrite_termination = 1;
        std::string output;
        ASSERT_EQ(f.args.run(&output), 0) << output;
        const std::vector<double> values = read_numbers(f.file("term"));
        ASSERT_EQ(values.size(), start.size());
        for (size_t k = 0; k < start.size(); ++k)
            EXPECT_NEAR(values[k], start[k], 1e-6) << k;
    }
}

TEST(LinearfitDriver, ScalingFilesCarryTheIntensityScale)
{
    DriverFixture f;
    // costfxn 3 is the cost function that accepts scaling files.
    f.args.costfxn = 3;
    // Only the first number of a scaling file is read, and the words after it are ignored. An
    // initialisation file, by contrast, counts trailing words as extra entries.
    write_text(f.file("scale_in"), "0.75\nignored words\n");
    f.args.scaling_init = f.file("scale_in");
    f.args.iterations = 0;
    f.args.scaling_termination = f.file("scale_out");
    f.args.termination = f.file("term");
    std::string output;
    ASSERT_EQ(f.args.run(&output), 0) << output;
    // With no iterations, the scale read in is written back unchanged, and the termination file
    // still holds 12 parameters.
    EXPECT_EQ(read_numbers(f.file("scale_out")), std::vector<double>{0.75});
    EXPECT_EQ(read_numbers(f.file("term")).size(), 12u);
}

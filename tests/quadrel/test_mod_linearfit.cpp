// Linear registration front end: usage text, option refusals, the argument vectors of the
// labelling program, option effects, and recovery of a known affine with each cost function.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "quadrel/frontends.h"
#include "tests/registration/LinearfitTestSupport.h"

namespace {

// Runs the front end on `args`; returns its status and what it printed.
int run_front_end(const std::vector<std::string>& args, std::string* output)
{
    // argv points into the strings of args, which outlive the call. Only stdout is captured, so
    // anything written to stderr is not in output.
    std::vector<const char*> argv;
    for (const std::string& a : args)
        argv.push_back(a.c_str());
    testing::internal::CaptureStdout();
    const int status = align_linear_main(static_cast<int>(argv.size()), argv.data());
    *output = testing::internal::GetCapturedStdout();
    return status;
}

// Reads whitespace-separated doubles until the first token that is not a number; a missing file
// gives an empty vector, and a file holding "old" gives none.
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

// The identity start of a 32^3 standard on a 33^3 reslice grid (centres on each other).
lftest::Affine default_start()
{
    // The diagonal makes the identity; e[3][0..2] = 0.5 is the translation, half the one-voxel
    // difference between the 33 and 32 voxel grids, which puts their centres 16 and 15.5 on each
    // other.
    lftest::Affine a{};
    a.e[0][0] = a.e[1][1] = a.e[2][2] = a.e[3][3] = 1.0;
    a.e[3][0] = a.e[3][1] = a.e[3][2] = 0.5;
    return a;
}

// A synthetic pair in a fresh directory, named as the labelling program names its files. The
// reslice grid is one voxel larger, so that the default start puts no sample on a voxel.
struct PairFixture
{
    rgltest::TempDir dir;
    // D ends in a slash so file names are joined by plain concatenation.
    std::string D = dir.path() + "/";
    std::string brain = D + "masked.brain.img";
    std::string atlas = D + "atlas.img";
    std::string rgl = D + "atlas_to_brain.rgl";
    std::string init = D + "init.txt";
    lftest::Affine truth;

    // `amount` scales the rotation, the global scale change and the shift of the truth.
    explicit PairFixture(double intensity, double amount = 0.5, double shading = 0.0)
    {
        // Each component includes the default start's 0.5: with amount 0.5 the truth is shifted by
        // {1.3, -0.1, 1.0}, that is 0.8, -0.6 and 0.5 voxels beyond the default start.
        const double shift[3] = {1.6 * amount + 0.5, -1.2 * amount + 0.5, 1.0 * amount + 0.5};
        truth = lftest::rotation_about_centre(0.06 * amount, 1.0 + 0.04 * amount, 15.5, shift);
        // 32 and 33 are the two grid sizes, the same ones default_start assumes.
        lftest::write_pair(brain, atlas, 32, truth, intensity, shading, 33);
    }

    // The labelling program's vector: 22 elements, 25 with the scaling file for -x 3.
    std::vector<std::string> quadrel_vector(const std::string& cost) const
    {
        // Counting: the program and three files make 4, -m 12 makes 6, -b1 and -b2 with three
        // values each make 14, -t1 1 and -t2 1 make 18, -x cost makes 20, and -c 0.1 makes 22; -gs
        // init y adds 3 for cost 3.
        std::vector<std::string> v = {"linearfit", brain, atlas, rgl,   "-m", "12", "-b1",
                                      "1",         "1",   "1",   "-b2", "1",  "1",  "1",
                                      "-t1",       "1",   "-t2", "1",   "-x", cost};
        if (cost == "3")
            v.insert(v.end(), {"-gs", init, "y"});
        v.insert(v.end(), {"-c", "0.1"});
        return v;
    }

    // Arguments after the file names for tests that only need a valid model.
    std::vector<std::string> with(std::vector<std::string> options) const
    {
        std::vector<std::string> v = {"linearfit", brain, atlas, rgl};
        v.insert(v.end(), options.begin(), options.end());
        return v;
    }
};

// The exact text printed on stdout when too few arguments are given; its defaults reappear in the
// comment that the RGL record carries.
const char* const kUsage =
    "\nUsage:linearfit standard_file reslice_file rgl_out -m model_menu_number [options]\n"
    "\tModel Menu:\n"
    "\t\t3-D models:\n"
    "\t\t\t 6. rigid body 6 parameter model\n"
    "\t\t\t 7. global rescale 7 parameter model\n"
    "\t\t\t 9. traditional 9 parameter model (std must be on AC-PC line)\n"
    "\t\t\t12. affine 12 parameter model\n"
    "\t\t\t15. perspective 15 parameter model\n"
    "\n\t\t2-D models (constrained to in-plane, no interpolation):\n"
    "\t\t\t23. 2-D rigid body 3 parameter model\n"
    "\t\t\t24. 2-D global rescale 4 parameter model\n"
    "\t\t\t25. 2-D affine/fixed determinant 5 parameter model\n"
    "\t\t\t26. 2-D affine 6 parameter model\n"
    "\t\t\t28. 2-D perspective 8 parameter model\n"
    "\n"
    "\n\toptions: (defaults in parentheses)\n"
    "\t[-b1 FWHM_x(0.000000e+00) FWHM_y(0.000000e+00) FWHM_z(0.000000e+00)] (standard file)\n"
    "\t[-b2 FWHM_x(0.000000e+00) FWHM_y(0.000000e+00) FWHM_z(0.000000e+00)] (reslice file)\n"
    "\t[-c convergence_threshold(0.000010)]\n"
    "\t[-d] use static partitioning (like earlier versions)\n"
    "\t[-e1 standard_file_mask]\n"
    "\t[-e2 reslice_file_mask]\n"
    "\t[-f initialization_file]\n"
    "\t[-fs scaling_initialization_file]\n"
    "\t[-g termination_file [overwrite?(y/n)]]\n"
    "\t[-gs scaling_termination_file [overwrite?(y/n)]\n"
    "\t[-h halt_after_(5)_iterations_without_improvement]\n"
    "\t[-j] use non-positive definite Hessian matrices (not validated, use at your own risk)\n"
    "\t[-p1 segment_standard_file_into_(1)_partitions]\n"
    "\t[-p2 segment_reslice_file_into_(1)_partitions]\n"
    "\t[-q] assume non-interaction of spatial parameter derivatives\n"
    "\t[-r repeated_iterations(25)]\n"
    "\t[-s initial_sampling(81) final_sampling(1) sampling_decrement_ratio(3)]\n"
    "\t[-t1 threshold_standard_file(7000)]\n"
    "\t[-t2 threshold_reslice_file(7000)]\n"
    "\t[-v] verbose reporting of interim results\n"
    "\t[-x cost_function(1)]\n"
    "\t\t1. standard deviation of ratio image\n"
    "\t\t2. least squares\n"
    "\t\t3. least squares with intensity rescaling\n"
    "\t[-z] (no additional argument; turns on pre-alignment interpolation)\n";

// Every refusal below is expected to start with this prefix once lftest::mask_lines is applied to
// the output.
const std::string kPrefix = "mod_linearfit: N: ";

}  // namespace

TEST(ModLinearfit, FiveArgumentsOrFewerPrintTheUsage)
{
    // Counts 1, 4 and 5 keep the program name, then the three files, then -m without its number;
    // each prints the usage and returns 1.
    for (size_t count : {1u, 4u, 5u}) {
        std::vector<std::string> args = {"linearfit", "a", "b", "c", "-m", "12"};
        args.resize(count);
        std::string out;
        EXPECT_EQ(run_front_end(args, &out), 1);
        EXPECT_EQ(out, kUsage);
    }
}

TEST(ModLinearfit, RefusesBadOptionsBeforeReadingAnyFile)
{
    struct Case
    {
        std::vector<std::string> args;  // after "linearfit a.img b.img out.rgl"
        std::string output;
        // Only the .img/.hdr cases override the output name; brain.img.rgl is refused although it
        // ends in .rgl, because it contains .img.
        const char* out_name = "out.rgl";
    };
    // Parser helpers print their own line before the front end's, as the -b1 x, -h -1, -p1 x and
    // -t2 1.5 cases show.
    const std::string bad_b1 = kPrefix + "-b1 must be followed by three non-negative numbers\n";
    const Case cases[] = {
        {{"-m", "12"},
         kPrefix + "\nName of output .rgl file cannot contain .img or .hdr\n",
         "brain.img.rgl"},
        {{"-m", "12"},
         kPrefix + "\nName of output .rgl file cannot contain .img or .hdr\n",
         "x.hdr"},
        {{"m", "12"},
         kPrefix + "Unable to parse argument m, which was expected to begin with a '-'\n"},
        {{"-m", "12", "-b3", "1", "1", "1"}, kPrefix + "Unable to parse -b3\n"},
        {{"-m", "12", "-fx", "f"}, kPrefix + "Unable to parse -fx\n"},
        {{"-m", "12", "-e", "f"}, kPrefix + "Unable to parse -e\n"},
        {{"-m", "12", "-k"}, kPrefix + "Unable to parse -k\n"},
        {{"-m", "12", "-"}, kPrefix + "Unable to parse -\n"},
        {{"-m", "12", "-b1", "1", "2"}, bad_b1},
        {{"-m", "12", "-b2", "1", "-2", "3"},
         kPrefix + "-b2 must be followed by three non-negative numbers\n"},
        {{"-m", "12", "-b1", "1", "x", "3"}, "parse_float: N: x is not a valid float\n" + bad_b1},
        {{"-m", "12", "-c", "0"}, kPrefix + "-c must be followed by a positive number\n"},
        {{"-m", "12", "-c"}, kPrefix + "-c must be followed by a positive number\n"},
        {{"-m", "12", "-e2"}, kPrefix + "An image file name must follow -e1 or -e2\n"},
        {{"-m", "12", "-fs"},
         kPrefix + "An initialization parameter file name must follow -f or -fs\n"},
        {{"-m", "12", "-g"}, kPrefix + "A termination parameter file name must follow -g or -gs\n"},
        {{"-m", "12", "-h", "-1"},
         "parse_uint: N: -1 is not a valid unsigned integer\n" + kPrefix +
             "-h must be followed by a non-negative integer\n"},
        {{"-m", "13"},
         kPrefix + "-m must be followed by a spatial transformation model from the menu\n"},
        {{"-m", "0"},
         kPrefix + "-m must be followed by a spatial transformation model from the menu\n"},
        {{"-m", "12", "-p2"}, kPrefix + "-p2 must be followed by a non-negative integer\n"},
        {{"-m", "12", "-p1", "x"},
         "parse_uint: N: x is not a valid unsigned integer\n" + kPrefix +
             "-p1 must be followed by a non-negative integer\n"},
        {{"-m", "12", "-r"}, kPrefix + "-r must be followed by an unsigned integer\n"},
        {{"-m", "12", "-s", "27", "9"},
         kPrefix + "-s must be followed by three positive integers\n"},
        {{"-m", "12", "-s", "0", "1", "3"},
         kPrefix + "-s must be followed by three positive integers\n"},
        {{"-m", "12", "-s", "9", "27", "3"},
         kPrefix + "Final sampling (2nd argument after -s) cannot be larger than initial sampling "
                   "(1st argument after -s)\n"},
        {{"-m", "12", "-s", "27", "9", "1"},
         kPrefix + "Sampling decrement ratio (3rd argument after -s) must be larger than 1\n"},
        {{"-m", "12", "-t1"}, kPrefix + "-t1 must be followed by an integer\n"},
        {{"-m", "12", "-t2", "1.5"},
         "parse_long: N: 1.5 is not a valid long integer\n" + kPrefix +
             "-t2 must be followed by an integer\n"},
        {{"-m", "12", "-x", "4"},
         kPrefix + "-x must be followed by a valid cost function number from the menu\n"},
        {{"-x", "2", "-v"},
         kPrefix + "You must specify a spatial transformation model using the -m argument\n"
                   "Type linearfit to see a list of models and usage\n"},
        {{"-m", "12", "-x", "2", "-p1", "3"},
         kPrefix + "Only the ratio image uniformity cost function allows use of more than one "
                   "partition per file\n"},
        {{"-m", "12", "-x", "2", "-fs", "s.txt"},
         kPrefix + "A scaling initialization file (s.txt) can only be used with the scaled least "
                   "squares cost function (-x 3)\n"},
        {{"-m", "12", "-x", "2", "-gs", "s.txt"},
         kPrefix + "A scaling termination file (s.txt) can only be created with the scaled least "
                   "squares cost function (-x 3)\n"},
        {{"-m", "12", "-p1", "0", "-p2", "0"},
         kPrefix + "Either the standard file or the reslice file must have at least 1 partition\n"},
        {{"-m", "12", "-p1", "0", "-p2", "0", "-e1", "mask.img"},
         "WARNING: The standard file mask mask.img will be ignored because you have set the "
         "standard file's number of partitions to zero\n" +
             kPrefix +
             "Either the standard file or the reslice file must have at least 1 partition\n"},
        {{"-m", "12", "-g", "out.rgl"},
         kPrefix + "Cannot have two output files with the name: out.rgl\n"},
        {{"-m", "12", "-x", "3", "-g", "t", "n", "-gs", "t"},
         kPrefix + "Cannot have two output files with the name: t\n"},
        {{"-m", "12", "-z", "-e2", "m.img", "-p1", "0", "-p2", "0"},
         "WARNING: Using a mask file together with the -z option may not be a good idea\n"
         "WARNING: The reslice file mask m.img will be ignored because you have set the reslice "
         "file's number of partitions to zero\n" +
             kPrefix +
             "Either the standard file or the reslice file must have at least 1 partition\n"},
    };
    // a.img and b.img never exist, so each refusal here comes from option checking alone; every
    // case must return 1 with exactly the expected text.
    for (const Case& c : cases) {
        std::vector<std::string> args = {"linearfit", "a.img", "b.img", c.out_name};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // The trace prints the whole argument vector of a failing case.
        SCOPED_TRACE(testing::PrintToString(args));
        std::string out;
        EXPECT_EQ(run_front_end(args, &out), 1);
        EXPECT_EQ(lftest::mask_lines(out), c.output);
    }
}

TEST(ModLinearfit, DriverFailuresAreReportedByCode)
{
    // The driver's refusal comes back as status 1 after the code's message and name.
    rgltest::TempDir dir;
    std::string out;
    // none.img does not exist, so the driver fails reading it; the output must name do_linearfit
    // and the RGL code, and o.rgl must not be created.
    EXPECT_EQ(run_front_end({"linearfit", dir.file("none.img"), dir.file("b.img"),
                             dir.file("o.rgl"), "-m", "12"},
                            &out),
              1);
    EXPECT_NE(out.find("do_linearfit: "), std::string::npos);
    EXPECT_NE(out.find("(RGL_NO_FILE_READ_ERROR)\n"), std::string::npos) << out;
    EXPECT_FALSE(rgltest::exists(dir.file("o.rgl")));
}

TEST(ModLinearfit, QuadrelVectorsWriteTheTransformAndScalingFiles)
{
    for (const char* cost : {"1", "2", "3"}) {
        SCOPED_TRACE(cost);
        PairFixture f(std::string(cost) == "2" ? 1.0 : 0.85);
        const std::vector<std::string> args = f.quadrel_vector(cost);
        EXPECT_EQ(args.size(), std::string(cost) == "3" ? 25u : 22u);
        std::string out;
        EXPECT_EQ(run_front_end(args, &out), 0) << out;
        RGL_Rgl16 record{};
        lftest::read_rgl_matrix(f.rgl, &record);
        EXPECT_STREQ(record.s_file, f.brain.c_str());
        EXPECT_STREQ(record.r_file, f.atlas.c_str());
        // The comment records the options in effect: t=(1 1) from -t1 and -t2, the usage defaults
        // 81 1 3 for sampling, 25 repeats and a halt after 5, precision 0.1 from -c, and model 12.
        EXPECT_STREQ(record.comment,
                     "linearfit t=(1 1) sf=(81 1 3) prec=0.1000 its=25 5 zm=0 "
                     "pts=1  1 model=12");
        // Only cost 3 writes the scaling file, holding one number; for the other costs the file is
        // absent and read_numbers returns nothing, since each fixture uses a fresh directory.
        EXPECT_EQ(read_numbers(f.init).size(), std::string(cost) == "3" ? 1u : 0u);
    }
}

TEST(ModLinearfit, RecoversAKnownAffineWithTheLeastSquaresCosts)
{
    // The labelling program's vectors as they are, from a start 1.7 voxels off.
    struct Case
    {
        const char* cost;
        double intensity;
    };
    for (const Case& c : {Case{"2", 1.0}, Case{"3", 0.85}}) {
        SCOPED_TRACE(c.cost);
        PairFixture f(c.intensity);
        std::string out;
        ASSERT_EQ(run_front_end(f.quadrel_vector(c.cost), &out), 0) << out;
        // This check proves the start really is more than 1.6 away, so the next one shows a
        // recovery rather than a start already near the truth.
        EXPECT_GT(default_start().distance(f.truth, 4.0, 27.0), 1.6);
        EXPECT_LT(lftest::read_rgl_matrix(f.rgl).distance(f.truth, 4.0, 27.0), 0.1);
        if (std::string(c.cost) == "3") {
            const std::vector<double> scale = read_numbers(f.init);
            ASSERT_EQ(scale.size(), 1u);
            // The recovered intensity scale must match the fixture's 0.85 within 0.02.
            EXPECT_NEAR(scale[0], c.intensity, 0.02);
        }
    }
}

TEST(ModLinearfit, RatioImageUniformityFindsItsMinimumNearTheKnownAffine)
{
    // The ratio cost needs an uneven ratio even when aligned (else its minimum is a cone that
    // Newton steps overshoot) and thresholds that keep faint edge voxels out of the ratio. With
    // a 30% shading of the reslice volume its minimum lies about 0.3 voxel from the truth: the
    // run from the default start (0.8 voxel off) must reach the same minimum as a run started
    // at the truth.
    PairFixture f(0.6, 0.25, 0.3);
    std::vector<std::string> args = f.quadrel_vector("1");
    // These options are appended after the vector's own -t1 1, -t2 1 and -c 0.1, with a much
    // tighter convergence threshold.
    args.insert(args.end(), {"-t1", "4000", "-t2", "3000", "-c", "1e-9"});
    std::string out;
    ASSERT_EQ(run_front_end(args, &out), 0) << out;
    const lftest::Affine from_default = lftest::read_rgl_matrix(f.rgl);

    // Cost 1 wrote no scaling file, so init.txt is free to be reused as the -f initialization file
    // for the second run.
    std::FILE* fp = std::fopen(f.init.c_str(), "w");
    ASSERT_NE(fp, nullptr);
    // k % 4 picks the row and k / 4 the column, so the twelve numbers are written column by
    // column: e[0..3][0], then e[0..3][1], then e[0..3][2].
    for (int k = 0; k < 12; ++k)
        std::fprintf(fp, "%e\n", f.truth.e[k % 4][k / 4]);
    std::fclose(fp);
    // The second run writes rgl again, which is why from_default has to be read before it.
    args.insert(args.end(), {"-f", f.init});
    ASSERT_EQ(run_front_end(args, &out), 0) << out;
    const lftest::Affine from_truth = lftest::read_rgl_matrix(f.rgl);

    EXPECT_GT(default_start().distance(f.truth, 4.0, 27.0), 0.8);
    // The two runs must agree within 0.05, and their shared minimum must lie within 0.35 of truth,
    // just above the 0.3 offset the shading causes.
    EXPECT_LT(from_default.distance(from_truth, 4.0, 27.0), 0.05);
    EXPECT_LT(from_default.distance(f.truth, 4.0, 27.0), 0.35);
}

TEST(ModLinearfit, OptionWordsAndTheirArguments)
{
    PairFixture f(1.0, 0.1);
    const std::string term = f.D + "term.txt";
    // The termination file starts as "old", which read_numbers reads as no numbers, so a count of
    // 0 later means it was kept.
    std::ofstream(term) << "old\n";
    // -s 3 3 2 samples at 3 from start to end with ratio 2 and -r 0 asks for no repeated
    // iterations, keeping each run short; run puts these before the options of each call.
    const std::vector<std::string> quick = {"-x", "2", "-s", "3", "3", "2", "-r", "0"};
    auto run = [&](std::vector<std::string> options, std::string* out) {
        options.insert(options.begin(), quick.begin(), quick.end());
        return run_front_end(f.with(options), out);
    };
    std::string out;
    // "-g file n" consumes the n and keeps an existing file.
    EXPECT_EQ(run({"-m", "12", "-g", term, "n"}, &out), 1);
    // Refusing to overwrite makes the run fail with status 1 and a "Problem with file" line.
    EXPECT_NE(out.find("\nProblem with file " + term + "\n"), std::string::npos) << out;
    EXPECT_EQ(read_numbers(term).size(), 0u);
    // "-g file y" replaces it; the last -m wins.
    EXPECT_EQ(run({"-m", "6", "-m", "12", "-g", term, "yes"}, &out), 0) << out;
    // The replaced termination file now holds 12 numbers.
    EXPECT_EQ(read_numbers(term).size(), 12u);
    RGL_Rgl16 record{};
    lftest::read_rgl_matrix(f.rgl, &record);
    EXPECT_NE(std::string(record.comment).find("model=12"), std::string::npos);
    // "-g file" followed by an option leaves the option to be parsed: -verbose acts as -v.
    EXPECT_EQ(run({"-m", "12", "-g", f.D + "t2.txt", "-verbose"}, &out), 0) << out;
    // The START line is the check that verbose reporting is on.
    EXPECT_NE(out.find("\nSTART "), std::string::npos) << out;
    EXPECT_EQ(read_numbers(f.D + "t2.txt").size(), 12u);
    // A mask of a volume without partitions is dropped with a warning, so a missing one is
    // never read.
    EXPECT_EQ(run({"-m", "12", "-p1", "0", "-e1", f.D + "missing.img"}, &out), 0);
    EXPECT_EQ(out.rfind("WARNING: The standard file mask " + f.D +
                            "missing.img will be ignored because you have set the standard "
                            "file's number of partitions to zero\n",
                        0),
              0u)
        << out;
}

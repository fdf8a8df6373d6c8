// Warp registration front end: the argument vectors the labelling program builds, recovery of a
// known second-order warp, intermediate files, the stored-order reduction, option errors and
// the usage text.
#include "quadrel/frontend_support.h"
#include "quadrel/frontends.h"
#include "registration/rgl.h"
#include "registration/rgl_transform.h"
#include "registration/rgl_warp.h"
#include "tests/registration/RglTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

// Side of the standard volume, in voxels.
constexpr unsigned kStandardSide = 32;
// Side of the reslice volume, larger than the standard one, so the warped standard volume samples
// inside it.
constexpr unsigned kResliceSide = 40;

// The warp the tests hide in the standard volume: a small rotation-like linear part and
// second-degree terms that bend it by a voxel or more across the volume (rows x', y', z';
// terms 1, i, j, k, i^2, ij, j^2, ik, jk, k^2).
const double kTruth[3][10] = {
    {2.0, 0.97, 0.03, -0.02, 0.003, 0.002, 0, 0, 0, 0},
    {2.0, -0.02, 0.98, 0.02, 0, 0, 0.003, 0.002, 0, 0},
    {2.5, 0.01, -0.03, 0.96, 0, 0, 0, 0, 0.002, 0.003},
};

// Sums the first `coeffp` terms of a row in the order given above kTruth, so 4 terms give the
// first-order part and 10 the full second order. Example: kTruth[0] at (1,1,1) gives 2 + 0.97 +
// 0.03 - 0.02 + 0.003 + 0.002 = 2.985.
double evaluate_row(const double* row, unsigned coeffp, double i, double j, double k)
{
    const double t[10] = {1, i, j, k, i * i, i * j, j * j, i * k, j * k, k * k};
    double sum = 0.0;
    for (unsigned n = 0; n < coeffp && n < 10; ++n)
        sum += row[n] * t[n];
    return sum;
}

// A 16-bit cube of the given side with 1.0 voxel sizes.
RGL_Key_info cube(unsigned side)
{
    RGL_Key_info info{};
    info.bits = 16;
    info.x_dim = info.y_dim = info.z_dim = side;
    info.x_size = info.y_size = info.z_size = 1.0;
    return info;
}

// A smooth head-like reslice volume: blobs of different sizes inside a sphere, 0 outside.
RGL_Pixels*** make_reslice(const RGL_Key_info& info)
{
    // Indexed as [z][y][x]; the caller frees it with RGL_free_vol3.
    RGL_Pixels*** v = RGL_create_vol3(info.x_dim, info.y_dim, info.z_dim);
    // Centre of the grid; 19.5 for the 40-voxel reslice volume.
    const double c = (info.x_dim - 1) / 2.0;
    for (unsigned z = 0; z < info.z_dim; ++z)
        for (unsigned y = 0; y < info.y_dim; ++y)
            for (unsigned x = 0; x < info.x_dim; ++x) {
                auto blob = [&](double bx, double by, double bz, double w) {
                    const double d2 =
                        (x - bx) * (x - bx) + (y - by) * (y - by) + (z - bz) * (z - bz);
                    return std::exp(-d2 / w);
                };
                // Voxels farther than 17.5 from the centre stay 0. Inside, a base of 9000 plus
                // Gaussian blobs gives a varying signal for the fit to match.
                const double r2 = (x - c) * (x - c) + (y - c) * (y - c) + (z - c) * (z - c);
                double value = 0.0;
                if (r2 < 17.5 * 17.5)
                    value = 9000 + 14000 * blob(15, 17, 19, 30) + 18000 * blob(25, 22, 16, 20) +
                            12000 * blob(19, 26, 25, 25) + 9000 * blob(22, 13, 23, 15) +
                            7000 * blob(13, 24, 14, 18);
                // The cast truncates the fractional part.
                v[z][y][x] = static_cast<RGL_Pixels>(value);
            }
    return v;
}

// Files of one test: the volumes, the linear start and the outputs, in a fresh directory.
class WarpFitFiles
{
public:
    // Only the names are set here; no file exists until a write_ call.
    WarpFitFiles()
    {
        standard = dir.file("brain.img");
        reslice = dir.file("atlas.img");
        rgl = dir.file("atlas_to_brain.rgl");
        warp = dir.file("atlas_to_brain.warp");
        scale = dir.file("scaling.txt");
    }

    // Reslice volume, and the standard volume made from it through kTruth with `intensity`.
    void write_warped_pair(double intensity)
    {
        const RGL_Key_info r = cube(kResliceSide), s = cube(kStandardSide);
        RGL_Pixels*** res = make_reslice(r);
        // kTruth is const, so its rows are copied into writable arrays whose pointers the warp
        // call takes.
        double rows_data[3][10];
        double* rows[3];
        for (unsigned a = 0; a < 3; ++a) {
            std::memcpy(rows_data[a], kTruth[a], sizeof rows_data[a]);
            rows[a] = rows_data[a];
        }
        RGL_Error code = 0;
        // Builds the 32-cube standard volume by sampling the 40-cube reslice volume through kTruth
        // at order 2 with linear interpolation and the given intensity factor; `code` receives any
        // error.
        RGL_Pixels*** std_volume =
            RGL_r_warp_3D(res, &r, &s, rows, intensity, 2, nullptr, RGL_interp_lin_3D, &code);
        ASSERT_NE(std_volume, nullptr) << code;
        save(std_volume, s, standard);
        save(res, r, reslice);
        RGL_free_vol3(std_volume);
        RGL_free_vol3(res);
    }

    // Two files with the same voxels.
    void write_identical_pair()
    {
        // Both files hold the same 32-cube volume, so the best warp is the identity.
        const RGL_Key_info s = cube(kStandardSide);
        RGL_Pixels*** v = make_reslice(s);
        save(v, s, standard);
        save(v, s, reslice);
        RGL_free_vol3(v);
    }

    // The linear start: the truth's first-order terms at the volume centre.
    void write_linear_start()
    {
        // Linearises each truth row at the centre c = 15.5. The partial derivatives give the
        // linear part, and the constant makes the map exact at the centre. Row 0, for example, has
        // di = 0.97 + 2*0.003*15.5 + 0.002*15.5 = 1.094.
        const double c = (kStandardSide - 1) / 2.0;
        double matrix[4][4] = {};
        for (unsigned a = 0; a < 3; ++a) {
            const double* t = kTruth[a];
            const double centre = evaluate_row(t, 10, c, c, c);
            const double di = t[1] + 2 * t[4] * c + t[5] * c + t[7] * c;
            const double dj = t[2] + t[5] * c + 2 * t[6] * c + t[8] * c;
            const double dk = t[3] + t[7] * c + t[8] * c + 2 * t[9] * c;
            // Each output coordinate fills a column: derivatives in rows 0 to 2, translation in
            // row 3.
            matrix[0][a] = di;
            matrix[1][a] = dj;
            matrix[2][a] = dk;
            matrix[3][a] = centre - di * c - dj * c - dk * c;
        }
        // Homogeneous corner; the rest of column 3 stays 0.
        matrix[3][3] = 1.0;
        double* e[4] = {matrix[0], matrix[1], matrix[2], matrix[3]};
        RGL_Rgl16 record{};
        record.s = cube(kStandardSide);
        record.r = cube(kResliceSide);
        std::snprintf(record.s_file, sizeof record.s_file, "%s", standard.c_str());
        std::snprintf(record.r_file, sizeof record.r_file, "%s", reslice.c_str());
        // The .rgl file names the standard and reslice volumes of this test.
        ASSERT_EQ(RGL_write_rgl16(rgl.c_str(), 1, e, 1, &record), 0);
    }

    void write_scale(double value)
    {
        std::FILE* fp = std::fopen(scale.c_str(), "w");
        ASSERT_NE(fp, nullptr);
        std::fprintf(fp, "%e\n", value);
        std::fclose(fp);
    }

    rgltest::TempDir dir;
    std::string standard, reslice, rgl, warp, scale;

private:
    // Saves a volume while capturing the library's printed messages and discarding them.
    static void save(RGL_Pixels*** v, const RGL_Key_info& info, const std::string& name)
    {
        testing::internal::CaptureStdout();
        const RGL_Error code = RGL_save(v, &info, name.c_str(), 1, "test volume");
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(code, 0);
    }
};

struct Outcome
{
    int status;
    std::string output;
};

// Runs mod_warp_fit on the elements and returns its status and captured output.
Outcome run(std::vector<std::string> args)
{
    std::vector<const char*> argv;
    for (const std::string& a : args)
        argv.push_back(a.c_str());
    testing::internal::CaptureStdout();
    const int status = mod_warp_fit(static_cast<int>(argv.size()), argv.data());
    return {status, testing::internal::GetCapturedStdout()};
}

// A ".warp" file read back.
struct StoredWarp
{
    // Header and rows are filled only when the read succeeds; `code` stays -1 until the read sets
    // it.
    RGL_Warp header{};
    std::vector<std::vector<double>> rows;
    RGL_Error code = -1;
};

// Copies `coord` rows of `coeffp` coefficients each and frees the library's matrix. The tests also
// read the .rgl start file this way and expect code 0.
StoredWarp read_warp(const std::string& name)
{
    StoredWarp w;
    testing::internal::CaptureStdout();
    double** rows = RGL_read_rglw(name.c_str(), &w.header, &w.code);
    testing::internal::GetCapturedStdout();
    if (rows != nullptr) {
        for (unsigned a = 0; a < w.header.coord; ++a)
            w.rows.emplace_back(rows[a], rows[a] + w.header.coeffp);
        RGL_free_2(rows);
    }
    return w;
}

// Largest distance between the stored warp and the truth over the inner part of the volume.
double largest_error(const StoredWarp& w)
{
    // Checks 7x7x7 = 343 points, from 4 to 28 in steps of 4, inside the 32-voxel standard grid.
    // Each stored row is evaluated with its own coeffp, so a first-order warp is compared only
    // through its 4 terms.
    double worst = 0.0;
    for (double i = 4; i <= 28; i += 4)
        for (double j = 4; j <= 28; j += 4)
            for (double k = 4; k <= 28; k += 4)
                for (unsigned a = 0; a < 3; ++a) {
                    const double found = evaluate_row(w.rows[a].data(), w.header.coeffp, i, j, k);
                    worst =
                        std::max(worst, std::fabs(found - evaluate_row(kTruth[a], 10, i, j, k)));
                }
    return worst;
}

// Returns -1 when the file is missing or holds no number, so checks such as "> 0.9" then fail.
double read_number(const std::string& name)
{
    std::FILE* fp = std::fopen(name.c_str(), "r");
    double value = -1.0;
    if (fp != nullptr) {
        if (std::fscanf(fp, "%le", &value) != 1)
            value = -1.0;
        std::fclose(fp);
    }
    return value;
}

// The 15-element vector of the labelling program's warp step (warp level 2, cost 0 or 1).
std::vector<std::string> quadrel_vector(const WarpFitFiles& f)
{
    // Initial and final model 2 (second order), convergence 100, both thresholds 1, and the linear
    // start from -f.
    return {"warp_fit", f.standard, f.reslice, f.warp, "-c", "100", "-m", "2",
            "2",        "-t1",      "1",       "-t2",  "1",  "-f",  f.rgl};
}

TEST(ModWarpFit, QuadrelVectorRecoversASecondOrderWarpFromALinearStart)
{
    WarpFitFiles f;
    f.write_warped_pair(1.0);
    f.write_linear_start();
    const std::vector<std::string> args = quadrel_vector(f);
    ASSERT_EQ(args.size(), 15u);
    const Outcome o = run(args);
    ASSERT_EQ(o.status, 0) << o.output;
    const StoredWarp w = read_warp(f.warp);
    ASSERT_EQ(w.code, 0);
    EXPECT_EQ(w.header.order, 2u);
    EXPECT_EQ(w.header.coeffp, 10u);
    EXPECT_EQ(w.header.coord, 3u);
    EXPECT_STREQ(w.header.s_file, f.standard.c_str());
    EXPECT_STREQ(w.header.r_file, f.reslice.c_str());
    EXPECT_STREQ(w.header.comment,
                 "warp_fit t=(1 1) sf=(81 9 3) prec=100.0000 its=50 2 model=2 2 2");
    // Stays within 0.1 voxel of the truth over the inner points.
    EXPECT_LT(largest_error(w), 0.1);
    // The linear start alone is off by more than a voxel somewhere.
    StoredWarp start = read_warp(f.rgl);
    ASSERT_EQ(start.code, 0);
    // Over 0.5 for the linear start, so the fit shows real improvement.
    EXPECT_GT(largest_error(start), 0.5);
}

TEST(ModWarpFit, SeventeenElementVectorStartsFromTheScalingFile)
{
    WarpFitFiles f;
    // 0.8 scales the standard volume's intensity, so 1/0.8 = 1.25 maps it back. The scaling file
    // starts the fit from 1.2.
    f.write_warped_pair(0.8);  // standard = 0.8 * warped reslice, so the scale is 1.25
    f.write_linear_start();
    f.write_scale(1.2);
    std::vector<std::string> args = quadrel_vector(f);
    args.insert(args.end(), {"-fs", f.scale});
    ASSERT_EQ(args.size(), 17u);
    const Outcome o = run(args);
    ASSERT_EQ(o.status, 0) << o.output;
    const StoredWarp w = read_warp(f.warp);
    ASSERT_EQ(w.code, 0);
    EXPECT_LT(largest_error(w), 0.1);

    // The same with the final scale written out.
    args.insert(args.end(), {"-gs", f.dir.file("final_scale.txt"), "y"});
    ASSERT_EQ(run(args).status, 0);
    EXPECT_NEAR(read_number(f.dir.file("final_scale.txt")), 1.25, 0.01);
}

TEST(ModWarpFit, IntermediateFilesForEveryOrderBelowTheFinalOne)
{
    WarpFitFiles f;
    f.write_warped_pair(1.0);
    f.write_linear_start();
    const std::string final_scale = f.dir.file("scale_out");
    // Models 1 to 3 with -i: files for orders 1 and 2 get "_1" and "_2" suffixes, and the final
    // result goes to the plain names.
    const Outcome o = run({"warp_fit", f.standard, f.reslice, f.warp, "-m", "1", "3", "-c", "100",
                           "-t1", "1", "-t2", "1", "-f", f.rgl, "-i", "-gs", final_scale, "y"});
    ASSERT_EQ(o.status, 0) << o.output;
    for (unsigned model : {1u, 2u}) {
        const std::string name = f.warp + "_" + std::to_string(model);
        const StoredWarp w = read_warp(name);
        ASSERT_EQ(w.code, 0) << name;
        EXPECT_EQ(w.header.order, model);
        const std::string comment = w.header.comment;
        EXPECT_NE(comment.find("model=1 " + std::to_string(model) + " 3"), std::string::npos)
            << comment;
        // Each intermediate scale is written with the same suffix and lies near 1, since the
        // intensity factor is 1.
        EXPECT_GT(read_number(final_scale + "_" + std::to_string(model)), 0.9);
    }
    EXPECT_FALSE(rgltest::exists(f.warp + "_3"));
    EXPECT_FALSE(rgltest::exists(final_scale + "_3"));
    // Order 3 starts where order 2 ended, already within the convergence threshold: no step of
    // it is kept, its third-degree terms stay 0 and the warp is stored at order 2.
    const StoredWarp w = read_warp(f.warp);
    ASSERT_EQ(w.code, 0);
    EXPECT_EQ(w.header.order, 2u);
    EXPECT_EQ(w.header.coeffp, 10u);
    EXPECT_NE(std::string(w.header.comment).find("model=1 3 3"), std::string::npos);
    EXPECT_LT(largest_error(w), 0.1);
    EXPECT_NEAR(read_number(final_scale), 1.0, 0.01);
}

TEST(ModWarpFit, UnchangedParametersStopTheClimbAndTheWarpIsStoredAtItsLowestOrder)
{
    WarpFitFiles f;
    // With identical volumes and no -f start, the front end warns, and the identity needs no
    // second-order terms.
    f.write_identical_pair();
    const Outcome o =
        run({"warp_fit", f.standard, f.reslice, f.warp, "-m", "2", "5", "-t1", "1", "-t2", "1"});
    ASSERT_EQ(o.status, 0) << o.output;
    EXPECT_TRUE(rgltest::has_report(o.output, "do_warp_fit",
                                    "WARNING: It is recommended that you use initialization files "
                                    "with nonlinear transformations\n"));
    const StoredWarp w = read_warp(f.warp);
    ASSERT_EQ(w.code, 0);
    EXPECT_EQ(w.header.order, 1u);
    EXPECT_EQ(w.header.coeffp, 4u);
    // 616 header bytes plus 3 rows of 4 coefficients of 8 bytes each: the file holds only
    // first-order terms.
    EXPECT_EQ(rgltest::read_file(f.warp).size(), 616u + 3 * 4 * 8);
    EXPECT_NE(std::string(w.header.comment).find("model=2 2 5"), std::string::npos);
    const std::vector<std::vector<double>> identity = {{0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    EXPECT_EQ(w.rows, identity);
}

TEST(ModWarpFit, RegistrationFailuresAreReportedAndReturnOne)
{
    WarpFitFiles f;
    f.write_identical_pair();
    // The missing reslice file fails inside the registration, which names the file and the error
    // code and writes no warp.
    const Outcome o = run({"warp_fit", f.standard, f.dir.file("missing.img"), f.warp, "-m", "2"});
    EXPECT_EQ(o.status, 1);
    EXPECT_TRUE(rgltest::has_report(o.output, "do_warp_fit",
                                    "problem with file " + f.dir.file("missing.img") + "\n"));
    EXPECT_NE(o.output.find("(RGL_NO_FILE_READ_ERROR)"), std::string::npos) << o.output;
    EXPECT_FALSE(rgltest::exists(f.warp));
}

TEST(ModWarpFit, NoComparableSamplesIsAFailure)
{
    WarpFitFiles f;
    f.write_warped_pair(1.0);
    // Thresholds of 65535 leave no voxel above them. "-s 9 9 1" passes the parser here, unlike "81
    // 9 1" below, and the failure comes from the fitting instead.
    const Outcome o = run({"warp_fit", f.standard, f.reslice, f.warp, "-m", "1", "-t1", "65535",
                           "-t2", "65535", "-s", "9", "9", "1"});
    EXPECT_EQ(o.status, 1);
    EXPECT_TRUE(rgltest::has_report(o.output, "warpfit",
                                    "No voxels above the thresholds could be compared at any "
                                    "sampling level; no warp was found\n"))
        << o.output;
    EXPECT_NE(o.output.find("(RGL_EMPTY_ROI_ERROR)"), std::string::npos);
    EXPECT_FALSE(rgltest::exists(f.warp));
}

// Arguments refused before the registration runs: status 1 and the front end's message.
TEST(ModWarpFit, ArgumentErrors)
{
    struct Case
    {
        std::vector<std::string> options;  // after the three file names
        std::string message;               // after the location prefix
    };
    // "-v -m" gives -m no number. The last case gives no -m at all.
    const Case cases[] = {
        {{"-m", "5", "2"}, "Final model 2 should not be lower than initial model 5\n"},
        {{"-m", "5", "22"}, "Initial model 5 is incompatible with a final model of 22\n"},
        {{"-m", "13"},
         "-m must be followed by a spatial transformation model number from the menu\n"},
        {{"-m", "0"},
         "-m must be followed by a spatial transformation model number from the menu\n"},
        {{"-m", "2", "x"},
         "when two arguments not preceeded by '-' follow -m, both arguments must be spatial "
         "transformation model numbers from the menu\n"},
        {{"-v", "-m"},
         "-m must be followed by a spatial transformation model number from the menu\n"},
        {{"-m", "2", "-s", "81", "9", "1"},
         "Sampling decrement ratio (3rd argument after -s) must be larger than 1\n"},
        {{"-m", "2", "-s", "9", "81", "3"},
         "Final sampling (2nd argument after -s) cannot be larger than initial sampling (1st "
         "argument after -s)\n"},
        {{"-m", "2", "-s", "9", "0", "3"}, "-s must be followed by three positive integers\n"},
        {{"-m", "2", "-s", "9", "3"}, "-s must be followed by three positive integers\n"},
        {{"-m", "2", "-c", "0"}, "-c must be followed by a positive number\n"},
        {{"-m", "2", "-c"}, "-c must be followed by a positive number\n"},
        {{"-m", "2", "-b1", "1", "1"}, "-b1 must be followed by three non-negative numbers\n"},
        {{"-m", "2", "-b2", "1", "-1", "1"},
         "-b2 must be followed by three non-negative numbers\n"},
        {{"-m", "2", "-t1"}, "-t1 must be followed by an integer\n"},
        {{"-m", "2", "-t2", "1.5"}, "-t2 must be followed by an integer\n"},
        {{"-m", "2", "-h", "-1"}, "-h must be followed by a non-negative integer\n"},
        {{"-m", "2", "-r"}, "-r must be followed by a non-negative integer\n"},
        {{"-m", "2", "-e1"}, "An image file name must follow -e1 or -e2\n"},
        {{"-m", "2", "-fs"}, "An initialization parameter file name must follow -f or -fs\n"},
        {{"-m", "2", "-gs"}, "A termination parameter file name must follow -gs\n"},
        {{"-m", "2", "-l"}, "An image file name must follow -l\n"},
        {{"-m", "2", "-b3", "1", "1", "1"}, "Unable to parse -b3\n"},
        {{"-m", "2", "-fx", "a"}, "Unable to parse -fx\n"},
        {{"-m", "2", "-g", "a"}, "Unable to parse -g\n"},
        {{"-m", "2", "-k"}, "Unable to parse -k\n"},
        {{"-m", "2", "-"}, "Unable to parse -\n"},
        {{"-m", "2", "-v", "stray"},
         "Unable to parse argument stray, which was expected to being with a '-'\n"},
        {{"-gs", "x", "-v", "-i"},
         "You must specify a spatial transformation model using the -m argument\n"},
    };
    rgltest::TempDir dir;
    const std::string warp = dir.file("out.warp");
    // s.img and r.img are never written, so each case must be refused by the parser; the message
    // is checked under mod_warp_fit.
    for (const Case& c : cases) {
        std::vector<std::string> args = {"warp_fit", dir.file("s.img"), dir.file("r.img"), warp};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const Outcome o = run(args);
        EXPECT_EQ(o.status, 1) << c.message;
        EXPECT_TRUE(rgltest::has_report(o.output, "mod_warp_fit", c.message)) << o.output;
    }
    EXPECT_FALSE(rgltest::exists(warp));

    // An output .warp name containing ".img" is refused.
    Outcome o = run({"warp_fit", "s", "r", dir.file("x.img.warp"), "-m", "2"});
    EXPECT_EQ(o.status, 1);
    EXPECT_TRUE(rgltest::has_report(o.output, "mod_warp_fit",
                                    "\nName of output .warp file cannot contain .img or .hdr\n"));
    // The termination file may not share the output's name.
    o = run({"warp_fit", "s", "r", warp, "-m", "2", "-gs", warp});
    EXPECT_TRUE(rgltest::has_report(o.output, "mod_warp_fit",
                                    "Cannot have two output files with the name: " + warp + "\n"));
    o = run({"warp_fit", "s", "r", warp, "-m", "2", "-gs", dir.file("g"), "-v"});
    // "-v" after the termination name is an option, not the overwrite answer; the registration
    // then fails on the missing standard file.
    EXPECT_EQ(o.status, 1);
    EXPECT_TRUE(rgltest::has_report(o.output, "do_warp_fit", "problem with file s\n")) << o.output;
    EXPECT_NE(o.output.find("RGL_NO_FILE_READ_ERROR"), std::string::npos);
}

TEST(ModWarpFit, IntermediateFlagWithOneModelOnlyWarns)
{
    WarpFitFiles f;
    f.write_identical_pair();
    const Outcome o = run(
        {"warp_fit", f.standard, f.reslice, f.warp, "-m", "2", "2", "-i", "-t1", "1", "-t2", "1"});
    EXPECT_EQ(o.status, 0) << o.output;
    EXPECT_NE(o.output.find("WARNING: -i flag has no effect when the initial and final models are "
                            "identical\n"),
              std::string::npos);
    EXPECT_FALSE(rgltest::exists(f.warp + "_2"));
}

TEST(ModWarpFit, FewerThanSixElementsPrintTheUsageText)
{
    const char* argv[] = {"warp_fit", "s", "r", "o.warp", "-m"};
    testing::internal::CaptureStdout();
    EXPECT_EQ(mod_warp_fit(5, argv), 1);
    const std::string out = testing::internal::GetCapturedStdout();
    // rfind from position 0 checks that the output starts with this text.
    EXPECT_EQ(out.rfind("\nUsage:warp_fit standard_file reslice_file .warp_out -m "
                        "model_menu_number [final_model_menu_number] [options]\n\tModel Menu:\n"
                        "\t\t3-D models:\n\t\t\t 1. first order linear 12 parameter model\n",
                        0),
              0u);
    EXPECT_NE(out.find("\t\t\t 12. twelfth order nonlinear 1365 parameter model\n\n\t\t2-D "
                       "models:\n\t\t\t 21. first order linear 6 parameter model\n"),
              std::string::npos);
    EXPECT_NE(out.find("\t\t\t 32. twelfth order nonlinear 182 parameter model\n\n\n\toptions: "
                       "(defaults in parentheses)\n\t[-b1 FWHM_x(0.000000e+00) "
                       "FWHM_y(0.000000e+00) FWHM_z(0.000000e+00)] (standard file)\n"),
              std::string::npos);
    EXPECT_NE(out.find("\t[-c convergence_threshold(0.500000)]\n\t[-e1 standard_file_mask]\n"),
              std::string::npos);
    EXPECT_NE(out.find("\t[-gs scaling_termination_file [overwrite?(y/n)]\n\t[-h "
                       "halt_after_(2)_iterations_without_improvement]\n"),
              std::string::npos);
    const std::string tail =
        "\t[-r repeated_iterations(50)]\n\t[-s initial_sampling(81) final_sampling(9) "
        "sampling_decrement_ratio(3)]\n\t[-t1 threshold_standard_file(7000)]\n\t[-t2 "
        "threshold_reslice_file(7000)]\n\t[-v] verbose reporting of interim results\n";
    // Guards the substr below, which would throw if the output were shorter than the tail.
    ASSERT_GE(out.size(), tail.size());
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
}

// A driver's code becomes the front end's result: 0, 1 after the library's report, and for a
// failed allocation std::bad_alloc, which the run's top turns into "quadrel: out of memory".
TEST(FrontEndResult, AFailedAllocationIsThrown)
{
    // finish returns 0 for success and 1 for an interface error, after printing the error's name.
    // It throws std::bad_alloc for an allocation error without printing that name.
    testing::internal::CaptureStdout();
    EXPECT_EQ(frontend_support::finish(0), 0);
    EXPECT_EQ(frontend_support::finish(RGL_USER_INTERFACE_ERROR), 1);
    EXPECT_THROW(frontend_support::finish(RGL_MEMORY_ALLOCATION_ERROR), std::bad_alloc);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("RGL_USER_INTERFACE_ERROR"), std::string::npos) << out;
    EXPECT_EQ(out.find("RGL_MEMORY_ALLOCATION_ERROR"), std::string::npos) << out;
}

}  // namespace

// The choice of one orientation for the registration, and the saved transforms: turned back to
// the subject's own axes exactly, naming the user's files, the same bytes whenever saved.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "quadrel/orientation.h"
#include "quadrel/saved_transforms.h"
#include "registration/rgl_alloc.h"
#include "registration/rgl_transform.h"
#include "tests/support/FailingAllocations.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ScratchDir.h"
#include "registration/rgl_warp.h"

namespace {

namespace fs = std::filesystem;

// Index on the rearranged grid of voxel a of the grid before (dimensions `before`).
std::vector<double> rearrangedIndex(const AxisRearrangement& r, const unsigned before[3],
                                    const double a[3])
{
    // Each axis k of the rearranged grid takes coordinate from[k] of the grid before, mirrored
    // across that axis when reversed: with before[from[k]] = 7 and a = 2, the index becomes 7 - 1
    // - 2 = 4.
    std::vector<double> p(3);
    for (int k = 0; k < 3; ++k)
        p[k] = r.reversed[k] ? double(before[r.from[k]]) - 1.0 - a[r.from[k]] : a[r.from[k]];
    return p;
}

// Deterministic coefficients of order `order` whose terms shrink with their degree.
double** someWarp(unsigned order)
{
    // Term 0 keeps its full sin value, since pow(0.02, 0) = 1, and term t is scaled by
    // 0.02^cbrt(t); t = 8 gives 0.02^2 = 0.0004. Nothing varies between calls, so two calls give
    // equal arrays.
    const unsigned terms = RGL_warp_term_count(order, 3);
    double** rows = RGL_matrix2(terms, 3);
    for (unsigned row = 0; row < 3; ++row)
        for (unsigned t = 0; t < terms; ++t)
            rows[row][t] = std::sin(1.0 + row * 7.0 + t * 3.0) *
                           std::pow(0.02, t == 0 ? 0 : std::cbrt(double(t)));
    return rows;
}

// The saved coefficients evaluated at a subject voxel must give what the run's coefficients give
// at the same voxel's index on the rearranged grid.
TEST(SavedTransforms, WarpTurnedBackToTheSubjectsAxesIsTheSamePolynomialMap)
{
    const unsigned before[3] = {7, 5, 9};
    for (unsigned order : {1u, 3u, 5u}) {
        for (const AxisRearrangement& r : allAxisRearrangements()) {
            SCOPED_TRACE(order);
            unsigned after[3];
            // `after` receives the dimensions of the rearranged grid, which the rewrite of the
            // warp needs.
            r.apply(before, after);
            // Two separate calls start from equal coefficients: one is kept as the run's and the
            // other is rewritten in place.
            double** run = someWarp(order);
            double** saved = someWarp(order);
            warpBeforeRearrangement(saved, order, r, after);
            // One scratch buffer is sized above any order used here, so it serves every pass of
            // the loop.
            double dx[455] = {};  // the terms of order 12
            // The points are the first voxel, the last voxel (6, 4, 8) of the 7 x 5 x 9 grid, and
            // a fractional point.
            for (const auto& a : {std::vector<double>{0, 0, 0}, std::vector<double>{6, 4, 8},
                                  std::vector<double>{2.5, 1, 7}}) {
                const std::vector<double> p = rearrangedIndex(r, before, a.data());
                double want[3], got[3];
                RGL_warp3D(run, p[0], p[1], p[2], &want[0], &want[1], &want[2], order, dx);
                RGL_warp3D(saved, a[0], a[1], a[2], &got[0], &got[1], &got[2], order, dx);
                // The tolerance is relative: 1e-9 times (1 + |want|).
                for (int k = 0; k < 3; ++k)
                    ASSERT_NEAR(got[k], want[k], 1e-9 * (1.0 + std::fabs(want[k])));
            }
            // Both arrays came from RGL_matrix2 in someWarp and are released with RGL_free_2 on
            // every pass.
            RGL_free_2(run);
            RGL_free_2(saved);
        }
    }
}

TEST(SavedTransforms, LinearMatrixTurnedBackMapsTheSameStandardPositions)
{
    const unsigned before[3] = {7, 5, 9};
    const double sizesBefore[3] = {1.5, 2.0, 2.5};
    // Positions on both sides are divided by the same m, so the comparison below does not depend
    // on its value.
    const double m = 1.5;
    for (const AxisRearrangement& r : allAxisRearrangements()) {
        unsigned after[3];
        double sizes[3];
        r.apply(before, after);
        // The voxel sizes are rearranged like the dimensions, so sizes[k] belongs to axis k of the
        // rearranged grid.
        r.apply(sizesBefore, sizes);
        double e[4][4], turned[4][4];
        // The matrix is the identity plus 0.1 * sin terms in all sixteen entries, so every entry
        // takes part in the check.
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                e[i][j] = (i == j ? 1.0 : 0.0) + 0.1 * std::sin(i * 4.0 + j);
        std::memcpy(turned, e, sizeof e);
        linearBeforeRearrangement(turned, r, after, sizes);
        const double a[3] = {6, 1, 3};
        const std::vector<double> p = rearrangedIndex(r, before, a);
        // The positions are homogeneous row vectors with a trailing 1 and are multiplied from the
        // left, as in the .rgl layout.
        double u[4] = {1, 1, 1, 1}, v[4] = {1, 1, 1, 1};
        for (int k = 0; k < 3; ++k) {
            u[k] = a[k] * sizesBefore[k] / m;  // standard position before, in units of m
            v[k] = p[k] * sizes[k] / m;        // and on the rearranged grid
        }
        // All four columns are compared: the turned matrix applied to the subject's position must
        // equal the original applied to the rearranged position.
        for (int j = 0; j < 4; ++j) {
            double want = 0.0, got = 0.0;
            for (int i = 0; i < 4; ++i) {
                want += v[i] * e[i][j];
                got += u[i] * turned[i][j];
            }
            ASSERT_NEAR(got, want, 1e-12);
        }
    }
}

// Tests here write into the scratch folder `dir` of ScratchDirTest, and bytes() reads a file there
// back as text.
class SavingTest : public testsupport::ScratchDirTest
{
protected:
    std::string bytes(const std::string& name) { return testsupport::ReadText(Path(name)); }
};

TEST_F(SavingTest, SavedRecordsNameTheUsersFilesDescribeTheSubjectAsStoredAndRepeatByteForByte)
{
    // The header is zero-initialised, so fields left unset, s_hash among them, are zero and can be
    // compared after saving.
    RGL_Warp header = {};
    header.order = 2;
    // 10 is the number of terms of a polynomial of order 2 in three variables.
    header.coeffp = 10;
    header.coord = 3;
    std::snprintf(header.s_file, sizeof header.s_file, "/tmp/neurakitAbCdEf/masked.brain.img");
    std::snprintf(header.r_file, sizeof header.r_file, "/tmp/neurakitAbCdEf/scaled.atlas.img");
    // The fields are 16, dims (4, 6, 5) and voxel sizes (2, 1, 3), in the same order as the Volume
    // helper builds them.
    header.s = RGL_Key_info{16, 4, 6, 5, 2.0, 1.0, 3.0};  // the subject as the registration saw it
    header.r = RGL_Key_info{16, 9, 9, 9, 1.0, 1.0, 1.0};
    double** rows = someWarp(2);
    ASSERT_EQ(RGL_write_rglw((dir + "/run.warp").c_str(), 1, rows, &header), 0);
    RGL_Rgl16 record = {};
    std::memcpy(record.s_file, header.s_file, sizeof record.s_file);
    std::memcpy(record.r_file, header.r_file, sizeof record.r_file);
    record.s = header.s;
    record.r = header.r;
    double e[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {2, 3, 4, 1}};
    // The writer takes row pointers, so each row of e is passed separately.
    double* er[4] = {e[0], e[1], e[2], e[3]};
    ASSERT_EQ(RGL_write_rgl16((dir + "/run.rgl").c_str(), 1, er, 1, &record), 0);

    TransformOrigin origin;
    origin.subjectFile = "/data/subject.nii.gz";
    origin.atlasFile = "/data/atlas_brain.img";
    // This swaps x and y and mirrors the registration's x, so subject x runs along the
    // registration's y.
    origin.subjectAxes.from[0] = 1;  // the registration's x axis was the subject's y, reversed
    origin.subjectAxes.from[1] = 0;
    origin.subjectAxes.reversed[0] = true;
    // The same inputs are saved twice under different names so that the bytes of the two copies
    // can be compared.
    for (const char* copy : {"a", "b"}) {
        ASSERT_TRUE(saveWarpTransform(dir + "/run.warp", dir + "/" + copy + ".warp", origin));
        ASSERT_TRUE(saveLinearTransform(dir + "/run.rgl", dir + "/" + copy + ".rgl", origin));
    }
    EXPECT_EQ(bytes("a.warp"), bytes("b.warp"));
    EXPECT_EQ(bytes("a.rgl"), bytes("b.rgl"));

    RGL_Warp saved;
    RGL_Error error = 0;
    double** back = RGL_read_rglw((dir + "/a.warp").c_str(), &saved, &error);
    ASSERT_NE(back, nullptr);
    EXPECT_STREQ(saved.s_file, "/data/subject.nii.gz");
    EXPECT_STREQ(saved.r_file, "/data/atlas_brain.img");
    // The registration's dims (4, 6, 5) swapped in x and y give the subject (6, 4, 5); its sizes
    // (2, 1, 3) give x size 1 and y size 2.
    EXPECT_EQ(saved.s.x_dim, 6u);  // the subject's own x axis is the registration's y
    EXPECT_EQ(saved.s.y_dim, 4u);
    EXPECT_EQ(saved.s.z_dim, 5u);
    EXPECT_EQ(saved.s.x_size, 1.0);
    EXPECT_EQ(saved.s.y_size, 2.0);
    EXPECT_EQ(saved.r.x_dim, 9u);
    EXPECT_EQ(saved.s_hash, header.s_hash);
    RGL_free_2(back);
    RGL_Rgl16 linear;
    ASSERT_EQ(RGL_read_rgl16((dir + "/a.rgl").c_str(), &linear), 0);
    EXPECT_STREQ(linear.s_file, "/data/subject.nii.gz");
    EXPECT_EQ(linear.s.x_dim, 6u);
    // Subject voxel (0, 0, 0) is the registration's voxel (3, 0, 0): x' = 3 * 2 / 1 + 2.
    EXPECT_DOUBLE_EQ(linear.e[3][0], 8.0);
    EXPECT_DOUBLE_EQ(linear.e[0][1], 1.0);  // the subject's x steps along the registration's y
    // The subject's y runs backwards along the registration's reversed x; both voxel sizes are 2,
    // so the step is exactly -1.
    EXPECT_DOUBLE_EQ(linear.e[1][0], -1.0);
    RGL_free_2(rows);

    // Standard output and standard error are captured so the expected failures print nothing; only
    // standard error is examined.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // A missing source makes the save fail, and the message checked below names the destination
    // c.warp, not the missing source.
    EXPECT_FALSE(saveWarpTransform(dir + "/missing.warp", dir + "/c.warp", origin));
    // A destination in a folder that does not exist fails as well.
    EXPECT_FALSE(saveLinearTransform(dir + "/run.rgl", dir + "/no/dir/c.rgl", origin));
    testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("error writing " + dir + "/c.warp"), std::string::npos) << err;
    EXPECT_NE(err.find("error writing " + dir + "/no/dir/c.rgl"), std::string::npos) << err;
}

// Memory running out while a transform is read back for saving is memory running out for the
// run (std::bad_alloc, which the run turns into its one line), not a transform that could not be
// written; nothing is left of the copy.
TEST_F(SavingTest, MemoryRunningOutWhileATransformIsReadBackIsNoWriteError)
{
    RGL_Warp header = {};
    header.order = 2;
    header.coeffp = 10;
    header.coord = 3;
    // Subject and atlas share one description, because only the failure while reading back matters
    // here.
    header.s = header.r = RGL_Key_info{16, 4, 6, 5, 2.0, 1.0, 3.0};
    double** rows = someWarp(2);
    ASSERT_EQ(RGL_write_rglw((dir + "/run.warp").c_str(), 1, rows, &header), 0);
    RGL_free_2(rows);
    RGL_Rgl16 record = {};
    record.s = record.r = header.s;
    double e[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {2, 3, 4, 1}};
    double* er[4] = {e[0], e[1], e[2], e[3]};
    ASSERT_EQ(RGL_write_rgl16((dir + "/run.rgl").c_str(), 1, er, 1, &record), 0);

    // A default origin is enough, since neither save is expected to get as far as writing.
    const TransformOrigin origin;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    testsupport::FailNextFdopen();
    // The injected failure must leave the save as std::bad_alloc, not as a false result.
    EXPECT_THROW(saveWarpTransform(dir + "/run.warp", dir + "/c.warp", origin), std::bad_alloc);
    testsupport::FailNextFdopen();
    EXPECT_THROW(saveLinearTransform(dir + "/run.rgl", dir + "/c.rgl", origin), std::bad_alloc);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // Nothing printed may read as a file problem, and no partial copy may remain at either
    // destination.
    EXPECT_FALSE(testsupport::NamesAFileProblem(printed)) << printed;
    EXPECT_FALSE(fs::exists(dir + "/c.warp"));
    EXPECT_FALSE(fs::exists(dir + "/c.rgl"));
}

TEST(SavedTransforms, RecordedNamesAreAbsoluteWhenTheyFit)
{
    const std::string cwd = fs::current_path().string();
    // A relative name with ".." is resolved against the working directory.
    EXPECT_EQ(recordedName("data/../subject.img"), (fs::path(cwd) / "subject.img").string());
    EXPECT_EQ(recordedName("/a/./b.nii"), "/a/b.nii");
    // This name is 1 + 130 + 6 = 137 characters, beyond the 127 that fit, so nothing is recorded.
    const std::string deep = "/" + std::string(130, 'd') + "/s.img";
    EXPECT_EQ(recordedName(deep), "");
    const std::string relative = std::string(120, 'r') + ".img";
    // The 124-character relative name is kept as given only when its absolute form would not fit.
    if (cwd.size() + 1 + relative.size() > 127) {
        EXPECT_EQ(recordedName(relative), relative);
    }
}

// A volume placed by the affine rows `srow` (three rows of four), 4 x 5 x 6 voxels.
void place(Vol3D<unsigned char>& v, const float srow[3][4])
{
    // ASSERT_TRUE can be used here because the helper returns void. sformCode 1 together with
    // `known` marks the grid as placed.
    ASSERT_TRUE(v.setsize(4, 5, 6));
    v.geometry.known = true;
    v.geometry.sformCode = 1;
    std::memcpy(v.geometry.srow, srow, sizeof v.geometry.srow);
}

std::string describe(const AxisRearrangement& r)
{
    std::string text;
    for (int k = 0; k < 3; ++k)
        text += std::string(r.reversed[k] ? "-" : "+") + "xyz"[r.from[k]];
    return text;
}

TEST(Orientation, EachAtlasAxisTakesTheSubjectAxisClosestToIt)
{
    const float atlas[3][4] = {{2, 0, 0, -90}, {0, 2, 0, -126}, {0, 0, 2, -72}};
    // The cases rotate subject axes by 30 degrees, where each axis stays closest to itself, and by
    // 60 degrees, where atlas x lies nearer subject y reversed.
    const float c30 = float(std::cos(M_PI / 6)), s30 = 0.5f;
    struct Case
    {
        float subject[3][4];
        std::string expected;
    } cases[] = {
        {{{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}}, "+x+y+z"},
        {{{-2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}}, "-x+y+z"},          // stored x-reversed
        {{{0, 0, 1, 0}, {-1, 0, 0, 0}, {0, -3, 0, 0}}, "+z-x-y"},         // coronal-like storage
        {{{c30, -s30, 0, 0}, {s30, c30, 0, 0}, {0, 0, 1, 0}}, "+x+y+z"},  // oblique by 30 degrees
        {{{s30, -c30, 0, 0}, {c30, s30, 0, 0}, {0, 0, 1, 0}}, "-y+x+z"},  // by 60 degrees
    };
    Vol3D<unsigned char> a;
    place(a, atlas);
    for (const Case& c : cases) {
        Vol3D<unsigned char> s;
        place(s, c.subject);
        EXPECT_EQ(describe(axesOntoAtlas(s, a)), c.expected);
    }
    // A grid placed nowhere (Analyze, or NIfTI codes 0) keeps its axes.
    Vol3D<unsigned char> analyze, reversed;
    EXPECT_TRUE(axesOntoAtlas(analyze, a).isIdentity());
    EXPECT_TRUE(axesOntoAtlas(a, analyze).isIdentity());
    place(reversed, cases[1].subject);
    EXPECT_EQ(describe(axesOntoAtlas(reversed, a)), "-x+y+z");
    // Setting sformCode to 0 is enough to make an otherwise placed grid count as placed nowhere.
    reversed.geometry.sformCode = 0;
    EXPECT_TRUE(axesOntoAtlas(reversed, a).isIdentity());
}

}  // namespace

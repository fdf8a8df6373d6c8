// ".rgl" and ".warp" files: byte-exact fixtures in both byte orders (built with Python struct by
// data/make_transform_fixtures.py), current and old layouts, write-then-read identity, linear
// records read as first-order warps, and the size and error edge cases.
#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "registration/rgl_alloc.h"
#include "registration/rgl_errors.h"
#include "registration/rgl_transform.h"
#include "registration/rgl_warp.h"
#include "tests/registration/RglTestSupport.h"
#include "tests/support/FailingAllocations.h"

namespace {

using rgltest::Bytes;
using rgltest::TempDir;

// Fixtures are found under the source tree, so the tests do not depend on the working directory.
std::string fixture(const std::string& name)
{
    return std::string(NEURAKIT_SOURCE_DIR) + "/tests/registration/data/" + name;
}

// Values the fixture generator packs.
const double kRglE[4][4] = {{0.98, 0.05, -0.02, 0.0},
                            {-0.04, 1.02, 0.07, 0.0},
                            {0.01, -0.06, 0.95, 0.0},
                            {3.5, -7.25, 12.0, 1.0}};
// The smallest standard voxel size here is 0.9375, and z is 1.5 / 0.9375 = 1.6 times larger; the
// warp tests below rely on that ratio.
const RGL_Key_info kStandard = {16, 256, 256, 124, 0.9375, 0.9375, 1.5};
const RGL_Key_info kReslice = {16, 181, 217, 181, 1.0, 1.0, 1.0};

// Coefficient t of row `row` of the second-order 3-D warp fixture, t from 0 to 9. Row 2 alternates
// in sign: t = 0 gives 0.125 and t = 1 gives -0.25.
double warp3_o2(unsigned row, unsigned t)
{
    switch (row) {
    case 0: return 1.5 + 0.25 * t - 0.01 * t * t;
    case 1: return -2.0 + 0.5 * t;
    default: return 0.125 * (t + 1) * ((t % 2) ? -1 : 1);
    }
}

// Sizes are compared exactly because they must pass through the file bit for bit.
void expect_key_info(const RGL_Key_info& got, const RGL_Key_info& want)
{
    EXPECT_EQ(got.bits, want.bits);
    EXPECT_EQ(got.x_dim, want.x_dim);
    EXPECT_EQ(got.y_dim, want.y_dim);
    EXPECT_EQ(got.z_dim, want.z_dim);
    EXPECT_EQ(got.x_size, want.x_size);
    EXPECT_EQ(got.y_size, want.y_size);
    EXPECT_EQ(got.z_size, want.z_size);
}

// The descriptive fields every fixture carries (volume numbers and reserved text as read).
template <class Record>
void expect_fixture_description(const Record& record)
{
    EXPECT_STREQ(record.s_file, "/data/subject/brain.img");
    EXPECT_STREQ(record.r_file, "/data/atlas/atlas_brain.img");
    EXPECT_STREQ(record.comment, "fixture comment");
    EXPECT_STREQ(record.reserved, "reserved text");
    expect_key_info(record.s, kStandard);
    expect_key_info(record.r, kReslice);
    EXPECT_EQ(record.s_hash, 0x89ABCDEFu);
    EXPECT_EQ(record.r_hash, 0x12345678u);
    EXPECT_EQ(record.s_volume, 3);
    EXPECT_EQ(record.r_volume, 4);
}

// A record with the fixture's fields as a registration driver fills it before writing.
template <class Record>
Record fixture_description()
{
    // The 0x5A fill also covers reserved, s_volume, r_volume and the tails of the names. The
    // byte-exact comparison against rgl16_written.rgl therefore shows that none of these reach the
    // file.
    Record record;
    std::memset(&record, 0x5A, sizeof record);  // junk in every byte the writer must not copy
    std::strcpy(record.s_file, "/data/subject/brain.img");
    std::strcpy(record.r_file, "/data/atlas/atlas_brain.img");
    std::strcpy(record.comment, "fixture comment");
    record.s = kStandard;
    record.r = kReslice;
    record.s_hash = 0x89ABCDEF;
    record.r_hash = 0x12345678;
    return record;
}

// Owns the rows RGL_read_rglw returns and frees them with RGL_free_2 even when an ASSERT leaves
// the test early. A failed read gives null, which is skipped.
struct Rows
{
    double** rows;
    explicit Rows(double** r) : rows(r) {}
    ~Rows()
    {
        if (rows != nullptr)
            RGL_free_2(rows);
    }
};

// The reader's stdout is captured so messages can be checked with has_report and do not clutter
// the test log. Only the code is returned.
RGL_Error read_rgl16(const std::string& path, RGL_Rgl16& record, std::string* output = nullptr)
{
    testing::internal::CaptureStdout();
    const RGL_Error code = RGL_read_rgl16(path.c_str(), &record);
    const std::string printed = testing::internal::GetCapturedStdout();
    if (output != nullptr)
        *output = printed;
    return code;
}

// Returns the reader's rows, or null on failure, with the error code passed back through `code`.
double** read_rglw(const std::string& path, RGL_Warp& header, RGL_Error& code,
                   std::string* output = nullptr)
{
    testing::internal::CaptureStdout();
    double** rows = RGL_read_rglw(path.c_str(), &header, &code);
    const std::string printed = testing::internal::GetCapturedStdout();
    if (output != nullptr)
        *output = printed;
    return rows;
}

// A copy of a fixture, changed by `edit`, in the test's directory.
std::string edited_fixture(const TempDir& dir, const std::string& name,
                           const std::function<void(Bytes&)>& edit)
{
    Bytes bytes = rgltest::read_file(fixture(name));
    edit(bytes);
    // The copy keeps the fixture's name and suffix behind an "edited_" prefix.
    const std::string path = dir.file("edited_" + name);
    rgltest::write_file(path, bytes);
    return path;
}

class Rgl16Fixture : public testing::TestWithParam<const char*>
{};

TEST_P(Rgl16Fixture, ReadsEveryFieldInEitherByteOrder)
{
    RGL_Rgl16 record;
    // Doubles are compared exactly, so each layout and byte order must carry the matrix bit for
    // bit.
    ASSERT_EQ(read_rgl16(fixture(GetParam()), record), 0);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(record.e[r][c], kRglE[r][c]) << r << "," << c;
    expect_fixture_description(record);
}

// The current and old layouts, each in both byte orders, must all give the same record.
INSTANTIATE_TEST_SUITE_P(CurrentAndOld, Rgl16Fixture,
                         testing::Values("rgl16_le.rgl", "rgl16_be.rgl", "oldrgl_le.rgl",
                                         "oldrgl_be.rgl"));

TEST(RglFile, WriterProducesTheFixtureBytesWithZeroedSpareFields)
{
    TempDir dir;
    const RGL_Rgl16 record = fixture_description<RGL_Rgl16>();
    double rows[4][4];
    double* e[4];
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c)
            rows[r][c] = kRglE[r][c];
        e[r] = rows[r];
    }
    const std::string path = dir.file("out.rgl");
    // Written with the fourth argument 1, the rows are stored as given, even though the standard
    // voxel sizes differ (0.9375 and 1.5).
    ASSERT_EQ(RGL_write_rgl16(path.c_str(), 0, e, 1, &record), 0);
    // A byte-exact match with the generator's file checks the layout, the byte order and the
    // zeroed spare fields at once.
    EXPECT_EQ(rgltest::read_file(path), rgltest::read_file(fixture("rgl16_written.rgl")));
}

TEST(RglFile, WriteThenReadIsTheIdentity)
{
    TempDir dir;
    RGL_Rgl16 record = fixture_description<RGL_Rgl16>();
    std::memset(record.reserved, 0, sizeof record.reserved);
    record.s_volume = record.r_volume = 0;
    // Column 3 is not 0, 0, 0, 1, so terms outside the affine part must also survive the round
    // trip.
    double rows[4][4] = {{1.1, -0.2, 0.3, 1e-3},
                         {0.4, 0.9, -0.6, -2e-3},
                         {-0.7, 0.8, 1.3, 0.0},
                         {10.25, -20.5, 30.75, 0.9}};
    double* e[4] = {rows[0], rows[1], rows[2], rows[3]};
    const std::string path = dir.file("id.rgl");
    // The fourth argument is 1, so the rows come back unchanged here, unlike the zooming cases,
    // which are written with 0.
    ASSERT_EQ(RGL_write_rgl16(path.c_str(), 1, e, 1, &record), 0);
    RGL_Rgl16 back;
    ASSERT_EQ(read_rgl16(path, back), 0);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(back.e[r][c], rows[r][c]);
    EXPECT_STREQ(back.s_file, record.s_file);
    EXPECT_STREQ(back.r_file, record.r_file);
    EXPECT_STREQ(back.comment, record.comment);
    expect_key_info(back.s, record.s);
    expect_key_info(back.r, record.r);
    EXPECT_EQ(back.s_hash, record.s_hash);
    EXPECT_EQ(back.r_hash, record.r_hash);
}

// One zooming case: the standard z voxel size, with x and y fixed at 1.0.
struct ZoomCase
{
    double z_size;
    double row2_factor;  // what row 2 is multiplied by on writing
};

class RglZooming : public testing::TestWithParam<ZoomCase>
{};

// With z_size 2.0 the smallest voxel is 1.0, so row 2 is stored times 1.0 / 2.0: {7, 8, 9, 0}
// becomes {3.5, 4, 4.5, 0}. Rows 0, 1 and 3 are untouched.
TEST_P(RglZooming, NormalisesRowsToTheSmallestStandardVoxel)
{
    TempDir dir;
    RGL_Rgl16 record = fixture_description<RGL_Rgl16>();
    record.s.x_size = 1.0;
    record.s.y_size = 1.0;
    record.s.z_size = GetParam().z_size;
    double rows[4][4] = {{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}, {10, 11, 12, 1}};
    double* e[4] = {rows[0], rows[1], rows[2], rows[3]};
    const std::string path = dir.file("zoom.rgl");
    ASSERT_EQ(RGL_write_rgl16(path.c_str(), 0, e, 0, &record), 0);
    RGL_Rgl16 back;
    ASSERT_EQ(read_rgl16(path, back), 0);
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(back.e[0][c], rows[0][c]);
        EXPECT_EQ(back.e[1][c], rows[1][c]);
        EXPECT_EQ(back.e[2][c], rows[2][c] * GetParam().row2_factor);
        EXPECT_EQ(back.e[3][c], rows[3][c]);
    }
}

// The ratio 1.00005 leaves row 2 exactly as given, so sizes that are nearly equal are not
// rescaled.
INSTANTIATE_TEST_SUITE_P(SizeRatios, RglZooming,
                         testing::Values(ZoomCase{2.0, 0.5}, ZoomCase{1.00005, 1.0},
                                         ZoomCase{1.0, 1.0}));

// Second argument 0 on an existing path: the writer returns RGL_NO_PERMISSION_WRITE_ERROR, reports
// it, and leaves the three bytes in place.
TEST(RglFile, RefusesToReplaceAnExistingFileWithoutPermission)
{
    TempDir dir;
    const std::string path = dir.file("keep.rgl");
    rgltest::write_file(path, Bytes{1, 2, 3});
    const RGL_Rgl16 record = fixture_description<RGL_Rgl16>();
    double row[4] = {1, 0, 0, 0};
    double* e[4] = {row, row, row, row};
    testing::internal::CaptureStdout();
    const RGL_Error code = RGL_write_rgl16(path.c_str(), 0, e, 1, &record);
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(code, RGL_NO_PERMISSION_WRITE_ERROR);
    EXPECT_TRUE(rgltest::has_report(output, "write_rgl16", "Failed to write output .rgl file"));
    EXPECT_EQ(rgltest::read_file(path), (Bytes{1, 2, 3}));
}

// /dev/full opens but fails every write with no space left. Depending on when the buffer is
// flushed, the failure shows up at a write or at close, so either code is accepted.
TEST(RglFile, ReportsAWriteThatCannotBeCompleted)
{
    const RGL_Rgl16 record = fixture_description<RGL_Rgl16>();
    double row[4] = {1, 0, 0, 0};
    double* e[4] = {row, row, row, row};
    testing::internal::CaptureStdout();
    // Permission 1 is needed because /dev/full already exists.
    const RGL_Error code = RGL_write_rgl16("/dev/full", 1, e, 1, &record);
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(code == RGL_CANT_CLOSE_WRITE_ERROR || code == RGL_WRITE_RGL_FILE_ERROR) << code;
    EXPECT_NE(output.find("/dev/full"), std::string::npos);
}

TEST(RglFile, ClipsAnUnterminatedNameToItsField)
{
    TempDir dir;
    const std::string path = edited_fixture(dir, "rgl16_le.rgl", [](Bytes& b) {
        // Filling the 128 bytes at offset 296 with 'n' leaves r_file with no terminator.
        std::memset(b.data() + 296, 'n', 128);  // r_file without a terminator
    });
    RGL_Rgl16 record;
    ASSERT_EQ(read_rgl16(path, record), 0);
    // The reader keeps 127 bytes plus a terminator, and the following comment field stays intact.
    EXPECT_EQ(std::string(record.r_file), std::string(127, 'n'));
    EXPECT_STREQ(record.comment, "fixture comment");
}

TEST(RglFile, SizeAndFormatFailures)
{
    TempDir dir;
    RGL_Rgl16 record;
    std::string output;

    const std::string short_file = dir.file("short.rgl");
    // A 695-byte file is refused with the plain read message. The 700-byte case below adds the EOF
    // detail.
    rgltest::write_file(short_file, Bytes(695, 0));
    EXPECT_EQ(read_rgl16(short_file, record, &output), RGL_READ_RGL_FILE_ERROR);
    EXPECT_TRUE(rgltest::has_report(output, "read_rgl16", "file read error for file"));

    // 700 bytes: an old record with data after it, which is no ".warp" file either.
    const std::string seven_hundred = dir.file("seven_hundred.rgl");
    rgltest::write_file(seven_hundred, Bytes(700, 0));
    EXPECT_EQ(read_rgl16(seven_hundred, record, &output), RGL_READ_RGL_FILE_ERROR);
    EXPECT_TRUE(rgltest::has_report(
        output, "read_rgl16",
        "file read error for file " + seven_hundred + "--EOF not at expected location"));

    // First-order warps of 664 (2-D) bytes are shorter than any record.
    EXPECT_EQ(read_rgl16(fixture("warp2d_o1_le.warp"), record), RGL_READ_RGL_FILE_ERROR);
    // A second-order warp is not a matrix.
    EXPECT_EQ(read_rgl16(fixture("warp3d_o2_le.warp"), record), RGL_READ_RGL_FILE_ERROR);

    EXPECT_EQ(read_rgl16(dir.file("missing.rgl"), record, &output), RGL_NO_FILE_READ_ERROR);
    EXPECT_TRUE(rgltest::has_report(output, "read_rgl16", "unable to open file"));
}

// A transform file that is a FIFO is refused at its open, without blocking.
TEST(RglFile, FifoIsRefusedWithoutBlocking)
{
    TempDir dir;
    const std::string pipe = dir.file("pipe.rgl");
    // No writer ever opens the FIFO, so an ordinary blocking open for reading would hang the test;
    // both readers must refuse it instead.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    RGL_Rgl16 record;
    std::string output;
    EXPECT_EQ(read_rgl16(pipe, record, &output), RGL_ATYPICAL_FILE_READ_ERROR);
    EXPECT_TRUE(rgltest::has_report(output, "read_rgl16", "unable to open file " + pipe));
    RGL_Warp warp;
    RGL_Error error = 0;
    EXPECT_EQ(read_rglw(pipe, warp, error), nullptr);
    EXPECT_EQ(error, RGL_ATYPICAL_FILE_READ_ERROR);
}

// The rows come back in units of the smallest voxel. For example, kRglE[2][0] = 0.01 returns as
// 0.01 / 1.6 = 0.00625. Column 3 is always filled in as 0, 0, 0, 1.
TEST(RglFile, ReadsAFirstOrderWarpAsTheMatrixItStoresForSmallestVoxelUnits)
{
    RGL_Rgl16 record;
    ASSERT_EQ(read_rgl16(fixture("warp3d_o1_le.warp"), record), 0);
    // The warp rows are the fixture matrix in voxel units of the standard file (sizes 0.9375,
    // 0.9375, 1.5): row 2 comes back divided by 1.5 / 0.9375.
    const double ratio_z = 1.5 / 0.9375;
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(record.e[0][c], kRglE[0][c]);
        EXPECT_EQ(record.e[1][c], kRglE[1][c]);
        EXPECT_EQ(record.e[2][c], kRglE[2][c] / ratio_z);
        EXPECT_EQ(record.e[3][c], kRglE[3][c]);
    }
    EXPECT_EQ(record.e[0][3], 0.0);
    EXPECT_EQ(record.e[1][3], 0.0);
    EXPECT_EQ(record.e[2][3], 0.0);
    EXPECT_EQ(record.e[3][3], 1.0);
    expect_fixture_description(record);
}

class WarpFixture : public testing::TestWithParam<const char*>
{};

// Degree 2 in three variables has 10 terms, hence coeffp 10. Both byte orders must give the same
// coefficients exactly.
TEST_P(WarpFixture, ReadsHeaderAndCoefficientsInEitherByteOrder)
{
    RGL_Warp header;
    RGL_Error code = -1;
    Rows rows(read_rglw(fixture(GetParam()), header, code));
    ASSERT_NE(rows.rows, nullptr);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(header.order, 2u);
    EXPECT_EQ(header.coeffp, 10u);
    EXPECT_EQ(header.coord, 3u);
    expect_fixture_description(header);
    for (unsigned r = 0; r < 3; ++r)
        for (unsigned t = 0; t < 10; ++t)
            EXPECT_EQ(rows.rows[r][t], warp3_o2(r, t)) << r << "," << t;
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, WarpFixture,
                         testing::Values("warp3d_o2_le.warp", "warp3d_o2_be.warp"));

TEST(WarpFile, WriterProducesTheFixtureBytesAndReadsThemBack)
{
    TempDir dir;
    RGL_Warp header = fixture_description<RGL_Warp>();
    header.order = 2;
    header.coeffp = 10;
    header.coord = 3;
    double values[3][10];
    double* e[3] = {values[0], values[1], values[2]};
    for (unsigned r = 0; r < 3; ++r)
        for (unsigned t = 0; t < 10; ++t)
            values[r][t] = warp3_o2(r, t);
    const std::string path = dir.file("out.warp");
    ASSERT_EQ(RGL_write_rglw(path.c_str(), 0, e, &header), 0);
    // The output must match the generator's second-order warp byte for byte.
    EXPECT_EQ(rgltest::read_file(path), rgltest::read_file(fixture("warp3d_o2_written.warp")));

    RGL_Warp back;
    RGL_Error code = -1;
    Rows rows(read_rglw(path, back, code));
    ASSERT_NE(rows.rows, nullptr);
    EXPECT_EQ(back.order, 2u);
    for (unsigned r = 0; r < 3; ++r)
        for (unsigned t = 0; t < 10; ++t)
            EXPECT_EQ(rows.rows[r][t], values[r][t]);

    // Without permission an existing file stays as it is.
    testing::internal::CaptureStdout();
    // Rewriting the same path with permission 0 is refused. The captured report is discarded.
    EXPECT_EQ(RGL_write_rglw(path.c_str(), 0, e, &header), RGL_NO_PERMISSION_WRITE_ERROR);
    testing::internal::GetCapturedStdout();
}

// An affine record is read as a first-order warp with 4 terms per coordinate: the constant and x,
// y, z.
TEST(WarpFile, ReadsAnAffineRglAsAFirstOrderWarpThatReproducesTheMapping)
{
    for (const char* name : {"rgl16_le.rgl", "rgl16_be.rgl", "oldrgl_le.rgl"}) {
        SCOPED_TRACE(name);
        RGL_Warp header;
        RGL_Error code = -1;
        Rows rows(read_rglw(fixture(name), header, code));
        ASSERT_NE(rows.rows, nullptr);
        EXPECT_EQ(header.order, 1u);
        EXPECT_EQ(header.coeffp, 4u);
        EXPECT_EQ(header.coord, 3u);
        EXPECT_STREQ(header.s_file, "/data/subject/brain.img");
        EXPECT_STREQ(header.reserved, "reserved text");
        expect_key_info(header.s, kStandard);
        // Voxel (i, j, k) of the standard volume lies at (i, j, k * 1.5 / 0.9375) in units of
        // the smallest voxel; the matrix maps that to the reslice volume.
        double dx[4];
        const double points[3][3] = {{0, 0, 0}, {10, 3, 7}, {255, 128, 123}};
        for (const auto& p : points) {
            double x, y, z;
            ASSERT_EQ(RGL_warp3D(rows.rows, p[0], p[1], p[2], &x, &y, &z, 1, dx), 0);
            // Example with point (10, 3, 7): w = 7 * 1.6 = 11.2, so x = 10 * 0.98 + 3 * -0.04 +
            // 11.2 * 0.01 + 3.5 = 13.292. The matrix is applied to a row vector, with row 3 as the
            // translation.
            const double u = p[0], v = p[1], w = p[2] * 1.5 / 0.9375;
            const double want[3] = {
                u * kRglE[0][0] + v * kRglE[1][0] + w * kRglE[2][0] + kRglE[3][0],
                u * kRglE[0][1] + v * kRglE[1][1] + w * kRglE[2][1] + kRglE[3][1],
                u * kRglE[0][2] + v * kRglE[1][2] + w * kRglE[2][2] + kRglE[3][2]};
            EXPECT_NEAR(x, want[0], 1e-9);
            EXPECT_NEAR(y, want[1], 1e-9);
            EXPECT_NEAR(z, want[2], 1e-9);
        }
    }
}

TEST(WarpFile, WarpFromAnRglAndBackGivesTheOriginalMatrix)
{
    TempDir dir;
    RGL_Warp header;
    RGL_Error code = -1;
    Rows rows(read_rglw(fixture("rgl16_le.rgl"), header, code));
    ASSERT_NE(rows.rows, nullptr);
    const std::string path = dir.file("first_order.warp");
    ASSERT_EQ(RGL_write_rglw(path.c_str(), 0, rows.rows, &header), 0);
    // A warp file here is 616 header bytes plus coord * coeffp doubles: 616 + 3 * 4 * 8 = 712. The
    // 2-D first-order warp is 616 + 2 * 3 * 8 = 664.
    EXPECT_EQ(rgltest::read_file(path).size(), 712u);
    RGL_Rgl16 record;
    ASSERT_EQ(read_rgl16(path, record), 0);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(record.e[r][c], kRglE[r][c], 1e-15) << r << "," << c;
}

TEST(WarpFile, OldWarpBecomesAWarpOfTheOrderItsTermsReach)
{
    // The old warps store 56 terms of three coordinates. Here they reduce to order 2 with 10
    // terms, coefficient j of coordinate l being 0.5 * (j + 1) + l.
    for (const char* name : {"rgl168_le.warp", "rgl168_be.warp"}) {
        SCOPED_TRACE(name);
        RGL_Warp header;
        RGL_Error code = -1;
        Rows rows(read_rglw(fixture(name), header, code));
        ASSERT_NE(rows.rows, nullptr);
        EXPECT_EQ(header.order, 2u);
        EXPECT_EQ(header.coeffp, 10u);
        EXPECT_EQ(header.coord, 3u);
        EXPECT_STREQ(header.comment, "fixture comment");
        EXPECT_EQ(header.s_volume, 3);
        expect_key_info(header.r, kReslice);
        for (unsigned l = 0; l < 3; ++l)
            for (unsigned j = 0; j < 10; ++j)
                EXPECT_EQ(rows.rows[l][j], 0.5 * (j + 1) + l);
    }
    RGL_Warp header;
    RGL_Error code = -1;
    std::string output;
    Rows rows(read_rglw(fixture("rgl168_col0.warp"), header, code, &output));
    EXPECT_EQ(rows.rows, nullptr);
    // The col0 variant is refused with the old-warp code and the "old 168 parameter" message.
    EXPECT_EQ(code, RGL_READ_OLDWARP_FILE_ERROR);
    EXPECT_TRUE(rgltest::has_report(output, "read_rglw", "error reading old 168 parameter"));
}

// Old warps whose last non-zero term decides the order: d terms in 2-D and 3-D.
struct OldOrderCase
{
    unsigned last_column;  // 1: 2-D, 2: 3-D
    unsigned terms_used;
    unsigned order;
    unsigned coeffp;
};

class OldWarpOrder : public testing::TestWithParam<OldOrderCase>
{};

// The edit writes 1 + t into term t of each coordinate up to last_column, for the first terms_used
// terms, and zero elsewhere. Terms are 4 doubles apart, stored little-endian.
TEST_P(OldWarpOrder, MapsTheHighestTermToAnOrder)
{
    TempDir dir;
    const OldOrderCase c = GetParam();
    const std::string path = edited_fixture(dir, "rgl168_le.warp", [&](Bytes& b) {
        for (unsigned t = 0; t < 56; ++t)
            for (unsigned col = 0; col < 3; ++col)
                rgltest::put<double>(b, (t * 4 + col) * 8,
                                     (t < c.terms_used && col <= c.last_column) ? 1.0 + t : 0.0,
                                     false);
    });
    RGL_Warp header;
    RGL_Error code = -1;
    Rows rows(read_rglw(path, header, code));
    ASSERT_NE(rows.rows, nullptr);
    EXPECT_EQ(header.coord, c.last_column + 1);
    EXPECT_EQ(header.order, c.order);
    EXPECT_EQ(header.coeffp, c.coeffp);
    // When coeffp <= terms_used, the last kept term holds 1 + (coeffp - 1) = coeffp. Otherwise it
    // was zeroed, as with 4 terms in 2-D: order 2 keeps 6 terms and rows[1][5] is 0.
    EXPECT_EQ(rows.rows[c.last_column][c.coeffp - 1],
              c.coeffp <= c.terms_used ? double(c.coeffp) : 0.0);
}

// The order is the smallest whose term count covers the last non-zero term: 3 terms in 2-D is
// order 1, and 4 needs order 2 with 6. Order stops at 5: all 56 terms in 2-D still give 21 terms,
// and 36 terms in 3-D give 56.
INSTANTIATE_TEST_SUITE_P(Table, OldWarpOrder,
                         testing::Values(OldOrderCase{1, 1, 0, 1}, OldOrderCase{1, 3, 1, 3},
                                         OldOrderCase{1, 4, 2, 6}, OldOrderCase{1, 15, 4, 15},
                                         OldOrderCase{1, 16, 5, 21}, OldOrderCase{1, 56, 5, 21},
                                         OldOrderCase{2, 2, 1, 4}, OldOrderCase{2, 5, 2, 10},
                                         OldOrderCase{2, 20, 3, 20}, OldOrderCase{2, 21, 4, 35},
                                         OldOrderCase{2, 36, 5, 56}));

// One corrupted file: a test name, the fixture to edit, the edit, and the expected code and
// message.
struct BadWarpCase
{
    const char* what;
    const char* fixture;
    std::function<void(Bytes&)> edit;
    RGL_Error code;
    const char* message;
};

class WarpFailures : public testing::TestWithParam<BadWarpCase>
{};

TEST_P(WarpFailures, RefuseWithCodeAndMessage)
{
    TempDir dir;
    const BadWarpCase& c = GetParam();
    const std::string path = edited_fixture(dir, c.fixture, c.edit);
    RGL_Warp header;
    RGL_Error code = -1;
    std::string output;
    Rows rows(read_rglw(path, header, code, &output));
    EXPECT_EQ(rows.rows, nullptr);
    EXPECT_EQ(code, c.code);
    EXPECT_TRUE(rgltest::has_report(output, "read_rglw", c.message)) << output;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WarpFailures,
    testing::Values(
        BadWarpCase{"one byte more", "warp3d_o2_le.warp", [](Bytes& b) { b.push_back(0); },
                    RGL_READ_WARP_FILE_ERROR, "file read error for .rgl file"},
        BadWarpCase{"coeffp not the term count", "warp3d_o2_le.warp",
                    [](Bytes& b) {
                        // coeffp at byte 4 becomes 9, and the file is cut to 616 + 3 * 9 * 8 bytes
                        // so the size agrees. Second order in 3-D has 10 terms, so 9 is still
                        // refused.
                        rgltest::put<uint32_t>(b, 4, 9, false);
                        b.resize(616 + 3 * 9 * 8);
                    },
                    RGL_READ_WARP_FILE_ERROR, "file read error for .rgl file"},
        BadWarpCase{"order above 12", "warp3d_o2_le.warp",
                    [](Bytes& b) { rgltest::put<uint32_t>(b, 0, 13, false); },
                    RGL_READ_WARP_FILE_ERROR, "file read error for .rgl file"},
        BadWarpCase{"perspective rgl", "rgl16_le.rgl",
                    [](Bytes& b) { rgltest::put<double>(b, 15 * 8, 0.5, false); },
                    RGL_READ_PERSPWARP_FILE_ERROR, ".rgl file"},
        BadWarpCase{"500 bytes", "rgl16_le.rgl", [](Bytes& b) { b.resize(500); },
                    RGL_READ_WARP_FILE_ERROR, ".warp or .rgl file"},
        BadWarpCase{"old rgl with a byte more", "oldrgl_le.rgl", [](Bytes& b) { b.push_back(0); },
                    RGL_READ_WARP_FILE_ERROR, "file read error for old 12 parameter .rgl file"},
        BadWarpCase{"old warp with a byte more", "rgl168_le.warp", [](Bytes& b) { b.push_back(0); },
                    RGL_READ_WARP_FILE_ERROR, "file read error for .warp file"}),
    [](const testing::TestParamInfo<BadWarpCase>& testInfo) {
        // Turns the description into a valid test name by replacing every non-alphanumeric
        // character with '_', so "one byte more" becomes "one_byte_more".
        std::string name = testInfo.param.what;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

TEST(WarpFile, ReadsTwoDimensionalWarps)
{
    RGL_Warp header;
    RGL_Error code = -1;
    Rows rows(read_rglw(fixture("warp2d_o1_le.warp"), header, code));
    ASSERT_NE(rows.rows, nullptr);
    EXPECT_EQ(header.coord, 2u);
    // First order in two variables has 3 terms: the constant, x and y.
    EXPECT_EQ(header.coeffp, 3u);
    EXPECT_EQ(rows.rows[0][0], 4.0);
    EXPECT_EQ(rows.rows[1][2], 1.1);
}

// A record whose stream cannot be had for lack of memory is memory running out (code 1), named
// as such, never as a file that cannot be opened.
TEST(RecordFiles, AStreamThatCannotBeHadIsMemoryRunningOut)
{
    const std::string path = fixture("warp3d_o2_le.warp");
    std::string output;
    // Failing the next fdopen makes each reader lose its stream after the file has been opened.
    // Both must then report RGL_MEMORY_ALLOCATION_ERROR, not an open failure.
    testsupport::FailNextFdopen();
    RGL_Rgl16 record;
    EXPECT_EQ(read_rgl16(path, record, &output), RGL_MEMORY_ALLOCATION_ERROR);
    EXPECT_TRUE(rgltest::has_report(output, "read_rgl16",
                                    "memory allocation failure related to " + path + "\n"))
        << output;
    RGL_Warp header;
    RGL_Error code = 0;
    testsupport::FailNextFdopen();
    Rows rows(read_rglw(path, header, code, &output));
    EXPECT_EQ(rows.rows, nullptr);
    EXPECT_EQ(code, RGL_MEMORY_ALLOCATION_ERROR);
    EXPECT_TRUE(rgltest::has_report(output, "read_rglw",
                                    "memory allocation failure related to " + path + "\n"))
        << output;
}

TEST(WarpFile, MissingFileGivesTheProbeCode)
{
    TempDir dir;
    RGL_Warp header;
    RGL_Error code = -1;
    std::string output;
    Rows rows(read_rglw(dir.file("none.warp"), header, code, &output));
    EXPECT_EQ(rows.rows, nullptr);
    // A missing file gives the same code from the warp reader as from read_rgl16.
    EXPECT_EQ(code, RGL_NO_FILE_READ_ERROR);
    EXPECT_TRUE(rgltest::has_report(output, "read_rglw", "unable to open file"));
}

}  // namespace

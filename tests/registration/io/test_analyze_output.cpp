// Analyze output: the written bytes, names, replacement rules, failures, and save-then-load.
#include "tests/registration/RglTestSupport.h"

#include <random>
#include <unistd.h>

namespace {

using rgltest::Bytes;
using rgltest::Loaded;
using rgltest::TempDir;

// A volume with its description, filled from a formula, released on destruction.
struct Volume
{
    RGL_Pixels*** v;
    RGL_Key_info stats;
    Volume(unsigned x, unsigned y, unsigned z)
        : v(RGL_create_vol3(x, y, z)), stats{16, x, y, z, 0.9375, 1.2, 3.0}
    {
        // The seed is built from the three dimensions, so each shape gets its own fixed fill that
        // repeats on every run: 5 x 3 x 2 gives 5 * 1000003 + 3 * 1009 + 2 = 5003044.
        std::mt19937 random(x * 1000003u + y * 1009u + z);
        // The voxels are written as one flat run from v[0][0], x * y * z values in all, with each
        // random word cut to an RGL_Pixels.
        for (size_t i = 0; i < size_t(x) * y * z; ++i)
            v[0][0][i] = static_cast<RGL_Pixels>(random());
    }
    ~Volume() { RGL_free_vol3(v); }
    // The image bytes a save is expected to write: the voxels in the same flat order, widened to
    // int32 and handed to the support helper.
    Bytes image_bytes() const
    {
        return rgltest::words16(std::vector<int32_t>(
            v[0][0], v[0][0] + size_t(stats.x_dim) * stats.y_dim * stats.z_dim));
    }
};

// Wraps RGL_save and captures stdout, so tests can check the report it prints. The text is
// returned through `output` only when a string is given.
RGL_Error save(const Volume& volume, const std::string& name, RGL_Boolean ow, const char* comment,
               std::string* output = nullptr)
{
    testing::internal::CaptureStdout();
    const RGL_Error code = RGL_save(volume.v, &volume.stats, name.c_str(), ow, comment);
    const std::string printed = testing::internal::GetCapturedStdout();
    if (output != nullptr)
        *output = printed;
    return code;
}

TEST(AnalyzeOutput, WritesTheHeaderAndImageByteForByte)
{
    TempDir dir;
    Volume volume(5, 3, 2);
    ASSERT_EQ(save(volume, dir.file("out"), 0, "atlas labels"), 0);

    // The header is 348 bytes. Any byte not set below must stay zero.
    Bytes expected(348, 0);
    const auto put32 = [&](size_t at, int32_t v) { rgltest::put<int32_t>(expected, at, v, false); };
    const auto put16 = [&](size_t at, int16_t v) { rgltest::put<int16_t>(expected, at, v, false); };
    put32(0, 348);
    put32(32, 16384);
    expected[38] = 'r';
    put16(40, 4);
    put16(42, 5);
    put16(44, 3);
    put16(46, 2);
    put16(48, 1);
    // Offsets 70 and 72 hold the datatype and the bit count (see WriteHeaderFieldsByBits). The
    // 16-bit volume gets datatype 4.
    put16(70, 4);
    put16(72, 16);
    // The three spacing values from stats go at offsets 80, 84 and 88 as floats.
    rgltest::put<float>(expected, 80, 0.9375f, false);
    // 1.2 cannot be held exactly. The expected float is the double narrowed to float, the same
    // rounding the writer must produce.
    rgltest::put<float>(expected, 84, static_cast<float>(1.2), false);
    rgltest::put<float>(expected, 88, 3.0f, false);
    // A save writes 65535 at offset 140 and 0 at offset 144, whatever the voxels hold.
    put32(140, 65535);
    put32(144, 0);
    const char comment[] = "atlas labels";
    // The comment starts at offset 148 without its terminating zero. The zeros already in
    // `expected` pad the rest.
    std::memcpy(&expected[148], comment, sizeof comment - 1);

    EXPECT_EQ(rgltest::read_file(dir.file("out.hdr")), expected);
    EXPECT_EQ(rgltest::read_file(dir.file("out.img")), volume.image_bytes());
}

TEST(AnalyzeOutput, WriteHeaderFieldsByBits)
{
    TempDir dir;
    // Each pair is a bit count in stats and the datatype the header must get for it. 12 bits maps
    // to datatype 0.
    const std::pair<uint32_t, int16_t> datatypes[] = {{1, 1}, {8, 2}, {16, 4}, {32, 8}, {12, 0}};
    for (const auto& [bits, datatype] : datatypes) {
        RGL_Key_info stats{bits, 7, 8, 9, 1.0, 2.0, 3.0};
        // flag[0] must come out at offset 144 and flag[1] at offset 140, as the checks below show.
        const int flag[2] = {-7, 1234};
        // RGL_write_header takes the full header file name and writes to that exact path,
        // replacing the file from the previous iteration.
        ASSERT_EQ(RGL_write_header(dir.file("h.hdr").c_str(), &stats, "", flag), 0);
        const Bytes bytes = rgltest::read_file(dir.file("h.hdr"));
        ASSERT_EQ(bytes.size(), 348u);
        int16_t stored_type, stored_bits;
        int32_t glmax, glmin;
        std::memcpy(&stored_type, &bytes[70], 2);
        std::memcpy(&stored_bits, &bytes[72], 2);
        std::memcpy(&glmax, &bytes[140], 4);
        std::memcpy(&glmin, &bytes[144], 4);
        EXPECT_EQ(stored_type, datatype) << bits;
        EXPECT_EQ(stored_bits, static_cast<int16_t>(bits));
        EXPECT_EQ(glmax, 1234);
        EXPECT_EQ(glmin, -7);
    }
}

TEST(AnalyzeOutput, NamesOfThePair)
{
    // A trailing .hdr, .img or .img.gz is stripped to get the base of the pair. .nii is kept, so
    // "out.nii" writes out.nii.img and out.nii.hdr.
    const std::pair<const char*, const char*> cases[] = {
        {"out", "out"},        {"out.hdr", "out"},     {"out.img", "out"},
        {"out.img.gz", "out"}, {"out.nii", "out.nii"},
    };
    Volume volume(2, 2, 1);
    for (const auto& [given, base] : cases) {
        TempDir dir;
        ASSERT_EQ(save(volume, dir.file(given), 0, ""), 0) << given;
        EXPECT_TRUE(rgltest::exists(dir.file(std::string(base) + ".img"))) << given;
        EXPECT_TRUE(rgltest::exists(dir.file(std::string(base) + ".hdr"))) << given;
        // Exactly two entries: no compressed copy and no temporary file is left beside the pair.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                                std::filesystem::directory_iterator()),
                  2)
            << given;
    }
}

TEST(AnalyzeOutput, LongCommentIsCutTo79Characters)
{
    TempDir dir;
    Volume volume(2, 2, 1);
    const std::string comment(100, 'c');
    ASSERT_EQ(save(volume, dir.file("out"), 0, comment.c_str()), 0);
    const Bytes header = rgltest::read_file(dir.file("out.hdr"));
    // A 100-character comment keeps its first 79 characters. Bytes 227 to 347 must all stay zero.
    EXPECT_EQ(std::string(header.begin() + 148, header.begin() + 148 + 79), std::string(79, 'c'));
    for (size_t i = 148 + 79; i < 348; ++i)
        EXPECT_EQ(header[i], 0) << i;
}

TEST(AnalyzeOutput, ExistingImageNeedsOverwritePermission)
{
    TempDir dir;
    Volume first(3, 3, 3), second(4, 2, 2);
    ASSERT_EQ(save(first, dir.file("out"), 0, "first"), 0);
    const Bytes header = rgltest::read_file(dir.file("out.hdr"));
    const Bytes image = rgltest::read_file(dir.file("out.img"));

    std::string output;
    // Without overwrite permission, an existing out.img blocks the save even when it is named
    // through out.hdr. The report names the image, and neither file of the pair is touched.
    EXPECT_EQ(save(second, dir.file("out.hdr"), 0, "second", &output),
              RGL_NO_PERMISSION_WRITE_ERROR);
    EXPECT_TRUE(rgltest::has_report(output, "save",
                                    "Failed to write output file " + dir.file("out.img") + "\n"))
        << output;
    EXPECT_EQ(rgltest::read_file(dir.file("out.hdr")), header);
    EXPECT_EQ(rgltest::read_file(dir.file("out.img")), image);

    // With overwrite permission both files are replaced. The header changes because the dimensions
    // and the comment differ.
    ASSERT_EQ(save(second, dir.file("out"), 1, "second"), 0);
    EXPECT_EQ(rgltest::read_file(dir.file("out.img")), second.image_bytes());
    EXPECT_NE(rgltest::read_file(dir.file("out.hdr")), header);

    // Only the image is probed: an existing header alone never blocks a save.
    std::filesystem::remove(dir.file("out.img"));
    EXPECT_EQ(save(first, dir.file("out"), 0, "third"), 0);
}

TEST(AnalyzeOutput, RefusesWhatTheHeaderCannotDescribe)
{
    TempDir dir;
    Volume volume(2, 2, 2);
    struct Case
    {
        RGL_Key_info stats;
        RGL_Error code;
        std::string message;
    };
    const std::string out = dir.file("out");
    // Every case is refused even with overwrite allowed, and neither file is created. 65537 fails
    // the same way as 32768: its low 16 bits would read as 1.
    const Case cases[] = {
        {{8, 2, 2, 2, 1, 1, 1},
         RGL_WRITE_BADBITS_CODING_ERROR,
         out + " not saved because struct indicates 8 bits/pixel instead of expected 16\n"},
        {{16, 2, 0, 2, 1, 1, 1},
         RGL_WRITE_BAD_DIM_ERROR,
         out + " not saved because struct indicates impossible file dimension 2 x 0 x 2\n"},
        // an int16 field cannot hold 32768; the low 16 bits would describe another volume
        {{16, 2, 2, 32768, 1, 1, 1},
         RGL_WRITE_BAD_DIM_ERROR,
         out + " not saved because struct indicates impossible file dimension 2 x 2 x 32768\n"},
        {{16, 65537, 2, 2, 1, 1, 1},
         RGL_WRITE_BAD_DIM_ERROR,
         out + " not saved because struct indicates impossible file dimension 65537 x 2 x 2\n"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(RGL_save(volume.v, &c.stats, out.c_str(), 1, ""), c.code);
        const std::string output = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(rgltest::has_report(output, "save", c.message)) << output;
        EXPECT_FALSE(rgltest::exists(out + ".img"));
        EXPECT_FALSE(rgltest::exists(out + ".hdr"));
    }
    // RGL_write_header checks the dimensions on its own as well. 32768 is refused, while 32767,
    // the largest int16, is written.
    RGL_Key_info wide{16, 32768, 1, 1, 1, 1, 1};
    const int flag[2] = {0, 65535};
    testing::internal::CaptureStdout();
    EXPECT_EQ(RGL_write_header(out.c_str(), &wide, "", flag), RGL_WRITE_BAD_DIM_ERROR);
    // The report is only drained here. Its text is checked for RGL_save above.
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(rgltest::exists(out + ".hdr"));
    RGL_Key_info largest{16, 32767, 1, 1, 1, 1, 1};
    EXPECT_EQ(RGL_write_header(out.c_str(), &largest, "", flag), 0);
}

TEST(AnalyzeOutput, OpenAndWriteFailures)
{
    TempDir dir;
    Volume small(2, 2, 1), large(256, 256, 4);
    std::string output;

    // A missing directory is reported against the .img name.
    EXPECT_EQ(save(small, dir.file("nodir/out"), 1, "", &output), RGL_NO_DIRECTORY_WRITE_ERROR);
    EXPECT_TRUE(rgltest::has_report(
        output, "save", "Failed to write output file " + dir.file("nodir/out.img") + "\n"));

    // A device that accepts no data: the image fails on a write or at its close.
    ASSERT_EQ(symlink("/dev/full", dir.file("full.img").c_str()), 0);
    // The 8-byte image of `small` fails at close, while the 524288-byte image of `large` (256 *
    // 256 * 4 * 2) fails during a write. Each failure has its own code and message.
    EXPECT_EQ(save(small, dir.file("full"), 1, "", &output), RGL_CANT_CLOSE_WRITE_ERROR);
    EXPECT_TRUE(
        rgltest::has_report(output, "save", "failed to close file " + dir.file("full.img") + "\n"))
        << output;
    EXPECT_EQ(save(large, dir.file("full"), 1, "", &output), RGL_WRITE_IMAGE_FILE_ERROR);
    EXPECT_TRUE(rgltest::has_report(output, "save",
                                    "fill write error writing " + dir.file("full.img") + "\n"))
        << output;

    // A header that cannot be closed fails the whole save under the write_header unit.
    ASSERT_EQ(symlink("/dev/full", dir.file("hfull.hdr").c_str()), 0);
    EXPECT_EQ(save(small, dir.file("hfull"), 1, "", &output), RGL_CANT_CLOSE_WRITE_ERROR);
    EXPECT_TRUE(rgltest::has_report(output, "write_header",
                                    "failed to close header file " + dir.file("hfull.hdr") + "\n"))
        << output;
    // The pair is put in place whole or not at all: an image without its header is not kept.
    EXPECT_FALSE(rgltest::exists(dir.file("hfull.img")));

    // A directory where the header should go cannot be opened as a file, and no image is left
    // behind.
    ASSERT_EQ(mkdir(dir.file("taken.hdr").c_str(), 0755), 0);
    EXPECT_EQ(save(small, dir.file("taken"), 1, "", &output), RGL_ATYPICAL_FILE_WRITE_ERROR);
    EXPECT_TRUE(rgltest::has_report(output, "write_header",
                                    "cannot open file " + dir.file("taken.hdr") + " for output\n"))
        << output;
    EXPECT_FALSE(rgltest::exists(dir.file("taken.img")));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              3);  // full.img, hfull.hdr and taken.hdr as they were; no temporary
}

TEST(AnalyzeOutput, SaveThenLoadIsTheIdentity)
{
    TempDir dir;
    const unsigned shapes[][3] = {{1, 1, 1}, {7, 5, 3}, {64, 48, 10}};
    for (const auto& s : shapes) {
        Volume volume(s[0], s[1], s[2]);
        // Plants 65535 and 0 so both extremes of the 16-bit range make the round trip. A 1 x 1 x 1
        // volume has no second voxel, hence the guard.
        volume.v[0][0][0] = 65535;  // the extremes survive unchanged
        if (s[0] > 1)
            volume.v[0][0][1] = 0;
        ASSERT_EQ(save(volume, dir.file("trip"), 1, "round trip"), 0);
        Loaded loaded;
        // The saved pair is loaded back through its .img name.
        rgltest::load_into(loaded, dir.file("trip.img"));
        ASSERT_EQ(loaded.code, 0) << loaded.output;
        EXPECT_EQ(RGL_identical(volume.v, &volume.stats, loaded.volume, &loaded.stats), 1);
        EXPECT_EQ(RGL_hash(volume.v, &volume.stats), RGL_hash(loaded.volume, &loaded.stats));
        EXPECT_EQ(loaded.stats.bits, 16u);
    }
}

}  // namespace

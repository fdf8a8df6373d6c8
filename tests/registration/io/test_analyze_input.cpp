// Analyze input: hand-built pairs of 1, 8 and 16 bits, plain and gzip, both byte orders,
// mapped onto the fixed 16-bit scale; header and image failures with their codes and reports.
#include "tests/registration/RglTestSupport.h"
#include "tests/support/FailingAllocations.h"

#include <cmath>

#include <zlib.h>

namespace {

using rgltest::Bytes;
using rgltest::HeaderFields;
using rgltest::Loaded;
using rgltest::TempDir;

// One case of the fixed 16-bit scale: the header's bits, glmin and glmax, the values stored in the
// image, and the values the loader is expected to return for them in the same order.
struct MappingCase
{
    const char* what;
    int16_t bits;
    int32_t glmin, glmax;
    std::vector<int32_t> stored;
    std::vector<RGL_Pixels> expected;
};

// The expectations spell out the rules. 8-bit values are shifted left by 8, so 128 gives 32768. A
// 16-bit header with a negative glmin is offset by 32768, so -100 gives 32668. A glmin of 0 or
// more with glmax up to 32767 is doubled, so 1000 gives 2000, and a negative stored value gives 0.
// A glmax above 32767 leaves values unchanged.
const MappingCase kMappings[] = {
    {"8-bit shifted left by 8", 8, 0, 255, {0, 1, 128, 255}, {0, 256, 32768, 65280}},
    {"signed 16-bit offset by 32768",
     16,
     -100,
     500,
     {-32768, -100, 0, 32767},
     {0, 32668, 32768, 65535}},
    {"small 16-bit doubled, negatives 0", 16, 0, 1000, {0, 1000, 32767, -5}, {0, 2000, 65534, 0}},
    {"16-bit glmax 32767 still doubled", 16, 0, 32767, {1, 2, 3, 4}, {2, 4, 6, 8}},
    {"unsigned 16-bit unchanged", 16, 0, 65535, {0, 40000, 65535, 1}, {0, 40000, 65535, 1}},
    {"glmax 40000 unchanged", 16, 5, 40000, {7, 40000, 32768, 100}, {7, 40000, 32768, 100}},
};

// 8-bit cases store one byte per value, so the byte order does not matter for them; every stored
// value here fits in 0..255, so the cast keeps it whole. 16-bit cases go through words16 in the
// chosen order.
Bytes image_bytes(const MappingCase& c, bool big)
{
    if (c.bits == 8) {
        Bytes bytes;
        for (int32_t v : c.stored)
            bytes.push_back(static_cast<unsigned char>(v));
        return bytes;
    }
    return rgltest::words16(c.stored, big);
}

// Each case as a 2 x 1 x 2 volume, every byte order and compression of either file, loaded
// through every name of the pair.
TEST(AnalyzeInput, FixedScaleMappingForEveryFormOfThePair)
{
    // 6 cases times 2 byte orders times 4 compression values. Bit 0 of compression compresses the
    // header and bit 1 the image, as the two flags of write_pair.
    for (const MappingCase& c : kMappings)
        for (bool big : {false, true})
            for (int compression = 0; compression < 4; ++compression) {
                // A fresh directory for each combination, so a member written in another form by
                // an earlier combination cannot sit beside this one.
                TempDir dir;
                const std::string base = dir.file("brain");
                HeaderFields f;
                f.x_dim = 2;
                f.y_dim = 1;
                f.z_dim = 2;
                f.bits = c.bits;
                f.datatype = c.bits == 8 ? 2 : 4;
                f.glmin = c.glmin;
                f.glmax = c.glmax;
                // Only x_size is set here; the y and z sizes checked below come from the
                // HeaderFields defaults.
                f.x_size = 1.25f;
                rgltest::write_pair(base, rgltest::analyze_header(f, big), image_bytes(c, big),
                                    compression & 1, compression & 2);
                // Each name is expected to load the same pair, including the ".gz" names when the
                // members are not compressed and the bare base name.
                for (const char* suffix : {"", ".img", ".hdr", ".img.gz", ".hdr.gz"}) {
                    Loaded loaded;
                    rgltest::load_into(loaded, base + suffix);
                    const std::string where =
                        std::string(c.what) + (big ? " big-endian" : " little-endian") +
                        " compression " + std::to_string(compression) + " " + suffix;
                    // ASSERT ends the test at the first failed load, since the voxel checks below
                    // would only repeat it.
                    ASSERT_EQ(loaded.code, 0) << where << "\n" << loaded.output;
                    ASSERT_NE(loaded.volume, nullptr) << where;
                    EXPECT_EQ(loaded.output, "") << where;
                    // Whatever depth the header stores, the loaded volume is reported as 16 bits.
                    EXPECT_EQ(loaded.stats.bits, 16u) << where;
                    EXPECT_EQ(loaded.stats.x_dim, 2u);
                    EXPECT_EQ(loaded.stats.y_dim, 1u);
                    EXPECT_EQ(loaded.stats.z_dim, 2u);
                    EXPECT_EQ(loaded.stats.x_size, 1.25);
                    EXPECT_EQ(loaded.stats.y_size, 1.5);
                    EXPECT_EQ(loaded.stats.z_size, 2.0);
                    EXPECT_EQ(loaded.voxels(), c.expected) << where;
                }
            }
}

// RGL_map_value converts a threshold given in stored units to the fixed scale by the same rules,
// reading only the header. A value out of range gives 0 and a code.
TEST(AnalyzeInput, MapValueAppliesTheSameRules)
{
    struct Case
    {
        int16_t bits;
        int32_t glmin, glmax;
        long value;
        RGL_Pixels result;
        RGL_Error code;
    };
    // Traced: 8-bit 100 is 100 << 8 = 25600, and 256 is past 255, so it is too large. With glmin
    // -5, 100 + 32768 = 32868; -32768 maps to 0 with no error, and -32769 is too small. With glmax
    // 32767, 100 doubles to 200 and 32768 is refused. With glmax 40000, values pass unchanged up
    // to 65535. The last three pass the extremes of long.
    const Case cases[] = {
        {8, 0, 255, 100, 25600, 0},
        {8, 0, 255, 255, 65280, 0},
        {8, 0, 255, 256, 0, RGL_THRESHOLD_TOO_LARGE_ERROR},
        {8, 0, 255, -1, 0, RGL_THRESHOLD_TOO_SMALL_ERROR},
        {16, -5, 100, 100, 32868, 0},
        {16, -5, 100, -32768, 0, 0},
        {16, -5, 100, -32769, 0, RGL_THRESHOLD_TOO_SMALL_ERROR},
        {16, 0, 32767, 100, 200, 0},
        {16, 0, 32767, 32768, 0, RGL_THRESHOLD_TOO_LARGE_ERROR},
        {16, 0, 40000, 100, 100, 0},
        {16, 0, 40000, 65535, 65535, 0},
        {16, 0, 40000, 65536, 0, RGL_THRESHOLD_TOO_LARGE_ERROR},
        {1, 0, 1, 1, 1, 0},
        // extreme thresholds are refused without overflowing
        {8, 0, 255, 9223372036854775807L, 0, RGL_THRESHOLD_TOO_LARGE_ERROR},
        {16, -5, 100, -9223372036854775807L - 1, 0, RGL_THRESHOLD_TOO_SMALL_ERROR},
        {16, 0, 100, 9223372036854775807L, 0, RGL_THRESHOLD_TOO_LARGE_ERROR},
    };
    TempDir dir;
    for (const Case& c : cases) {
        HeaderFields f;
        f.bits = c.bits;
        f.glmin = c.glmin;
        f.glmax = c.glmax;
        // Only the header is written, and map_value is given the ".img" name, so it must find the
        // header from the image name. Each case overwrites the same file.
        rgltest::write_file(dir.file("t.hdr"), rgltest::analyze_header(f));
        // The code starts at -1, so a case expecting 0 shows that map_value writes it on success
        // too.
        RGL_Error code = -1;
        EXPECT_EQ(RGL_map_value(dir.file("t.img").c_str(), c.value, &code), c.result)
            << c.bits << " " << c.value;
        EXPECT_EQ(code, c.code) << c.bits << " " << c.value;
    }
    RGL_Error code = -1;
    // The report about the missing file is captured only to keep it off the test output.
    testing::internal::CaptureStdout();
    EXPECT_EQ(RGL_map_value(dir.file("none").c_str(), 1, &code), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(code, RGL_NO_FILE_READ_ERROR);
}

// 3 x 3 planes of 1 bit: each plane's 9 bits take 2 whole bytes, so the 2 planes need 4 bytes.
TEST(AnalyzeInput, OneBitVolumesUnpackLeastSignificantBitFirst)
{
    TempDir dir;
    const std::string base = dir.file("mask");
    HeaderFields f;
    f.x_dim = 3;
    f.y_dim = 3;
    f.z_dim = 2;
    f.bits = 1;
    f.datatype = 1;
    // plane 0: voxels 0, 4, 8 set (bit 8 is bit 0 of byte 1); plane 1: voxels 1, 2, 3
    const Bytes image = {0x11, 0x01, 0x0E, 0xF0};  // the high bits of byte 3 are unused
    // Plane 0 is bytes 0 and 1. 0x11 sets bits 0 and 4, and 0x01 sets bit 8, giving voxels 0, 4
    // and 8. Plane 1 starts afresh at byte 2: 0x0E sets bits 1 to 3, and bit 0 of byte 3 is voxel
    // 8, which is clear.
    const std::vector<RGL_Pixels> expected = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 1, 0, 0, 0, 0, 0};
    for (bool gz : {false, true}) {
        rgltest::write_pair(base, rgltest::analyze_header(f), image, false, gz);
        Loaded loaded;
        // The last argument of load_into decides whether 1-bit data may be loaded: with 1 it is
        // unpacked to 0 and 1 on the 16-bit volume, and with 0 it is refused, as tested below.
        rgltest::load_into(loaded, base, 1);
        ASSERT_EQ(loaded.code, 0) << loaded.output;
        EXPECT_EQ(loaded.stats.bits, 16u);
        EXPECT_EQ(loaded.voxels(), expected);
        // The image of this form is removed, so only the form written next is present on the
        // following pass.
        std::filesystem::remove(base + (gz ? ".img.gz" : ".img"));
    }

    // Plain header and plain image.
    rgltest::write_pair(base, rgltest::analyze_header(f), image);
    Loaded refused;
    rgltest::load_into(refused, base, 0);
    EXPECT_EQ(refused.code, RGL_READ_BINARYASNON_FILE_ERROR);
    EXPECT_EQ(refused.volume, nullptr);
    EXPECT_TRUE(rgltest::has_report(
        refused.output, "load", base + " is a 1-bit per pixel file and was therefore not loaded\n"))
        << refused.output;

    // The image must hold exactly the planes the header describes.
    for (const Bytes& wrong : {Bytes{0x11, 0x01, 0x0E}, Bytes{0x11, 0x01, 0x0E, 0xF0, 0}}) {
        // Only the image is rewritten. With 3 bytes plane 1 is short, and with 5 there is a
        // surplus byte. Unlike the 16-bit case further down, a surplus in a 1-bit image is
        // refused.
        rgltest::write_file(base + ".img", wrong);
        Loaded loaded;
        rgltest::load_into(loaded, base, 1);
        EXPECT_EQ(loaded.code, RGL_READ_IMAGE_FILE_ERROR);
        EXPECT_EQ(loaded.volume, nullptr);
        const std::string message = wrong.size() < 4
                                        ? "file read error for 1 bit per pixel file "
                                        : "more data than header predicted in image file ";
        EXPECT_TRUE(rgltest::has_report(loaded.output, "load1", message + base + ".img\n"))
            << loaded.output;
    }

    // RGL_load1 refuses anything but 1-bit data.
    f.bits = 8;
    f.datatype = 2;
    rgltest::write_file(base + ".hdr", rgltest::analyze_header(f));
    // RGL_load1 is called directly, so its own report and code are checked rather than those of
    // load_into.
    RGL_Key_info stats{};
    RGL_Error code = -1;
    testing::internal::CaptureStdout();
    EXPECT_EQ(RGL_load1(base.c_str(), &stats, &code), nullptr);
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(code, RGL_READ_NONASBINARY_FILE_ERROR);
    EXPECT_TRUE(rgltest::has_report(
        output, "load1", "header of " + base + " indicates 8 bits/pixel instead of expected 1\n"))
        << output;
}

// Header failures: code, report line, and nothing left open.
TEST(AnalyzeInput, HeaderFailures)
{
    // One refused header: its bytes, the expected code, and the text of the report.
    struct Case
    {
        const char* what;
        Bytes header;
        RGL_Error code;
        const char* message;  // after "open_header: N: ", then the .hdr name and a newline;
                              // a refused header: after "Analyze header <.hdr name> refused: "
    };
    HeaderFields f;
    Bytes wrong_length = rgltest::analyze_header(f);
    // The length is written little-endian as 348 = 0x015C; changing the low byte to 0x5D makes it
    // 0x015D = 349, as the message says.
    wrong_length[0] = 0x5D;  // neither 348 nor 348 reversed
    Bytes long_header = rgltest::analyze_header(f);
    long_header.push_back(0);
    Bytes short_header = rgltest::analyze_header(f);
    // One byte short of a whole header.
    short_header.resize(347);
    HeaderFields twelve = f;
    twelve.bits = 12;
    HeaderFields no_planes = f;
    no_planes.z_dim = 0;
    HeaderFields negative_dim = f;
    negative_dim.y_dim = -3;
    HeaderFields no_size = f;
    no_size.y_size = 0.0f;
    HeaderFields negative_size = f;
    negative_size.z_size = -2.0f;  // the description takes |size|, the check the stored value
    // A zero size and a zero x_dim together: the expected code is the dimension one, so dimensions
    // are judged before sizes.
    HeaderFields both = no_size;
    both.x_dim = 0;
    HeaderFields disagreeing = f;
    disagreeing.datatype = 2;  // over 16-bit voxels
    // The negative y_dim header is written big-endian, so that refusal is shown for the swapped
    // byte order too.
    const Case cases[] = {
        {"length field", wrong_length, RGL_INFO_HLENGTHFIELD_ERROR,
         "sizeof_hdr 349 is not 348 in either byte order: this is no Analyze or NIfTI-1 header"},
        {"349 bytes", long_header, RGL_READ_HEADER_FILE_ERROR,
         "the header file holds 349 bytes: a header is 348 bytes, or 352 and more with the "
         "extender and extensions"},
        {"347 bytes", short_header, RGL_READ_HEADER_FILE_ERROR,
         "the header file holds 347 bytes, fewer than the 348 of a header"},
        {"12 bits", rgltest::analyze_header(twelve), RGL_INFO_BITS_ERROR,
         "datatype 0 (unknown) with bitpix 12 is not read: the registration library reads 1-, 8- "
         "and 16-bit integer voxels; convert the volume to one of those"},
        {"datatype 2 over 16 bits", rgltest::analyze_header(disagreeing), RGL_INFO_BITS_ERROR,
         "datatype 2 (unsigned 8-bit integer) and bitpix 16 disagree: that datatype has bitpix 8"},
        {"z_dim 0", rgltest::analyze_header(no_planes), RGL_INFO_DIM_ERROR,
         "dim[3] 0 is not a dimension above 0"},
        {"negative y_dim", rgltest::analyze_header(negative_dim, true), RGL_INFO_DIM_ERROR,
         "dim[2] -3 is not a dimension above 0"},
        {"zero size", rgltest::analyze_header(no_size), RGL_INFO_SIZE_ERROR,
         "pixdim[2] 0 is not a voxel size along y: it must be a finite number of millimetres from "
         "1e-06 to 1e+06 (a negative one marks a mirrored axis)"},
        {"negative size", rgltest::analyze_header(negative_size), RGL_INFO_SIZE_ERROR,
         "invalid voxel sizes less than or equal to zero in header file "},
        {"zero size and dim", rgltest::analyze_header(both), RGL_INFO_DIM_ERROR,
         "dim[1] 0 is not a dimension above 0"},
    };
    // 4 x 3 x 2 voxels of 2 bytes, 48 bytes, is what the default header describes, so each failure
    // comes from the header alone.
    const Bytes image(4 * 3 * 2 * 2, 0);
    for (const Case& c : cases)
        for (bool gz : {false, true}) {
            TempDir dir;
            const std::string base = dir.file("brain");
            // gz compresses only the header, which is why the reported name gains ".gz" below.
            rgltest::write_pair(base, c.header, image, gz, false);
            // The count of open descriptors before the load; the check after it shows that each
            // refusal closes whatever it opened.
            const size_t descriptors = rgltest::open_descriptors();
            Loaded loaded;
            rgltest::load_into(loaded, base);
            EXPECT_EQ(loaded.code, c.code) << c.what;
            EXPECT_EQ(loaded.volume, nullptr) << c.what;
            const std::string name = base + ".hdr" + (gz ? ".gz" : "");
            // Negative voxel sizes are still the library's own warning; the rest are refusals.
            const bool warning = std::string(c.message).rfind("invalid", 0) == 0;
            // A warning is checked as one report among others; a refusal must be the whole output.
            if (warning)
                EXPECT_TRUE(
                    rgltest::has_report(loaded.output, "open_header", c.message + name + "\n"))
                    << c.what << "\n"
                    << loaded.output;
            else
                EXPECT_EQ(loaded.output, "Analyze header " + name + " refused: " + c.message + "\n")
                    << c.what;
            EXPECT_EQ(rgltest::open_descriptors(), descriptors) << c.what;
        }
}

// The pair is built up one member at a time: nothing, then the header alone, then an image the
// owner cannot read.
TEST(AnalyzeInput, MissingOrUnreadableMembers)
{
    TempDir dir;
    const std::string base = dir.file("brain");
    Loaded no_pair;
    rgltest::load_into(no_pair, base);
    EXPECT_EQ(no_pair.code, RGL_NO_FILE_READ_ERROR);
    EXPECT_TRUE(rgltest::has_report(no_pair.output, "open_header",
                                    "unable to open input file " + base + ".hdr\n"))
        << no_pair.output;

    HeaderFields f;
    // A default header with no image beside it: opening the image fails in consult_header, and
    // load reports that it could not get plane 1.
    rgltest::write_file(base + ".hdr", rgltest::analyze_header(f));
    Loaded no_image;
    rgltest::load_into(no_image, base);
    EXPECT_EQ(no_image.code, RGL_NO_FILE_READ_ERROR);
    EXPECT_TRUE(rgltest::has_report(no_image.output, "consult_header",
                                    "unable to open input file " + base + ".img\n"));
    EXPECT_TRUE(rgltest::has_report(
        no_image.output, "load",
        "failed to get needed information from header regarding plane 1 in image file " + base +
            ".img\n"))
        << no_image.output;

    // A compressed image that cannot be read is named with its ".gz".
    rgltest::write_file(base + ".img.gz", rgltest::gzip_bytes(Bytes(48, 0)));
    // Mode 0044 leaves the owner no permission while group and others may read, which the loader
    // reports as the owner being unable to read.
    ASSERT_EQ(chmod((base + ".img.gz").c_str(), 0044), 0);
    Loaded unreadable;
    rgltest::load_into(unreadable, base);
    EXPECT_EQ(unreadable.code, RGL_OWNER_CANT_READ_ERROR);
    EXPECT_TRUE(rgltest::has_report(unreadable.output, "consult_header",
                                    "unable to open input file " + base + ".img.gz\n"))
        << unreadable.output;
}

// A member whose stream cannot be had for lack of memory is memory running out (code 1), named
// as such, never as a file that cannot be opened.
TEST(AnalyzeInput, AStreamThatCannotBeHadIsMemoryRunningOut)
{
    // The header and a full 48-byte image, both plain; only the stream of one member is made to
    // fail.
    TempDir dir;
    const std::string base = dir.file("brain");
    HeaderFields f;
    rgltest::write_file(base + ".hdr", rgltest::analyze_header(f));
    rgltest::write_file(base + ".img", Bytes(48, 0));
    for (const char* member : {".hdr", ".img"}) {
        SCOPED_TRACE(member);
        Loaded loaded;
        if (std::string(member) == ".img") {
            // The header's stream is made first; the image's is the second.
            RGL_Fptrs fp;
            // The flags and stats are filled by RGL_open_header and passed on to
            // RGL_consult_header, which is the order the two calls need.
            int flag[3] = {0, 0, 0};
            RGL_Key_info stats;
            RGL_open_header(base.c_str(), &fp, &stats, flag);
            ASSERT_EQ(fp.errcode, 0);
            testing::internal::CaptureStdout();
            // Armed after the header is open, so the failure lands on the image's stream.
            testsupport::FailNextFdopen();
            RGL_consult_header(base.c_str(), &fp, &stats, 0, flag);
            // These calls bypass load_into, so the code and output are copied into loaded by hand
            // to share the checks below.
            loaded.code = fp.errcode;
            loaded.output = testing::internal::GetCapturedStdout();
            // The header opened above is closed even though the image failed.
            RGL_close_header(&fp);
        } else {
            // Armed before any stream is made, so the header's stream is the one that fails.
            testsupport::FailNextFdopen();
            rgltest::load_into(loaded, base);
        }
        EXPECT_EQ(loaded.code, RGL_MEMORY_ALLOCATION_ERROR);
        EXPECT_NE(loaded.output.find("memory allocation failure related to " + base + member),
                  std::string::npos)
            << loaded.output;
        EXPECT_FALSE(testsupport::NamesAFileProblem(loaded.output)) << loaded.output;
    }
}

// A default 4 x 3 x 2 16-bit pair with values 1 to 24, one plane of 12 voxels being 24 bytes.
TEST(AnalyzeInput, ImageLengthAgainstTheHeader)
{
    TempDir dir;
    const std::string base = dir.file("brain");
    HeaderFields f;  // 4 x 3 x 2, 16 bits
    const std::vector<int32_t> values = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,
                                         13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};
    Bytes image = rgltest::words16(values);
    image.push_back(9);  // surplus data after the last plane is read and ignored
    image.push_back(9);
    for (bool gz : {false, true}) {
        rgltest::write_pair(base, rgltest::analyze_header(f), image, false, gz);
        Loaded loaded;
        rgltest::load_into(loaded, base);
        ASSERT_EQ(loaded.code, 0) << loaded.output;
        // The last voxel is still the 24th value: the surplus bytes are not read into the volume.
        EXPECT_EQ(loaded.voxels()[23], 24);
        std::filesystem::remove(base + (gz ? ".img.gz" : ".img"));
    }
    // One voxel short: the second plane cannot be read. The length is found short before the
    // volume is allocated, so no plane is read.
    Bytes short_image = rgltest::words16(values);
    // 46 bytes: plane 1 is whole, and plane 2 lacks its last 2 bytes, so plane 2 is the one named.
    short_image.resize(short_image.size() - 2);
    for (bool gz : {false, true}) {
        rgltest::write_pair(base, rgltest::analyze_header(f), short_image, false, gz);
        const size_t descriptors = rgltest::open_descriptors();
        Loaded loaded;
        rgltest::load_into(loaded, base);
        EXPECT_EQ(loaded.code, RGL_READ_IMAGE_FILE_ERROR);
        EXPECT_EQ(loaded.volume, nullptr);
        // No per-read error is reported, since the shortfall is found before any plane is read.
        EXPECT_EQ(loaded.output.find("file read error"), std::string::npos) << loaded.output;
        EXPECT_TRUE(rgltest::has_report(loaded.output, "load",
                                        "failed to read plane 2 in image file " + base + ".img\n"))
            << loaded.output;
        // The refusal leaves no descriptor open, plain or compressed.
        EXPECT_EQ(rgltest::open_descriptors(), descriptors);
        std::filesystem::remove(base + (gz ? ".img.gz" : ".img"));
    }
}

// The voxels start at the header's vox_offset (a NIfTI-1 pair at 352), plain or compressed; a
// header with the extender or an extension, and one whose unused dim[4] is stale, read alike.
TEST(AnalyzeInput, VoxOffsetExtensionsAndUnusedDims)
{
    // Each case must load to the same voxels as the plain pair loaded first.
    TempDir dir;
    const std::string base = dir.file("brain");
    const std::vector<int32_t> values = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,
                                         13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};
    const Bytes voxels = rgltest::words16(values);
    // vox_offset at byte 108 is set to 352, the four bytes copied to 344 are "ni1" with its
    // terminating zero, and four zero bytes of extender make the header 352 bytes long. The image
    // carries 352 filler bytes of 0xEE before the voxels, so ignoring vox_offset would read 0xEEEE
    // words.
    Bytes at352 = rgltest::analyze_header(HeaderFields());
    rgltest::put<float>(at352, 108, 352.0f, false);
    std::memcpy(&at352[344], "ni1", 4);
    at352.insert(at352.end(), 4, 0);  // the extender: 352 bytes
    Bytes image(352, 0xEE);
    image.insert(image.end(), voxels.begin(), voxels.end());
    // An extender whose first byte is 1, followed by one 32-byte extension record whose first
    // int32, its size, is 32: a header file of 348 + 4 + 32 = 384 bytes, with the voxels at the
    // start of the image.
    Bytes extension = rgltest::analyze_header(HeaderFields());
    extension.insert(extension.end(), {1, 0, 0, 0});
    Bytes record(32, 0);
    rgltest::put<int32_t>(record, 0, 32, false);
    extension.insert(extension.end(), record.begin(), record.end());
    Bytes stale = rgltest::analyze_header(HeaderFields());
    // dim[0] at byte 40 says 3 dimensions are used, and dim[4] at byte 48 holds 2; with dim[0] at
    // 3, that fourth dimension must not change the volume.
    rgltest::put<int16_t>(stale, 40, 3, false);
    rgltest::put<int16_t>(stale, 48, 2, false);
    const struct
    {
        const char* what;
        Bytes header;
        Bytes image;
    } cases[] = {{"offset 352", at352, image},
                 {"an extension", extension, voxels},
                 {"a stale dim[4]", stale, voxels}};
    // The reference: the default header with the voxels at offset 0.
    rgltest::write_pair(base, rgltest::analyze_header(HeaderFields()), voxels);
    Loaded plain;
    rgltest::load_into(plain, base);
    ASSERT_EQ(plain.code, 0) << plain.output;
    ASSERT_EQ(plain.voxels().size(), values.size());
    for (const auto& c : cases)
        for (bool gz : {false, true}) {
            // The plain image of the reference pair is removed before the first case writes its
            // own.
            std::filesystem::remove(base + ".img");
            rgltest::write_pair(base, c.header, c.image, false, gz);
            Loaded loaded;
            rgltest::load_into(loaded, base);
            ASSERT_EQ(loaded.code, 0) << c.what << ": " << loaded.output;
            EXPECT_EQ(loaded.voxels(), plain.voxels()) << c.what << (gz ? " compressed" : "");
            std::filesystem::remove(base + (gz ? ".img.gz" : ".img"));
        }
}

// Whole planes of `plane_bytes` that a cut gzip stream still delivers when decompressed.
size_t compressed_planes_delivered(const Bytes& gz, size_t plane_bytes)
{
    // Window bits 15 + 16 make zlib accept the gzip wrapper. A single inflate call into a 1 MiB
    // buffer, larger than the 32768 bytes of the test volume, yields all that the cut stream can
    // give. Integer division keeps only whole planes, and a failed init gives 0.
    z_stream stream{};
    if (inflateInit2(&stream, 15 + 16) != Z_OK)
        return 0;
    // A copy, because next_in takes a pointer to non-const bytes while gz is a const reference.
    Bytes input = gz;
    Bytes output(1 << 20);
    stream.next_in = input.data();
    stream.avail_in = static_cast<uInt>(input.size());
    stream.next_out = output.data();
    stream.avail_out = static_cast<uInt>(output.size());
    inflate(&stream, Z_NO_FLUSH);
    const size_t delivered = output.size() - stream.avail_out;
    inflateEnd(&stream);
    return delivered / plane_bytes;
}

// Damaged gzip data: not gzip at all (201 at open), ending early (212), or failing its check
// after every voxel was delivered (201 when the stream is closed).
TEST(AnalyzeInput, DamagedCompressedImages)
{
    TempDir dir;
    const std::string base = dir.file("brain");
    HeaderFields f;
    f.x_dim = 64;
    f.y_dim = 64;
    f.z_dim = 4;
    // 64 x 64 x 4 voxels of 16 bits: 8192 bytes per plane and 32768 in all.
    const std::vector<int32_t> values = rgltest::hashed_values(64 * 64 * 4, 16);
    const Bytes compressed = rgltest::gzip_bytes(rgltest::words16(values));
    rgltest::write_file(base + ".hdr", rgltest::analyze_header(f));

    // Cut to half its compressed length, the stream fails partway through. The expected report
    // names the plane after the last whole one that decompression delivers, as computed by
    // compressed_planes_delivered.
    Bytes truncated(compressed.begin(), compressed.begin() + compressed.size() / 2);
    Bytes trailing_garbage = compressed;
    trailing_garbage.insert(trailing_garbage.end(), {'j', 'u', 'n', 'k'});
    Bytes bad_check = compressed;
    bad_check[bad_check.size() - 6] ^= 0xFF;  // inside the CRC of the trailer
    // The gzip trailer is 8 bytes, the CRC and then the length. cut(1) and cut(4) leave part of
    // it, and cut(8) removes it all, so every voxel is delivered but the stream ends unchecked.
    const auto cut = [&compressed](size_t bytes) {
        return Bytes(compressed.begin(), compressed.end() - long(bytes));
    };
    Bytes trailing_zeros = compressed;
    trailing_zeros.insert(trailing_zeros.end(), 16, 0);
    struct Case
    {
        const char* what;
        Bytes file;
        RGL_Error code;
        const char* unit;
        std::string message;
    };
    // Data that is not gzip, or is empty, fails when the image is opened in consult_header. Every
    // other kind of damage after the last voxel, whether a bad CRC, extra bytes after the stream,
    // or a cut trailer, is expected to show up only when load closes the stream.
    const Case cases[] = {
        {"not gzip", rgltest::words16(values), RGL_DECOMPRESS_READ_ERROR, "consult_header",
         "unable to open input file " + base + ".img.gz\n"},
        {"empty", Bytes{}, RGL_DECOMPRESS_READ_ERROR, "consult_header",
         "unable to open input file " + base + ".img.gz\n"},
        {"truncated", truncated, RGL_READ_IMAGE_FILE_ERROR, "load",
         "failed to read plane " +
             std::to_string(compressed_planes_delivered(truncated, 64 * 64 * 2) + 1) +
             " in image file " + base + ".img\n"},
        {"bad check", bad_check, RGL_DECOMPRESS_READ_ERROR, "load",
         "failed to close the image or header file " + base + ".img\n"},
        {"trailing garbage", trailing_garbage, RGL_DECOMPRESS_READ_ERROR, "load",
         "failed to close the image or header file " + base + ".img\n"},
        {"trailing zeros", trailing_zeros, RGL_DECOMPRESS_READ_ERROR, "load",
         "failed to close the image or header file " + base + ".img\n"},
        {"trailer cut by 1 byte", cut(1), RGL_DECOMPRESS_READ_ERROR, "load",
         "failed to close the image or header file " + base + ".img\n"},
        {"trailer cut by 4 bytes", cut(4), RGL_DECOMPRESS_READ_ERROR, "load",
         "failed to close the image or header file " + base + ".img\n"},
        {"trailer cut whole", cut(8), RGL_DECOMPRESS_READ_ERROR, "load",
         "failed to close the image or header file " + base + ".img\n"},
    };
    for (const Case& c : cases) {
        rgltest::write_file(base + ".img.gz", c.file);
        // Descriptors are counted before each load, so each kind of damage is shown to leave none
        // open.
        const size_t descriptors = rgltest::open_descriptors();
        Loaded loaded;
        rgltest::load_into(loaded, base);
        EXPECT_EQ(loaded.code, c.code) << c.what;
        EXPECT_EQ(loaded.volume, nullptr) << c.what;
        EXPECT_TRUE(rgltest::has_report(loaded.output, c.unit, c.message)) << c.what << "\n"
                                                                           << loaded.output;
        EXPECT_EQ(rgltest::open_descriptors(), descriptors) << c.what;
    }

    // Concatenated gzip members are one valid stream.
    const Bytes all = rgltest::words16(values);
    // 32768 bytes split at 16384, a voxel boundary. The two gzip members written one after the
    // other must read back as the whole volume.
    const size_t half = all.size() / 2;
    Bytes members = rgltest::gzip_bytes(Bytes(all.begin(), all.begin() + half));
    const Bytes second = rgltest::gzip_bytes(Bytes(all.begin() + half, all.end()));
    members.insert(members.end(), second.begin(), second.end());
    rgltest::write_file(base + ".img.gz", members);
    Loaded joined;
    rgltest::load_into(joined, base);
    ASSERT_EQ(joined.code, 0) << joined.output;
    EXPECT_EQ(joined.voxels(), std::vector<RGL_Pixels>(values.begin(), values.end()));

    // A compressed header that is not gzip data.
    std::filesystem::remove(base + ".hdr");
    rgltest::write_file(base + ".hdr.gz", rgltest::analyze_header(f));
    Loaded loaded;
    rgltest::load_into(loaded, base);
    EXPECT_EQ(loaded.code, RGL_DECOMPRESS_READ_ERROR);
    EXPECT_TRUE(rgltest::has_report(loaded.output, "open_header",
                                    "unable to open input file " + base + ".hdr.gz\n"));
}

// The plane-wise routines: skipping planes on plain and compressed images, and misuse.
TEST(AnalyzeInput, ConsultHeaderSkipsPlanes)
{
    // 2 x 2 x 3 with values 1 to 12: each plane holds 4 voxels.
    HeaderFields f;
    f.x_dim = 2;
    f.y_dim = 2;
    f.z_dim = 3;
    for (bool gz : {false, true}) {
        TempDir dir;
        const std::string base = dir.file("brain");
        rgltest::write_pair(base, rgltest::analyze_header(f),
                            rgltest::words16({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}), false, gz);
        RGL_Fptrs fp;
        RGL_Key_info stats{};
        int flag[3];
        // Success is 1.0f, with errcode 0.
        EXPECT_EQ(RGL_open_header(base.c_str(), &fp, &stats, flag), 1.0f);
        ASSERT_EQ(fp.errcode, 0);
        // The plane index counts from 0: plane 2 starts at voxel 8, so the read gives 9 to 12.
        EXPECT_EQ(RGL_consult_header(base.c_str(), &fp, &stats, 2, flag), 1.0f);
        ASSERT_EQ(fp.errcode, 0);
        EXPECT_EQ(fp.image_was_compressed, gz ? 1 : 0);
        RGL_Pixels plane[4];
        EXPECT_EQ(RGL_read_image(plane, &fp.fp_img, &stats, flag, 1.0f), 0);
        EXPECT_EQ(plane[0], 9);
        EXPECT_EQ(plane[3], 12);
        testing::internal::CaptureStdout();
        // After plane 2, going back to plane 1 still works on a plain image but is refused on a
        // compressed stream, with 0.0f and RGL_READ_IMAGE_FILE_ERROR.
        EXPECT_EQ(RGL_consult_header(base.c_str(), &fp, &stats, 1, flag), gz ? 0.0f : 1.0f);
        const std::string output = testing::internal::GetCapturedStdout();
        EXPECT_EQ(fp.errcode, gz ? RGL_READ_IMAGE_FILE_ERROR : 0)
            << output;  // a file may seek past its end
        // Closing clears errcode and both stream pointers, even after the refusal above.
        RGL_close_header(&fp);
        EXPECT_EQ(fp.errcode, 0);
        EXPECT_EQ(fp.fp_img, nullptr);
        EXPECT_EQ(fp.fp_hdr, nullptr);
    }
}

TEST(AnalyzeInput, PlaneRoutinesRefuseMisuse)
{
    // Streams that RGL_open_header never set up.
    RGL_Fptrs fp{nullptr, nullptr, 0, 0, 0};
    RGL_Key_info stats{16, 2, 2, 1, 1, 1, 1};
    int flag[3] = {0, 65535, 0};
    testing::internal::CaptureStdout();
    // consult_header without a prior open_header is reported as a coding error.
    EXPECT_EQ(RGL_consult_header("x", &fp, &stats, 0, flag), 0.0f);
    EXPECT_EQ(fp.errcode, RGL_HEADER_INIT_CODING_ERROR);
    RGL_Pixels plane[4];
    FILE* none = nullptr;
    // A null stream, a null plane buffer and a factor of 0 are each coding errors. A NaN factor
    // passes that check and ends as a read error on the empty file.
    EXPECT_EQ(RGL_read_image(plane, &none, &stats, flag, 1.0f), RGL_READIMAGE_CODING_ERROR);
    FILE* empty = std::tmpfile();
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(RGL_read_image(nullptr, &empty, &stats, flag, 1.0f), RGL_READIMAGE_CODING_ERROR);
    EXPECT_EQ(RGL_read_image(plane, &empty, &stats, flag, 0.0f), RGL_READIMAGE_CODING_ERROR);
    EXPECT_EQ(RGL_read_image(plane, &empty, &stats, flag, std::nanf("")),
              RGL_READ_IMAGE_FILE_ERROR);
    stats.bits = 1;
    // The same read with bits set to 1: read_image refuses 1-bit data with the bits error.
    EXPECT_EQ(RGL_read_image(plane, &empty, &stats, flag, 1.0f), RGL_INFO_BITS_ERROR);
    const std::string output = testing::internal::GetCapturedStdout();
    std::fclose(empty);
    EXPECT_TRUE(rgltest::has_report(output, "consult_header", "Coding error\n"));
    EXPECT_TRUE(rgltest::has_report(output, "read_image", "programming error\n"));
    EXPECT_TRUE(
        rgltest::has_report(output, "read_image", "cannot process 1 bits/pixel in input image\n"));
    // Closing a structure that was never opened resets its errcode, here from
    // RGL_HEADER_INIT_CODING_ERROR to 0.
    RGL_close_header(&fp);
    EXPECT_EQ(fp.errcode, 0);
}

}  // namespace

// The header check on hand-built headers: what it refuses (naming the field), what it accepts
// and the layout it reports, in both byte orders; the image size rule; reading a .hdr whole.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>

#include "headercheck/PairHeader.h"
#include "tests/headercheck/PairFixtures.h"

namespace {

using pairfixtures::HeaderFields;
using ::testing::HasSubstr;

// The accepted types: datatypes 2, 4, 256 and 512 with bitpix 8 or 16. The third string is the
// reason appended after a colon when a datatype is refused, as the "datatype 16 not read" case
// expects.
const headercheck::ReadableTypes kSixteenAndEight{
    {2, 4, 256, 512}, {8, 16}, "8- and 16-bit integers are read"};

// Encodes the fields in the chosen byte order and checks the whole buffer, so the buffer's length
// stands for the .hdr file's length; the length and extension cases rely on that.
headercheck::PairCheck Check(const HeaderFields& fields, bool bigEndian)
{
    const std::vector<uint8_t> bytes = pairfixtures::HeaderBytes(fields, bigEndian);
    return headercheck::CheckPairHeader(bytes.data(), bytes.size(), kSixteenAndEight);
}

// One refused case: a label for failure output, a change applied to default fields, the name
// expected in check.field, and a substring expected in check.refusal.
struct Refused
{
    const char* what;
    std::function<void(HeaderFields&, bool bigEndian)> damage;
    const char* field;
    const char* message;
};

// Each damaged field of the record; the length and extension cases concern a .hdr file only.
std::vector<Refused> DamagedHeaders()
{
    // The lambdas capture these special floats. The refusal texts show NaN printed as "nan" and
    // denorm_min as "1.4013e-45".
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float denormal = std::numeric_limits<float>::denorm_min();
    return {
        {"a 349-byte header", [](HeaderFields& f, bool) { f.tail = {0}; }, "length",
         "the header file holds 349 bytes"},
        {"a 351-byte header",
         [](HeaderFields& f, bool) {
             // Three bytes after the 348-byte record give 351; the single byte in the case above
             // gives 349. Neither length is accepted.
             f.tail = {1, 0, 0};
         },
         "length", "351 bytes"},
        {"sizeof_hdr 540", [](HeaderFields& f, bool) { f.sizeofHdr = 540; }, "sizeof_hdr",
         "sizeof_hdr"},
        {"datatype 2 over 16 bits", [](HeaderFields& f, bool) { f.datatype = 2; }, "bitpix",
         "datatype 2 (unsigned 8-bit integer) and bitpix 16 disagree"},
        {"datatype 4 with bitpix 64", [](HeaderFields& f, bool) { f.bitpix = 64; }, "bitpix",
         "datatype 4 (signed 16-bit integer) and bitpix 64 disagree"},
        {"datatype 16 not read",
         [](HeaderFields& f, bool) {
             // Datatype 16 and bitpix 32 agree, so the refusal falls on the datatype not being
             // read rather than on a mismatch.
             f.datatype = 16;
             f.bitpix = 32;
         },
         "datatype", "datatype 16 (32-bit float) is not read: 8- and 16-bit integers are read"},
        {"datatype 0 with bitpix 1",
         [](HeaderFields& f, bool) {
             // Datatype 0 with bitpix 1 is refused under bitpix, while the accepted cases below
             // take datatype 0 with bitpix 16.
             f.datatype = 0;
             f.bitpix = 1;
         },
         "bitpix", "datatype 0 (unknown) with bitpix 1 is not read"},
        {"datatype 3", [](HeaderFields& f, bool) { f.datatype = 3; }, "datatype",
         "datatype 3 is no Analyze datatype"},
        {"dim[0] 0", [](HeaderFields& f, bool) { f.dim[0] = 0; }, "dim[0]",
         "dim[0] 0 is not 3 or 4"},
        {"dim[0] 1", [](HeaderFields& f, bool) { f.dim[0] = 1; }, "dim[0]",
         "dim[0] 1 is not 3 or 4"},
        {"dim[0] 2", [](HeaderFields& f, bool) { f.dim[0] = 2; }, "dim[0]",
         "dim[0] 2 is not 3 or 4"},
        {"dim[0] 5", [](HeaderFields& f, bool) { f.dim[0] = 5; }, "dim[0]",
         "dim[0] 5 is not 3 or 4"},
        {"dim[0] 8", [](HeaderFields& f, bool) { f.dim[0] = 8; }, "dim[0]",
         "dim[0] 8 is not 3 or 4"},
        {"dim[0] -1", [](HeaderFields& f, bool) { f.dim[0] = -1; }, "dim[0]",
         "dim[0] -1 is not 3 or 4"},
        {"dim[1] 0", [](HeaderFields& f, bool) { f.dim[1] = 0; }, "dim[1]",
         "dim[1] 0 is not a dimension above 0"},
        {"dim[3] -2", [](HeaderFields& f, bool) { f.dim[3] = -2; }, "dim[3]",
         "dim[3] -2 is not a dimension above 0"},
        {"a 4-D header with dim[4] 2",
         [](HeaderFields& f, bool) {
             // dim[4] is judged only once dim[0] is 4; with dim[0] 3 a stale dim[4] of 2 is
             // accepted below.
             f.dim[0] = 4;
             f.dim[4] = 2;
         },
         "dim[4]", "dim[4] 2 is not 0 or 1"},
        {"vox_offset NaN", [nan](HeaderFields& f, bool) { f.voxOffset = nan; }, "vox_offset",
         "vox_offset nan is not a whole number of bytes"},
        {"vox_offset -4", [](HeaderFields& f, bool) { f.voxOffset = -4; }, "vox_offset",
         "vox_offset -4 is not a whole number of bytes"},
        {"vox_offset 2.5", [](HeaderFields& f, bool) { f.voxOffset = 2.5f; }, "vox_offset",
         "vox_offset 2.5"},
        {"vox_offset inf", [inf](HeaderFields& f, bool) { f.voxOffset = inf; }, "vox_offset",
         "vox_offset inf"},
        {"pixdim[1] NaN", [nan](HeaderFields& f, bool) { f.pixdim[1] = nan; }, "pixdim[1]",
         "pixdim[1] nan is not a voxel size along x"},
        {"pixdim[2] inf", [inf](HeaderFields& f, bool) { f.pixdim[2] = inf; }, "pixdim[2]",
         "pixdim[2] inf is not a voxel size along y"},
        {"pixdim[3] -inf", [inf](HeaderFields& f, bool) { f.pixdim[3] = -inf; }, "pixdim[3]",
         "pixdim[3] -inf"},
        {"pixdim[3] 0", [](HeaderFields& f, bool) { f.pixdim[3] = 0.0f; }, "pixdim[3]",
         "pixdim[3] 0 is not a voxel size"},
        {"pixdim[1] 1e30", [](HeaderFields& f, bool) { f.pixdim[1] = 1e30f; }, "pixdim[1]",
         "pixdim[1] 1e+30"},
        {"pixdim[2] denormal", [denormal](HeaderFields& f, bool) { f.pixdim[2] = denormal; },
         "pixdim[2]", "pixdim[2] 1.4013e-45"},
        {"extension bytes without an announcing extender",
         [](HeaderFields& f, bool) {
             // An extender that announces nothing, padded with zeros to 36 bytes, makes a 384-byte
             // file whose extra bytes no extender announced.
             f.tail = pairfixtures::Extender(false);
             f.tail.resize(36, 0);
         },
         "extension", "announces no extension"},
        {"an extension of size 8",
         [](HeaderFields& f, bool big) { f.tail = pairfixtures::OneExtension(8, big); },
         "extension", "has size 8"},
        {"an extension of size 20",
         [](HeaderFields& f, bool big) {
             // The tail is padded to 4 + 32 bytes, so the refusal rests on the declared size 20,
             // not on the file being short; sizes 16, 32 and 48 are accepted below.
             f.tail = pairfixtures::OneExtension(20, big);
             f.tail.resize(4 + 32, 0);
         },
         "extension", "has size 20"},
        {"an extension longer than the file",
         [](HeaderFields& f, bool big) {
             // A declared size of 32 needs 348 + 4 + 32 = 384 bytes, but the tail is cut to 4 +
             // 16, leaving 368.
             f.tail = pairfixtures::OneExtension(32, big);
             f.tail.resize(4 + 16);
         },
         "extension", "has size 32"},
        {"two extensions, the second cut short",
         [](HeaderFields& f, bool big) {
             // The first extension ends at 348 + 4 + 16 = 368. The four zero bytes appended there
             // begin a second extension too short to hold its own header, hence "at byte 368".
             f.tail = pairfixtures::OneExtension(16, big);
             f.tail.insert(f.tail.end(), 4, 0);
         },
         "extension", "at byte 368"},
        {"scl_slope NaN in a NIfTI-1 header",
         [nan](HeaderFields& f, bool) {
             // The scaling fields are damaged in a header whose magic is ni1.
             f.magic = "ni1";
             f.sclSlope = nan;
         },
         "scl_slope", "scl_slope nan is not a finite number"},
        {"scl_inter inf in a NIfTI-1 header",
         [inf](HeaderFields& f, bool) {
             f.magic = "ni1";
             // A finite slope, so the refusal lands on scl_inter rather than scl_slope.
             f.sclSlope = 2.0f;
             f.sclInter = -inf;
         },
         "scl_inter", "scl_inter -inf is not a finite number"},
    };
}

// The single-file check is handed only the 348-byte record, so cases judged on the bytes after it
// (length and extension) cannot apply there.
bool ConcernsTheHeaderFile(const Refused& c)
{
    return std::string(c.field) == "length" || std::string(c.field) == "extension";
}

TEST(CheckPairHeader, RefusesEachDamagedFieldNamingItInBothByteOrders)
{
    // Every case runs in both byte orders and starts from fresh default fields, so one case's
    // damage never carries into the next.
    const std::vector<Refused> cases = DamagedHeaders();
    for (bool bigEndian : {false, true})
        for (const Refused& c : cases) {
            HeaderFields fields;
            c.damage(fields, bigEndian);
            const headercheck::PairCheck check = Check(fields, bigEndian);
            EXPECT_FALSE(check.Accepted()) << c.what << (bigEndian ? " (big-endian)" : "");
            EXPECT_EQ(check.field, c.field) << c.what;
            EXPECT_THAT(check.refusal, HasSubstr(c.message)) << c.what;
        }
}

// A single NIfTI-1 file's header meets the same field rules, and its voxels start at byte 352
// or later; the bytes after the record (extensions) are not the check's.
TEST(CheckSingleFileHeader, RefusesTheSameDamagedFieldsAndAnOffsetInsideTheHeader)
{
    // The .hdr-only cases are dropped and two offsets are added that fall inside a single file's
    // header.
    std::vector<Refused> cases;
    for (const Refused& c : DamagedHeaders())
        if (!ConcernsTheHeaderFile(c))
            cases.push_back(c);
    cases.push_back({"vox_offset 348", [](HeaderFields& f, bool) { f.voxOffset = 348; },
                     "vox_offset", "vox_offset 348 lies inside the header"});
    cases.push_back({"vox_offset 0", [](HeaderFields& f, bool) { f.voxOffset = 0; }, "vox_offset",
                     "vox_offset 0 lies inside the header"});
    for (bool bigEndian : {false, true})
        for (const Refused& c : cases) {
            HeaderFields fields;
            // The baseline is a valid single-file header (magic n+1, voxels at 352) before damage.
            // Damage that sets vox_offset or magic overrides it; the scaling cases switch the
            // magic to ni1.
            fields.magic = "n+1";
            fields.voxOffset = 352;
            c.damage(fields, bigEndian);
            const std::vector<uint8_t> bytes = pairfixtures::HeaderBytes(fields, bigEndian);
            // Only the 348-byte record is passed, even when the encoded bytes carry a tail.
            const headercheck::PairCheck check =
                headercheck::CheckSingleFileHeader(bytes.data(), 348, kSixteenAndEight);
            EXPECT_FALSE(check.Accepted()) << c.what << (bigEndian ? " (big-endian)" : "");
            EXPECT_EQ(check.field, c.field) << c.what;
            EXPECT_THAT(check.refusal, HasSubstr(c.message)) << c.what;
        }
}

TEST(CheckSingleFileHeader, AcceptsOffsetsFrom352WithTheScaling)
{
    for (bool bigEndian : {false, true})
        for (float offset : {352.0f, 416.0f, 4096.0f}) {
            HeaderFields fields;
            fields.magic = "n+1";
            fields.voxOffset = offset;
            // Non-default scaling values, so the layout must carry them through rather than
            // defaults.
            fields.sclSlope = 0.5f;
            fields.sclInter = -3.0f;
            const std::vector<uint8_t> bytes = pairfixtures::HeaderBytes(fields, bigEndian);
            const headercheck::PairCheck check =
                headercheck::CheckSingleFileHeader(bytes.data(), 348, kSixteenAndEight);
            ASSERT_TRUE(check.Accepted()) << check.refusal;
            EXPECT_EQ(check.layout.voxOffset, uint64_t(offset));
            EXPECT_TRUE(check.layout.nifti);
            EXPECT_EQ(check.layout.sclSlope, 0.5f);
            EXPECT_EQ(check.layout.sclInter, -3.0f);
        }
}

// One accepted case: a label, a change to default fields, and the vox_offset and NIfTI flag the
// layout must report.
struct Accepted
{
    const char* what;
    std::function<void(HeaderFields&, bool bigEndian)> vary;
    uint64_t voxOffset;
    bool nifti;
};

TEST(CheckPairHeader, AcceptsExtensionsUnusedDimsAndOffsetsInBothByteOrders)
{
    const std::vector<Accepted> cases = {
        {"a plain 348-byte header", [](HeaderFields&, bool) {}, 0, false},
        {"the 4-byte extender (352 bytes)",
         [](HeaderFields& f, bool) {
             // The 4-byte extender after the record makes 352 bytes in all.
             f.magic = "ni1";
             f.tail = pairfixtures::Extender(false);
         },
         0, true},
        {"an extension (384 bytes)",
         [](HeaderFields& f, bool big) {
             f.magic = "ni1";
             f.tail = pairfixtures::OneExtension(32, big);
         },
         0, true},
        {"two extensions",
         [](HeaderFields& f, bool big) {
             // The second extension's own 4-byte extender is skipped, leaving one extender and two
             // blocks: 348 + 4 + 16 + 48 = 416 bytes. No magic is set, yet the extensions are
             // accepted.
             f.tail = pairfixtures::OneExtension(16, big);
             const std::vector<uint8_t> second = pairfixtures::OneExtension(48, big);
             f.tail.insert(f.tail.end(), second.begin() + 4, second.end());
         },
         0, false},
        {"a stale dim[4] 2 past dim[0] 3", [](HeaderFields& f, bool) { f.dim[4] = 2; }, 0, false},
        {"dim[0] 4 with dim[4] 0",
         [](HeaderFields& f, bool) {
             f.dim[0] = 4;
             f.dim[4] = 0;
         },
         0, false},
        {"a NIfTI pair at offset 352",
         [](HeaderFields& f, bool) {
             f.magic = "ni1";
             f.voxOffset = 352;
         },
         352, true},
        {"a negative voxel size (a mirrored axis)",
         [](HeaderFields& f, bool) { f.pixdim[1] = -1.0f; }, 0, false},
        {"8-bit data",
         [](HeaderFields& f, bool) {
             f.datatype = 2;
             f.bitpix = 8;
         },
         0, false},
        {"datatype 0 with bitpix 16", [](HeaderFields& f, bool) { f.datatype = 0; }, 0, false},
    };
    for (bool bigEndian : {false, true})
        for (const Accepted& c : cases) {
            HeaderFields fields;
            c.vary(fields, bigEndian);
            const headercheck::PairCheck check = Check(fields, bigEndian);
            ASSERT_TRUE(check.Accepted()) << c.what << ": " << check.refusal;
            const headercheck::PairLayout& layout = check.layout;
            // layout.swapped must be true exactly for the big-endian encoding.
            EXPECT_EQ(layout.swapped, bigEndian) << c.what;
            EXPECT_EQ(layout.nifti, c.nifti) << c.what;
            EXPECT_EQ(layout.voxOffset, c.voxOffset) << c.what;
            EXPECT_EQ(layout.datatype, fields.datatype) << c.what;
            EXPECT_EQ(layout.bitpix, fields.bitpix) << c.what;
            // The default fields describe 4 x 3 x 2 voxels. The layout's arrays start at the first
            // spatial entry, so dims[0] holds dim[1] and pixdim[0] holds pixdim[1].
            EXPECT_EQ(layout.dims[0], 4);
            EXPECT_EQ(layout.dims[1], 3);
            EXPECT_EQ(layout.dims[2], 2);
            // Compared with the case's own value, so the mirrored axis keeps its sign of -1.
            EXPECT_EQ(layout.pixdim[0], fields.pixdim[1]) << c.what;
            EXPECT_EQ(layout.pixdim[2], 2.0f);
            EXPECT_EQ(layout.glmax, 1000);
        }
}

TEST(ImageSizeRefusal, WantsExactlyTheOffsetAndTheVoxels)
{
    HeaderFields fields;
    fields.voxOffset = 352;
    const headercheck::PairCheck check = Check(fields, false);
    ASSERT_TRUE(check.Accepted());
    // 4 x 3 x 2 = 24 voxels at 16 bits each is 48 bytes. With vox_offset 352 the image must be
    // exactly 400 bytes.
    EXPECT_EQ(check.layout.VoxelBytes(), 48u);
    // An empty string means the size is accepted; a file one byte short or one byte long is
    // refused.
    EXPECT_EQ(headercheck::ImageSizeRefusal(check.layout, 400), "");
    EXPECT_EQ(headercheck::ImageSizeRefusal(check.layout, 399),
              "it holds 399 bytes, its header describes 400 (vox_offset 352 and 4 x 3 x 2 "
              "voxels of 2 bytes)");
    EXPECT_THAT(headercheck::ImageSizeRefusal(check.layout, 401), HasSubstr("it holds 401 bytes"));
    EXPECT_THAT(headercheck::ImageSizeRefusal(check.layout, 1), HasSubstr("it holds 1 bytes"));
    // 1-bit voxels: 24 bits round to 3 bytes. With offset 0 the image must be 3 bytes, so 4 is
    // refused.
    headercheck::PairLayout bits = check.layout;
    bits.bitpix = 1;
    bits.voxOffset = 0;
    EXPECT_EQ(bits.VoxelBytes(), 3u);  // 24 bits
    EXPECT_THAT(headercheck::ImageSizeRefusal(bits, 4), HasSubstr("voxels of 1 bits"));
}

// A NIfTI-1 pair's layout carries its spatial fields as stored, in either byte order; an
// Analyze layout none (those bytes hold its originator and other fields).
TEST(CheckPairHeader, TheLayoutCarriesANiftiHeadersTransforms)
{
    HeaderFields f;
    // A pixdim[0] of -1 is expected back as qfac -1.
    f.pixdim[0] = -1.0f;
    f.qformCode = 1;
    f.sformCode = 2;
    f.quatern[0] = 0.25f;
    f.quatern[1] = -0.5f;
    f.quatern[2] = 0.125f;
    f.qoffset[0] = -90.5f;
    f.qoffset[1] = 126.0f;
    f.qoffset[2] = -72.25f;
    f.xyztUnits = 10;
    // Each srow entry is distinct and none is zero, since each is some whole number minus 5.5. For
    // example srow[0][3] = 3 - 5.5 = -2.5, so the Analyze layout's 0 below shows the value was not
    // taken.
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 4; ++col)
            f.srow[row][col] = float(row * 4 + col) - 5.5f;
    for (bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian ? "big-endian" : "little-endian");
        // The magic is reset each pass because the Analyze half of the loop clears it.
        f.magic = "ni1";
        const headercheck::PairCheck nifti = Check(f, bigEndian);
        ASSERT_TRUE(nifti.Accepted()) << nifti.refusal;
        const headercheck::Transforms& t = nifti.layout.transforms;
        EXPECT_EQ(t.qformCode, 1);
        EXPECT_EQ(t.sformCode, 2);
        EXPECT_EQ(t.qfac, -1.0f);
        EXPECT_EQ(t.xyztUnits, 10);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(t.quatern[i], f.quatern[i]);
            EXPECT_EQ(t.qoffset[i], f.qoffset[i]);
            for (int col = 0; col < 4; ++col)
                EXPECT_EQ(t.srow[i][col], f.srow[i][col]);
        }
        // The same bytes without a magic are read as Analyze, whose transforms must come back
        // zeroed.
        f.magic = "";
        const headercheck::PairCheck analyze = Check(f, bigEndian);
        ASSERT_TRUE(analyze.Accepted()) << analyze.refusal;
        EXPECT_EQ(analyze.layout.transforms.qformCode, 0);
        EXPECT_EQ(analyze.layout.transforms.sformCode, 0);
        EXPECT_EQ(analyze.layout.transforms.srow[0][3], 0.0f);
    }
}

// A refused header is named by its kind: NIfTI-1 by the magic of its record, else Analyze.
TEST(HeaderKindName, TheMagicNamesTheKind)
{
    HeaderFields f;
    // "ni2" is not a NIfTI-1 magic, so it names Analyze like the empty magic.
    for (const char* magic : {"ni1", "n+1", "", "ni2"}) {
        f.magic = magic;
        const std::vector<uint8_t> bytes = pairfixtures::HeaderBytes(f, false);
        const bool nifti = std::string(magic) == "ni1" || std::string(magic) == "n+1";
        EXPECT_STREQ(headercheck::HeaderKindName(bytes.data(), bytes.size()),
                     nifti ? "NIfTI-1" : "Analyze")
            << magic;
        // A 300-byte buffer ends before byte 344, where NIfTI-1 keeps its magic, so it is named
        // Analyze whatever the magic.
        EXPECT_STREQ(headercheck::HeaderKindName(bytes.data(), 300), "Analyze") << magic;
    }
}

TEST(ReadHeaderFile, ReadsTheWholeFileAndRefusesOneTooLong)
{
    // A temporary file holds a 384-byte header (one 32-byte extension) to read back whole.
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    const std::vector<uint8_t> bytes = pairfixtures::HeaderBytes(
        [] {
            HeaderFields f;
            f.tail = pairfixtures::OneExtension(32, false);
            return f;
        }(),
        false);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    // Rewound so that ReadHeaderFile starts at byte 0 after the write left the position at the
    // end.
    std::rewind(file);
    std::vector<unsigned char> read;
    EXPECT_EQ(headercheck::ReadHeaderFile(file, read), "");
    EXPECT_EQ(read, bytes);
    // Writing one byte at offset kLargestHeaderFile makes the file one byte longer than the
    // largest header allowed. The same vector is reused for the second read.
    ASSERT_EQ(std::fseek(file, long(headercheck::kLargestHeaderFile), SEEK_SET), 0);
    std::fputc(1, file);
    std::rewind(file);
    EXPECT_THAT(headercheck::ReadHeaderFile(file, read), HasSubstr("longer than any header"));
    std::fclose(file);
}

}  // namespace

// Analyze 7.5 header routines: open/check/close, write, names, probes and byte swapping.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "img/AnalyzeHeader.h"
#include "tests/img/ImgTestSupport.h"

namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using namespace imgtest;

// The outcome of RGL_open_header followed by RGL_close_header.
struct Opened
{
    // The sentinels -1 and -9 show afterwards whether RGL_open_header wrote the error code and
    // each flag slot.
    RGL_Error code = -1;
    RGL_Key_info key;
    int flag[3] = {-9, -9, -9};
    bool headerOpen = false;
    std::string output;
};

// Opens the pair named by name, records the error code, output and whether the header stream was
// left open, then closes it. The expectations hold on every path: the image is never opened here,
// and closing resets errcode to 0 and fp_hdr to null, even after a refusal.
Opened OpenAndClose(const std::string& name)
{
    Opened o;
    RGL_Fptrs pair;
    // A refusal is one line on standard error; nothing is printed on standard output.
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    RGL_open_header(name.c_str(), &pair, &o.key, o.flag);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    o.output = ::testing::internal::GetCapturedStderr();
    o.code = pair.errcode;
    o.headerOpen = pair.fp_hdr != nullptr;
    EXPECT_EQ(pair.fp_img, nullptr);
    RGL_close_header(&pair);
    EXPECT_EQ(pair.errcode, 0);
    EXPECT_EQ(pair.fp_hdr, nullptr);
    return o;
}

class AnalyzeHeaderTest : public TempDirTest
{
protected:
    // The header is written as h.hdr but opened through the name h.img, so each caller also relies
    // on the .img suffix being mapped to the .hdr file.
    Opened OpenBytes(const Bytes& header)
    {
        WriteBytes(Path("h.hdr"), header);
        return OpenAndClose(Path("h.img"));
    }
};

TEST_F(AnalyzeHeaderTest, WrittenHeaderIsByteExactAndOpensAgain)
{
    RGL_Key_info key;
    key.bits = 16;
    key.x_dim = 181;
    key.y_dim = 217;
    key.z_dim = 181;
    key.x_size = key.y_size = key.z_size = 1.0;
    // The third flag is 1 here, yet on reopening it reads 0: the header is still written in the
    // machine's order, which the byte comparison below also requires.
    const int flag[3] = {0, 65535, 1};
    ASSERT_EQ(RGL_write_header(Path("brain.img").c_str(), &key, "brain", flag), 0);

    HeaderFields f;
    f.dims[0] = 181;
    f.dims[1] = 217;
    f.dims[2] = 181;
    Bytes expected = BuildHeader(f);
    // Five bytes without a terminator are enough because BuildHeader zero-fills the text field.
    std::memcpy(&expected[148], "brain", 5);
    EXPECT_EQ(ReadBytes(Path("brain.hdr")), expected);

    const Opened o = OpenAndClose(Path("brain"));
    EXPECT_EQ(o.code, 0);
    EXPECT_EQ(o.output, "");
    EXPECT_TRUE(o.headerOpen);
    EXPECT_EQ(o.key.bits, 16u);
    EXPECT_EQ(o.key.x_dim, 181u);
    EXPECT_EQ(o.key.y_dim, 217u);
    EXPECT_EQ(o.key.z_dim, 181u);
    EXPECT_EQ(o.key.z_size, 1.0);
    // flag comes back as glmin, glmax and a byte-order indicator that is 0 for the machine's own
    // order.
    EXPECT_THAT(o.flag, ::testing::ElementsAre(0, 65535, 0));
}

TEST_F(AnalyzeHeaderTest, OtherByteOrderIsSwappedBack)
{
    HeaderFields f;
    f.dims[0] = 181;
    f.dims[1] = 217;
    f.dims[2] = 180;
    f.pixdim[2] = 2.5f;
    f.glmin = 3;
    f.glmax = 4000;
    // The whole header is built big-endian, so every field must be swapped back; flag[2] becomes 1
    // to report that.
    const Opened o = OpenBytes(BuildHeader(f, true));
    EXPECT_EQ(o.code, 0);
    EXPECT_EQ(o.key.bits, 16u);
    EXPECT_EQ(o.key.x_dim, 181u);
    EXPECT_EQ(o.key.z_dim, 180u);
    EXPECT_EQ(o.key.z_size, 2.5);
    EXPECT_THAT(o.flag, ::testing::ElementsAre(3, 4000, 1));
}

// An Analyze header's originator is read in either byte order and written back as it was read,
// in the machine's order; a NIfTI-1 pair's bytes there are its transform codes, no originator.
TEST_F(AnalyzeHeaderTest, OriginatorIsReadInEitherByteOrderAndWrittenBack)
{
    // Five int16 values from the odd offset 253; 300 and -2 have two non-zero bytes each, so a
    // missing or wrong swap changes the value read.
    const int16_t originator[5] = {46, -64, 37, 300, -2};
    for (bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian ? "big-endian" : "little-endian");
        Bytes header = BuildHeader(HeaderFields(), bigEndian);
        for (int i = 0; i < 5; ++i)
            Put<int16_t>(header, 253 + 2 * size_t(i), originator[i], bigEndian);
        const Opened o = OpenBytes(header);
        ASSERT_EQ(o.code, 0) << o.output;
        EXPECT_THAT(o.key.originator, ::testing::ElementsAreArray(originator));

        const int flag[3] = {0, 65535, 1};
        ASSERT_EQ(RGL_write_header(Path("out.img").c_str(), &o.key, "", flag), 0);
        // The expected output is little-endian whatever the input order was, with the originator
        // bytes put back at 253.
        Bytes expected = BuildHeader(HeaderFields());
        for (int i = 0; i < 5; ++i)
            Put<int16_t>(expected, 253 + 2 * size_t(i), originator[i], false);
        EXPECT_EQ(ReadBytes(Path("out.hdr")), expected);

        // Four bytes copy "ni1" and its terminator into the magic at 344; with that magic the same
        // bytes must read as an all-zero originator.
        std::memcpy(&header[344], "ni1", 4);
        EXPECT_THAT(OpenBytes(header).key.originator, ::testing::Each(0));
    }
    // Without an originator the header is written as it always was.
    const Opened plain = OpenBytes(BuildHeader(HeaderFields()));
    const int flag[3] = {0, 65535, 1};
    ASSERT_EQ(RGL_write_header(Path("plain.img").c_str(), &plain.key, "", flag), 0);
    EXPECT_EQ(ReadBytes(Path("plain.hdr")), BuildHeader(HeaderFields()));
}

TEST_F(AnalyzeHeaderTest, NumberedErrors)
{
    // Each case builds a default header with one field changed and gives the code and the full
    // standard-error text expected.
    struct Case
    {
        const char* what;
        HeaderFields fields;
        RGL_Error code;
        const char* message;  // the whole output after "Analyze header <name>"; "" for none
    };
    HeaderFields badLength;
    badLength.sizeofHdr = 347;
    HeaderFields negativeSize;
    negativeSize.pixdim[2] = -2.0f;
    HeaderFields belowMin;
    belowMin.glmax = -1;
    HeaderFields outOfRange;
    outOfRange.glmin = -5;
    outOfRange.glmax = -40000;
    // The same out-of-range glmin and glmax in 8-bit headers are accepted below, so the glmax
    // checks with codes 207 apply only to the 16-bit case shown.
    HeaderFields eightBit = outOfRange;
    eightBit.bitpix = 8;
    eightBit.datatype = 2;
    HeaderFields eightBitBelow = belowMin;
    eightBitBelow.bitpix = 8;
    eightBitBelow.datatype = 2;
    const Case cases[] = {
        {"sizeof_hdr 347", badLength, 206,
         " refused: sizeof_hdr 347 is not 348 in either byte order: this is no Analyze or "
         "NIfTI-1 header"},
        // A negative voxel size is a warning the reader says once the voxels are read.
        {"pixdim[3] -2", negativeSize, 208, ""},
        {"glmax -1", belowMin, 207, " refused: glmax -1 is below glmin 0"},
        {"glmax -40000", outOfRange, 207, " refused: glmax -40000 is out of the 16-bit range"},
    };
    for (const Case& c : cases) {
        const Opened o = OpenBytes(BuildHeader(c.fields));
        EXPECT_EQ(o.code, c.code) << c.what;
        // An empty message means nothing at all is written to standard error, not a bare prefix.
        EXPECT_EQ(o.output, *c.message ? "Analyze header " + Path("h.hdr") + c.message + "\n" : "")
            << c.what;
    }
    // Code 208 is only a warning: the text goes into key.warnings instead of the output, and the
    // header stays open.
    const Opened negative = OpenBytes(BuildHeader(negativeSize));
    EXPECT_THAT(negative.key.warnings,
                testing::ElementsAre(
                    "negative voxel sizes (pixdim[1..3]) are read as their absolute values"));
    for (const HeaderFields& accepted : {eightBit, eightBitBelow}) {
        const Opened o = OpenBytes(BuildHeader(accepted));
        EXPECT_EQ(o.code, 0);
        EXPECT_EQ(o.output, "");
    }

    // Absolute voxel sizes are kept.
    const Opened o = OpenBytes(BuildHeader(negativeSize));
    // pixdim[3] -2 is read as its absolute value 2.0.
    EXPECT_EQ(o.key.z_size, 2.0);
    EXPECT_TRUE(o.headerOpen);
}

// Headers whose fields disagree with each other, or describe voxels this program does not
// read, end the reading with the key filled, the header closed and a message naming the file
// and the field; glmin and glmax are not reached.
TEST_F(AnalyzeHeaderTest, DamagedHeadersAreRefused)
{
    // Each case overwrites c.bytes at c.offset in the default little-endian header, then the test
    // repeats the case in big-endian form.
    struct Case
    {
        const char* what;
        size_t offset;  // the field changed in the default header (4 x 3 x 2, datatype 4)
        std::vector<unsigned char> bytes;
        RGL_Error code;
        std::string message;  // after "Analyze header <name> refused: "
    };
    // These helpers produce little-endian bytes, since Put's bigEndian defaults to false; the
    // swapped run below reverses them.
    const auto i16 = [](int16_t v) {
        Bytes b(2);
        Put<int16_t>(b, 0, v);
        return b;
    };
    const auto f32 = [](float v) {
        Bytes b(4);
        Put<float>(b, 0, v);
        return b;
    };
    // dim[0] 4 and dim[1..3] as in the default header, then dim[4].
    const auto fourD = [&](int16_t times) {
        Bytes b;
        for (int16_t v : {int16_t(4), int16_t(4), int16_t(3), int16_t(2), times}) {
            const Bytes field = i16(v);
            b.insert(b.end(), field.begin(), field.end());
        }
        return b;
    };
    const auto typeAndBits = [&](int16_t datatype, int16_t bitpix) {
        Bytes b = i16(datatype);
        const Bytes bits = i16(bitpix);
        b.insert(b.end(), bits.begin(), bits.end());
        return b;
    };
    const std::string reads =
        "this program reads 8- and 16-bit integer voxels (datatype 2 or 256 with bitpix 8, 4 or "
        "512 with bitpix 16, or datatype 0 with bitpix 8 or 16)";
    const std::string convert = reads + "; convert the volume to 8- or 16-bit integers";
    // Codes by field: 204 for datatype and bitpix, 205 for dims, 211 for pixdim, 209 for
    // vox_offset.
    const Case cases[] = {
        {"datatype 4, bitpix 8", 70, typeAndBits(4, 8), 204,
         "datatype 4 (signed 16-bit integer) and bitpix 8 disagree: that datatype has bitpix 16"},
        {"datatype 16, bitpix 16", 70, typeAndBits(16, 16), 204,
         "datatype 16 (32-bit float) and bitpix 16 disagree: that datatype has bitpix 32"},
        {"datatype 2, bitpix 16", 70, typeAndBits(2, 16), 204,
         "datatype 2 (unsigned 8-bit integer) and bitpix 16 disagree: that datatype has bitpix 8"},
        {"datatype 512, bitpix 8", 70, typeAndBits(512, 8), 204,
         "datatype 512 (unsigned 16-bit integer) and bitpix 8 disagree: that datatype has bitpix "
         "16"},
        {"datatype 1, bitpix 1", 70, typeAndBits(1, 1), 204,
         "datatype 1 (1-bit binary) is not read: " + convert},
        {"int32", 70, typeAndBits(8, 32), 204,
         "datatype 8 (signed 32-bit integer) is not read: " + convert},
        {"float", 70, typeAndBits(16, 32), 204,
         "datatype 16 (32-bit float) is not read: " + convert},
        {"double", 70, typeAndBits(64, 64), 204,
         "datatype 64 (64-bit float) is not read: " + convert},
        {"uint32", 70, typeAndBits(768, 32), 204,
         "datatype 768 (unsigned 32-bit integer) is not read: " + convert},
        {"rgb", 70, typeAndBits(128, 24), 204, "datatype 128 (24-bit RGB) is not read: " + convert},
        {"datatype 0, bitpix 32", 70, typeAndBits(0, 32), 204,
         "datatype 0 (unknown) with bitpix 32 is not read: " + convert},
        {"datatype 0, bitpix 1", 70, typeAndBits(0, 1), 204,
         "datatype 0 (unknown) with bitpix 1 is not read: " + convert},
        {"datatype 3", 70, typeAndBits(3, 16), 204,
         "datatype 3 is no Analyze datatype; " + convert},
        {"datatype -4", 70, typeAndBits(-4, 16), 204,
         "datatype -4 is no Analyze datatype; " + convert},
        {"dim[0] 0", 40, i16(0), 205,
         "dim[0] 0 is not 3 or 4: a volume has three dimensions and at most one time point"},
        {"dim[0] 2", 40, i16(2), 205,
         "dim[0] 2 is not 3 or 4: a volume has three dimensions and at most one time point"},
        {"dim[0] 5", 40, i16(5), 205,
         "dim[0] 5 is not 3 or 4: a volume has three dimensions and at most one time point"},
        {"dim[0] 7", 40, i16(7), 205,
         "dim[0] 7 is not 3 or 4: a volume has three dimensions and at most one time point"},
        {"dim[1] -4", 42, i16(-4), 205, "dim[1] -4 is not a dimension above 0"},
        {"dim[2] -3", 44, i16(-3), 205, "dim[2] -3 is not a dimension above 0"},
        {"dim[3] 0", 46, i16(0), 205, "dim[3] 0 is not a dimension above 0"},
        {"dim[3] -32768", 46, i16(-32768), 205, "dim[3] -32768 is not a dimension above 0"},
        {"4-D, dim[4] 32767", 40, fourD(32767), 205,
         "dim[4] 32767 is not 0 or 1: only volumes of one time point are read"},
        {"4-D, dim[4] 2", 40, fourD(2), 205,
         "dim[4] 2 is not 0 or 1: only volumes of one time point are read"},
        {"4-D, dim[4] -1", 40, fourD(-1), 205,
         "dim[4] -1 is not 0 or 1: only volumes of one time point are read"},
        {"pixdim[1] NaN", 80, f32(std::nanf("")), 211,
         "pixdim[1] nan is not a voxel size along x: it must be a finite number of millimetres "
         "from 1e-06 to 1e+06 (a negative one marks a mirrored axis)"},
        {"pixdim[3] 0", 88, f32(0.0f), 211,
         "pixdim[3] 0 is not a voxel size along z: it must be a finite number of millimetres "
         "from 1e-06 to 1e+06 (a negative one marks a mirrored axis)"},
        {"vox_offset NaN", 108, f32(std::nanf("")), 209,
         "vox_offset nan is not a whole number of bytes from 0 to 1e+15"},
        {"vox_offset -4", 108, f32(-4.0f), 209,
         "vox_offset -4 is not a whole number of bytes from 0 to 1e+15"},
        {"vox_offset 2.5", 108, f32(2.5f), 209,
         "vox_offset 2.5 is not a whole number of bytes from 0 to 1e+15"},
        {"vox_offset infinite", 108, f32(HUGE_VALF), 209,
         "vox_offset inf is not a whole number of bytes from 0 to 1e+15"},
        {"vox_offset 1e20", 108, f32(1e20f), 209,
         "vox_offset 1e+20 is not a whole number of bytes from 0 to 1e+15"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes header = BuildHeader(HeaderFields());
        std::copy(c.bytes.begin(), c.bytes.end(), header.begin() + static_cast<long>(c.offset));
        const Opened o = OpenBytes(header);
        EXPECT_EQ(o.code, c.code);
        EXPECT_EQ(o.output, "Analyze header " + Path("h.hdr") + " refused: " + c.message + "\n");
        EXPECT_FALSE(o.headerOpen);
        // x_dim 4 and image_offset 0 show the key was filled before the refusal; flag[0] still -9
        // shows glmin was never written, while flag[2] is set to 0.
        EXPECT_EQ(o.key.x_dim, 4u);  // the key is filled before the checks
        EXPECT_EQ(o.key.image_offset, 0);
        EXPECT_EQ(o.flag[0], -9);
        EXPECT_EQ(o.flag[2], 0);

        // The other byte order is refused alike: each field's bytes reversed.
        Bytes swapped = BuildHeader(HeaderFields(), true);
        // Offsets below 76 are 2-byte fields (dim at 40 to 48, datatype and bitpix at 70 and 72);
        // pixdim at 80 and vox_offset at 108 are 4-byte floats.
        const size_t width = c.offset >= 76 ? 4 : 2;  // pixdim and vox_offset are 4-byte fields
        for (size_t i = 0; i < c.bytes.size(); ++i)
            swapped[c.offset + i] = c.bytes[i / width * width + width - 1 - i % width];
        const Opened big = OpenBytes(swapped);
        EXPECT_EQ(big.code, c.code);
        EXPECT_EQ(big.output, o.output);
    }
}

// Every datatype this program reads, with the bitpix it implies (and datatype 0 by bitpix);
// dim[0] 3 or 4 with dim[4] 0 or 1 (any dim[4] past dim[0] 3: it is unused), and a whole
// vox_offset, in either byte order.
TEST_F(AnalyzeHeaderTest, AgreeingHeadersAreRead)
{
    // The nine cases cover each readable datatype with its bitpix, datatype 0 with both widths,
    // dim[0] 3 with a dim[4] that is ignored (2 or 32767), and whole vox_offset values 16 and 352.
    struct Case
    {
        int16_t datatype;
        int16_t bitpix;
        int16_t dim0;
        int16_t dim4;
        float voxOffset;
    };
    const Case cases[] = {
        {2, 8, 4, 1, 0.0f},    {256, 8, 3, 0, 0.0f}, {4, 16, 3, 1, 352.0f},
        {512, 16, 4, 0, 0.0f}, {0, 8, 4, 1, 16.0f},  {0, 16, 3, 1, 0.0f},
        {4, 16, 4, 1, 0.0f},   {4, 16, 3, 2, 0.0f},  {2, 8, 3, 32767, 0.0f},
    };
    for (bool bigEndian : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(c.datatype) + "/" + std::to_string(c.bitpix) +
                         (bigEndian ? " big-endian" : ""));
            HeaderFields f;
            f.datatype = c.datatype;
            f.bitpix = c.bitpix;
            Bytes header = BuildHeader(f, bigEndian);
            Put<int16_t>(header, 40, c.dim0, bigEndian);
            Put<int16_t>(header, 48, c.dim4, bigEndian);
            // vox_offset is a float in the header, and image_offset must equal its whole value,
            // 352.0f giving 352.
            Put<float>(header, 108, c.voxOffset, bigEndian);
            const Opened o = OpenBytes(header);
            EXPECT_EQ(o.code, 0);
            EXPECT_EQ(o.output, "");
            EXPECT_TRUE(o.headerOpen);
            EXPECT_EQ(o.key.bits, static_cast<unsigned>(c.bitpix));
            EXPECT_EQ(o.key.datatype, c.datatype);
            EXPECT_EQ(o.key.image_offset, static_cast<int64_t>(c.voxOffset));
            // flag[2] reports the header's byte order: 1 when it had to be swapped, 0 otherwise.
            EXPECT_EQ(o.flag[2], bigEndian ? 1 : 0);
        }
}

// A header followed by the 4-byte extender (352 bytes) or by extensions (384 bytes) is read.
TEST_F(AnalyzeHeaderTest, ExtenderAndExtensionsAreRead)
{
    Bytes extender = BuildHeader(HeaderFields());
    // Four zero bytes after the header make the 352-byte file with an empty extender.
    extender.insert(extender.end(), {0, 0, 0, 0});
    Bytes extension = BuildHeader(HeaderFields());
    // An extender whose first byte is 1 is followed here by one 32-byte record whose first int32
    // is its own length 32, giving 348 + 4 + 32 = 384 bytes.
    extension.insert(extension.end(), {1, 0, 0, 0});
    Bytes record(32, 0);
    Put<int32_t>(record, 0, 32);
    Put<int32_t>(record, 4, 6);
    extension.insert(extension.end(), record.begin(), record.end());
    for (const Bytes& header : {extender, extension}) {
        const Opened o = OpenBytes(header);
        EXPECT_EQ(o.code, 0) << header.size();
        EXPECT_EQ(o.output, "");
        EXPECT_EQ(o.key.x_dim, 4u);
    }
}

TEST_F(AnalyzeHeaderTest, HeaderFileOfWrongLength)
{
    Bytes header = BuildHeader(HeaderFields());
    header.push_back(0);
    Opened o = OpenBytes(header);
    // A length other than 348, or 352 and more, is refused with code 211, the same number used for
    // a bad pixdim.
    EXPECT_EQ(o.code, 211);
    EXPECT_FALSE(o.headerOpen);
    EXPECT_EQ(o.output, "Analyze header " + Path("h.hdr") +
                            " refused: the header file holds 349 bytes: a header is 348 bytes, or "
                            "352 and more with the extender and extensions\n");

    o = OpenBytes(Bytes());
    EXPECT_EQ(o.code, 211);
    EXPECT_EQ(o.output, "Analyze header " + Path("h.hdr") +
                            " refused: the header file holds 0 bytes, fewer than the 348 of a "
                            "header\n");

    // Cut from 349 to 347 bytes, one short of a header, which takes the "fewer than" message
    // instead.
    header.resize(347);
    o = OpenBytes(header);
    EXPECT_EQ(o.code, 211);
    EXPECT_EQ(o.output, "Analyze header " + Path("h.hdr") +
                            " refused: the header file holds 347 bytes, fewer than the 348 of a "
                            "header\n");
}

TEST_F(AnalyzeHeaderTest, MissingHeader)
{
    const Opened o = OpenAndClose(Path("none.img"));
    // 114 is the code for a header that can't be opened; the message ends with the system's error
    // text.
    EXPECT_EQ(o.code, 114);
    EXPECT_FALSE(o.headerOpen);
    EXPECT_EQ(o.output, "Analyze header " + Path("none.hdr") +
                            " can't be opened: No such file or directory\n");
}

TEST_F(AnalyzeHeaderTest, WriteHeaderNamesAndComment)
{
    RGL_Key_info key;
    key.bits = 8;
    // 70000 - 65536 = 4464 is what appears at offset 42.
    key.x_dim = 70000;  // stored as its low 16 bits
    key.y_dim = 2;
    key.z_dim = 3;
    key.x_size = 0.5;
    key.y_size = 1.5;
    key.z_size = 3.0;
    const int flag[3] = {-2, 300, 0};
    const std::string comment(100, 'c');
    ASSERT_EQ(RGL_write_header(Path("out.img").c_str(), &key, comment.c_str(), flag), 0);
    // A name ending in .img is written as .hdr, a .hdr name is kept, and a name with no suffix
    // gets .hdr appended; no .img file is created.
    ASSERT_EQ(RGL_write_header(Path("named.hdr").c_str(), &key, "", flag), 0);
    // A null comment is accepted and leaves the text field empty.
    ASSERT_EQ(RGL_write_header(Path("plain").c_str(), &key, nullptr, flag), 0);
    EXPECT_TRUE(std::filesystem::exists(Path("named.hdr")));
    EXPECT_TRUE(std::filesystem::exists(Path("plain.hdr")));
    EXPECT_FALSE(std::filesystem::exists(Path("out.img")));

    const Bytes b = ReadBytes(Path("out.hdr"));
    ASSERT_EQ(b.size(), 348u);
    EXPECT_EQ(Get<int16_t>(b, 42), static_cast<int16_t>(70000 & 0xFFFF));
    EXPECT_EQ(Get<int16_t>(b, 70), 2);  // datatype of 8 bits
    EXPECT_EQ(Get<int16_t>(b, 72), 8);
    EXPECT_EQ(Get<float>(b, 80), 0.5f);
    // flag[1] goes to glmax at 140 and flag[0] to glmin at 144.
    EXPECT_EQ(Get<int32_t>(b, 140), 300);
    EXPECT_EQ(Get<int32_t>(b, 144), -2);
    // The 100-character comment is cut to 79 characters followed by a terminating zero.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[148])), std::string(79, 'c'));
    EXPECT_EQ(b[148 + 79], 0);

    struct BitsCase
    {
        unsigned bits;
        int16_t datatype;
    };
    // bits map to datatypes 1 to 1, 16 to 4 and 32 to 8; a width with no datatype, such as 12,
    // gives 0.
    for (const BitsCase c : {BitsCase{1, 1}, BitsCase{16, 4}, BitsCase{32, 8}, BitsCase{12, 0}}) {
        key.bits = c.bits;
        ASSERT_EQ(RGL_write_header(Path("bits").c_str(), &key, "", flag), 0);
        EXPECT_EQ(Get<int16_t>(ReadBytes(Path("bits.hdr")), 70), c.datatype) << c.bits;
    }
}

TEST_F(AnalyzeHeaderTest, WriteHeaderIntoMissingFolder)
{
    RGL_Key_info key;
    const int flag[3] = {0, 0, 0};
    ::testing::internal::CaptureStdout();
    // A header that can't be created returns 416, and the error goes to standard output, not
    // standard error.
    EXPECT_EQ(RGL_write_header(Path("no/such.img").c_str(), &key, "", flag), 416);
    EXPECT_THAT(::testing::internal::GetCapturedStdout(),
                AllOf(HasSubstr(Path("no/such.hdr")), HasSubstr("No such file or directory")));
}

TEST_F(AnalyzeHeaderTest, WriteHeaderFailedWrite)
{
    // Only where /dev/full exists: writes to it always fail with "No space left on device".
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    RGL_Key_info key;
    const int flag[3] = {0, 0, 0};
    // The link named full.hdr is opened as the header itself, so the write goes to /dev/full.
    std::filesystem::create_symlink("/dev/full", Path("full.hdr"));
    ::testing::internal::CaptureStdout();
    // The buffered write only fails when the file is flushed and closed.
    EXPECT_EQ(RGL_write_header(Path("full.hdr").c_str(), &key, "", flag), 406);
    EXPECT_THAT(::testing::internal::GetCapturedStdout(),
                AllOf(HasSubstr(Path("full.hdr")), HasSubstr("No space left on device")));
}

TEST(AnalyzeNames, ClipSuffix)
{
    struct Case
    {
        const char* in;
        const char* out;
    };
    // Only a lowercase .img or .hdr at the end of the last path part is removed, and only when a
    // name precedes it; .nii, .img.gz, upper case, a directory named a.img and bare ".img" or
    // "a/.hdr" are kept.
    const Case cases[] = {
        {"a/b.img", "a/b"},     {"a/b.hdr", "a/b"},
        {"a/b.nii", "a/b.nii"}, {"a/b.img.gz", "a/b.img.gz"},
        {"a.img/b", "a.img/b"}, {"a/.hdr", "a/.hdr"},
        {"a/b.IMG", "a/b.IMG"}, {"b.img", "b"},
        {".img", ".img"},       {"", ""},
    };
    for (const Case& c : cases) {
        std::string buffer = c.in;
        RGL_clip_suffix(buffer.data());
        EXPECT_STREQ(buffer.c_str(), c.out) << c.in;
    }
}

TEST(AnalyzeBytes, SwapBytes)
{
    // The second argument counts 2-byte steps in each unit and the third counts units: (2, 1)
    // reverses one 4-byte unit and (1, 2) swaps each of two byte pairs.
    unsigned char four[4] = {1, 2, 3, 4};
    RGL_swapbytes(four, 2, 1);
    EXPECT_THAT(four, ::testing::ElementsAre(4, 3, 2, 1));
    unsigned char pairs[4] = {1, 2, 3, 4};
    RGL_swapbytes(pairs, 1, 2);
    EXPECT_THAT(pairs, ::testing::ElementsAre(2, 1, 4, 3));
    unsigned char eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    RGL_swapbytes(eight, 4, 1);
    EXPECT_THAT(eight, ::testing::ElementsAre(8, 7, 6, 5, 4, 3, 2, 1));
}

TEST(AnalyzeBytes, SwapAnalyzeHeader)
{
    RGL_hdr hdr{};
    hdr.sizeof_hdr = 347;
    // -1 when sizeof_hdr is 348 in neither byte order; 347 is neither order's 348.
    EXPECT_EQ(swapanalyzehdr(&hdr), -1);
    hdr.sizeof_hdr = 348;
    hdr.glmax = 0x01020304;
    // 0 when sizeof_hdr is already 348: the header is left untouched.
    EXPECT_EQ(swapanalyzehdr(&hdr), 0);
    EXPECT_EQ(hdr.glmax, 0x01020304);
    RGL_swapbytes(&hdr.sizeof_hdr, 2, 1);
    hdr.regular = 'r';
    hdr.x_dim = 0x0100;  // 1 in the other order
    // 1 when sizeof_hdr reads 348 only after reversal: every multi-byte field is then swapped, so
    // x_dim 0x0100 becomes 1 and glmax's bytes reverse, while the one-byte field regular keeps
    // 'r'.
    EXPECT_EQ(swapanalyzehdr(&hdr), 1);
    EXPECT_EQ(hdr.sizeof_hdr, 348);
    EXPECT_EQ(hdr.x_dim, 1);
    EXPECT_EQ(hdr.glmax, 0x04030201);
    EXPECT_EQ(hdr.regular, 'r');
}

TEST_F(AnalyzeHeaderTest, ProbeOpenAndClose)
{
    WriteBytes(Path("f"), Bytes(3, 7));
    // The probe returns 0 for an existing file and 114 for a missing one, the same code
    // RGL_open_header reports.
    EXPECT_EQ(RGL_fprobr(Path("f").c_str()), 0);
    EXPECT_EQ(RGL_fprobr(Path("missing").c_str()), 114);

    int compressed = 5;
    int code = -1;
    EXPECT_EQ(RGL_fopen_decompress(Path("missing").c_str(), &compressed, &code), nullptr);
    // The compressed flag is reset to 0 even when opening fails.
    EXPECT_EQ(compressed, 0);
    EXPECT_EQ(code, 114);
    FILE* file = RGL_fopen_decompress(Path("f").c_str(), &compressed, &code);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(code, 0);

    ::testing::internal::CaptureStdout();
    // The second argument must match how the file was opened; 1 on a plain file returns 200 and
    // prints a coding error line to standard output, after which the same pointer is closed with
    // 0.
    EXPECT_EQ(RGL_fclose_decompress(file, 1), 200);
    EXPECT_THAT(::testing::internal::GetCapturedStdout(),
                MatchesRegex("img/fclose_decompress: [0-9]+: Coding error\n"));
    EXPECT_EQ(RGL_fclose_decompress(file, 0), 0);
}

}  // namespace

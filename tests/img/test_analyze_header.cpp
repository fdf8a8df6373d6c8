// Analyze 7.5 header routines: open/check/close, write, names, probes and byte swapping.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "img/AnalyzeHeader.h"
#include "tests/img/ImgTestSupport.h"

namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using namespace imgtest;

// The outcome of RGL_open_header followed by RGL_close_header.
struct Opened
{
    RGL_Error code = -1;
    RGL_Key_info key;
    int flag[3] = {-9, -9, -9};
    bool headerOpen = false;
    std::string output;
};

Opened OpenAndClose(const std::string& name)
{
    Opened o;
    RGL_Fptrs pair;
    ::testing::internal::CaptureStdout();
    RGL_open_header(name.c_str(), &pair, &o.key, o.flag);
    o.output = ::testing::internal::GetCapturedStdout();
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
    const int flag[3] = {0, 65535, 1};
    ASSERT_EQ(RGL_write_header(Path("brain.img").c_str(), &key, "brain", flag), 0);

    HeaderFields f;
    f.dims[0] = 181;
    f.dims[1] = 217;
    f.dims[2] = 181;
    Bytes expected = BuildHeader(f);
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
    const Opened o = OpenBytes(BuildHeader(f, true));
    EXPECT_EQ(o.code, 0);
    EXPECT_EQ(o.key.bits, 16u);
    EXPECT_EQ(o.key.x_dim, 181u);
    EXPECT_EQ(o.key.z_dim, 180u);
    EXPECT_EQ(o.key.z_size, 2.5);
    EXPECT_THAT(o.flag, ::testing::ElementsAre(3, 4000, 1));
}

TEST_F(AnalyzeHeaderTest, NumberedErrors)
{
    struct Case
    {
        const char* what;
        HeaderFields fields;
        RGL_Error code;
        const char* message;  // regular expression for the whole output
    };
    HeaderFields badLength;
    badLength.sizeofHdr = 347;
    HeaderFields negativeDim;
    negativeDim.dims[0] = -181;
    HeaderFields zeroDim;
    zeroDim.dims[2] = 0;
    HeaderFields negativeSize;
    negativeSize.pixdim[2] = -2.0f;
    HeaderFields both = negativeSize;
    both.dims[1] = -1;
    HeaderFields bits32;
    bits32.bitpix = 32;
    HeaderFields bits1;
    bits1.bitpix = 1;
    HeaderFields belowMin;
    belowMin.glmax = -1;
    HeaderFields outOfRange;
    outOfRange.glmin = -5;
    outOfRange.glmax = -40000;
    HeaderFields eightBit = outOfRange;
    eightBit.bitpix = 8;
    HeaderFields eightBitBelow = belowMin;
    eightBitBelow.bitpix = 8;
    const std::string name = "[^\n]*/h\\.hdr";
    const std::string prefix = "img/open_header: [0-9]+: ";
    const Case cases[] = {
        {"sizeof_hdr 347", badLength, 206, "invalid header for file "},
        {"dim[1] -181", negativeDim, 205,
         "invalid dimensions less than or equal to zero in header file "},
        {"dim[3] 0", zeroDim, 205, "invalid dimensions less than or equal to zero in header file "},
        {"pixdim[3] -2", negativeSize, 208,
         "invalid voxel sizes less than or equal to zero in header file "},
        {"bitpix 32", bits32, 204, "cannot read 32 bit/pixel data from file "},
        {"glmax -1", belowMin, 207, "global maximum is <= global minimum in header file "},
        {"glmax -40000", outOfRange, 207,
         "global maximum is out of possible range in header file "},
    };
    for (const Case& c : cases) {
        const Opened o = OpenBytes(BuildHeader(c.fields));
        EXPECT_EQ(o.code, c.code) << c.what;
        EXPECT_THAT(o.output, MatchesRegex(prefix + c.message + name + "\n")) << c.what;
    }
    for (const HeaderFields& accepted : {bits1, eightBit, eightBitBelow}) {
        const Opened o = OpenBytes(BuildHeader(accepted));
        EXPECT_EQ(o.code, 0);
        EXPECT_EQ(o.output, "");
    }

    // Absolute values are kept; the last warning raised stays.
    Opened o = OpenBytes(BuildHeader(negativeDim));
    EXPECT_EQ(o.key.x_dim, 181u);
    EXPECT_TRUE(o.headerOpen);
    o = OpenBytes(BuildHeader(zeroDim));
    EXPECT_EQ(o.key.z_dim, 0u);
    o = OpenBytes(BuildHeader(negativeSize));
    EXPECT_EQ(o.key.z_size, 2.0);
    o = OpenBytes(BuildHeader(both));
    EXPECT_EQ(o.code, 208);
    EXPECT_EQ(o.key.y_dim, 1u);
    EXPECT_THAT(o.output, HasSubstr("invalid dimensions"));
    // bitpix 32 ends the reading with the key filled and the header closed.
    o = OpenBytes(BuildHeader(bits32));
    EXPECT_EQ(o.key.bits, 32u);
    EXPECT_EQ(o.key.x_dim, 4u);
    EXPECT_FALSE(o.headerOpen);
    EXPECT_EQ(o.flag[0], -9);  // glmin and glmax are not reached
    EXPECT_EQ(o.flag[2], 0);
}

TEST_F(AnalyzeHeaderTest, HeaderFileOfWrongLength)
{
    Bytes header = BuildHeader(HeaderFields());
    header.push_back(0);
    Opened o = OpenBytes(header);
    EXPECT_EQ(o.code, 211);
    EXPECT_FALSE(o.headerOpen);
    EXPECT_THAT(
        o.output,
        MatchesRegex(
            "img/open_header: [0-9]+: more data than expected was found in file [^\n]*h\\.hdr\n"));

    header.resize(347);
    o = OpenBytes(header);
    EXPECT_EQ(o.code, 211);
    EXPECT_THAT(
        o.output,
        MatchesRegex("img/open_header: [0-9]+: failed to read data from file [^\n]*h\\.hdr\n"));
}

TEST_F(AnalyzeHeaderTest, MissingHeader)
{
    const Opened o = OpenAndClose(Path("none.img"));
    EXPECT_EQ(o.code, 114);
    EXPECT_FALSE(o.headerOpen);
    EXPECT_THAT(
        o.output,
        MatchesRegex("img/open_header: [0-9]+: unable to open input file [^\n]*/none\\.hdr\n"));
}

TEST_F(AnalyzeHeaderTest, WriteHeaderNamesAndComment)
{
    RGL_Key_info key;
    key.bits = 8;
    key.x_dim = 70000;  // stored as its low 16 bits
    key.y_dim = 2;
    key.z_dim = 3;
    key.x_size = 0.5;
    key.y_size = 1.5;
    key.z_size = 3.0;
    const int flag[3] = {-2, 300, 0};
    const std::string comment(100, 'c');
    ASSERT_EQ(RGL_write_header(Path("out.img").c_str(), &key, comment.c_str(), flag), 0);
    ASSERT_EQ(RGL_write_header(Path("named.hdr").c_str(), &key, "", flag), 0);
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
    EXPECT_EQ(Get<int32_t>(b, 140), 300);
    EXPECT_EQ(Get<int32_t>(b, 144), -2);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[148])), std::string(79, 'c'));
    EXPECT_EQ(b[148 + 79], 0);

    struct BitsCase
    {
        unsigned bits;
        int16_t datatype;
    };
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
    EXPECT_EQ(RGL_write_header(Path("no/such.img").c_str(), &key, "", flag), 416);
    EXPECT_THAT(
        ::testing::internal::GetCapturedStdout(),
        MatchesRegex(
            "img/write_header: [0-9]+: cannot open file [^\n]*/no/such\\.hdr for output\n"));
}

TEST_F(AnalyzeHeaderTest, WriteHeaderFailedWrite)
{
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    RGL_Key_info key;
    const int flag[3] = {0, 0, 0};
    std::filesystem::create_symlink("/dev/full", Path("full.hdr"));
    ::testing::internal::CaptureStdout();
    // The buffered write only fails when the file is closed.
    EXPECT_EQ(RGL_write_header(Path("full.hdr").c_str(), &key, "", flag), 406);
    EXPECT_THAT(
        ::testing::internal::GetCapturedStdout(),
        MatchesRegex("img/write_header: [0-9]+: failed to close header file [^\n]*/full\\.hdr\n"));
}

TEST(AnalyzeNames, ClipSuffix)
{
    struct Case
    {
        const char* in;
        const char* out;
    };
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
    EXPECT_EQ(swapanalyzehdr(&hdr), -1);
    hdr.sizeof_hdr = 348;
    hdr.glmax = 0x01020304;
    EXPECT_EQ(swapanalyzehdr(&hdr), 0);
    EXPECT_EQ(hdr.glmax, 0x01020304);
    RGL_swapbytes(&hdr.sizeof_hdr, 2, 1);
    hdr.regular = 'r';
    hdr.x_dim = 0x0100;  // 1 in the other order
    EXPECT_EQ(swapanalyzehdr(&hdr), 1);
    EXPECT_EQ(hdr.sizeof_hdr, 348);
    EXPECT_EQ(hdr.x_dim, 1);
    EXPECT_EQ(hdr.glmax, 0x04030201);
    EXPECT_EQ(hdr.regular, 'r');
}

TEST_F(AnalyzeHeaderTest, ProbeOpenAndClose)
{
    WriteBytes(Path("f"), Bytes(3, 7));
    EXPECT_EQ(RGL_fprobr(Path("f").c_str()), 0);
    EXPECT_EQ(RGL_fprobr(Path("missing").c_str()), 114);

    int compressed = 5;
    int code = -1;
    EXPECT_EQ(RGL_fopen_decompress(Path("missing").c_str(), &compressed, &code), nullptr);
    EXPECT_EQ(compressed, 0);
    EXPECT_EQ(code, 114);
    FILE* file = RGL_fopen_decompress(Path("f").c_str(), &compressed, &code);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(code, 0);

    ::testing::internal::CaptureStdout();
    EXPECT_EQ(RGL_fclose_decompress(file, 1), 200);
    EXPECT_THAT(::testing::internal::GetCapturedStdout(),
                MatchesRegex("img/fclose_decompress: [0-9]+: Coding error\n"));
    EXPECT_EQ(RGL_fclose_decompress(file, 0), 0);
}

}  // namespace

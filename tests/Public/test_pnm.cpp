// PNM reading and writing of the raster: byte-exact fixtures, the header rules, refused files,
// round trips and files of an independent writer and reader (the netpbm tools).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "Public/mcRaster.h"
#include "tests/Public/RasterTestSupport.h"

namespace {

using raster_test::Bytes;
using raster_test::BytesOf;
using raster_test::ReadBytes;
using raster_test::WriteBytes;

class Pnm : public testsupport::ScratchDirTest
{};

// Two rows by three columns, filled in linear order. The written header "3 2" shows width
// (columns) first, then height (rows). Later tests use the last pixel, 255, as a marker that a
// raster was left as it was.
Raster<unsigned char> SmallBytes()
{
    Raster<unsigned char> r(2, 3);
    const unsigned char values[6] = {0, 1, 2, 3, 4, 255};
    for (int k = 0; k < 6; ++k)
        r(k) = values[k];
    return r;
}

// The header is text and the pixel data is raw bytes appended after it.
Bytes Concat(const std::string& header, const Bytes& data)
{
    Bytes out = BytesOf(header);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// Loads a file, returning what went to the standard error stream.
template <class T>
std::string LoadCapturing(Raster<T>& r, const std::string& path)
{
    // Read failures are reported on standard error. Write failures go to standard output, as
    // WriteFailuresAreReported checks.
    testing::internal::CaptureStderr();
    r.LoadPpmPGm(path.c_str());
    return testing::internal::GetCapturedStderr();
}

TEST_F(Pnm, WritesPlainGreyExactly)
{
    Raster<unsigned char> r = SmallBytes();
    ASSERT_TRUE(r.SavePpmPGm(Path("a.pgm").c_str(), 2));
    // Plain values are separated by one space each, with a trailing space and no final newline.
    EXPECT_EQ(ReadBytes(Path("a.pgm")), BytesOf("P2\n3 2\n255\n0 1 2 3 4 255 "));
}

TEST_F(Pnm, WritesPlainColourExactly)
{
    Raster<unsigned char> r = SmallBytes();
    ASSERT_TRUE(r.SavePpmPGm(Path("a.ppm").c_str(), 3));
    // In a colour file, each grey value is written three times, as red, green and blue.
    EXPECT_EQ(ReadBytes(Path("a.ppm")),
              BytesOf("P3\n3 2\n255\n0 0 0 1 1 1 2 2 2 3 3 3 4 4 4 255 255 255 "));
}

TEST_F(Pnm, WritesRawGreyAndColourExactly)
{
    Raster<unsigned char> r = SmallBytes();
    ASSERT_TRUE(r.SavePpmPGm(Path("a.pgm").c_str(), 5));
    EXPECT_EQ(ReadBytes(Path("a.pgm")), Concat("P5\n3 2\n255\n", {0, 1, 2, 3, 4, 255}));
    ASSERT_TRUE(r.SavePpmPGm(Path("a.ppm").c_str(), 6));
    EXPECT_EQ(ReadBytes(Path("a.ppm")), Concat("P6\n3 2\n255\n", {0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3,
                                                                  3, 4, 4, 4, 255, 255, 255}));
}

// In raw files, each value is stored as its integer part cut to the low 8 bits: -1.0 becomes 0xFF,
// 256.7 becomes 256 and so 0x00, and the int 300 becomes 300 - 256 = 44 = 0x2C. Plain files keep
// the integer part unchanged ("-1 256"), even though the maximum still says 255.
TEST_F(Pnm, WritesIntegerPartOfOtherTypes)
{
    Raster<double> real(1, 2);
    real(0) = -1.0;
    real(1) = 256.7;
    ASSERT_TRUE(real.SavePpmPGm(Path("d5").c_str(), 5));
    EXPECT_EQ(ReadBytes(Path("d5")), Concat("P5\n2 1\n255\n", {0xFF, 0x00}));
    ASSERT_TRUE(real.SavePpmPGm(Path("d2").c_str(), 2));
    EXPECT_EQ(ReadBytes(Path("d2")), BytesOf("P2\n2 1\n255\n-1 256 "));

    Raster<int> ints(1, 1);
    ints(0) = 300;
    ASSERT_TRUE(ints.SavePpmPGm(Path("i5").c_str(), 5));
    EXPECT_EQ(ReadBytes(Path("i5")), Concat("P5\n1 1\n255\n", {0x2C}));
}

TEST_F(Pnm, UnknownTypeWritesNothing)
{
    Raster<unsigned char> r = SmallBytes();
    testing::internal::CaptureStderr();
    // Only the types 2, 3, 5 and 6 are written. Type 4 prints a message on standard error and does
    // not create the file.
    EXPECT_FALSE(r.SavePpmPGm(Path("x.pnm").c_str(), 4));
    EXPECT_NE(testing::internal::GetCapturedStderr(), "");
    std::error_code ec;
    EXPECT_FALSE(std::filesystem::exists(Path("x.pnm"), ec));
}

TEST_F(Pnm, WriteFailuresAreReported)
{
    Raster<unsigned char> r = SmallBytes();
    testing::internal::CaptureStdout();
    EXPECT_FALSE(r.SavePpmPGm(Path("missing/dir/a.pgm").c_str(), 5));
    std::string printed = testing::internal::GetCapturedStdout();
    // The printed message holds both the path and the system's error text.
    EXPECT_NE(printed.find(Path("missing/dir/a.pgm")), std::string::npos) << printed;
    EXPECT_NE(printed.find("No such file or directory"), std::string::npos) << printed;
    std::error_code ec;
    if (std::filesystem::status("/dev/full", ec).type() != std::filesystem::file_type::character)
        GTEST_SKIP() << "no /dev/full device";
    testing::internal::CaptureStdout();
    // A write to this device fails for lack of space, which shows that write errors are caught
    // after the file was opened.
    EXPECT_FALSE(r.SavePpmPGm("/dev/full", 5));
    printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("/dev/full: No space left on device"), std::string::npos) << printed;
    // The device is not a half-written file: it stays.
    EXPECT_EQ(std::filesystem::status("/dev/full", ec).type(),
              std::filesystem::file_type::character);
}

// Runs in a child process: a file-size limit of 10 bytes makes the write fail after the file
// was created; the half-written file must be gone and a directory path must stay.
void WriteBeyondSizeLimit(const std::string& path, const std::string& directory)
{
    // Ignoring SIGXFSZ makes an over-limit write fail with an error instead of killing the child.
    signal(SIGXFSZ, SIG_IGN);
    // The soft and hard limits are both 10 bytes. The header "P5\n20 20\n255\n" alone is 13 bytes,
    // so the write fails inside the header.
    rlimit limit{10, 10};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
        std::exit(2);
    Raster<unsigned char> r(20, 20);
    r.InitValue(1);
    std::error_code ec;
    const bool refused = !r.SavePpmPGm(path.c_str(), 5);
    const bool gone = !std::filesystem::exists(path, ec);
    // Writing to a directory must fail, and the failure must not remove the directory.
    const bool directoryKept =
        !r.SavePpmPGm(directory.c_str(), 5) && std::filesystem::is_directory(directory, ec);
    std::exit(refused && gone && directoryKept ? 0 : 1);
}

TEST_F(Pnm, FailedWriteRemovesHalfWrittenFile)
{
    std::filesystem::create_directory(Path("sub"));
    // The child's own error output is under the same size limit, so only its status is read.
    EXPECT_EXIT(WriteBeyondSizeLimit(Path("big.pgm"), Path("sub")), testing::ExitedWithCode(0), "");
}

TEST(PnmDeathTest, EmptyRasterIsNotWritten)
{
    Raster<unsigned char> empty;
    // The pattern matches the assertion text "size()>0", with the parentheses escaped for the
    // regular expression.
    EXPECT_DEATH(empty.SavePpmPGm("/tmp/never_written.pgm", 5), "size\\(\\)>0");
}

TEST_F(Pnm, ReadsColourAsIntegerMean)
{
    // Header "2 1" gives one row of two pixels. Each colour pixel is read as the integer mean of
    // its three samples: (10+20+31)/3 = 61/3 = 20 and (1+1+2)/3 = 1. The plain file below gives
    // 62/3 = 20 and 22/3 = 7.
    WriteBytes(Path("c6"), Concat("P6\n2 1\n255\n", {10, 20, 31, 1, 1, 2}));
    Raster<int> r;
    r.LoadPpmPGm(Path("c6").c_str());
    ASSERT_EQ(r.rows(), 1);
    ASSERT_EQ(r.cols(), 2);
    EXPECT_EQ(r(0), 20);
    EXPECT_EQ(r(1), 1);

    WriteBytes(Path("c3"), BytesOf("P3\n1 2\n255\n10 20 32\n 7 7 8"));
    r.LoadPpmPGm(Path("c3").c_str());
    ASSERT_EQ(r.rows(), 2);
    ASSERT_EQ(r.cols(), 1);
    EXPECT_EQ(r(0), 20);
    EXPECT_EQ(r(1), 7);
}

TEST_F(Pnm, ReadsPlainGreyValuesAsTheyStand)
{
    // Plain grey values are not clipped to the maximum: -5 and 300 are read as they are. Tabs and
    // newlines both separate values.
    WriteBytes(Path("g2"), BytesOf("P2\n3 1\n255\n-5 300\t\n7\n"));
    Raster<int> ints;
    ints.LoadPpmPGm(Path("g2").c_str());
    ASSERT_EQ(ints.size(), 3);
    EXPECT_EQ(ints(0), -5);
    EXPECT_EQ(ints(1), 300);
    EXPECT_EQ(ints(2), 7);
    Raster<unsigned char> bytes;
    bytes.LoadPpmPGm(Path("g2").c_str());
    EXPECT_EQ(bytes(1), 44);  // stored as the pixel type: low 8 bits
}

TEST_F(Pnm, RawSamplesAreBytesWhateverTheMaximum)
{
    // Even with a maximum of 1023, each raw sample is read as one byte, so four pixels take four
    // bytes.
    WriteBytes(Path("m"), Concat("P5\n2 2\n1023\n", {1, 2, 3, 250}));
    Raster<double> r;
    r.LoadPpmPGm(Path("m").c_str());
    ASSERT_EQ(r.size(), 4);
    EXPECT_EQ(r(0), 1.0);
    EXPECT_EQ(r(3), 250.0);
}

TEST_F(Pnm, HeaderCommentsAndSeparators)
{
    // A comment line right after the first line; the rest of the maximum's line is skipped.
    WriteBytes(Path("c"), Concat("P5\n# made by hand\n2 1 255 trailing words\n", {9, 8}));
    Raster<unsigned char> r;
    EXPECT_EQ(LoadCapturing(r, Path("c")), "");
    ASSERT_EQ(r.size(), 2);
    EXPECT_EQ(r(0), 9);
    EXPECT_EQ(r(1), 8);
    // Width, height and maximum value over several lines.
    WriteBytes(Path("l"), Concat("P5\n2\n1\n255\n", {4, 5}));
    EXPECT_EQ(LoadCapturing(r, Path("l")), "");
    EXPECT_EQ(r(1), 5);
    // Line ends with carriage returns.
    WriteBytes(Path("crlf"), BytesOf("P2\r\n2 1\r\n255\r\n6 7\r\n"));
    EXPECT_EQ(LoadCapturing(r, Path("crlf")), "");
    EXPECT_EQ(r(0), 6);
    EXPECT_EQ(r(1), 7);
}

TEST_F(Pnm, ReadingIntoSameSizeKeepsBuffer)
{
    Raster<unsigned char> r(1, 2);
    r.InitValue(77);
    // Reading a file of the same size must reuse the existing pixel storage, so the address of the
    // first pixel stays the same.
    unsigned char* before = &r(0);
    WriteBytes(Path("s"), Concat("P5\n2 1\n255\n", {1, 2}));
    r.LoadPpmPGm(Path("s").c_str());
    EXPECT_EQ(&r(0), before);
    EXPECT_EQ(r(0), 1);
    EXPECT_EQ(r(1), 2);
}

TEST_F(Pnm, UnopenableFileLeavesRasterAsItWas)
{
    Raster<unsigned char> r = SmallBytes();
    const std::string path = Path("nothing.pgm");
    EXPECT_EQ(LoadCapturing(r, path), "Fail to open input file " + path + " in ppm::read()\n");
    ASSERT_EQ(r.rows(), 2);
    EXPECT_EQ(r(5), 255);
}

// Files the reader refuses: a message, and the raster keeps its size and pixels.
TEST_F(Pnm, MalformedFilesAreRefused)
{
    // A header on a single line and a comment of more than 80 characters are both refused. 65536 x
    // 65536 is 2^32 pixels, which does not fit in 32 bits. 40000 x 40000 is 1.6e9 bytes with only
    // three present. A negative sample is refused in a plain colour file but read as it stands in
    // a plain grey file.
    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"empty file", {}},
        {"header ends before the numbers", BytesOf("P5\n3 2")},
        {"header ends after the first line", BytesOf("P5\n")},
        {"one line of 10 characters", Concat("P5 2 1 255\n", {1, 2})},
        {"comment after the width", Concat("P5\n2 # two\n1\n255\n", {1, 2})},
        {"comment longer than 80 characters",
         Concat("P5\n#" + std::string(80, 'x') + "\n2 1\n255\n", {1, 2})},
        {"bitmap type", Concat("P4\n8 1\n", {0xFF})},
        {"no type digit", Concat("PX\n2 1\n255\n", {1, 2})},
        {"zero width", BytesOf("P5\n0 1\n255\n")},
        {"negative height", Concat("P5\n2 -1\n255\n", {1, 2})},
        {"zero maximum", Concat("P5\n2 1\n0\n", {1, 2})},
        {"maximum above 65535", Concat("P5\n2 1\n65536\n", {1, 2})},
        {"raw data too short", Concat("P5\n3 2\n255\n", {1, 2, 3, 4, 5})},
        {"raw colour data too short", Concat("P6\n2 1\n255\n", {1, 2, 3, 4, 5})},
        {"size beyond 32 bits", Concat("P5\n65536 65536\n255\n", {1})},
        {"huge size in a small file", Concat("P5\n40000 40000\n255\n", {1, 2, 3})},
        {"plain data too short", BytesOf("P2\n3 1\n255\n1 2")},
        {"plain data not numeric", BytesOf("P2\n2 1\n255\n1 x\n")},
        {"plain colour sample negative", BytesOf("P3\n1 1\n255\n1 -2 3\n")},
        {"plain sample beyond int", BytesOf("P2\n1 1\n255\n99999999999\n")},
    };
    for (const auto& [what, bytes] : cases) {
        WriteBytes(Path("bad"), bytes);
        // Each case starts from a fresh 2 x 3 raster, so the size checks and the 255 marker show
        // that this read left the raster untouched.
        Raster<unsigned char> r = SmallBytes();
        const std::string message = LoadCapturing(r, Path("bad"));
        EXPECT_NE(message.find("ppm::read()"), std::string::npos) << what;
        ASSERT_EQ(r.rows(), 2) << what;
        ASSERT_EQ(r.cols(), 3) << what;
        EXPECT_EQ(r(5), 255) << what;
    }
}

TEST_F(Pnm, RoundTripsEveryType)
{
    // Seven rows by five columns. (k*53) % 256 gives varied bytes, and every one of them must come
    // back exactly through all four types.
    Raster<unsigned char> r(7, 5);
    for (int32_t k = 0; k < r.size(); ++k)
        r(k) = static_cast<unsigned char>((k * 53) % 256);
    for (int type : {2, 3, 5, 6}) {
        const std::string path = Path("rt" + std::to_string(type));
        ASSERT_TRUE(r.SavePpmPGm(path.c_str(), type));
        Raster<unsigned char> back;
        back.LoadPpmPGm(path.c_str());
        ASSERT_EQ(back.rows(), 7) << type;
        ASSERT_EQ(back.cols(), 5) << type;
        for (int32_t k = 0; k < r.size(); ++k)
            EXPECT_EQ(back(k), r(k)) << type << " " << k;
    }
    // The plain type keeps values outside 0..255 in an int raster, where a raw type would keep
    // only the low 8 bits.
    Raster<int> wide(2, 2);
    wide(0) = -70000;
    wide(1) = 123456;
    wide(2) = 0;
    wide(3) = 255;
    ASSERT_TRUE(wide.SavePpmPGm(Path("wide").c_str(), 2));
    Raster<int> back;
    back.LoadPpmPGm(Path("wide").c_str());
    for (int32_t k = 0; k < 4; ++k)
        EXPECT_EQ(back(k), wide(k));
}

// The pixel values of a plain file, parsed here without the library's reader.
std::vector<int> PlainValues(const std::string& path, std::string& magic, int& width, int& height)
{
    // The header is read as whitespace-separated tokens, so a header comment would upset the
    // parse. The maximum is read and dropped. Reading the values stops at the first token that is
    // not a number.
    std::ifstream in(path);
    int maxValue = 0;
    in >> magic >> width >> height >> maxValue;
    std::vector<int> values;
    int v;
    while (in >> v)
        values.push_back(v);
    return values;
}

bool HaveNetpbm()
{
    for (const char* tool : {"pgmramp", "ppmmake", "pnmtoplainpnm"})
        if (!raster_test::HaveTool(tool))
            return false;
    return true;
}

TEST_F(Pnm, ReadsFilesOfTheNetpbmTools)
{
    if (!HaveNetpbm())
        GTEST_SKIP() << "the netpbm tools (pgmramp, ppmmake, pnmtoplainpnm) are not installed";
    // RunTool's last argument is the file the tool's output lands in, as the reads of that file
    // below show. The ramp is 9 wide and 4 high.
    ASSERT_TRUE(raster_test::RunTool({"pgmramp", "-diagonal", "9", "4"}, Path("ramp.pgm")));
    ASSERT_TRUE(raster_test::RunTool({"pnmtoplainpnm", Path("ramp.pgm")}, Path("ramp_plain.pgm")));
    std::string magic;
    int width = 0, height = 0;
    const std::vector<int> expected = PlainValues(Path("ramp_plain.pgm"), magic, width, height);
    ASSERT_EQ(magic, "P2");
    ASSERT_EQ(width, 9);
    ASSERT_EQ(height, 4);
    // 9 x 4 = 36 values, one per pixel in linear order, which the raw and plain files must both
    // match.
    ASSERT_EQ(expected.size(), 36u);
    for (const char* file : {"ramp.pgm", "ramp_plain.pgm"}) {
        Raster<int> r;
        EXPECT_EQ(LoadCapturing(r, Path(file)), "") << file;
        ASSERT_EQ(r.rows(), 4) << file;
        ASSERT_EQ(r.cols(), 9) << file;
        for (int32_t k = 0; k < r.size(); ++k)
            EXPECT_EQ(r(k), expected[k]) << file << " " << k;
    }

    ASSERT_TRUE(raster_test::RunTool({"ppmmake", "rgb:0a/14/1f", "5", "3"}, Path("flat.ppm")));
    ASSERT_TRUE(raster_test::RunTool({"pnmtoplainpnm", Path("flat.ppm")}, Path("flat_plain.ppm")));
    for (const char* file : {"flat.ppm", "flat_plain.ppm"}) {
        Raster<unsigned char> r;
        EXPECT_EQ(LoadCapturing(r, Path(file)), "") << file;
        ASSERT_EQ(r.rows(), 3) << file;
        ASSERT_EQ(r.cols(), 5) << file;
        for (int32_t k = 0; k < r.size(); ++k)
            EXPECT_EQ(r(k), (10 + 20 + 31) / 3) << file;
    }
}

TEST_F(Pnm, WrittenFilesReadByNetpbm)
{
    if (!HaveNetpbm())
        GTEST_SKIP() << "the netpbm tools (pgmramp, ppmmake, pnmtoplainpnm) are not installed";
    // Three rows by four columns. The values 3, 23, ... 223 all fit in a byte.
    Raster<unsigned char> r(3, 4);
    for (int32_t k = 0; k < r.size(); ++k)
        r(k) = static_cast<unsigned char>(20 * k + 3);
    for (int type : {2, 3, 5, 6}) {
        const std::string path = Path("ours" + std::to_string(type));
        ASSERT_TRUE(r.SavePpmPGm(path.c_str(), type));
        ASSERT_TRUE(raster_test::RunTool({"pnmtoplainpnm", path}, path + ".plain")) << type;
        std::string magic;
        int width = 0, height = 0;
        const std::vector<int> values = PlainValues(path + ".plain", magic, width, height);
        const bool colour = type == 3 || type == 6;
        EXPECT_EQ(magic, colour ? "P3" : "P2");
        EXPECT_EQ(width, 4);
        EXPECT_EQ(height, 3);
        // The tool keeps colour for types 3 and 6, so each pixel appears there as three equal
        // samples. Value i therefore belongs to pixel i / samples.
        const size_t samples = colour ? 3 : 1;
        ASSERT_EQ(values.size(), 12 * samples) << type;
        for (size_t i = 0; i < values.size(); ++i)
            EXPECT_EQ(values[i], r(static_cast<int32_t>(i / samples))) << type << " " << i;
    }
}

}  // namespace

// Analyze volumes and the ".3dm"/Analyze dispatch, checked against nibabel in both byte orders.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "img/AnalyzeHeader.h"
#include "img/ImgIO.h"
#include "tests/img/ImgTestSupport.h"
#include "tests/support/FailedWrites.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using namespace imgtest;

// Flattens a volume in z, y, x order with x fastest, as long. This lets short and unsigned char
// volumes compare against the same expected vectors and against nibabel's data.
template <class T>
std::vector<long> Values(const HeapMatrix3D<T>& v)
{
    std::vector<long> out;
    for (int z = 0; z < v.Depth(); ++z)
        for (int y = 0; y < v.Height(); ++y)
            for (int x = 0; x < v.Width(); ++x)
                out.push_back(static_cast<long>(v.Data(z, y, x)));
    return out;
}

// A 2 x 3 x 4 volume (Depth x Height x Width) of element i = 7 * i.
template <class T>
HeapMatrix3D<T> SmallVolume()
{
    HeapMatrix3D<T> v;
    v.SetDimension(2, 3, 4);
    int i = 0;
    for (int z = 0; z < 2; ++z)
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x)
                v(z, y, x) = static_cast<T>(7 * i++);
    return v;
}

Bytes Image16(const std::vector<uint16_t>& values)
{
    Bytes b(values.size() * 2);
    for (size_t i = 0; i < values.size(); ++i)
        Put<uint16_t>(b, 2 * i, values[i]);
    return b;
}

// WritePair defaults to datatype 4, little-endian order and glmax 32767, the signed 16-bit case;
// tests change these to reach the unsigned and big-endian paths.
class ImgIOTest : public TempDirTest
{
protected:
    // Writes a pair by hand: header of dims x, y, z, bits and datatype, image bytes as given.
    void WritePair(const std::string& base, int16_t x, int16_t y, int16_t z, int16_t bits,
                   const Bytes& image, int16_t datatype = 4, bool bigEndian = false,
                   int32_t glmax = 32767)
    {
        HeaderFields f;
        f.glmax = glmax;
        f.dims[0] = x;
        f.dims[1] = y;
        f.dims[2] = z;
        f.bitpix = bits;
        f.datatype = datatype;
        WriteBytes(Path(base + ".hdr"), BuildHeader(f, bigEndian));
        WriteBytes(Path(base + ".img"), image);
    }

    // Loads through Load3dDataFile, capturing what it prints.
    bool Load(const std::string& name, HeapMatrix3D<short>& v, std::string* output = nullptr)
    {
        // The reader's refusals and warnings are on standard error.
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        const bool loaded = Load3dDataFile(Path(name).c_str(), v);
        // Both streams are joined, standard output first, so an exact expected message also shows
        // that nothing else was printed on either stream.
        const std::string printed =
            ::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr();
        if (output)
            *output = printed;
        return loaded;
    }
};

// Saving with an .img ending writes a pair whose header must equal BuildHeader's defaults byte for
// byte, apart from the description, and whose voxels nibabel and both pair names read back.
TEST_F(ImgIOTest, SavedPairIsByteExactAndReadByNibabel)
{
    HeapMatrix3D<short> v = SmallVolume<short>();
    // Index 23, set to the 16-bit maximum, lands at byte 46, and index 2 keeps 7 * 2 = 14 at byte
    // 4, as checked below.
    v(1, 2, 3) = 32767;
    v(0, 0, 1) = 0;
    ASSERT_TRUE(Save3dDataFile(Path("x.img").c_str(), v));

    HeaderFields f;  // dims x, y, z = 4, 3, 2; 16 bits; 1 mm; glmin 0, glmax 65535
    Bytes header = BuildHeader(f);
    const std::string description = Path("x.a");
    // The expected header carries the output path with .a in place of its ending at byte 148, cut
    // to 79 characters.
    std::memcpy(&header[148], description.c_str(), std::min<size_t>(description.size(), 79));
    EXPECT_EQ(ReadBytes(Path("x.hdr")), header);
    const Bytes image = ReadBytes(Path("x.img"));
    ASSERT_EQ(image.size(), 48u);
    EXPECT_EQ(Get<int16_t>(image, 2 * 23), 32767);
    EXPECT_EQ(Get<int16_t>(image, 2 * 2), 14);

    const NibabelReport r = ReadWithNibabel(Path("x.hdr"));
    EXPECT_THAT(r.shape, ElementsAre(4, 3, 2, 1));  // dim[0] 4 with one time point
    EXPECT_THAT(r.zooms, ElementsAre(1.0, 1.0, 1.0));
    EXPECT_EQ(r.bitpix, 16);
    EXPECT_EQ(r.datatype, 4);
    EXPECT_EQ(r.glmin, 0);
    EXPECT_EQ(r.glmax, 65535);
    EXPECT_THAT(r.data, ElementsAreArray(Values(v)));

    HeapMatrix3D<short> back;
    ASSERT_TRUE(Load("x.img", back));
    EXPECT_EQ(back.Depth(), 2);
    EXPECT_EQ(back.Height(), 3);
    EXPECT_EQ(back.Width(), 4);
    EXPECT_EQ(Values(back), Values(v));
    HeapMatrix3D<short> viaHeader;
    // The same pair loads whether it is named by its image or by its header.
    ASSERT_TRUE(Load("x.hdr", viaHeader));
    EXPECT_EQ(Values(viaHeader), Values(v));
}

TEST_F(ImgIOTest, AFailedWriteKeepsTheEarlierPair)
{
    const HeapMatrix3D<short> v = SmallVolume<short>();  // an image of 48 bytes
    const auto pair = [&](const std::string& folder) {
        // A save counts as done only when SaveMatrix3DToImg returns 1.
        return SaveMatrix3DToImg((folder + "/x.img").c_str(), v) == 1;
    };
    testsupport::ExpectFailedWritesKeepEarlierFiles(
        Path("writers"),
        {{"image fails", {"x.img", "x.hdr"}, pair, 1},
         // The image is written whole; the header after it fails: neither may be put in place.
         {"header fails", {"x.img", "x.hdr"}, pair, 100},
         {"header alone", {"h.hdr"}, [](const std::string& folder) {
              RGL_Key_info key;
              const int flag[3] = {0, 0, 0};
              // RGL_write_header reports success with 0, unlike the pair writer's 1.
              return RGL_write_header((folder + "/h.hdr").c_str(), &key, "", flag) == 0;
          }}});
}

TEST_F(ImgIOTest, UnsignedCharVolumeIsStoredAs16Bit)
{
    HeapMatrix3D<unsigned char> v = SmallVolume<unsigned char>();
    v(0, 0, 0) = 255;
    ASSERT_TRUE(Save3dDataFile(Path("u.img").c_str(), v));
    // 24 voxels of 2 bytes each: 8-bit data is written 16 bits wide, so 255 survives as a positive
    // value.
    EXPECT_EQ(ReadBytes(Path("u.img")).size(), 48u);
    const NibabelReport r = ReadWithNibabel(Path("u.hdr"));
    EXPECT_EQ(r.bitpix, 16);
    EXPECT_THAT(r.data, ElementsAreArray(Values(v)));
}

// Pairs written by nibabel in either byte order, 8 and 16 bits.
class ImgIONibabelPairs : public ImgIOTest,
                          public ::testing::WithParamInterface<std::tuple<const char*, int>>
{};

// Each parameter writes a 5 x 3 x 2 pair through nibabel in one byte order and width. The pair is
// then read as labels, as intensities and through scanheader.
TEST_P(ImgIONibabelPairs, LoadWithTheirValues)
{
    const auto [order, bits] = GetParam();
    std::vector<std::string> args = {
        "write", Path("n.hdr"), order, std::to_string(bits), "5", "3", "2", "1.5", "2", "2.5"};
    std::vector<long> expected;
    for (int i = 0; i < 30; ++i) {
        // The 16-bit values run from -200 at i = 0 (every third i loses 200) up to 29 * 1021 =
        // 29609, all within short; the 8-bit ones are (i * 37) % 256.
        const long value = bits == 8 ? (i * 37) % 256 : i * 1021 - (i % 3 ? 0 : 200);
        expected.push_back(value);
        args.push_back(std::to_string(value));
    }
    ASSERT_TRUE(RunNibabel(args));  // signed 16-bit data (datatype 4) keep negative values

    HeapMatrix3D<short> v;
    ASSERT_TRUE(ReadLabelImgToMatrix3D(Path("n.img").c_str(), v));
    EXPECT_EQ(v.Depth(), 2);
    EXPECT_EQ(v.Height(), 3);
    EXPECT_EQ(v.Width(), 5);
    EXPECT_EQ(Values(v), expected);
    // As intensities, the same voxels measured from the lowest value (-200 in 16 bits).
    ASSERT_TRUE(Load("n.img", v));
    // As intensities, the volume is shifted so that its lowest value becomes 0. In 16 bits every
    // value gains 200; in 8 bits the lowest value is already 0 at i = 0.
    const long lowest = bits == 8 ? 0 : -200;
    for (long& value : expected)
        value -= lowest;
    EXPECT_EQ(Values(v), expected);

    int flag[3] = {0, 0, 0};
    ::testing::internal::CaptureStdout();
    const RGL_Key_info key = scanheader(Path("n.hdr").c_str(), flag);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    // The header's bits and voxel sizes come through, and flag[2] is 1 only for the big-endian
    // pairs.
    EXPECT_EQ(key.bits, static_cast<unsigned>(bits));
    EXPECT_EQ(key.x_size, 1.5);
    EXPECT_EQ(key.z_size, 2.5);
    EXPECT_EQ(flag[2], std::string(order) == ">" ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    BothOrders, ImgIONibabelPairs,
    ::testing::Combine(::testing::Values("<", ">"), ::testing::Values(8, 16)),
    [](const ::testing::TestParamInfo<ImgIONibabelPairs::ParamType>& testInfo) {
        // The generated test names run from LittleEndian8 to BigEndian16.
        const bool big = std::string(std::get<0>(testInfo.param)) == ">";
        return std::string(big ? "BigEndian" : "LittleEndian") +
               std::to_string(std::get<1>(testInfo.param));
    });

// The header's datatype (and an Analyze header's glmax for datatypes 4 and 0) says whether
// voxels are signed; unsigned 16-bit data above 32767 are
// halved as intensities and refused as labels, whose values must never change.
TEST_F(ImgIOTest, DatatypeDecidesSignAndLabelsAreNeverHalved)
{
    struct Case
    {
        const char* what;
        int16_t datatype;
        int16_t bits;
        std::vector<uint16_t> stored;   // 16-bit values, or bytes for 8 bits
        std::vector<long> read;         // as labels: the stored values
        std::vector<long> intensities;  // as intensities: measured from the lowest value
        bool labelsRefused;
        bool bigEndian;
        int32_t glmax = 32767;  // above 32767 with datatype 4: unsigned 16-bit data
    };
    // Intensities subtract the lowest label. For signed short, -25536 is the lowest, so 100
    // becomes 25636 and -1000 becomes 24536. Where the span exceeds 32767, the shifted values are
    // also halved: -20000, 20000 and 0 become 0, 20000 and 10000. Unsigned 16-bit data above 32767
    // is halved from 0 (40000 to 20000, 65534 to 32767), and for those rows the read column goes
    // unchecked because labels are refused.
    const Case cases[] = {
        {"signed short",
         4,
         16,
         {100, 40000, 65534, 64536},
         {100, -25536, -2, -1000},
         {25636, 0, 25534, 24536},
         false,
         false},
        {"signed short, other byte order", 4, 16, {64536, 5}, {-1000, 5}, {0, 1005}, false, true},
        {"signed short up to 32767", 4, 16, {0, 32767}, {0, 32767}, {0, 32767}, false, false},
        {"signed short spanning more than 32767",
         4,
         16,
         {45536, 20000, 0},
         {-20000, 20000, 0},
         {0, 20000, 10000},
         false,
         false},
        {"datatype 4 with glmax 65535 is unsigned",
         4,
         16,
         {100, 40000},
         {50, 20000},
         {50, 20000},
         true,
         false,
         65535},
        {"datatype 4 with glmax 65535 up to 32767",
         4,
         16,
         {7, 32767},
         {7, 32767},
         {7, 32767},
         false,
         false,
         65535},
        {"unsigned short above 32767",
         512,
         16,
         {100, 40000},
         {50, 20000},
         {50, 20000},
         true,
         false},
        {"unsigned short up to 32767",
         512,
         16,
         {74, 32767},
         {74, 32767},
         {74, 32767},
         false,
         false},
        // Datatype 0 (unknown) with 16 bits is read as datatype 4 is.
        {"unknown type, glmax up to 32767", 0, 16, {65534, 7}, {-2, 7}, {0, 9}, false, false},
        {"unknown type with glmax 65535",
         0,
         16,
         {65534, 7},
         {32767, 3},
         {32767, 3},
         true,
         false,
         65535},
        {"unsigned short, other byte order",
         512,
         16,
         {65535, 2},
         {32767, 1},
         {32767, 1},
         true,
         true},
        {"unsigned char", 2, 8, {200, 7}, {200, 7}, {200, 7}, false, false},
        {"signed char", 256, 8, {200, 7}, {-56, 7}, {0, 63}, false, false},
        {"unknown 8-bit type", 0, 8, {255, 0}, {255, 0}, {255, 0}, false, false},
    };
    for (const Case& c : cases) {
        Bytes image;
        for (uint16_t value : c.stored) {
            if (c.bits == 8) {
                image.push_back(static_cast<unsigned char>(value));
                continue;
            }
            // Each 16-bit value is split into its low and high bytes, high byte first for the
            // big-endian rows; the 8-bit rows store the low byte alone.
            const unsigned char low = static_cast<unsigned char>(value & 0xFF),
                                high = static_cast<unsigned char>(value >> 8);
            image.push_back(c.bigEndian ? high : low);
            image.push_back(c.bigEndian ? low : high);
        }
        WritePair("t", static_cast<int16_t>(c.stored.size()), 1, 1, c.bits, image, c.datatype,
                  c.bigEndian, c.glmax);
        HeapMatrix3D<short> intensities;
        ASSERT_TRUE(Load("t.img", intensities)) << c.what;
        EXPECT_EQ(Values(intensities), c.intensities) << c.what;

        // The labels start filled with 24 voxels, so a refusal must visibly empty the volume to
        // size 0 rather than merely leave it as it was.
        HeapMatrix3D<short> labels = SmallVolume<short>();
        ::testing::internal::CaptureStderr();
        const bool read = ReadLabelImgToMatrix3D(Path("t.img").c_str(), labels);
        const std::string output = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(read, !c.labelsRefused) << c.what;
        if (c.labelsRefused) {
            EXPECT_EQ(labels.size(), 0) << c.what;
            EXPECT_THAT(
                output,
                HasSubstr(Path("t.img") + " holds the unsigned 16-bit value " +
                          std::to_string(*std::max_element(c.stored.begin(), c.stored.end()))))
                << c.what;
            // Datatypes 4 and 0 are unsigned only by their glmax: the advice is to mend it.
            const bool byGlmax = c.datatype == 4 || c.datatype == 0;
            EXPECT_THAT(output, HasSubstr(byGlmax ? "set glmax in the header"
                                                  : "store the volume as signed 16-bit"))
                << c.what;
        } else {
            // An accepted label read prints nothing to standard error.
            EXPECT_EQ(output, "") << c.what;
            EXPECT_EQ(Values(labels), c.read) << c.what;
        }
    }
}

// A volume of this program's own writer (signed 16-bit) reads back whatever its values as
// labels; as intensities, a volume stored with an offset reads as the volume without it.
TEST_F(ImgIOTest, SavedNegativeValuesReadBack)
{
    HeapMatrix3D<short> v = SmallVolume<short>();
    HeapMatrix3D<short> shifted = v;
    // Every voxel is shifted by -1000. Read as intensities, the lowest value, -1000, becomes 0,
    // which gives back the unshifted 0 to 161.
    for (int i = 0; i < shifted.size(); ++i)
        (&shifted(0, 0, 0))[i] = static_cast<short>((&v(0, 0, 0))[i] - 1000);
    ASSERT_TRUE(Save3dDataFile(Path("shifted.img").c_str(), shifted));
    HeapMatrix3D<short> back;
    ASSERT_TRUE(Load("shifted.img", back));
    EXPECT_EQ(Values(back), Values(v));

    // The values -32768 and -5 must come back unchanged as labels, read here through the header's
    // name.
    v(0, 0, 0) = -32768;
    v(1, 2, 3) = -5;
    ASSERT_TRUE(Save3dDataFile(Path("neg.img").c_str(), v));
    HeapMatrix3D<short> labels;
    ASSERT_TRUE(ReadLabelImgToMatrix3D(Path("neg.hdr").c_str(), labels));
    EXPECT_EQ(Values(labels), Values(v));
}

// The image file holds exactly what its header describes: vox_offset bytes, then the voxels.
// Any other size is refused with the volume left as it was; a whole vox_offset is honoured.
TEST_F(ImgIOTest, ImageSizeMustBeWhatTheHeaderDescribes)
{
    struct Case
    {
        const char* what;
        int16_t bitpix;
        int16_t datatype;
        float voxOffset;
        size_t imageBytes;
        std::string message;  // empty: read, the voxels after the offset
    };
    const std::string sixteen = " voxels of 2 bytes)\n";
    const Case cases[] = {
        {"one trailing byte", 16, 4, 0.0f, 49,
         "it holds 49 bytes, its header describes 48 (vox_offset 0 and 4 x 3 x 2" + sixteen},
        {"a trailing voxel", 16, 4, 0.0f, 50,
         "it holds 50 bytes, its header describes 48 (vox_offset 0 and 4 x 3 x 2" + sixteen},
        {"one byte short", 16, 4, 0.0f, 47,
         "it holds 47 bytes, its header describes 48 (vox_offset 0 and 4 x 3 x 2" + sixteen},
        {"empty", 16, 4, 0.0f, 0,
         "it holds 0 bytes, its header describes 48 (vox_offset 0 and 4 x 3 x 2" + sixteen},
        {"16-bit data under an 8-bit header", 8, 2, 0.0f, 48,
         "it holds 48 bytes, its header describes 24 (vox_offset 0 and 4 x 3 x 2 voxels of 1 "
         "bytes)\n"},
        {"vox_offset 1e9", 16, 4, 1e9f, 48,
         "it holds 48 bytes, its header describes 1000000048 (vox_offset 1000000000 and 4 x 3 x 2" +
             sixteen},
        {"vox_offset past the voxels", 16, 4, 16.0f, 48,
         "it holds 48 bytes, its header describes 64 (vox_offset 16 and 4 x 3 x 2" + sixteen},
        {"vox_offset with a trailing byte", 16, 4, 16.0f, 65,
         "it holds 65 bytes, its header describes 64 (vox_offset 16 and 4 x 3 x 2" + sixteen},
        {"vox_offset honoured, 16 bits", 16, 4, 16.0f, 64, ""},
        {"vox_offset honoured, 8 bits", 8, 2, 3.0f, 27, ""},
        {"no vox_offset, 8 bits", 8, 2, 0.0f, 24, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HeaderFields f;
        f.bitpix = c.bitpix;
        f.datatype = c.datatype;
        Bytes header = BuildHeader(f);
        Put<float>(header, 108, c.voxOffset);
        WriteBytes(Path("v.hdr"), header);
        // Bytes before the offset hold 0xEE; voxel i holds 7 * i.
        const size_t offset = static_cast<size_t>(std::min(c.voxOffset, 1e6f));
        const size_t voxelBytes = c.bitpix / 8;
        Bytes image(c.imageBytes, 0xEE);
        // Only whole voxels that fit after the offset are written. With offset 3, 1-byte voxels
        // and 27 bytes, all 24 voxels fit exactly.
        for (size_t i = 0; offset + (i + 1) * voxelBytes <= c.imageBytes; ++i)
            if (voxelBytes == 1)
                image[offset + i] = static_cast<unsigned char>(7 * i);
            else
                Put<uint16_t>(image, offset + 2 * i, static_cast<uint16_t>(7 * i));
        WriteBytes(Path("v.img"), image);

        HeapMatrix3D<short> v = SmallVolume<short>();
        // The value 99 marks the volume, so a refusal can be shown to leave it untouched.
        v(0, 0, 0) = 99;
        std::string output;
        const bool read = Load("v.img", v, &output);
        if (c.message.empty()) {
            EXPECT_TRUE(read);
            EXPECT_EQ(output, "");
            // An honoured offset yields voxel i = 7 * i, the SmallVolume values, with the 0xEE
            // bytes before the offset skipped.
            EXPECT_EQ(Values(v), Values(SmallVolume<short>()));
            continue;
        }
        EXPECT_FALSE(read);
        EXPECT_EQ(output, "image file " + Path("v.img") + " refused: " + c.message);
        HeapMatrix3D<short> untouched = SmallVolume<short>();
        untouched(0, 0, 0) = 99;
        EXPECT_EQ(Values(v), Values(untouched));
    }
}

TEST_F(ImgIOTest, KeyOfAWidthNotReadIsRefused)
{
    WriteBytes(Path("one.img"), Bytes(3, 0xFF));
    RGL_Key_info key;
    key.bits = 1;  // a key built by hand: the header routine refuses bitpix 1
    key.x_dim = 4;
    key.y_dim = 3;
    key.z_dim = 2;
    int flag[3] = {0, 0, 0};
    HeapMatrix3D<short> v = SmallVolume<short>();
    ::testing::internal::CaptureStderr();
    // The return value 212 is what this refusal is expected to give, along with the message and a
    // volume left as it was.
    EXPECT_EQ(ReadImgToMatrix3D(Path("one.img").c_str(), key, flag, v), 212);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "image file " + Path("one.img") +
                  " refused: 1-bit voxels are not read, only 8- and 16-bit ones\n");
    EXPECT_EQ(Values(v), Values(SmallVolume<short>()));
}

TEST_F(ImgIOTest, OverLargeDimensionsAreRefusedBeforeAllocating)
{
    WritePair("big", 32767, 32767, 32767, 16, Bytes(64, 0));
    HeapMatrix3D<short> v;
    std::string output;
    EXPECT_FALSE(Load("big.img", v, &output));
    // 32767 cubed voxels of 2 bytes come to 70362301923326 bytes, printed in full without
    // wrapping, and the volume stays empty.
    EXPECT_EQ(output, "image file " + Path("big.img") +
                          " refused: it holds 64 bytes, its header describes 70362301923326 "
                          "(vox_offset 0 and 32767 x 32767 x 32767 voxels of 2 bytes)\n");
    EXPECT_EQ(v.size(), 0);
}

TEST_F(ImgIOTest, MissingImageLeavesVolumeAndReportsFalse)
{
    HeapMatrix3D<short> v = SmallVolume<short>();
    HeaderFields f;
    WriteBytes(Path("m.hdr"), BuildHeader(f));
    std::string output;
    EXPECT_FALSE(Load("m.img", v, &output));  // the volume was filled before: still false
    // The message names the header that was found and the image that is missing, on one line.
    EXPECT_EQ(output, Path("m.hdr") + " has no image " + Path("m.img") + "\n");
    EXPECT_EQ(Values(v), Values(SmallVolume<short>()));
}

// A FIFO as the image or the header of a pair is refused at the open, without blocking.
TEST_F(ImgIOTest, FifoImageOrHeaderIsRefusedWithoutBlocking)
{
    HeaderFields f;
    WriteBytes(Path("q.hdr"), BuildHeader(f));
    // Opening a FIFO for reading would block until a writer appears, so the load must fail at the
    // open with this message instead.
    ASSERT_EQ(mkfifo(Path("q.img").c_str(), 0600), 0);
    HeapMatrix3D<short> v = SmallVolume<short>();
    std::string output;
    EXPECT_FALSE(Load("q.img", v, &output));
    EXPECT_EQ(output,
              "File open error! " + Path("q.img") + ": is a FIFO (named pipe), not a file\n");
    EXPECT_EQ(Values(v), Values(SmallVolume<short>()));

    ASSERT_EQ(mkfifo(Path("r.hdr").c_str(), 0600), 0);
    RGL_Fptrs pair;
    RGL_Key_info key;
    int flag[3] = {0, 0, 0};
    testing::internal::CaptureStderr();
    RGL_open_header(Path("r.hdr").c_str(), &pair, &key, flag);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Analyze header " + Path("r.hdr") +
                  " can't be opened: is a FIFO (named pipe), not a file\n");
    EXPECT_NE(pair.errcode, 0);
    // A refused header leaves the pair's header stream null and its errcode nonzero.
    EXPECT_EQ(pair.fp_hdr, nullptr);
}

// A negative voxel size is read as its magnitude, with one warning once the voxels are read,
// however often the file is read.
TEST_F(ImgIOTest, IllegalVoxelSizesWarn)
{
    HeaderFields sizes;
    // The pair is 2 x 1 x 1, with voxels 3 and 4 and one negative voxel size.
    sizes.pixdim[0] = -1.0f;
    sizes.dims[0] = 2;
    sizes.dims[1] = 1;
    sizes.dims[2] = 1;
    WriteBytes(Path("p.hdr"), BuildHeader(sizes));
    WriteBytes(Path("p.img"), Image16({3, 4}));
    HeapMatrix3D<short> v;
    std::string output;
    EXPECT_TRUE(Load("p.hdr", v, &output));
    EXPECT_EQ(output, "warning: " + Path("p.hdr") +
                          ": negative voxel sizes (pixdim[1..3]) are read as their absolute "
                          "values\n");
    EXPECT_THAT(Values(v), ElementsAre(3, 4));
    // Loading the same pair again, by its image name, prints nothing.
    EXPECT_TRUE(Load("p.img", v, &output));
    EXPECT_EQ(output, "");
    // A cut image is refused alone: the warning comes only with voxels read.
    WriteBytes(Path("c.hdr"), BuildHeader(sizes));
    WriteBytes(Path("c.img"), Image16({3}));
    EXPECT_FALSE(Load("c.img", v, &output));
    // Two bytes are present where four are described, so the refusal is the only output, with no
    // voxel-size warning.
    EXPECT_EQ(output, "image file " + Path("c.img") +
                          " refused: it holds 2 bytes, its header describes 4 (vox_offset 0 and 2 "
                          "x 1 x 1 voxels of 2 bytes)\n");
}

// EXPECT_EXIT runs each load in a child process, since a bad header ends the process.
TEST_F(ImgIOTest, BadHeadersEndTheProcess)
{
    Bytes header = BuildHeader(HeaderFields());
    // Headers of 349 bytes and then 347 bytes: any header size other than 348 ends the process
    // with status 1, as a missing header does.
    header.push_back(0);
    WriteBytes(Path("long.hdr"), header);
    header.resize(347);
    WriteBytes(Path("short.hdr"), header);
    HeapMatrix3D<short> v;
    EXPECT_EXIT(Load3dDataFile(Path("long.img").c_str(), v), ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT(Load3dDataFile(Path("short.img").c_str(), v), ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT(Load3dDataFile(Path("missing.img").c_str(), v), ::testing::ExitedWithCode(1), "");

    // Refused fields, with an image of the size the header would describe: the process ends
    // with status 1 after the message naming the file and the field.
    struct Case
    {
        const char* what;
        HeaderFields fields;
        const char* message;
    };
    // Each case changes one field of the default header. The messages show that dims[1] = -3 is
    // reported as dim[2] and dims[2] = 0 as dim[3].
    HeaderFields int32;
    int32.datatype = 8;
    int32.bitpix = 32;
    HeaderFields floatAs16;
    floatAs16.datatype = 16;
    HeaderFields shortAs8;
    shortAs8.bitpix = 8;
    HeaderFields negative;
    negative.dims[1] = -3;
    HeaderFields zero;
    zero.dims[2] = 0;
    HeaderFields bits32;
    bits32.bitpix = 32;
    // The messages are regular expressions, so their parentheses and brackets are escaped.
    const Case cases[] = {
        {"bitpix 32", bits32, "refused: datatype 4 \\(signed 16-bit integer\\) and bitpix 32"},
        {"int32", int32, "refused: datatype 8 \\(signed 32-bit integer\\) is not read: "},
        {"float with bitpix 16", floatAs16,
         "refused: datatype 16 \\(32-bit float\\) and bitpix 16"},
        {"datatype 4 with bitpix 8", shortAs8, "refused: datatype 4 \\(signed 16-bit integer\\)"},
        {"negative dimension", negative, "refused: dim\\[2\\] -3 is not a dimension above 0"},
        {"zero dimension", zero, "refused: dim\\[3\\] 0 is not a dimension above 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteBytes(Path("bad.hdr"), BuildHeader(c.fields));
        // 48 bytes is what the default 4 x 3 x 2 header at 16 bits describes, so only the changed
        // field can cause the exit.
        WriteBytes(Path("bad.img"), Bytes(48, 1));
        EXPECT_EXIT(
            {
                Load3dDataFile(Path("bad.img").c_str(), v);
                std::fflush(stdout);
            },
            ::testing::ExitedWithCode(1), "Analyze header .*/bad\\.hdr " + std::string(c.message));
        // The message is the one line on standard error.
        RGL_Fptrs pair;
        RGL_Key_info key;
        int flag[3] = {0, 0, 0};
        ::testing::internal::CaptureStderr();
        // Opening the header directly must print the same message as exactly one line of standard
        // error.
        RGL_open_header(Path("bad.hdr").c_str(), &pair, &key, flag);
        RGL_close_header(&pair);
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_THAT(said, ::testing::ContainsRegex("^Analyze header [^\n]*/bad\\.hdr " +
                                                   std::string(c.message)));
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    }
}

TEST_F(ImgIOTest, PairNamesFromPath)
{
    std::filesystem::create_directories(Path("out"));
    std::filesystem::create_directories(Path("out.old"));
    const HeapMatrix3D<short> v = SmallVolume<short>();
    struct Case
    {
        std::string path;
        std::string header;
        std::string image;
    };
    // Backslashes act as separators, a dot in a folder name is not taken as the ending, and spaces
    // around the stem are dropped, so out/ s5 .img becomes out/s5.hdr and out/s5.img.
    const Case cases[] = {
        {Path("out/seg.img"), Path("out/seg.hdr"), Path("out/seg.img")},
        {Path("out\\s2.hdr"), Path("out/s2.hdr"), Path("out/s2.img")},
        {Path("out/s3"), Path("out/s3.hdr"), Path("out/s3.img")},
        {Path("out.old/s4.img"), Path("out.old/s4.hdr"), Path("out.old/s4.img")},
        {Path("out/ s5 .img"), Path("out/s5.hdr"), Path("out/s5.img")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SaveMatrix3DToImg(c.path.c_str(), v), 1) << c.path;
        EXPECT_EQ(ReadBytes(c.header).size(), 348u) << c.path;
        EXPECT_EQ(ReadBytes(c.image).size(), 48u) << c.path;
    }
    const Bytes header = ReadBytes(Path("out/seg.hdr"));
    // The description field at byte 148 holds the path with the .a ending, cut to 79 characters.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&header[148])),
              Path("out/seg.a").substr(0, 79));

    // Without a folder the pair lands in the current directory.
    const std::string previous = std::filesystem::current_path().string();
    // chdir changes the directory for the whole process, so it is restored right after the save,
    // before the checks that use Path.
    ASSERT_EQ(chdir(dir.c_str()), 0);
    EXPECT_EQ(SaveMatrix3DToImg("seg.img", v), 1);
    ASSERT_EQ(chdir(previous.c_str()), 0);
    EXPECT_EQ(ReadBytes(Path("seg.hdr")).size(), 348u);
    EXPECT_EQ(ReadBytes(Path("seg.img")).size(), 48u);
}

// With a key and flags passed in, the key's bits decide the voxel width, not the volume's element
// type.
TEST_F(ImgIOTest, KeyBitsDecideVoxelWidth)
{
    HeapMatrix3D<short> v = SmallVolume<short>();
    v(0, 0, 0) = 300;
    RGL_Key_info key;
    key.bits = 8;
    key.x_dim = 4;
    key.y_dim = 3;
    key.z_dim = 2;
    key.x_size = key.y_size = key.z_size = 2.0;
    int flag[3] = {0, 255, 0};
    EXPECT_EQ(SaveMatrix3DToImg(Path("k.img").c_str(), key, flag, v), 1);
    const Bytes image = ReadBytes(Path("k.img"));
    // With key.bits 8, one byte is written per voxel, 24 in all, and nibabel sees bitpix 8 with
    // datatype 2.
    ASSERT_EQ(image.size(), 24u);
    EXPECT_EQ(image[0], 44);  // low 8 bits of 300
    const NibabelReport r = ReadWithNibabel(Path("k.hdr"));
    EXPECT_EQ(r.bitpix, 8);
    EXPECT_EQ(r.datatype, 2);
    EXPECT_THAT(r.zooms, ElementsAre(2.0, 2.0, 2.0));
}

TEST_F(ImgIOTest, DispatchByExtension)
{
    HeapMatrix3D<short> v = SmallVolume<short>();
    ASSERT_TRUE(Save3dDataFile(Path("d.3dm").c_str(), v));
    // 54 bytes is three 16-bit dimensions followed by 24 shorts; the unsigned char volume below
    // takes 6 + 24 = 30.
    EXPECT_EQ(ReadBytes(Path("d.3dm")).size(), 54u);
    HeapMatrix3D<short> back;
    ASSERT_TRUE(Load("d.3dm", back));
    EXPECT_EQ(Values(back), Values(v));

    // An unknown ending such as .nii is refused, and no file is created.
    EXPECT_FALSE(Save3dDataFile(Path("x.nii").c_str(), v));
    EXPECT_FALSE(std::filesystem::exists(Path("x.nii")));
    // Letter case never matters: x.IMG is read as an Analyze image with its header x.HDR.
    ASSERT_EQ(SaveMatrix3DToImg(Path("x.IMG").c_str(), v), 1);
    EXPECT_EQ(ReadBytes(Path("x.HDR")).size(), 348u);
    HeapMatrix3D<short> upper;
    ASSERT_TRUE(Load("x.IMG", upper));
    EXPECT_EQ(Values(upper), Values(v));
    // A name of no format this reader knows loads nothing.
    std::filesystem::copy_file(Path("d.3dm"), Path("x.raw"));
    HeapMatrix3D<short> untouched = SmallVolume<short>();
    // x.raw holds valid .3dm bytes, but the ending alone decides, so nothing is loaded and the
    // volume keeps its values.
    EXPECT_FALSE(Load("x.raw", untouched));
    EXPECT_EQ(Values(untouched), Values(v));
    EXPECT_FALSE(Load("missing.3dm", untouched));  // filled before, nothing loaded
    EXPECT_FALSE(Load3dDataFile(nullptr, untouched));

    HeapMatrix3D<unsigned char> bytes = SmallVolume<unsigned char>();
    ASSERT_TRUE(Save3dDataFile(Path("b.3dm").c_str(), bytes));
    EXPECT_EQ(ReadBytes(Path("b.3dm")).size(), 30u);

    // Empty volumes and unwritable places report false.
    HeapMatrix3D<short> empty;
    // An empty volume is not saved.
    EXPECT_FALSE(Save3dDataFile(Path("e.3dm").c_str(), empty));
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(Save3dDataFile(Path("no/such.img").c_str(), v));
    EXPECT_THAT(::testing::internal::GetCapturedStdout(), HasSubstr("cannot open file"));
    EXPECT_FALSE(Save3dDataFile(Path("no/such.3dm").c_str(), v));
}

TEST_F(ImgIOTest, NamesOfAPairForReading)
{
    const HeapMatrix3D<short> v = SmallVolume<short>();
    ASSERT_EQ(SaveMatrix3DToImg(Path("case.img").c_str(), v), 1);
    // ReadImgToMatrix3D accepts the image name, the header name or the bare stem.
    for (const char* name : {"case.img", "case.hdr", "case"}) {
        HeapMatrix3D<short> back;
        ::testing::internal::CaptureStdout();
        EXPECT_TRUE(ReadImgToMatrix3D(Path(name).c_str(), back)) << name;
        ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(Values(back), Values(v)) << name;
    }
    HeapMatrix3D<short> notByDispatch;
    // Load3dDataFile dispatches by ending, so the bare stem loads nothing.
    EXPECT_FALSE(Load("case", notByDispatch));
}

}  // namespace

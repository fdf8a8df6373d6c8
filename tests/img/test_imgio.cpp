// Analyze volumes and the ".3dm"/Analyze dispatch, checked against nibabel in both byte orders.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "img/ImgIO.h"
#include "tests/img/ImgTestSupport.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using namespace imgtest;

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

class ImgIOTest : public TempDirTest
{
protected:
    // Writes a pair by hand: header of dims x, y, z and bits, image bytes as given.
    void WritePair(const std::string& base, int16_t x, int16_t y, int16_t z, int16_t bits,
                   const Bytes& image)
    {
        HeaderFields f;
        f.dims[0] = x;
        f.dims[1] = y;
        f.dims[2] = z;
        f.bitpix = bits;
        WriteAll(Path(base + ".hdr"), BuildHeader(f));
        WriteAll(Path(base + ".img"), image);
    }

    // Loads through Load3dDataFile, capturing what it prints.
    bool Load(const std::string& name, HeapMatrix3D<short>& v, std::string* output = nullptr)
    {
        ::testing::internal::CaptureStdout();
        const bool loaded = Load3dDataFile(Path(name).c_str(), v);
        const std::string printed = ::testing::internal::GetCapturedStdout();
        if (output)
            *output = printed;
        return loaded;
    }
};

TEST_F(ImgIOTest, SavedPairIsByteExactAndReadByNibabel)
{
    HeapMatrix3D<short> v = SmallVolume<short>();
    v(1, 2, 3) = 32767;
    v(0, 0, 1) = 0;
    ASSERT_TRUE(Save3dDataFile(Path("x.img").c_str(), v));

    HeaderFields f;  // dims x, y, z = 4, 3, 2; 16 bits; 1 mm; glmin 0, glmax 65535
    Bytes header = BuildHeader(f);
    const std::string description = Path("x.a");
    std::memcpy(&header[148], description.c_str(), std::min<size_t>(description.size(), 79));
    EXPECT_EQ(ReadAll(Path("x.hdr")), header);
    const Bytes image = ReadAll(Path("x.img"));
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
    ASSERT_TRUE(Load("x.hdr", viaHeader));
    EXPECT_EQ(Values(viaHeader), Values(v));
}

TEST_F(ImgIOTest, UnsignedCharVolumeIsStoredAs16Bit)
{
    HeapMatrix3D<unsigned char> v = SmallVolume<unsigned char>();
    v(0, 0, 0) = 255;
    ASSERT_TRUE(Save3dDataFile(Path("u.img").c_str(), v));
    EXPECT_EQ(ReadAll(Path("u.img")).size(), 48u);
    const NibabelReport r = ReadWithNibabel(Path("u.hdr"));
    EXPECT_EQ(r.bitpix, 16);
    EXPECT_THAT(r.data, ElementsAreArray(Values(v)));
}

// Pairs written by nibabel in either byte order, 8 and 16 bits.
class ImgIONibabelPairs : public ImgIOTest,
                          public ::testing::WithParamInterface<std::tuple<const char*, int>>
{};

TEST_P(ImgIONibabelPairs, LoadWithTheirValues)
{
    const auto [order, bits] = GetParam();
    std::vector<std::string> args = {
        "write", Path("n.hdr"), order, std::to_string(bits), "5", "3", "2", "1.5", "2", "2.5"};
    std::vector<long> expected;
    for (int i = 0; i < 30; ++i) {
        const long value = bits == 8 ? (i * 37) % 256 : i * 1021 - (i % 3 ? 0 : 200);
        expected.push_back(value);
        args.push_back(std::to_string(value));
    }
    ASSERT_TRUE(RunNibabel(args));
    const bool anyNegative =
        std::any_of(expected.begin(), expected.end(), [](long v) { return v < 0; });
    if (anyNegative)  // a negative value reads above 32767 unsigned: everything is halved
        for (long& v : expected)
            v = static_cast<uint16_t>(v) / 2;

    HeapMatrix3D<short> v;
    ASSERT_TRUE(Load("n.img", v));
    EXPECT_EQ(v.Depth(), 2);
    EXPECT_EQ(v.Height(), 3);
    EXPECT_EQ(v.Width(), 5);
    EXPECT_EQ(Values(v), expected);

    int flag[3] = {0, 0, 0};
    ::testing::internal::CaptureStdout();
    const RGL_Key_info key = scanheader(Path("n.hdr").c_str(), flag);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(key.bits, static_cast<unsigned>(bits));
    EXPECT_EQ(key.x_size, 1.5);
    EXPECT_EQ(key.z_size, 2.5);
    EXPECT_EQ(flag[2], std::string(order) == ">" ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    BothOrders, ImgIONibabelPairs,
    ::testing::Combine(::testing::Values("<", ">"), ::testing::Values(8, 16)),
    [](const ::testing::TestParamInfo<ImgIONibabelPairs::ParamType>& testInfo) {
        const bool big = std::string(std::get<0>(testInfo.param)) == ">";
        return std::string(big ? "BigEndian" : "LittleEndian") +
               std::to_string(std::get<1>(testInfo.param));
    });

TEST_F(ImgIOTest, SixteenBitValuesAbove32767HalveTheVolume)
{
    struct Case
    {
        std::vector<uint16_t> stored;
        std::vector<long> read;
    };
    const Case cases[] = {
        {{100, 40000}, {50, 20000}},
        {{100, 32767}, {100, 32767}},
        {{65534, 7}, {32767, 3}},  // -2 as stored
    };
    HeapMatrix3D<short> v;  // reloaded in place: the shape stays the same
    for (const Case& c : cases) {
        WritePair("h", 2, 1, 1, 16, Image16(c.stored));
        ASSERT_TRUE(Load("h.img", v));
        EXPECT_EQ(Values(v), c.read);
    }
    WritePair("b", 1, 1, 1, 8, Bytes{200});
    ASSERT_TRUE(Load("b.img", v));
    EXPECT_THAT(Values(v), ElementsAre(200));
}

TEST_F(ImgIOTest, ShortImageAndOneBitHeaderAreRefused)
{
    HeapMatrix3D<short> v = SmallVolume<short>();
    WritePair("s", 4, 3, 2, 16, Bytes(47, 1));
    std::string output;
    EXPECT_FALSE(Load("s.img", v, &output));
    EXPECT_EQ(output, "file read error\n");
    EXPECT_EQ(Values(v), Values(SmallVolume<short>()));

    WritePair("one", 4, 3, 2, 1, Bytes(3, 0xFF));  // 1 bit per voxel is read as 16-bit values
    int flag[3] = {0, 0, 0};
    ::testing::internal::CaptureStdout();
    const RGL_Key_info key = scanheader(Path("one.hdr").c_str(), flag);
    EXPECT_EQ(ReadImgToMatrix3D(Path("one.img").c_str(), key, flag, v), 212);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "file read error\n");
    EXPECT_EQ(Values(v), Values(SmallVolume<short>()));
}

TEST_F(ImgIOTest, OverLargeDimensionsAreRefusedBeforeAllocating)
{
    WritePair("big", 32767, 32767, 32767, 16, Bytes(64, 0));
    HeapMatrix3D<short> v;
    std::string output;
    EXPECT_FALSE(Load("big.img", v, &output));
    EXPECT_EQ(output, "file read error\n");
    EXPECT_EQ(v.size(), 0);
}

TEST_F(ImgIOTest, MissingImageLeavesVolumeAndReportsFalse)
{
    HeapMatrix3D<short> v = SmallVolume<short>();
    HeaderFields f;
    WriteAll(Path("m.hdr"), BuildHeader(f));
    std::string output;
    EXPECT_FALSE(Load("m.img", v, &output));  // the volume was filled before: still false
    EXPECT_EQ(output, "File open error!");
    EXPECT_EQ(Values(v), Values(SmallVolume<short>()));
}

TEST_F(ImgIOTest, IllegalValuesWarnAndZeroDimensionGivesEmptyVolume)
{
    HeaderFields f;
    f.dims[2] = 0;
    WriteAll(Path("z.hdr"), BuildHeader(f));
    WriteAll(Path("z.img"), Bytes());
    HeapMatrix3D<short> v = SmallVolume<short>();
    std::string output;
    EXPECT_FALSE(Load("z.img", v, &output));
    EXPECT_EQ(v.size(), 0);
    EXPECT_THAT(output, HasSubstr("invalid dimensions less than or equal to zero"));
    EXPECT_THAT(output, HasSubstr("WARNING: Illegal dimension\nWARNING: Note illegal values\n"));

    HeaderFields sizes;
    sizes.pixdim[0] = -1.0f;
    sizes.dims[0] = -2;  // absolute value used
    sizes.dims[1] = 1;
    sizes.dims[2] = 1;
    WriteAll(Path("p.hdr"), BuildHeader(sizes));
    WriteAll(Path("p.img"), Image16({3, 4}));
    EXPECT_TRUE(Load("p.hdr", v, &output));
    EXPECT_THAT(output, HasSubstr("WARNING: Illegal voxel size\nWARNING: Note illegal values\n"));
    EXPECT_THAT(Values(v), ElementsAre(3, 4));
}

TEST_F(ImgIOTest, BadHeadersEndTheProcess)
{
    Bytes header = BuildHeader(HeaderFields());
    header.push_back(0);
    WriteAll(Path("long.hdr"), header);
    header.resize(347);
    WriteAll(Path("short.hdr"), header);
    HeaderFields bits;
    bits.bitpix = 32;
    WriteAll(Path("bits.hdr"), BuildHeader(bits));
    HeapMatrix3D<short> v;
    EXPECT_EXIT(Load3dDataFile(Path("long.img").c_str(), v), ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT(Load3dDataFile(Path("short.img").c_str(), v), ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT(Load3dDataFile(Path("bits.hdr").c_str(), v), ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT(Load3dDataFile(Path("missing.img").c_str(), v), ::testing::ExitedWithCode(1), "");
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
    const Case cases[] = {
        {Path("out/seg.img"), Path("out/seg.hdr"), Path("out/seg.img")},
        {Path("out\\s2.hdr"), Path("out/s2.hdr"), Path("out/s2.img")},
        {Path("out/s3"), Path("out/s3.hdr"), Path("out/s3.img")},
        {Path("out.old/s4.img"), Path("out.old/s4.hdr"), Path("out.old/s4.img")},
        {Path("out/ s5 .img"), Path("out/s5.hdr"), Path("out/s5.img")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SaveMatrix3DToImg(c.path.c_str(), v), 1) << c.path;
        EXPECT_EQ(ReadAll(c.header).size(), 348u) << c.path;
        EXPECT_EQ(ReadAll(c.image).size(), 48u) << c.path;
    }
    const Bytes header = ReadAll(Path("out/seg.hdr"));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&header[148])),
              Path("out/seg.a").substr(0, 79));

    // Without a folder the pair lands in the current directory.
    const std::string previous = std::filesystem::current_path().string();
    ASSERT_EQ(chdir(dir.c_str()), 0);
    EXPECT_EQ(SaveMatrix3DToImg("seg.img", v), 1);
    ASSERT_EQ(chdir(previous.c_str()), 0);
    EXPECT_EQ(ReadAll(Path("seg.hdr")).size(), 348u);
    EXPECT_EQ(ReadAll(Path("seg.img")).size(), 48u);
}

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
    const Bytes image = ReadAll(Path("k.img"));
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
    EXPECT_EQ(ReadAll(Path("d.3dm")).size(), 54u);
    HeapMatrix3D<short> back;
    ASSERT_TRUE(Load("d.3dm", back));
    EXPECT_EQ(Values(back), Values(v));

    EXPECT_FALSE(Save3dDataFile(Path("x.nii").c_str(), v));
    EXPECT_FALSE(std::filesystem::exists(Path("x.nii")));
    std::filesystem::copy_file(Path("d.3dm"), Path("x.IMG"));
    HeapMatrix3D<short> untouched = SmallVolume<short>();
    EXPECT_FALSE(Load("x.IMG", untouched));
    EXPECT_EQ(Values(untouched), Values(v));
    EXPECT_FALSE(Load("missing.3dm", untouched));  // filled before, nothing loaded
    EXPECT_FALSE(Load3dDataFile(nullptr, untouched));

    HeapMatrix3D<unsigned char> bytes = SmallVolume<unsigned char>();
    ASSERT_TRUE(Save3dDataFile(Path("b.3dm").c_str(), bytes));
    EXPECT_EQ(ReadAll(Path("b.3dm")).size(), 30u);

    // Empty volumes and unwritable places report false.
    HeapMatrix3D<short> empty;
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
    for (const char* name : {"case.img", "case.hdr", "case"}) {
        HeapMatrix3D<short> back;
        ::testing::internal::CaptureStdout();
        EXPECT_TRUE(ReadImgToMatrix3D(Path(name).c_str(), back)) << name;
        ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(Values(back), Values(v)) << name;
    }
    HeapMatrix3D<short> notByDispatch;
    EXPECT_FALSE(Load("case", notByDispatch));
}

}  // namespace

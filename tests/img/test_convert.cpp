// Conversion tools between ".3dm" volumes and Analyze pairs, the typical-peak search and the
// intensity normalisation, end to end on small volumes in a private directory.
#include "img/ConvertTools.h"

#include "Public/HeapMatrix.h"
#include "img/ImgIO.h"
#include "tests/img/ImgTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using imgtest::Bytes;

// An RF of bins 0, 2, 4, ... holding values.
RF MakeRf(const std::vector<double>& values)
{
    RF rf;
    // For n values the range passed runs from 0 to 2 * (n - 1) in steps of 2, and value i is set
    // at 2 * i; seven values span 0 to 12.
    rf.Set(0, 2.0 * (static_cast<double>(values.size()) - 1), 2);
    for (size_t i = 0; i < values.size(); ++i)
        rf.SetOneBin(2.0 * static_cast<double>(i), values[i]);
    return rf;
}

// Every expected result equals 2 * i + 1 for the index i of the bin the case names, and 1 where no
// bin qualifies. Taken together, the cases expect the search to run from the highest index down.
// In the first case, the 0.2 at index 5 is met first, and the higher 0.3 at index 2, three bins
// lower, replaces it, giving 5. In the second case, the higher 0.5 at index 1 lies nine bins below
// the 0.2 at index 10, so 21 stands.
TEST(Search4TypicalBin, PeakTable)
{
    struct Case
    {
        const char* name;
        std::vector<double> bins;
        double expected;
    };
    // A bin of exactly 0.015, or a pair of equal neighbours, gives no peak. The first and last
    // bins are never chosen, even at 0.9, so those rows fall back to 1 or to the inner peak at
    // index 2, which gives 5.
    const Case cases[] = {
        {"higher peak 3 bins darker replaces", {0, 0.1, 0.3, 0.1, 0, 0.2, 0.05}, 5},
        {"higher peak 9 bins darker ends the search",
         {0, 0.5, 0.1, 0, 0, 0, 0, 0, 0, 0, 0.2, 0},
         21},
        {"lower darker peak ends the search", {0, 0.3, 0, 0.4, 0}, 7},
        {"0.015 exactly is no peak", {0, 0.015, 0}, 1},
        {"a plateau is no peak", {0, 0.2, 0.2, 0}, 1},
        {"no peak at all", {0.5, 0.4, 0.3, 0.2}, 1},
        {"the end bins never count", {0.9, 0.1, 0.2, 0.1, 0.9}, 5},
    };
    for (const Case& c : cases) {
        RF rf = MakeRf(c.bins);
        EXPECT_DOUBLE_EQ(Search4TypicalBin(rf), c.expected) << c.name;
    }
}

// Every file lives under the fixture's directory through Path. The helpers build unsigned char
// volumes and 16-bit Analyze pairs, and ExpectPairHolds checks a written pair by its byte counts,
// header fields and each voxel.
class ConvertTest : public imgtest::TempDirTest
{
protected:
    // An unsigned char volume of the given shape with voxel values from the index.
    static HeapMatrix3D<unsigned char> CharVolume(int d, int h, int w, int offset)
    {
        HeapMatrix3D<unsigned char> v;
        v.SetDimension(d, h, w);
        for (int z = 0; z < d; ++z)
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    v(z, y, x) = static_cast<unsigned char>(offset + 60 * z + 10 * y + x);
        return v;
    }

    // A hand-built 16-bit Analyze pair "stem.hdr"/"stem.img" of x, y, z voxels.
    void WritePair(const std::string& stem, int x, int y, int z, const std::vector<int16_t>& voxels)
    {
        imgtest::HeaderFields f;
        // dims[0..2] take x, y and z, so the volume read back has Depth z, Height y and Width x,
        // as the short-volume test below checks with 3, 2, 2.
        f.dims[0] = static_cast<int16_t>(x);
        f.dims[1] = static_cast<int16_t>(y);
        f.dims[2] = static_cast<int16_t>(z);
        imgtest::WriteBytes(stem + ".hdr", imgtest::BuildHeader(f));
        // Two bytes per voxel, in the vector's order, so x runs fastest in the image file.
        Bytes image(voxels.size() * 2);
        for (size_t i = 0; i < voxels.size(); ++i)
            imgtest::Put<int16_t>(image, 2 * i, voxels[i]);
        imgtest::WriteBytes(stem + ".img", image);
    }

    static bool Exists(const std::string& path) { return std::filesystem::exists(path); }

    void MakeFolder(const std::string& name) { std::filesystem::create_directory(Path(name)); }

    // Reads the Analyze pair of stem back and compares it with vol.
    static void ExpectPairHolds(const std::string& stem, const HeapMatrix3D<unsigned char>& vol)
    {
        ASSERT_TRUE(Exists(stem + ".hdr")) << stem;
        const Bytes header = imgtest::ReadBytes(stem + ".hdr");
        // 348 bytes is the Analyze header size. Offset 72 holds bitpix and offset 140 holds glmax,
        // which is expected to be 65535 for the pairs these conversions write.
        ASSERT_EQ(header.size(), 348u);
        EXPECT_EQ(imgtest::Get<int16_t>(header, 72), 16);  // bitpix
        EXPECT_EQ(imgtest::Get<int32_t>(header, 140), 65535);
        // Two bytes per voxel: the unsigned char volume is stored widened to 16 bits.
        EXPECT_EQ(imgtest::ReadBytes(stem + ".img").size(), static_cast<size_t>(vol.size()) * 2);
        HeapMatrix3D<short> back;
        // Reading back as short keeps 0 to 255 unchanged, so each voxel must equal its source
        // exactly.
        ASSERT_TRUE(ReadImgToMatrix3D((stem + ".img").c_str(), back));
        ASSERT_EQ(back.Depth(), vol.Depth());
        ASSERT_EQ(back.Height(), vol.Height());
        ASSERT_EQ(back.Width(), vol.Width());
        for (int z = 0; z < vol.Depth(); ++z)
            for (int y = 0; y < vol.Height(); ++y)
                for (int x = 0; x < vol.Width(); ++x)
                    EXPECT_EQ(back.Data(z, y, x), vol.Data(z, y, x));
    }
};

TEST_F(ConvertTest, SingleVolumeToPairByTargetName)
{
    const HeapMatrix3D<unsigned char> vol = CharVolume(2, 3, 4, 190);
    ASSERT_TRUE(vol.SaveToFile(Path("in.3dm").c_str()));
    // Whether the target ends in .img, .hdr, nothing or an unknown ending, the pair is expected
    // under the first two characters, o1 to o4, each as a .hdr plus an .img.
    for (const std::string target : {"o1.img", "o2.hdr", "o3", "o4.xyz"}) {
        testing::internal::CaptureStdout();
        SaveMatrix3DToImg(Path("in.3dm").c_str(), Path(target).c_str());
        // The progress text is captured only to keep it off the test output.
        testing::internal::GetCapturedStdout();
        const std::string stem = Path(target.substr(0, 2));
        ExpectPairHolds(stem, vol);
    }
}

TEST_F(ConvertTest, SingleVolumeMissingSourceWritesNothing)
{
    const std::string src = Path("missing.3dm");
    testing::internal::CaptureStdout();
    SaveMatrix3DToImg(src.c_str(), Path("o.img").c_str());
    const std::string out = testing::internal::GetCapturedStdout();
    // A missing source is reported on standard output with its full path and leaves neither file
    // of the pair.
    EXPECT_NE(out.find("No file " + src + " or the data is empty.\n"), std::string::npos) << out;
    EXPECT_FALSE(Exists(Path("o.hdr")));
    EXPECT_FALSE(Exists(Path("o.img")));
}

TEST_F(ConvertTest, FolderOfCharVolumesToPairsSkipsUnreadableInputs)
{
    MakeFolder("in");
    MakeFolder("out");
    const HeapMatrix3D<unsigned char> a = CharVolume(2, 2, 3, 1);
    const HeapMatrix3D<unsigned char> b = CharVolume(1, 3, 2, 100);
    ASSERT_TRUE(a.SaveToFile(Path("in/a.3dm").c_str()));
    ASSERT_TRUE(b.SaveToFile(Path("in/b.3dm").c_str()));
    // Three bytes cannot hold the dimensions and voxels, so this file must be reported and skipped
    // while a and b still convert.
    imgtest::WriteBytes(Path("in/bad.3dm"), Bytes(3, 0xFF));  // too short for its dimensions
    // Only .3dm inputs are converted: this .img must yield no pair.
    imgtest::WriteBytes(Path("in/other.img"), Bytes(8, 0));

    testing::internal::CaptureStdout();
    // With a last argument of 0, the first two paths are folders; the single-file calls in the
    // next test pass 1.
    ConvertUCToImg(Path("in").c_str(), Path("out").c_str(), 0);
    const std::string out = testing::internal::GetCapturedStdout();

    ExpectPairHolds(Path("out/a"), a);
    ExpectPairHolds(Path("out/b"), b);
    EXPECT_NE(out.find("Can not read " + Path("in/bad.3dm") + ": skipped.\n"), std::string::npos)
        << out;
    EXPECT_FALSE(Exists(Path("out/bad.hdr")));
    EXPECT_FALSE(Exists(Path("out/bad.img")));
    EXPECT_FALSE(Exists(Path("out/other.hdr")));
}

TEST_F(ConvertTest, SingleCharVolumeToPairAndFailedSave)
{
    const HeapMatrix3D<unsigned char> a = CharVolume(2, 2, 2, 7);
    ASSERT_TRUE(a.SaveToFile(Path("a.3dm").c_str()));
    ConvertUCToImg(Path("a.3dm").c_str(), Path("single.img").c_str(), 1);
    ExpectPairHolds(Path("single"), a);

    testing::internal::CaptureStdout();
    // A destination folder that does not exist makes the save fail, reported as Can not save with
    // the full path.
    ConvertUCToImg(Path("a.3dm").c_str(), Path("no-such-folder/x.img").c_str(), 1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Can not save " + Path("no-such-folder/x.img") + "\n"), std::string::npos)
        << out;
}

TEST_F(ConvertTest, FolderOfPairsToShortVolumes)
{
    MakeFolder("in");
    MakeFolder("out");
    const std::vector<int16_t> voxels = {5, 0, 7, 300, 32767, 12, 1, 2, 3, 4, 5, 6};
    // x 3, y 2, z 2 gives twelve voxels, including 300 and 32767, which a short volume must keep
    // exactly.
    WritePair(Path("in/b"), 3, 2, 2, voxels);
    WritePair(Path("in/c"), 2, 2, 1, {1, 2, 3, 4});
    // With only c.hdr left, c is reported as unreadable and gets no .3dm, while b still converts.
    std::filesystem::remove(Path("in/c.img"));  // its image is missing

    testing::internal::CaptureStdout();
    LoadImageSaveShort3DM(Path("in").c_str(), Path("out").c_str(), 0);
    const std::string out = testing::internal::GetCapturedStdout();

    HeapMatrix3D<short> back;
    ASSERT_TRUE(back.LoadFromFile(Path("out/b.3dm").c_str()));
    ASSERT_EQ(back.Depth(), 2);
    ASSERT_EQ(back.Height(), 2);
    ASSERT_EQ(back.Width(), 3);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(back.Data(i / 6, (i / 3) % 2, i % 3), voxels[static_cast<size_t>(i)]) << i;
    // ".3dm": three 16-bit dimensions, then the 16-bit voxels.
    EXPECT_EQ(imgtest::ReadBytes(Path("out/b.3dm")).size(), 6u + 24u);

    EXPECT_FALSE(Exists(Path("out/c.3dm")));
    EXPECT_NE(out.find("Can not read " + Path("in/c.img") + ": skipped.\n"), std::string::npos)
        << out;
}

TEST_F(ConvertTest, SinglePairToShortVolume)
{
    WritePair(Path("p"), 2, 1, 1, {11, 12});
    // Mode 1 with the header's name as the source still reads the voxels of p.img, 11 and 12.
    LoadImageSaveShort3DM(Path("p.hdr").c_str(), Path("q.3dm").c_str(), 1);
    HeapMatrix3D<short> back;
    ASSERT_TRUE(back.LoadFromFile(Path("q.3dm").c_str()));
    ASSERT_EQ(back.size(), 2);
    EXPECT_EQ(back.Data(0, 0, 0), 11);
    EXPECT_EQ(back.Data(0, 0, 1), 12);
}

TEST_F(ConvertTest, NormalisationWithPreScaling)
{
    // 90 voxels of 100, 10 of 300 and 20 of 0: the maximum 300 scales by 160/300 (100 -> 53,
    // 300 -> 160); the smoothed histogram peaks at bin 28, so the typical intensity is 57 and
    // 53 -> 102, 160 -> 308, clipped to 250.
    std::vector<int16_t> voxels(90, 100);
    voxels.insert(voxels.end(), 10, 300);
    voxels.insert(voxels.end(), 20, 0);
    // x 10, y 4, z 3 gives 120 voxels in the order built above, so the log prints depth=3,
    // height=4, width=10.
    WritePair(Path("brain"), 10, 4, 3, voxels);

    testing::internal::CaptureStdout();
    EXPECT_TRUE(
        LoadImageNormalizeHistogram(Path("brain.img").c_str(), Path("norm.3dm").c_str(), 0));
    const std::string out = testing::internal::GetCapturedStdout();
    // The log line pairs the file's stem with the typical intensity found.
    EXPECT_NE(out.find("brain : 57\n"), std::string::npos) << out;
    EXPECT_NE(out.find("depth=3, height=4, width=10\nSaving volume..."), std::string::npos) << out;

    HeapMatrix3D<unsigned char> norm;
    ASSERT_TRUE(norm.LoadFromFile(Path("norm.3dm").c_str()));
    ASSERT_EQ(norm.size(), 120);
    for (int i = 0; i < 120; ++i) {
        // Voxel i lies at z = i / 40, y = (i / 10) % 4, x = i % 10. The first 90 are the former
        // 100s, the next 10 are the clipped 300s and the last 20 are the zeros.
        const int expected = i < 90 ? 102 : (i < 100 ? 250 : 0);
        EXPECT_EQ(norm.Data(i / 40, (i / 10) % 4, i % 10), expected) << i;
    }
}

TEST_F(ConvertTest, NormalisationWithoutPreScaling)
{
    // Maximum 150: no pre-scaling; the peak bin 75 smooths to 76, typical intensity 153.
    std::vector<int16_t> voxels(8, 150);
    voxels.push_back(3);  // at most 5: not counted
    WritePair(Path("small"), 9, 1, 1, voxels);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(
        LoadImageNormalizeHistogram(Path("small.hdr").c_str(), Path("small-norm.3dm").c_str(), 0));
    // The stem is printed without its .hdr ending.
    EXPECT_NE(testing::internal::GetCapturedStdout().find("small : 153\n"), std::string::npos);
    HeapMatrix3D<unsigned char> norm;
    ASSERT_TRUE(norm.LoadFromFile(Path("small-norm.3dm").c_str()));
    EXPECT_EQ(norm.Data(0, 0, 0), 107);  // 150 x 110 / 153 = 107.8
    EXPECT_EQ(norm.Data(0, 0, 8), 2);    // 3 x 110 / 153 = 2.16
}

TEST_F(ConvertTest, NormalisationRefusals)
{
    // A null source, a source named a and a destination named b, none with a known ending, are
    // each refused with false.
    EXPECT_FALSE(LoadImageNormalizeHistogram(nullptr, Path("x.3dm").c_str(), 0));
    EXPECT_FALSE(LoadImageNormalizeHistogram("a", Path("x.3dm").c_str(), 0));
    EXPECT_FALSE(LoadImageNormalizeHistogram(Path("x.img").c_str(), "b", 0));

    // A header without its image: reported, nothing written.
    WritePair(Path("lonely"), 2, 1, 1, {1, 2});
    // The header stays, so the refusal comes from the missing image rather than from a missing
    // header.
    std::filesystem::remove(Path("lonely.img"));
    testing::internal::CaptureStdout();
    EXPECT_FALSE(
        LoadImageNormalizeHistogram(Path("lonely.img").c_str(), Path("lonely.3dm").c_str(), 0));
    testing::internal::GetCapturedStdout();
    // No .3dm is left behind when the input cannot be read.
    EXPECT_FALSE(Exists(Path("lonely.3dm")));

    // A destination that can't be written.
    WritePair(Path("ok"), 2, 1, 1, {100, 100});
    testing::internal::CaptureStdout();
    EXPECT_FALSE(
        LoadImageNormalizeHistogram(Path("ok.img").c_str(), Path("missing/ok.3dm").c_str(), 0));
    // Two voxels of 100 load without trouble, so the false result and this message come from the
    // save into the missing folder.
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Can not save " + Path("missing/ok.3dm")),
              std::string::npos);
}

}  // namespace

// Volume files: ".3dm", mx3, plain and Huge layouts, byte for byte, round trips and refusals.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "Public/HeapMatrix.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ScratchDir.h"

namespace {

using Bytes = std::vector<unsigned char>;

// A temporary directory of its own for each test, removed afterwards.
class HeapMatrixFilesTest : public testsupport::ScratchDirTest
{};

// Appends the low width bytes of value, least significant first; for example 0x0102 with width 2
// gives 02 01.
void PutLe(Bytes& b, uint64_t value, int width)
{
    for (int i = 0; i < width; ++i)
        b.push_back(static_cast<unsigned char>(value >> (8 * i)));
}
// The cast to uint16_t keeps the two's-complement bits, so -3 is written as FD FF.
void Put16(Bytes& b, int v)
{
    PutLe(b, static_cast<uint16_t>(v), 2);
}
void Put32(Bytes& b, int v)
{
    PutLe(b, static_cast<uint32_t>(v), 4);
}

// The 2 x 3 x 4 short volume of the fixtures: element i (file order) holds 1000 * i - 5000.
HeapMatrix3D<short> FixtureVolume()
{
    HeapMatrix3D<short> v;
    v.SetDimension(2, 3, 4);
    int i = 0;
    // i runs from 0 to 23 in z, y, x order, so values span -5000 to 18000, inside the short range.
    for (int z = 0; z < 2; ++z)
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x)
                v(z, y, x) = static_cast<short>(1000 * i++ - 5000);
    return v;
}

void PutFixturePlane(Bytes& b, int z)
{
    // A plane is 3 rows of 4, so plane z holds elements 12z through 12z + 11 in file order,
    // matching FixtureVolume.
    for (int i = 12 * z; i < 12 * (z + 1); ++i)
        Put16(b, 1000 * i - 5000);
}

Bytes Fixture3dm()
{
    // Three 16-bit dimensions, then the 24 shorts: 6 + 48 = 54 bytes.
    Bytes b;
    Put16(b, 2);
    Put16(b, 3);
    Put16(b, 4);
    PutFixturePlane(b, 0);
    PutFixturePlane(b, 1);
    return b;
}

Bytes FixturePlain()
{
    // The same elements after 32-bit dimensions: 12 + 48 = 60 bytes.
    Bytes b;
    Put32(b, 2);
    Put32(b, 3);
    Put32(b, 4);
    PutFixturePlane(b, 0);
    PutFixturePlane(b, 1);
    return b;
}

Bytes FixtureMx3()
{
    Bytes b;
    Put32(b, 2);
    Put32(b, 3);
    Put32(b, 4);
    // Each plane carries its own 32-bit height and width before its 12 shorts: 12 + 2 * (8 + 24) =
    // 76 bytes.
    for (int z = 0; z < 2; ++z) {
        Put32(b, 3);
        Put32(b, 4);
        PutFixturePlane(b, z);
    }
    return b;
}

template <class T>
bool SameVolume(const HeapMatrix3D<T>& a, const HeapMatrix3D<T>& b)
{
    if (a.Depth() != b.Depth() || a.Height() != b.Height() || a.Width() != b.Width())
        return false;
    for (int z = 0; z < a.Depth(); ++z)
        for (int y = 0; y < a.Height(); ++y)
            for (int x = 0; x < a.Width(); ++x) {
                const T va = a.Data(z, y, x), vb = b.Data(z, y, x);
                // Comparing bytes rather than using == lets a NaN match its own copy and tells
                // -0.0 from 0.0.
                if (std::memcmp(&va, &vb, sizeof(T)) != 0)  // bit for bit
                    return false;
            }
    return true;
}

TEST(HeapMatrixFileNames, LayoutByTextAfterLastDot)
{
    struct Case
    {
        const char* path;
        VolumeLayout layout;
    };
    // The layout comes from the text after the last dot of the whole path, ignoring letter case:
    // in "dir.3dm/brain" that text is "3dm/brain", and "brain.3dm " keeps its trailing space, so
    // both are plain.
    const Case cases[] = {
        {"brain.3dm", VolumeLayout::Dm3},
        {"/data/a.b/brain.3dm", VolumeLayout::Dm3},
        {"x.tar.3dm", VolumeLayout::Dm3},
        {"brain.mx3", VolumeLayout::Mx3},
        {"mx3", VolumeLayout::Mx3},
        {"brain.3DM", VolumeLayout::Dm3},  // letter case never matters
        {"brain.img", VolumeLayout::Plain},
        {"dir.old/brain", VolumeLayout::Plain},
        {"dir.3dm/brain", VolumeLayout::Plain},
        {"brain.3dm ", VolumeLayout::Plain},
        {"brain", VolumeLayout::Plain},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HeapMatrixFile::LayoutForPath(c.path), c.layout) << c.path;
    // With no dot the whole path is the key, which is why "mx3" alone selects Mx3.
    EXPECT_EQ(HeapMatrixFile::FormatKeyOfPath("dir.old/brain"), "old/brain");
    EXPECT_EQ(HeapMatrixFile::FormatKeyOfPath("noext"), "noext");
}

TEST_F(HeapMatrixFilesTest, FixturesByteForByte)
{
    const HeapMatrix3D<short> v = FixtureVolume();
    struct Case
    {
        std::string name;
        Bytes expected;
    };
    // A name without a recognised extension, such as "v" or "v.raw", is written in the plain
    // layout.
    const Case cases[] = {
        {"v.3dm", Fixture3dm()},
        {"v.mx3", FixtureMx3()},
        {"v.raw", FixturePlain()},
        {"v", FixturePlain()},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(v.SaveToFile(Path(c.name).c_str())) << c.name;
        EXPECT_EQ(testsupport::ReadBytes(Path(c.name)), c.expected) << c.name;
        HeapMatrix3D<short> back;
        ASSERT_TRUE(back.LoadFromFile(Path(c.name).c_str())) << c.name;
        EXPECT_TRUE(SameVolume(back, v)) << c.name;
        back.InitValue(1);  // a volume of the file's shape is overwritten in place
        ASSERT_TRUE(back.LoadFromFile(Path(c.name).c_str())) << c.name;
        EXPECT_TRUE(SameVolume(back, v)) << c.name;
    }
    EXPECT_EQ(Fixture3dm().size(), 54u);
    EXPECT_EQ(FixtureMx3().size(), 76u);
    EXPECT_EQ(FixturePlain().size(), 60u);

    ASSERT_TRUE(v.SaveToFileHuge(Path("huge.3dm").c_str()));  // Huge ignores the name
    EXPECT_EQ(testsupport::ReadBytes(Path("huge.3dm")), FixturePlain());
    // SaveToFileAsSimpleMatrix likewise writes the mx3 layout despite the ".3dm" name.
    ASSERT_TRUE(v.SaveToFileAsSimpleMatrix(Path("simple.3dm").c_str()));
    EXPECT_EQ(testsupport::ReadBytes(Path("simple.3dm")), FixtureMx3());

    HeapMatrix3D<short> huge;
    // LoadFromFileHuge reads a plain-layout file, and a Huge-written file renamed to an
    // unrecognised extension loads through the plain layout.
    ASSERT_TRUE(huge.LoadFromFileHuge(Path("v.raw").c_str()));
    EXPECT_TRUE(SameVolume(huge, v));
    HeapMatrix3D<short> plain;
    std::filesystem::copy_file(Path("huge.3dm"), Path("huge.dat"));
    ASSERT_TRUE(plain.LoadFromFile(Path("huge.dat").c_str()));
    EXPECT_TRUE(SameVolume(plain, v));
    HeapMatrix3D<short> simple;
    ASSERT_TRUE(simple.LoadFromFileAsSimpleMatrix(Path("simple.3dm").c_str()));
    EXPECT_TRUE(SameVolume(simple, v));
}

TEST_F(HeapMatrixFilesTest, ElementWidthSetsFileSize)
{
    HeapMatrix3D<double> d;
    d.SetDimension(2, 3, 4);
    d.InitValue(-0.25);
    ASSERT_TRUE(d.SaveToFile(Path("d.3dm").c_str()));
    const Bytes bytes = testsupport::ReadBytes(Path("d.3dm"));
    // Six bytes of 16-bit dimensions, then 24 doubles of 8 bytes each.
    ASSERT_EQ(bytes.size(), 6u + 192u);
    double first = 0;
    // The first element follows the header directly, stored as the double's own bytes.
    std::memcpy(&first, &bytes[6], sizeof first);
    EXPECT_EQ(first, -0.25);

    HeapMatrix3D<unsigned char> u;
    u.SetDimension(2, 3, 4);
    u.InitValue(200);
    ASSERT_TRUE(u.SaveToFile(Path("u.3dm").c_str()));
    // One byte per element: 6 + 24.
    EXPECT_EQ(testsupport::ReadBytes(Path("u.3dm")).size(), 6u + 24u);
}

template <class T>
class HeapMatrixRoundTrip : public HeapMatrixFilesTest
{};
using ElementTypes = ::testing::Types<unsigned char, short, int32_t, float, double>;
// Every test in the suite runs once for each of the five element types.
TYPED_TEST_SUITE(HeapMatrixRoundTrip, ElementTypes);

TYPED_TEST(HeapMatrixRoundTrip, EveryLayoutReadsBackEqual)
{
    HeapMatrix3D<TypeParam> v;
    v.SetDimension(3, 5, 7);
    int i = 0;
    // Odd positions get 3 * i and even ones -i / 2; for unsigned char the negative and large
    // values wrap, which SameVolume still compares bit for bit.
    for (int z = 0; z < 3; ++z)
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 7; ++x, ++i)
                v(z, y, x) = static_cast<TypeParam>(i % 2 ? i * 3 : -i / 2);
    // ".vol" is not a recognised extension, so the third name goes through the plain layout.
    for (const char* name : {"r.3dm", "r.mx3", "r.vol"}) {
        const std::string path = this->Path(name);
        ASSERT_TRUE(v.SaveToFile(path.c_str())) << name;
        HeapMatrix3D<TypeParam> back;
        back.SetDimension(1, 1, 1);  // a load replaces shape and contents
        ASSERT_TRUE(back.LoadFromFile(path.c_str())) << name;
        EXPECT_TRUE(SameVolume(back, v)) << name;
    }
    ASSERT_TRUE(v.SaveToFileHuge(this->Path("h").c_str()));
    HeapMatrix3D<TypeParam> huge;
    ASSERT_TRUE(huge.LoadFromFileHuge(this->Path("h").c_str()));
    EXPECT_TRUE(SameVolume(huge, v));

    std::stringstream stream;
    // Here >> writes the volume into the stream and << reads it back, the reverse of the usual
    // stream direction.
    v >> stream;
    ASSERT_TRUE(stream.good());
    HeapMatrix3D<TypeParam> streamed;
    streamed << stream;
    EXPECT_FALSE(stream.fail());
    EXPECT_TRUE(SameVolume(streamed, v));
}

TEST_F(HeapMatrixFilesTest, RefusedContentsLeaveVolumeEmptyAndReportFalse)
{
    struct Case
    {
        const char* what;
        std::string name;
        Bytes bytes;
        const char* message;
    };
    Bytes zeroDim;
    Put16(zeroDim, 2);
    Put16(zeroDim, 0);
    Put16(zeroDim, 5);
    Bytes negative;
    Put16(negative, 2);
    Put16(negative, -3);
    Put16(negative, 4);
    // The fixture less one byte leaves 47 element bytes against the 48 needed.
    Bytes shortFile = Fixture3dm();
    shortFile.resize(shortFile.size() - 1);
    // For mx3 the 64 bytes needed are the 48 element bytes plus two 8-byte plane records, and
    // cutting two bytes leaves 62.
    Bytes shortMx3 = FixtureMx3();
    shortMx3.resize(shortMx3.size() - 2);
    // 2^30 * 2^30 * 4 = 2^62 elements, a count the loader refuses before reading any element.
    Bytes huge;  // 2^30 x 2^30 x 4 elements
    Put32(huge, 1 << 30);
    Put32(huge, 1 << 30);
    Put32(huge, 4);
    // 1000^3 shorts need 2 * 10^9 bytes, and nothing follows the 12-byte header.
    Bytes big;  // 1000 x 1000 x 1000 shorts claimed, 12 bytes present
    Put32(big, 1000);
    Put32(big, 1000);
    Put32(big, 1000);
    // Six zero bytes give three zero dimensions; four bytes cannot hold the three 16-bit
    // dimensions.
    const Case cases[] = {
        {"zero dimension", "z.3dm", zeroDim, "not all positive"},
        {"empty volume file", "e.3dm", Bytes(6, 0), "not all positive"},
        {"negative dimension", "n.3dm", negative, "not all positive"},
        {"file ends in elements", "s.3dm", shortFile, "need 48 bytes, the file holds 47"},
        {"mx3 ends in elements", "s.mx3", shortMx3, "need 64 bytes, the file holds 62"},
        {"file ends in dimensions", "d.3dm", Bytes(4, 1), "ends inside its dimensions"},
        {"element count overflows", "o.raw", huge, "more than a volume holds"},
        {"claims more than it holds", "b.raw", big, "need 2000000000 bytes, the file holds 0"},
    };
    // Each load starts from the full fixture volume, so the checks below show that a refusal
    // discards it and reports on stderr.
    for (const Case& c : cases) {
        testsupport::WriteBytes(Path(c.name), c.bytes);
        HeapMatrix3D<short> v = FixtureVolume();
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(v.LoadFromFile(Path(c.name).c_str())) << c.what;
        EXPECT_THAT(::testing::internal::GetCapturedStderr(), ::testing::HasSubstr(c.message))
            << c.what;
        EXPECT_EQ(v.size(), 0) << c.what;
        EXPECT_EQ(v.PlaneTable(), nullptr) << c.what;
    }
}

// A ".3dm" file is its dimensions and exactly the elements they describe: a file of any other
// size (a dimension changed, bytes appended or cut, a file of another element width) is refused
// with one message naming the file and both sizes, and the volume is left empty.
TEST_F(HeapMatrixFilesTest, Dm3FileOfAnotherSizeIsRefused)
{
    struct Case
    {
        const char* what;
        size_t at;  // a 16-bit field of the fixture changed to `value`, or none (SIZE_MAX)
        int value;
        int appended;  // bytes added (below 0: removed) at the end
        const char* message;
    };
    // For height 3 -> 2 the header asks for 2 * 2 * 4 * 2 = 32 bytes while the 48 written for
    // height 3 remain.
    const Case cases[] = {
        {"height 3 -> 2", 2, 2, 0,
         "2 x 2 x 4 elements of 2 bytes need 32 bytes, the file holds 48 after its dimensions"},
        {"height 3 -> 4", 2, 4, 0,
         "2 x 4 x 4 elements of 2 bytes need 64 bytes, the file holds 48 after its dimensions"},
        {"depth 2 -> 1", 0, 1, 0,
         "1 x 3 x 4 elements of 2 bytes need 24 bytes, the file holds 48 after its dimensions"},
        {"width 4 -> 3", 4, 3, 0,
         "2 x 3 x 3 elements of 2 bytes need 36 bytes, the file holds 48 after its dimensions"},
        {"depth 2 -> 4", 0, 4, 0,
         "4 x 3 x 4 elements of 2 bytes need 96 bytes, the file holds 48 after its dimensions"},
        {"one trailing byte", SIZE_MAX, 0, 1,
         "2 x 3 x 4 elements of 2 bytes need 48 bytes, the file holds 49 after its dimensions"},
        {"a trailing element", SIZE_MAX, 0, 2,
         "2 x 3 x 4 elements of 2 bytes need 48 bytes, the file holds 50 after its dimensions"},
        {"one byte short", SIZE_MAX, 0, -1,
         "2 x 3 x 4 elements of 2 bytes need 48 bytes, the file holds 47 after its dimensions"},
        {"no elements", SIZE_MAX, 0, -48,
         "2 x 3 x 4 elements of 2 bytes need 48 bytes, the file holds 0 after its dimensions"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes b = Fixture3dm();
        // Offsets 0, 2 and 4 are the low bytes of depth, height and width; clearing the high byte
        // makes the field hold exactly value.
        if (c.at != SIZE_MAX) {
            b[c.at] = static_cast<unsigned char>(c.value);
            b[c.at + 1] = 0;
        }
        // Appended bytes are 0x5A; a zero count resizes to the same size, so the file is unchanged
        // there.
        if (c.appended > 0)
            b.insert(b.end(), static_cast<size_t>(c.appended), 0x5A);
        else
            b.resize(b.size() - static_cast<size_t>(-c.appended));
        testsupport::WriteBytes(Path("v.3dm"), b);
        HeapMatrix3D<short> v = FixtureVolume();
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(v.LoadFromFile(Path("v.3dm").c_str()));
        // The message must match exactly, path included, with a single trailing newline.
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  "Volume file " + Path("v.3dm") + " refused: " + c.message + "\n");
        EXPECT_EQ(v.size(), 0);
        EXPECT_EQ(v.PlaneTable(), nullptr);
    }

    // The same file read with another element width: 48 bytes of shorts are neither 24 bytes
    // nor 96.
    testsupport::WriteBytes(Path("v.3dm"), Fixture3dm());
    HeapMatrix3D<unsigned char> bytes;
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(bytes.LoadFromFile(Path("v.3dm").c_str()));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Volume file " + Path("v.3dm") +
                  " refused: 2 x 3 x 4 elements of 1 bytes need 24 bytes, the file holds 48 after "
                  "its dimensions\n");
    // For int32_t the same dimensions need 24 * 4 = 96 bytes, and the refused volume is left
    // empty.
    HeapMatrix3D<int32_t> wide;
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(wide.LoadFromFile(Path("v.3dm").c_str()));
    EXPECT_THAT(::testing::internal::GetCapturedStderr(),
                ::testing::HasSubstr("need 96 bytes, the file holds 48 after its dimensions"));
    EXPECT_EQ(wide.size(), 0);
}

TEST_F(HeapMatrixFilesTest, Mx3PlaneRecordsAreIgnored)
{
    Bytes b = FixtureMx3();
    // Bytes 12 to 19 are plane 0's height and width record; setting their low bytes to 99 and 1
    // changes nothing, as the header's dimensions decide the shape.
    b[12] = 99;  // plane 0 claims height 99
    b[12 + 4] = 1;
    testsupport::WriteBytes(Path("p.mx3"), b);
    HeapMatrix3D<short> v;
    ASSERT_TRUE(v.LoadFromFile(Path("p.mx3").c_str()));
    EXPECT_TRUE(SameVolume(v, FixtureVolume()));
}

TEST_F(HeapMatrixFilesTest, UnopenablePathsLeaveVolumeAndReturnFalse)
{
    HeapMatrix3D<short> v = FixtureVolume();
    // Null, empty and missing paths return false before the volume is touched, so it still equals
    // the fixture.
    EXPECT_FALSE(v.LoadFromFile(nullptr));
    EXPECT_FALSE(v.LoadFromFile(""));
    EXPECT_FALSE(v.LoadFromFile(Path("missing.3dm").c_str()));
    EXPECT_FALSE(v.LoadFromFileHuge(Path("missing").c_str()));
    EXPECT_FALSE(v.LoadFromFileAsSimpleMatrix(""));
    EXPECT_TRUE(SameVolume(v, FixtureVolume()));
    // Saves to a null, empty or unopenable path also return false.
    EXPECT_FALSE(v.SaveToFile(nullptr));
    EXPECT_FALSE(v.SaveToFile(""));
    EXPECT_FALSE(v.SaveToFile(Path("no/such/dir.3dm").c_str()));
    EXPECT_FALSE(v.SaveToFileHuge(Path("no/such/dir").c_str()));
    EXPECT_FALSE(v.SaveToFileAsSimpleMatrix(""));
}

TEST_F(HeapMatrixFilesTest, FailedWriteReportsFalse)
{
    // /dev/full opens but every write fails with no space left; where the device does not exist
    // the test is skipped.
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    HeapMatrix3D<float> v;
    v.SetDimension(64, 64, 64);  // more than the stream buffer
    v.InitValue(1.0f);
    ::testing::internal::CaptureStdout();
    // Both the extension-chosen save and the Huge save report failure, and the output names the
    // path with the system's error text.
    EXPECT_FALSE(v.SaveToFile("/dev/full"));
    EXPECT_FALSE(v.SaveToFileHuge("/dev/full"));
    EXPECT_THAT(::testing::internal::GetCapturedStdout(),
                ::testing::AllOf(::testing::HasSubstr("/dev/full"),
                                 ::testing::HasSubstr("No space left on device")));
}

TEST_F(HeapMatrixFilesTest, Dm3RefusesDimensionsAbove32767)
{
    HeapMatrix3D<unsigned char> wide;
    // ".3dm" dimensions are 16-bit fields read as signed, as the refused -3 dimension shows, so
    // 32767 is the largest width that fits.
    wide.SetDimension(1, 1, 40000);
    ::testing::internal::CaptureStdout();
    // The refusal comes before the file is opened: no file is created, an existing one keeps its
    // bytes and a stream receives nothing.
    EXPECT_FALSE(wide.SaveToFile(Path("wide.3dm").c_str()));
    EXPECT_THAT(::testing::internal::GetCapturedStdout(), ::testing::HasSubstr("exceed 32767"));
    EXPECT_FALSE(std::filesystem::exists(Path("wide.3dm")));

    // An existing file is not truncated by the refusal.
    testsupport::WriteBytes(Path("keep.3dm"), Fixture3dm());
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(wide.SaveToFile(Path("keep.3dm").c_str()));
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(testsupport::ReadBytes(Path("keep.3dm")), Fixture3dm());

    std::stringstream stream;
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(wide.SaveAccordingTo3Dm(stream));
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(stream.str().size(), 0u);

    // The largest storable dimension still round-trips; wider volumes fit the other layouts.
    HeapMatrix3D<unsigned char> widest;
    widest.SetDimension(1, 1, 32767);
    widest.InitValue(3);
    ASSERT_TRUE(widest.SaveToFile(Path("widest.3dm").c_str()));
    HeapMatrix3D<unsigned char> back;
    ASSERT_TRUE(back.LoadFromFile(Path("widest.3dm").c_str()));
    EXPECT_EQ(back.Width(), 32767);
    // mx3 dimensions are 32 bits wide, so the 40000-wide volume saves and loads there.
    ASSERT_TRUE(wide.SaveToFile(Path("wide.mx3").c_str()));
    ASSERT_TRUE(back.LoadFromFile(Path("wide.mx3").c_str()));
    EXPECT_EQ(back.Width(), 40000);
}

TEST_F(HeapMatrixFilesTest, EmptyVolumeWritesZeroDimensions)
{
    HeapMatrix3D<short> empty;
    // An empty volume writes only its header, all zeros: 6 bytes for ".3dm" and 12 for mx3, with
    // no plane records.
    ASSERT_TRUE(empty.SaveToFile(Path("e.3dm").c_str()));
    EXPECT_EQ(testsupport::ReadBytes(Path("e.3dm")), Bytes(6, 0));
    ASSERT_TRUE(empty.SaveToFile(Path("e.mx3").c_str()));
    EXPECT_EQ(testsupport::ReadBytes(Path("e.mx3")), Bytes(12, 0));
}

TEST_F(HeapMatrixFilesTest, ViewIsWrittenThroughItsPlaneTable)
{
    HeapMatrix3D<short> source;
    // Values reach at most 3 * 100 + 3 * 10 + 5 = 335, well inside short.
    source.SetDimension(4, 4, 6);
    for (int z = 0; z < 4; ++z)
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 6; ++x)
                source(z, y, x) = static_cast<short>(z * 100 + y * 10 + x);
    Rect3D<int> box;
    // Columns 1 to 4, rows 1 to 2 and planes 1 to 2, with one margin plane before, none after and
    // flip on, give a view of 3 planes, 2 rows and 4 columns.
    box.Set(1, 1, 1, 4, 2, 2);
    HeapMatrix3D<short> view;
    view.SetDataPointersDirectly(source.PlaneTable(), 4, 4, 6, box, 1, 0, true);
    view.InitValue(0);  // the margin plane and, through the view, the source box
    view(1, 0, 0) = 1234;
    // The copy is an ordinary volume holding what the view shows, so it is what every saved file
    // must read back as.
    const HeapMatrix3D<short> copy(view);
    for (const char* name : {"v.3dm", "v.mx3", "v.raw"}) {
        // Saving reads the elements through the view's plane table, margin plane included.
        ASSERT_TRUE(view.SaveToFile(Path(name).c_str()));
        HeapMatrix3D<short> back;
        ASSERT_TRUE(back.LoadFromFile(Path(name).c_str()));
        EXPECT_TRUE(SameVolume(back, copy)) << name;
    }
    EXPECT_EQ(source.Data(2, 1, 1), 1234);  // flip: view plane 1 is source plane 4 - 1 - 1

    // Loading into a view replaces the view; the source stays as it was.
    const HeapMatrix3D<short> sourceBefore(source);
    ASSERT_TRUE(copy.SaveToFile(Path("other.3dm").c_str()));
    ASSERT_TRUE(view.LoadFromFile(Path("other.3dm").c_str()));
    view.InitValue(-7);
    EXPECT_TRUE(SameVolume(source, sourceBefore));
}

}  // namespace

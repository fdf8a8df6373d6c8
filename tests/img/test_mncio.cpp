// MINC volume access: the operations' logic on in-memory volumes through the opener seam, and
// the MINC library path on files made at test time with rawtominc.
#include "img/MncIO.h"

#include "tests/img/ImgTestSupport.h"
#include "tests/support/RunProgram.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// The MINC library keeps a small allocation when a file fails to open; it is not ours to free.
extern "C" const char* __lsan_default_suppressions()
{
    // LeakSanitizer reads this string at startup, and a "leak:" line hides every leak report whose
    // stack contains a frame matching libminc2.
    return "leak:libminc2\n";
}

namespace {

// A 3-D block of shorts with a plane table, as a HeapMatrix3D<short> provides it.
class ShortBlock
{
public:
    // Keeps one contiguous buffer plus two pointer tables: each row pointer aims at a run of third
    // shorts in m_data, and each plane pointer aims at second row pointers, so Table()[i][j][k]
    // and At(i, j, k) reach the same element.
    ShortBlock(int first, int second, int third, short fill)
        : m_data(static_cast<size_t>(first * second * third), fill),
          m_rows(static_cast<size_t>(first * second)),
          m_planes(static_cast<size_t>(first)),
          m_second(second),
          m_third(third)
    {
        for (int i = 0; i < first; ++i) {
            for (int j = 0; j < second; ++j)
                m_rows[static_cast<size_t>(i * second + j)] =
                    &m_data[static_cast<size_t>((i * second + j) * third)];
            m_planes[static_cast<size_t>(i)] = &m_rows[static_cast<size_t>(i * second)];
        }
    }
    // The table points into this object's vectors, which are never resized, so it stays usable for
    // as long as the block lives.
    short*** Table() { return m_planes.data(); }
    short At(int i, int j, int k) const
    {
        // Row-major index. In a 3 x 4 x 5 block, At(1, 2, 3) reads element (1 * 4 + 2) * 5 + 3 =
        // 33.
        return m_data[static_cast<size_t>((i * m_second + j) * m_third + k)];
    }

private:
    std::vector<short> m_data;
    std::vector<short*> m_rows;
    std::vector<short**> m_planes;
    int m_second;
    int m_third;
};

// ---------------------------------------------------------------------------------------------
// In-memory volumes: world = start + step x voxel per dimension, values from a table.

struct FakeSpec
{
    // These defaults match the ShortBlock(3, 4, 5) outputs used by the seam tests.
    int sizes[3] = {3, 4, 5};
    double starts[3] = {0, 0, 0};
    double steps[3] = {1, 1, 1};
    std::vector<double> values;  // empty: value = 100 i + 10 j + k
};

// OpenFake reads this at every open, so a test must change it before calling MncOpenVolume. SetUp
// resets it for each test.
FakeSpec g_spec;
// Counts every call to the opener, including calls that return nothing.
int g_opened = 0;
// Incremented and decremented by FakeVolume itself. TearDown expects zero, which shows the module
// destroys each volume it was handed.
int g_alive = 0;
std::string g_lastName;

class FakeVolume : public MncVolume
{
public:
    // The spec is copied, so changing g_spec later leaves an already open volume as it was.
    explicit FakeVolume(const FakeSpec& spec) : m_spec(spec) { ++g_alive; }
    ~FakeVolume() override { --g_alive; }
    void GetSizes(int sizes[3]) const override
    {
        for (int d = 0; d < 3; ++d)
            sizes[d] = m_spec.sizes[d];
    }
    void WorldToVoxel(double x, double y, double z, double voxel[3]) const override
    {
        const double world[3] = {x, y, z};
        // Inverse of VoxelToWorld. With start 10 and step 1, world 12 gives voxel 2.
        for (int d = 0; d < 3; ++d)
            voxel[d] = (world[d] - m_spec.starts[d]) / m_spec.steps[d];
    }
    void VoxelToWorld(const double voxel[3], double& x, double& y, double& z) const override
    {
        x = m_spec.starts[0] + m_spec.steps[0] * voxel[0];
        y = m_spec.starts[1] + m_spec.steps[1] * voxel[1];
        z = m_spec.starts[2] + m_spec.steps[2] * voxel[2];
    }
    double RealValue(int i, int j, int k) const override
    {
        if (m_spec.values.empty())
            return 100 * i + 10 * j + k;
        // Same row-major layout as ShortBlock, using the spec's own sizes.
        return m_spec.values[static_cast<size_t>((i * m_spec.sizes[1] + j) * m_spec.sizes[2] + k)];
    }

private:
    FakeSpec m_spec;
};

std::unique_ptr<MncVolume> OpenFake(const std::string& name)
{
    ++g_opened;
    g_lastName = name;
    // Only this name makes the opener fail. Every other name it receives opens a fake volume.
    if (name == "unreadable")
        return nullptr;
    return std::make_unique<FakeVolume>(g_spec);
}

class MncSeamTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // g_alive is left alone because the previous TearDown has already checked that it is zero.
        g_spec = FakeSpec();
        g_opened = 0;
        g_lastName.clear();
        // From here on, MncOpenVolume asks OpenFake for volumes instead of the MINC library.
        MncSetVolumeOpener(OpenFake);
    }
    void TearDown() override
    {
        // Closing first destroys the volume the module still holds, so the g_alive check below
        // sees zero.
        MncCloseVolume();
        MncSetVolumeOpener(nullptr);
        EXPECT_EQ(g_alive, 0);
    }

    static void ExpectSizes(int first, int second, int third)
    {
        // A value of -1 stays visible if the call writes nothing.
        int a = -1, b = -1, c = -1;
        MncGetVolumeSize(a, b, c);
        EXPECT_EQ(a, first);
        EXPECT_EQ(b, second);
        EXPECT_EQ(c, third);
    }
};

TEST_F(MncSeamTest, OpeningAnotherVolumeClosesTheFirst)
{
    // Closing when nothing is open must do nothing.
    MncCloseVolume();  // nothing open: nothing happens
    MncOpenVolume("a.mnc");
    EXPECT_EQ(g_alive, 1);
    EXPECT_EQ(g_lastName, "a.mnc");
    // Opening a second volume replaces the first: g_alive stays at 1 while g_opened reaches 2.
    MncOpenVolume("b.mnc");
    EXPECT_EQ(g_alive, 1);
    EXPECT_EQ(g_opened, 2);
    ExpectSizes(3, 4, 5);
    MncCloseVolume();
    EXPECT_EQ(g_alive, 0);
    ExpectSizes(0, 0, 0);
}

TEST_F(MncSeamTest, NamesThatOpenNothing)
{
    const std::string tooLong(1000, 'n');
    // Each name is tried after a good open, which shows that a failed open also drops the previous
    // volume. Only "unreadable" reaches the opener; the other four are refused before it is
    // called.
    for (const char* name :
         {static_cast<const char*>(nullptr), "", "x", tooLong.c_str(), "unreadable"}) {
        MncOpenVolume("first.mnc");
        MncOpenVolume(name);
        EXPECT_EQ(g_alive, 0);
        ExpectSizes(0, 0, 0);
    }
    EXPECT_EQ(g_opened, 6);  // the five "first.mnc" and "unreadable"

    // 999 characters still fit the name buffer.
    const std::string longest(999, 'n');
    // One character shorter than tooLong, and the volume opens.
    MncOpenVolume(longest.c_str());
    ExpectSizes(3, 4, 5);
}

TEST_F(MncSeamTest, CopiesVoxelsTruncatedToSixteenBits)
{
    g_spec.sizes[0] = 1;
    g_spec.sizes[1] = 2;
    g_spec.sizes[2] = 4;
    // Values are truncated toward zero and then wrapped into 16 bits. For example, 40000 becomes
    // 40000 - 65536 = -25536, 65541 becomes 5, and -32768.5 becomes -32768.
    g_spec.values = {-3.7, 40000, 3.9, -32768.5, 32767.9, 65536 + 5, -0.99, 1e12};
    MncOpenVolume("v.mnc");
    // The fill of 77 would show through wherever MncGetVolume skipped a voxel.
    ShortBlock out(1, 2, 4, 77);
    MncGetVolume(out.Table());
    const short expected[] = {-3, -25536, 3, -32768, 32767, 5, 0, 0};
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(out.At(0, k / 4, k % 4), expected[k]) << k;
}

TEST_F(MncSeamTest, CopiesEveryVoxelInDimensionOrder)
{
    MncOpenVolume("v.mnc");
    ShortBlock out(3, 4, 5, -1);
    MncGetVolume(out.Table());
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 5; ++k)
                EXPECT_EQ(out.At(i, j, k), 100 * i + 10 * j + k);
}

TEST_F(MncSeamTest, FlipMirrorsAboutTheWorldOrigin)
{
    struct Case
    {
        double originVoxel;       // third voxel coordinate of the world origin
        std::vector<int> source;  // source k for target k' = 0..4, -1: untouched
    };
    // Together the cases show the rule: voxel k lands at third index 2c - k, truncated toward
    // zero, and any landing outside 0..4 is dropped.
    const Case cases[] = {
        {2.0, {4, 3, 2, 1, 0}},
        {2.5, {-1, 4, 3, 2, 1}},       // k = 0 goes to 5 and is dropped
        {-0.25, {0, -1, -1, -1, -1}},  // 2c - 0 = -0.5 truncates to 0; the rest fall below 0
        {4.0, {-1, -1, -1, -1, 4}},    // k = 3 goes to 5
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.originVoxel);
        // With start -2c and step 2, WorldToVoxel maps world 0 to (0 + 2c) / 2 = c. For c = 2.5
        // the start is -5.
        g_spec.starts[2] = -c.originVoxel * 2.0;
        g_spec.steps[2] = 2.0;
        // Reopening for each case replaces the previous volume, so the new g_spec takes effect.
        MncOpenVolume("v.mnc");
        ShortBlock out(3, 4, 5, -1);
        MncGetVolumeFlipped(out.Table());
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 4; ++j)
                for (int target = 0; target < 5; ++target) {
                    const int k = c.source[static_cast<size_t>(target)];
                    EXPECT_EQ(out.At(i, j, target), k < 0 ? -1 : 100 * i + 10 * j + k);
                }
    }
}

TEST_F(MncSeamTest, NothingOpenWritesNothing)
{
    ShortBlock out(1, 1, 1, 42);
    MncGetVolume(out.Table());
    MncGetVolumeFlipped(out.Table());
    EXPECT_EQ(out.At(0, 0, 0), 42);
    double a = 9, b = 9, c = 9;
    // With nothing open, both conversions zero their outputs rather than leaving them unchanged.
    MncGetVolumeCoordFromWorld(a, b, c, 1, 2, 3);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(c, 0);
    a = b = c = 9;
    MncGetWorldCoordFromVolume(a, b, c, 1, 2, 3);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(c, 0);
}

TEST_F(MncSeamTest, CoordinateConversionsPassThrough)
{
    g_spec.starts[0] = 10;
    g_spec.steps[1] = -2;
    MncOpenVolume("v.mnc");
    double vi, vj, vk;
    // World (12, 4, 3) becomes voxel ((12 - 10) / 1, (4 - 0) / -2, 3 / 1) = (2, -2, 3).
    MncGetVolumeCoordFromWorld(vi, vj, vk, 12, 4, 3);
    EXPECT_DOUBLE_EQ(vi, 2);
    EXPECT_DOUBLE_EQ(vj, -2);
    EXPECT_DOUBLE_EQ(vk, 3);
    double x, y, z;
    // Voxel (1, 2, 3) becomes world (10 + 1, -2 * 2, 3) = (11, -4, 3).
    MncGetWorldCoordFromVolume(x, y, z, 1, 2, 3);
    EXPECT_DOUBLE_EQ(x, 11);
    EXPECT_DOUBLE_EQ(y, -4);
    EXPECT_DOUBLE_EQ(z, 3);
}

// ---------------------------------------------------------------------------------------------
// The MINC library path on files made by rawtominc.

// Value of voxel (z, y, x) in the generated files.
float FixtureValue(int z, int y, int x)
{
    // The first two voxels test truncation of a negative value and wrapping past 32767. Every
    // other voxel is 100z + 10y + x - 7.25, so (1, 2, 3) holds 115.75.
    if (z == 0 && y == 0 && x == 0)
        return -3.7f;
    if (z == 0 && y == 0 && x == 1)
        return 40000.0f;
    return static_cast<float>(100 * z + 10 * y + x) - 7.25f;
}

short FixtureShort(int z, int y, int x)
{
    if (z == 0 && y == 0 && x == 0)
        return -3;
    if (z == 0 && y == 0 && x == 1)
        return -25536;
    // The remaining values lie between -7.25 and 226.75, so the truncated value fits a short:
    // 115.75 gives 115 and -5.25 gives -5.
    return static_cast<short>(std::trunc(FixtureValue(z, y, x)));
}

class MncLibraryTest : public imgtest::TempDirTest
{
protected:
    void TearDown() override
    {
        // Closes the module-wide volume so it does not carry over into the next test.
        MncCloseVolume();
        imgtest::TempDirTest::TearDown();
    }

    // A 3 x 4 x 5 (z, y, x) float volume; x runs backwards (step -2 from 4), y has step 1.5
    // from -3 and z step 1 from -1, so the world origin is voxel (1, 2, 2).
    std::string MakeVolume(const std::string& name, bool minc2)
    {
        // Values are pushed with x varying fastest, which matches the sizes passed to rawtominc
        // slowest first (z = 3, y = 4, x = 5).
        std::vector<float> values;
        for (int z = 0; z < 3; ++z)
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 5; ++x)
                    values.push_back(FixtureValue(z, y, x));
        imgtest::Bytes raw(values.size() * sizeof(float));
        std::memcpy(raw.data(), values.data(), raw.size());
        const std::string rawPath = Path(name + ".raw");
        imgtest::WriteBytes(rawPath, raw);
        const std::string path = Path(name);
        std::vector<std::string> argv = {"rawtominc", "-float",  "-clobber", "-input", rawPath,
                                         "-xstep",    "-2",      "-xstart",  "4",      "-ystep",
                                         "1.5",       "-ystart", "-3",       "-zstep", "1",
                                         "-zstart",   "-1"};
        // "-2" asks rawtominc to write the MINC 2 format instead of MINC 1.
        if (minc2)
            argv.push_back("-2");
        // An empty entry is replaced by the output path, so argv ends with the path followed by 3
        // 4 5.
        for (const char* a : {"", "3", "4", "5"})
            argv.push_back(*a != 0 ? a : path);
        // This is EXPECT and not ASSERT, so a failed run still returns the path, and the later
        // open finds nothing.
        EXPECT_EQ(testsupport::RunProgram(argv), 0) << "rawtominc failed";
        return path;
    }
};

TEST_F(MncLibraryTest, ReadsGeneratedVolumesVoxelByVoxel)
{
    for (bool minc2 : {false, true}) {
        SCOPED_TRACE(minc2 ? "MINC 2" : "MINC 1");
        const std::string path = MakeVolume(minc2 ? "v2.mnc" : "v1.mnc", minc2);
        MncOpenVolume(path.c_str());
        int first = 0, second = 0, third = 0;
        MncGetVolumeSize(first, second, third);
        // ASSERT stops the test before reading into a 3 x 4 x 5 block when the sizes differ.
        ASSERT_EQ(first, 3);
        ASSERT_EQ(second, 4);
        ASSERT_EQ(third, 5);
        ShortBlock out(3, 4, 5, 0);
        MncGetVolume(out.Table());
        for (int z = 0; z < 3; ++z)
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 5; ++x)
                    EXPECT_EQ(out.At(z, y, x), FixtureShort(z, y, x)) << z << " " << y << " " << x;
        MncCloseVolume();
    }
}

TEST_F(MncLibraryTest, WorldAndVoxelCoordinates)
{
    const std::string path = MakeVolume("w.mnc", false);
    MncOpenVolume(path.c_str());
    double x, y, z;
    // Voxel input is in (z, y, x) order and world output is in (x, y, z) order: x = 4 - 2 * 3 =
    // -2, y = -3 + 3 = 0, z = -1 + 1 = 0.
    MncGetWorldCoordFromVolume(x, y, z, 1, 2, 3);
    EXPECT_NEAR(x, 4 - 2 * 3, 1e-9);
    EXPECT_NEAR(y, -3 + 1.5 * 2, 1e-9);
    EXPECT_NEAR(z, -1 + 1, 1e-9);
    double vi, vj, vk;
    MncGetVolumeCoordFromWorld(vi, vj, vk, 0, 0, 0);
    EXPECT_NEAR(vi, 1, 1e-9);
    EXPECT_NEAR(vj, 2, 1e-9);
    EXPECT_NEAR(vk, 2, 1e-9);
    // World (-3, 1.5, 0.5) becomes z = 0.5 + 1 = 1.5, y = (1.5 + 3) / 1.5 = 3 and x = (-3 - 4) /
    // -2 = 3.5.
    MncGetVolumeCoordFromWorld(vi, vj, vk, -3, 1.5, 0.5);
    EXPECT_NEAR(vi, 1.5, 1e-9);
    EXPECT_NEAR(vj, 3, 1e-9);
    EXPECT_NEAR(vk, 3.5, 1e-9);
}

TEST_F(MncLibraryTest, FlippedReadMirrorsTheThirdDimension)
{
    const std::string path = MakeVolume("f.mnc", false);
    MncOpenVolume(path.c_str());
    ShortBlock out(3, 4, 5, 0);
    // The world origin lies at x voxel 2, so by the seam test's rule voxel x lands at 2 * 2 - x =
    // 4 - x.
    MncGetVolumeFlipped(out.Table());
    for (int z = 0; z < 3; ++z)
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 5; ++x)
                EXPECT_EQ(out.At(z, y, 4 - x), FixtureShort(z, y, x));
}

TEST_F(MncLibraryTest, UnreadableFilesOpenNothing)
{
    const std::string text = Path("text.mnc");
    imgtest::WriteBytes(text, imgtest::Bytes(64, 'a'));
    const std::string good = MakeVolume("g.mnc", false);
    // Both a file of 64 'a' bytes and a missing path replace a good volume with nothing.
    for (const std::string& name : {text, Path("missing.mnc")}) {
        MncOpenVolume(good.c_str());
        MncOpenVolume(name.c_str());
        int first = -1, second = -1, third = -1;
        MncGetVolumeSize(first, second, third);
        // A zero product means at least one reported size is zero.
        EXPECT_EQ(first * second * third, 0) << name;
    }
}

}  // namespace

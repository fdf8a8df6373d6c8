// Sulcus data sets converted from MINC volumes: MINC volumes written at test time by rawtominc
// (started with an argument vector), line objects and transform records written byte by byte
// here, and the head, sulcus and end-point volumes and line objects the conversion writes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "Public/mcPublic.h"
#include "img/ImgIO.h"
#include "img/MncIO.h"
#include "img/ovqRgl.h"
#include "sulci/sulProcesses_GMM.h"
#include "tests/sulci/SulcusTestSupport.h"
#include "tests/support/RunProgram.h"

// The MINC library keeps a small allocation when a file fails to open; it is not ours to free.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libminc2\n";
}

namespace {

using sulcustest::Captured;
using sulcustest::P;
using sulcustest::Points;
using sulcustest::ScratchDir;

// Every volume here is 6 x 8 x 10 (z, y, x) with unit steps from world (-5, -4, -3): world
// (x, y, z) is voxel (z + 3, y + 4, x + 5), the world origin voxel (3, 4, 5).
constexpr int kZ = 6, kY = 8, kX = 10;
using Values = std::function<float(int z, int y, int x)>;

// True when rawtominc is found on the search path.
bool HaveRawToMinc()
{
    const char* path = std::getenv("PATH");
    const std::string dirs = path != nullptr ? path : "";
    size_t at = 0;
    while (at <= dirs.size()) {
        const size_t end = std::min(dirs.find(':', at), dirs.size());
        const std::string dir = dirs.substr(at, end - at);
        if (!dir.empty() && access((dir + "/rawtominc").c_str(), X_OK) == 0)
            return true;
        at = end + 1;
    }
    return false;
}

// A float MINC volume of the standard geometry, written by rawtominc.
void MakeMinc(const std::string& path, const Values& value)
{
    std::vector<float> values;
    for (int z = 0; z < kZ; ++z)
        for (int y = 0; y < kY; ++y)
            for (int x = 0; x < kX; ++x)
                values.push_back(value(z, y, x));
    const std::string raw = path + ".raw";
    {
        std::ofstream out(raw, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(values.data()),
                  static_cast<std::streamsize>(values.size() * 4));
    }
    ASSERT_EQ(0,
              testsupport::RunProgram({"rawtominc", "-float", "-clobber", "-input", raw, "-xstart",
                                       "-5", "-ystart", "-4", "-zstart", "-3", path,
                                       std::to_string(kZ), std::to_string(kY), std::to_string(kX)}))
        << "rawtominc failed for " << path;
    std::filesystem::remove(raw);
}

// A line object "L 3 N", the points (world x, y, z), the fixed text and the index block.
void WriteObj(const std::string& path, const Points& points)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << "L 3 " << points.size() << "\n";
    char line[96];
    for (const Point3D<double>& p : points) {
        std::snprintf(line, sizeof line, "%.2f %.2f %.2f\n", p.x(), p.y(), p.z());
        out << line;
    }
    out << "1 \n  0 1 0 1 1 \n" << points.size() << "\n";
    for (size_t i = 0; i < points.size(); ++i)
        out << i << " ";
    out << "\n";
}

// A 720-byte transform record: the 4 x 4 matrix (row vector times e) as 16 little-endian
// doubles, the rest zero.
void WriteRgl(const std::string& path, const double e[4][4])
{
    std::vector<unsigned char> bytes(720, 0);
    for (int i = 0; i < 16; ++i) {
        uint64_t bits;
        std::memcpy(&bits, &e[i / 4][i % 4], 8);
        for (int b = 0; b < 8; ++b)
            bytes[static_cast<size_t>(8 * i + b)] = static_cast<unsigned char>(bits >> (8 * b));
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

Points ReadObj(const std::string& path)
{
    Points points;
    EXPECT_TRUE(Sulci_Process::LoadObjFile(path.c_str(), points)) << path;
    return points;
}

HeapMatrix3D<short> ReadImg(const std::string& path)
{
    HeapMatrix3D<short> v;
    EXPECT_TRUE(ReadImgToMatrix3D(path.c_str(), v)) << path;
    return v;
}

void ExpectPoints(const Points& actual, const Points& expected, const std::string& what)
{
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_TRUE(actual[i] == expected[i]) << what << " point " << i << ": " << actual[i].x()
                                              << " " << actual[i].y() << " " << actual[i].z();
}

class MincConversion : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!HaveRawToMinc())
            GTEST_SKIP()
                << "rawtominc (minc-tools) is not installed: the MINC fixtures cannot be made";
    }
    void TearDown() override { MncCloseVolume(); }

    std::string File(const std::string& name) const { return dir.File(name); }

    ScratchDir dir;
};

// The hemispheres of the data sets: the left one holds 200 + z where x < 5, the right one
// 300 + y where x < 5; mirrored about column 5 the right one lands on columns 6..9.
float LeftValue(int z, int, int x)
{
    return x < 5 ? 200.0f + z : 0.0f;
}
float RightValue(int, int y, int x)
{
    return x < 5 ? 300.0f + y : 0.0f;
}
int CombinedValue(int z, int y, int x)
{
    return x < 5 ? 200 + z : (x > 5 ? 300 + y : 0);
}

TEST_F(MincConversion, SulcusIdsInTheirFixedOrder)
{
    std::vector<McString> ids(3, McString("stale"));
    Sulci_Process::SetJorlavalid(ids);
    ASSERT_EQ(ids.size(), 40u);
    const std::vector<std::string> expected = {
        "1",  "2a", "2b", "2c", "3",   "4",   "5",  "6",  "7",  "8",  "9",  "10", "11",  "12",
        "13", "14", "15", "16", "17",  "18",  "19", "20", "21", "22", "30", "31", "32a", "32b",
        "33", "34", "35", "36", "37a", "37b", "38", "50", "51", "53", "54", "55"};
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_STREQ(ids[i].String(), expected[i].c_str()) << i;
}

TEST_F(MincConversion, LoadMncFileReadsFileOrderTruncated)
{
    MakeMinc(File("v.mnc"), [](int z, int y, int x) { return 100.0f * z + 10.0f * y + x - 7.25f; });
    HeapMatrix3D<short> v;
    ASSERT_TRUE(Sulci_Process::LoadMncFile(File("v.mnc").c_str(), v));
    ASSERT_EQ(v.Depth(), kZ);
    ASSERT_EQ(v.Height(), kY);
    ASSERT_EQ(v.Width(), kX);
    for (int z = 0; z < kZ; ++z)
        for (int y = 0; y < kY; ++y)
            for (int x = 0; x < kX; ++x)
                ASSERT_EQ(v(z, y, x),
                          static_cast<short>(std::trunc(100.0 * z + 10.0 * y + x - 7.25)))
                    << z << " " << y << " " << x;

    // Files that do not read leave the volume as it was.
    std::ofstream(File("text.mnc")) << "not a volume";
    for (const std::string& name : {File("text.mnc"), File("missing.mnc")}) {
        HeapMatrix3D<short> kept =
            sulcustest::MakeVolume<short>(1, 1, 2, [](int, int, int x) { return 7 + x; });
        EXPECT_FALSE(Sulci_Process::LoadMncFile(name.c_str(), kept)) << name;
        EXPECT_EQ(kept.Width(), 2);
        EXPECT_EQ(kept(0, 0, 1), 8);
    }
}

TEST_F(MincConversion, FlippedLoadMirrorsAboutTheWorldOriginAndZeroesWhatNoVoxelReaches)
{
    MakeMinc(File("v.mnc"), [](int z, int y, int x) { return 100.0f * z + 10.0f * y + x + 1; });
    // A volume of the same shape full of another value: nothing of it may survive.
    HeapMatrix3D<short> v =
        sulcustest::MakeVolume<short>(kZ, kY, kX, [](int, int, int) { return -9; });
    ASSERT_TRUE(Sulci_Process::LoadMncFileAndFlip(File("v.mnc").c_str(), v));
    for (int z = 0; z < kZ; ++z)
        for (int y = 0; y < kY; ++y)
            for (int m = 0; m < kX; ++m) {
                // Column m holds column 10 - m; column 0 would come from column 10, which is
                // outside the volume.
                const int expected = m == 0 ? 0 : 100 * z + 10 * y + (10 - m) + 1;
                ASSERT_EQ(v(z, y, m), expected) << z << " " << y << " " << m;
            }
}

TEST_F(MincConversion, LoadVolumeFileChoosesTheReaderByEnding)
{
    MakeMinc(File("v.mnc"), [](int z, int, int) { return 5.0f + z; });
    const HeapMatrix3D<short> analyze =
        sulcustest::MakeVolume<short>(2, 3, 4, [](int z, int y, int x) { return z + y + x; });
    ASSERT_EQ(SaveMatrix3DToImg(File("a.img").c_str(), analyze), 1);
    std::filesystem::copy_file(File("a.img"), File("noheader.img"));
    std::filesystem::copy_file(File("v.mnc"), File("v.nii"));

    HeapMatrix3D<short> v;
    ASSERT_TRUE(Sulci_Process::LoadVolumeFile(File("v.mnc").c_str(), v));
    EXPECT_EQ(v.Depth(), kZ);
    EXPECT_EQ(v(4, 0, 0), 9);
    for (const char* name : {"a.img", "a.hdr"}) {
        HeapMatrix3D<short> a;
        ASSERT_TRUE(Sulci_Process::LoadVolumeFile(File(name).c_str(), a)) << name;
        EXPECT_EQ(a.Width(), 4);
        EXPECT_EQ(a(1, 2, 3), 6);
    }
    // Another ending, or an Analyze image without its header, reads nothing (and does not end
    // the process).
    for (const char* name : {"v.nii", "noheader.img", "v"}) {
        HeapMatrix3D<short> kept =
            sulcustest::MakeVolume<short>(1, 1, 1, [](int, int, int) { return 3; });
        EXPECT_FALSE(Sulci_Process::LoadVolumeFile(File(name).c_str(), kept)) << name;
        EXPECT_EQ(kept(0, 0, 0), 3) << name;
    }
    HeapMatrix3D<short> none;
    EXPECT_FALSE(Sulci_Process::LoadVolumeFile(nullptr, none));
}

TEST_F(MincConversion, WorldPointsBecomeTruncatedVoxelCoordinates)
{
    MakeMinc(File("v.mnc"), [](int, int, int) { return 0.0f; });
    MncOpenVolume(File("v.mnc").c_str());
    // World (x, y, z) -> voxel (z + 3, y + 4, x + 5); with flip the third becomes 10 - (x + 5).
    Points world = {P(-3, 0, 0), P(2.6, 1.5, -2.5), P(0, -1, 1), P(-5.5, -4.75, -3.25)};
    Points plain, flipped;
    Sulci_Process::ConvertRealToVolume(world, plain, false);
    Sulci_Process::ConvertRealToVolume(world, flipped, true);
    ExpectPoints(plain, {P(3, 4, 2), P(0, 5, 7), P(4, 3, 5), P(0, 0, 0)}, "without flip");
    // 10 - 7.6 = 2.4 -> 2; the third point sits on the origin's column: the same both ways;
    // -0.5 and -0.25 truncate toward zero.
    ExpectPoints(flipped, {P(3, 4, 8), P(0, 5, 2), P(4, 3, 5), P(0, 0, 10)}, "with flip");
    EXPECT_EQ(flipped[2].z(), plain[2].z());

    Points empty, out(4);
    Sulci_Process::ConvertRealToVolume(empty, out, true);
    EXPECT_TRUE(out.empty());
}

TEST_F(MincConversion, HemispheresCombineIntoTheLargerValue)
{
    MakeMinc(File("left.mnc"), LeftValue);
    MakeMinc(File("right.mnc"), RightValue);
    HeapMatrix3D<short> head;
    ASSERT_TRUE(Sulci_Process::CombineLeftAndRightBrains(File("left.mnc").c_str(),
                                                         File("right.mnc").c_str(), head));
    ASSERT_EQ(head.Width(), kX);
    for (int z = 0; z < kZ; ++z)
        for (int y = 0; y < kY; ++y)
            for (int x = 0; x < kX; ++x)
                ASSERT_EQ(head(z, y, x), CombinedValue(z, y, x)) << z << " " << y << " " << x;

    // A missing right hemisphere is refused, the volume kept.
    HeapMatrix3D<short> kept =
        sulcustest::MakeVolume<short>(1, 1, 1, [](int, int, int) { return 4; });
    const std::string out = Captured([&] {
        EXPECT_FALSE(Sulci_Process::CombineLeftAndRightBrains(File("left.mnc").c_str(),
                                                              File("none.mnc").c_str(), kept));
    });
    EXPECT_NE(out.find("Unable to read the hemispheres"), std::string::npos) << out;
    EXPECT_EQ(kept(0, 0, 0), 4);
}

// A data set of subjects s1 and s2 (s2's left hemisphere one brighter), a subject s3 with one
// hemisphere only, and a file beside them.
class MincDataSet : public MincConversion
{
protected:
    void SetUp() override
    {
        MincConversion::SetUp();
        if (IsSkipped())
            return;
        source = File("source");
        for (const std::string subject : {"s1", "s2"}) {
            const std::string d = source + "/" + subject;
            std::filesystem::create_directories(d);
            const float extra = subject == "s2" ? 1.0f : 0.0f;
            // Name order, not creation order, decides the sides.
            MakeMinc(d + "/b_right.mnc", RightValue);
            MakeMinc(d + "/a_left.mnc", [extra](int z, int y, int x) {
                return LeftValue(z, y, x) + (x < 5 ? extra : 0.0f);
            });
            // Sulcus "1" of the left hemisphere, "2c" (index 3) of the right.
            WriteObj(d + "/L" + subject + "_1.obj", {P(-3, 0, 0), P(1, 0, 0)});
            WriteObj(d + "/R" + subject + "_2c.obj", {P(2, 1, 1), P(2, -2, 1)});
        }
        std::filesystem::create_directories(source + "/s3");
        MakeMinc(source + "/s3/only.mnc", LeftValue);
        std::ofstream(source + "/notes.txt") << "not a subject";
    }

    // The voxel sulci of s1 and s2: left "1" at 0, right "2c" at 40 + 3, the rest empty.
    static std::vector<Sulcus> ExpectedSulci()
    {
        std::vector<Sulcus> sulci(80);
        sulci[0].Points() = {P(3, 4, 2), P(3, 4, 6)};
        sulci[43].Points() = {P(4, 5, 3), P(4, 2, 3)};
        return sulci;
    }

    std::string source;
};

TEST_F(MincDataSet, ConvertMncObjDataToImgWritesHeadSulcusAndEndPointVolumes)
{
    const std::string target = File("target/converted");  // made on the way
    Sulci_Process process;
    process.SulciPerVolume().resize(5);
    bool converted = false;
    const std::string out = Captured(
        [&] { converted = process.ConvertMncObjDataToImg(source.c_str(), target.c_str()); });
    ASSERT_TRUE(converted) << out;
    EXPECT_NE(out.find("The subject " + source + "/s3 holds 1 .mnc volumes, not 2: skipped"),
              std::string::npos)
        << out;
    EXPECT_FALSE(std::filesystem::exists(target + "/s3.img"));
    EXPECT_FALSE(std::filesystem::exists(target + "/notes.img"));

    // The object's list: one list of 80 sulci per converted subject, in name order.
    std::vector<Sulcus> expected = ExpectedSulci();
    ASSERT_EQ(process.SulciPerVolume().size(), 2u);
    for (std::vector<Sulcus>& sulci : process.SulciPerVolume()) {
        ASSERT_EQ(sulci.size(), 80u);
        for (size_t s = 0; s < sulci.size(); ++s)
            ExpectPoints(sulci[s].Points(), expected[s].Points(), "sulcus " + std::to_string(s));
    }

    for (const std::string subject : {"s1", "s2"}) {
        SCOPED_TRACE(subject);
        const int extra = subject == std::string("s2") ? 1 : 0;
        const HeapMatrix3D<short> head = ReadImg(target + "/" + subject + ".img");
        ASSERT_EQ(head.Depth(), kZ);
        ASSERT_EQ(head.Height(), kY);
        ASSERT_EQ(head.Width(), kX);
        for (int z = 0; z < kZ; ++z)
            for (int y = 0; y < kY; ++y)
                for (int x = 0; x < kX; ++x)
                    ASSERT_EQ(head.Data(z, y, x), CombinedValue(z, y, x) + (x < 5 ? extra : 0))
                        << z << " " << y << " " << x;

        // Labels as the sulcus drawing gives them for the expected voxel sulci: left "1" is 1,
        // right "2c" is 44; end points 1 / 501 and 44 / 544; training ends 1 around them.
        HeapMatrix3D<short> labels = ReadImg(target + "/" + subject + "_label.img");
        HeapMatrix3D<short> reference =
            sulcustest::MakeVolume<short>(kZ, kY, kX, [](int, int, int) { return 0; });
        Sulci_Process::LabelSulci(expected, reference);
        EXPECT_EQ(labels(2, 4, 4), 1);
        EXPECT_EQ(labels(4, 5, 2), 44);
        HeapMatrix3D<short> endings = ReadImg(target + "/" + subject + "_ending.img");
        EXPECT_EQ(endings(3, 4, 2), 1);
        EXPECT_EQ(endings(3, 4, 6), 501);
        EXPECT_EQ(endings(4, 5, 3), 44);
        EXPECT_EQ(endings(4, 2, 3), 544);
        EXPECT_EQ(sulcustest::CountValue(endings, 0), kZ * kY * kX - 4);
        HeapMatrix3D<short> training = ReadImg(target + "/" + subject + "_end_training.img");
        EXPECT_EQ(training(3, 4, 2), 0);
        EXPECT_EQ(training(2, 4, 2), 1);
        EXPECT_EQ(training(4, 2, 4), 1);
        EXPECT_EQ(sulcustest::CountValue(training, 1), 4 * 6);
        for (int z = 0; z < kZ; ++z)
            for (int y = 0; y < kY; ++y)
                for (int x = 0; x < kX; ++x)
                    ASSERT_EQ(labels(z, y, x), reference(z, y, x)) << z << " " << y << " " << x;
    }
}

TEST_F(MincDataSet, DataSetsThatGiveNothingAreRefused)
{
    Sulci_Process process;
    std::filesystem::create_directories(File("empty"));
    std::ofstream(File("file")) << "x";
    struct Case
    {
        std::string source, target, message;
    };
    const std::vector<Case> cases = {
        {File("empty"), File("t1"), "No subject of " + File("empty") + " could be converted"},
        {File("missing"), File("t2"), "No subject of " + File("missing") + " could be converted"},
        {source, File("file/t"), "Unable to create directory " + File("file/t")},
        {source, "", "No target directory given"},
    };
    for (const Case& c : cases) {
        bool converted = true, transformed = true;
        const std::string out = Captured([&] {
            converted = process.ConvertMncObjDataToImg(c.source.c_str(), c.target.c_str());
            transformed = Sulci_Process::LoadObjTransform(c.source.c_str(), 4, File("none").c_str(),
                                                          c.target.c_str());
        });
        EXPECT_FALSE(converted) << c.source;
        EXPECT_FALSE(transformed) << c.source;
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
    }
}

TEST_F(MincDataSet, LoadObjTransformWritesVoxelSulciThroughTheSubjectsTransform)
{
    std::filesystem::create_directories(File("rgl"));
    // s1: a translation by (1, 2, 3); s2 has no transform.
    const double e[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {1, 2, 3, 1}};
    WriteRgl(File("rgl/s1.rgl"), e);
    const std::string target = File("objs");
    bool done = false;
    const std::string out = Captured([&] {
        done = Sulci_Process::LoadObjTransform(source.c_str(), 30, File("rgl").c_str(),
                                               target.c_str());
    });
    ASSERT_TRUE(done) << out;
    EXPECT_NE(out.find("unable to open file " + File("rgl") + "/s2.rgl for input"),
              std::string::npos)
        << out;

    // 15 left and 15 right sulci per subject, numbered 1 to 30.
    for (const std::string subject : {"s1", "s2"})
        for (int i = 1; i <= 31; ++i)
            EXPECT_EQ(
                std::filesystem::exists(target + "/" + subject + "_" + std::to_string(i) + ".obj"),
                i <= 30)
                << subject << " " << i;
    EXPECT_FALSE(std::filesystem::exists(target + "/s3_1.obj"));

    // s1 resampled at unit steps, then moved; s2 as converted.
    ExpectPoints(ReadObj(target + "/s1_1.obj"),
                 {P(4, 6, 5), P(4, 6, 6), P(4, 6, 7), P(4, 6, 8), P(4, 6, 9)}, "s1_1");
    ExpectPoints(ReadObj(target + "/s1_19.obj"), {P(5, 7, 6), P(5, 6, 6), P(5, 5, 6), P(5, 4, 6)},
                 "s1_19");
    ExpectPoints(ReadObj(target + "/s2_1.obj"), {P(3, 4, 2), P(3, 4, 6)}, "s2_1");
    ExpectPoints(ReadObj(target + "/s2_19.obj"), {P(4, 5, 3), P(4, 2, 3)}, "s2_19");
    EXPECT_TRUE(ReadObj(target + "/s2_2.obj").empty());
    EXPECT_TRUE(ReadObj(target + "/s1_16.obj").empty());
}

TEST_F(MincDataSet, PrepareSulciDataUsesTheDirectoriesItIsGiven)
{
    Sulci_Process process;
    bool done = true;
    std::string out = Captured([&] { done = process.PrepareSulciData(); });
    EXPECT_FALSE(done);
    EXPECT_NE(
        out.find("The source, transform and target directories of the sulcus data are not set"),
        std::string::npos)
        << out;

    process.DataDirectories() = {source, File("rgl"), File("prepared")};
    out = Captured([&] { done = process.PrepareSulciData(); });
    ASSERT_TRUE(done) << out;
    for (int i = 1; i <= 21; ++i)
        EXPECT_EQ(std::filesystem::exists(File("prepared/s1_" + std::to_string(i) + ".obj")),
                  i <= 20)
            << i;
    // Right "2c" is the 4th of 10 right sulci: file 14.
    ExpectPoints(ReadObj(File("prepared/s2_14.obj")), {P(4, 5, 3), P(4, 2, 3)}, "s2_14");
}

TEST(TransformRegSulci, ResamplesMapsAndDropsRepeats)
{
    ScratchDir dir;
    OVQ_Rgl identity, collapse;
    const double id[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    // Every point to (7, 7, 7).
    const double zero[4][4] = {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {7, 7, 7, 1}};
    WriteRgl(dir.File("id.rgl"), id);
    WriteRgl(dir.File("zero.rgl"), zero);
    ASSERT_TRUE(identity.ReadFile(dir.File("id.rgl").c_str()));
    ASSERT_TRUE(collapse.ReadFile(dir.File("zero.rgl").c_str()));

    std::vector<Sulcus> input(3), output(2);
    input[0].Points() = {P(0, 0, 0), P(0, 0, 2.5)};
    input[1].Points() = {P(1, 1, 1)};
    input[2].Points() = {P(0, 0, 0), P(3, 4, 0)};
    Sulci_Process::TransformRegSulci(input, output, identity);
    ASSERT_EQ(output.size(), 3u);
    ExpectPoints(output[0].Points(), {P(0, 0, 0), P(0, 0, 1), P(0, 0, 2)}, "resampled");
    EXPECT_TRUE(output[1].Points().empty());
    EXPECT_EQ(output[2].NumPoints(), 6);
    // The input is not changed.
    EXPECT_EQ(input[0].NumPoints(), 2);

    Sulci_Process::TransformRegSulci(input, output, collapse);
    ASSERT_EQ(output.size(), 3u);
    ExpectPoints(output[0].Points(), {P(7, 7, 7)}, "collapsed");
    EXPECT_TRUE(output[1].Points().empty());
}

}  // namespace

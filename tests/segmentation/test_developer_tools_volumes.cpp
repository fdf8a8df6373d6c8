// The developer volume manipulations on ".3dm" files written and decoded by hand: label
// boundaries, cropped volumes pasted into a full frame, point lists drawn into volumes and
// added to them, and the synthetic four-class volume.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "Public/mcPublic.h"
#include "segmentation/ovqDeveloperVolumes.h"
#include "tests/segmentation/DeveloperToolsTestSupport.h"

namespace {

using namespace devtools;

using DeveloperVolumes = SourceTargetTest;

// The volume is all 3, with a 9 in the centre and a 4 on the z = 0 face.
TEST_F(DeveloperVolumes, AnIsolatedVoxelMarksItselfAndItsSixNeighbours)
{
    Vol labels = MakeVol(5, 5, 5, [](int, int, int) { return 3; });
    labels.at(2, 2, 2) = 9;
    // A different label on the volume's face: only its interior neighbour sees it.
    labels.at(0, 2, 2) = 4;
    WriteDm3(source + "/I00000_label.3dm", labels, 1);
    // The image gets the same contents. Only the "_label" name must produce an output.
    WriteDm3(source + "/I00000.3dm", labels, 1);
    ASSERT_TRUE(FromLabelsToEdges(source.c_str(), target.c_str()));
    // The expected output is 1 exactly within city-block distance 1 of the centre. The face voxel
    // (0, 2, 2) has d = 2, so it must stay 0. Its neighbour (1, 2, 2) is already 1 because of the
    // centre.
    const Vol expected = MakeVol(5, 5, 5, [](int z, int y, int x) {
        const int d = std::abs(z - 2) + std::abs(y - 2) + std::abs(x - 2);
        return d <= 1 ? 1 : 0;
    });
    EXPECT_EQ(ReadDm3(target + "/I00000_label.3dm", 1), expected);
    // Only label volumes are read.
    EXPECT_FALSE(Exists(target + "/I00000.3dm"));
}

TEST_F(DeveloperVolumes, CroppedVolumesArePastedAtTheFrameOffsetAndClippedByIt)
{
    // A frame that ends two voxels past the offset along z and x.
    const int depth = kFullFrameOffsetZ + 2, height = kFullFrameOffsetY + 4,
              width = kFullFrameOffsetX + 2;
    // The frame is filled with 99, while the expected volumes have 0 wherever no crop lands. So
    // only the frame's size is taken, not its voxels.
    WriteDm3(Path("frame.3dm"), MakeVol(depth, height, width, [](int, int, int) { return 99; }), 1);
    // Values 1 to 27 are all distinct, so any voxel pasted at the wrong place shows up.
    const Vol cropped = MakeVol(3, 3, 3, [](int z, int y, int x) { return 1 + z * 9 + y * 3 + x; });
    WriteDm3(source + "/a.3dm", cropped, 1);
    WriteDm3(source + "/b.3dm", MakeVol(1, 1, 1, [](int, int, int) { return 200; }), 1);
    ASSERT_TRUE(SaveToFullVolume(source.c_str(), target.c_str(), Path("frame.3dm").c_str()));

    // Files are numbered in listing order.
    std::vector<McString> listed;
    // The outputs are named nc1, nc2 and so on in listing order. The listing is read here to learn
    // which output belongs to a.3dm.
    GetAllFiles(source, ".3dm", listed);
    ASSERT_EQ(listed.size(), 2u);
    for (size_t i = 0; i < listed.size(); ++i) {
        const bool isA = std::string(listed[i].String()) == source + "/a.3dm";
        const Vol out = ReadDm3(target + "/nc" + std::to_string(i + 1) + ".3dm", 1);
        ASSERT_EQ(out.depth, depth);
        const Vol expected = MakeVol(depth, height, width, [&](int z, int y, int x) {
            // These are coordinates inside the crop. A negative value, or one at or past 3, lies
            // outside it.
            const int cz = z - kFullFrameOffsetZ, cy = y - kFullFrameOffsetY,
                      cx = x - kFullFrameOffsetX;
            // b.3dm is a single voxel of 200, pasted at the offset itself.
            if (!isA)
                return cz == 0 && cy == 0 && cx == 0 ? 200 : 0;
            return cz >= 0 && cz < 3 && cy >= 0 && cy < 3 && cx >= 0 && cx < 3
                       ? cropped.at(cz, cy, cx)
                       : 0;
        });
        EXPECT_TRUE(out == expected) << listed[i].String();
    }
}

TEST_F(DeveloperVolumes, AMissingFrameIsReported)
{
    bool ok = true;
    const std::string out = Printed(
        [&] { ok = SaveToFullVolume(source.c_str(), target.c_str(), Path("none.3dm").c_str()); });
    EXPECT_FALSE(ok);
    EXPECT_NE(out.find("Unable to read the volume " + Path("none.3dm")), std::string::npos) << out;
}

// Six 16-bit volumes of 8 planes, 10 rows and 12 columns with their point lists.
class BrainLines : public DeveloperVolumes
{
protected:
    static constexpr int D = 8, H = 10, W = 12;

    void SetUp() override
    {
        DeveloperVolumes::SetUp();
        // Volume i holds 10 * i + x in every voxel. Its point list is the file Ixxxxx inside the
        // folder Ixxxxx. Only volume 0 gets points; the others get a count of 0.
        for (int i = 0; i < 6; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "I%05i", i);
            WriteDm3(source + "/" + name + ".3dm",
                     MakeVol(D, H, W, [i](int, int, int x) { return 10 * i + x; }), 2);
            std::filesystem::create_directories(source + "/" + name);
            WriteText(source + "/" + name + "/" + name, i == 0 ? kFirstList : "0\n");
        }
    }

    // Point (a, b, c) is column a + 6 + 1, row b + 5 + 20, plane c + 4 - 15.
    // 1: column 3, row 4, plane 5. 2: column -0.5 truncates to 0, row -26 + 25 = -1 leaves the
    // row block 0 only, plane 11 - 11 = 0. 3: 0.9999999 + 7 is 8 in single precision (7 in
    // double). 4: far outside.
    static constexpr const char* kFirstList =
        "4\n-4.000000  -21.000000  16.000000\n-7.500000  -26.000000  11.000000\n0.9999999  -21  "
        "16\n"
        "1000  1000  1000\n";

    static int Dist(int a, int b) { return std::abs(a - b); }
};

TEST_F(BrainLines, PointsBecomeBlocksOfThreeVoxelsClippedByTheVolume)
{
    ASSERT_TRUE(GenerateBrainLines(source.c_str()));
    const Vol expected = MakeVol(D, H, W, [](int z, int y, int x) {
        // First point: column -4 + 7 = 3, row -21 + 25 = 4, plane 16 - 11 = 5. The whole 3 x 3 x 3
        // block around it fits.
        const bool first = Dist(z, 5) <= 1 && Dist(y, 4) <= 1 && Dist(x, 3) <= 1;
        // The second block is centred on column 0, row -1, plane 0. Clipping keeps columns 0 and
        // 1, row 0 only, and planes 0 and 1.
        const bool second = z <= 1 && y == 0 && x <= 1;
        // The third point lands on column 8 in the same row and plane as the first. The fourth
        // point draws nothing.
        const bool third = Dist(z, 5) <= 1 && Dist(y, 4) <= 1 && Dist(x, 8) <= 1;
        return first || second || third ? 255 : 0;
    });
    // Block voxels hold 255 in the "_bmp" file next to each volume.
    EXPECT_EQ(ReadDm3(source + "/I00000_bmp.3dm", 2), expected);
    for (int i = 1; i < 6; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/I%05i_bmp.3dm", i);
        EXPECT_EQ(ReadDm3(source + name, 2), MakeVol(D, H, W, [](int, int, int) { return 0; }))
            << name;
    }
}

TEST_F(BrainLines, AMissingOrShortPointListStopsTheRun)
{
    // Volume 3 loses its point list.
    std::filesystem::remove(source + "/I00003/I00003");
    bool ok = true;
    std::string out = Printed([&] { ok = GenerateBrainLines(source.c_str()); });
    EXPECT_FALSE(ok);
    EXPECT_NE(out.find("ERROR: Failed to open file " + source + "/I00003/I00003\n"),
              std::string::npos)
        << out;
    // Volumes are handled in order and the run ends at the first failure. Volume 2 is done;
    // volumes 3 and 4 get nothing.
    EXPECT_TRUE(Exists(source + "/I00002_bmp.3dm"));
    EXPECT_FALSE(Exists(source + "/I00003_bmp.3dm"));
    EXPECT_FALSE(Exists(source + "/I00004_bmp.3dm"));

    // The list promises 3 points but holds one full line and one with two numbers.
    WriteText(source + "/I00000/I00000", "3\n1 2 3\n4 5\n");
    std::filesystem::remove(source + "/I00000_bmp.3dm");
    std::vector<Point3D<float>> points;
    out = Printed([&] { ok = ReadBrainLinePoints((source + "/I00000/I00000").c_str(), points); });
    EXPECT_FALSE(ok);
    EXPECT_NE(out.find("is incomplete"), std::string::npos) << out;
    // The short list of volume 0 now ends the run before any volume is drawn, with a message
    // printed.
    EXPECT_FALSE(Printed([&] { ok = GenerateBrainLines(source.c_str()); }).empty());
    EXPECT_FALSE(ok);
    EXPECT_FALSE(Exists(source + "/I00000_bmp.3dm"));
}

TEST_F(BrainLines, LinesAddedToTheVolumesSaturateAbove200)
{
    ASSERT_TRUE(GenerateBrainLines(source.c_str()));
    // The lines go to the truth folder; those of volume 5 are replaced to test the threshold.
    for (int i = 0; i < 6; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/I%05i_bmp.3dm", i);
        // AddBrainLines reads the "_bmp" line volumes from the target folder, so the lines drawn
        // in the source are copied there.
        std::filesystem::copy_file(source + name, target + name);
    }
    // Volume 5 holds 50 + x, and this line volume holds 150 - x.
    WriteDm3(target + "/I00005_bmp.3dm",
             MakeVol(D, H, W, [](int, int, int x) { return 200 - 50 - x; }), 2);
    ASSERT_TRUE(AddBrainLines(source.c_str(), target.c_str()));
    const Vol lines = ReadDm3(source + "/I00000_bmp.3dm", 2);
    const Vol first = ReadDm3(target + "/I00000_added_truth.3dm", 2);
    ASSERT_EQ(first.v.size(), lines.v.size());
    for (size_t k = 0; k < lines.v.size(); ++k)
        EXPECT_EQ(first.v[k], lines.v[k] == 255 ? 255 : static_cast<int>(k % W));
    // Volume 5 is 50 + x and the lines 150 - x: every sum is 200 and stays.
    EXPECT_EQ(ReadDm3(target + "/I00005_added_truth.3dm", 2),
              MakeVol(D, H, W, [](int, int, int) { return 200; }));

    // With 151 - x every sum is 201. Above 200, every voxel saturates to 255.
    WriteDm3(target + "/I00005_bmp.3dm", MakeVol(D, H, W, [](int, int, int x) { return 151 - x; }),
             2);
    ASSERT_TRUE(AddBrainLines(source.c_str(), target.c_str()));
    EXPECT_EQ(ReadDm3(target + "/I00005_added_truth.3dm", 2),
              MakeVol(D, H, W, [](int, int, int) { return 255; }));

    // One column short for volume 2, which the call refuses as "differ in size".
    WriteDm3(target + "/I00002_bmp.3dm", MakeVol(D, H, W - 1, [](int, int, int) { return 0; }), 2);
    bool ok = true;
    EXPECT_NE(
        Printed([&] { ok = AddBrainLines(source.c_str(), target.c_str()); }).find("differ in size"),
        std::string::npos);
    EXPECT_FALSE(ok);
}

TEST_F(DeveloperVolumes, TheSyntheticVolumeHasFourClassesOfTheirOwnIntensity)
{
    ASSERT_TRUE(CreateMultiClass(Path("image.3dm").c_str(), Path("labels.3dm").c_str()));
    const Vol labels = ReadDm3(Path("labels.3dm"), 2);
    const Vol image = ReadDm3(Path("image.3dm"), 2);
    ASSERT_EQ(labels.depth, 30);
    ASSERT_EQ(image.width, 30);
    const double mean[4] = {70, 90, 100, 120}, sigma[4] = {4, 5, 3, 3};
    double sum[4] = {}, squares[4] = {};
    int count[4] = {};
    for (int z = 0; z < 30; ++z)
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 30; ++x) {
                const int c = labels.at(z, y, x);
                // The labels are the four quadrants of the row-column plane, 15 voxels per side:
                // row block times 2 plus column block. For example, y = 20 and x = 3 give 2.
                ASSERT_EQ(c, (y / 15) * 2 + x / 15);
                const int v = image.at(z, y, x);
                // Bins cover the mean plus or minus three standard deviations.
                EXPECT_LE(std::abs(v - mean[c]), 3 * sigma[c] + 1) << c;
                sum[c] += v;
                squares[c] += double(v) * v;
                ++count[c];
            }
    for (int c = 0; c < 4; ++c) {
        // The population standard deviation from the running sums: the square root of the mean of
        // squares minus the squared mean.
        const double m = sum[c] / count[c], sd = std::sqrt(squares[c] / count[c] - m * m);
        EXPECT_NEAR(m, mean[c], 0.5) << c;
        EXPECT_NEAR(sd, sigma[c], 0.5) << c;
    }
    // The draws come from the process-wide generator: the same start gives the same image.
    const Bytes first = ReadFile(Path("image.3dm"));
    // Resets the process-wide generator, so the next call draws the same sequence as the first
    // call.
    ResetProcessStateForTests();
    ASSERT_TRUE(CreateMultiClass(Path("image.3dm").c_str(), Path("labels.3dm").c_str()));
    EXPECT_EQ(ReadFile(Path("image.3dm")), first);
    // And a later start another one.
    ASSERT_TRUE(CreateMultiClass(Path("image.3dm").c_str(), Path("labels.3dm").c_str()));
    // No reset before this call, so the generator continues and gives different draws.
    EXPECT_NE(ReadFile(Path("image.3dm")), first);
}

TEST_F(DeveloperVolumes, AnUnwritableSyntheticVolumeIsAFailure)
{
    bool ok = true;
    Printed(
        [&] { ok = CreateMultiClass(Path("none/image.3dm").c_str(), Path("labels.3dm").c_str()); });
    EXPECT_FALSE(ok);
}

}  // namespace

// Internal labels mapped back to original values through "label_mapping.txt", and label
// volumes written in 8 or 16 bits by the name's ending.
#include <string>
#include <vector>

#include "segmentation/ovqSegEvaluation_GMM.h"
#include "tests/segmentation/SegTestSupport.h"

namespace {

using namespace segtest;

// Fixture: each test gets a models/appearance folder under its own directory and a 2 x 3 x 4 label
// volume whose internal labels run 0, 1, 2, 3 over and over in storage order.
class LabelBack : public SegTest
{
protected:
    void SetUp() override
    {
        SegTest::SetUp();
        std::filesystem::create_directories(Path("models/appearance"));
        // The label is the voxel's storage index modulo 4. For example, voxel (1, 2, 3) has index
        // 12 + 8 + 3 = 23, so its label is 3.
        labels = MakeVolume<unsigned char>(
            2, 3, 4, [](int z, int y, int x) { return (z * 12 + y * 4 + x) % 4; });
    }
    void WriteMapping(const std::string& text)
    {
        WriteText(Path("models/appearance/label_mapping.txt"), text);
    }
    // Runs the mapping on the "models" folder and returns whether it succeeded. Its complaints go
    // to standard error, which is caught in printed so tests can compare it exactly.
    bool Map(HeapMatrix3D<short>& out, std::string& printed)
    {
        testing::internal::CaptureStderr();
        const bool ok = OVQ_SegEvaluation::LabelBackToOriginal(Path("models").c_str(), labels, out);
        printed = testing::internal::GetCapturedStderr();
        return ok;
    }

    HeapMatrix3D<unsigned char> labels;
};

TEST_F(LabelBack, MapsEveryInternalLabelWithALineAndKeepsTheOthers)
{
    struct Case
    {
        std::string mapping;
        std::vector<int> values;  // the result of the internal labels 0, 1, 2, 3
    };
    // values[i] is what internal label i must become. In the third case, label 1 takes 11 from the
    // later line. The line "5 600" names label 600, which the volume never holds, so labels 0, 2
    // and 3 keep their own values.
    const std::vector<Case> cases = {
        {"0 0\n10 1\n49 2\n", {0, 10, 49, 3}},
        // Original values above 255 are kept whole, not reduced to their low byte.
        {"0  0\n4101  1\n7001  2\n300  3\n", {0, 4101, 7001, 300}},
        // A later line replaces an earlier one; internal labels from 500 on are skipped.
        {"10 1\n11 1\n5 600\n", {0, 11, 2, 3}},
        // Blank lines, blanks around the numbers, a last line without its end, CR LF ends.
        {"\n  10\t1  \n\n49 2", {0, 10, 49, 3}},
        {"10 1\r\n49 2\r\n", {0, 10, 49, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mapping);
        WriteMapping(c.mapping);
        HeapMatrix3D<short> out;
        std::string printed;
        ASSERT_TRUE(Map(out, printed));
        EXPECT_EQ(printed, "");
        ASSERT_EQ(out.Depth(), 2);
        ASSERT_EQ(out.Height(), 3);
        ASSERT_EQ(out.Width(), 4);
        // Each voxel is checked through its own label, so a label mapped to the wrong value shows
        // up at every voxel carrying it.
        for (int z = 0; z < 2; ++z)
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < 4; ++x)
                    ASSERT_EQ(out(z, y, x), c.values[labels(z, y, x)]);
    }
}

// A mapping that is not whole would write internal labels as if they were original values.
TEST_F(LabelBack, AMappingThatIsNotWholeIsRefused)
{
    const std::string file = Path("models/appearance/label_mapping.txt");
    struct Case
    {
        std::string mapping;  // "<none>": no file, "<dir>": a directory in its place
        std::string message;
    };
    const std::string notTwo =
        " is not two non-negative numbers (original value, internal label)\n";
    // Each case must fail with exactly this text. The number limits show that 20-digit values and
    // negative values count as bad lines, not as overflowed or wrapped numbers.
    const std::vector<Case> cases = {
        {"<none>", "The label mapping " + file +
                       " is missing: scripts/assemble-model-dir.sh TRAINING_DIR MODEL_DIR makes a "
                       "model directory from a training directory\n"},
        {"<dir>", "Cannot read a file of the model directory " + file + ": " + file +
                      " is a folder, not a file\n"},
        {"", "The label mapping " + file + " holds no line\n"},
        {"\n \n", "The label mapping " + file + " holds no line\n"},
        // Truncated: the last line lost its internal label.
        {"0  0\n4101  1\n70", file + ": line 3" + notTwo},
        {"10 1\nnot a line\n49 2\n", file + ": line 2" + notTwo},
        {"10 1 7\n", file + ": line 1" + notTwo},
        {"10 1x\n", file + ": line 1" + notTwo},
        {"-4 1\n", file + ": line 1" + notTwo},
        {"4 -1\n", file + ": line 1" + notTwo},
        {"99999999999999999999 1\n", file + ": line 1" + notTwo},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mapping);
        std::filesystem::remove_all(file);
        if (c.mapping == "<dir>")
            std::filesystem::create_directory(file);
        else if (c.mapping != "<none>")
            WriteMapping(c.mapping);
        HeapMatrix3D<short> out;
        std::string printed;
        EXPECT_FALSE(Map(out, printed));
        EXPECT_EQ(printed, c.message);
        // A refused mapping must leave the output volume empty, not partly filled.
        EXPECT_EQ(out.size(), 0);
    }
}

TEST_F(LabelBack, AValueBeyond16BitsIsRefused)
{
    // 40000 is above 32767, the largest value a short holds, so it cannot be stored in the 16-bit
    // output volume.
    WriteMapping("0 0\n40000 1\n");
    HeapMatrix3D<short> out;
    std::string printed;
    EXPECT_FALSE(Map(out, printed));
    EXPECT_EQ(printed, Path("models/appearance/label_mapping.txt") +
                           ": the label value 40000 does not fit a 16-bit label volume\n");
}

// Little-endian 16-bit value at byte offset i.
int Le16(const std::vector<unsigned char>& b, size_t i)
{
    // The cast to int16_t makes the result signed. For example, bytes 0xFF, 0xFF read as -1, and
    // 4101 reads back as 4101.
    return static_cast<int16_t>(b[i] | (b[i + 1] << 8));
}

TEST_F(LabelBack, LabelVolumesAreWrittenInEightBitsWhenTheyFitAndSixteenOtherwise)
{
    const HeapMatrix3D<short> small =
        MakeVolume<short>(2, 3, 4, [](int z, int y, int x) { return z + y + x; });
    const HeapMatrix3D<short> wide =
        MakeVolume<short>(2, 3, 4, [](int z, int y, int x) { return x == 3 ? 4101 : z; });

    // The largest value in small is 1 + 2 + 3 = 6, so the .3dm file uses one byte per voxel: a
    // 6-byte header of depth, height and width, then 24 voxel bytes.
    ASSERT_TRUE(OVQ_SegEvaluation::SaveLabelVolume(Path("small.3dm").c_str(), small));
    std::vector<unsigned char> bytes = gmmtest::ReadBytes(Path("small.3dm"));
    ASSERT_EQ(bytes.size(), 6u + 24u);
    EXPECT_EQ(Le16(bytes, 0), 2);
    EXPECT_EQ(Le16(bytes, 2), 3);
    EXPECT_EQ(Le16(bytes, 4), 4);
    // The last voxel, (1, 2, 3), sits at byte 6 + 23.
    EXPECT_EQ(bytes[6 + 23], 1 + 2 + 3);

    ASSERT_TRUE(OVQ_SegEvaluation::SaveLabelVolume(Path("wide.3dm").c_str(), wide));
    bytes = gmmtest::ReadBytes(Path("wide.3dm"));
    // 4101 does not fit in a byte, so every voxel takes two bytes: 6 + 2 x 24 = 54.
    ASSERT_EQ(bytes.size(), 6u + 48u);
    // Voxel (0, 0, 3) has index 3, at byte 6 + 6, and holds 4101. Voxel (1, 0, 0) has index 12 and
    // holds its z, which is 1.
    EXPECT_EQ(Le16(bytes, 6 + 2 * 3), 4101);
    EXPECT_EQ(Le16(bytes, 6 + 2 * 12), 1);

    // Analyze pairs always hold 16-bit voxels.
    for (const char* name : {"wide.img", "other.hdr"}) {
        ASSERT_TRUE(OVQ_SegEvaluation::SaveLabelVolume(Path(name).c_str(), wide)) << name;
        // Dropping the four-character ending gives the pair's base name, so either name writes
        // both base.img and base.hdr.
        const std::string base = Path(name).substr(0, Path(name).size() - 4);
        bytes = gmmtest::ReadBytes(base + ".img");
        // The .img file holds only the voxels, with no dimension header: 24 voxels x 2 bytes = 48.
        ASSERT_EQ(bytes.size(), 48u);
        EXPECT_EQ(Le16(bytes, 2 * 3), 4101);
        const std::vector<unsigned char> header = gmmtest::ReadBytes(base + ".hdr");
        ASSERT_EQ(header.size(), 348u);
        EXPECT_EQ(Le16(header, 72), 16);  // bits per voxel
    }

    testing::internal::CaptureStdout();
    // Any other ending is refused, with the message on standard output, and no file is created.
    EXPECT_FALSE(OVQ_SegEvaluation::SaveLabelVolume(Path("labels.nii").c_str(), small));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Cannot write " + Path("labels.nii") +
                  ": a label volume is written as .3dm, .img or .hdr\n");
    EXPECT_FALSE(std::filesystem::exists(Path("labels.nii")));
}

}  // namespace

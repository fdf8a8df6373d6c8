// End points of sulci from end-point label volumes, their averaged boxes in
// "sulci_endings.txt" with the per-volume listing, and the reading of the boxes back.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "img/ImgIO.h"
#include "sulci/SulciEndingsFile.h"
#include "sulci/Sulci_SulcusTools.h"
#include "tests/sulci/SulcusTestSupport.h"

namespace {

using namespace sulcustest;

// Builds a row vector whose element i is entries[i]. It serves as the table that turns an
// end-point volume value into a sulcus number.
VectorZo<int32_t> Table(const std::vector<int>& entries)
{
    VectorZo<int32_t> table;
    table.SetRowVector(static_cast<int>(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i)
        table(static_cast<int>(i)) = entries[i];
    return table;
}

// One sulcus per volume with the given start and end.
std::vector<Sulcus> OneSulcus(const Point3D<double>& start, const Point3D<double>& end)
{
    // A single-sulcus list for one volume. Its first point is the start and its second is the end.
    std::vector<Sulcus> sulci(1);
    sulci[0].Points() = {start, end};
    return sulci;
}

TEST(SulcusEndPoints, EndPointVolumeValuesGoThroughTheTable)
{
    HeapMatrix3D<short> v = MakeVolume<short>(4, 4, 4, [](int, int, int) { return 0; });
    v(1, 2, 3) = 503;  // end of the sulcus the table numbers 3: sulcus 2 (0-based)
    v(0, 0, 1) = 3;
    v(2, 0, 1) = 3;   // later in scan order: wins
    v(3, 3, 3) = 1;   // table entry 0: ignored
    v(3, 3, 2) = 2;   // table entry -1: ignored
    v(3, 2, 2) = 4;   // table entry 5, above the count: ignored
    v(3, 1, 2) = 9;   // outside the table: ignored
    v(3, 0, 2) = -7;  // negative: ignored
    // The table is indexed by label. Labels 1 and 2 map to 0 and -1, which name no sulcus. Label 3
    // maps to 3, the third sulcus. Label 4 maps to 5, which is past the count of 4.
    const VectorZo<int32_t> table = Table({0, 0, -1, 3, 5});
    std::vector<Sulcus> sulci(1);
    sulci[0].Points() = {P(9, 9, 9), P(8, 8, 8), P(7, 7, 7)};
    // The count of 4 grows the list from one sulcus to four, and every sulcus comes out with
    // exactly a start and an end point.
    Sulci_SulcusTools::GetEndingPointsSulci(sulci, v, 4, table);
    ASSERT_EQ(sulci.size(), 4u);
    for (const Sulcus& s : sulci)
        ASSERT_EQ(s.NumPoints(), 2);
    // Sulcus 0 gets no voxel, so its first point survives while its list is cut to two points.
    // Sulci 1 and 3 were added and read back as zeros.
    EXPECT_TRUE(sulci[0].Points()[0] == P(9, 9, 9));  // kept
    EXPECT_TRUE(sulci[2].Points()[0] == P(2, 0, 1));
    EXPECT_TRUE(sulci[2].Points()[1] == P(1, 2, 3));
    EXPECT_TRUE(sulci[1].Points()[0] == P(0, 0, 0));
    EXPECT_TRUE(sulci[3].Points()[1] == P(0, 0, 0));
}

TEST(SulcusEndPoints, ThreeVolumesAverageWithOutlierRejection)
{
    // The starts differ only in plane (10, 12 and 80), and the ends lie within one voxel of each
    // other. The half sizes match the largest distance of a kept value from its mean: |12 - 11| =
    // 1 and |21 - 20.33| = 0.67.
    std::vector<std::vector<Sulcus>> all = {OneSulcus(P(10, 10, 10), P(20, 30, 40)),
                                            OneSulcus(P(12, 10, 10), P(20, 31, 40)),
                                            OneSulcus(P(80, 10, 10), P(21, 30, 40))};
    ScratchDir dir;
    ASSERT_TRUE(Sulci_SulcusTools::SaveSulciEndingPoints(all, dir.Path().c_str()));
    // Start: first mean (34, 10, 10); 80 is 46 away and rejected; mean (11, 10, 10), half (1, 0, 0).
    // End: mean (20.33, 30.33, 40), half (0.67, 0.67, 0).
    EXPECT_EQ(ReadText(dir.File("sulci_endings.txt")),
              "1\n1\n11.0 10.0 10.0 : 1.0 0.0 0.0\n20.3 30.3 40.0 : 0.7 0.7 0.0\n");
    // The per-volume listing gives each volume's raw start and end to two decimals, with the
    // rejected outlier at 80 still shown. The box file uses one decimal.
    EXPECT_EQ(ReadText(dir.File("sulci_endings_ind.txt")),
              "sulcus 1:\n"
              "volume 0: 10.00  10.00  10.00 ; 20.00  30.00  40.00\n"
              "volume 1: 12.00  10.00  10.00 ; 20.00  31.00  40.00\n"
              "volume 2: 80.00  10.00  10.00 ; 21.00  30.00  40.00\n");
}

TEST(SulcusEndPoints, MissingEndsAddNothingAndAnEndFoundNowhereIsReported)
{
    // (0, 0, 0) stands for a missing point here. Volume 1 lacks its start and every volume lacks
    // its end, so the start averages 10 and 12 into 11 ± 1 on the first two axes.
    std::vector<std::vector<Sulcus>> all = {OneSulcus(P(10, 10, 10), P(0, 0, 0)),
                                            OneSulcus(P(0, 0, 0), P(0, 0, 0)),
                                            OneSulcus(P(12, 12, 10), P(0, 0, 0))};
    ScratchDir dir;
    bool saved = false;
    const std::string out = Captured(
        [&] { saved = Sulci_SulcusTools::SaveSulciEndingPoints(all, dir.Path().c_str()); });
    EXPECT_TRUE(saved);
    // Only the end is reported. The start is found in two volumes, so volume 1's missing start
    // goes unmentioned.
    EXPECT_EQ(out, "sulcus 1: its end is found in no volume; its box is left at zero\n");
    EXPECT_EQ(ReadText(dir.File("sulci_endings.txt")),
              "1\n1\n11.0 11.0 10.0 : 1.0 1.0 0.0\n0.0 0.0 0.0 : 0.0 0.0 0.0\n");
    // The listing still shows the volume whose points are missing, with all six values at zero.
    EXPECT_NE(ReadText(dir.File("sulci_endings_ind.txt"))
                  .find("volume 1: 0.00  0.00  0.00 ; 0.00  0.00  0.00\n"),
              std::string::npos);
}

TEST(SulcusEndPoints, NothingIsWrittenForNoVolumesAndAFailedWriteIsReported)
{
    ScratchDir dir;
    std::vector<std::vector<Sulcus>> none;
    // With no volumes the call succeeds without creating the box file.
    EXPECT_TRUE(Sulci_SulcusTools::SaveSulciEndingPoints(none, dir.Path().c_str()));
    EXPECT_FALSE(std::filesystem::exists(dir.File("sulci_endings.txt")));
    std::vector<std::vector<Sulcus>> all = {OneSulcus(P(1, 1, 1), P(2, 2, 2))};
    bool saved = true;
    const std::string out = Captured([&] {
        // The target directory "missing" does not exist, so opening the output fails. The message
        // carries the path and the system error text.
        saved = Sulci_SulcusTools::SaveSulciEndingPoints(all, dir.File("missing").c_str());
    });
    EXPECT_FALSE(saved);
    EXPECT_NE(out.find(dir.File("missing")), std::string::npos) << out;
    EXPECT_NE(out.find("No such file or directory"), std::string::npos) << out;
}

TEST(SulcusEndBoxes, ReadBackWhatWasWritten)
{
    ScratchDir dir;
    // Set takes the centre's three coordinates first and then the three half sizes, as the written
    // text below shows.
    std::vector<OVQ_EndPoint> starts(2), ends(2);
    starts[0].Set(1.5f, 2, 3, 1, 1, 2);
    ends[0].Set(10, 20, 30, 0.5f, 0, 4);
    starts[1].Set(-3, 0, 7, 2, 2, 2);
    ends[1].Set(4, 5, 6, 1, 0, 0);
    ASSERT_TRUE(WriteSulciEndings(dir.File("sulci_endings.txt").c_str(), starts, ends));
    // The layout is the sulcus count, then for each sulcus its 1-based number followed by a start
    // line and an end line. Each line reads "centre : half size" with one decimal.
    EXPECT_EQ(ReadText(dir.File("sulci_endings.txt")),
              "2\n1\n1.5 2.0 3.0 : 1.0 1.0 2.0\n10.0 20.0 30.0 : 0.5 0.0 4.0\n"
              "2\n-3.0 0.0 7.0 : 2.0 2.0 2.0\n4.0 5.0 6.0 : 1.0 0.0 0.0\n");
    // The lists start empty and grow to the count read from the file.
    std::vector<OVQ_EndPoint> readStarts, readEnds;
    ASSERT_TRUE(ReadSulciEndings(dir.File("sulci_endings.txt").c_str(), readStarts, readEnds));
    ASSERT_EQ(readStarts.size(), 2u);
    ASSERT_EQ(readEnds.size(), 2u);
    EXPECT_TRUE(readStarts[0].Center() == P(1.5, 2, 3));
    EXPECT_TRUE(readEnds[0].HalfSize() == P(0.5, 0, 4));
    EXPECT_TRUE(readStarts[1].Center() == P(-3, 0, 7));
    EXPECT_TRUE(readEnds[1].Center() == P(4, 5, 6));
}

TEST(SulcusEndBoxes, RecordsOutsideTheCountAreSkipped)
{
    ScratchDir dir;
    // The count is 2, but the records are numbered 0, 3 and 2. Records 0 and 3 fall outside 1..2
    // and are skipped; record 2 fills index 1.
    WriteText(dir.File("e.txt"),
              "2\n0\n1 1 1 : 1 1 1\n2 2 2 : 2 2 2\n"
              "3\n3 3 3 : 3 3 3\n4 4 4 : 4 4 4\n"
              "2\n5 5 5 : 0 0 0\n6 6 6 : 0 0 0\n");
    // Both lists end up as long as the count: the five starts are cut to two, and the single end
    // grows to two.
    std::vector<OVQ_EndPoint> starts(5), ends(1);
    starts[0].Set(9, 9, 9, 9, 9, 9);
    ASSERT_TRUE(ReadSulciEndings(dir.File("e.txt").c_str(), starts, ends));
    ASSERT_EQ(starts.size(), 2u);
    ASSERT_EQ(ends.size(), 2u);
    EXPECT_TRUE(starts[0].Center() == P(9, 9, 9));  // kept: no record for sulcus 1
    EXPECT_TRUE(ends[0].Center() == P(0, 0, 0));    // new
    EXPECT_TRUE(starts[1].Center() == P(5, 5, 5));
    EXPECT_TRUE(ends[1].Center() == P(6, 6, 6));
}

TEST(SulcusEndBoxes, BadCountsAndRecordsAreRefused)
{
    // Record 1 reads. Record 2 has only two numbers before the colon, so reading stops there after
    // the lists were already resized to the count of 3.
    const char* const badRecord = "3\n1\n1 1 1 : 1 1 1\n2 2 2 : 2 2 2\n2\n1 1 : 1 1 1\n";
    // Lists of two boxes before the read; 2 afterwards means unchanged.
    ExpectRefusals({{"negative count", "-1\n", 2, "sulcus count"},
                    {"count above the largest sulcus number", "500\n", 2, "sulcus count"},
                    {"huge count", "99999999999999999999\n", 2, "sulcus count"},
                    {"no count", "x\n", 2, "sulcus count"},
                    {"record that does not scan", badRecord, 3, "does not read"},
                    {"record with a non-finite number", "3\n1\n1 1 1 : 1 1 1\ninf 2 2 : 2 2 2\n", 3,
                     "does not read"}},
                   [](const std::string& path, size_t& size) {
                       // Each case starts with two boxes and reports the size after the read. A
                       // refused count therefore leaves 2, and a bad record leaves 3.
                       std::vector<OVQ_EndPoint> starts(2), ends(2);
                       const bool read = ReadSulciEndings(path.c_str(), starts, ends);
                       size = starts.size();
                       return read;
                   });
    ScratchDir dir;
    // The boxes set before a bad record stay.
    WriteText(dir.File("e.txt"), badRecord);
    std::vector<OVQ_EndPoint> starts, ends;
    Captured([&] { ReadSulciEndings(dir.File("e.txt").c_str(), starts, ends); });
    // The starts grew from empty to three, and record 1 was set before record 2 failed.
    EXPECT_TRUE(starts[0].Center() == P(1, 1, 1));
    // A missing file changes nothing and says nothing.
    EXPECT_EQ(Captured([&] {
                  EXPECT_FALSE(ReadSulciEndings(dir.File("none.txt").c_str(), starts, ends));
              }),
              "");
    // The size is still three from the previous read.
    EXPECT_EQ(starts.size(), 3u);
}

// A source directory of end-point volumes as the sulcus data conversion writes them: per
// subject the label volume (sulcus s drawn as s + 1) and the end-point volume (s + 1 and
// s + 501), named with the separator given.
class SulcusEndingsFolder : public ::testing::Test
{
protected:
    // The edge of each cubic subject volume. Every point of TwoSulci stays within 0..15 for the
    // shifts used.
    static constexpr int kSize = 16;

    // Writes <name><separator>label.img with the sulci drawn thick, then
    // <name><separator>ending.img with their end points. The drawing calls get a local copy of the
    // const list.
    void WriteSubject(const std::string& name, const std::string& separator,
                      const std::vector<Sulcus>& sulci)
    {
        HeapMatrix3D<short> labels =
            MakeVolume<short>(kSize, kSize, kSize, [](int, int, int) { return 0; });
        std::vector<Sulcus> copy = sulci;
        Sulci_SulcusTools::LabelSulci(copy, labels);
        ASSERT_EQ(SaveMatrix3DToImg(source.File(name + separator + "label.img").c_str(), labels),
                  1);
        // The same volume is cleared and reused, so the end-point file holds only end-point
        // values.
        labels.SetZero();
        Sulci_SulcusTools::LabelSulciEndingPoints(copy, labels, false);
        ASSERT_EQ(SaveMatrix3DToImg(source.File(name + separator + "ending.img").c_str(), labels),
                  1);
    }

    // The shift moves sulcus 0 along the planes and the end of sulcus 1 along the columns.
    static std::vector<Sulcus> TwoSulci(int shift)
    {
        std::vector<Sulcus> sulci(2);
        sulci[0].Points() = {P(2 + shift, 3, 3), P(2 + shift, 3, 10)};
        sulci[1].Points() = {P(8, 2, 12), P(8, 12, 12 - shift)};
        return sulci;
    }

    ScratchDir source, target;
    // An empty list, so each label keeps its own number.
    std::vector<int> noFirstLabels;
};

TEST_F(SulcusEndingsFolder, ConvertedSubjectsGiveTheBoxesOfTheirSulci)
{
    WriteSubject("s1", "_", TwoSulci(0));
    // Shift 2 against shift 0 puts sulcus 0's planes at 2 and 4, averaging to 3 ± 1. Sulcus 1's
    // end columns are 12 and 10, giving 11 ± 1.
    WriteSubject("s2", "_", TwoSulci(2));
    // An end-point training volume is copied as bytes.
    HeapMatrix3D<short> training =
        MakeVolume<short>(2, 3, 4, [](int z, int, int x) { return z == 1 ? 300 : x; });
    ASSERT_EQ(SaveMatrix3DToImg(source.File("s1_end_training.img").c_str(), training), 1);

    // The tools object keeps the per-volume sulci it read, and these are checked after the run.
    Sulci_SulcusTools tools;
    bool processed = false;
    const std::string out = Captured([&] {
        processed = tools.ProcessSulciEndings(source.Path().c_str(), target.Path().c_str(), 3,
                                              noFirstLabels);
    });
    EXPECT_TRUE(processed) << out;
    // Labels 0, 1, 2 take the numbers 0, 1, 2; numbers 1 and 2 are sulci 1 and 2, the third
    // sulcus of the count is found nowhere.
    EXPECT_EQ(out,
              "sulcus 3: its start is found in no volume; its box is left at zero\n"
              "sulcus 3: its end is found in no volume; its box is left at zero\n");
    // One entry per subject read, s1 and s2.
    ASSERT_EQ(tools.SulciPerVolume().size(), 2u);
    EXPECT_EQ(ReadText(target.File("sulci_endings.txt")),
              "3\n"
              "1\n3.0 3.0 3.0 : 1.0 0.0 0.0\n3.0 3.0 10.0 : 1.0 0.0 0.0\n"
              "2\n8.0 2.0 12.0 : 0.0 0.0 0.0\n8.0 12.0 11.0 : 0.0 0.0 1.0\n"
              "3\n0.0 0.0 0.0 : 0.0 0.0 0.0\n0.0 0.0 0.0 : 0.0 0.0 0.0\n");
    // Loaded as unsigned char, so each short became one byte. The value 3 stays 3, and 300 keeps
    // only its low byte, 300 % 256.
    HeapMatrix3D<unsigned char> copied;
    ASSERT_TRUE(copied.LoadFromFile(target.File("end/I00000_label.3dm").c_str()));
    ASSERT_EQ(copied.Depth(), 2);
    EXPECT_EQ(copied(0, 2, 3), 3);
    EXPECT_EQ(copied(1, 0, 0), 300 % 256);
}

TEST_F(SulcusEndingsFolder, DottedNamesAreReadAndTheFirstLabelsComeFirst)
{
    // The dot separator gives names such as s1.label.img.
    WriteSubject("s1", ".", TwoSulci(0));
    Sulci_SulcusTools tools;
    std::vector<int> firstLabels = {2};  // label 2 (sulcus 2) takes number 1, label 1 none
    const std::string out = Captured([&] {
        EXPECT_TRUE(tools.ProcessSulciEndings(source.Path().c_str(), target.Path().c_str(), 2,
                                              firstLabels));
    });
    EXPECT_NE(out.find("sulcus 2: its start is found in no volume"), std::string::npos) << out;
    // Number 1 holds label 2's box from a single subject, hence zero half sizes. Number 2 is found
    // nowhere.
    EXPECT_EQ(ReadText(target.File("sulci_endings.txt")),
              "2\n"
              "1\n8.0 2.0 12.0 : 0.0 0.0 0.0\n8.0 12.0 12.0 : 0.0 0.0 0.0\n"
              "2\n0.0 0.0 0.0 : 0.0 0.0 0.0\n0.0 0.0 0.0 : 0.0 0.0 0.0\n");
    // The source has no end-point training volume, so no end directory is made.
    EXPECT_FALSE(std::filesystem::exists(target.File("end")));
}

TEST_F(SulcusEndingsFolder, MissingEndPointVolumeOrNoLabelVolumeIsRefused)
{
    Sulci_SulcusTools tools;
    // An empty source directory is refused.
    std::string out = Captured([&] {
        EXPECT_FALSE(tools.ProcessSulciEndings(source.Path().c_str(), target.Path().c_str(), 3,
                                               noFirstLabels));
    });
    EXPECT_NE(out.find("no label volume"), std::string::npos);

    WriteSubject("s1", "_", TwoSulci(0));
    // Removing only the header is enough for the end-point volume to be reported missing.
    std::filesystem::remove(source.File("s1_ending.hdr"));
    out = Captured([&] {
        EXPECT_FALSE(tools.ProcessSulciEndings(source.Path().c_str(), target.Path().c_str(), 3,
                                               noFirstLabels));
    });
    EXPECT_NE(out.find("s1_ending.img doesn't exist"), std::string::npos) << out;
    // The refusal comes before the box file is written.
    EXPECT_FALSE(std::filesystem::exists(target.File("sulci_endings.txt")));
}

}  // namespace

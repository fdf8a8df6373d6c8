// The settings file "setting.txt" of a model directory: how lines are split and matched, what
// a file written by training gives, and which files the loader refuses.
#include <string>
#include <vector>

#include "Public/ModelSettingsFile.h"
#include "appearance/ovqAppearanceAll.h"
#include "appearance/ovqModelSettings.h"
#include "sulci/sulProcesses_GMM.h"
#include "tests/segmentation/SegTestSupport.h"
#include "tests/support/FileBytes.h"

namespace {

using State = OVQ_SettingState;

// The seven lines a training run writes, with the keys' own spelling.
std::string TrainingSettings(int classes, const std::string& box, int version = 0)
{
    // IntensityRange has no blank after its colon, as written here, so the reader has to accept
    // values that start right at the colon.
    return "ModelType: 3\nNumberofClasses: " + std::to_string(classes) +
           "\nRadius: 5\nSub-volume: " + box +
           "\nIntensityRange:12 250\nIntensityType: 4\nClassifierVersion: " +
           std::to_string(version) + "\n";
}

// Read writes the text to setting.txt in the test directory and parses it. It expects the file to
// be found, so every later check is about parsing, not file access.
class Settings : public segtest::SegTest
{
protected:
    OVQ_ModelSettings Read(const std::string& text)
    {
        segtest::WriteText(Path("setting.txt"), text);
        OVQ_ModelSettings settings;
        EXPECT_TRUE(ReadModelSettings(Path("setting.txt"), settings));
        return settings;
    }
    // CheckModelSettings with its messages.
    bool Check(const OVQ_ModelSettings& settings, std::string& out)
    {
        testing::internal::CaptureStderr();
        const bool ok = CheckModelSettings("s.txt", settings);
        out = testing::internal::GetCapturedStderr();
        return ok;
    }
};

TEST_F(Settings, TrainingFileGivesEveryKey)
{
    // A full training file with 12 classes and version 2 must give every key in the Read state and
    // pass the check with no messages.
    const OVQ_ModelSettings s = Read(TrainingSettings(12, "12 30 5 150 190 140", 2));
    EXPECT_EQ(s.modelType.state, State::Read);
    EXPECT_EQ(s.modelType.value, 3);
    EXPECT_EQ(s.numClasses.value, 12);
    EXPECT_EQ(s.radius.value, 5);
    // The six numbers map in order to left, top, front, right, bottom and back.
    const Rect3D<int>& b = s.subVolume.value;
    EXPECT_EQ(s.subVolume.state, State::Read);
    EXPECT_EQ(b.left(), 12);
    EXPECT_EQ(b.top(), 30);
    EXPECT_EQ(b.front(), 5);
    EXPECT_EQ(b.right(), 150);
    EXPECT_EQ(b.bottom(), 190);
    EXPECT_EQ(b.back(), 140);
    EXPECT_EQ(s.intensityType.value, 4);
    EXPECT_EQ(s.classifierVersion.value, 2);
    std::string out;
    EXPECT_TRUE(Check(s, out));
    EXPECT_EQ(out, "");
}

TEST_F(Settings, LinesAreSplitAtTheFirstColonAndKeysComparedExactly)
{
    struct Case
    {
        std::string text;
        State state;
        int value;
    };
    // Traced rules: the key is the text before the first colon, with blanks trimmed and case kept.
    // A later line of the same key wins if it reads. An unreadable later line marks the entry
    // Malformed but keeps the earlier value, which is why the case after "x" keeps 1. A number too
    // large for int is Malformed.
    const std::vector<Case> cases = {
        {" ModelType : 3\n", State::Read, 3},
        {"ModelType:3", State::Read, 3},
        {"ModelType:\t  -2 \t\r\n", State::Read, -2},
        // The number must be the whole value: trailing text is no value, not its number.
        {"ModelType:\t  -2 extra\n", State::Malformed, 0},
        {"ModelType: 3abc\n", State::Malformed, 0},
        {"ModelType: 3 4\n", State::Malformed, 0},
        {"ModelType: 3.0\n", State::Malformed, 0},
        {"modeltype: 3\n", State::Absent, 0},
        {"Model Type: 3\n", State::Absent, 0},
        {"ModelType 3\n", State::Absent, 0},
        {"\tModelType: 3\n", State::Absent, 0},  // only blanks are trimmed
        {"ModelType: 1\nModelType: 2\n", State::Read, 2},
        {"ModelType: 1\nModelType: x\n", State::Malformed, 1},
        {"ModelType: x\nModelType: 2\n", State::Read, 2},
        {"ModelType: \n", State::Malformed, 0},
        {"ModelType: 99999999999\n", State::Malformed, 0},
        {"ModelType: 3: 4\n", State::Malformed, 0},
        {"Sub-volume: 1 2 3 4 5 6\nModelType: 3\n", State::Read, 3},
    };
    // Each case parses its own file into fresh settings, so no state carries over between cases.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const OVQ_ModelSettings s = Read(c.text);
        EXPECT_EQ(s.modelType.state, c.state);
        EXPECT_EQ(s.modelType.value, c.value);
    }
}

TEST_F(Settings, SubVolumeNeedsSixNumbers)
{
    // ApplySettingLine feeds single lines into one settings object, so each call below builds on
    // the state the previous calls left.
    OVQ_ModelSettings s;
    ApplySettingLine("Sub-volume: 10 20 30 100 120 140\n", s);
    EXPECT_EQ(s.subVolume.state, State::Read);
    EXPECT_EQ(s.subVolume.value.right(), 100);
    // Five numbers mark the entry Malformed.
    ApplySettingLine("Sub-volume: 1 2 3 4 5\n", s);
    EXPECT_EQ(s.subVolume.state, State::Malformed);
    // The valid line is applied again first, so the Malformed state checked next can only come
    // from the line with seven numbers.
    ApplySettingLine("Sub-volume: 10 20 30 100 120 140\n", s);
    ApplySettingLine("Sub-volume: 10 20 30 100 120 140 7\n", s);
    EXPECT_EQ(s.subVolume.state, State::Malformed);
    // IntensityRange: two whole numbers, no other key touched.
    ApplySettingLine("IntensityRange:65535 -65535\n", s);
    EXPECT_EQ(s.intensityType.state, State::Absent);
    EXPECT_EQ(s.intensityRange.state, State::Read);
    EXPECT_EQ(s.intensityRange.value.low, 65535);
    EXPECT_EQ(s.intensityRange.value.high, -65535);
    for (const char* line :
         {"IntensityRange:12\n", "IntensityRange:12 250x\n", "IntensityRange:12 250 3\n"}) {
        SCOPED_TRACE(line);
        // Each bad line follows a valid one, so the Malformed state checked below comes from that
        // bad line and not from an earlier case.
        ApplySettingLine("IntensityRange:12 250\n", s);
        ApplySettingLine(line, s);
        EXPECT_EQ(s.intensityRange.state, State::Malformed);
    }
}

TEST_F(Settings, LongLinesAreReadInPiecesOf199Characters)
{
    // The first piece (199 characters, no colon) is ignored; the rest is a line of its own.
    const std::string padding(kSettingLinePiece, 'x');
    // 199 x characters fill the first piece exactly, so "ModelType: 2" is read as a line of its
    // own.
    OVQ_ModelSettings s = Read(padding + "ModelType: 2\n");
    EXPECT_EQ(s.modelType.state, State::Read);
    EXPECT_EQ(s.modelType.value, 2);
    // One character fewer: the key is the padding plus "ModelType" and matches nothing.
    s = Read(padding.substr(1) + "ModelType: 2\n");
    EXPECT_EQ(s.modelType.state, State::Absent);
}

TEST_F(Settings, MissingFileIsReported)
{
    OVQ_ModelSettings s;
    // A missing file makes ReadModelSettings return false.
    EXPECT_FALSE(ReadModelSettings(Path("none.txt"), s));
}

TEST_F(Settings, CheckNamesEveryFault)
{
    std::string out;
    OVQ_ModelSettings s;
    // Empty settings fail with a single message, because without ModelType nothing else is
    // checked.
    EXPECT_FALSE(Check(s, out));
    EXPECT_EQ(out, "setting file s.txt: no ModelType line\n");

    // A histogram model needs nothing else.
    ApplySettingLine("ModelType: 0", s);
    EXPECT_TRUE(Check(s, out));

    // A discriminative type needs NumberofClasses and Radius. An unreadable IntensityType is
    // reported as well, after the missing keys, in the order shown.
    ApplySettingLine("ModelType: 3", s);
    ApplySettingLine("IntensityType: four", s);
    EXPECT_FALSE(Check(s, out));
    EXPECT_EQ(out,
              "setting file s.txt: no NumberofClasses line\n"
              "setting file s.txt: no Radius line\n"
              "setting file s.txt: unreadable IntensityType value\n");

    ApplySettingLine("IntensityType: 4", s);
    ApplySettingLine("NumberofClasses: 0", s);
    ApplySettingLine("Radius: -1", s);
    // Left 5 lies past right 4, so this box is refused.
    ApplySettingLine("Sub-volume: 5 0 0 4 10 10", s);
    EXPECT_FALSE(Check(s, out));
    EXPECT_EQ(out,
              "setting file s.txt: NumberofClasses 0 is outside 1..256\n"
              "setting file s.txt: Radius -1 is outside 0..8\n"
              "setting file s.txt: Sub-volume 5 0 0 4 10 10 is not a box of voxels\n");

    // 256 and 0 are the inclusive upper end of the class range and the lower end of the radius
    // range, so both are accepted.
    ApplySettingLine("NumberofClasses: 256", s);
    ApplySettingLine("Radius: 0", s);
    // An absent Sub-volume is the one-voxel box at the origin.
    s.subVolume = OVQ_SettingEntry<Rect3D<int>>();
    EXPECT_TRUE(Check(s, out));
    // 257 is one past the class range.
    ApplySettingLine("NumberofClasses: 257", s);
    EXPECT_FALSE(Check(s, out));
    ApplySettingLine("NumberofClasses: 2", s);
    // A negative corner is refused even though the extents are positive.
    ApplySettingLine("Sub-volume: -1 0 0 4 4 4", s);
    EXPECT_FALSE(Check(s, out));
}

TEST_F(Settings, ValuesThatWouldOverrunWhatTheyDriveAreRefused)
{
    struct Case
    {
        std::string line;
        std::string message;  // empty: accepted
    };
    // Each case adds one line to a base of type 3, 3 classes and radius 5, which passes on its
    // own. The case's line is therefore the only thing that can fail.
    const std::vector<Case> cases = {
        // The Haar bank of the sample grows as the sixth power of the radius.
        {"Radius: 8", ""},
        {"Radius: 9", "setting file s.txt: Radius 9 is outside 0..8\n"},
        {"Radius: 20", "setting file s.txt: Radius 20 is outside 0..8\n"},
        {"IntensityType: 0", ""},
        {"IntensityType: 4", ""},
        {"IntensityType: 5", "setting file s.txt: IntensityType 5 is outside 0..4\n"},
        {"IntensityType: -1", "setting file s.txt: IntensityType -1 is outside 0..4\n"},
        {"IntensityType: 260", "setting file s.txt: IntensityType 260 is outside 0..4\n"},
        // Bounds of the int range: an extent of 2^31 voxels has no int.
        {"Sub-volume: 1 0 0 2147483647 4 4", ""},
        {"Sub-volume: 0 0 0 2147483647 4 4",
         "setting file s.txt: Sub-volume 0 0 0 2147483647 4 4 is not a box of voxels\n"},
        {"Sub-volume: 0 0 0 4 4 2147483647",
         "setting file s.txt: Sub-volume 0 0 0 4 4 2147483647 is not a box of voxels\n"},
        {"Sub-volume: 0 0 0 4 4 2147483648", "setting file s.txt: unreadable Sub-volume value\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        OVQ_ModelSettings s;
        for (const char* line : {"ModelType: 3", "NumberofClasses: 3", "Radius: 5"})
            ApplySettingLine(line, s);
        ApplySettingLine(c.line.c_str(), s);
        std::string out;
        // An empty expected message means the check must pass and print nothing.
        EXPECT_EQ(Check(s, out), c.message.empty());
        EXPECT_EQ(out, c.message);
    }
}

// A value with anything but blanks after its numbers is refused naming its key, in every
// key, instead of being taken as the number it starts with.
TEST_F(Settings, ValuesWithTrailingTextAreRefusedNamingTheirKey)
{
    struct Case
    {
        std::string from, to, key;
    };
    // Each case swaps one valid line of the training file for its spoiled form. The check must
    // then name exactly that key.
    const std::vector<Case> cases = {
        {"ModelType: 3", "ModelType: 3x", "ModelType"},
        {"NumberofClasses: 12", "NumberofClasses: 3abc", "NumberofClasses"},
        {"Radius: 5", "Radius: 5x", "Radius"},
        {"Radius: 5", "Radius: 5 5", "Radius"},
        {"Sub-volume: 12 30 5 150 190 140", "Sub-volume: 12 30 5 150 190 140 1", "Sub-volume"},
        {"Sub-volume: 12 30 5 150 190 140", "Sub-volume: 12 30 5 150 190 140mm", "Sub-volume"},
        {"IntensityRange:12 250", "IntensityRange:12 250.5", "IntensityRange"},
        {"IntensityType: 4", "IntensityType: 4four", "IntensityType"},
        {"ClassifierVersion: 0", "ClassifierVersion: 0,1", "ClassifierVersion"},
    };
    const std::string good = TrainingSettings(12, "12 30 5 150 190 140");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to);
        std::string text = good;
        // The replacement matches the valid line together with its newline, so it cannot hit a key
        // that merely begins the same way, and the newline stays in place.
        ASSERT_NE(text.find(c.from + "\n"), std::string::npos);
        text.replace(text.find(c.from + "\n"), c.from.size(), c.to);
        std::string out;
        EXPECT_FALSE(Check(Read(text), out));
        EXPECT_EQ(out, "setting file s.txt: unreadable " + c.key + " value\n");
    }
    // Blanks and a carriage return after the numbers are no text.
    std::string crlf;
    // Every newline becomes blank, tab, carriage return and newline, so every value ends in
    // trailing blanks.
    for (char ch : good)
        crlf += ch == '\n' ? std::string(" \t\r\n") : std::string(1, ch);
    std::string out;
    const OVQ_ModelSettings s = Read(crlf);
    EXPECT_TRUE(Check(s, out)) << out;
    // CheckTrainedModelSettings demands all seven training keys, so passing it shows that each
    // line still read with the padding.
    EXPECT_TRUE(CheckTrainedModelSettings("s.txt", s));
    EXPECT_EQ(s.subVolume.value.back(), 140);
    EXPECT_EQ(s.classifierVersion.value, 0);
}

// The keys a trained model must hold are those its writers put there: the training
// preparation's lines and the intensity normalisation's. Each one missing is named.
TEST_F(Settings, TrainedModelsHoldEveryLineTheTrainingWritersWrite)
{
    // AppendRegularSetting writes the preparation's lines into setting.txt. FitIntensityFunction
    // then appends the normalisation's lines, so together they build the file the way training
    // does.
    Rect3D<int> box;
    box.Set(1, 1, 1, 6, 5, 4);
    Sulci_Process::AppendRegularSetting(dir.c_str(), 3, ClassesForStructures(2), box);
    HeapMatrix3D<short> templ = segtest::MakeVolume<short>(
        6, 7, 8, [](int z, int y, int x) { return 100 + 40 * ((z + y + x) % 5) + x; });
    HeapMatrix3D<short> input = templ;
    testing::internal::CaptureStdout();
    Sulci_Process::FitIntensityFunction(templ, input, box, dir.c_str());
    // Only the captured output from the fit is thrown away; the file it wrote is what the test
    // uses.
    testing::internal::GetCapturedStdout();
    const std::string written = testsupport::ReadText(Path(kSettingsFileName));
    OVQ_ModelSettings s;
    ASSERT_TRUE(ReadModelSettings(Path(kSettingsFileName), s));
    std::string out;
    EXPECT_TRUE(Check(s, out)) << out;
    testing::internal::CaptureStdout();
    // A complete trained file passes and prints nothing to stdout.
    EXPECT_TRUE(CheckTrainedModelSettings("s.txt", s));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    // Every line the writers wrote, left out in turn.
    std::vector<std::string> lines;
    // Splits the file at each newline and keeps the newline with its line, so the lines can be
    // joined again without changes.
    for (size_t at = 0, end; (end = written.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(written.substr(at, end - at + 1));
    // The two writers together are expected to produce exactly seven lines.
    ASSERT_EQ(lines.size(), 7u) << written;
    for (size_t left = 0; left < lines.size(); ++left) {
        SCOPED_TRACE(lines[left]);
        std::string text;
        for (size_t i = 0; i < lines.size(); ++i)
            if (i != left)
                text += lines[i];
        const OVQ_ModelSettings cut = Read(text);
        // The key named in the message is the text before the colon of the line that was left out.
        const std::string key = lines[left].substr(0, lines[left].find(':'));
        testing::internal::CaptureStderr();
        EXPECT_FALSE(CheckTrainedModelSettings("s.txt", cut));
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "setting file s.txt: no " + key +
                      " line, which training writes into every model (" + kModelDirectoryHint +
                      ")\n");
    }
    // A value that cannot be read is named as such.
    OVQ_ModelSettings broken = s;
    broken.intensityType.state = State::Malformed;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(CheckTrainedModelSettings("s.txt", broken));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "setting file s.txt: an unreadable IntensityType line, which training writes into "
              "every model (" +
                  std::string(kModelDirectoryHint) + ")\n");
}

// ---- through the model set ----

TEST_F(Settings, SetWithoutSettingFileTriesTheHistogramModel)
{
    OVQ_AppearanceAll set;
    testing::internal::CaptureStdout();
    // With no setting.txt the load fails after printing the path it tried. The set keeps model
    // type 0 and holds no discriminative model.
    EXPECT_FALSE(set.LoadAppearanceModels(dir.c_str(), nullptr));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "setting file: " + Path("setting.txt") + "\n");
    EXPECT_EQ(set.ModelType(), 0);
    EXPECT_EQ(set.DiscriminativeModel(), nullptr);
    // Without a model nothing is classified.
    HeapMatrix3D<unsigned char> labels;
    testing::internal::CaptureStdout();
    // ClassifyVolume on a set with no model returns false, and the class count stays 0.
    EXPECT_FALSE(set.ClassifyVolume(nullptr, labels, 0.5f, nullptr));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(set.GetNumClasses(), 0);
}

TEST_F(Settings, SetKeepsIntensityTypeAndVersionAndRefusesUnknownTypes)
{
    OVQ_AppearanceAll set;
    // Before any load the set reports intensity normalisation type 1.
    EXPECT_EQ(set.IntensityNormalizationType(), 1);
    segtest::WriteText(Path("setting.txt"),
                       "ModelType: 0\nIntensityType: 4\nClassifierVersion: 3\n");
    // Both streams stay captured across all the loads below, and stderr is searched once at the
    // end.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_TRUE(set.LoadAppearanceModels(dir.c_str(), nullptr));
    EXPECT_EQ(set.IntensityNormalizationType(), 4);
    EXPECT_EQ(set.ClassifierVersion(), 3);
    // A later file without the two lines keeps them.
    segtest::WriteText(Path("setting.txt"), "ModelType: 0\n");
    EXPECT_TRUE(set.LoadAppearanceModels(dir.c_str(), nullptr));
    EXPECT_EQ(set.IntensityNormalizationType(), 4);

    // An unknown type and a file without a ModelType line are both refused.
    segtest::WriteText(Path("setting.txt"), "ModelType: 7\n");
    EXPECT_FALSE(set.LoadAppearanceModels(dir.c_str(), nullptr));
    segtest::WriteText(Path("setting.txt"), "IntensityType: 2\n");
    EXPECT_FALSE(set.LoadAppearanceModels(dir.c_str(), nullptr));
    // A method that does not exist is refused, not reduced to its low byte.
    segtest::WriteText(Path("setting.txt"), "ModelType: 0\nIntensityType: 260\n");
    EXPECT_FALSE(set.LoadAppearanceModels(dir.c_str(), nullptr));
    // A refused load keeps the type of the last accepted file.
    EXPECT_EQ(set.IntensityNormalizationType(), 4);
    testing::internal::GetCapturedStdout();
    const std::string out = testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find("IntensityType 260 is outside 0..4"), std::string::npos);
    EXPECT_NE(out.find("unknown ModelType 7"), std::string::npos);
    EXPECT_NE(out.find("no ModelType line"), std::string::npos);
    EXPECT_EQ(set.DiscriminativeModel(), nullptr);
}

TEST_F(Settings, SetBoxAndItsRebasing)
{
    OVQ_AppearanceAll set;
    // SetRect takes sizes, and the box runs from 0 to size - 1 on each axis: 91 gives left 0 and
    // right 90.
    set.SetRect(91, 101, 111);
    const Rect3D<int> b = set.GetRectSub();
    EXPECT_EQ(b.left(), 0);
    EXPECT_EQ(b.top(), 0);
    EXPECT_EQ(b.front(), 0);
    EXPECT_EQ(b.right(), 90);
    EXPECT_EQ(b.bottom(), 100);
    EXPECT_EQ(b.back(), 110);
}

TEST_F(Settings, EndPointSettingsChangeOnlyTheBox)
{
    std::filesystem::create_directory(Path("end"));
    segtest::WriteText(Path("end/setting.txt"), TrainingSettings(4, "10 20 30 100 120 140"));
    OVQ_AppearanceAll set;
    // The flag is set to 5 beforehand, so it can be checked that the end-point load leaves it
    // alone.
    gb_mtree_flag = 5;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(set.LoadAppearanceModelsForEnd(dir.c_str()));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "setting file for end points: " + Path("end/setting.txt") + "\n");
    EXPECT_EQ(set.DiscriminativeModel(), nullptr);
    EXPECT_EQ(set.ModelType(), 0);
    // Only the box changes, to the Sub-volume of end/setting.txt. The model type stays 0, no model
    // is loaded and gb_vesk_features stays 0.
    EXPECT_EQ(set.GetRectSub().left(), 10);
    EXPECT_EQ(set.GetRectSub().back(), 140);
    EXPECT_EQ(gb_mtree_flag, 5);
    EXPECT_EQ(gb_vesk_features, 0);
}

// The lines the training writers build are those the reader takes, byte for byte.
TEST_F(Settings, SharedWritersLinesReadBackEveryKey)
{
    // The same seven keys and values as TrainingSettings(12, ..., 2), but built by the shared
    // writer functions.
    const std::string written = SettingLine(kKeyModelType, {3}) +
                                SettingLine(kKeyNumberOfClasses, {ClassesForStructures(11)}) +
                                SettingLine(kKeyRadius, {kTrainingRadius}) +
                                SettingLine(kKeySubVolume, {12, 30, 5, 150, 190, 140}) +
                                IntensityRangeLine(12, 250) + SettingLine(kKeyIntensityType, {4}) +
                                SettingLine(kKeyClassifierVersion, {2});
    WriteSettingText(dir.c_str(), written, true);
    // The bytes on disk must equal the hand-written training text, so writer and reader agree on
    // the spelling of every key.
    EXPECT_EQ(testsupport::ReadText(Path(kSettingsFileName)),
              TrainingSettings(12, "12 30 5 150 190 140", 2));
    OVQ_ModelSettings s;
    ASSERT_TRUE(ReadModelSettings(Path(kSettingsFileName), s));
    EXPECT_EQ(s.modelType.value, 3);
    EXPECT_EQ(s.numClasses.value, 12);
    EXPECT_EQ(s.radius.value, kTrainingRadius);
    EXPECT_EQ(s.subVolume.value.back(), 140);
    EXPECT_EQ(s.intensityType.value, 4);
    EXPECT_EQ(s.classifierVersion.value, 2);
    std::string out;
    EXPECT_TRUE(Check(s, out)) << out;
}

}  // namespace

// Model directories whose files disagree with each other are refused by the segmentation
// program: the tiny model trained once for these tests (three synthetic subjects, two
// stages), assembled as scripts/assemble-model-dir.sh does, then damaged one file at a time.
// Each damaged directory is refused with status 1 and a message naming the file and its
// field, and leaves the output folder and the model as they were; harmless variations of the
// files segment byte for byte as the undamaged model.
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "appearance/ovqAppearDiscrmModel.h"
#include "appearance/ovqModelDirectory.h"
#include "appearance/ovqModelSettings.h"
#include "img/ImgIO.h"
#include "pbt/PbtMClassTree.h"
#include "tests/segmentation/SegTestSupport.h"
#include "tests/segmentation/TinyTrainingSet.h"
#include "tests/support/FileBytes.h"
#include "tests/support/FolderSnapshot.h"
#include "tests/support/RunProgram.h"

namespace {

using namespace segtest;
namespace fs = std::filesystem;
using testsupport::FolderSnapshot;
using testsupport::SameSnapshot;

// ---- the tiny trained model ----

// The program's status; what it printed in out.
int Segment(const std::string& models, const std::string& input, const std::string& output,
            std::string& out)
{
    // Runs the segmentation program on one input image and returns its exit status, with its
    // printed text left in `out`. `models` is the folder that holds `appearance`, not the
    // appearance folder itself.
    return testsupport::RunProgramCapturing({NEURAKIT_SEGMIRA_PROGRAM, input, output, "-m", models},
                                            out, {"", true, true, ""});
}

// The trained model directory and a held-out subject, made once for the suite.
class TrainedModel
{
public:
    // Builds the shared model once. It writes a synthetic training source, trains two stages on
    // it, copies the trained files into `model/appearance` and saves a held-out subject to
    // segment. On any early return `trainingStatus` is left as it stands, so `SetUp` fails every
    // test and prints the captured training output, which is empty if the source could not be
    // written.
    TrainedModel()
    {
        const std::string source = scratch.Sub("source"), training = scratch.File("training");
        if (!WriteTrainingSource(source))
            return;
        // The training text is kept so that a failed training shows up in each test's failure
        // message.
        trainingStatus = testsupport::RunProgramCapturing(
            {NEURAKIT_SEGMIRA_PROGRAM, "-r", "1", source, training, "-n", "2", "-t", "2"},
            trainingOutput, {"", true, true, ""});
        if (trainingStatus != 0)
            return;
        // The appearance folder sits one level below `model`. `CopyModel` copies that parent, so
        // copies keep the same `model/appearance` layout.
        appearance = scratch.Sub("model/appearance");
        for (const char* name : {"setting.txt", "label_mapping.txt", "atlas.3dm", "known.3dm",
                                 "mri_intensity_template.3dm", "mri_intensity_common.3dm"})
            fs::copy_file(training + "/" + name, appearance + "/" + name);
        // The first stage's tree becomes `clf` and the second's becomes `clf1`. The damage cases
        // below address the stages by these two names.
        fs::copy_file(training + "/1/clf", appearance + "/clf");
        fs::copy_file(training + "/2/clf", appearance + "/clf1");
        // The held-out subject is generated apart from the training source and is segmented by
        // every test in the suite.
        subject = scratch.File("heldout.img");
        SaveMatrix3DToImg(subject.c_str(), Brain(Labels(2), 1.15, 5));
    }

    // Declared first, so the scratch folder exists before the constructor body fills it. It lives
    // until `TearDownTestSuite` deletes this object.
    testsupport::ScratchDir scratch{"model-directory"};
    // Stays -1 when the training source could not be written, so that `SetUp`'s check against 0
    // fails.
    int trainingStatus = -1;
    std::string trainingOutput, appearance, subject;
};

// Every test works on its own copy of the shared trained model. The shared directory is only read,
// so no case's damage can reach another test.
class ModelDirectory : public SegTest
{
protected:
    // Training is slow, so it runs once per suite rather than once per test. The raw pointer is
    // deleted in `TearDownTestSuite`.
    static void SetUpTestSuite() { trained = new TrainedModel(); }
    static void TearDownTestSuite()
    {
        delete trained;
        trained = nullptr;
    }

    void SetUp() override
    {
        SegTest::SetUp();
        // `ASSERT` in `SetUp` skips the test body, so no test runs against a model that failed to
        // train.
        ASSERT_EQ(trained->trainingStatus, 0) << trained->trainingOutput;
    }

    // A fresh copy of the trained model directory in the test's folder; its appearance folder.
    std::string CopyModel(const std::string& name)
    {
        const std::string models = Path(name);
        fs::create_directories(models);
        // Recursively copies the parent of the trained appearance folder, giving
        // `<name>/appearance`. The caller gets back that appearance path, which is the folder the
        // damages edit.
        fs::copy(fs::path(trained->appearance).parent_path(), models, fs::copy_options::recursive);
        return models + "/appearance";
    }

    // The undamaged model's output, once per test.
    std::string ReferenceOutput()
    {
        // Segments with an untouched copy, so each harmless variation is compared against output
        // made in the same run. `EXPECT` rather than `ASSERT` lets this return whatever file
        // exists. The caller then asserts that the text is non-empty.
        const std::string appearance = CopyModel("reference");
        fs::create_directories(Path("reference-out"));
        std::string out;
        EXPECT_EQ(
            Segment(Path("reference"), trained->subject, Path("reference-out/labels.img"), out), 0)
            << out;
        // Read as raw bytes into a string, so any byte-level difference in `labels.img` counts.
        return testsupport::ReadText(Path("reference-out/labels.img"));
    }

    // Shared by all tests of the suite. It is null outside the span between `SetUpTestSuite` and
    // `TearDownTestSuite`.
    static TrainedModel* trained;
};

// Must be defined out of class because it is a static data member.
TrainedModel* ModelDirectory::trained = nullptr;

// ---- damages ----

HeapMatrix3D<unsigned char> LoadBytes(const std::string& path)
{
    // `EXPECT`, not `ASSERT`, so a load failure is reported and an empty volume is returned for
    // the caller to work with.
    HeapMatrix3D<unsigned char> v;
    EXPECT_TRUE(v.LoadFromFile(path.c_str())) << path;
    return v;
}

// The volume's voxels laid out again as depth x height x width (as many as fit), so that the
// file is a well-formed volume of the other shape.
void Reshape(const std::string& path, int depth, int height, int width)
{
    // Flattens the voxels in z, y, x order, then refills a volume of the new shape from that list.
    // The refill follows the order in which `MakeVolume` calls the generator. Example: 28 x 28 x
    // 28 is 21952 voxels and 28 x 56 x 14 is also 21952, so every voxel is kept. 27 x 28 x 28
    // holds 21168, so the last 784 are dropped.
    const HeapMatrix3D<unsigned char> v = LoadBytes(path);
    std::vector<unsigned char> flat;
    for (int z = 0; z < v.Depth(); ++z)
        for (int y = 0; y < v.Height(); ++y)
            for (int x = 0; x < v.Width(); ++x)
                flat.push_back(v.Data(z, y, x));
    // The counter is shared with the generator lambda. Once the list runs out it pads with 0,
    // which happens when the new shape holds more voxels than the old one.
    size_t i = 0;
    const HeapMatrix3D<unsigned char> reshaped = MakeVolume<unsigned char>(
        depth, height, width,
        [&](int, int, int) { return i < flat.size() ? flat[i++] : static_cast<unsigned char>(0); });
    // An `ASSERT` inside a void helper returns only from the helper. The test loop notices through
    // gtest's failure state.
    ASSERT_TRUE(reshaped.SaveToFile(path.c_str()));
}

// A 16-bit volume without its last plane.
void DropLastPlane(const std::string& path)
{
    // Keeps the full width and height and every plane but the last. The bounds run from 0 to
    // Depth()-2, so a 28-plane volume becomes 27 x 28 x 28, as the expected messages state.
    HeapMatrix3D<short> whole;
    ASSERT_TRUE(whole.LoadFromFile(path.c_str()));
    HeapMatrix3D<short> cut;
    Rect3D<int> part;
    part.Set(0, 0, 0, whole.Width() - 1, whole.Height() - 1, whole.Depth() - 2);
    CopySubMatrix3D(cut, whole, part);
    ASSERT_TRUE(cut.SaveToFile(path.c_str()));
}

// Replaces the first occurrence of `from` only. The `ASSERT` makes a damage that finds nothing to
// change fail loudly, instead of quietly testing the undamaged model.
void ReplaceLine(const std::string& path, const std::string& from, const std::string& to)
{
    std::string text = testsupport::ReadText(path);
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from << " in " << text;
    text.replace(at, from.size(), to);
    WriteText(path, text);
}

// The text of the file from its start up to the line that starts with `key`.
void CutBefore(const std::string& path, const std::string& key)
{
    const std::string text = testsupport::ReadText(path);
    // Searches for a newline before `key`, so only a match at the start of a line counts. A key on
    // the file's very first line is not found.
    const size_t at = text.find("\n" + key);
    ASSERT_NE(at, std::string::npos);
    // `at + 1` keeps the newline that ends the preceding line, so the cut file still ends with a
    // complete line.
    WriteText(path, text.substr(0, at + 1));
}

// The bytes of a stage tree and where the record of the first feature it reads starts (a
// feature record is its kind byte followed by its name); npos when it is not found.
size_t FirstFeatureRecord(const std::string& path, std::string& bytes)
{
    // Loads the stage tree and takes the first feature it has learned. The result is the first
    // place in the raw file where that feature's kind byte, name and terminating NUL appear.
    PbtMClassTree tree;
    std::vector<PbtFid> used;
    // `loadFromFile` signals success with 1. Any other value returns npos, and the callers assert
    // against that.
    if (tree.loadFromFile(path.c_str()) != 1)
        return std::string::npos;
    tree.getAllLearnedFids(used);
    if (used.empty())
        return std::string::npos;
    bytes = testsupport::ReadText(path);
    // `find` returns the earliest match, which assumes that byte sequence does not occur in the
    // file before the record itself.
    return bytes.find(std::string(1, used[0]._kind) + used[0]._name + '\0');
}

// Sets the kind byte of the first feature the stage tree reads to `kind`.
void SetFirstFeatureKind(const std::string& path, unsigned char kind)
{
    std::string bytes;
    const size_t at = FirstFeatureRecord(path, bytes);
    ASSERT_NE(at, std::string::npos) << path;
    // Only the kind byte changes. The name and everything after it stay in place, so the file
    // keeps its length and layout.
    bytes[at] = static_cast<char>(kind);
    WriteText(path, bytes);
}

// Writes `value` over the float `offset` bytes after the first feature record of the stage
// tree (the record of the stump that reads it: a flag byte each for degenerate and polarity,
// then the threshold at 2 and the stump's weight at 6).
void SetFirstStumpFloat(const std::string& path, size_t offset, float value)
{
    std::string bytes;
    const size_t at = FirstFeatureRecord(path, bytes);
    ASSERT_NE(at, std::string::npos) << path;
    // Skips the feature record, then moves by `offset`. Following the comment above, 2 reaches the
    // threshold and 6 reaches the weight.
    const size_t field = at + PbtFid::kRecordSize + offset;
    // Refuses a write that would run past the end of the file's bytes.
    ASSERT_LE(field + 4, bytes.size());
    // Copies the float's four bytes as they lie in memory, so the written value is exactly
    // `value`, NaN and infinity included.
    std::memcpy(&bytes[field], &value, 4);  // little-endian, as the machine
    WriteText(path, bytes);
}

// A ".3dm" volume cut or lengthened to `bytes` bytes.
void Resize(const std::string& path, size_t bytes)
{
    // `resize` truncates a longer file or pads a shorter one with zero bytes.
    std::string content = testsupport::ReadText(path);
    content.resize(bytes, '\0');
    WriteText(path, content);
}

// The 16-bit template labels saved again with 8-bit elements: bytes where 16-bit values belong.
void SaveAsBytes(const std::string& path)
{
    // Keeps the dimensions but halves the element size. A 28 x 28 x 28 volume then holds 6 + 21952
    // = 21958 bytes where 6 + 2 x 21952 = 43910 are needed, matching the expected message.
    HeapMatrix3D<short> labels;
    ASSERT_TRUE(labels.LoadFromFile(path.c_str()));
    HeapMatrix3D<unsigned char> bytes;
    CopyMatrix3D(bytes, labels);
    ASSERT_TRUE(bytes.SaveToFile(path.c_str()));
}

// One damage case: a label for traces, an edit applied to the copied appearance folder, and text
// the program's output must contain.
struct Damage
{
    const char* what;
    std::function<void(const std::string& appearance)> change;
    std::string message;  // "$M" stands for the damaged appearance folder
};

// The program's hint in parentheses. It is appended to messages that must end with that hint.
const std::string kWholeModel = "(" + std::string(kModelDirectoryHint) + ")";

// Each case damages exactly one file of a fresh copy, so its expected message can name that file
// alone.
std::vector<Damage> Damages()
{
    // The trained box is the whole 28 x 28 x 28 volume (training widens the labelled voxels'
    // box by 20 voxels); each damaged volume keeps its voxels in another shape.
    const auto reshaped = [](const char* name, int depth, int height, int width) {
        // Captures the file name and the new shape by value, so each returned change is
        // self-contained once the factory call has finished.
        return [=](const std::string& a) { Reshape(a + "/" + name, depth, height, width); };
    };
    const auto factors = [](const std::string& text) {
        // Overwrites `prob_lift.txt` as a whole. It is not among the files copied from training,
        // so these cases create the file.
        return [=](const std::string& a) { WriteText(a + "/prob_lift.txt", text); };
    };
    const std::string known = "The model volume $M/known.3dm is ";
    // Shared tail of the shape messages. The box 0 0 0 27 27 27 spans indices 0 to 27 inclusive,
    // which makes it 28 on each side.
    const std::string box =
        " voxels (depth x height x width); setting.txt Sub-volume 0 0 0 27 27 "
        "27 is 28 x 28 x 28: the volume does not belong to this model's box " +
        kWholeModel;
    // Expected messages are substrings, so a short one such as `$M/known.3dm` only checks that the
    // file is named.
    return {
        {"known labels one plane thinner", reshaped("known.3dm", 27, 28, 28),
         known + "27 x 28 x 28" + box},
        {"known labels of half the height", reshaped("known.3dm", 28, 14, 28),
         known + "28 x 14 x 28" + box},
        {"known labels one column narrower", reshaped("known.3dm", 28, 28, 27),
         known + "28 x 28 x 27" + box},
        {"known labels one row high", reshaped("known.3dm", 28, 1, 28),
         known + "28 x 1 x 28" + box},
        {"known labels of the same voxel count in another shape", reshaped("known.3dm", 28, 56, 14),
         known + "28 x 56 x 14" + box},
        {"the intensity template copied over the known labels",
         [](const std::string& a) {
             // The 16-bit intensity template replaces the 8-bit known labels, so the file's
             // element size no longer fits the file it replaces.
             fs::copy_file(a + "/mri_intensity_template.3dm", a + "/known.3dm",
                           fs::copy_options::overwrite_existing);
         },
         "$M/known.3dm"},
        {"an atlas of half the height", reshaped("atlas.3dm", 28, 14, 28),
         "The model volume $M/atlas.3dm is 28 x 14 x 28" + box},
        {"template labels of another shape than the template",
         [](const std::string& a) { DropLastPlane(a + "/mri_intensity_common.3dm"); },
         "The model volume $M/mri_intensity_common.3dm is 27 x 28 x 28 voxels (depth x height x "
         "width), the intensity template $M/mri_intensity_template.3dm 28 x 28 x 28"},
        {"an intensity template smaller than the box",
         [](const std::string& a) { DropLastPlane(a + "/mri_intensity_template.3dm"); },
         "setting.txt Sub-volume 0 0 0 27 27 27 does not lie inside the model volume "
         "$M/mri_intensity_template.3dm of 27 x 28 x 28 voxels (depth x height x width) " +
             kWholeModel},
        {"settings cut before their IntensityType line",
         [](const std::string& a) { CutBefore(a + "/setting.txt", "IntensityType"); },
         "setting file $M/setting.txt: no IntensityType line, which training writes into every "
         "model " +
             kWholeModel},
        {"settings cut before their IntensityRange line",
         [](const std::string& a) { CutBefore(a + "/setting.txt", "IntensityRange"); },
         "setting file $M/setting.txt: no IntensityRange line, which training writes into every "
         "model " +
             kWholeModel + "\nsetting file $M/setting.txt: no IntensityType line"},
        {"a class count with text after it",
         [](const std::string& a) {
             // Trailing text after a valid number must make the whole value unreadable rather than
             // being read as 3.
             ReplaceLine(a + "/setting.txt", "NumberofClasses: 3\n", "NumberofClasses: 3abc\n");
         },
         "setting file $M/setting.txt: unreadable NumberofClasses value"},
        {"a radius with text after it",
         [](const std::string& a) {
             ReplaceLine(a + "/setting.txt", "Radius: 5\n", "Radius: 5x\n");
         },
         "setting file $M/setting.txt: unreadable Radius value"},
        {"a label mapping without the line of the last class",
         [](const std::string& a) { ReplaceLine(a + "/label_mapping.txt", "4101  2\n", ""); },
         "$M/label_mapping.txt: no line for the internal label 2 of the model's 3 classes "
         "(setting.txt NumberofClasses 3)"},
        {"a label mapping without the line of a middle class",
         [](const std::string& a) { ReplaceLine(a + "/label_mapping.txt", "300  1\n", ""); },
         "$M/label_mapping.txt: no line for the internal label 1 of the model's 3 classes"},
        {"a label mapping with an internal label outside the classes",
         [](const std::string& a) {
             // A value past the 32-bit int range. The expected message quotes it in full, digit
             // for digit.
             ReplaceLine(a + "/label_mapping.txt", "4101  2\n", "4101  99999999999\n");
         },
         "$M/label_mapping.txt: line 3 maps 4101 to the internal label 99999999999, outside the "
         "model's classes 0..2 (setting.txt NumberofClasses 3)"},
        {"a label mapping giving a class twice",
         [](const std::string& a) {
             ReplaceLine(a + "/label_mapping.txt", "4101  2\n", "4101  1\n");
         },
         "$M/label_mapping.txt: line 3 gives the internal label 1 a second line (line 2)"},
        {"a label mapping giving an original value twice",
         [](const std::string& a) {
             ReplaceLine(a + "/label_mapping.txt", "4101  2\n", "300  2\n");
         },
         "$M/label_mapping.txt: line 3 gives the original value 300 a second line (line 2)"},
        {"a stage classifier reading a feature of an unknown kind",
         [](const std::string& a) { SetFirstFeatureKind(a + "/clf1", 0xFF); },
         "classifier file $M/clf1 holds a feature of kind 0xFF ("},
        {"a first-stage classifier reading a feature of an unknown kind",
         [](const std::string& a) { SetFirstFeatureKind(a + "/clf", 'T'); },
         "classifier file $M/clf holds a feature of kind 0x54 ("},
        {"a probability factor that is not a number", factors("1 nan\n"),
         "probability factors $M/prob_lift.txt: line 1: record 1 gives class 1 the factor nan, "
         "which is "
         "not a finite number"},
        {"an infinite probability factor after a good one", factors("1 2.0\n2 inf\n"),
         "probability factors $M/prob_lift.txt: line 2: record 2 gives class 2 the factor inf"},
        {"a probability factor beyond the float range", factors("2 1e39\n"),
         "probability factors $M/prob_lift.txt: line 1: record 1 gives class 2 the factor inf"},
        {"a probability factor of 0", factors("1 2.0\n2 0\n"),
         "probability factors $M/prob_lift.txt: line 2: record 2 gives class 2 the factor 0, which "
         "is not "
         "a finite number above 0"},
        {"a negative probability factor", factors("0 -1\n"),
         "probability factors $M/prob_lift.txt: line 1: record 1 gives class 0 the factor -1"},
        {"a stump threshold that is not a number",
         [](const std::string& a) { SetFirstStumpFloat(a + "/clf", 2, std::nanf("")); },
         "stump threshold nan is not a finite number"},
        {"an infinite stump threshold",
         [](const std::string& a) { SetFirstStumpFloat(a + "/clf1", 2, -HUGE_VALF); },
         "stump threshold -inf is not a finite number"},
        {"a stump weight that is not a number",
         [](const std::string& a) { SetFirstStumpFloat(a + "/clf1", 6, std::nanf("")); },
         "stump weight nan is not a finite number"},
        {"a label mapping whose background line is 5 0",
         [](const std::string& a) { ReplaceLine(a + "/label_mapping.txt", "0  0\n", "5  0\n"); },
         "$M/label_mapping.txt: line 1 maps the original value 5 to the internal label 0: the "
         "background 0 must map to the internal label 0 and back"},
        {"a label mapping that gives the background a structure's label",
         [](const std::string& a) {
             WriteText(a + "/label_mapping.txt", "0  1\n300  0\n4101  2\n");
         },
         "$M/label_mapping.txt: line 1 maps the original value 0 to the internal label 1"},
        {"template labels one byte short",
         [](const std::string& a) {
             // Header and voxels come to 6 + 2 x 21952 = 43910 bytes, and one byte fewer gives the
             // 43909 in the message.
             Resize(a + "/mri_intensity_common.3dm", 6 + 2 * 28 * 28 * 28 - 1);
         },
         "The model volume $M/mri_intensity_common.3dm is refused: it holds 43909 bytes, its "
         "dimensions 28 x 28 x 28 (depth x height x width) of 2-byte elements need 43910 " +
             kWholeModel},
        {"template labels of half their size",
         [](const std::string& a) { Resize(a + "/mri_intensity_common.3dm", 6 + 28 * 28 * 28); },
         "The model volume $M/mri_intensity_common.3dm is refused: it holds 21958 bytes"},
        {"template labels stored as bytes",
         [](const std::string& a) { SaveAsBytes(a + "/mri_intensity_common.3dm"); },
         "The model volume $M/mri_intensity_common.3dm is refused: it holds 21958 bytes"},
        {"an atlas with a byte after its voxels",
         [](const std::string& a) { Resize(a + "/atlas.3dm", 6 + 28 * 28 * 28 + 1); },
         "The model volume $M/atlas.3dm is refused: it holds 21959 bytes, its dimensions 28 x 28 "
         "x 28 (depth x height x width) of 1-byte elements need 21958"},
        {"an intensity template one byte short",
         [](const std::string& a) {
             // The intensity template also has 2-byte elements, so the same arithmetic applies:
             // 43910 needed, 43909 present.
             Resize(a + "/mri_intensity_template.3dm", 6 + 2 * 28 * 28 * 28 - 1);
         },
         "The model volume $M/mri_intensity_template.3dm is refused: it holds 43909 bytes"},
    };
}

// Every case must fail with status 1, print its message and leave the case folder byte-identical,
// including the damaged model and the empty output folder.
TEST_F(ModelDirectory, FilesThatDisagreeAreRefusedAndNothingIsWritten)
{
    for (const Damage& d : Damages()) {
        SCOPED_TRACE(d.what);
        // The same folder serves every case and is removed first, so no earlier damage or output
        // leaks into the next case.
        const std::string name = "case";
        fs::remove_all(Path(name));
        const std::string appearance = CopyModel(name + "/model");
        d.change(appearance);
        fs::create_directories(Path(name + "/out"));
        // Taken after the damage and after the empty `out` folder is created. Any file the program
        // writes or alters afterwards shows up in the comparison.
        const auto before = FolderSnapshot(Path(name));
        std::string out;
        EXPECT_EQ(
            Segment(Path(name + "/model"), trained->subject, Path(name + "/out/labels.img"), out),
            1)
            << out;
        std::string message = d.message;
        // Replaces every `$M`, because some messages name the appearance folder twice.
        for (size_t at; (at = message.find("$M")) != std::string::npos;)
            message.replace(at, 2, appearance);
        // Substring search, so the expected text may be any part of the program's output.
        EXPECT_NE(out.find(message), std::string::npos) << out;
        EXPECT_TRUE(SameSnapshot(before, FolderSnapshot(Path(name))));
    }
}

// Forms the files may take without changing what they say.
TEST_F(ModelDirectory, HarmlessVariationsSegmentByteForByte)
{
    // The reference is produced in this test from an untouched copy of the shared model.
    const std::string reference = ReferenceOutput();
    ASSERT_FALSE(reference.empty());
    const std::vector<std::pair<const char*, std::function<void(const std::string&)>>> cases = {
        {"as trained", [](const std::string&) {}},
        {"settings with blanks and carriage returns at the line ends",
         [](const std::string& a) {
             // Every newline becomes blank, tab, carriage return and newline, so each line ends
             // with all three kinds of trailing whitespace.
             std::string text;
             for (char c : testsupport::ReadText(a + "/setting.txt"))
                 text += c == '\n' ? std::string(" \t\r\n") : std::string(1, c);
             WriteText(a + "/setting.txt", text);
         }},
        {"a label mapping in another order with a blank line",
         [](const std::string& a) {
             // Lines out of order, an empty line, a CRLF ending and no final newline. The numbers
             // are the same as training wrote.
             WriteText(a + "/label_mapping.txt", "4101  2\n\n0  0\r\n300 1");
         }},
        {"probability factors of 1",
         [](const std::string& a) { WriteText(a + "/prob_lift.txt", "0 1\n1 1.0\n2 1e0\n"); }},
    };
    for (const auto& [what, change] : cases) {
        SCOPED_TRACE(what);
        fs::remove_all(Path("case"));
        change(CopyModel("case/model"));
        fs::create_directories(Path("case/out"));
        std::string out;
        // `ASSERT` stops at the first variation that fails to segment, since there is then no
        // output to compare.
        ASSERT_EQ(Segment(Path("case/model"), trained->subject, Path("case/out/labels.img"), out),
                  0)
            << out;
        // Compares the whole output file, byte for byte, with the reference.
        EXPECT_TRUE(testsupport::ReadText(Path("case/out/labels.img")) == reference);
    }
}

// ---- the checks on their own ----

// Template labels whose distinct values are the given ones.
void WriteTemplateLabels(const std::string& path, const std::vector<short>& values)
{
    // A 1 x 1 x N volume holding the values in generator-call order. Only which distinct values
    // occur matters to the check.
    size_t i = 0;
    const HeapMatrix3D<short> labels = MakeVolume<short>(
        1, 1, static_cast<int>(values.size()), [&](int, int, int) { return values[i++]; });
    ASSERT_TRUE(labels.SaveToFile(path.c_str()));
}

// Calls `CheckMappingClasses` directly. Cases 3 and 4 show that fewer lines than classes pass only
// when the template holds no unmapped value. Case 6 is refused for a gap at internal label 1 even
// though every template value is mapped.
TEST_F(ModelDirectory, MappingNumbersEveryClassOnceOrOnlyWhatTheTemplateHeld)
{
    struct Case
    {
        std::vector<OVQ_MappingLine> lines;  // (original, internal, line)
        int classes;
        std::vector<short> templateValues;  // empty: no template labels
        std::string message;                // empty: accepted
    };
    // Only a name here. It appears at the head of each expected message.
    const std::string m = "m.txt";
    const std::vector<Case> cases = {
        {{{0, 0, 1}, {73, 1, 2}, {74, 2, 3}}, 3, {}, ""},
        {{{74, 2, 1}, {0, 0, 3}, {73, 1, 4}}, 3, {}, ""},
        // A training of more structures than the template holds numbers what it holds.
        {{{0, 0, 1}, {73, 1, 2}}, 4, {0, 73, 73, 0}, ""},
        {{{0, 0, 1}, {73, 1, 2}},
         4,
         {0, 73, 74, 0},
         m + ": no line for the internal label 2 of the model's 4 classes (setting.txt "
             "NumberofClasses 4)\n"},
        {{{0, 0, 1}, {73, 1, 2}},
         4,
         {},
         m + ": no line for the internal label 2 of the model's 4 classes (setting.txt "
             "NumberofClasses 4)\n"},
        {{{0, 0, 1}, {74, 2, 2}},
         3,
         {0, 74},
         m + ": no line for the internal label 1 of the model's 3 classes (setting.txt "
             "NumberofClasses 3)\n"},
        {{{0, 0, 1}, {73, 1, 2}, {74, 3, 3}},
         3,
         {},
         m + ": line 3 maps 74 to the internal label 3, outside the model's classes 0..2 "
             "(setting.txt NumberofClasses 3)\n"},
        {{{0, 0, 1}, {73, 1, 2}, {74, 1, 5}, {75, 2, 6}},
         3,
         {},
         m + ": line 5 gives the internal label 1 a second line (line 2)\n"},
        {{{0, 0, 1}, {73, 1, 2}, {73, 2, 3}},
         3,
         {},
         m + ": line 3 gives the original value 73 a second line (line 2)\n"},
        // The background 0 and the internal label 0 map to each other.
        {{{5, 0, 1}, {73, 1, 2}, {74, 2, 3}},
         3,
         {},
         m + ": line 1 maps the original value 5 to the internal label 0: the background 0 must "
             "map to the internal label 0 and back (the segmentation is 0 outside the "
             "structures)\n"},
        {{{73, 0, 1}, {0, 1, 2}, {74, 2, 3}},
         3,
         {},
         m +
             ": line 1 maps the original value 73 to the internal label 0: the background 0 "
             "must map to the internal label 0 and back (the segmentation is 0 outside the "
             "structures)\n" +
             m +
             ": line 2 maps the original value 0 to the internal label 1: the background 0 must "
             "map to the internal label 0 and back (the segmentation is 0 outside the "
             "structures)\n"},
    };
    // Removed at the start of each case, so an empty `templateValues` really means that no
    // template labels exist.
    const std::string templ = Path("common.3dm");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        fs::remove(templ);
        if (!c.templateValues.empty())
            WriteTemplateLabels(templ, c.templateValues);
        // Standard error is matched exactly. An accepted case must print nothing, and the last
        // case shows that checking goes on after the first bad line.
        testing::internal::CaptureStderr();
        // The return value must be true exactly when no message is expected.
        EXPECT_EQ(CheckMappingClasses(m, c.lines, c.classes, templ), c.message.empty());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    }
}

// Every kind the structure sample's feature pools hold is one the loader accepts, whichever
// switches built the pool; others are refused.
TEST_F(ModelDirectory, LoaderAcceptsEveryFeatureKindOfTheSamplePools)
{
    // Covers all four combinations of the two switches. The context switch stays on, and it is set
    // before each sample is built, so the pool reflects the current switches.
    for (int vesk : {0, 1})
        for (int sulci : {0, 1}) {
            gb_vesk_features = vesk;
            gb_context_sulci = sulci;
            gb_use_context_features = 1;
            const Object3DSample sample(3, 2);
            for (const PbtFid& fid : sample.FeaturePool())
                ASSERT_TRUE(SampleComputesKind(fid._kind))
                    << vesk << " " << sulci << " " << fid._kind << " " << fid._name;
        }
    // Among the refused kinds are 'T' and 0xFF, the two kinds the classifier damages write.
    for (char kind : {'\0', 'T', 'N', 'h', 'x', static_cast<char>(0xFF)})
        EXPECT_FALSE(SampleComputesKind(kind)) << static_cast<int>(kind);
}

// The volume is built with distinct sizes per axis, so a swapped depth, height or width would
// show.
TEST_F(ModelDirectory, VolumeShapesAreReadFromTheHeaderAlone)
{
    const HeapMatrix3D<unsigned char> v =
        MakeVolume<unsigned char>(3, 4, 5, [](int z, int y, int x) { return z + y + x; });
    ASSERT_TRUE(v.SaveToFile(Path("v.3dm").c_str()));
    OVQ_VolumeShape shape;
    ASSERT_TRUE(ReadVolumeShape(Path("v.3dm"), shape));
    EXPECT_EQ(shape.depth, 3);
    EXPECT_EQ(shape.height, 4);
    EXPECT_EQ(shape.width, 5);
    // Three bytes, fewer than the 6 that the size arithmetic above counts besides the voxels, so
    // no shape can be read.
    WriteText(Path("short.3dm"), std::string("\x03\x00\x04", 3));
    // Stdout is captured so that anything the reader prints on failure is swallowed.
    // `GetCapturedStdout` ends the capture and discards it.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(ReadVolumeShape(Path("short.3dm"), shape));
    // A path that does not exist must also return false rather than leave a stale shape treated as
    // valid.
    EXPECT_FALSE(ReadVolumeShape(Path("none.3dm"), shape));
    testing::internal::GetCapturedStdout();
}

}  // namespace

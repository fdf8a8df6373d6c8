// How the files of a model directory are read: every record of "prob_lift.txt" checked, a model
// file that is a folder or cannot be read refused with one sentence whichever reader meets it, a
// text model file with a NUL byte refused naming the line, and a FIFO at a model file's name
// refused at once by the reader itself.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Public/HeapMatrix.h"
#include "appearance/ovqAppearDiscrmModel.h"
#include "appearance/ovqAppearanceAll.h"
#include "appearance/ovqAprncRegionLikelihood.h"
#include "appearance/ovqModelDirectory.h"
#include "appearance/ovqModelSettings.h"
#include "gmm-gmr/GaussianMixture.h"
#include "pbt/PbtMClassTree.h"
#include "shape/ovqShapeGlobalPCA.h"
#include "tests/segmentation/SegTestSupport.h"
#include "tests/support/RunProgram.h"

namespace {

using namespace segtest;

constexpr uid_t kNobody = 65534;

// A model without trees whose class count is set, so that only its factors are read.
class FactorsOnly : public OVQ_AppearDiscrmModel
{
public:
    explicit FactorsOnly(int classes) { _num_classes = static_cast<int16_t>(classes); }
    bool LoadClassifier(const char*, int, int) override { return false; }
    void ComputeMultiClassDiscriminative(VectorZo<double>&, int, int, int, int) override {}
};

std::string Sentence(const std::string& path, const std::string& why)
{
    return "Cannot read a file of the model directory " + path + ": " + path + " " + why + "\n";
}

class ModelFileReads : public SegTest
{
protected:
    void SetUp() override
    {
        SegTest::SetUp();
        model = Path("appearance");
        std::filesystem::create_directory(model);
    }
    // Reads the factors of a 3-class model; what it printed goes to `printed`.
    bool ReadFactors(const std::string& text, std::vector<double>& factors, std::string& printed)
    {
        WriteText(model + "/prob_lift.txt", text);
        FactorsOnly factorsOnly(3);
        testing::internal::CaptureStderr();
        const bool read = factorsOnly.LoadProbLift(model.c_str());
        printed = testing::internal::GetCapturedStderr();
        factors.clear();
        for (int i = 0; i < factorsOnly.ProbLift().size(); ++i)
            factors.push_back(factorsOnly.ProbLift().Data(i));
        return read;
    }

    std::string model;
};

TEST_F(ModelFileReads, ValidFactorFilesReadAsBefore)
{
    struct Case
    {
        std::string text;
        std::vector<double> factors;
    };
    const std::vector<Case> cases = {
        {"", {1, 1, 1}},
        {"\n \n", {1, 1, 1}},
        {"0 1\n1 2.5\n2 0.5\n", {1, 2.5, 0.5}},
        {"2 2.0\n", {1, 1, 2}},
        // Blanks, tabs, a record over two lines and a last line without its end, as "%d %f"
        // reads them.
        {"  1\t2.0\r\n\n2\n4", {1, 2, 4}},
        {"+1 1e0 0 0.25", {0.25, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<double> factors;
        std::string printed;
        EXPECT_TRUE(ReadFactors(c.text, factors, printed)) << printed;
        EXPECT_EQ(printed, "");
        EXPECT_EQ(factors, c.factors);
    }
}

TEST_F(ModelFileReads, EveryFactorRecordIsCheckedAndABadOneIsRefusedByItsLine)
{
    struct Case
    {
        const char* what;
        std::string text;
        std::string fault;  // after "probability factors FILE: "
    };
    const std::vector<Case> cases = {
        {"a factor 0 first", "1 0\n0 2.0\n2 3.0\n",
         "line 1: record 1 gives class 1 the factor 0, which is not a finite number above 0"},
        {"a negative factor in the middle", "0 1.5\n2 -1\n1 2.0\n",
         "line 2: record 2 gives class 2 the factor -1, which is not a finite number above 0"},
        {"a factor nan last", "0 1.5\n1 2.0\n2 nan\n",
         "line 3: record 3 gives class 2 the factor nan, which is not a finite number above 0"},
        {"a class past the class count", "0 1.5\n3 2.0\n",
         "line 2: record 2 gives class 3, outside the model's classes 0..2"},
        {"a negative class", "\n-1 2.0\n",
         "line 2: record 1 gives class -1, outside the model's "
         "classes 0..2"},
        {"a class given twice", "1 2.0\n0 1.0\n1 3.0\n",
         "line 3: record 3 gives class 1 a second factor (line 1)"},
        {"a word that is not a class number", "0 1.0\nx 2.0\n",
         "line 2: record 2 starts with \"x\", which is not a class number"},
        {"a class number with a fraction", "1.5 2.0\n",
         "line 1: record 1 starts with \"1.5\", which is not a class number"},
        {"a factor that is not a number", "0 1.0\n1 two\n",
         "line 2: record 2 gives class 1 \"two\", which is not a factor"},
        {"a class without its factor at the end", "0 1.0\n1\n",
         "line 2: record 2 gives class 1 no factor"},
        {"a third word on a line", "0 1.0 2\n", "line 1: record 2 gives class 2 no factor"},
        {"a class number beyond int", "99999999999 1.0\n",
         "line 1: record 1 starts with \"99999999999\", which is not a class number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<double> factors;
        std::string printed;
        EXPECT_FALSE(ReadFactors(c.text, factors, printed));
        EXPECT_EQ(printed, "probability factors " + model + "/prob_lift.txt: " + c.fault + "\n");
        // A refused file leaves every factor 1.
        EXPECT_EQ(factors, std::vector<double>(3, 1.0));
    }
}

// A file of a model directory of kind 3 (setting.txt and clf) and the reader the directory
// reaches it through; `prepare` adds what that reader needs first.
struct ModelFileCase
{
    std::string name;
    std::function<bool()> read;
    std::function<void()> prepare = [] {};
};

class ModelFileKinds : public ModelFileReads
{
protected:
    std::vector<ModelFileCase> Cases()
    {
        const auto load = [this] {
            OVQ_AppearanceAll set;
            return set.LoadAppearanceModels(model.c_str(), nullptr);
        };
        const auto histogram = [this] {
            OVQ_AppearanceAll set;
            return set.LoadHistogramModelFromFile(model.c_str());
        };
        const auto files = [this] { return CheckModelFiles(model, 3, 3); };
        const auto volumes = [this] {
            Rect3D<int> box;
            box.Set(0, 0, 0, 1, 1, 1);
            return CheckModelVolumes(model, box);
        };
        return {
            {"setting.txt", load},
            {"clf", load},
            {"clf1", load},
            {"clf_edge", load},
            {"known.3dm", load},
            {"prob_lift.txt", load},
            {"hip_clf", load,
             [this] {
                 WriteText(model + "/setting.txt",
                           "ModelType: 1\nNumberofClasses: 7\nRadius: 1\n"
                           "Sub-volume: 1 1 1 6 6 6\n");
                 WriteBytes(model + "/clf",
                            LeafTreeOld({0.5f, 0.1f, 0.1f, 0.05f, 0.05f, 0.1f, 0.1f}));
             }},
            {"label_mapping.txt", files},
            {"atlas.3dm", volumes},
            {"mri_intensity_template.3dm", volumes},
            {"mri_intensity_common.3dm", volumes},
            {"appearance.mod", histogram},
            {"7.apr", histogram, [this] { WriteText(model + "/appearance.mod", ""); }},
        };
    }
    // A fresh model directory with the case's preparation; the path of the case's file.
    std::string Prepare(const ModelFileCase& c)
    {
        std::filesystem::remove_all(model);
        std::filesystem::create_directory(model);
        WriteText(model + "/setting.txt",
                  "ModelType: 3\nNumberofClasses: 3\nRadius: 1\nSub-volume: 1 1 1 6 6 6\n"
                  "IntensityRange: 0 255\nIntensityType: 0\nClassifierVersion: 0\n");
        WriteBytes(model + "/clf", LeafTree({0.2f, 0.3f, 0.5f}));
        WriteText(model + "/label_mapping.txt", "0 0\n10 1\n20 2\n");
        c.prepare();
        const std::string path = model + "/" + c.name;
        std::filesystem::remove(path);
        return path;
    }
};

TEST_F(ModelFileKinds, AModelFileThatIsAFolderIsRefusedWithOneSentence)
{
    for (const ModelFileCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        const std::string path = Prepare(c);
        ASSERT_TRUE(std::filesystem::create_directory(path));
        testing::internal::CaptureStderr();
        const bool read = c.read();
        const std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(read) << printed;
        EXPECT_NE(printed.find(Sentence(path, "is a folder, not a file")), std::string::npos)
            << printed;
    }
}

// A model file that is a link leading nowhere, or a link loop, exists: it is refused naming where
// it leads, never read as a missing (optional) file, so that no stage of a cascade is left out
// for a file that cannot be read.
TEST_F(ModelFileKinds, AModelFileThatLeadsNowhereIsNamedNeverCalledMissing)
{
    for (const ModelFileCase& c : Cases())
        for (const bool loop : {false, true}) {
            SCOPED_TRACE(c.name + (loop ? " a loop" : " leading nowhere"));
            const std::string path = Prepare(c);
            const std::string target = loop ? path : model + "/gone/" + c.name;
            std::filesystem::create_symlink(target, path);
            testing::internal::CaptureStderr();
            const bool read = c.read();
            const std::string printed = testing::internal::GetCapturedStderr();
            EXPECT_FALSE(read) << printed;
            const std::string why =
                loop ? "is a link loop, which leads to no file: " + path + " -> " + path
                     : "leads to " + target + ", which does not exist";
            EXPECT_NE(printed.find(Sentence(path, why)), std::string::npos) << printed;
            EXPECT_EQ(printed.find("missing"), std::string::npos) << printed;
        }
}

// A model file that exists but that this process may not read is named with the reason, never
// called missing (nor met with advice to assemble the model). Read in a child, under another
// user when the tests run as the superuser (who may read any file).
TEST_F(ModelFileKinds, AModelFileThatCannotBeReadIsNamedWithTheReason)
{
    const bool superuser = geteuid() == 0;
    if (superuser)
        std::filesystem::permissions(dir, std::filesystem::perms::others_exec,
                                     std::filesystem::perm_options::add);
    for (const ModelFileCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        const std::string path = Prepare(c);
        WriteText(path, "0 1\n");
        ASSERT_EQ(chmod(path.c_str(), 0), 0);
        std::filesystem::permissions(
            model, std::filesystem::perms::others_read | std::filesystem::perms::others_exec,
            std::filesystem::perm_options::add);
        const testsupport::ChildEnd end = testsupport::RunInChild(
            [&] {
                if (superuser && (setgid(kNobody) != 0 || setuid(kNobody) != 0))
                    return 3;
                return c.read() ? 1 : 0;
            },
            testsupport::kPatienceSeconds, true);
        EXPECT_EQ(end.status, 0) << end.output;
        EXPECT_NE(end.output.find(Sentence(path, "cannot be read: Permission denied")),
                  std::string::npos)
            << end.output;
        EXPECT_EQ(end.output.find("missing"), std::string::npos) << end.output;
    }
}

// A NUL byte in a text model file would cut its line short for the line readers ("1 1.5<NUL>
// garbage" read as "1 1.5"): the file is refused, naming it and the line.
TEST_F(ModelFileReads, ANulByteInATextModelFileRefusesItNamingTheLine)
{
    using namespace std::string_literals;
    struct Case
    {
        std::string name;
        std::string text;
        int line;
        std::function<bool(const std::string&)> read;
    };
    const auto factors = [this](const std::string&) {
        return FactorsOnly(3).LoadProbLift(model.c_str());
    };
    const std::vector<Case> cases = {
        {"prob_lift.txt", "1 1.5\0garbage\n"s, 1, factors},
        {"prob_lift.txt", "1\0zz 1.5\n"s, 1, factors},
        {"prob_lift.txt", "0 1.0\n\n2 2.0 \0\n"s, 3, factors},
        {"setting.txt", "ModelType: 3\nRadius: 1\0 9\n"s, 2,
         [](const std::string& path) {
             OVQ_ModelSettings settings;
             return ReadModelSettings(path, settings);
         }},
        {"label_mapping.txt", "0 0\n10\0 1\n"s, 2,
         [](const std::string& path) {
             std::vector<OVQ_MappingLine> lines;
             return ReadMappingLines(path, lines);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " line " + std::to_string(c.line));
        const std::string path = model + "/" + c.name;
        WriteText(path, c.text);
        testing::internal::CaptureStderr();
        const bool read = c.read(path);
        const std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(read);
        EXPECT_EQ(printed, Sentence(path, "holds a NUL byte on line " + std::to_string(c.line) +
                                              ", which no text model file holds"));
    }
}

// Each reader handed a FIFO at a model file's name refuses it at once: it never waits for a
// writer. Run in a child, so that a reader that blocks fails the test instead of hanging it.
TEST_F(ModelFileReads, AFifoAtAModelFileIsRefusedWithoutWaiting)
{
    struct Case
    {
        std::string name;
        std::function<bool(const std::string&)> read;  // true when the file was taken
    };
    const std::vector<Case> cases = {
        {"prob_lift.txt",
         [this](const std::string&) { return FactorsOnly(3).LoadProbLift(model.c_str()); }},
        {"label_mapping.txt",
         [](const std::string& path) {
             std::vector<OVQ_MappingLine> lines;
             return ReadMappingLines(path, lines);
         }},
        {"setting.txt",
         [](const std::string& path) {
             OVQ_ModelSettings settings;
             return ReadModelSettings(path, settings);
         }},
        {"clf",
         [](const std::string& path) { return PbtMClassTree().loadFromFile(path.c_str()) == 1; }},
        {"known.3dm",
         [](const std::string& path) {
             HeapMatrix3D<unsigned char> volume;
             return volume.LoadFromFile(path.c_str());
         }},
        {"mri_intensity_template.3dm",
         [](const std::string& path) {
             OVQ_VolumeShape shape;
             return ReadVolumeShape(path, shape);
         }},
        {"3.apr",
         [](const std::string& path) {
             return OVQ_AprncRegionLikelihood().LoadFromFile(path.c_str());
         }},
        {"4.pca",
         [](const std::string& path) { return OVQ_ShapeGlobalPCA().LoadFromFile(path.c_str()); }},
        {"gmm.txt",
         [](const std::string& path) { return GaussianMixture().loadParams(path.c_str()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = model + "/" + c.name;
        ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
        const testsupport::ChildEnd end = testsupport::RunInChild(
            [&] { return c.read(path) ? 1 : 0; }, testsupport::kPatienceSeconds, true);
        EXPECT_EQ(end.status, 0) << end.output;
        EXPECT_EQ(std::filesystem::status(path).type(), std::filesystem::file_type::fifo);
    }
}

}  // namespace

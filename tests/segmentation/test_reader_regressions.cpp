// Model-directory files that were once accepted although a field disagreed with what it
// describes or drove a wrong result (data/regressions/<fuzz target>/), replayed the way their fuzz target feeds them:
// each is refused with its message.
#include <gtest/gtest.h>

#include <string>

#include "appearance/ovqAppearDiscrmModel.h"
#include "appearance/ovqModelDirectory.h"
#include "appearance/ovqModelSettings.h"
#include "tests/segmentation/SegTestSupport.h"
#include "tests/support/FileBytes.h"
#include "tests/support/RegressionFixtures.h"

namespace {

const std::string kRegressions =
    std::string(NEURAKIT_SOURCE_DIR) + "/tests/segmentation/data/regressions";

struct Expectation
{
    const char* target;
    const char* name;
    std::string message;  // all the reader prints; "$F" stands for the file it reads
};

const std::string kTrainingWrites =
    " line, which training writes into every model (" + std::string(kModelDirectoryHint) + ")\n";

const Expectation kExpected[] = {
    // The number before the text was taken: 3 classes, radius 5.
    {"fuzz_seg_settings", "class_count_with_trailing_text",
     "setting file $F: unreadable NumberofClasses value\n"},
    {"fuzz_seg_settings", "radius_with_trailing_text",
     "setting file $F: unreadable Radius value\n"},
    // Normalised by method 1 instead of the 4 that training wrote.
    {"fuzz_seg_settings", "cut_before_intensity_type",
     "setting file $F: no IntensityType" + kTrainingWrites +
         "setting file $F: no ClassifierVersion" + kTrainingWrites},
    // Every probability the factor touched became NaN: an output without structures.
    {"fuzz_seg_prob_lift", "nan_factor",
     "probability factors $F: line 1: record 1 gives class 1 the factor nan, which is not a finite "
     "number above 0\n"},
    {"fuzz_seg_prob_lift", "factor_beyond_float_range",
     "probability factors $F: line 2: record 2 gives class 2 the factor inf, which is not a finite "
     "number above 0\n"},
    // With a factor 0 nothing was segmented; a negative one inverts the class's ranking.
    {"fuzz_seg_prob_lift", "zero_factor",
     "probability factors $F: line 2: record 2 gives class 2 the factor 0, which is not a finite "
     "number "
     "above 0\n"},
    {"fuzz_seg_prob_lift", "negative_factor",
     "probability factors $F: line 1: record 1 gives class 0 the factor -1.5, which is not a "
     "finite "
     "number above 0\n"},
    // Read silently up to the broken record, or past a record for no class or a second one.
    {"fuzz_seg_prob_lift", "broken_record_after_good",
     "probability factors $F: line 2: record 2 gives class 1 \"x\", which is not a factor\n"},
    {"fuzz_seg_prob_lift", "class_past_count",
     "probability factors $F: line 2: record 2 gives class 3, outside the model's classes 0..2\n"},
    {"fuzz_seg_prob_lift", "class_given_twice",
     "probability factors $F: line 2: record 2 gives class 1 a second factor (line 1)\n"},
    {"fuzz_seg_prob_lift", "class_without_factor",
     "probability factors $F: line 2: record 2 gives class 2 no factor\n"},
    // A NUL byte cut the record short: read as "1 1.5", and the settings' Radius as 1.
    {"fuzz_seg_prob_lift", "nul_inside_factor",
     "Cannot read a file of the model directory $F: $F holds a NUL byte on line 1, which no "
     "text model file holds\n"},
    {"fuzz_seg_prob_lift", "nul_after_class",
     "Cannot read a file of the model directory $F: $F holds a NUL byte on line 1, which no "
     "text model file holds\n"},
    {"fuzz_seg_settings", "nul_in_radius",
     "Cannot read a file of the model directory $F: $F holds a NUL byte on line 3, which no "
     "text model file holds\n"},
    // Every voxel outside the structures, also outside the box, became 5.
    {"fuzz_seg_label_mapping", "background_mapped_to_5",
     "$F: line 1 maps the original value 5 to the internal label 0: the background 0 must map "
     "to the internal label 0 and back (the segmentation is 0 outside the structures)\n"},
};

// A model without trees whose class count is set, as in fuzz/fuzz_seg_prob_lift.cpp.
class FactorsOnly : public OVQ_AppearDiscrmModel
{
public:
    explicit FactorsOnly(int classes) { _num_classes = static_cast<int16_t>(classes); }
    bool LoadClassifier(const char*, int, int) override { return false; }
    void ComputeMultiClassDiscriminative(VectorZo<double>&, int, int, int, int) override {}
};

class ReaderRegressions : public segtest::SegTest
{
protected:
    // Replays the input as its target does; false when the reader refused it.
    bool Replay(const std::string& target, const std::string& input, std::string& file)
    {
        if (target == "fuzz_seg_settings") {
            file = Path("setting.txt");
            segtest::WriteText(file, input);
            OVQ_ModelSettings settings;
            return ReadModelSettings(file, settings) && CheckModelSettings(file, settings) &&
                   (settings.modelType.value != 3 || CheckTrainedModelSettings(file, settings));
        }
        if (target == "fuzz_seg_label_mapping") {
            // The mapping checked against a model of as many classes as it has lines.
            file = Path("label_mapping.txt");
            segtest::WriteText(file, input);
            std::vector<OVQ_MappingLine> lines;
            return ReadMappingLines(file, lines) &&
                   CheckMappingClasses(file, lines, static_cast<int>(lines.size()),
                                       Path("none.3dm"));
        }
        // fuzz_seg_prob_lift: the first byte gives the class count less one.
        file = Path("prob_lift.txt");
        segtest::WriteText(file, input.substr(1));
        FactorsOnly model(1 + static_cast<unsigned char>(input[0]));
        const bool read = model.LoadProbLift(dir.c_str());
        // A refused file leaves every factor 1.
        for (int i = 0; i < model.ProbLift().size(); ++i)
            EXPECT_EQ(model.ProbLift().Data(i), 1.0) << i;
        return read;
    }
};

TEST_F(ReaderRegressions, EveryFixtureIsRefused)
{
    for (const Expectation& e : kExpected) {
        SCOPED_TRACE(e.name);
        const std::string input =
            testsupport::ReadText(kRegressions + "/" + e.target + "/" + e.name);
        ASSERT_FALSE(input.empty());
        std::string file;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(Replay(e.target, input, file));
        const std::string printed = testing::internal::GetCapturedStderr();
        std::string message = e.message;
        for (size_t at; (at = message.find("$F")) != std::string::npos;)
            message.replace(at, 2, file);
        EXPECT_EQ(printed, message);
    }
}

// An input added to data/regressions needs its entry in the table above.
TEST_F(ReaderRegressions, EveryFixtureHasAnExpectation)
{
    testsupport::ExpectEveryFixtureListed(kRegressions, kExpected);
}

}  // namespace

// Model files that exposed a fault of the readers (data/regressions/<fuzz target>/) replayed
// the way their fuzz target feeds them: each is refused with its message.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "pbt/PbtMClassTree.h"
#include "pbt/PbtSwitches.h"
#include "PbtTestSupport.h"
#include "tests/support/FileBytes.h"
#include "tests/support/RegressionFixtures.h"

namespace {

const std::string kRegressions = std::string(NEURAKIT_SOURCE_DIR) + "/tests/pbt/data/regressions";

struct Expectation
{
    const char* target;
    const char* name;
    const char* message;  // the reason the reader's one line on the error stream gives
};

const Expectation kExpected[] = {
    // A GentleBoost node without weak learners naming five million active classes: every
    // classification would size its answer by them.
    {"fuzz_pbt_model", "gentleboost_active_classes_in_millions",
     "PbtMClassTree record: node classifier names more classes than the node has classes or "
     "subtrees\n"},
};

class ModelRegressions : public ::testing::Test
{
protected:
    void SetUp() override { ResetProcessStateForTests(); }
    void TearDown() override { ResetProcessStateForTests(); }
};

// As fuzz/fuzz_pbt_model.cpp: the first byte sets the layout switches, the rest is the file.
TEST_F(ModelRegressions, EveryFixtureIsRefused)
{
    for (const Expectation& e : kExpected) {
        SCOPED_TRACE(e.name);
        const std::string input =
            testsupport::ReadText(kRegressions + "/" + e.target + "/" + e.name);
        ASSERT_FALSE(input.empty());
        const auto switches = static_cast<unsigned char>(input[0]);
        gb_mtree_flag = switches & 1;
        gb_adaboost_version = (switches >> 1) & 1;
        gb_classifier_version = (switches >> 2) & 1;
        std::istringstream in(input.substr(1));
        PbtMClassTree tree;
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(tree.loadFromStream(in, "fixture"));
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(err,
                  std::string("loadFromFile: fixture: not a readable model file: ") + e.message);
        EXPECT_EQ(tree.nodeClassifier(), nullptr);
        EXPECT_EQ(tree.prior().size(), 0);
    }
}

// An input added to data/regressions needs its entry in the table above.
TEST_F(ModelRegressions, EveryFixtureHasAnExpectation)
{
    testsupport::ExpectEveryFixtureListed(kRegressions, kExpected);
}

}  // namespace

// The option parser and quadrel's option table: usage text, parsed values, error statuses.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "quadrel/Quadrel09.h"
#include "quadrel/QuadrelParser.h"

namespace {

// The outcome of one parse: what parseAndValidate returned, the parser's error code read straight
// after it, and the standard output and standard error captured while it ran.
struct Parsed
{
    bool ok;
    int errorCode;
    std::string out;
    std::string err;
};

// Parses `words` (program name first) with a fresh state and parser; captures both streams.
Parsed parseWords(std::vector<std::string> words, Quadrel09& state, QuadrelParser& parser)
{
    // The argv entries point into `words`, which is taken by value, so they stay valid and
    // writable for the whole parse; the count goes in as argc, and no null entry is added at the
    // end.
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    // Both streams are captured before parsing so that every message the parser prints lands in
    // the result instead of the test log.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const bool ok = parser.parseAndValidate(static_cast<int>(argv.size()), argv.data());
    Parsed result{ok, parser.getErrorCode(), "", ""};
    result.out = testing::internal::GetCapturedStdout();
    result.err = testing::internal::GetCapturedStderr();
    return result;
}

// Makes usage text comparable across builds by replacing everything from "Compiled at " up to the
// next newline with a fixed placeholder; for example, "Compiled at T on D\n" becomes "Compiled at
// <time> on <date>\n". Text without the key comes back unchanged.
std::string replaceCompiledLine(const std::string& text)
{
    const std::string key = "Compiled at ";
    const size_t at = text.find(key);
    if (at == std::string::npos)
        return text;
    const size_t end = text.find('\n', at);
    return text.substr(0, at) + "Compiled at <time> on <date>" + text.substr(end);
}

// The expected usage text after replaceCompiledLine. It lists no hidden options (--hidden,
// --timer), unlike the usage printed after --hidden was parsed.
const char* const kFullUsage =
    "\nquadrel09e : Cerebrum/cerebellum labeling tool\n"
    "This program performs automated labeling of cerebellum and cerebrum in T1 MRI.\n"
    "Input MRI should be skull-stripped or a brain-only mask should be provided.\n"
    "Part of the neurakit collection of MR brain labelling tools.\n"
    "See the project's README for more information.\n"
    "Authored by the neurakit developers\nneurakit, MR brain labelling tools\n"
    "Compiled at <time> on <date>\n\nusage: quadrel09e [settings]\n\n"
    "required settings:\n"
    "-i <input MRI>                 input 3D MRI volume\n"
    "--atlas <atlas MRI file>       atlas MRI volume\n"
    "--atlaslabels <label file>     atlas labeling\n"
    "\noptional settings:\n"
    "-m <mask file>                 brain mask file *\n"
    "-o <output mask>               output cerebrum mask volume *\n"
    "-l <label file>                output labeled hemisphere/cerebrum volume\n"
    "-c <cost function>             0,1,2 [default: 1]\n"
    "--rgl <output rgl file>        save affine transform to file.\n"
    "--warp <output warp file>      save warp transform to file.\n"
    "-v <level>                     verbosity level (0=silent) [default: 1]\n"
    "--linconv <value>              linear convergence [default: 0.1]\n"
    "--warplevel <order>            warp order (2,3,4,5,6,7,8) [default: 5]\n"
    "--warpconv <warpconv>          warp convergence [default: 100]\n"
    "--keep                         don't remove temporary files\n"
    "--tempdir <directory>          specify directory to use for temporary files\n"
    "--tempdirbase <directory>      create a temporary directory within this directory\n"
    "\nnotes:\n"
    "The input MRI should be skull-stripped or a brain mask file should be used.\n"
    "The atlas is also expected to be skull stripped.\n"
    "(*) either an output mask file or an output label file is required.\n"
    "Registration is performed with the neurakit registration library.\n"
    "\n\n";

// A program state with its parser, as main builds them.
class Harness
{
public:
    // Standard output is captured around the Quadrel09 constructor, so what it prints is kept in
    // constructorOutput_ and does not leak into later captures. The parser is built from the
    // finished state.
    Harness()
    {
        testing::internal::CaptureStdout();
        state_ = std::make_unique<Quadrel09>();
        constructorOutput_ = testing::internal::GetCapturedStdout();
        parser_ = std::make_unique<QuadrelParser>(*state_);
    }
    Parsed parse(const std::vector<std::string>& words)
    {
        return parseWords(words, *state_, *parser_);
    }
    // state_ is declared before parser_, so it is destroyed after the parser that holds it; keep
    // that order.
    std::unique_ptr<Quadrel09> state_;
    std::unique_ptr<QuadrelParser> parser_;
    std::string constructorOutput_;
};

// gtest builds a new fixture object for each test, so each test starts with an unparsed state and
// parser.
class ParserTest : public testing::Test, public Harness
{};

TEST_F(ParserTest, ConstructionPrintsTheCostFunctionBeforeOptions)
{
    EXPECT_EQ(constructorOutput_, "CostFunction 1\n");
}

// Parsing no options fails with code 0 and prints nothing; the usage text appears only when
// usage() is called, and that call returns 0.
TEST_F(ParserTest, NoArgumentsGiveTheFullUsageAndStatusZero)
{
    const Parsed parsed = parse({"quadrel"});
    EXPECT_FALSE(parsed.ok);
    EXPECT_EQ(parsed.errorCode, 0);
    EXPECT_EQ(parsed.out + parsed.err, "");
    testing::internal::CaptureStdout();
    const int status = parser_->usage();
    const std::string usage = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(replaceCompiledLine(usage), kFullUsage);
}

TEST_F(ParserTest, ErrorStatusesAndMessages)
{
    struct Case
    {
        std::vector<std::string> words;
        int code;
        std::string out;
        std::string err;
    };
    // The required-switch errors go to standard output, while the other errors go to standard
    // error, as the cases' out and err fields show.
    const std::string required =
        "Error: switch -i (input 3D MRI volume) is required.\n"
        "Error: switch --atlas (atlas MRI volume) is required.\n"
        "Error: switch --atlaslabels (atlas labeling) is required.\n";
    // When the required switches are missing but an output is given, the code is 2; when no output
    // is given either, or a value is also out of range, the code is 1. The "requires an argument"
    // messages show the option with a single dash, whether it was written with one or two.
    const std::vector<Case> cases = {
        {{"q", "-o", "out.img"}, 2, required, ""},
        {{"q", "-l", "out.img"}, 2, required, ""},
        {{"q", "-m", "mask.img"}, 1, required, "Error: no output file specified.\n"},
        {{"q", "-i", "a", "--atlas", "b", "--atlaslabels", "c"},
         1,
         "",
         "Error: no output file specified.\n"},
        {{"q", "-"}, 1, "", "Unrecognized option -\n"},
        {{"q", "-atlas", "x"}, 1, "", "Unrecognized option -atlas\n"},
        {{"q", "--i", "x"}, 1, "", "Unrecognized option --i\n"},
        {{"q", "--keep", "word"}, 1, "", "Unrecognized option word\n"},
        {{"q", "-o", "x", "--rgl"}, 1, "", "option -rgl requires an argument.\n"},
        {{"q", "--atlas"}, 1, "", "option -atlas requires an argument.\n"},
        {{"q", "-i", "", "--atlas", "b", "--atlaslabels", "c", "-o", "x"},
         1,
         "",
         "Error: -i was given an empty name, which names nothing.\n"},
        // Values are numbers as a whole, in their ranges.
        {{"q", "-c", "abc"}, 1, "", "Error: the value \"abc\" of -c is not a whole number.\n"},
        {{"q", "-c", "2 "}, 1, "", "Error: the value \"2 \" of -c is not a whole number.\n"},
        {{"q", "--linconv", "0.1x"},
         1,
         "",
         "Error: the value \"0.1x\" of --linconv is not a number.\n"},
        {{"q", "--warpconv", "1e-999"},
         1,
         "",
         "Error: the value \"1e-999\" of --warpconv is not a number.\n"},
        {{"q", "-i", "a", "--atlas", "b", "--atlaslabels", "c", "-o", "x", "-c", "3", "--warplevel",
          "12", "--linconv", "-0.1", "--warpconv", "0"},
         1,
         "",
         "Error: -c must be 0, 1 or 2 (got 3).\n"
         "Error: --warplevel must be one of 2, 3, 4, 5, 6, 7, 8 (got 12).\n"
         "Error: --linconv must be a positive number (got -0.1).\n"
         "Error: --warpconv must be a positive number (got 0).\n"},
        {{"q", "-o", "x", "-c", "9"},
         1,
         std::string(required),
         "Error: -c must be 0, 1 or 2 (got 9).\n"},
    };
    // Each case gets its own Harness, so values and error codes from earlier cases cannot affect
    // it.
    for (const Case& c : cases) {
        Harness fresh;
        const Parsed parsed = fresh.parse(c.words);
        // The trace names the first word after the program name, or is empty when the program name
        // stands alone.
        SCOPED_TRACE(c.words.size() > 1 ? c.words[1] : "");
        EXPECT_FALSE(parsed.ok);
        EXPECT_EQ(parsed.errorCode, c.code);
        EXPECT_EQ(parsed.out, c.out);
        EXPECT_EQ(parsed.err, c.err);
    }
}

// This case shows several rules: -c given twice keeps the later value, -v accepts a negative
// level, 2.5e2 parses as 250, and --timer is accepted even without --hidden.
TEST_F(ParserTest, ValuesReachTheirTargets)
{
    const Parsed parsed = parse({"q",
                                 "-i",
                                 "in.nii",
                                 "--atlas",
                                 "atlas.img",
                                 "--atlaslabels",
                                 "labels.img",
                                 "-m",
                                 "mask.img",
                                 "-o",
                                 "mask_out.img",
                                 "-l",
                                 "labels_out.nii.gz",
                                 "-c",
                                 "0",
                                 "-v",
                                 "-3",
                                 "--linconv",
                                 "0.05",
                                 "--warplevel",
                                 "8",
                                 "--warpconv",
                                 "2.5e2",
                                 "--rgl",
                                 "t.rgl",
                                 "--warp",
                                 "t.warp",
                                 "--keep",
                                 "--timer",
                                 "--tempdir",
                                 "work",
                                 "--tempdirbase",
                                 "base",
                                 "-c",
                                 "2"});
    ASSERT_TRUE(parsed.ok) << parsed.err;
    EXPECT_EQ(parser_->input, "in.nii");
    EXPECT_EQ(parser_->atlas, "atlas.img");
    EXPECT_EQ(parser_->atlasLabels, "labels.img");
    EXPECT_EQ(parser_->mask, "mask.img");
    EXPECT_EQ(parser_->outputMask, "mask_out.img");
    EXPECT_EQ(parser_->outputLabels, "labels_out.nii.gz");
    EXPECT_EQ(state_->costFunction, 2);  // the last value wins
    EXPECT_EQ(state_->verbosity, -3);
    // 0.05 has no exact float value, so it is compared within float tolerance; 250 is exact and is
    // compared with EXPECT_EQ.
    EXPECT_FLOAT_EQ(state_->linearConvergence, 0.05f);
    EXPECT_EQ(state_->warpLevel, 8);
    EXPECT_EQ(state_->warpConvergence, 250.0f);
    EXPECT_TRUE(state_->saveRgl);
    EXPECT_EQ(state_->rglOutputFile, "t.rgl");
    EXPECT_TRUE(state_->saveWarp);
    EXPECT_EQ(state_->warpOutputFile, "t.warp");
    EXPECT_TRUE(state_->keepTempFiles);
    EXPECT_TRUE(parser_->timer);
    EXPECT_EQ(parser_->tempDir, "work");
    EXPECT_EQ(parser_->tempDirBase, "base");
}

// usage(n) with n = 2 prints only the one-line hint and returns n. defaults() prints each default
// as the option, a tab, and the value.
TEST_F(ParserTest, HintAndDefaults)
{
    testing::internal::CaptureStdout();
    EXPECT_EQ(parser_->usage(2), 2);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "For usage instructions, call quadrel09e with no arguments.\n");
    testing::internal::CaptureStdout();
    parser_->defaults();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\ndefaults:\n-c\t1\n-v\t1\n--linconv\t0.1\n--warplevel\t5\n--warpconv\t100\n");
}

// Hidden options appear in the usage text only once --hidden has been parsed, here together with a
// complete, valid set of switches.
TEST_F(ParserTest, HiddenOptionsAreListedOnlyAfterHidden)
{
    ASSERT_TRUE(
        parse({"q", "--hidden", "-i", "a", "--atlas", "b", "--atlaslabels", "c", "-o", "x"}).ok);
    testing::internal::CaptureStdout();
    parser_->usage(0);
    const std::string usage = testing::internal::GetCapturedStdout();
    EXPECT_NE(usage.find("--hidden                       show hidden options\n"),
              std::string::npos);
    EXPECT_NE(usage.find("--timer                        timer\n"), std::string::npos);
}

}  // namespace

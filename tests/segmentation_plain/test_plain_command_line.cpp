// The command line of the plain build segmira: "-g" is no option of it (its value is consumed
// and ignored), "-a" takes exactly one value, and the options, defaults and dispatch it shares
// with segmira-gmm.
#include <cstring>
#include <string>
#include <vector>

#include "pbt/PbtSwitches.h"
#include "segmentation/ovqBrainSetting.h"
#include "segmentation/ovqExecute.h"
#include "tests/segmentation/SegTestSupport.h"

namespace {

using segtest::Args;

std::string Str(const McString& s)
{
    return s.String() != nullptr ? s.String() : "";
}

struct Case
{
    std::vector<std::string> args;
    std::string source, target, models;
    int r = 0;
    float s = 0.5f;
    bool atlas = false;
    std::string atlasPath = "";
};

class PlainCommandLine : public segtest::SegTest
{};

TEST_F(PlainCommandLine, ReadTakesNoGenNameAndOneAtlasValue)
{
    const std::string longName(600, 'g');
    const std::vector<Case> cases = {
        {{"in.img", "out.3dm", "-m", "/models/"}, "in.img", "out.3dm", "/models"},
        // "-g" consumes its value like any unknown letter: it is neither a path nor a name.
        {{"-g", "extra.3dm", "in", "out"}, "in", "out", ""},
        {{"in", "out", "-g", longName}, "in", "out", ""},
        // "-a" takes one value; the argument after it is parsed as usual.
        {{"in", "-a", "atlas.3dm", "out"}, "in", "out", "", 0, 0.5f, true, "atlas.3dm"},
        {{"in", "out", "-a", "atlas.3dm", "-g", "extra.3dm"},
         "in",
         "out",
         "",
         0,
         0.5f,
         true,
         "atlas.3dm"},
        {{"in", "out", "-s", "1.25", "-r", "1"}, "in", "out", "", 1, 1.25f},
        {{"a\\b\\c\\", "out", "-x", "7", "-"}, "a/b/c", "out", ""},
        // A value attached to "-s" or "-r" is read, the last word included.
        {{"in", "out", "-s0.9"}, "in", "out", "", 0, 0.9f},
        {{"-r1", "in", "out", "-s2"}, "in", "out", "", 1, 2.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        // ResetProcessStateForTests clears the globals that Read writes, such as gb_str_name_atlas
        // and _str_name_gen, so a previous case's "-a" value cannot carry into this case's
        // atlasPath check.
        ResetProcessStateForTests();
        // The program name is placed first as argv[0], as on a real command line, so the case's
        // words follow it.
        std::vector<std::string> texts = {"segmira"};
        texts.insert(texts.end(), c.args.begin(), c.args.end());
        std::vector<char*> argv;
        // The char pointers stay valid because texts is not resized after this loop; reserving or
        // inserting afterwards could move the strings.
        for (std::string& text : texts)
            argv.push_back(text.data());
        OVQ_BrainSetting setting;
        // Read returns whether an atlas was given, so its result is compared with the case's atlas
        // flag.
        EXPECT_EQ(setting.Read(static_cast<int>(argv.size()), argv.data()), c.atlas);
        EXPECT_FALSE(setting.Refused());
        EXPECT_EQ(Str(setting.source), c.source);
        EXPECT_EQ(Str(setting.target), c.target);
        EXPECT_EQ(Str(setting.models), c.models);
        EXPECT_EQ(setting.r, c.r);
        EXPECT_EQ(setting.s, c.s);
        // No case passes "-t" or a single-mode option, so t and single must keep their defaults of
        // 3 and 1.
        EXPECT_EQ(setting.t, 3);
        EXPECT_EQ(setting.single, 1);
        EXPECT_EQ(std::string(gb_str_name_atlas), c.atlasPath);
        // Even the 600-character "-g" value leaves the generator name empty, showing the value is
        // skipped rather than stored or length-checked.
        EXPECT_STREQ(_str_name_gen, "");
    }
}

TEST_F(PlainCommandLine, ASurplusFileNameOrAMalformedValueIsRefused)
{
    // Each case pairs a command line with the exact refusal text Read must print on stdout,
    // newline included.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"in", "out", "-a", "atlas.3dm", "third.3dm"},
         "Too many file names: third.3dm follows the input in and the output out; give one "
         "input and one output\n"},
        {{"in", "out", "-r", "257"}, "-r 257: the run mode is 0 (segmentation) or 1 (training)\n"},
        {{"in", "out", "-s", "-0.5"},
         "-s -0.5: the smoothness is a finite number of 0 or more (typical 0.0 to 2.0)\n"},
        {{"in", "out", "-s", "0x10"},
         "-s 0x10: the smoothness is a finite number of 0 or more (typical 0.0 to 2.0)\n"},
        {{"in", "out", "-s0x10"},
         "-s 0x10: the smoothness is a finite number of 0 or more (typical 0.0 to 2.0)\n"},
        // An option given last has no value: refused, not run with the default.
        {{"in", "out", "-a"},
         "-a has no value: it is the last word of the command line; give the option with its "
         "value\n"},
        {{"in", "out", "-x", "7", "-", "-m"},
         "-m has no value: it is the last word of the command line; give the option with its "
         "value\n"},
        {{"in", "out", "-s", "1", "-t"},
         "-t has no value: it is the last word of the command line; give the option with its "
         "value\n"},
    };
    for (const auto& [args, message] : cases) {
        SCOPED_TRACE(testing::PrintToString(args));
        std::vector<std::string> texts = {"segmira"};
        texts.insert(texts.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& text : texts)
            argv.push_back(text.data());
        OVQ_BrainSetting setting;
        testing::internal::CaptureStdout();
        setting.Read(static_cast<int>(argv.size()), argv.data());
        EXPECT_EQ(testing::internal::GetCapturedStdout(), message);
        EXPECT_TRUE(setting.Refused());
        // The output is still "out" after the refusal, so Read keeps what it parsed before the bad
        // word; in the first case the surplus third name does not replace it.
        EXPECT_EQ(Str(setting.target), "out");
    }
}

TEST_F(PlainCommandLine, TheRunDerivesTheAtlasOnlyWithoutAnAtlasOption)
{
    std::string out;
    Args usage({"segmira", "in.img"});
    // Only one file name makes the run stop with the usage text, which must start the output.
    EXPECT_EQ(ExecuteCaptured(usage, out), kExecuteUsage);
    EXPECT_EQ(out.rfind("Usage: [-p structure] [-r testing] [source file] [target file]", 0), 0u)
        << out;

    // The model directory is given with a trailing slash; the derived atlas is still
    // models/appearance/atlas.3dm, so the slash is not doubled.
    Args derived(
        {"segmira", Path("in.img"), Path("out.3dm"), "-m", Path("models") + "/", "-p", "1"});
    // The run fails because in.img holds nothing to segment, but by then the atlas path and
    // gb_adaboost_version have already been set.
    EXPECT_EQ(ExecuteCaptured(derived, out), kExecuteFailed) << "nothing to segment";
    EXPECT_EQ(std::string(gb_str_name_atlas), Path("models") + "/appearance/atlas.3dm");
    EXPECT_EQ(gb_adaboost_version, 1);

    // "-m" without its value: refused before the atlas path is formed.
    Args noModels({"segmira", Path("in.img"), Path("out.3dm"), "-m"});
    // The atlas name left by the previous run is cleared so that the empty check below shows this
    // run formed none.
    gb_str_name_atlas[0] = '\0';
    EXPECT_EQ(ExecuteCaptured(noModels, out), kExecuteFailed);
    EXPECT_EQ(out.rfind("-m has no value", 0), 0u) << out;
    EXPECT_STREQ(gb_str_name_atlas, "");
    // Without "-m": no model directory.
    Args withoutModels({"segmira", Path("in.img"), Path("out.3dm")});
    EXPECT_EQ(ExecuteCaptured(withoutModels, out), kExecuteFailed);
    EXPECT_EQ(out.rfind("No model directory: give -m MODEL_DIR", 0), 0u) << out;
    EXPECT_STREQ(gb_str_name_atlas, "");

    Args given(
        {"segmira", Path("in.img"), Path("out.3dm"), "-a", "atlas.img", "-m", Path("models")});
    // The result is ignored; only the stored atlas name matters, and it is the "-a" value, not one
    // derived from "-m".
    ExecuteCaptured(given, out);
    EXPECT_STREQ(gb_str_name_atlas, "atlas.img");
    // Too long for the atlas name: refused before anything runs.
    Args tooLong({"segmira", "in", "out", "-a", std::string(500, 'a')});
    EXPECT_EQ(ExecuteCaptured(tooLong, out), kExecuteFailed);
    EXPECT_EQ(out, "the value of -a is longer than 499 characters\n");
}

}  // namespace

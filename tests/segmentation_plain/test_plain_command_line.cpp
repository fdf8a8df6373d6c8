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
        {{"in", "out", "-a", "atlas.3dm", "third.3dm"},
         "in",
         "third.3dm",
         "",
         0,
         0.5f,
         true,
         "atlas.3dm"},
        {{"in", "out", "-a", "atlas.3dm", "-g", "extra.3dm"},
         "in",
         "out",
         "",
         0,
         0.5f,
         true,
         "atlas.3dm"},
        {{"in", "out", "-a"}, "in", "out", ""},
        {{"in", "out", "-s", "1.25", "-r", "257"}, "in", "out", "", 1, 1.25f},
        {{"a\\b\\c\\", "out", "-x", "7", "-", "-m"}, "a/b/c", "out", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        ResetProcessStateForTests();
        std::vector<std::string> texts = {"segmira"};
        texts.insert(texts.end(), c.args.begin(), c.args.end());
        std::vector<char*> argv;
        for (std::string& text : texts)
            argv.push_back(text.data());
        OVQ_BrainSetting setting;
        EXPECT_EQ(setting.Read(static_cast<int>(argv.size()), argv.data()), c.atlas);
        EXPECT_FALSE(setting.Refused());
        EXPECT_EQ(Str(setting.source), c.source);
        EXPECT_EQ(Str(setting.target), c.target);
        EXPECT_EQ(Str(setting.models), c.models);
        EXPECT_EQ(setting.r, c.r);
        EXPECT_EQ(setting.s, c.s);
        EXPECT_EQ(setting.t, 3);
        EXPECT_EQ(setting.single, 1);
        EXPECT_EQ(std::string(gb_str_name_atlas), c.atlasPath);
        EXPECT_STREQ(_str_name_gen, "");
    }
}

TEST_F(PlainCommandLine, TheRunDerivesTheAtlasOnlyWithoutAnAtlasOption)
{
    std::string out;
    Args usage({"segmira", "in.img"});
    EXPECT_EQ(ExecuteCaptured(usage, out), kExecuteUsage);
    EXPECT_EQ(out.rfind("Usage: [-p structure] [-r testing] [source file] [target file]", 0), 0u)
        << out;

    Args derived(
        {"segmira", Path("in.img"), Path("out.3dm"), "-m", Path("models") + "/", "-p", "1"});
    EXPECT_EQ(ExecuteCaptured(derived, out), kExecuteFailed) << "nothing to segment";
    EXPECT_EQ(std::string(gb_str_name_atlas), Path("models") + "/appearance/atlas.3dm");
    EXPECT_EQ(gb_adaboost_version, 1);

    Args noModels({"segmira", Path("in.img"), Path("out.3dm"), "-m"});
    ExecuteCaptured(noModels, out);
    EXPECT_STREQ(gb_str_name_atlas, "/appearance/atlas.3dm");

    Args given(
        {"segmira", Path("in.img"), Path("out.3dm"), "-a", "atlas.img", "-m", Path("models")});
    ExecuteCaptured(given, out);
    EXPECT_STREQ(gb_str_name_atlas, "atlas.img");
    // Too long for the atlas name: refused before anything runs.
    Args tooLong({"segmira", "in", "out", "-a", std::string(500, 'a')});
    EXPECT_EQ(ExecuteCaptured(tooLong, out), kExecuteFailed);
    EXPECT_EQ(out, "the value of -a is longer than 499 characters\n");
}

}  // namespace

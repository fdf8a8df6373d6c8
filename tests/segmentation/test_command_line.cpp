// The command line of segmira-gmm: the usage text, the parsed setting of many command lines,
// the run modes with the process-wide names they set, and the exit statuses of the program.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "pbt/PbtSwitches.h"
#include "segmentation/ovqBrainSetting.h"
#include "segmentation/ovqExecute.h"
#include "tests/segmentation/SegTestSupport.h"
#include "tests/support/RunProgram.h"

namespace {

using segtest::Args;

// Captured standard output is compared with this text byte for byte, both from ExecuteBrain and
// from the program run as a process. Every space before a newline, every tab and every spelling
// must therefore match what the program prints.
const char* const kUsage =
    "Usage: [-p structure] [-r testing] [source file] [target file] [-m path to the models] [-n "
    "number of structures]\n"
    "       [-t number of iterations] [-s smoothness]\n\n"
    "-r  0: perform segmentation/detection\n"
    "\t1: perform training\n"
    "[source file]: in testing, it points to the source file\n"
    "               in training, it points directory in which the training volumes are saved\n"
    "[target file]: in testing, it points to the target file\n"
    "               in training, it points directory in which the trained classifiers are saved\n"
    "-m  : directory of trained models \n"
    "-n  :  number of structures (only effective in training)\n"
    "-t  : number of iterations (default value 3, for '-r 1', it is the number of auto-context "
    "classifiers) \n"
    "-s  : smoothness factor (defalut=0.5, typical 0.0~2.0) \n";

// Turns an McString into a std::string so that EXPECT_EQ can compare it. A null String() becomes
// "", so an unset name equals an expected empty name.
std::string Str(const McString& s)
{
    return s.String() != nullptr ? s.String() : "";
}

// The setting a command line gives, with everything Read decides.
struct Expected
{
    // The words after the program name. The loop puts "segmira-gmm" in front of them as argv[0].
    std::vector<std::string> args;
    std::string source, target, models;
    // These are compared with the setting's fields of the same names by ExpectSetting.
    int p, r, n, t;
    float s;
    // The value Read is expected to return. The cases set it true only where "-a" is given.
    bool atlas;
    // These are not fields of the setting. They are compared with the process-wide buffers
    // gb_str_name_atlas and _str_name_gen, which Read fills from "-a" and "-g".
    std::string atlasPath, genName;
};

// The defaults are what Read leaves when an option is absent: p 0, r 0, n 0, t 3, s 0.5, no atlas
// and empty names. A case therefore spells out values only up to its last non-default one. For
// example, Case(args, "in", "out", "", 0, 0, 21, 5) expects n 21 and t 5.
Expected Case(std::vector<std::string> args, std::string source, std::string target,
              std::string models, int p = 0, int r = 0, int n = 0, int t = 3, float s = 0.5f,
              bool atlas = false, std::string atlasPath = "", std::string genName = "")
{
    // Aggregate initialisation fills the fields in declaration order, so this list must follow the
    // order of the members of Expected.
    return {
        std::move(args), std::move(source),    std::move(target), std::move(models), p, r, n, t, s,
        atlas,           std::move(atlasPath), std::move(genName)};
}

// The fields of the setting that Read fills.
void ExpectSetting(const OVQ_BrainSetting& setting, const Expected& e)
{
    EXPECT_EQ(Str(setting.source), e.source);
    EXPECT_EQ(Str(setting.target), e.target);
    EXPECT_EQ(Str(setting.models), e.models);
    EXPECT_EQ(setting.p, e.p);
    EXPECT_EQ(setting.r, e.r);
    EXPECT_EQ(setting.n, e.n);
    EXPECT_EQ(setting.t, e.t);
    // Exact float comparison with no tolerance. The parsed value must equal the float literal
    // given in the case.
    EXPECT_EQ(setting.s, e.s);
}

class CommandLine : public segtest::SegTest
{
protected:
    // ExecuteBrain on the arguments (program name first); its output in `out`.
    int Execute(Args args, std::string& out) { return ExecuteCaptured(args, out); }
};

// Each case runs Read on a fresh setting with only that case's arguments. It then checks the
// return value, every parsed field, the untouched single and masks, and both process-wide names.
TEST_F(CommandLine, ReadFillsTheSettingFromEveryKindOfArgument)
{
    // 499 characters is the longest name "-a" and "-g" accept. The refusal test below shows 500
    // being refused.
    const std::string longName(499, 'x');
    const std::vector<Expected> cases = {
        Case({"in.3dm", "out.3dm", "-m", "models"}, "in.3dm", "out.3dm", "models"),
        // The structure kind is taken here; the run replaces it.
        Case({"in.3dm", "out.3dm", "-m", "models", "-p", "1"}, "in.3dm", "out.3dm", "models", 1),
        Case({"-r", "1", "in.3dm", "out.3dm"}, "in.3dm", "out.3dm", "", 0, 1),
        // One trailing separator is removed from positional arguments, backslashes become '/'.
        Case({"dir/", "out\\"}, "dir", "out", ""),
        Case({"a\\b\\c.3dm", "x//"}, "a/b/c.3dm", "x/", ""),
        // "-m" loses one trailing separator but keeps its backslashes.
        Case({"in", "out", "-m", "models\\"}, "in", "out", "models"),
        Case({"in", "out", "-m", "a\\b"}, "in", "out", "a\\b"),
        // An option is named by its second letter alone.
        Case({"in", "out", "-models", "m", "-rtrain", "1", "-number", "12"}, "in", "out", "m", 0, 1,
             12),
        Case({"in", "out", "-t", "5", "-n", "21"}, "in", "out", "", 0, 0, 21, 5),
        // The limits of the numeric options.
        Case({"in", "out", "-t", "1", "-n", "1", "-s", "0"}, "in", "out", "", 0, 0, 1, 1, 0.0f),
        Case({"in", "out", "-t", "20", "-n", "+253", "-s", "2.5e0"}, "in", "out", "", 0, 0, 253, 20,
             2.5f),
        // A later value replaces an earlier one.
        Case({"in", "out", "-s", "1.25", "-s", ".5"}, "in", "out", "", 0, 0, 0, 3, 0.5f),
        // The value is taken even when it begins with '-'.
        Case({"in", "out", "-m", "-models"}, "in", "out", "-models"),
        // Unlisted options consume their value.
        Case({"-x", "7", "in.3dm", "out.3dm", "-m", "models"}, "in.3dm", "out.3dm", "models"),
        // A lone "-" consumes nothing.
        Case({"-", "in", "-", "out"}, "in", "out", ""),
        // "-p" keeps the low 8 bits of any number (the run replaces it anyway).
        Case({"in", "out", "-p", "258", "-r", "0"}, "in", "out", "", 2, 0),
        Case({"in", "out", "-p", "x"}, "in", "out", "", 0),
        Case({"in", "out", "-a", "atlas.3dm", "-g", "extra.3dm"}, "in", "out", "", 0, 0, 0, 3, 0.5f,
             true, "atlas.3dm", "extra.3dm"),
        Case({"in", "out", "-a", longName, "-g", longName}, "in", "out", "", 0, 0, 0, 3, 0.5f, true,
             longName, longName),
        // A numeric option takes a value attached to its letter, the last word included; the
        // next word is then a file name.
        Case({"in", "out", "-s0.9"}, "in", "out", "", 0, 0, 0, 3, 0.9f),
        Case({"-s.25", "in", "out"}, "in", "out", "", 0, 0, 0, 3, 0.25f),
        Case({"-r1", "-n+2", "-t4", "in", "out"}, "in", "out", "", 0, 1, 2, 4),
    };
    // The cases share process-wide buffers, so each one must start from a known state before its
    // arguments are read.
    for (const Expected& e : cases) {
        SCOPED_TRACE(testing::PrintToString(e.args));
        // Resets process state so that an atlas name set by an earlier case cannot appear in a
        // later case's check.
        ResetProcessStateForTests();
        // The "-g" buffer is emptied by hand as well. Every case without "-g" expects it to be
        // empty.
        _str_name_gen[0] = '\0';
        // The strings live in `texts` for the whole call, and argv points into their buffers. Read
        // may rewrite these texts in place, as the Check_Path test shows, so mutable char* from
        // data() are needed.
        std::vector<std::string> texts = {"segmira-gmm"};
        texts.insert(texts.end(), e.args.begin(), e.args.end());
        std::vector<char*> argv;
        for (std::string& text : texts)
            argv.push_back(text.data());
        OVQ_BrainSetting setting;
        // The return is true only in the two "-a" cases.
        EXPECT_EQ(setting.Read(static_cast<int>(argv.size()), argv.data()), e.atlas);
        EXPECT_FALSE(setting.Refused());
        ExpectSetting(setting, e);
        // Every case expects single 1 and masks 0, whatever its arguments.
        EXPECT_EQ(setting.single, 1);
        EXPECT_EQ(setting.masks, 0);
        EXPECT_EQ(std::string(gb_str_name_atlas), e.atlasPath);
        EXPECT_EQ(std::string(_str_name_gen), e.genName);
    }
}

// Every refusal case is appended after "in.img out.img", so any further positional word is a
// surplus file name. Each refusal must print exactly one message, mark the setting refused and
// leave the setting at its defaults.
TEST_F(CommandLine, ReadRefusesMalformedValuesAndASurplusFileName)
{
    struct Refusal
    {
        std::vector<std::string> args;
        std::string message;
    };
    // The messages have the form "-<letter> <value as given>: <rule>". For example, {"-n", " 5"}
    // prints "-n  5" with two spaces, because the value's own leading space is kept.
    const std::string structures = "the number of structures is a whole number from 1 to 253\n";
    const std::string iterations = "the number of iterations is a whole number from 1 to 20\n";
    const std::string smoothness =
        "the smoothness is a finite number of 0 or more (typical 0.0 to 2.0)\n";
    const std::string mode = "the run mode is 0 (segmentation) or 1 (training)\n";
    // This text starts with a space. It is appended to the option word as the user typed it, so
    // "-models" appears whole here, unlike the letter-only form used for malformed values.
    const std::string noValue =
        " has no value: it is the last word of the command line; give the option with its value\n";
    // An attached value is printed split from its letter: "-s0x10" is reported as "-s 0x10". A
    // long option name is reported by its letter: "-number x" becomes "-n x".
    const std::vector<Refusal> cases = {
        {{"-n", "1e3"}, "-n 1e3: " + structures},
        {{"-n", "2x"}, "-n 2x: " + structures},
        {{"-n", "2.5"}, "-n 2.5: " + structures},
        {{"-n", "0"}, "-n 0: " + structures},
        {{"-n", "254"}, "-n 254: " + structures},
        {{"-n", " 5"}, "-n  5: " + structures},
        {{"-n", ""}, "-n : " + structures},
        {{"-n", "99999999999999999999"}, "-n 99999999999999999999: " + structures},
        {{"-t", "abc"}, "-t abc: " + iterations},
        {{"-t", "0"}, "-t 0: " + iterations},
        {{"-t", "-1"}, "-t -1: " + iterations},
        {{"-t", "1x"}, "-t 1x: " + iterations},
        {{"-t", "21"}, "-t 21: " + iterations},
        {{"-t", "100000"}, "-t 100000: " + iterations},
        {{"-s", "abc"}, "-s abc: " + smoothness},
        {{"-s", "-1"}, "-s -1: " + smoothness},
        {{"-s", "-0.5"}, "-s -0.5: " + smoothness},
        {{"-s", "1.5x"}, "-s 1.5x: " + smoothness},
        {{"-s", "nan"}, "-s nan: " + smoothness},
        {{"-s", "inf"}, "-s inf: " + smoothness},
        {{"-s", "1e39"}, "-s 1e39: " + smoothness},
        {{"-r", "abc"}, "-r abc: " + mode},
        {{"-r", "-1"}, "-r -1: " + mode},
        {{"-r", "1x"}, "-r 1x: " + mode},
        {{"-r", "5"}, "-r 5: " + mode},
        {{"-r", "256"}, "-r 256: " + mode},
        // Hexadecimal and other notations are malformed, attached values as well.
        {{"-s", "0x10"}, "-s 0x10: " + smoothness},
        {{"-s", "0X1p3"}, "-s 0X1p3: " + smoothness},
        {{"-s0x10"}, "-s 0x10: " + smoothness},
        {{"-s-1"}, "-s -1: " + smoothness},
        {{"-s1.5x"}, "-s 1.5x: " + smoothness},
        {{"-n", "0x2"}, "-n 0x2: " + structures},
        {{"-n0x2"}, "-n 0x2: " + structures},
        {{"-t", "0x2"}, "-t 0x2: " + iterations},
        {{"-t0"}, "-t 0: " + iterations},
        {{"-r", "0x1"}, "-r 0x1: " + mode},
        {{"-r2"}, "-r 2: " + mode},
        // The option is named by its letter; the message names the letter.
        {{"-number", "x"}, "-n x: " + structures},
        // An option given last has no value: refused, not run with the default.
        {{"-t"}, "-t" + noValue},
        {{"-s"}, "-s" + noValue},
        {{"-a"}, "-a" + noValue},
        {{"-", "-models"}, "-models" + noValue},
        {{"-x"}, "-x" + noValue},
        {{"extra.img"},
         "Too many file names: extra.img follows the input in.img and the output out.img; give "
         "one input and one output\n"},
    };
    // Each case gets a fresh setting, so a refusal in one case cannot mark the next.
    for (const Refusal& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        std::vector<std::string> texts = {"segmira-gmm", "in.img", "out.img"};
        texts.insert(texts.end(), c.args.begin(), c.args.end());
        std::vector<char*> argv;
        for (std::string& text : texts)
            argv.push_back(text.data());
        OVQ_BrainSetting setting;
        // Standard output is captured around Read alone, so the comparison sees only the refusal
        // message and nothing printed before or after it.
        testing::internal::CaptureStdout();
        setting.Read(static_cast<int>(argv.size()), argv.data());
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message);
        // Refused() is what ExecuteBrain later turns into kExecuteFailed, as the test of "-r 5"
        // below shows.
        EXPECT_TRUE(setting.Refused());
        // The refused value is not taken.
        ExpectSetting(setting, Case({}, "in.img", "out.img", ""));
    }
}

// Check_Path removes one trailing separator in place. "dir//" keeps one slash, "out\\" loses its
// backslash, and a lone "/" becomes the empty string.
TEST_F(CommandLine, CheckPathCutsOneSeparatorInPlace)
{
    OVQ_BrainSetting setting;
    // Args owns the texts that argv points into. Text(i) therefore shows what Read wrote back into
    // the caller's arguments.
    Args args({"segmira-gmm", "dir//", "out\\"});
    setting.Read(args.argc(), args.argv());
    // The caller's argument texts change too.
    EXPECT_EQ(args.Text(1), "dir/");
    EXPECT_EQ(args.Text(2), "out");
    // An empty string has no last character to cut and must stay empty.
    char empty[1] = "";
    setting.Check_Path(empty);
    EXPECT_STREQ(empty, "");
    // The separator is the whole string, so cutting it leaves an empty name.
    char single[2] = "/";
    setting.Check_Path(single);
    EXPECT_STREQ(single, "");
}

TEST_F(CommandLine, NamesTooLongForTheirBuffersAreRefused)
{
    // 500 characters is one more than the 499 the buffers accept.
    const std::string tooLong(500, 'y');
    // A marker value that a refused "-a" must not overwrite, which shows the copy never starts.
    std::strcpy(gb_str_name_atlas, "before");
    for (const char* option : {"-a", "-g"}) {
        SCOPED_TRACE(option);
        OVQ_BrainSetting setting;
        Args args({"segmira-gmm", "in", "out", option, tooLong});
        testing::internal::CaptureStdout();
        setting.Read(args.argc(), args.argv());
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(setting.Refused());
        EXPECT_EQ(out, std::string("the value of ") + option + " is longer than 499 characters\n");
        EXPECT_STREQ(gb_str_name_atlas, "before");
        // A refused "-g" leaves its buffer empty as well.
        EXPECT_STREQ(_str_name_gen, "");
    }
    std::string out;
    // Run through ExecuteBrain, the same refusal ends the run with kExecuteFailed.
    EXPECT_EQ(Execute({"segmira-gmm", "in", "out", "-g", tooLong}, out), kExecuteFailed);
}

// Checks that assignment copies the fields Read fills and also single and masks, and that
// self-assignment keeps them.
TEST_F(CommandLine, AssignmentCopiesEveryField)
{
    OVQ_BrainSetting a, b;
    Args args({"segmira-gmm", "src", "dst", "-m", "models", "-p", "3", "-r", "1", "-n", "7", "-t",
               "4", "-s", "1.5"});
    a.Read(args.argc(), args.argv());
    // These are set to the opposite of the values Read left, so the copy can only match if these
    // fields are copied too.
    a.single = 0;
    a.masks = 1;
    b = a;
    // Self-assignment must leave every field as it was. The checks below run on b after both
    // assignments.
    b = b;
    ExpectSetting(b, Case({}, "src", "dst", "models", 3, 1, 7, 4, 1.5f));
    EXPECT_EQ(b.single, 0);
    EXPECT_EQ(b.masks, 1);
}

TEST_F(CommandLine, MissingFileNamesPrintTheUsageTextByteForByte)
{
    // Some cases have enough words, but options consume them. For example, in "in.3dm -m models"
    // the word "models" is the value of -m, so no output file is named.
    const std::vector<std::vector<std::string>> cases = {
        {"segmira-gmm"},
        {"segmira-gmm", "in.3dm"},
        // Enough arguments, but no output (or no input) among them.
        {"segmira-gmm", "in.3dm", "-m", "models"},
        {"segmira-gmm", "-r", "1", "source", "-n", "2"},
        {"segmira-gmm", "-m", "models", "-s", "1"},
    };
    for (const std::vector<std::string>& args : cases) {
        SCOPED_TRACE(testing::PrintToString(args));
        std::vector<std::string> texts = args;
        std::vector<char*> argv;
        for (std::string& text : texts)
            argv.push_back(text.data());
        // Zeroed before each run. It stays 0 because the usage text is printed before any run mode
        // starts, whereas the runs in the tests below set it to 1.
        gb_adaboost_version = 0;
        testing::internal::CaptureStdout();
        EXPECT_EQ(ExecuteBrain(static_cast<int>(argv.size()), argv.data()), kExecuteUsage);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), kUsage);
        EXPECT_EQ(gb_adaboost_version, 0);
    }
    // Both failure kinds map to exit status 1, and only a completed run maps to 0.
    EXPECT_EQ(ExitStatusOf(kExecuteUsage), 1);
    EXPECT_EQ(ExitStatusOf(kExecuteFailed), 1);
    EXPECT_EQ(ExitStatusOf(kExecuteDone), 0);
}

TEST_F(CommandLine, ARefusedValueStopsTheRunBeforeAnything)
{
    // Setting this to 0 shows the refusal comes before the run mode sets anything. The atlas name
    // likewise stays empty.
    gb_adaboost_version = 0;
    std::string out;
    EXPECT_EQ(Execute({"segmira-gmm", "-r", "5", "in.3dm", "out.3dm"}, out), kExecuteFailed);
    EXPECT_EQ(out, "-r 5: the run mode is 0 (segmentation) or 1 (training)\n");
    EXPECT_EQ(gb_adaboost_version, 0);
    EXPECT_STREQ(gb_str_name_atlas, "");
}

TEST_F(CommandLine, SegmentationSetsTheAtlasPathFromTheModelDirectory)
{
    // Without "-r" the run segments: the atlas of the model directory becomes the atlas path.
    gb_adaboost_version = 0;
    // A stale name that ExecuteBrain must clear before reading arguments, since this command line
    // has no "-g".
    std::strcpy(_str_name_gen, "stale.3dm");
    std::string out;
    // The model directory ends in "/". The expected atlas path below has no doubled slash, so the
    // trailing separator is cut before "/appearance/atlas.3dm" is appended.
    Execute({"segmira-gmm", "in.3dm", "out.3dm", "-m", Path("models") + "/"}, out);
    // The segmentation run set this to 1 after reading the arguments.
    EXPECT_EQ(gb_adaboost_version, 1);
    EXPECT_EQ(std::string(gb_str_name_atlas), Path("models") + "/appearance/atlas.3dm");
    // The "-g" name is emptied before the arguments are read.
    EXPECT_STREQ(_str_name_gen, "");

    // Without "-m" there is nothing to segment with: refused before the atlas path is formed.
    gb_str_name_atlas[0] = '\0';
    // The same command without "-m" fails. The atlas buffer, emptied just before, stays empty.
    EXPECT_EQ(Execute({"segmira-gmm", "in.3dm", "out.3dm"}, out), kExecuteFailed);
    EXPECT_EQ(out,
              "No model directory: give -m MODEL_DIR, the directory that holds the trained models "
              "in appearance/\n");
    EXPECT_STREQ(gb_str_name_atlas, "");

    // "-a" names the atlas itself.
    Execute(
        {"segmira-gmm", "in.3dm", "out.3dm", "-a", "atlas.3dm", "-g", "extra.3dm", "-m", "models"},
        out);
    // "-a" replaces the atlas path that would otherwise be formed from the model directory.
    EXPECT_STREQ(gb_str_name_atlas, "atlas.3dm");
    EXPECT_STREQ(_str_name_gen, "extra.3dm");
}

TEST_F(CommandLine, SegmentationOfMissingInputsFails)
{
    std::string out;
    // The input and model paths do not exist, so the run fails without creating the output file.
    EXPECT_EQ(Execute({"segmira-gmm", Path("in.3dm"), Path("out.3dm"), "-m", Path("models")}, out),
              kExecuteFailed);
    EXPECT_FALSE(std::filesystem::exists(Path("out.3dm")));
    // A model directory path too long for the atlas name: the model directory is named.
    EXPECT_EQ(Execute({"segmira-gmm", "in.3dm", "out.3dm", "-m", std::string(490, 'm')}, out),
              kExecuteFailed);
    // The numbers are consistent with the other tests: 478 plus the 21 characters of
    // "/appearance/atlas.3dm" makes 499, the longest name "-a" accepts. A 490-character model
    // directory would need 511.
    EXPECT_NE(out.find("Cannot use the model directory " + std::string(490, 'm') +
                       ": the model directory of -m has 490 characters; at most 478 leave room "
                       "for its atlas path"),
              std::string::npos)
        << out;
}

TEST_F(CommandLine, TrainingWithoutTrainingVolumesMakesNoTargetDirectory)
{
    // An empty source directory, so there are no training pairs to find.
    std::filesystem::create_directory(Path("source"));
    gb_adaboost_version = 0;
    std::string out;
    // The target is given with a trailing "/". The check below shows it is not created when there
    // are no pairs.
    EXPECT_EQ(
        Execute({"segmira-gmm", "-r", "1", Path("source"), Path("target") + "/", "-n", "2"}, out),
        kExecuteFailed);
    // Training had begun when it failed: the run mode had already set this to 1.
    EXPECT_EQ(gb_adaboost_version, 1);
    EXPECT_EQ(out,
              "No training pairs (NAME.brain.hdr with NAME.label.img) in " + Path("source") + "\n");
    EXPECT_FALSE(std::filesystem::exists(Path("target")));
    // An existing target stays empty; a target whose parent is missing is refused.
    std::filesystem::create_directory(Path("target"));
    // An existing target directory is accepted, but nothing is written into it.
    EXPECT_EQ(Execute({"segmira-gmm", "-r", "1", Path("source"), Path("target"), "-n", "2"}, out),
              kExecuteFailed);
    EXPECT_TRUE(std::filesystem::is_empty(Path("target")));
    // The target's parent directories do not exist. The run refuses and creates none of them.
    EXPECT_EQ(
        Execute({"segmira-gmm", "-r", "1", Path("source"), Path("no/such/target"), "-n", "2"}, out),
        kExecuteFailed);
    EXPECT_NE(out.find("Unable to create directory " + Path("no/such/target")), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(Path("no")));
}

TEST_F(CommandLine, TrainingRefusesBeforeMakingTheTrainingDirectory)
{
    // "inner" is the only entry the source directory may ever hold. The loop checks this after
    // every refusal.
    std::filesystem::create_directories(Path("source/inner"));
    struct Refusal
    {
        std::vector<std::string> args;
        std::string message;
    };
    // Sameness is judged on normalised paths: a trailing "/" and "inner/.." both resolve to the
    // source. Nesting is refused in both directions.
    const std::vector<Refusal> cases = {
        {{Path("source"), Path("made")},
         "Training needs -n STRUCTURES, the number of structures (1 to 253)\n"},
        {{Path("source"), Path("made"), "-n", "0"},
         "-n 0: the number of structures is a whole number from 1 to 253\n"},
        {{Path("source"), Path("made"), "-n", "2", "-t", "0"},
         "-t 0: the number of iterations is a whole number from 1 to 20\n"},
        {{Path("source"), Path("source") + "/", "-n", "2"},
         "The training directory " + Path("source") + " is the source directory " + Path("source") +
             ": give another directory for the trained classifiers\n"},
        {{Path("source"), Path("source/inner/.."), "-n", "2"},
         "The training directory " + Path("source/inner/..") + " is the source directory " +
             Path("source") + ": give another directory for the trained classifiers\n"},
        {{Path("source/inner"), Path("source"), "-n", "2"},
         "The source directory " + Path("source/inner") + " lies inside the training directory " +
             Path("source") + ", which the training fills: give a training directory outside it\n"},
        // The training would write among the training pairs, which it reads.
        {{Path("source"), Path("source/inner/made"), "-n", "2"},
         "The training directory " + Path("source/inner/made") + " lies inside the source " +
             "directory " + Path("source") +
             ", whose training pairs the training reads: give a training directory outside it\n"},
        {{Path("source"), Path("source/inner"), "-n", "2"},
         "The training directory " + Path("source/inner") + " lies inside the source " +
             "directory " + Path("source") +
             ", whose training pairs the training reads: give a training directory outside it\n"},
        // A value left off the end: not a training with the default stages.
        {{Path("source"), Path("made"), "-n", "2", "-t"},
         "-t has no value: it is the last word of the command line; give the option with its "
         "value\n"},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        std::vector<std::string> texts = {"segmira-gmm", "-r", "1"};
        texts.insert(texts.end(), c.args.begin(), c.args.end());
        std::vector<char*> argv;
        for (std::string& text : texts)
            argv.push_back(text.data());
        testing::internal::CaptureStdout();
        // Each case runs with "-r 1" put before its words. Every one must fail with exactly its
        // message.
        EXPECT_EQ(ExecuteBrain(static_cast<int>(argv.size()), argv.data()), kExecuteFailed);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message);
        // No case creates the training directory, because every refusal happens before it would be
        // made.
        EXPECT_FALSE(std::filesystem::exists(Path("made")));
        // Nothing was written into the source.
        std::vector<std::string> entries;
        // The source is listed after each case. It must still hold only "inner", so nothing was
        // written among the training pairs.
        for (const auto& entry : std::filesystem::directory_iterator(Path("source")))
            entries.push_back(entry.path().filename().string());
        EXPECT_EQ(entries, std::vector<std::string>{"inner"});
    }
}

TEST_F(CommandLine, SegmentationThatLooksLikeATrainingSaysTrainingNeedsRunModeOne)
{
    std::filesystem::create_directory(Path("source"));
    // The message ends with the user's own source word, followed by " TRAINING_DIR -n STRUCTURES".
    // The full text is built at the comparison below.
    const std::string hint =
        "No model directory: a segmentation needs -m MODEL_DIR. Training "
        "needs -r 1: -r 1 ";
    std::string out;
    // A command without "-m" gets this hint only when it looks like training: the source is an
    // existing directory, or "-n" is given. Plain "in.3dm out.3dm" without "-m" gets the shorter
    // message of the earlier test.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"segmira-gmm", Path("source"), Path("new"), "-n", "2"},
          std::vector<std::string>{"segmira-gmm", Path("source"), Path("new")},
          std::vector<std::string>{"segmira-gmm", "in.img", "out.img", "-n", "2"}}) {
        SCOPED_TRACE(testing::PrintToString(args));
        std::vector<std::string> texts = args;
        std::vector<char*> argv;
        for (std::string& text : texts)
            argv.push_back(text.data());
        testing::internal::CaptureStdout();
        EXPECT_EQ(ExecuteBrain(static_cast<int>(argv.size()), argv.data()), kExecuteFailed);
        out = testing::internal::GetCapturedStdout();
        // args[1] is the source exactly as typed, so the hint repeats it.
        EXPECT_EQ(out, hint + args[1] + " TRAINING_DIR -n STRUCTURES\n");
        EXPECT_FALSE(std::filesystem::exists(Path("new")));
    }
}

// The program itself: its exit status and standard output.
int RunProgram(const std::vector<std::string>& args, std::string& out)
{
    // The program path comes from NEURAKIT_SEGMIRA_PROGRAM and goes first, as argv[0], in front of
    // the test's arguments.
    std::vector<std::string> argv = {NEURAKIT_SEGMIRA_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    return testsupport::RunProgramCapturing(argv, out);
}

// Runs the built program as a process to check that the statuses seen in-process become real exit
// statuses.
TEST_F(CommandLine, ProgramExitStatuses)
{
    std::string out;
    // Too few file names: exit status 1, and standard output is exactly the usage text.
    EXPECT_EQ(RunProgram({"in.3dm"}, out), 1);
    EXPECT_EQ(out, kUsage);
    // A refused run mode also exits with 1.
    EXPECT_EQ(RunProgram({"-r", "5", "in.3dm", "out.3dm"}, out), 1);
    // Missing input files fail the segmentation with exit status 1.
    EXPECT_EQ(RunProgram({Path("in.3dm"), Path("out.3dm"), "-m", Path("models")}, out), 1);
    // An atlas name of 600 characters is over the 499-character limit and is refused with exit
    // status 1.
    EXPECT_EQ(RunProgram({"in", "out", "-a", std::string(600, 'a')}, out), 1);
}

}  // namespace

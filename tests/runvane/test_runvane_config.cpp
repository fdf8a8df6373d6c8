// In-process tests of the configuration file, the module objects and their wiring.
#include "runvane/RunFlow.h"

#include "RunvaneTestSupport.h"

#include <sys/stat.h>

#include <cstdio>

using runvane_test::TempDir;
using runvane_test::WriteFile;
using namespace runvane_test::segmira_refusal;

namespace {

// What one ConfigSetting call gave back: its return status, everything it printed to standard
// output, and the model folder it wrote into its out-parameter.
struct ConfigResult
{
    int status;
    std::string output;
    std::string modelFolder;
};

// Runs ConfigSetting on a configuration text, capturing what it prints.
ConfigResult ReadConfig(const TempDir& dir, const std::string& text, MODULE_LIST& list)
{
    // Every call writes the same config.txt, so one TempDir can serve several reads, as
    // ModelFolderAndSwitches does with two lists.
    WriteFile(dir / "config.txt", text);
    ConfigResult result;
    // Capture has to start before the call, and stdout has to be flushed before GetCapturedStdout,
    // or text still in the stdio buffer would be missing from result.output.
    testing::internal::CaptureStdout();
    // "/tmp-dir/" is the scratch folder that the modules keep, and it is the prefix of the
    // generated names the ConfigFlow tests expect, as in
    // /tmp-dir/sub_OUT_AFFINE_TRANSFORM_Image.img.
    result.status = ConfigSetting(list, dir / "config.txt", "/tmp-dir/", result.modelFolder);
    std::fflush(stdout);
    result.output = testing::internal::GetCapturedStdout();
    return result;
}

// The error for a word that names no module, with the list of names.
std::string UndefinedName(const std::string& word)
{
    // The accepted names are the ten listed, in upper case only, which is why "segmira",
    // "SEGMIRA_X" and a "#" comment line all fail with this message in the table.
    return "Configuration file parsing error, undefined module name!\n\"" + word +
           "\" is none of the module names: RGL_ORIENT, SKULL_STRIP, AFFINE_TRANSFORM, DEFORM, "
           "SEGMIRA, DFINVERSE, BACK_WARPING, BRAIN_SMOOTHER, AFFINE_INVERSE, RGL_ORIENT2 (upper "
           "case, as written here).\n";
}

// The error for words after the number of a switched-off record, on its line.
std::string WordsAfterOff(const std::string& keyword, const std::string& word)
{
    // The keyword appears twice: once as the record that is switched off, and once in the hint to
    // switch it on with 1.
    return "Configuration file parsing error, " + keyword +
           " is switched off (0) but its line goes on with \"" + word +
           "\": a switched-off module takes no arguments. End the line after the 0, or switch " +
           keyword + " on with 1.\n";
}

// Printed when no record is left switched on: a file with only the model line, a file whose
// records are all 0, or a record switched on and then off again by a later one.
const std::string kNothingOn =
    "Error! The configuration file switches no module on: add a record such as \"SEGMIRA 1 .\" "
    "(a module name, 1, and its extra arguments or \".\").\n";

// This text and the next are compared byte for byte with ConfigSetting's output, blanks and tabs
// included, so they must stay exactly as printed. This one appears when a reorientation module is
// on, for RGL_ORIENT or RGL_ORIENT2 alike.
const std::string kReorientWarning =
    "Warning!! Only fone RGL_Reorient is set on, \n \t\t\t\t        make sure you don't want to go "
    "back to the "
    "original image coordinate.\n";
// Expected when AFFINE_TRANSFORM is on without AFFINE_INVERSE. With both on, as in the RGL_ORIENT2
// case, it is absent.
const std::string kAffineWarning =
    "Warning!! Only forward AffineTransform is set on, \n \t\t\t\t        make sure you don't want "
    "to go back to "
    "the original image coordinate.\n";

}  // namespace

// Each case is a whole configuration text with the status and the exact full output expected. When
// more than one check fires, the expected output gives the order in which the warnings and errors
// are printed.
TEST(ConfigSetting, ErrorAndWarningTable)
{
    struct Case
    {
        std::string text;
        int status;
        std::string output;
    };
    // The on/off word is read as a number, so "7" and "-1" switch a module on and "-0" switches it
    // off, and "on" is refused. After a 0, a word on the same line that names a module starts a
    // new record, so "SKULL_STRIP 0 SEGMIRA 1 ." is valid with SEGMIRA on. Any other word there is
    // an error. A 1024-character argument text is refused as too long. The segmira cases expect
    // the first refused word to be reported, for example "-s abc" for a value that is not a
    // number.
    const Case cases[] = {
        {"", 1, "Configuration file parsing error, no model folder!\n"},
        {"model\nFOO 1 .\n", 1, UndefinedName("FOO")},
        {"model\nsegmira 1 .\n", 1, UndefinedName("segmira")},
        {"model\nSEGMIRA 1 .\nSEGMIRA_X 0\n", 1, UndefinedName("SEGMIRA_X")},
        {"model\n# comment\nSEGMIRA 1 .\n", 1, UndefinedName("#")},
        // Words after the number of an off-record: that module takes no arguments.
        {"model\nSEGMIRA 0 -s 2\n", 1, WordsAfterOff("SEGMIRA", "-s")},
        {"model\nSEGMIRA 1 .\nSKULL_STRIP 0 /data/subject3.img\n", 1,
         WordsAfterOff("SKULL_STRIP", "/data/subject3.img")},
        {"model\nSEGMIRA -0 \t x\n", 1, WordsAfterOff("SEGMIRA", "x")},
        // On a line of its own the word is an unknown module name.
        {"model\nSEGMIRA 0\n-s 2\n", 1, UndefinedName("-s")},
        {"model\nSEGMIRA 1 -s 2 FOO\nBAR 1 .\n", 1, UndefinedName("BAR")},
        // Another record on the same line as an off-record is still read as a record.
        {"model\nSKULL_STRIP 0 SEGMIRA 1 .\n", 0, ""},
        {"model\nSEGMIRA 1", 1, "Configuration file parsing error. Can't read argument!\n"},
        {"model\nSEGMIRA 1\n\n  \n", 1, "Configuration file parsing error. Can't read argument!\n"},
        {"model\nSEGMIRA\n", 1,
         "Configuration file parsing error, SEGMIRA has no on/off number!\n"},
        {"model\nSEGMIRA on .\n", 1,
         "Configuration file parsing error, SEGMIRA has no on/off number!\n"},
        {"model\nSEGMIRA 1 " + std::string(1024, 'a') + "\n", 1,
         "Configuration file parsing error, the arguments of SEGMIRA are too long!\n"},
        {"model\nAFFINE_INVERSE 1 .\nSEGMIRA 1 .\n", 1,
         "Error! Only  AffineInverse is set. Please also set AffineTransform!\n"},
        {"model\nSEGMIRA 1 .\nDEFORM 1 .\nDFINVERSE 1 .\n", 1,
         "Error! Deform, DFInverse and BackWarping must be set on or off simultaneously!\n"},
        {"model\nRGL_ORIENT 1 .\nDEFORM 1 .\nBACK_WARPING 1 .\n", 1,
         kReorientWarning +
             "Error! Deform, DFInverse and BackWarping must be set on or off simultaneously!\n"},
        // Warnings only.
        {"model\nRGL_ORIENT 1 .\n", 0, kReorientWarning},
        {"model\nSEGMIRA 1 .\nAFFINE_TRANSFORM 1 .\n", 0, kAffineWarning},
        {"model\nRGL_ORIENT2 1 .\nAFFINE_INVERSE 1 .\nAFFINE_TRANSFORM 1 .\n", 0, kReorientWarning},
        // Nothing switched on: the run would do nothing.
        {"model\n", 1, kNothingOn},
        {"model", 1, kNothingOn},
        {"model\n\n  \n", 1, kNothingOn},
        {"model\nDFINVERSE 0\nBACK_WARPING 0\nDEFORM 0\nSEGMIRA 0\n", 1, kNothingOn},
        {"model\nSEGMIRA 1 .\nSEGMIRA 0\n", 1, kNothingOn},
        // Both errors found: the inverse-affine error comes after the reorientation warning.
        {"model\nRGL_ORIENT 1 .\nAFFINE_INVERSE 1 .\n", 1,
         kReorientWarning +
             "Error! Only  AffineInverse is set. Please also set AffineTransform!\n"},
        // Switched-on modules without an input from an earlier one.
        {"model\nRGL_ORIENT2 1 .\n", 1,
         kReorientWarning +
             "Error! RGL_ORIENT2 is set on, but no module before it gives it an input!\n"},
        {"model\nAFFINE_TRANSFORM 1 .\nRGL_ORIENT2 1 .\n", 1,
         kReorientWarning + kAffineWarning +
             "Error! RGL_ORIENT2 is set on, but no module before it gives it an input!\n"},
        {"model\nSEGMIRA 1 .\nBRAIN_SMOOTHER 1 .\n", 1,
         "Error! BRAIN_SMOOTHER is set on, but no module before it gives it an input!\n"},
        {"model\nDEFORM 1 .\nDFINVERSE 1 .\nBACK_WARPING 1 .\n", 1,
         "Error! BRAIN_SMOOTHER is set on, but no module before it gives it an input!\n"},
        {"model\nBRAIN_SMOOTHER 1 .\nBACK_WARPING 0\n", 1,
         "Error! BRAIN_SMOOTHER is set on, but no module before it gives it an input!\n"},
        {"model\nDFINVERSE 0\nBACK_WARPING 0\nDEFORM 0\nSEGMIRA 1 .\n", 0, ""},
        // segmira takes options with their values only, read as segmira reads them, and never
        // "-r", "-m" or "-g".
        {"model\nSEGMIRA 1 -s 0.5 -t 2 -x extra.img -s1 -n 253 -p 2\n", 0, ""},
        {"model\nSEGMIRA 1 -s\n", 1, NoValue("-s")},
        {"model\nSEGMIRA 1 -s 0.5 -x\n", 1, NoValue("-x")},
        // A letter segmira does not use takes no option as its value.
        {"model\nSEGMIRA 1 -x -m m\n", 1, ModelFolder("-m")},
        {"model\nSEGMIRA 1 -s abc\n", 1, BadValue("-s abc", kSmoothness)},
        {"model\nSEGMIRA 1 -s0.5x\n", 1, BadValue("-s0.5x", kSmoothness)},
        {"model\nSEGMIRA 1 -s 0x10\n", 1, BadValue("-s 0x10", kSmoothness)},
        {"model\nSEGMIRA 1 -t abc\n", 1, BadValue("-t abc", kIterations)},
        {"model\nSEGMIRA 1 -n 0\n", 1, BadValue("-n 0", kStructures)},
        {"model\nSEGMIRA 1 -m /missing\n", 1, ModelFolder("-m")},
        {"model\nSEGMIRA 1 -models m\n", 1, ModelFolder("-models")},
        {"model\nSEGMIRA 1 -g extra.img\n", 1, GenName("-g")},
        {"model\nSEGMIRA 1 -s 1 -g\n", 1, NoValue("-g")},
        {"model\nSEGMIRA 1 -g -s 1\n", 1, GenName("-g")},
        {"model\nSEGMIRA 1 -g0.5\n", 1, GenName("-g0.5")},
        {"model\nSKULL_STRIP 1 .\nSEGMIRA 1 -r 1 -n 2 -t 1\n", 1, RunMode("-r")},
        {"model\nSEGMIRA 1 -rtrain 1\n", 1, RunMode("-rtrain")},
        {"model\nSEGMIRA 1 -t 2 -r1\n", 1, RunMode("-r1")},
        {"model\nSEGMIRA 1 /data/subject3.img\n", 1, NoOption("/data/subject3.img")},
        {"model\nSEGMIRA 1 -s0.5 x.img\n", 1, NoOption("x.img")},
        {"model\nSEGMIRA 1 - -s 1\n", 1, NoOption("-")},
        {"model\nSEGMIRA 1 . x\n", 1, NoOption(".")},
        {"model\nSEGMIRA 1 . \t \n", 0, ""},
        // An on-record without arguments takes the next line, which segmira refuses.
        {"model\nSEGMIRA 1\nRGL_ORIENT 1 .\n", 1, NoOption("RGL_ORIENT")},
        // A later record's arguments replace the refused ones.
        {"model\nSEGMIRA 1 -r 1\nSEGMIRA 1 -s 1\n", 0, ""},
        // A switched-off segmira is not checked.
        {"model\nSEGMIRA 1 x.img\nSEGMIRA 0\nRGL_ORIENT 1 x.img\n", 0, kReorientWarning},
    };
    // A fresh TempDir and MODULE_LIST for each case, so no switch or argument from one case
    // carries over to the next.
    for (const Case& c : cases) {
        TempDir dir;
        MODULE_LIST list;
        const ConfigResult result = ReadConfig(dir, c.text, list);
        // Streaming c.text into the message names the failing configuration, since the table has
        // no case labels.
        EXPECT_EQ(result.status, c.status) << c.text;
        EXPECT_EQ(result.output, c.output) << c.text;
    }
}

// A missing configuration, and one that is a FIFO or a folder (refused, never waited on).
TEST(ConfigSetting, MissingFile)
{
    // The three cases share one directory: a FIFO and a folder named like configuration files, and
    // one name that is never created.
    TempDir dir;
    // Opening a FIFO for reading with no writer blocks in open, so if ConfigSetting opened it
    // before checking its type, this test would hang instead of failing.
    mkfifo((dir / "fifo.txt").c_str(), 0644);
    std::filesystem::create_directory(dir / "folder.txt");
    // The message names the canonical directory, so the expected text is built from
    // canonical(dir.path()) and not from the path as given, which may pass through a symlink.
    const std::string resolved = std::filesystem::canonical(dir.path()).string();
    const struct
    {
        const char* name;
        const char* why;
    } cases[] = {{"absent.txt", "does not exist"},
                 {"fifo.txt", "is a FIFO (named pipe), not a file"},
                 {"folder.txt", "is a folder, not a file"}};
    for (const auto& c : cases) {
        MODULE_LIST list;
        std::string model;
        testing::internal::CaptureStdout();
        // All three return status 1. Only the reason at the end of the line differs.
        EXPECT_EQ(ConfigSetting(list, dir / c.name, "/t/", model), 1) << c.name;
        std::fflush(stdout);
        EXPECT_EQ(
            testing::internal::GetCapturedStdout(),
            "Can't open the configuration file " + resolved + "/" + c.name + ": " + c.why + ".\n");
    }
}

// The model folder line has its surrounding blanks trimmed and gets a trailing slash: "
// /models/brain  " becomes "/models/brain/", while "model/" is kept as it is. Any nonzero switch
// value, 7 or -1, turns a module on. "-s, 0.5" splits at the comma and the blank into {"-s",
// "0.5"}.
TEST(ConfigSetting, ModelFolderAndSwitches)
{
    TempDir dir;
    MODULE_LIST list;
    const ConfigResult result =
        ReadConfig(dir, "  /models/brain  \nSKULL_STRIP 7 .\nSEGMIRA -1 -s, 0.5\n", list);
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(result.modelFolder, "/models/brain/");
    // Every slot is checked, not just the two on ones, so a record that switched on a module it
    // does not name would fail here.
    for (int slot = 0; slot < Slot::Count; ++slot)
        EXPECT_EQ(list.on[slot], slot == Slot::SkullStrip || slot == Slot::Segmira) << slot;
    // A lone "." as the argument text means no extra arguments at all, not a "." argument.
    EXPECT_TRUE(list.module[Slot::SkullStrip]->ExtraArgs().empty());
    EXPECT_EQ(list.module[Slot::Segmira]->ExtraArgs(), (std::vector<std::string>{"-s", "0.5"}));

    MODULE_LIST other;
    EXPECT_EQ(ReadConfig(dir, "model/\nSEGMIRA 1 .\n", other).modelFolder, "model/");
}

// An on-record with nothing after its number takes the whole next line as its arguments. Here
// RGL_ORIENT gets {"SEGMIRA", "1", "."}, and SEGMIRA never gets a record of its own, so it stays
// off.
TEST(ConfigSetting, RecordWithoutDotTakesNextLine)
{
    TempDir dir;
    MODULE_LIST list;
    const ConfigResult result = ReadConfig(dir, "model\nRGL_ORIENT 1\nSEGMIRA 1 .\n", list);
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_FALSE(list.on[Slot::Segmira]);
    EXPECT_EQ(list.module[Slot::RglOrient]->ExtraArgs(),
              (std::vector<std::string>{"SEGMIRA", "1", "."}));
}

// Blanks and tabs after a module line's last word are no part of its arguments: a lone "."
// followed by them still means none, for the outside modules and for segmira alike.
TEST(ConfigSetting, BlanksAndTabsAfterTheLastWordAreDropped)
{
    // A trailing carriage return is dropped like blanks and tabs. A "." followed by another word
    // is no longer the "none" marker, so ". x" keeps both words.
    const struct
    {
        std::string line;
        std::vector<std::string> skullStripArgs;
    } cases[] = {
        {"SKULL_STRIP 1 .  ", {}},          {"SKULL_STRIP 1 .\t", {}},
        {"SKULL_STRIP 1 . \t \r", {}},      {"SKULL_STRIP 1 -x 1 \t", {"-x", "1"}},
        {"SKULL_STRIP 1 . x ", {".", "x"}},
    };
    for (const auto& c : cases) {
        TempDir dir;
        MODULE_LIST list;
        const ConfigResult result =
            ReadConfig(dir, "model\n" + c.line + "\nSEGMIRA 1 . \t\n", list);
        ASSERT_EQ(result.status, 0) << c.line << "\n" << result.output;
        EXPECT_EQ(list.module[Slot::SkullStrip]->ExtraArgs(), c.skullStripArgs) << c.line;
        EXPECT_TRUE(list.module[Slot::Segmira]->ExtraArgs().empty()) << c.line;
    }
}

// Switching BACK_WARPING on also switches BRAIN_SMOOTHER on, with a copy of the same arguments;
// "a,b\t c" splits into three words. SKULL_STRIP is on because, without a module before it, the
// smoother fails with the no-input error, as a table case shows.
TEST(ConfigSetting, BackWarpingSwitchesSmootherWithSameArguments)
{
    TempDir dir;
    MODULE_LIST list;
    const ConfigResult result = ReadConfig(
        dir, "model\nSKULL_STRIP 1 .\nDEFORM 1 .\nDFINVERSE 1 .\nBACK_WARPING 1 a,b\t c\n", list);
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_TRUE(list.on[Slot::BrainSmoother]);
    const std::vector<std::string> expected = {"a", "b", "c"};
    EXPECT_EQ(list.module[Slot::BackWarping]->ExtraArgs(), expected);
    EXPECT_EQ(list.module[Slot::BrainSmoother]->ExtraArgs(), expected);
}

// Records are applied in file order, and a later record for the same module overwrites both its
// switch and its arguments: SEGMIRA ends with "-b 2", and SKULL_STRIP ends off.
TEST(ConfigSetting, LaterRecordReplacesEarlier)
{
    TempDir dir;
    MODULE_LIST list;
    ASSERT_EQ(
        ReadConfig(dir, "model\nSEGMIRA 1 -a 1\nSKULL_STRIP 1 .\nSEGMIRA 1 -b 2\nSKULL_STRIP 0\n",
                   list)
            .status,
        0);
    EXPECT_FALSE(list.on[Slot::SkullStrip]);
    EXPECT_EQ(list.module[Slot::Segmira]->ExtraArgs(), (std::vector<std::string>{"-b", "2"}));
}

// Runs of separators produce no empty words: ",," between "-t" and "2", and the leading and
// trailing blanks, all vanish.
TEST(Modules, SetArgvSplitsAtBlanksCommasTabsAndLineBreaks)
{
    SEGMIRA module("/t/");
    const std::string text = " -s,0.5\t\t-t ,, 2\n-x ";
    EXPECT_EQ(module.SetArgv(text), 0);
    EXPECT_EQ(module.ExtraArgs(), (std::vector<std::string>{"-s", "0.5", "-t", "2", "-x"}));
    // SetArgv replaces the arguments rather than appending, so an empty text clears the five
    // earlier words and still returns 0.
    EXPECT_EQ(module.SetArgv(""), 0);
    EXPECT_TRUE(module.ExtraArgs().empty());
}

// The fixed argument slots include the option words themselves, so in "-i in.img -o out.img" the
// file names sit at slots 1 and 3. This also explains why RGL_ORIENT's slot 2 is "o" and SEGMIRA's
// slot 2 is "-m". Extra arguments from SetArgv come last, after the module's fixed defaults.
TEST(Modules, FixedArgumentsAndCommandWords)
{
    SKULL_STRIP skull("/t/");
    skull.SetFileArg(1, "in.img");
    skull.SetFileArg(3, "out.img");
    skull.SetArgv("-x 1");
    EXPECT_EQ(skull.CommandWords(),
              (std::vector<std::string>{"Calvex.exec", "-i", "in.img", "-o", "out.img", "-d", "25",
                                        "-n", "3", "-s", "0.58", "-r", "4", "-p", "-x", "1"}));
    // The failure line names the program by its full path under the global program_dir, then the
    // reason and the input being processed.
    EXPECT_EQ(skull.FailureLine("exited with status 3", "in.img"),
              "Calvex.exec fail! " + program_dir +
                  "/Calvex.exec exited with status 3 while "
                  "processing in.img.\n");

    BRAIN_SMOOTHER smoother("/t/");
    // Slots that nothing has filled yet appear as empty strings in the command, so the word count
    // and positions stay fixed.
    EXPECT_EQ(smoother.CommandWords(),
              (std::vector<std::string>{"lissor.exec", "", "", "-m", "", "-a", "", "-p", "2", "-r",
                                        "0", "-s", "2.0"}));
    DEFORM deform("/t/");
    // DEFORM starts with file names already set in slots 3 and 4, before any flow fills the
    // others.
    EXPECT_EQ(deform.FileArg(3), "diffImage.img");
    EXPECT_EQ(deform.FileArg(4), "diffbeforeImage.img");
    EXPECT_EQ(RGL_ORIENT("/t/").FileArg(2), "o");
    EXPECT_EQ(SEGMIRA("/t/").FileArg(2), "-m");
    // AFFINE_INVERSE has five file slots, 0 to 4, which are all filled by ConfigFlow in the
    // inverse-affine test.
    EXPECT_EQ(AFFINE_INVERSE("/t/").FileArgCount(), 5);
}

// A generated name is the scratch folder, then the output file's name cut at its first dot, then
// "_", the module name, "_" and the given suffix. It is stored in the given slot. Dots in the
// directory part do not count, so "out.d/a.b_OUT.img" gives the stem "a". A blank in the scratch
// folder is kept as it is.
TEST(Modules, GenerateOutputNameUsesBaseNameAndModuleName)
{
    AFFINE_TRANSFORM module("/tmp dir/");
    module.GenerateOutputName("out/sub_OUT.img", "transform.xfm", 3);
    EXPECT_EQ(module.FileArg(3), "/tmp dir/sub_OUT_AFFINE_TRANSFORM_transform.xfm");
    module.GenerateOutputName("out.d/a.b_OUT.img", "Image.img", 2);
    EXPECT_EQ(module.FileArg(2), "/tmp dir/a_AFFINE_TRANSFORM_Image.img");
}

// ConfigFlow chains the switched-on modules. The forward transform registers the input to the
// model's appearance image. The inverse takes the original input, the forward image and the
// forward transform file, and writes its own image. RGL_ORIENT2, the last module on, reads the
// inverse's output and writes the final output name.
TEST(ConfigFlow, InverseAffineBringsBackTheTransformOutput)
{
    TempDir dir;
    MODULE_LIST list;
    ASSERT_EQ(
        ReadConfig(dir, "model\nAFFINE_TRANSFORM 1 .\nAFFINE_INVERSE 1 .\nRGL_ORIENT2 1 .\n", list)
            .status,
        0);
    // The "/tmp-dir/" prefix of the generated names below comes from the scratch folder that
    // ReadConfig passed to ConfigSetting.
    ConfigFlow("test/sub.img", "model/", "out/sub_OUT.img", list);
    const BRAIN_MODULE& forward = *list.module[Slot::AffineTransform];
    const BRAIN_MODULE& inverse = *list.module[Slot::AffineInverse];
    EXPECT_EQ(forward.FileArg(0), "model/appearance/0000.brain.img");
    EXPECT_EQ(forward.FileArg(1), "test/sub.img");
    EXPECT_EQ(forward.FileArg(2), "/tmp-dir/sub_OUT_AFFINE_TRANSFORM_Image.img");
    EXPECT_EQ(inverse.FileArg(0), "test/sub.img");
    EXPECT_EQ(inverse.FileArg(1), forward.FileArg(2));
    // The transform file name is generated under AFFINE_TRANSFORM's name with the suffix
    // "transform.xfm", so the inverse reads what the forward step is named to write.
    EXPECT_EQ(inverse.FileArg(2), "/tmp-dir/sub_OUT_AFFINE_TRANSFORM_transform.xfm");
    EXPECT_EQ(inverse.FileArg(3), "/tmp-dir/sub_OUT_AFFINE_INVERSE_Image.img");
    EXPECT_EQ(inverse.FileArg(4), forward.FileArg(2));
    EXPECT_EQ(list.module[Slot::RglOrient2]->FileArg(0), inverse.FileArg(3));
    EXPECT_EQ(list.module[Slot::RglOrient2]->FileArg(1), "out/sub_OUT.img");
    EXPECT_EQ(list.module[Slot::RglOrient2]->Name(), "RGL_ORIENT2");
}

// Running two volumes through one list checks that the second ConfigFlow replaces every file slot.
// SEGMIRA's command then names only b's input, b's output and the model folder, with nothing left
// from volume a.
TEST(ConfigFlow, ArgumentsAreRefilledForEveryVolume)
{
    TempDir dir;
    MODULE_LIST list;
    ASSERT_EQ(ReadConfig(dir, "model\nSEGMIRA 1 .\n", list).status, 0);
    ConfigFlow("t/a.img", "model/", "o/a_OUT.img", list);
    ConfigFlow("t/b.img", "model/", "o/b_OUT.img", list);
    EXPECT_EQ(list.module[Slot::Segmira]->CommandWords(),
              (std::vector<std::string>{"segmira.exec", "t/b.img", "o/b_OUT.img", "-m", "model/"}));
}

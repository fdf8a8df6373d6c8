// A name given to segmira-gmm or segmira means the file it names: a name the name handling would
// take for another (a backslash, blanks it drops, an empty base name) is refused with status 1
// before anything is read or written, the look-alike file it would have meant left alone; other
// odd names are read and written exactly where named.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "img/ImgIO.h"
#include "segmentation/ovqExecute.h"
#include "tests/segmentation/SegTestSupport.h"
#include "tests/support/FileBytes.h"
#include "tests/support/FolderSnapshot.h"
#include "tests/support/RunProgram.h"

namespace {

namespace fs = std::filesystem;
using namespace segtest;
using namespace segtest::toy;
using testsupport::FolderSnapshot;
using testsupport::SameSnapshot;

// Runs segmira-gmm's command line in this process with the arguments; its exit status, and
// what it printed in out.
int RunInProcess(const std::vector<std::string>& args, std::string& out)
{
    ResetProcessStateForTests();
    std::vector<std::string> texts = {"segmira-gmm"};
    texts.insert(texts.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& text : texts)
        argv.push_back(text.data());
    testing::internal::CaptureStdout();
    const int result = ExecuteBrain(static_cast<int>(argv.size()), argv.data());
    out = testing::internal::GetCapturedStdout();
    return ExitStatusOf(result);
}

// A subject with the atlas of its size (segmented by "-a" alone, no model directory), and for
// every refused name the look-alike file or folder the changed name would point to, in a
// private directory that is the current directory during the test.
class GivenNames : public SegTestInItsDirectory
{
protected:
    void SetUp() override
    {
        SegTestInItsDirectory::SetUp();
        const HeapMatrix3D<short> subject =
            MakeVolume<short>(kDepth, kHeight, kWidth,
                              [](int z, int y, int x) { return 400 * StructureAt(z, y, x); });
        ASSERT_EQ(SaveMatrix3DToImg("in.img", subject, VoxelSizes{1.0, 1.0, 1.0}), 1);
        MakeVolume<unsigned char>(kDepth, kHeight, kWidth, StructureAt).SaveToFile("whole.3dm");
        for (const char* folder : {"seg/back", "in/back", "w2/tr", "src/x", "mo/del", "at"})
            fs::create_directories(folder);
        // The user's files the changed names would replace or read.
        for (const char* pair : {"seg/back/sl", "seg/sp", "seg/lead", "seg/.img"}) {
            WriteText(std::string(pair) + ".img", "the user's image");
            WriteText(std::string(pair) + ".hdr", "the user's header");
        }
        for (const char* pair : {"in/back/x", "in/su", "in/.img"}) {
            fs::copy_file("in.img", std::string(pair) + ".img");
            fs::copy_file("in.hdr", std::string(pair) + ".hdr");
        }
        WriteText("w2/tr/notes.txt", "the user's folder");
        fs::copy_file("whole.3dm", "at/las.3dm");
    }
};

TEST_F(GivenNames, ANameTheHandlingWouldChangeIsRefusedBeforeAnything)
{
    const std::string backslash = "file names holding '\\' are not supported here";
    const std::string folderBackslash = "folder names holding '\\' are not supported here";
    const std::string blank =
        "file names starting or ending with a blank, or with a blank before the extension, are "
        "not supported here";
    const std::string folderBlank =
        "folder names starting or ending with a blank are not supported here";
    const std::string noBase =
        "a file name needs a base name before its extension (x.img, not .img)";
    struct Refusal
    {
        std::vector<std::string> args;
        std::string message;
    };
    const std::vector<Refusal> cases = {
        // The output, each form beside the file its changed name would replace.
        {{"in.img", "seg/back\\sl.img", "-a", "whole.3dm"},
         "Cannot use the output seg/back\\sl.img: " + backslash},
        {{"in.img", "seg/sp .img", "-a", "whole.3dm"},
         "Cannot use the output seg/sp .img: " + blank},
        {{"in.img", "seg/ lead.img", "-a", "whole.3dm"},
         "Cannot use the output seg/ lead.img: " + blank},
        {{"in.img", " seg/lead.img", "-a", "whole.3dm"},
         "Cannot use the output  seg/lead.img: " + folderBlank},
        {{"in.img", "seg/.img", "-a", "whole.3dm"}, "Cannot use the output seg/.img: " + noBase},
        {{"in.img", ".img", "-a", "whole.3dm"}, "Cannot use the output .img: " + noBase},
        // The input, each form beside the look-alike subject it would read.
        {{"in/back\\x.img", "out.img", "-a", "whole.3dm"},
         "Cannot use the input in/back\\x.img: " + backslash},
        {{"in/su .img", "out.img", "-a", "whole.3dm"}, "Cannot use the input in/su .img: " + blank},
        {{"in/ su.img", "out.img", "-a", "whole.3dm"}, "Cannot use the input in/ su.img: " + blank},
        {{"in/.img", "out.img", "-a", "whole.3dm"}, "Cannot use the input in/.img: " + noBase},
        // "-g" (of segmira-gmm; segmira ignores its value).
        {{"in.img", "out.img", "-a", "whole.3dm", "-g", "seg/back\\sl.img"},
         "Cannot use the -g output seg/back\\sl.img: " + backslash},
        {{"in.img", "out.img", "-m", "mo", "-g", "seg/sp .img"},
         "Cannot use the -g output seg/sp .img: " + blank},
        {{"in.img", "out.img", "-m", "mo", "-g", "seg/.img"},
         "Cannot use the -g output seg/.img: " + noBase},
        // The atlas of "-a" and the model directory.
        {{"in.img", "out.img", "-a", "at\\las.3dm"},
         "Cannot use the atlas of -a at\\las.3dm: " + backslash},
        {{"in.img", "out.img", "-m", "mo\\del"},
         "Cannot use the model directory mo\\del: " + folderBackslash},
        {{"in.img", "out.img", "-m", "mo "}, "Cannot use the model directory mo : " + folderBlank},
        // The training directories: no folder is made inside the user's folder.
        {{"-r", "1", "src", "w2/tr\\x", "-n", "2", "-t", "1"},
         "Cannot use the training directory w2/tr\\x: " + folderBackslash},
        {{"-r", "1", "src", "w2/tr ", "-n", "2", "-t", "1"},
         "Cannot use the training directory w2/tr : " + folderBlank},
        {{"-r", "1", "src\\x", "w2/new", "-n", "2", "-t", "1"},
         "Cannot use the source directory src\\x: " + folderBackslash},
    };
    const std::map<std::string, std::string> before = FolderSnapshot(dir);
    for (const Refusal& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        std::string out;
        EXPECT_EQ(RunInProcess(c.args, out), 1);
        EXPECT_EQ(out, c.message + "\n");
        EXPECT_TRUE(SameSnapshot(before, FolderSnapshot(dir)));
    }
    // Both programs end with status 1; segmira ignores the value of "-g".
    for (const bool plain : {false, true}) {
        const std::string program =
            plain ? NEURAKIT_SEGMIRA_PLAIN_PROGRAM : NEURAKIT_SEGMIRA_PROGRAM;
        SCOPED_TRACE(program);
        std::string out;
        EXPECT_EQ(testsupport::RunProgramCapturing(
                      {program, "in.img", "seg/sp .img", "-a", "whole.3dm"}, out),
                  1);
        EXPECT_EQ(out, "Cannot use the output seg/sp .img: " + blank + "\n");
        EXPECT_EQ(testsupport::RunProgramCapturing(
                      {program, "in.img", "out.img", "-a", "whole.3dm", "-g", "seg/sp .img"}, out),
                  plain ? 0 : 1)
            << out;
        fs::remove("out.img");
        fs::remove("out.hdr");
        EXPECT_TRUE(SameSnapshot(before, FolderSnapshot(dir)));
    }
}

// An empty name in any role, a file name ending in '/' and a name too long for a limit the run
// would meet are refused with status 1 before anything is read or written.
TEST_F(GivenNames, EmptyTrailingSlashAndTooLongNamesAreRefusedBeforeAnything)
{
    // The user's pair that "u.img/" would have replaced.
    WriteText("u.img", "the user's image");
    WriteText("u.hdr", "the user's header");
    // An output path that only a path of more than 4095 characters could hold with the
    // temporary name it is written under.
    std::string deep = "seg";
    while (deep.size() + 101 < 4000)
        deep += "/" + std::string(100, 'd');
    fs::create_directories(deep);
    const std::string longName = std::string(4085 - deep.size() - 5, 'o') + ".img";
    const std::string longOutput = deep + "/" + longName;
    const std::string longTraining = "w2/" + std::string(491, 't');
    const std::string longModels = std::string(479, 'm');
    struct Refusal
    {
        std::vector<std::string> args;
        std::string message;  // the start of what is printed
    };
    const std::vector<Refusal> cases = {
        {{"in.img", "u.img/", "-a", "whole.3dm"},
         "Cannot use the output u.img/: a file name cannot end with '/'\n"},
        {{"u.img/", "out.img", "-a", "whole.3dm"},
         "Cannot use the input u.img/: a file name cannot end with '/'\n"},
        {{"in.img", "out.img", "-a", "whole.3dm", "-g", "u.img/"},
         "Cannot use the -g output u.img/: a file name cannot end with '/'\n"},
        {{"in.img", "out.img", "-a", "whole.3dm", "-g", ""},
         "Cannot use the -g output: an empty name names no file\n"},
        {{"", "out.img", "-a", "whole.3dm"}, "Cannot use the input: an empty name names no file\n"},
        {{"in.img", "", "-a", "whole.3dm"}, "Cannot use the output: an empty name names no file\n"},
        {{"in.img", "out.img", "-a", ""},
         "Cannot use the atlas of -a: an empty name names no file\n"},
        {{"in.img", "out.img", "-m", ""},
         "Cannot use the model directory: an empty name names no folder\n"},
        {{"-r", "1", "", "w2/new", "-n", "2", "-t", "1"},
         "Cannot use the source directory: an empty name names no folder\n"},
        {{"-r", "1", "src", "", "-n", "2", "-t", "1"},
         "Cannot use the training directory: an empty name names no folder\n"},
        {{"in.img", "out.img", "-m", longModels},
         "Cannot use the model directory " + longModels +
             ": the model directory of -m has 479 characters; at most 478 leave room for its "
             "atlas path (appearance/atlas.3dm in it), which may have at most 499\n"},
        {{"-r", "1", "src", longTraining, "-n", "2", "-t", "1"},
         "Cannot use the training directory " + longTraining +
             ": it has 494 characters; at most 489 leave room for the atlas path, which may have "
             "at most 499\n"},
        {{"in.img", longOutput, "-a", "whole.3dm"},
         "Cannot write the output " + longOutput + ": the path of the file " +
             longName.substr(0, longName.size() - 4) + ".hdr has 4085 characters; at most "},
    };
    const std::map<std::string, std::string> before = FolderSnapshot(dir);
    for (const Refusal& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args).substr(0, 200));
        std::string out;
        EXPECT_EQ(RunInProcess(c.args, out), 1);
        EXPECT_EQ(out.substr(0, c.message.size()), c.message);
        EXPECT_TRUE(SameSnapshot(before, FolderSnapshot(dir)));
    }
}

// Odd names the name handling keeps are read and written exactly where named, as input and
// output; nothing else is written.
TEST_F(GivenNames, NamesTheHandlingKeepsAreReadAndWrittenWhereNamed)
{
    const std::vector<std::string> names = {"in side",  "tab\there", "new\nline", "q'u\"o$%te",
                                            "\xff\xfe", ".lead",     "x.img",     "a .b"};
    for (const std::string& name : names) {
        SCOPED_TRACE(testing::PrintToString(name));
        fs::copy_file("in.img", name + ".img");
        fs::copy_file("in.hdr", name + ".hdr");
        std::map<std::string, std::string> expected = FolderSnapshot(dir);
        std::string out;
        ASSERT_EQ(testsupport::RunProgramCapturing({NEURAKIT_SEGMIRA_PROGRAM, name + ".img",
                                                    "seg/" + name + ".img", "-a", "whole.3dm"},
                                                   out),
                  0)
            << out;
        const std::map<std::string, std::string> after = FolderSnapshot(dir);
        for (const char* ending : {".img", ".hdr"}) {
            const std::string path = "seg/" + name + ending;
            ASSERT_EQ(after.count(path), 1u) << path;
            EXPECT_EQ(after.at(path).rfind("file:", 0), 0u) << path;
            expected[path] = after.at(path);
        }
        EXPECT_TRUE(SameSnapshot(expected, after));
        fs::remove("seg/" + name + ".img");
        fs::remove("seg/" + name + ".hdr");
    }
}

}  // namespace

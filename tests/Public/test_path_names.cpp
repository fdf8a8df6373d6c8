// Tests of the path and folder helpers: joined names, names the name handling would change,
// bounded name copies, folders made and removed, and resolved paths.
#include "Public/PathNames.h"
#include "tests/support/FolderChain.h"
#include "tests/support/ScratchDir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Each test gets a fresh scratch folder `dir`.
class PathFolders : public testsupport::ScratchDirTest
{};

// Writes a one-byte file, creating or emptying it first. The stream is a temporary, so the file is
// closed by the end of the statement. Tests use it to put a regular file where a folder might be
// expected.
void Touch(const std::string& path)
{
    std::ofstream(path) << "x";
}

// Runs body with the working directory set to dir, and restores it afterwards.
template <class Body>
void InDirectory(const std::string& dir, Body body)
{
    // ASSERT_EQ here returns only from InDirectory. If the first chdir fails, body never runs. A
    // fatal failure inside body returns only from the lambda, so the old working directory is
    // still restored.
    const fs::path previous = fs::current_path();
    ASSERT_EQ(chdir(dir.c_str()), 0);
    body();
    ASSERT_EQ(chdir(previous.c_str()), 0);
}

}  // namespace

TEST(PathNames, JoinedNamesKeepOrTurnBackslashes)
{
    // plain is the expected PathIn result and slashed the expected SlashedPathIn result. The table
    // shows that PathIn always puts one '/' between the parts, even after a trailing slash ("dir/"
    // + "name" gives "dir//name"). An empty dir gives "/name" and an empty name gives "dir/".
    // SlashedPathIn also turns each backslash in either part into '/'.
    struct Case
    {
        const char* dir;
        const char* name;
        std::string plain;    // PathIn
        std::string slashed;  // SlashedPathIn
    };
    const Case cases[] = {
        {"x\\y", "z", "x\\y/z", "x/y/z"},
        {"dir", "a\\b.img", "dir/a\\b.img", "dir/a/b.img"},
        {"dir/", "name", "dir//name", "dir//name"},
        {"", "name", "/name", "/name"},
        {"dir", "", "dir/", "dir/"},
        {"/abs/dir", "1", "/abs/dir/1", "/abs/dir/1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PathIn(c.dir, c.name), c.plain) << c.dir << " + " << c.name;
        EXPECT_EQ(SlashedPathIn(c.dir, c.name), c.slashed) << c.dir << " + " << c.name;
    }
    // A null folder is joined like an empty one.
    EXPECT_EQ(PathIn(nullptr, "name"), "/name");
}

TEST(PathNames, SlashedAndTextOf)
{
    // Slashed turns every backslash into '/'. TextOf gives an empty C string for a default
    // McString, not a null pointer, since EXPECT_STREQ would not match a null pointer with "".
    EXPECT_EQ(Slashed("a\\b\\c"), "a/b/c");
    EXPECT_EQ(Slashed("a/b"), "a/b");
    EXPECT_EQ(Slashed(""), "");
    EXPECT_STREQ(TextOf(McString()), "");
    EXPECT_STREQ(TextOf(McString("model")), "model");
}

TEST(PathNames, NamesTheNameHandlingWouldChangeAreNamedWithTheReason)
{
    const std::string backslashFile = "file names holding '\\' are not supported here";
    const std::string backslashFolder = "folder names holding '\\' are not supported here";
    const std::string blankFolder =
        "folder names starting or ending with a blank are not supported here";
    const std::string blankFile =
        "file names starting or ending with a blank, or with a blank before the extension, are "
        "not supported here";
    const std::string noBase =
        "a file name needs a base name before its extension (x.img, not .img)";
    // The message quotes the whole last part of the name and suggests "x." before it. For example,
    // "out/img.gz" gives a message about "img.gz" that suggests "x.img.gz".
    const auto onlyAWord = [](const std::string& name) {
        return name +
               " is only the extension of a file format, which would be taken for the format "
               "and mean other files; give a base name before it (x." +
               name + ")";
    };
    struct Case
    {
        std::string name;
        std::string asFile;    // "" when kept
        std::string asFolder;  // "" when kept
    };
    // The expectations show different rules for the two kinds. For a file, a blank is refused at
    // the start or end, next to the last '/', or before the last dot. So "sp .img" is refused but
    // "a .b.img" and "a /b/x y.img" are kept. For a folder, a blank counts only at the very start
    // or at the end before trailing slashes. A backslash anywhere is refused in both kinds. Only a
    // file can be an extension-only word: any letter case, with a trailing '/' ignored, and "imgs"
    // does not count. Tabs and newlines are not blanks.
    const Case cases[] = {
        // Changed: a backslash, trimmed blanks, an empty base name.
        {"seg/back\\sl.img", backslashFile, backslashFolder},
        {"out\\", backslashFile, backslashFolder},
        {"seg/sp .img", blankFile, ""},
        {" lead.img", blankFile, blankFolder},
        {"dir/ lead.img", blankFile, ""},
        {"lead.img ", blankFile, blankFolder},
        {"lead ", blankFile, blankFolder},
        {"dir /x.img", blankFolder, ""},
        {" dir/x.img", blankFolder, blankFolder},
        {"tr ", blankFile, blankFolder},
        {"tr /", blankFile, blankFolder},
        {".img", noBase, ""},
        {"dir/.img", noBase, ""},
        // Taken for an extension: a file name that is nothing but one (any letter case).
        {"img", onlyAWord("img"), ""},
        {"hdr", onlyAWord("hdr"), ""},
        {"dir/3dm", onlyAWord("3dm"), ""},
        {"MX3", onlyAWord("MX3"), ""},
        {"img/", onlyAWord("img"), ""},
        {"out/img.gz", onlyAWord("img.gz"), ""},
        // Kept: blanks inside, other white space, any other byte, dots, slashes.
        {"a b.img", "", ""},
        {"a /b/x y.img", "", ""},
        {"dir/ b/x.img", "", ""},
        {"a .b.img", "", ""},
        {"x.img.img", "", ""},
        {"img.img", "", ""},
        {"img/x.3dm", "", ""},
        {"imgs", "", ""},
        {".x.img", "", ""},
        {"\tlead.img\t", "", ""},
        {"new\nline.img", "", ""},
        {"q'u\"o$%te.img", "", ""},
        {"\xff\xfe.img", "", ""},
        {"-dash.img", "", ""},
        {"a//b/./../c.img", "", ""},
        {"dir/", "", ""},
        {"/", "", ""},
        {"", "", ""},
    };
    // The name is printed between brackets so that leading or trailing blanks show in a failure
    // message.
    for (const Case& c : cases) {
        EXPECT_EQ(WhyNameWouldChange(c.name, GivenNameKind::File), c.asFile)
            << "[" << c.name << "]";
        EXPECT_EQ(WhyNameWouldChange(c.name, GivenNameKind::Folder), c.asFolder)
            << "[" << c.name << "]";
    }
}

// A name given for a role: empty in any role, or a file name ending in '/', is refused; any
// other name as WhyNameWouldChange says.
TEST(PathNames, GivenNamesAreRefusedWhenEmptyOrAFileNameEndsInASlash)
{
    struct Case
    {
        std::string name;
        std::string asFile;
        std::string asFolder;
    };
    // Emptiness and a trailing '/' are checked first. "/" is refused as a file but kept as a
    // folder. A name that passes these checks gets exactly the WhyNameWouldChange message, as the
    // backslash case shows.
    const Case cases[] = {
        {"", "an empty name names no file", "an empty name names no folder"},
        {"u.img/", "a file name cannot end with '/'", ""},
        {"dir//", "a file name cannot end with '/'", ""},
        {"/", "a file name cannot end with '/'", ""},
        {"back\\sl.img", "file names holding '\\' are not supported here",
         "folder names holding '\\' are not supported here"},
        {"u.img", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WhyGivenNameRefused(c.name, GivenNameKind::File), c.asFile)
            << "[" << c.name << "]";
        EXPECT_EQ(WhyGivenNameRefused(c.name, GivenNameKind::Folder), c.asFolder)
            << "[" << c.name << "]";
    }
}

TEST(PathNames, CopyNameFitsOrLeavesTheBufferAlone)
{
    struct Case
    {
        std::string source;
        bool copied;
    };
    // The buffer holds 8 bytes, so at most 7 characters plus the terminator fit. "abcdefg" is
    // copied and "abcdefgh" is refused.
    const Case cases[] = {{"", true}, {"abc", true}, {"abcdefg", true}, {"abcdefgh", false}};
    for (const Case& c : cases) {
        char buffer[8];
        // The buffer is filled with "old" first so that a refused copy can be seen to leave the
        // buffer untouched.
        std::strcpy(buffer, "old");
        testing::internal::CaptureStdout();
        // On refusal, CopyName prints one line on standard output. The line names the option it
        // was given ("-o") and the limit of 7, which is the buffer size minus one.
        EXPECT_EQ(CopyName(buffer, sizeof buffer, c.source.c_str(), "-o"), c.copied) << c.source;
        const std::string printed = testing::internal::GetCapturedStdout();
        if (c.copied) {
            EXPECT_EQ(std::string(buffer), c.source);
            EXPECT_EQ(printed, "");
        } else {
            EXPECT_STREQ(buffer, "old");
            EXPECT_EQ(printed, "the value of -o is longer than 7 characters\n");
        }
    }
}

TEST(PathNames, UsableFoldersExcludeEmptyAndRoot)
{
    // Every spelling of the root folder is refused, including "//", "/.." and "///./", as is the
    // empty string. A relative "." is usable.
    for (const char* refused : {"", "/", "//", "/..", "///./"})
        EXPECT_FALSE(IsUsableFolder(refused)) << refused;
    for (const char* usable : {"a", "./a", "/tmp/x", "."})
        EXPECT_TRUE(IsUsableFolder(usable)) << usable;
}

TEST_F(PathFolders, MakeFolderMakesParentsOnlyWhenAsked)
{
    // The regular file lets the table check folders clashing with a file, and a path going through
    // a file.
    Touch(Path("file"));
    struct Case
    {
        std::string path;
        FolderParents parents;
        bool made;
        std::errc reason;  // when not made
    };
    // The cases run in order and depend on each other. The third case passes in MustExist mode
    // only because the first made "a/b/c". "a/b/d" passes because "a/b" already exists. The reason
    // for a clash with a file depends on the mode: not_a_directory with Make and file_exists with
    // MustExist. The empty path gives a different reason in each mode.
    const Case cases[] = {
        {Path("a/b/c"), FolderParents::Make, true, {}},
        {Path("a/b/c"), FolderParents::Make, true, {}},  // an existing folder is fine
        {Path("a/b/c"), FolderParents::MustExist, true, {}},
        {Path("a/b/d"), FolderParents::MustExist, true, {}},
        {Path("no/such/t"), FolderParents::MustExist, false, std::errc::no_such_file_or_directory},
        {Path("file"), FolderParents::Make, false, std::errc::not_a_directory},
        {Path("file"), FolderParents::MustExist, false, std::errc::file_exists},
        {Path("file/t"), FolderParents::Make, false, std::errc::not_a_directory},
        {"", FolderParents::Make, false, std::errc::invalid_argument},
        {"", FolderParents::MustExist, false, std::errc::no_such_file_or_directory},
    };
    for (const Case& c : cases) {
        // The error code starts as io_error, so a success has to clear it and a failure has to
        // overwrite it with its own reason.
        std::error_code error = std::make_error_code(std::errc::io_error);
        EXPECT_EQ(MakeFolder(c.path, error, c.parents), c.made) << c.path;
        if (c.made) {
            EXPECT_FALSE(error) << c.path;
            EXPECT_TRUE(fs::is_directory(c.path)) << c.path;
        } else {
            EXPECT_EQ(error, std::make_error_code(c.reason)) << c.path << ": " << error.message();
        }
    }
    // The failed MustExist case must leave nothing of "no/such" behind.
    EXPECT_FALSE(fs::exists(Path("no")));
    EXPECT_TRUE(fs::is_regular_file(Path("file")));
    // The form without a reason makes the parents.
    EXPECT_TRUE(MakeFolder(Path("x/y")));
    EXPECT_TRUE(MakeFolder(Path("x/y")));
    EXPECT_FALSE(MakeFolder(Path("file")));
    EXPECT_FALSE(MakeFolder(""));
}

TEST_F(PathFolders, RemoveFolderAndRemoveFile)
{
    // The root and the empty path are refused. A missing folder counts as removed, and a folder is
    // removed with the files inside it.
    EXPECT_FALSE(RemoveFolder("/"));
    EXPECT_FALSE(RemoveFolder(""));
    ASSERT_TRUE(MakeFolder(Path("a/b/c")));
    Touch(Path("a/b/c/f"));
    EXPECT_TRUE(RemoveFolder(Path("a")));
    EXPECT_FALSE(fs::exists(Path("a")));
    EXPECT_TRUE(RemoveFolder(Path("missing")));
    // A chain deeper than the descriptors a walk holding one per level may open.
    ASSERT_TRUE(testsupport::MakeFolderChain(Path("deep"), 2000));
    EXPECT_TRUE(RemoveFolder(Path("deep")));
    EXPECT_FALSE(fs::exists(Path("deep")));

    Touch(Path("f"));
    EXPECT_TRUE(RemoveFile(Path("f")));
    EXPECT_FALSE(fs::exists(Path("f")));
    EXPECT_TRUE(RemoveFile(Path("f")));  // a missing file is no error
    ASSERT_TRUE(MakeFolder(Path("full/inner")));
    EXPECT_FALSE(RemoveFile(Path("full")));  // a folder with contents is not a file to remove
    EXPECT_TRUE(fs::is_directory(Path("full/inner")));
}

TEST_F(PathFolders, ResolvedPathIsAbsoluteFoldedAndFollowsLinks)
{
    // The expected results are built from the canonical form of the scratch folder, because dir
    // itself may lie behind a link.
    const std::string real = fs::canonical(dir).string();
    ASSERT_TRUE(MakeFolder(Path("test/sub")));
    fs::create_directory_symlink(real + "/test", Path("link"));
    struct Case
    {
        std::string path;
        std::string resolved;
    };
    // A trailing '/' and "." are dropped, and ".." is folded. Links are followed. Parts that do
    // not exist yet are kept as they stand, and a ".." after such a part is still folded
    // ("not-yet/../sub" gives "test/sub"). Any spelling of root gives "/".
    const Case cases[] = {
        {Path("test"), real + "/test"},
        {Path("test/"), real + "/test"},
        {Path("test/."), real + "/test"},
        {Path("test/sub/../"), real + "/test"},
        {Path("link/sub"), real + "/test/sub"},
        {Path("link/"), real + "/test"},
        {Path("test/not-yet/deeper/"), real + "/test/not-yet/deeper"},
        {Path("test/not-yet/../sub"), real + "/test/sub"},
        {"/", "/"},
        {"//", "/"},
        {"/..", "/"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ResolvedPath(c.path).string(), c.resolved) << c.path;
    // Relative names are resolved against the current working directory, including a name that
    // does not exist yet.
    InDirectory(real + "/test", [&] {
        EXPECT_EQ(ResolvedPath(".").string(), real + "/test");
        EXPECT_EQ(ResolvedPath("sub/").string(), real + "/test/sub");
        EXPECT_EQ(ResolvedPath("..").string(), real);
        EXPECT_EQ(ResolvedPath("new").string(), real + "/test/new");
    });
}

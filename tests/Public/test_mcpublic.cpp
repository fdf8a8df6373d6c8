// Tests of the owned string, the text and path helpers and the directory listing.
#include "Public/mcPublic.h"
#include "tests/support/ScratchDir.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Makes a small file `name` in the directory.
void Touch(const testsupport::ScratchDir& dir, const std::string& name)
{
    // The temporary stream is closed at the end of the statement, so the one-byte file exists by
    // the next line.
    std::ofstream(dir.File(name)) << "x";
}

std::vector<std::string> Texts(const std::vector<McString>& list)
{
    std::vector<std::string> texts;
    for (const McString& s : list)
        texts.push_back(s.String());
    // Sorting makes the comparisons independent of the order in which the directory is listed.
    std::sort(texts.begin(), texts.end());
    return texts;
}

}  // namespace

// ---------------------------------------------------------------- McString

TEST(McString, UnsetAndCopies)
{
    // An unset string holds a null pointer and length 0. Building or copying from null keeps it
    // null, not an empty text.
    McString unset;
    EXPECT_EQ(unset.String(), nullptr);
    EXPECT_EQ(unset.Length(), 0);
    McString fromNull(static_cast<const char*>(nullptr));
    EXPECT_EQ(fromNull.String(), nullptr);
    McString copyOfUnset(unset);
    EXPECT_EQ(copyOfUnset.String(), nullptr);

    char source[] = "brain.img";
    McString a(source);
    // The constructor copies the text, so changing source afterwards leaves a's text alone. The
    // length 9 is strlen("brain.img").
    source[0] = 'X';  // a owns its own copy
    EXPECT_STREQ(a.String(), "brain.img");
    EXPECT_EQ(a.Length(), 9);

    McString b(a);
    // The copy has its own buffer, so the two pointers differ.
    EXPECT_NE(b.String(), a.String());
    EXPECT_STREQ(b.String(), "brain.img");

    McString c("other");
    c = a;
    EXPECT_STREQ(c.String(), "brain.img");
    // Assigning an unset string or a null pointer returns c to the null state.
    c = unset;
    EXPECT_EQ(c.String(), nullptr);
    c = "again";
    EXPECT_STREQ(c.String(), "again");
    c = static_cast<const char*>(nullptr);
    EXPECT_EQ(c.String(), nullptr);
}

TEST(McString, SelfAssignmentKeepsText)
{
    McString s("keep");
    McString& alias = s;
    s = alias;
    EXPECT_STREQ(s.String(), "keep");
    // This passes only if the new text is taken before the old buffer is released, since the
    // source points into that buffer.
    s = s.String() + 1;  // a text that lies inside the string itself
    EXPECT_STREQ(s.String(), "eep");
    s.Free();
    EXPECT_EQ(s.String(), nullptr);
    EXPECT_EQ(s.Length(), 0);
}

TEST(McString, SurvivesVectorGrowth)
{
    // 100 push_backs make the vector reallocate several times. Every moved or copied element must
    // keep its own text.
    std::vector<McString> list;
    for (int i = 0; i < 100; ++i)
        list.push_back(McString(std::to_string(i).c_str()));
    EXPECT_STREQ(list[0].String(), "0");
    EXPECT_STREQ(list[99].String(), "99");
}

// ---------------------------------------------------------------- trimming

TEST(Trim, OnlySpacesCount)
{
    // Only ' ' counts as blank: a tab or a newline stops the trim. Text that is all spaces, or
    // empty, comes out as "".
    EXPECT_EQ(CutHeadBlank("  a b  "), "a b  ");
    EXPECT_EQ(CutEndBlank("  a b  "), "  a b");
    EXPECT_EQ(CutBlank("  a b  "), "a b");
    EXPECT_EQ(CutBlank("    "), "");
    EXPECT_EQ(CutBlank(""), "");
    EXPECT_EQ(CutBlank("\ta\n"), "\ta\n");

    // The buffer form writes into dst up to its size, and the source may be the buffer itself.
    char buffer[] = "   in place  ";
    EXPECT_TRUE(CutBlank(buffer, sizeof buffer, buffer));
    EXPECT_STREQ(buffer, "in place");
    char small[4] = "old";
    // " four " trims to "four", which needs 5 bytes with the terminator but only 4 are given. The
    // call fails and leaves dst empty.
    EXPECT_FALSE(CutBlank(small, sizeof small, " four "));
    EXPECT_STREQ(small, "");
    EXPECT_TRUE(CutBlank(small, sizeof small, nullptr));  // ignored
}

// ---------------------------------------------------------------- GetValue

TEST(GetValue, Table)
{
    struct Case
    {
        const char* line;
        const char* value;
    };
    // GetValue returns the text after the first colon, with spaces and a trailing newline trimmed
    // but a tab kept. Without a colon it returns the whole line. Both overloads see the same
    // table, and the char* one gets a writable copy that includes the terminator.
    const Case cases[] = {
        {"Radius:  4 \n", "4"}, {"Radius", "Radius"}, {"Key:", ""},        {"Key:    \n", ""},
        {"Key: a b  ", "a b"},  {"Key:\tv", "\tv"},   {"A: b: c", "b: c"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetValue(std::string(c.line)), c.value) << c.line;
        std::vector<char> buffer(c.line, c.line + std::strlen(c.line) + 1);
        EXPECT_STREQ(GetValue(buffer.data()), c.value) << c.line;
    }
}

TEST(GetValue, WithoutColonReturnsLineItself)
{
    char line[] = "Radius ";
    // Without a colon, the char* form returns the very pointer it was given and trims nothing, not
    // even the trailing space.
    EXPECT_EQ(GetValue(line), line);
    EXPECT_STREQ(line, "Radius ");
}

// ---------------------------------------------------------------- splitting

TEST(SplitWord, Table)
{
    struct Case
    {
        bool last;
        const char* src;
        char ch;
        bool keepRest;
        const char* dst;
        const char* srcAfter;
    };
    // GetFirstWord splits at the first ch and GetLastWord at the last. dst gets the trimmed text
    // before ch. With keepRest, src keeps the untrimmed text after ch; otherwise src is unchanged.
    // When ch is missing, dst becomes "" and src stays as it was.
    const Case cases[] = {
        {false, "ModelType: 2", ':', true, "ModelType", " 2"},
        {false, "  a : b ", ':', true, "a", " b "},
        {false, "a:b:c", ':', true, "a", "b:c"},
        {true, "a:b:c", ':', true, "a:b", "c"},
        {true, "brain.3dm", '.', true, "brain", "3dm"},
        {true, "brain.3dm", '.', false, "brain", "brain.3dm"},
        {true, "noext", '.', true, "", "noext"},
        {false, "noext", '.', false, "", "noext"},
        {true, ".hidden", '.', true, "", "hidden"},
        {true, "x.", '.', true, "x", ""},
    };
    for (const Case& c : cases) {
        std::string dst = "old";
        std::string src = c.src;
        if (c.last)
            GetLastWord(dst, src, c.ch, c.keepRest);
        else
            GetFirstWord(dst, src, c.ch, c.keepRest);
        EXPECT_EQ(dst, c.dst) << c.src;
        EXPECT_EQ(src, c.srcAfter) << c.src;

        // The buffer forms get room to spare, so every case has to fit and return true.
        char dstBuffer[500] = "old";
        char srcBuffer[500];
        std::snprintf(srcBuffer, sizeof srcBuffer, "%s", c.src);
        const bool fitted =
            c.last ? GetLastWord(dstBuffer, sizeof dstBuffer, srcBuffer, c.ch, c.keepRest)
                   : GetFirstWord(dstBuffer, sizeof dstBuffer, srcBuffer, c.ch, c.keepRest);
        EXPECT_TRUE(fitted);
        EXPECT_STREQ(dstBuffer, c.dst) << c.src;
        EXPECT_STREQ(srcBuffer, c.srcAfter) << c.src;
    }
}

// An empty source leaves dst untouched in both forms. A null dst of size 0 is accepted in that
// case.
TEST(SplitWord, EmptySourceChangesNothing)
{
    std::string dst = "keep";
    std::string src;
    GetFirstWord(dst, src, ':', true);
    EXPECT_EQ(dst, "keep");
    char dstBuffer[8] = "keep";
    char srcBuffer[1] = "";
    EXPECT_TRUE(GetLastWord(dstBuffer, sizeof dstBuffer, srcBuffer, '.', true));
    EXPECT_STREQ(dstBuffer, "keep");
    EXPECT_TRUE(GetLastWord(nullptr, 0, srcBuffer, '.', true));
}

// "long-word" needs 10 bytes but dst has 4. The call returns false and leaves dst empty.
TEST(SplitWord, BufferTooSmallIsRefused)
{
    char dst[4] = "old";
    char src[] = "long-word.ext";
    EXPECT_FALSE(GetLastWord(dst, sizeof dst, src, '.', false));
    EXPECT_STREQ(dst, "");
}

// ---------------------------------------------------------------- file names

TEST(FileNames, RemoveFileExtensionTable)
{
    struct Case
    {
        const char* name;
        const char* result;
    };
    // The text before the last '.' is kept and blank-trimmed, so " a .b" gives "a". The dot may
    // sit in a folder part, so "a.b/c" gives "a". A dot that opens the name leaves the input as it
    // was, spaces included ("  .x").
    const Case cases[] = {
        {"scan", "scan"},
        {"scan.nii.gz", "scan.nii"},
        {".hidden", ".hidden"},
        {"a.b/c", "a"},
        {"  .x", "  .x"},
        {" a .b", "a"},
        {"dir/sub.01.img", "dir/sub.01"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RemoveFileExtension(std::string(c.name)), c.result) << c.name;
        char buffer[500] = "old";
        EXPECT_TRUE(RemoveFileExtension(buffer, sizeof buffer, c.name));
        EXPECT_STREQ(buffer, c.result) << c.name;
    }
}

TEST(FileNames, GetFileNameOnlyTable)
{
    struct Case
    {
        const char* path;
        const char* result;
    };
    // Both '/' and '\\' count as separators, and whichever comes last wins. The path is cut at its
    // last '.' first, and the part after the last separator is kept. So "../case" gives ".", and
    // trailing blanks go but leading ones stay (" name").
    const Case cases[] = {
        {"dir\\sub\\name.hdr", "name"},
        {"C:\\vol\\brain.img", "brain"},
        {"/vol/brain.img", "brain"},
        {"name", "name"},
        {"/a/b", "b"},
        {"/data/run.2/subject", "run"},  // the '.' of a folder name cuts the path there
        {"../case", "."},
        {"a/b\\c.img", "c"},
        {"a\\b/c.img", "c"},
        {"dir/sub.01.img", "sub.01"},
        {"/brain.img", "brain"},  // a file in the root folder
        {"\\brain.img", "brain"},
        {"dir/ name .img", " name"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetFileNameOnly(std::string(c.path)), c.result) << c.path;
        char buffer[500] = "old";
        EXPECT_TRUE(GetFileNameOnly(buffer, sizeof buffer, c.path));
        EXPECT_STREQ(buffer, c.result) << c.path;
    }
}

TEST(FileNames, BaseNameOfDriverOutputs)
{
    // Name part first, then the extension: up to two extensions go.
    EXPECT_EQ(RemoveFileExtension(GetFileNameOnly("test/sub.01.img")), "sub");
    EXPECT_EQ(RemoveFileExtension(GetFileNameOnly("test/sub.img")), "sub");
}

TEST(FileNames, ReplaceSlashCharacter)
{
    char path[] = "a\\b\\c/d";
    // Every backslash becomes '/' in place. A null pointer and an empty text are both accepted.
    ReplaceSlashCharacter(path);
    EXPECT_STREQ(path, "a/b/c/d");
    ReplaceSlashCharacter(static_cast<char*>(nullptr));
    char empty[] = "";
    ReplaceSlashCharacter(empty);
    std::string s = "model\\appearance\\0000.brain.img";
    ReplaceSlashCharacter(s);
    EXPECT_EQ(s, "model/appearance/0000.brain.img");
}

// ---------------------------------------------------------------- numbers

TEST(Numbers, DoubleToStringFormats)
{
    // Moderate values use fixed notation with 7 decimals. Zero, and values beyond the thresholds
    // (somewhere between 1e10 and 2e10 at the top, and between 1e-11 and 1e-10 at the bottom), use
    // exponent notation with 3 decimals.
    EXPECT_EQ(DoubleToString(0.5), "0.5000000");
    EXPECT_EQ(DoubleToString(1e10), "10000000000.0000000");
    EXPECT_EQ(DoubleToString(1e-10), "0.0000000");
    EXPECT_EQ(DoubleToString(-2.25), "-2.2500000");
    EXPECT_EQ(DoubleToString(0.0), "0.000e+00");
    EXPECT_EQ(DoubleToString(2e10), "2.000e+10");
    EXPECT_EQ(DoubleToString(1e-11), "1.000e-11");
    EXPECT_EQ(DoubleToString(-3e12), "-3.000e+12");
    EXPECT_EQ(DoubleToString(std::nan("")), "  nan");  // exponent form, width 5
}

TEST(Numbers, GetFirstStrTable)
{
    struct Case
    {
        const char* line;
        int value;
        bool ended;
        const char* lineAfter;
    };
    // The line loses everything up to and including the first space, so "  7   8" keeps "  8". The
    // value is read from the front: a non-number gives 0, and overflow clamps to INT_MAX. With no
    // space, the value is still read but the line stays and the result is false.
    const Case cases[] = {
        {"12 34", 12, true, "34"},
        {"12", 12, false, "12"},
        {"  7   8", 7, true, "  8"},
        {"x 5", 0, true, "5"},
        {"", 0, false, ""},
        {"-3 ", -3, true, ""},
        {"99999999999 1", 2147483647, true, "1"},
    };
    for (const Case& c : cases) {
        int value = -1;
        std::string line = c.line;
        EXPECT_EQ(GetFirstStr(value, line), c.ended) << c.line;
        EXPECT_EQ(value, c.value) << c.line;
        EXPECT_EQ(line, c.lineAfter) << c.line;

        // The char* form works on a 64-byte writable copy of the same line.
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%s", c.line);
        value = -1;
        EXPECT_EQ(GetFirstStr(&value, buffer), c.ended) << c.line;
        EXPECT_EQ(value, c.value) << c.line;
        EXPECT_STREQ(buffer, c.lineAfter) << c.line;
    }
}

// ---------------------------------------------------------------- files

TEST(GetAllFiles, ListsMatchingEntries)
{
    testsupport::ScratchDir dir;
    Touch(dir, "a.img");
    Touch(dir, "b.img");
    Touch(dir, ".img");
    Touch(dir, "A.IMG");
    Touch(dir, "c.img.gz");
    Touch(dir, "d.hdr");
    fs::create_directory(dir.Path() + "/folder.img");

    // The stale entries show that out is cleared before it is filled.
    std::vector<McString> out(3, McString("stale"));
    // Names must end in the suffix, case-sensitively: A.IMG and c.img.gz miss, and a folder
    // matches. ".img" is skipped because it equals the suffix. Each path is dir + "/" + name.
    GetAllFiles(dir.Path(), ".img", out);
    const std::vector<std::string> expected = {dir.Path() + "/a.img", dir.Path() + "/b.img",
                                               dir.Path() + "/folder.img"};
    EXPECT_EQ(Texts(out), expected);
}

TEST(GetAllFiles, SuffixIsLiteralAndDirUnaltered)
{
    testsupport::ScratchDir dir;
    Touch(dir, "x.*");
    Touch(dir, "x.ab");
    Touch(dir, "s_label.3dm");
    Touch(dir, "s.3dm");

    std::vector<McString> out;
    // The suffix is literal text, not a pattern, so ".*" matches only "x.*".
    GetAllFiles(dir.Path(), ".*", out);
    EXPECT_EQ(Texts(out), std::vector<std::string>{dir.Path() + "/x.*"});

    // The folder text is used as given, so its trailing '/' yields "//". "s.3dm" does not end with
    // "_label.3dm". Reusing out replaces the first result.
    GetAllFiles(dir.Path() + "/", "_label.3dm", out);
    EXPECT_EQ(Texts(out), std::vector<std::string>{dir.Path() + "//s_label.3dm"});
}

TEST(GetAllFiles, EmptyCases)
{
    testsupport::ScratchDir dir;
    Touch(dir, "a.img");
    std::vector<McString> out(2, McString("stale"));
    // An empty suffix, like a missing folder below, yields an empty list and still clears the
    // stale entries.
    GetAllFiles(dir.Path(), "", out);
    EXPECT_TRUE(out.empty());

    out.assign(2, McString("stale"));
    GetAllFiles(dir.Path() + "/missing", ".img", out);
    EXPECT_TRUE(out.empty());
}

TEST(GetAllFiles, SuffixMatchingEveryEntryTakesDotEntries)
{
    testsupport::ScratchDir dir;
    Touch(dir, "a.");
    std::vector<McString> out;
    GetAllFiles(dir.Path(), ".", out);
    // "." equals the suffix and is skipped; ".." and "a." end with it.
    EXPECT_EQ(Texts(out), (std::vector<std::string>{dir.Path() + "/..", dir.Path() + "/a."}));
}

TEST(Files, DoesFileExistAndPrintOutResults)
{
    testsupport::ScratchDir dir;
    const std::string file = dir.Path() + "/present.txt";
    EXPECT_FALSE(DoesFileExist(file));
    Touch(dir, "present.txt");
    EXPECT_TRUE(DoesFileExist(file));
    EXPECT_TRUE(DoesFileExist(file.c_str()));
    // A null name counts as missing.
    EXPECT_FALSE(DoesFileExist(static_cast<const char*>(nullptr)));

    const fs::path before = fs::current_path();
    // PrintOutResults appends to printf.txt in the current directory and ignores a null text. The
    // test changes into the scratch folder and changes back before reading.
    fs::current_path(dir.Path());
    PrintOutResults("one ");
    PrintOutResults("two\n");
    PrintOutResults(nullptr);
    fs::current_path(before);
    std::ifstream in(dir.Path() + "/printf.txt");
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "one two\n");
}

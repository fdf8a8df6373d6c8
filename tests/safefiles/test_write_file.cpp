// The one write helper: a file written whole or not at all, and the report of a failed write
// (the system's reason, and whether the earlier file is kept); reading opens that never wait.
#include "safefiles/WriteFile.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <string>

#include "safefiles/ReadOpen.h"
#include "tests/support/FileBytes.h"
#include "tests/support/FolderSnapshot.h"
#include "tests/support/RunProgram.h"
#include "tests/support/ScratchDir.h"

using testsupport::FolderSnapshot;
using testsupport::SameSnapshot;
using testsupport::SnapshotOfFiles;

namespace {

using WriteFileTest = testsupport::ScratchDirTest;
using Files = std::map<std::string, std::string>;

bool WriteText(std::FILE* out, const std::string& text)
{
    return std::fwrite(text.data(), 1, text.size(), out) == text.size();
}

TEST_F(WriteFileTest, AFileIsWrittenWholeOverItsEarlierContent)
{
    ASSERT_TRUE(testsupport::WriteBytes(Path("g.txt"), std::string("earlier")));
    EXPECT_TRUE(
        safefiles::WriteFile(Path("g.txt"), [](std::FILE* out) { return WriteText(out, "new"); }));
    EXPECT_TRUE(
        safefiles::WriteFile(Path("h.txt"), [](std::FILE* out) { return WriteText(out, "more"); }));
    EXPECT_TRUE(
        SameSnapshot(SnapshotOfFiles({{"g.txt", "new"}, {"h.txt", "more"}}), FolderSnapshot(dir)));
}

// A write that fails says why and what became of the name: the earlier file is kept, or
// nothing was written in its place. A file this process put there itself is no earlier file of
// the user's and is not named (its writer may remove it next). The folder is as it was.
TEST_F(WriteFileTest, AFailedWriteGivesTheReasonAndWhatIsKept)
{
    ASSERT_TRUE(testsupport::WriteBytes(Path("g.img"), std::string("earlier")));
    const auto before = FolderSnapshot(dir);
    struct Case
    {
        std::string name;
        bool writtenFirstByThisProcess;
        std::string line;
    };
    const Case cases[] = {
        {"g.img", false,
         "Cannot write " + Path("g.img") + ": File too large; the earlier " + Path("g.img") +
             " is kept\n"},
        {"n.img", false,
         "Cannot write " + Path("n.img") + ": File too large; nothing was written in its place\n"},
        {"own.img", true,
         "Cannot write " + Path("own.img") +
             ": File too large; nothing was written in its place\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const testsupport::ChildEnd end = testsupport::RunInChild(
            [&] {
                signal(SIGXFSZ, SIG_IGN);
                if (c.writtenFirstByThisProcess &&
                    !safefiles::WriteFile(Path(c.name),
                                          [](std::FILE* out) { return WriteText(out, "own"); }))
                    return 2;
                const rlimit limit = {1000, 1000};  // the caught output stays below it
                setrlimit(RLIMIT_FSIZE, &limit);
                return safefiles::WriteFile(Path(c.name),
                                            [](std::FILE* out) {
                                                return WriteText(out, std::string(5000, 'v')) &&
                                                       std::fflush(out) == 0;
                                            })
                           ? 0
                           : 1;
            },
            60, true);
        EXPECT_EQ(end.status, 1);
        EXPECT_EQ(end.output, c.line);
        if (c.writtenFirstByThisProcess) {
            EXPECT_EQ(testsupport::ReadText(Path(c.name)), "own");
            std::filesystem::remove(Path(c.name));
        }
        EXPECT_TRUE(SameSnapshot(before, FolderSnapshot(dir)));
    }
    EXPECT_EQ(safefiles::WriteFailureLine("o/x.img", 0),
              "Cannot write o/x.img: the data could not be written; nothing was written in its "
              "place");
}

// Anything but a regular file is refused before a byte is read, and a FIFO never blocks.
TEST_F(WriteFileTest, ReadingOpensOnlyRegularFiles)
{
    ASSERT_TRUE(testsupport::WriteBytes(Path("file"), std::string("x")));
    ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0644), 0);
    const struct
    {
        std::string path;
        std::string why;
    } cases[] = {
        {Path("file"), ""},
        {Path("fifo"), "is a FIFO (named pipe), not a file"},
        {dir, "is a folder, not a file"},
        {"/dev/null", "is a device, not a file"},
        {Path("missing"), "does not exist"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(safefiles::WhyNotReadableFile(c.path), c.why) << c.path;
        std::string why;
        std::FILE* file = safefiles::OpenRegularFileForReading(c.path, why);
        EXPECT_EQ(file != nullptr, c.why.empty()) << c.path;
        EXPECT_EQ(why, c.why);
        if (file != nullptr)
            std::fclose(file);
    }
}

// A log grows line by line in place; an append cut short (a file-size limit) keeps the part it
// wrote and never takes bytes back (they may be another process's lines); a FIFO is refused
// without waiting.
TEST_F(WriteFileTest, ALogIsAppendedInPlaceAndNeverTakenBack)
{
    EXPECT_TRUE(safefiles::AppendToLog(Path("log.txt"), "first\n"));
    EXPECT_TRUE(safefiles::AppendToLog(Path("log.txt"), "second\n"));
    EXPECT_TRUE(safefiles::AppendToLog("/dev/null", "dropped\n"));
    EXPECT_TRUE(
        SameSnapshot(SnapshotOfFiles({{"log.txt", "first\nsecond\n"}}), FolderSnapshot(dir)));

    ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0644), 0);
    const struct
    {
        std::string name;
        size_t limit;
        Files after;  // besides the fifo
    } cases[] = {
        {"log.txt", 1000, {{"log.txt", "first\nsecond\n" + std::string(987, 'v')}}},
        {"new.txt", 1000, {{"log.txt", "first\nsecond\n"}, {"new.txt", std::string(1000, 'v')}}},
        {"fifo", 1000, {{"log.txt", "first\nsecond\n"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + " " + std::to_string(c.limit));
        const auto fifo = FolderSnapshot(dir).at("fifo");
        std::filesystem::remove(Path("new.txt"));
        ASSERT_TRUE(testsupport::WriteBytes(Path("log.txt"), std::string("first\nsecond\n")));
        const testsupport::ChildEnd end = testsupport::RunInChild(
            [&] {
                signal(SIGXFSZ, SIG_IGN);
                const rlimit limit = {c.limit, c.limit};  // the log may grow, not by 5000 bytes
                setrlimit(RLIMIT_FSIZE, &limit);
                return safefiles::AppendToLog(Path(c.name), std::string(5000, 'v')) ? 0 : 1;
            },
            60, true);
        EXPECT_EQ(end.status, 1);
        EXPECT_NE(end.output.find("Cannot write " + Path(c.name)), std::string::npos) << end.output;
        auto expected = SnapshotOfFiles(c.after);
        expected["fifo"] = fifo;
        EXPECT_TRUE(SameSnapshot(expected, FolderSnapshot(dir)));
    }
}

}  // namespace

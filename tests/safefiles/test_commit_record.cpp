// Recovery from the record of a killed run's set: what happens to a kept earlier file for each
// state the final name can be found in, with the set unfinished (its "placing" mark present)
// or complete; and records that do not read.
#include "safefiles/CommitRecord.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <string>

#include "safefiles/DriverRun.h"
#include "safefiles/HeldFile.h"
#include "tests/support/DriverLockHolder.h"
#include "tests/support/FileBytes.h"
#include "tests/support/FolderSnapshot.h"
#include "tests/support/ScratchDir.h"

using testsupport::FolderSnapshot;
using testsupport::SameSnapshot;
using Files = std::map<std::string, std::string>;

namespace {

// What the final name holds when a later run finds the killed run's record.
enum class Final {
    Missing,          // moved aside and not back
    TheKeptFile,      // a second link to the kept file: the earlier file never left
    KilledRunsFile,   // the killed run's new file
    WrittenSince,     // a file written since (the killed run's file rewritten in place)
    NewFileNoEarlier  // the killed run's new file of a name that had no earlier file
};

class CommitRecordTest : public testsupport::ScratchDirTest
{
protected:
    // Lays out what a killed run left for o.img and returns its record.
    safefiles::CommitRecord Leave(Final final, bool complete)
    {
        safefiles::CommitRecord record;
        record.placing = Path(".o.img.set-9-2");
        record.records = {Path(".o.img.rec-9-1")};
        const std::string kept = Path(".o.img.keep-9-3");
        if (final != Final::NewFileNoEarlier)
            EXPECT_TRUE(testsupport::WriteBytes(kept, std::string("earlier")));
        if (final == Final::TheKeptFile)
            EXPECT_EQ(link(kept.c_str(), Path("o.img").c_str()), 0);
        if (final == Final::KilledRunsFile || final == Final::WrittenSince ||
            final == Final::NewFileNoEarlier)
            EXPECT_TRUE(testsupport::WriteBytes(Path("o.img"), std::string("killed run's")));
        const std::string identity = safefiles::IdentityOfName(Path("o.img"));
        if (final == Final::WrittenSince)
            EXPECT_TRUE(testsupport::WriteBytes(Path("o.img"), std::string("the user's own")));
        record.files = {{Path("o.img"), final == Final::NewFileNoEarlier ? "" : kept,
                         Path(".o.part-9-0.img"), identity}};
        EXPECT_TRUE(testsupport::WriteBytes(record.records[0], safefiles::EncodeRecord(record)));
        if (!complete)
            EXPECT_TRUE(testsupport::WriteBytes(record.placing, std::string()));
        return record;
    }
    // Recovers as a later run does; what it printed.
    std::string Recover(const safefiles::CommitRecord& record)
    {
        const int held = safefiles::TakeStaleFile(record.records[0]);
        EXPECT_GE(held, 0);
        ::testing::internal::CaptureStdout();
        safefiles::RecoverKilledSet(record, record.records[0], held);
        return ::testing::internal::GetCapturedStdout();
    }
};

TEST_F(CommitRecordTest, AKeptFileReturnsOnlyWhereNothingOfAnyoneElseIsLost)
{
    struct Case
    {
        const char* what;
        Final final;
        bool complete;
        Files after;       // the folder afterwards (records and mark gone)
        bool kept;         // the kept file stays, named in a message
        std::string said;  // otherwise the one line of what was done, "" when nothing was
    };
    const std::string back =
        "an interrupted run's files were taken back: put back the earlier " + Path("o.img") + "\n";
    const Case cases[] = {
        {"moved aside, unfinished", Final::Missing, false, {{"o.img", "earlier"}}, false, back},
        {"never left, unfinished", Final::TheKeptFile, false, {{"o.img", "earlier"}}, false, ""},
        {"never left, complete", Final::TheKeptFile, true, {{"o.img", "earlier"}}, false, ""},
        {"new in place, unfinished",
         Final::KilledRunsFile,
         false,
         {{"o.img", "earlier"}},
         false,
         back},
        {"new in place, complete",
         Final::KilledRunsFile,
         true,
         {{"o.img", "killed run's"}},
         false,
         "an interrupted run's files were in place: removed the earlier " + Path("o.img") +
             " it kept aside\n"},
        {"written since, unfinished",
         Final::WrittenSince,
         false,
         {{"o.img", "the user's own"}},
         true,
         ""},
        {"written since, complete",
         Final::WrittenSince,
         true,
         {{"o.img", "the user's own"}},
         true,
         ""},
        {"removed since, complete", Final::Missing, true, {}, true, ""},
        {"a new name, unfinished",
         Final::NewFileNoEarlier,
         false,
         {},
         false,
         "an interrupted run's files were taken back: removed its new " + Path("o.img") + "\n"},
        {"a new name, complete",
         Final::NewFileNoEarlier,
         true,
         {{"o.img", "killed run's"}},
         false,
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(dir);
        std::filesystem::create_directory(dir);
        const safefiles::CommitRecord record = Leave(c.final, c.complete);
        const std::string said = Recover(record);
        Files expected = c.after;
        if (c.kept) {
            expected[".o.img.keep-9-3"] = "earlier";  // named, it stays on its own
            EXPECT_EQ(
                said.rfind("the earlier " + Path("o.img") + " of an interrupted run is kept as " +
                               Path(".o.img.keep-9-3") + ": ",
                           0),
                0u)
                << said;
        } else {
            EXPECT_EQ(said, c.said);
        }
        EXPECT_TRUE(SameSnapshot(testsupport::SnapshotOfFiles(expected), FolderSnapshot(dir)));
    }
}

// A kept file put back by a recovery outside a driver's run of the name (another process holds
// runvane's lock of o.img, as while its modules run) is marked as any file put in place there
// is: the driver's clean-up leaves it.
TEST_F(CommitRecordTest, AKeptFilePutBackOutsideADriversRunIsMarked)
{
    const safefiles::CommitRecord record = Leave(Final::Missing, false);
    testsupport::DriverLockHolder driver(Path("o.img"));
    driver.AwaitReady();
    Recover(record);
    EXPECT_TRUE(safefiles::MarkedOutsideDriverRun(Path("o.img")));
    EXPECT_EQ(driver.End(), 0);
    safefiles::RemoveOutsideMarks({Path("o.img")});
    EXPECT_TRUE(
        SameSnapshot(testsupport::SnapshotOfFiles({{"o.img", "earlier"}}), FolderSnapshot(dir)));
}

// A record held by a live writer is not recovered; bytes that are no record do not read.
TEST_F(CommitRecordTest, OnlyStaleWholeRecordsAreRecovered)
{
    const safefiles::CommitRecord record = Leave(Final::KilledRunsFile, false);
    const int writer = open(record.records[0].c_str(), O_RDWR);
    ASSERT_GE(writer, 0);
    struct flock whole = {};
    whole.l_type = F_WRLCK;
    ASSERT_EQ(fcntl(writer, F_OFD_SETLK, &whole), 0);
    EXPECT_LT(safefiles::TakeStaleFile(record.records[0]), 0);
    close(writer);
    const int stale = safefiles::TakeStaleFile(record.records[0]);
    EXPECT_GE(stale, 0);
    close(stale);

    const std::string bytes = safefiles::EncodeRecord(record);
    safefiles::CommitRecord read;
    EXPECT_TRUE(safefiles::DecodeRecord(bytes, read));
    EXPECT_EQ(safefiles::EncodeRecord(read), bytes);
    for (const std::string& damaged :
         {bytes.substr(0, bytes.size() - 1), bytes + "x", "x" + bytes, std::string()}) {
        EXPECT_FALSE(safefiles::DecodeRecord(damaged, read)) << damaged.size();
    }
}

}  // namespace

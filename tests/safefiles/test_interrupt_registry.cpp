// The interrupt clean-up: what it removes and puts back, its line, its status, ignored signals.
#include "safefiles/InterruptRegistry.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/support/FailingAllocations.h"
#include "tests/support/FileBytes.h"
#include "tests/support/FolderSnapshot.h"
#include "tests/support/RunProgram.h"
#include "tests/support/ScratchDir.h"

namespace fs = std::filesystem;
using safefiles::OnInterrupt;
using testsupport::FolderSnapshot;
using testsupport::SameSnapshot;
using testsupport::SnapshotOfFiles;

namespace {

// Each test hands its registrations and its raise to Run, which runs them through RunInChild, so
// the signal ends only that child and the test reads how it ended: its status, its signal and what
// it wrote.
class InterruptRegistryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(scratch.Ok());
        // Clears the note that files were put in place, so a run noted earlier does not turn
        // "nothing was being written" into "no file was left unfinished" in the lines expected
        // below.
        safefiles::testing::ForgetFilesWritten();
    }
    std::string F(const std::string& name) const { return scratch.File(name); }
    testsupport::ChildEnd Run(const std::function<int()>& body) const
    {
        return testsupport::RunInChild(body);
    }

    testsupport::ScratchDir scratch;
};

TEST_F(InterruptRegistryTest, TheHandlerDoesWhatIsRegisteredAndSaysSo)
{
    const std::string work = scratch.Sub("work");
    testsupport::WriteBytes(work + "/t1", std::string("t"));
    testsupport::WriteBytes(work + "/kept", std::string("earlier"));
    testsupport::WriteBytes(work + "/o", std::string("new"));
    testsupport::WriteBytes(work + "/dropped", std::string("d"));
    const std::string made = scratch.Sub("made");
    testsupport::WriteBytes(made + "/inside", std::string("i"));
    // The handler does all the registered work and then the child dies of SIGTERM, so the lambda's
    // return 0 is never reached.
    const testsupport::ChildEnd end = Run([&] {
        safefiles::InterruptHandlers handlers;
        safefiles::SetInterruptReport("segmira", "the note");
        safefiles::RegisterForInterrupt(OnInterrupt::RemoveFolder, made);
        // The fourth argument is what the line calls the file, so "inside" is named rather than
        // its full path.
        safefiles::RegisterForInterrupt(OnInterrupt::RemoveFile, made + "/inside", "", "inside");
        safefiles::RegisterForInterrupt(OnInterrupt::PutBackFile, work + "/kept", work + "/o", "o");
        safefiles::RegisterForInterrupt(OnInterrupt::RemoveFile, work + "/t1", "", "t1");
        // Nothing is at work/missing, and the expected line names only inside and t1, so a file
        // that was not there is not said to be removed.
        safefiles::RegisterForInterrupt(OnInterrupt::RemoveFile, work + "/missing", "", "missing");
        const auto key =
            safefiles::RegisterForInterrupt(OnInterrupt::RemoveFile, work + "/dropped");
        // After its registration is dropped, work/dropped stays, as the snapshot below expects.
        safefiles::DropRegistration(key);
        raise(SIGTERM);
        return 0;
    });
    EXPECT_EQ(end.signal, SIGTERM);
    // In the expected line, removed files come first in the order they were registered, then the
    // put-back, then the folder (registered first but named last), then the note after a
    // semicolon.
    EXPECT_EQ(end.output,
              "segmira interrupted (SIGTERM): removed the unfinished inside, t1; put back the "
              "earlier o; removed the folder " +
                  made + "; the note\n");
    // o holds "earlier" because kept was renamed back over the new o; kept and t1 are gone, and
    // dropped is untouched.
    EXPECT_TRUE(
        SameSnapshot(SnapshotOfFiles({{"o", "earlier"}, {"dropped", "d"}}), FolderSnapshot(work)));
    EXPECT_FALSE(fs::exists(made));
}

TEST_F(InterruptRegistryTest, StatusPerSignalAndALineWhenNothingIsRegistered)
{
    // Each status is 128 plus the signal number: SIGINT 2 gives 130, SIGTERM 15 gives 143, SIGHUP
    // 1 gives 129.
    for (const auto& [signal, status, name] :
         {std::tuple<int, int, const char*>{SIGINT, 130, "SIGINT"},
          {SIGTERM, 143, "SIGTERM"},
          {SIGHUP, 129, "SIGHUP"}}) {
        // The structured binding is copied into a named capture because C++17 lambdas cannot
        // capture structured bindings directly.
        const testsupport::ChildEnd end = Run([signal = signal] {
            safefiles::InterruptHandlers handlers;
            safefiles::SetInterruptReport("training");
            raise(signal);
            return 0;
        });
        EXPECT_EQ(end.status, status);
        EXPECT_EQ(end.signal, signal) << "the process dies of the signal itself";
        EXPECT_EQ(end.output,
                  std::string("training interrupted (") + name + "): nothing was being written\n");
    }
}

// A run that has put files in place, interrupted while nothing is unfinished, says so rather
// than that nothing was being written.
TEST_F(InterruptRegistryTest, ALineAfterFilesWerePutInPlaceSaysNoneWasLeftUnfinished)
{
    const testsupport::ChildEnd end = Run([] {
        safefiles::InterruptHandlers handlers;
        safefiles::SetInterruptReport("training");
        // Noting that files were put in place, with nothing registered, changes the line's ending.
        safefiles::NoteFilesWritten();
        raise(SIGINT);
        return 0;
    });
    EXPECT_EQ(end.signal, SIGINT);
    EXPECT_EQ(end.output, "training interrupted (SIGINT): no file was left unfinished\n");
}

// An earlier file that cannot be put back (its name is now a folder that is not empty) stays
// where it is kept, and the line names that place; the commit record stays with it.
TEST_F(InterruptRegistryTest, AnEarlierFileThatCannotBePutBackStaysAndIsNamed)
{
    const std::string work = scratch.Sub("work");
    testsupport::WriteBytes(work + "/.o.keep", std::string("earlier"));
    testsupport::WriteBytes(work + "/record", std::string("r"));
    // Making o a folder with a file in it means the earlier o cannot be renamed back onto that
    // name.
    scratch.Sub("work/o");
    testsupport::WriteBytes(work + "/o/inside", std::string("i"));
    testsupport::WriteBytes(work + "/.p.keep", std::string("earlier p"));
    const auto before = FolderSnapshot(work);
    const testsupport::ChildEnd end = Run([&] {
        safefiles::InterruptHandlers handlers;
        safefiles::SetInterruptReport("segmira");
        safefiles::RegisterForInterrupt(OnInterrupt::PutBackFile, work + "/.o.keep", work + "/o",
                                        "o");
        safefiles::RegisterForInterrupt(OnInterrupt::PutBackFile, work + "/.p.keep", work + "/p",
                                        "p");
        // The expected snapshot still holds record, because the earlier o could not be put back.
        safefiles::RegisterForInterrupt(OnInterrupt::RemoveWhenPutBack, work + "/record");
        raise(SIGTERM);
        return 0;
    });
    EXPECT_EQ(end.signal, SIGTERM);
    // p is named as put back, and o is named by the place where its earlier bytes stay, the
    // .o.keep name.
    EXPECT_EQ(end.output,
              "segmira interrupted (SIGTERM): put back the earlier p; the earlier o "
              "could not be put back: it is kept as " +
                  work + "/.o.keep\n");
    // Snapshot values carry a "file:" prefix; only .p.keep moving to p differs from the folder as
    // it was before the run.
    auto expected = before;
    expected.erase(".p.keep");
    expected["p"] = "file:earlier p";
    EXPECT_TRUE(SameSnapshot(expected, FolderSnapshot(work)));
}

// A folder the run made goes when the run leaves it empty but for its mark, and says so; with
// other files in it, it stays and its mark is written again.
TEST_F(InterruptRegistryTest, AFolderTheRunMadeGoesWhenOnlyItsMarkIsLeft)
{
    for (const bool filled : {false, true}) {
        const std::string made = scratch.Sub(filled ? "filled" : "empty");
        testsupport::WriteBytes(made + "/mark", std::string("old mark"));
        if (filled)
            testsupport::WriteBytes(made + "/stage", std::string("s"));
        const testsupport::ChildEnd end = Run([&] {
            safefiles::InterruptHandlers handlers;
            safefiles::SetInterruptReport("training");
            // The last argument is the text the mark is written with again when the folder stays;
            // the empty label means no name is given for it.
            safefiles::RegisterForInterrupt(OnInterrupt::RemoveFolder, made, made + "/mark", "",
                                            "the mark\n");
            raise(SIGHUP);
            return 0;
        });
        EXPECT_EQ(end.signal, SIGHUP);
        if (filled) {
            // A folder that stays is not named in the line, so with nothing registered for removal
            // the line reads as if nothing was being written.
            EXPECT_EQ(end.output, "training interrupted (SIGHUP): nothing was being written\n");
            // The "old mark" was replaced by "the mark\n", and stage is left alone.
            EXPECT_TRUE(SameSnapshot(SnapshotOfFiles({{"mark", "the mark\n"}, {"stage", "s"}}),
                                     FolderSnapshot(made)));
        } else {
            EXPECT_EQ(end.output,
                      "training interrupted (SIGHUP): removed the folder " + made + "\n");
            EXPECT_FALSE(fs::exists(made));
        }
    }
}

// A folder registered to go whole goes with everything in it, its lock included: files, a
// folder, links (removed, never followed: what they lead to stays), after a fixed line too.
TEST_F(InterruptRegistryTest, AFolderRemovedWholeGoesWithAllItHolds)
{
    const std::string made = scratch.Sub("made");
    const std::string outside = scratch.Sub("outside");
    testsupport::WriteBytes(outside + "/file", std::string("o"));
    testsupport::WriteBytes(made + "/lock", std::string());
    scratch.Sub("made/inner");
    testsupport::WriteBytes(made + "/inner/side", std::string("s"));
    fs::create_symlink(outside, made + "/to-outside");
    fs::create_symlink(outside + "/file", made + "/inner/to-file");
    const testsupport::ChildEnd end = Run([&] {
        safefiles::InterruptHandlers handlers;
        safefiles::SetInterruptLines("int line\n", "term line\n", "hup line\n");
        safefiles::RegisterForInterrupt(OnInterrupt::RemoveFolder, made, made + "/lock");
        // The same folder is also registered under RemoveFolder; the whole removal still takes it,
        // lock included, even though files are left in it.
        safefiles::RegisterForInterrupt(OnInterrupt::RemoveWholeFolder, made, made + "/lock");
        raise(SIGTERM);
        return 0;
    });
    EXPECT_EQ(end.signal, SIGTERM);
    // With fixed lines set, SIGTERM gives its own line and nothing is said about what was removed.
    EXPECT_EQ(end.output, "term line\n");
    EXPECT_FALSE(fs::exists(made));
    // The links inside made were removed and never followed, so the folder they led to still holds
    // its file.
    EXPECT_TRUE(SameSnapshot(SnapshotOfFiles({{"file", "o"}}), FolderSnapshot(outside)));
}

// A folder that cannot go whole (one of /proc's, which no one may empty) stays, named with the
// reason in the report or after a fixed line.
TEST_F(InterruptRegistryTest, AFolderThatCannotGoWholeIsNamedWithTheReason)
{
    for (const bool fixed : {false, true}) {
        const testsupport::ChildEnd end = Run([&] {
            safefiles::InterruptHandlers handlers;
            safefiles::SetInterruptReport("runvane");
            if (fixed)
                safefiles::SetInterruptLines("int line\n", "term line\n", "hup line\n");
            // The kernel does not let anyone empty /proc/self/fdinfo, so the removal fails with
            // EPERM, whose text is "Operation not permitted".
            safefiles::RegisterForInterrupt(OnInterrupt::RemoveWholeFolder, "/proc/self/fdinfo");
            raise(SIGHUP);
            return 0;
        });
        EXPECT_EQ(end.signal, SIGHUP);
        const std::string stays = "the folder /proc/self/fdinfo stays: Operation not permitted\n";
        // After a fixed line its newline gives way to "; " so that the reason of the folder that
        // stays joins it on the same line.
        EXPECT_EQ(end.output, (fixed ? "hup line; "
                                     : "runvane interrupted (SIGHUP): nothing was "
                                       "being written; ") +
                                  stays);
    }
}

TEST_F(InterruptRegistryTest, FixedLinesReplaceTheReport)
{
    testsupport::WriteBytes(F("t"), std::string("t"));
    const testsupport::ChildEnd end = Run([&] {
        safefiles::InterruptHandlers handlers;
        safefiles::SetInterruptLines("int line\n", "term line\n", "hup line\n");
        safefiles::RegisterForInterrupt(OnInterrupt::RemoveFile, F("t"));
        raise(SIGHUP);
        return 0;
    });
    // The fixed line replaces the report, but the registered removal is still done and the status
    // is still 129 for SIGHUP.
    EXPECT_EQ(end.status, 129);
    EXPECT_EQ(end.output, "hup line\n");
    EXPECT_FALSE(fs::exists(F("t")));
}

TEST_F(InterruptRegistryTest, AnIgnoredSignalStaysIgnoredAndHandlersGoWithTheLastUser)
{
    testsupport::WriteBytes(F("t"), std::string("t"));
    const testsupport::ChildEnd end = Run([&] {
        // SIGTERM is ignored before any handlers are set, and the handlers keep it ignored, so the
        // raise below does nothing and t stays for now.
        signal(SIGTERM, SIG_IGN);
        {
            safefiles::InterruptHandlers outer;
            safefiles::InterruptHandlers inner;
            safefiles::RegisterForInterrupt(OnInterrupt::RemoveFile, F("t"));
            raise(SIGTERM);  // ignored
        }
        struct sigaction now = {};
        // Once both handler objects are gone, SIGINT must be back at its default action; if not,
        // the child returns 3 and the status check fails.
        sigaction(SIGINT, nullptr, &now);
        if (now.sa_handler != SIG_DFL)
            return 3;
        {
            safefiles::InterruptHandlers again;
            // The registration made under the first pair of handlers is still acted on here: t is
            // removed and the child ends with status 130.
            raise(SIGINT);
        }
        return 0;
    });
    EXPECT_EQ(end.status, 130);
    EXPECT_FALSE(fs::exists(F("t")));
}

TEST_F(InterruptRegistryTest, ASignalHeldBackIsHandledWhenTheHoldEnds)
{
    testsupport::WriteBytes(F("t"), std::string("t"));
    const testsupport::ChildEnd end = Run([&] {
        safefiles::InterruptHandlers handlers;
        {
            safefiles::InterruptHold hold;
            // While the hold lasts, SIGINT is not acted on, so t must still be there; a
            // registration made after the raise still counts when the hold ends at the closing
            // brace.
            raise(SIGINT);
            if (!fs::exists(F("t")))
                return 3;
            safefiles::RegisterForInterrupt(OnInterrupt::RemoveFile, F("t"));
        }
        return 0;
    });
    EXPECT_EQ(end.status, 130);
    EXPECT_FALSE(fs::exists(F("t")));
}

// With no memory left, a clean-up can still drop the note and change what a registration does:
// the earlier file kept aside is then removed rather than put back, and the line has no note.
TEST_F(InterruptRegistryTest, TheNoteAndAnActionChangeWithoutMemory)
{
    const std::string work = scratch.Sub("work");
    testsupport::WriteBytes(work + "/kept", std::string("earlier"));
    testsupport::WriteBytes(work + "/o", std::string("new"));
    const testsupport::ChildEnd end = Run([&] {
        safefiles::InterruptHandlers handlers;
        safefiles::SetInterruptReport("training", "the run is unfinished");
        const auto key =
            safefiles::RegisterForInterrupt(OnInterrupt::PutBackFile, work + "/kept", work + "/o");
        // Both calls below are made with every allocation failing, so they must work without
        // allocating memory.
        testsupport::FailEveryAllocation(true);
        // With the action changed to RemoveQuietly, kept is removed rather than renamed back over
        // o, o keeps "new", and the line does not mention it.
        safefiles::ChangeRegistrationAction(key, OnInterrupt::RemoveQuietly);
        safefiles::ForgetInterruptNote();
        raise(SIGTERM);
        return 0;
    });
    EXPECT_EQ(end.signal, SIGTERM);
    EXPECT_EQ(end.output, "training interrupted (SIGTERM): nothing was being written\n");
    EXPECT_TRUE(SameSnapshot(SnapshotOfFiles({{"o", "new"}}), FolderSnapshot(work)));
}

// A note set again after it was dropped is in the line again.
TEST_F(InterruptRegistryTest, ANoteSetAfterItWasDroppedIsSaid)
{
    const testsupport::ChildEnd end = Run([&] {
        safefiles::InterruptHandlers handlers;
        safefiles::SetInterruptReport("training", "first");
        safefiles::ForgetInterruptNote();
        // Setting the note again brings it back into the line, after the semicolon.
        safefiles::SetInterruptNote("second");
        raise(SIGINT);
        return 0;
    });
    EXPECT_EQ(end.signal, SIGINT);
    EXPECT_EQ(end.output, "training interrupted (SIGINT): nothing was being written; second\n");
}

}  // namespace

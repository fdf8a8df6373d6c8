// The interrupt clean-up: what it removes and puts back, its line, its status, ignored signals.
#include "safefiles/InterruptRegistry.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/safefiles/SafeFilesTestSupport.h"
#include "tests/support/FileBytes.h"
#include "tests/support/FolderSnapshot.h"
#include "tests/support/ScratchDir.h"

namespace fs = std::filesystem;
using safefiles::OnInterrupt;
using testsupport::FolderSnapshot;
using testsupport::SameSnapshot;
using testsupport::SnapshotOfFiles;

namespace {

class InterruptRegistryTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(scratch.Ok()); }
    std::string F(const std::string& name) const { return scratch.File(name); }
    safefilestest::ChildEnd Run(const std::function<int()>& body) const
    {
        return safefilestest::RunInChild(body, F("stderr.txt"));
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
    const safefilestest::ChildEnd end = Run([&] {
        safefiles::InterruptHandlers handlers;
        safefiles::SetInterruptReport("segmira", "the note");
        safefiles::RegisterForInterrupt(OnInterrupt::RemoveFolder, made);
        safefiles::RegisterForInterrupt(OnInterrupt::RemoveFile, made + "/inside", "", "inside");
        safefiles::RegisterForInterrupt(OnInterrupt::PutBackFile, work + "/kept", work + "/o", "o");
        safefiles::RegisterForInterrupt(OnInterrupt::RemoveFile, work + "/t1", "", "t1");
        safefiles::RegisterForInterrupt(OnInterrupt::RemoveFile, work + "/missing", "", "missing");
        const auto key =
            safefiles::RegisterForInterrupt(OnInterrupt::RemoveFile, work + "/dropped");
        safefiles::DropRegistration(key);
        raise(SIGTERM);
        return 0;
    });
    EXPECT_EQ(end.status, 143);
    EXPECT_EQ(end.errors,
              "segmira interrupted (SIGTERM): removed the unfinished inside, t1; put back the "
              "earlier o; removed the folder " +
                  made + "; the note\n");
    EXPECT_TRUE(
        SameSnapshot(SnapshotOfFiles({{"o", "earlier"}, {"dropped", "d"}}), FolderSnapshot(work)));
    EXPECT_FALSE(fs::exists(made));
}

TEST_F(InterruptRegistryTest, StatusPerSignalAndALineWhenNothingIsRegistered)
{
    for (const auto& [signal, status, name] :
         {std::tuple<int, int, const char*>{SIGINT, 130, "SIGINT"},
          {SIGTERM, 143, "SIGTERM"},
          {SIGHUP, 129, "SIGHUP"}}) {
        const safefilestest::ChildEnd end = Run([signal = signal] {
            safefiles::InterruptHandlers handlers;
            safefiles::SetInterruptReport("training");
            raise(signal);
            return 0;
        });
        EXPECT_EQ(end.status, status);
        EXPECT_EQ(end.errors,
                  std::string("training interrupted (") + name + "): nothing was being written\n");
    }
}

TEST_F(InterruptRegistryTest, FixedLinesReplaceTheReport)
{
    testsupport::WriteBytes(F("t"), std::string("t"));
    const safefilestest::ChildEnd end = Run([&] {
        safefiles::InterruptHandlers handlers;
        safefiles::SetInterruptLines("int line\n", "term line\n", "hup line\n");
        safefiles::RegisterForInterrupt(OnInterrupt::RemoveFile, F("t"));
        raise(SIGHUP);
        return 0;
    });
    EXPECT_EQ(end.status, 129);
    EXPECT_EQ(end.errors, "hup line\n");
    EXPECT_FALSE(fs::exists(F("t")));
}

TEST_F(InterruptRegistryTest, AnIgnoredSignalStaysIgnoredAndHandlersGoWithTheLastUser)
{
    testsupport::WriteBytes(F("t"), std::string("t"));
    const safefilestest::ChildEnd end = Run([&] {
        signal(SIGTERM, SIG_IGN);
        {
            safefiles::InterruptHandlers outer;
            safefiles::InterruptHandlers inner;
            safefiles::RegisterForInterrupt(OnInterrupt::RemoveFile, F("t"));
            raise(SIGTERM);  // ignored
        }
        struct sigaction now = {};
        sigaction(SIGINT, nullptr, &now);
        if (now.sa_handler != SIG_DFL)
            return 3;
        {
            safefiles::InterruptHandlers again;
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
    const safefilestest::ChildEnd end = Run([&] {
        safefiles::InterruptHandlers handlers;
        {
            safefiles::InterruptHold hold;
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

}  // namespace

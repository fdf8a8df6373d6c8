// SIGINT, SIGTERM and SIGHUP during a run: the temporary files and directory go (unless --keep),
// a line names the signal, and the run dies of the signal (a shell shows 128 + its number). Each
// run happens in a child process, since the handler ends the process.
#include <csignal>

#include "RunFixture.h"

namespace {

using namespace runtest;

class InterruptTest : public RunFixture
{
protected:
    // Runs quadrel with the linear double raising `signal` once it is called (the directory and
    // the brain files exist by then).
    int runInterrupted(int signal, std::vector<std::string> extra)
    {
        g_calls.raiseInLinear = signal;
        std::vector<std::string> args = command(extra);
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        return quadrelMain(static_cast<int>(argv.size()), argv.data(), doubles());
    }
};

TEST_F(InterruptTest, SigintDuringTheRegistrationRemovesTheTemporaryDirectory)
{
    EXPECT_EXIT(runInterrupted(SIGINT, {"-o", dir + "/mask.img", "--tempdirbase", work_}),
                testing::KilledBySignal(SIGINT),
                "quadrel interrupted \\(SIGINT\\): temporary files removed\\.");
    EXPECT_TRUE(fs::is_empty(work_));
    EXPECT_FALSE(fs::exists(dir + "/mask.img"));
}

TEST_F(InterruptTest, SigtermRemovesTheRunsFilesButNotAGivenDirectory)
{
    std::ofstream(work_ + "/users_file") << "keep me";
    EXPECT_EXIT(runInterrupted(SIGTERM, {"-o", dir + "/mask.img", "--tempdir", work_, "-c", "2"}),
                testing::KilledBySignal(SIGTERM),
                "quadrel interrupted \\(SIGTERM\\): temporary files removed\\.");
    EXPECT_EQ(snapshot(work_).size(), 1u);
    EXPECT_TRUE(fs::exists(work_ + "/users_file"));
}

// SIGHUP (the terminal went away) cleans up like SIGINT, and the run dies of it (status 129).
TEST_F(InterruptTest, SighupRemovesTheTemporaryDirectory)
{
    EXPECT_EXIT(runInterrupted(SIGHUP, {"-o", dir + "/mask.img", "--tempdirbase", work_}),
                testing::KilledBySignal(SIGHUP),
                "quadrel interrupted \\(SIGHUP\\): temporary files removed\\.");
    EXPECT_TRUE(fs::is_empty(work_));
    EXPECT_FALSE(fs::exists(dir + "/mask.img"));
}

TEST_F(InterruptTest, KeepLeavesTheTemporaryFiles)
{
    EXPECT_EXIT(runInterrupted(SIGINT, {"-o", dir + "/mask.img", "--tempdir", work_, "--keep"}),
                testing::KilledBySignal(SIGINT),
                "quadrel interrupted \\(SIGINT\\): temporary files kept\\.");
    for (const char* name :
         {"masked.brain.img", "masked.brain.hdr", "scaled.atlas.img", "atlas.labels.img"})
        EXPECT_TRUE(fs::exists(work_ + "/" + name)) << name;
}

// Outside a run the handlers are gone: the dispositions found before come back.
TEST_F(InterruptTest, HandlersAreRestoredAfterTheRun)
{
    struct sigaction before;
    ASSERT_EQ(sigaction(SIGINT, nullptr, &before), 0);
    ASSERT_EQ(run({"-o", dir + "/mask.img", "--tempdirbase", work_}), 0);
    struct sigaction after;
    ASSERT_EQ(sigaction(SIGINT, nullptr, &after), 0);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
}

// A signal that was ignored when the run started (a background job of a shell) stays ignored.
TEST_F(InterruptTest, AnIgnoredSignalStaysIgnored)
{
    EXPECT_EXIT(
        {
            std::signal(SIGINT, SIG_IGN);
            const int status =
                runInterrupted(SIGINT, {"-o", dir + "/mask.img", "--tempdirbase", work_});
            std::_Exit(status == 0 ? 7 : 1);
        },
        testing::ExitedWithCode(7), "");
    EXPECT_TRUE(fs::is_empty(work_));
    EXPECT_TRUE(fs::exists(dir + "/mask.img"));
}

}  // namespace

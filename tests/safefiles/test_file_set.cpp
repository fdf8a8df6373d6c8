// Sets of files put in place together: commit, failures and interruptions at every step, stale
// temporaries of killed runs, file-size limits, names too long for their temporaries.
#include "safefiles/FileSet.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "safefiles/InterruptRegistry.h"
#include "safefiles/NameShapes.h"
#include "safefiles/PathIdentity.h"
#include "safefiles/WriteFile.h"
#include "tests/support/FileBytes.h"
#include "tests/support/FolderSnapshot.h"
#include "tests/support/RunProgram.h"
#include "tests/support/ScratchDir.h"

namespace fs = std::filesystem;
using testsupport::FolderSnapshot;
using testsupport::SameSnapshot;
using testsupport::SnapshotOfFiles;
using Files = std::map<std::string, std::string>;

namespace {

// Writes and closes the file, every call checked (a stream would keep a failure in its buffer).
bool WriteClosed(const std::string& path, const std::string& text)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    return std::fclose(file) == 0 && written;
}

// What another process puts in the place of a run's hidden file: a file, a link to a file
// outside the folder, or a FIFO (which would block any writer that opened it by name).
enum class Planted { File, Link, Fifo };

void Plant(const std::string& path, Planted kind, const std::string& outside)
{
    ASSERT_EQ(unlink(path.c_str()), 0) << path;
    if (kind == Planted::File)
        ASSERT_TRUE(testsupport::WriteBytes(path, std::string("planted")));
    else if (kind == Planted::Link)
        ASSERT_EQ(symlink(outside.c_str(), path.c_str()), 0);
    else
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
}

std::string PlantedDescription(Planted kind, const std::string& outside)
{
    return kind == Planted::File   ? "file:planted"
           : kind == Planted::Link ? "link:" + outside
                                   : "other";
}

// The one temporary of the folder whose name starts ".<stem>.part-" and ends with `ending`.
std::string TemporaryIn(const std::string& folder, const std::string& stem,
                        const std::string& ending)
{
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("." + stem + ".part-", 0) == 0 &&
            name.compare(name.size() - ending.size(), ending.size(), ending) == 0)
            return entry.path().string();
    }
    return "";
}

// The folder's snapshot without its temporaries, and the one temporary's description.
Files WithoutTemporary(Files snapshot, std::string& temporary)
{
    for (auto it = snapshot.begin(); it != snapshot.end();)
        if (it->first.find(".part-") != std::string::npos) {
            temporary = it->second;
            it = snapshot.erase(it);
        } else {
            ++it;
        }
    return snapshot;
}

// Steps of putting a pair in place over an earlier pair: keep .img, keep .hdr, rename .img,
// rename .hdr, the last step before the kept files go.
constexpr int kPairSteps = 5;

class FileSetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(scratch.Ok());
        out = scratch.Sub("out");
        safefiles::testing::ForgetFilesWritten();
    }
    void TearDown() override
    {
        safefiles::testing::SetCommitStepHook(nullptr);
        safefiles::testing::SetFileCallHook(nullptr);
    }

    std::string O(const std::string& name) const { return out + "/" + name; }
    void Put(const Files& files) const
    {
        for (const auto& [name, text] : files)
            ASSERT_TRUE(testsupport::WriteBytes(O(name), text));
    }
    // Writes the pair o.img / o.hdr ("new image", "new header") through a set; the result of
    // Commit().
    bool WriteNewPair() const
    {
        safefiles::FileSet set;
        const std::string image = set.Add(O("o.img"));
        const std::string header = set.Add(O("o.hdr"));
        if (image.empty() || header.empty())
            return false;
        EXPECT_NE(image, O("o.img"));
        EXPECT_TRUE(testsupport::WriteBytes(image, std::string("new image")));
        EXPECT_TRUE(testsupport::WriteBytes(header, std::string("new header")));
        return set.Commit();
    }

    // A run that met a file planted in its temporary's place: it failed naming finalName, the
    // folder holds the earlier files and the planted one (not the run's to remove), the file
    // outside is untouched. The folder is emptied for the next case.
    void ExpectPlantedRefused(const testsupport::ChildEnd& end, const std::string& finalName,
                              const Files& earlier, Planted kind, const std::string& outside)
    {
        EXPECT_EQ(end.status, 1) << end.output;
        EXPECT_NE(end.output.find("cannot put " + O(finalName) + " in place: its temporary"),
                  std::string::npos)
            << end.output;
        std::string planted;
        EXPECT_TRUE(
            SameSnapshot(SnapshotOfFiles(earlier), WithoutTemporary(FolderSnapshot(out), planted)));
        EXPECT_EQ(planted, PlantedDescription(kind, outside));
        EXPECT_EQ(testsupport::ReadText(outside), "outside");
        fs::remove_all(out);
        fs::create_directories(out);
    }

    testsupport::ScratchDir scratch;
    std::string out;
    const Files earlierPair = {{"o.img", "old image"}, {"o.hdr", "old header"}, {"x", "other"}};
    const Files newPair = {{"o.img", "new image"}, {"o.hdr", "new header"}, {"x", "other"}};
};

TEST_F(FileSetTest, ACommittedSetReplacesItsFilesAndLeavesNoTemporary)
{
    Put(earlierPair);
    EXPECT_TRUE(WriteNewPair());
    EXPECT_TRUE(SameSnapshot(SnapshotOfFiles(newPair), FolderSnapshot(out)));
}

TEST_F(FileSetTest, TemporariesAreHiddenBesideTheFinalNameWithItsEnding)
{
    safefiles::FileSet set;
    const std::string image = set.Add(O("a.b.img"));
    const std::string bare = set.Add(O("clf"));
    const std::string pid = std::to_string(getpid());
    EXPECT_EQ(image.rfind(O(".a.b.part-" + pid + "-"), 0), 0u) << image;
    EXPECT_EQ(image.substr(image.size() - 4), ".img");
    EXPECT_EQ(bare.rfind(O(".clf.part-" + pid + "-"), 0), 0u) << bare;
    EXPECT_TRUE(fs::exists(image));
    set.Abandon();
    EXPECT_TRUE(SameSnapshot(SnapshotOfFiles({}), FolderSnapshot(out)));
}

TEST_F(FileSetTest, AnAbandonedSetLeavesTheEarlierFiles)
{
    Put(earlierPair);
    {
        safefiles::FileSet set;
        ASSERT_TRUE(testsupport::WriteBytes(set.Add(O("o.img")), std::string("half")));
        ASSERT_TRUE(testsupport::WriteBytes(set.Add(O("new.3dm")), std::string("half")));
    }
    EXPECT_TRUE(SameSnapshot(SnapshotOfFiles(earlierPair), FolderSnapshot(out)));
}

// A failure at each step leaves the folder as it was: the earlier pair, part of one, or none.
TEST_F(FileSetTest, AFailureAtAnyStepLeavesTheFolderAsItWas)
{
    const std::vector<Files> earlier = {
        earlierPair, {{"o.img", "old image"}}, {{"o.hdr", "old header"}}, {}};
    // Where links fail, the earlier files are moved aside instead.
    for (const bool links : {true, false})
        for (const Files& before : earlier)
            for (int failing = 0; failing < kPairSteps - 1; ++failing) {
                SCOPED_TRACE(links ? "links" : "no links");
                safefiles::testing::SetFileCallHook(
                    [&](const std::string& call, const std::string&) {
                        return links || call != "link";
                    });
                fs::remove_all(out);
                fs::create_directory(out);
                Put(before);
                int calls = 0;
                safefiles::testing::SetCommitStepHook([&](int step) {
                    ++calls;
                    return step != failing;
                });
                const bool committed = WriteNewPair();
                // A step per earlier file kept, two renames, the end.
                const int steps =
                    static_cast<int>(before.count("o.img") + before.count("o.hdr")) + 3;
                if (failing < steps - 1) {
                    EXPECT_FALSE(committed) << "step " << failing;
                    EXPECT_TRUE(SameSnapshot(SnapshotOfFiles(before), FolderSnapshot(out)))
                        << "failing step " << failing;
                } else {
                    EXPECT_TRUE(committed);
                    // Past the placing mark: a step per file's clean-up, the records, the
                    // folders' flush.
                    EXPECT_EQ(calls, steps + 4);
                }
            }
}

// A final name that is a folder fails the set with a message naming it; with or without an
// earlier image, the folder is as it was.
TEST_F(FileSetTest, AFailedRenameIntoAFolderKeepsTheEarlierImage)
{
    for (const bool earlierImage : {true, false}) {
        fs::remove_all(out);
        fs::create_directory(out);
        if (earlierImage)
            Put({{"o.img", "old image"}});
        fs::create_directory(O("o.hdr"));
        Put({{"o.hdr/inside", "keep"}});
        const Files before = FolderSnapshot(out);
        ::testing::internal::CaptureStdout();
        EXPECT_FALSE(WriteNewPair());
        EXPECT_EQ(::testing::internal::GetCapturedStdout(),
                  "cannot put " + O("o.hdr") + " in place: Is a directory\n");
        EXPECT_TRUE(SameSnapshot(before, FolderSnapshot(out)));
    }
}

TEST_F(FileSetTest, NoTemporaryInAMissingFolder)
{
    safefiles::FileSet set;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(set.Add(O("missing/labels.img")), "");
    EXPECT_EQ(
        ::testing::internal::GetCapturedStdout(),
        "cannot open file " + O("missing/labels.img") + " for output: No such file or directory\n");
    EXPECT_TRUE(set.Commit());
    EXPECT_TRUE(SameSnapshot(SnapshotOfFiles({}), FolderSnapshot(out)));
}

// Each signal at each step (and while the files are written), in a forked child: the earlier
// pair whole, no temporary, status 128 + signal, a line naming what was done.
TEST_F(FileSetTest, AnInterruptionAtAnyStepLeavesAWholePair)
{
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        for (int step = -1; step < kPairSteps; ++step) {
            fs::remove_all(out);
            fs::create_directory(out);
            Put(earlierPair);
            const testsupport::ChildEnd end = testsupport::RunInChild([&] {
                safefiles::InterruptHandlers handlers;
                safefiles::SetInterruptReport("writer");
                safefiles::testing::SetCommitStepHook([&](int at) {
                    if (at == step)
                        raise(signal);
                    return true;
                });
                safefiles::FileSet set;
                const std::string image = set.Add(O("o.img"));
                const std::string header = set.Add(O("o.hdr"));
                testsupport::WriteBytes(image, std::string("new image"));
                if (step == -1)  // while the files are written
                    raise(signal);
                testsupport::WriteBytes(header, std::string("new header"));
                return set.Commit() ? 0 : 1;
            });
            EXPECT_EQ(end.signal, signal) << "step " << step;
            const std::string name = signal == SIGINT    ? "SIGINT"
                                     : signal == SIGTERM ? "SIGTERM"
                                                         : "SIGHUP";
            // Until an earlier file is kept aside its name's temporary is removed; from then on
            // that name is put back, never both.
            const std::string lines[] = {
                "removed the unfinished " + O("o.img") + ", " + O("o.hdr"),
                "removed the unfinished " + O("o.img") + ", " + O("o.hdr"),
                "removed the unfinished " + O("o.hdr") + "; put back the earlier " + O("o.img"),
                "put back the earlier " + O("o.img") + ", " + O("o.hdr"),
            };
            EXPECT_EQ(end.output,
                      "writer interrupted (" + name + "): " + lines[std::min(step + 1, 3)] + "\n");
            EXPECT_TRUE(SameSnapshot(SnapshotOfFiles(earlierPair), FolderSnapshot(out)))
                << "signal " << signal << " step " << step;
        }
}

// A file the run itself wrote earlier (a settings file written twice) is not "the earlier"
// file of the user's: interrupted while it is replaced, the line names the unfinished new one
// removed, and the run's first version stays.
TEST_F(FileSetTest, ARunsOwnEarlierFileIsNotReportedAsPutBack)
{
    const testsupport::ChildEnd end = testsupport::RunInChild([&] {
        safefiles::InterruptHandlers handlers;
        safefiles::SetInterruptReport("training");
        {
            safefiles::FileSet first;
            testsupport::WriteBytes(first.Add(O("setting.txt")), std::string("first"));
            if (!first.Commit())
                return 1;
        }
        safefiles::testing::SetCommitStepHook([](int at) {
            if (at == 1)  // the first version is kept aside
                raise(SIGINT);
            return true;
        });
        safefiles::FileSet second;
        testsupport::WriteBytes(second.Add(O("setting.txt")), std::string("second"));
        return second.Commit() ? 0 : 1;
    });
    EXPECT_EQ(end.signal, SIGINT);
    EXPECT_EQ(end.output,
              "training interrupted (SIGINT): removed the unfinished " + O("setting.txt") + "\n");
    EXPECT_TRUE(SameSnapshot(SnapshotOfFiles({{"setting.txt", "first"}}), FolderSnapshot(out)));
}

TEST_F(FileSetTest, AnInterruptedNewPairLeavesNoPair)
{
    for (int step = -1; step < 3; ++step) {
        fs::remove_all(out);
        fs::create_directory(out);
        const testsupport::ChildEnd end = testsupport::RunInChild([&] {
            safefiles::InterruptHandlers handlers;
            safefiles::SetInterruptReport("writer");
            if (step == -1)
                raise(SIGINT);  // before anything was written
            safefiles::testing::SetCommitStepHook([&](int at) {
                if (at == step)
                    raise(SIGINT);
                return true;
            });
            return WriteNewPair() ? 0 : 1;
        });
        EXPECT_EQ(end.signal, SIGINT);
        // Never "put back" where there was no earlier file.
        EXPECT_EQ(end.output, step == -1
                                  ? "writer interrupted (SIGINT): nothing was being written\n"
                                  : "writer interrupted (SIGINT): removed the unfinished " +
                                        O("o.img") + ", " + O("o.hdr") + "\n");
        EXPECT_TRUE(SameSnapshot(SnapshotOfFiles({}), FolderSnapshot(out))) << "step " << step;
    }
}

// A child killed in the middle of putting its pair in place, then a second run into the same
// name: a new temporary clears the killed run's temporaries; under the name's lock the earlier
// files come back, once, with one line; nothing of the killed run is left.
TEST_F(FileSetTest, ARunAfterAKilledOnePutsBackAndClearsWhatItLeft)
{
    Put(earlierPair);
    const testsupport::ChildEnd end = testsupport::RunInChild([&] {
        safefiles::testing::SetCommitStepHook([](int at) {
            if (at == 3)
                raise(SIGKILL);
            return true;
        });
        return WriteNewPair() ? 0 : 1;
    });
    ASSERT_EQ(end.status, 128 + SIGKILL);
    const size_t left = FolderSnapshot(out).size();  // kept files, a temporary, record, mark
    EXPECT_GT(left, SnapshotOfFiles(earlierPair).size() + 3);
    {
        safefiles::FileSet set;
        set.Add(O("o.img"));
        set.Add(O("o.hdr"));
        EXPECT_EQ(FolderSnapshot(out).size(), left + 1);  // its temporary gone, two new ones
    }
    ::testing::internal::CaptureStdout();
    safefiles::ClearStaleTemporaries(O("o.img"));
    EXPECT_EQ(
        ::testing::internal::GetCapturedStdout(),
        "an interrupted run's files were taken back: put back the earlier " + O("o.img") + "\n");
    EXPECT_TRUE(SameSnapshot(SnapshotOfFiles(earlierPair), FolderSnapshot(out)));
    EXPECT_TRUE(WriteNewPair());
    EXPECT_TRUE(SameSnapshot(SnapshotOfFiles(newPair), FolderSnapshot(out)));
}

// A writer in another process that holds a temporary of finalName until Release(): in a PID
// namespace of its own where the machine allows (its PID there is 1), else a plain child.
class HeldTemporary
{
public:
    explicit HeldTemporary(const std::string& finalName)
    {
        if (pipe(m_ready) != 0 || pipe(m_release) != 0)
            return;
        std::fflush(stdout);
        m_pid = fork();
        if (m_pid != 0) {
            close(m_ready[1]);
            close(m_release[0]);
            char byte = 0;
            m_held = read(m_ready[0], &byte, 1) == 1;
            m_ownNamespace = byte == 'n';
            return;
        }
        close(m_release[1]);  // so that the writer reads an end when the test closes its own
        close(m_ready[0]);
        const bool ownNamespace = unshare(CLONE_NEWPID) == 0;
        const pid_t writer = ownNamespace ? fork() : 0;
        if (writer == 0) {
            safefiles::FileSet set;
            const bool made = !set.Add(finalName).empty();
            const char byte = made ? (ownNamespace ? 'n' : 'p') : 'x';
            if (write(m_ready[1], &byte, 1) == 1 && made)
                read(m_release[0], &m_ready[0], 1);  // until the test closes its end
            _exit(0);
        }
        waitpid(writer, nullptr, 0);
        _exit(0);
    }
    ~HeldTemporary() { Release(); }
    bool Held() const { return m_held; }
    bool OwnNamespace() const { return m_ownNamespace; }
    void Release()
    {
        if (m_pid <= 0)
            return;
        close(m_release[1]);
        close(m_ready[0]);
        waitpid(m_pid, nullptr, 0);
        m_pid = 0;
    }

private:
    int m_ready[2] = {-1, -1};
    int m_release[2] = {-1, -1};
    pid_t m_pid = 0;
    bool m_held = false;
    bool m_ownNamespace = false;
};

// Whether a temporary is stale is decided by its lock, not by a process id: a held temporary
// stays whatever PID its name shows, a temporary no process holds goes even when its name
// shows a live PID (this process's, as after PID reuse or in another namespace).
TEST_F(FileSetTest, ATemporaryIsStaleExactlyWhenNoProcessHoldsIt)
{
    HeldTemporary writer(O("o.img"));
    ASSERT_TRUE(writer.Held());
    std::cout << "the holding writer runs "
              << (writer.OwnNamespace() ? "in a PID namespace of its own" : "as a plain child")
              << "\n";
    const Files writersFiles = FolderSnapshot(out);
    ASSERT_EQ(writersFiles.size(), 2u);  // "." and the held temporary
    const std::string me = std::to_string(getpid());
    const Files staying = {
        {".p.part-" + me + "-3.img", "other"},   // another output
        {".o.part-" + me + "-3.hdr", "ending"},  // another ending: the header's own name
        {".o.part-x-3.img", "no pid"},           {"o.part-" + me + "-3.img", "not hidden"},
        {".o.img.keep-" + me + "-8", "earlier"},  // no record lists it: a user's copy, say
    };
    Put(staying);
    Put({{".o.part-" + me + "-7.img", "nobody holds it"}, {".o.part-1-9.img", "nobody holds it"}});
    {
        safefiles::FileSet set;
        ASSERT_FALSE(set.Add(O("o.img")).empty());
    }
    safefiles::ClearStaleTemporaries(O("o.img"));
    Files expected = writersFiles;
    for (const auto& [name, text] : staying)
        expected[name] = "file:" + text;
    EXPECT_TRUE(SameSnapshot(expected, FolderSnapshot(out)));
}

// A writer killed and not yet reaped (a zombie) holds nothing: a successful rerun clears its
// temporaries.
TEST_F(FileSetTest, AZombieWritersTemporariesAreClearedByASuccessfulRerun)
{
    Put(earlierPair);
    std::fflush(stdout);
    const pid_t zombie = fork();
    if (zombie == 0) {
        safefiles::FileSet set;
        testsupport::WriteBytes(set.Add(O("o.img")), std::string("half"));
        set.Add(O("o.hdr"));
        raise(SIGKILL);
    }
    ASSERT_GT(zombie, 0);
    siginfo_t info = {};
    ASSERT_EQ(waitid(P_PID, static_cast<id_t>(zombie), &info, WEXITED | WNOWAIT), 0);  // not reaped
    EXPECT_EQ(FolderSnapshot(out).size(), SnapshotOfFiles(earlierPair).size() + 2);
    EXPECT_TRUE(WriteNewPair());
    EXPECT_TRUE(SameSnapshot(SnapshotOfFiles(newPair), FolderSnapshot(out)));
    waitpid(zombie, nullptr, 0);
}

TEST_F(FileSetTest, AFileSizeLimitFailsTheWriteAndLeavesTheEarlierPair)
{
    Put(earlierPair);
    const testsupport::ChildEnd end = testsupport::RunInChild([&] {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit = {1000, 1000};
        setrlimit(RLIMIT_FSIZE, &limit);
        safefiles::FileSet set;
        const std::string image = set.Add(O("o.img"));
        const std::string header = set.Add(O("o.hdr"));
        const bool written = WriteClosed(image, std::string(4000, 'v')) &&
                             WriteClosed(header, std::string("new header"));
        return written && set.Commit() ? 0 : 1;
    });
    EXPECT_EQ(end.status, 1);
    EXPECT_TRUE(SameSnapshot(SnapshotOfFiles(earlierPair), FolderSnapshot(out)));
}

// A FIFO named as the output is refused at once (opening it could block for ever): nothing is
// made beside it and it stays what it was. A device is written in place, never replaced.
TEST_F(FileSetTest, FifosAreRefusedAndDevicesWrittenInPlace)
{
    ASSERT_EQ(mkfifo(O("fifo").c_str(), 0644), 0);
    ASSERT_EQ(symlink("fifo", O("to-fifo").c_str()), 0);
    const Files before = FolderSnapshot(out);
    const struct
    {
        std::string name;
        std::string kind;
    } cases[] = {{O("fifo"), "is a FIFO (named pipe), not a file"},
                 {O("to-fifo"), "is a FIFO (named pipe), not a file"}};
    for (const auto& c : cases) {
        safefiles::FileSet set;
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(set.Add(c.name), "");
        EXPECT_EQ(::testing::internal::GetCapturedStdout(),
                  "cannot open file " + c.name + " for output: " + c.name + " " + c.kind + "\n");
        EXPECT_EQ(safefiles::WhyNotWritableOutput(c.name), c.kind);
    }
    {
        safefiles::FileSet set;
        EXPECT_EQ(set.Add("/dev/null"), "/dev/null");
        EXPECT_TRUE(set.Commit());
    }
    EXPECT_EQ(safefiles::WhyNotWritableOutput("/dev/null"), "is a device, not a file");
    EXPECT_EQ(safefiles::WhyNotWritableOutput(O("missing")), "");
    EXPECT_EQ(safefiles::WhyNotWritableOutput(out), "is a folder, not a file");
    struct stat info = {};
    ASSERT_EQ(stat("/dev/null", &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));
    EXPECT_TRUE(SameSnapshot(before, FolderSnapshot(out)));
}

TEST_F(FileSetTest, ANameTooLongForItsTemporaryIsRefusedBeforeAnyFile)
{
    const std::string longest(234, 'n');
    EXPECT_EQ(safefiles::WhyNameTooLong(O(longest)), "");
    EXPECT_EQ(safefiles::WhyNameTooLong(longest), "");
    const std::string tooLong = std::string(235, 'n');
    EXPECT_EQ(safefiles::WhyNameTooLong(O(tooLong)),
              "the file name " + tooLong +
                  " has 235 characters; at most 234 leave room for the temporary name it is "
                  "written under");
    safefiles::FileSet set;
    EXPECT_EQ(set.Add(O(std::string(254, 'n') + ".img")), "");
    EXPECT_TRUE(SameSnapshot(SnapshotOfFiles({}), FolderSnapshot(out)));
}

// A path that holds itself but not its temporary name within the limit of a path is refused,
// counted as given and as resolved (a relative name resolves to a longer path).
TEST_F(FileSetTest, APathTooLongForItsTemporaryIsRefused)
{
    std::string deep = out;
    while (deep.size() + 101 < 4000)
        deep += "/" + std::string(100, 'd');
    std::filesystem::create_directories(deep);
    const std::string fits = deep + "/" + std::string(4074 - deep.size() - 1, 'f');
    EXPECT_EQ(fits.size(), 4074u);
    EXPECT_EQ(safefiles::WhyNameTooLong(fits), "");
    const std::string name = std::string(4075 - deep.size() - 1, 'f');
    EXPECT_EQ(safefiles::WhyNameTooLong(deep + "/" + name),
              "the path of the file " + name +
                  " has 4075 characters; at most 4074 leave room for the temporary name it is "
                  "written under within the 4095 characters of a path");
}

TEST_F(FileSetTest, SetsCommittedTogetherAppearOnlyWithTheirCommit)
{
    Put(earlierPair);
    {
        safefiles::CommitTogether together;
        EXPECT_TRUE(WriteNewPair());
        safefiles::FileSet other;
        ASSERT_TRUE(testsupport::WriteBytes(other.Add(O("g.3dm")), std::string("g")));
        EXPECT_TRUE(other.Commit());
        const Files pending = FolderSnapshot(out);
        EXPECT_EQ(pending.at("o.img"), "file:old image");
        EXPECT_EQ(pending.count("g.3dm"), 0u);
    }
    EXPECT_TRUE(SameSnapshot(SnapshotOfFiles(earlierPair),
                             FolderSnapshot(out)));  // never committed: all gone
    {
        safefiles::CommitTogether together;
        EXPECT_TRUE(WriteNewPair());
        safefiles::FileSet other;
        ASSERT_TRUE(testsupport::WriteBytes(other.Add(O("g.3dm")), std::string("g")));
        EXPECT_TRUE(other.Commit());
        // The last of the three renames fails: the new image goes back to the earlier one.
        safefiles::testing::SetCommitStepHook([](int step) { return step != 4; });
        EXPECT_FALSE(together.Commit());
    }
    EXPECT_TRUE(SameSnapshot(SnapshotOfFiles(earlierPair), FolderSnapshot(out)));
    safefiles::testing::SetCommitStepHook(nullptr);
    {
        safefiles::CommitTogether together;
        EXPECT_TRUE(WriteNewPair());
        EXPECT_TRUE(together.Commit());
    }
    EXPECT_TRUE(SameSnapshot(SnapshotOfFiles(newPair), FolderSnapshot(out)));
}

// Where an earlier file cannot be put back after a failed commit (links and renames failing),
// it is never removed: the message names where it is kept, and the next run into the names
// puts the earlier pair back from the commit record. Each run is a process of its own, as in
// use.
TEST_F(FileSetTest, AnEarlierFileThatCannotBePutBackIsKeptAndReturnsWithTheNextRun)
{
    Put(earlierPair);
    const testsupport::ChildEnd failed = testsupport::RunInChild(
        [&] {
            bool failing = false;
            safefiles::testing::SetFileCallHook([&](const std::string& call, const std::string&) {
                return call != "link" && !(failing && call == "rename");
            });
            safefiles::testing::SetCommitStepHook([&](int step) {
                failing = step == 3;  // the header's rename fails, and every rename after it
                return !failing;
            });
            return WriteNewPair() ? 0 : 1;
        },
        60, true);
    EXPECT_EQ(failed.status, 1);
    const Files left = FolderSnapshot(out);
    EXPECT_EQ(left.at("o.img"), "file:new image");  // could not be put back
    EXPECT_EQ(left.count("o.hdr"), 0u);             // moved aside, could not be put back
    size_t keptWhole = 0;
    for (const auto& [name, description] : left)
        if (name.find(".keep-") != std::string::npos) {
            keptWhole += description == "file:old image" || description == "file:old header";
            EXPECT_NE(failed.output.find("it is kept as " + O(name)), std::string::npos)
                << failed.output;
        }
    EXPECT_EQ(keptWhole, 2u) << "the earlier content is kept";
    EXPECT_NE(failed.output.find("the earlier " + O("o.img") + " could not be put back"),
              std::string::npos)
        << failed.output;

    const testsupport::ChildEnd rerun = testsupport::RunInChild([&] {
        safefiles::ClearStaleTemporaries(O("o.img"));
        return 0;
    });
    EXPECT_EQ(rerun.status, 0);
    EXPECT_TRUE(SameSnapshot(SnapshotOfFiles(earlierPair), FolderSnapshot(out)));
}

// A run killed while it put its pair in place, then a new file of the user's under one of the
// names, then a run into the same names that fails: the user's new file stays, the killed
// run's kept copy of the earlier file stays beside it with a message naming it, and the other
// name has its earlier file.
TEST_F(FileSetTest, AKeptCopyNeverReturnsOverAFileWrittenSince)
{
    Put(earlierPair);
    const testsupport::ChildEnd killed = testsupport::RunInChild([&] {
        safefiles::testing::SetCommitStepHook([](int at) {
            if (at == 3)  // the new image is in place, the header not yet
                raise(SIGKILL);
            return true;
        });
        return WriteNewPair() ? 0 : 1;
    });
    ASSERT_EQ(killed.signal, SIGKILL);
    ASSERT_EQ(testsupport::ReadText(O("o.img")), "new image");
    Put({{"o.img", "the user's new image"}});  // rewritten in place, as an editor may

    const testsupport::ChildEnd failed = testsupport::RunInChild(
        [&] {
            safefiles::testing::SetCommitStepHook([](int step) { return step != 3; });
            return WriteNewPair() ? 0 : 1;
        },
        60, true);
    EXPECT_EQ(failed.status, 1);
    const Files left = FolderSnapshot(out);
    EXPECT_EQ(left.at("o.img"), "file:the user's new image");
    EXPECT_EQ(left.at("o.hdr"), "file:old header");
    EXPECT_EQ(left.at("x"), "file:other");
    std::string kept;
    for (const auto& [name, description] : left)
        if (name.rfind(".o.img.keep-", 0) == 0 && description == "file:old image")
            kept = name;
    ASSERT_NE(kept, "") << "the earlier image is kept";
    EXPECT_NE(
        failed.output.find("the earlier " + O("o.img") + " of an interrupted run is kept as " +
                           O(kept) + ": a file written since is in its place"),
        std::string::npos)
        << failed.output;
    for (const auto& [name, description] : left)
        EXPECT_EQ(name.find(".part-"), std::string::npos) << name;
}

// Every byte of a member goes through the descriptor held since its temporary was made, the
// plain way and through a duplicate of it (as a gzip stream does): a file, a link or a FIFO put
// in the temporary's place meanwhile gets nothing (no hang on the FIFO), the commit refuses the
// set, and the earlier file stays. The planted file is not the run's to remove.
TEST_F(FileSetTest, AMemberIsWrittenOnlyThroughItsHeldFile)
{
    const std::string outside = scratch.File("outside.txt");
    for (const Planted kind : {Planted::File, Planted::Link, Planted::Fifo}) {
        for (const bool throughDuplicate : {false, true}) {
            SCOPED_TRACE(PlantedDescription(kind, outside) + (throughDuplicate ? " dup" : ""));
            ASSERT_TRUE(testsupport::WriteBytes(outside, std::string("outside")));
            Put({{"o.img", "earlier"}});
            const testsupport::ChildEnd end = testsupport::RunInChild(
                [&] {
                    safefiles::testing::SetMemberOpenedHook(
                        [&](const std::string& temporary) { Plant(temporary, kind, outside); });
                    safefiles::FileSet set;
                    const bool written = safefiles::WriteMember(set, O("o.img"), [&](FILE* f) {
                        if (!throughDuplicate)
                            return std::fputs("new", f) >= 0;
                        const int fd = fcntl(fileno(f), F_DUPFD_CLOEXEC, 0);
                        const bool all = fd >= 0 && write(fd, "new", 3) == 3;
                        return close(fd) == 0 && all;
                    });
                    return written && !set.Commit() ? 1 : 3;
                },
                20, true);
            ExpectPlantedRefused(end, "o.img", {{"o.img", "earlier"}}, kind, outside);
        }
    }
}

// Before each rename of the commit the temporary's name must lead to the held file, and after
// it the final name: a file, link or FIFO put in either place meanwhile never stands as an
// output. Nothing more is renamed, the earlier pair is back whole, and the line names the file.
TEST_F(FileSetTest, EachRenameOfTheCommitIsCheckedBeforeAndAfter)
{
    const std::string outside = scratch.File("outside.txt");
    struct Case
    {
        const char* call;  // the call of the commit at which the name is replaced
        const char* name;  // the final name whose file is replaced
    };
    const Case cases[] = {
        {"rename", "o.img"}, {"rename", "o.hdr"}, {"renamed", "o.img"}, {"renamed", "o.hdr"}};
    for (const Case& c : cases) {
        for (const Planted kind : {Planted::File, Planted::Link, Planted::Fifo}) {
            SCOPED_TRACE(std::string(c.call) + " " + c.name + " " +
                         PlantedDescription(kind, outside));
            ASSERT_TRUE(testsupport::WriteBytes(outside, std::string("outside")));
            Put(earlierPair);
            const std::string ending = safefiles::Split(c.name).ending;
            safefiles::testing::SetFileCallHook(
                [&](const std::string& call, const std::string& path) {
                    if (call == c.call && safefiles::Split(path).name == c.name)
                        Plant(call == std::string("rename") ? TemporaryIn(out, "o", ending) : path,
                              kind, outside);
                    return true;
                });
            const testsupport::ChildEnd end = testsupport::RunInChild(
                [&] { return WriteNewPair() ? 0 : 1; }, testsupport::kPatienceSeconds, true);
            safefiles::testing::SetFileCallHook(nullptr);
            ExpectPlantedRefused(end, c.name, earlierPair, kind, outside);
        }
    }
}

// An output name that is a symbolic link is written where the link points: the link stays,
// its target gets the new content with the earlier file's permission bits.
TEST_F(FileSetTest, AnOutputThatIsALinkIsWrittenWhereItPoints)
{
    const std::string study = scratch.Sub("study");
    ASSERT_TRUE(testsupport::WriteBytes(study + "/labels.img", std::string("old labels")));
    ASSERT_EQ(chmod((study + "/labels.img").c_str(), 0640), 0);
    ASSERT_EQ(symlink("../study/labels.img", O("o.img").c_str()), 0);
    ASSERT_EQ(symlink(study.c_str(), O("folder").c_str()), 0);
    ASSERT_EQ(symlink("missing.img", O("dangling.img").c_str()), 0);
    safefiles::FileSet set;
    ASSERT_TRUE(testsupport::WriteBytes(set.Add(O("o.img")), std::string("new labels")));
    ASSERT_TRUE(testsupport::WriteBytes(set.Add(O("folder/g.img")), std::string("g")));
    ASSERT_TRUE(testsupport::WriteBytes(set.Add(O("dangling.img")), std::string("d")));
    ASSERT_TRUE(set.Commit());
    EXPECT_TRUE(SameSnapshot({{".", "dir"},
                              {"o.img", "link:../study/labels.img"},
                              {"folder", "link:" + study},
                              {"dangling.img", "link:missing.img"},
                              {"missing.img", "file:d"}},
                             FolderSnapshot(out)));
    EXPECT_TRUE(SameSnapshot(SnapshotOfFiles({{"labels.img", "new labels"}, {"g.img", "g"}}),
                             FolderSnapshot(study)));
    struct stat info = {};
    ASSERT_EQ(stat((study + "/labels.img").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

// The earlier file's permission bits stay on its replacement; a new file gets the usual ones.
TEST_F(FileSetTest, TheEarlierFilesPermissionBitsAreKept)
{
    Put({{"o.img", "old image"}});
    ASSERT_EQ(chmod(O("o.img").c_str(), 0604), 0);
    EXPECT_TRUE(WriteNewPair());
    struct stat image = {}, header = {};
    ASSERT_EQ(stat(O("o.img").c_str(), &image), 0);
    ASSERT_EQ(stat(O("o.hdr").c_str(), &header), 0);
    EXPECT_EQ(image.st_mode & 07777, 0604u);
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(header.st_mode & 07777, 0666u & ~mask);
}

// A CommitTogether inside another hands its files to the outer one: nothing appears before the
// outer commit, and an outer one that never commits removes them all.
TEST_F(FileSetTest, ANestedCommitTogetherWaitsForTheOuterOne)
{
    Put(earlierPair);
    for (const bool outerCommits : {false, true}) {
        {
            safefiles::CommitTogether outer;
            {
                safefiles::CommitTogether inner;
                EXPECT_TRUE(WriteNewPair());
                EXPECT_TRUE(inner.Commit());
            }
            const Files pending = FolderSnapshot(out);
            EXPECT_EQ(pending.at("o.img"), "file:old image");
            EXPECT_EQ(pending.at("o.hdr"), "file:old header");
            if (outerCommits) {
                EXPECT_TRUE(outer.Commit());
            }
        }
        EXPECT_TRUE(SameSnapshot(SnapshotOfFiles(outerCommits ? newPair : earlierPair),
                                 FolderSnapshot(out)));
    }
}

}  // namespace

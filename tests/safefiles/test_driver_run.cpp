// The marks of writes outside a driver's run: a writer below the process that holds a driver's
// lock of a name (its module, in a session of its own too) leaves none; a writer outside that
// process's tree, or one that cannot tell who holds the lock, leaves one naming its file; none
// waits on the driver's lock.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "safefiles/DriverRun.h"
#include "safefiles/NameLock.h"
#include "safefiles/NameShapes.h"
#include "safefiles/WriteFile.h"
#include "tests/support/DriverLockHolder.h"
#include "tests/support/FileBytes.h"
#include "tests/support/FolderSnapshot.h"
#include "tests/support/RunProgram.h"
#include "tests/support/ScratchDir.h"

namespace fs = std::filesystem;

namespace {

const std::string kText = "the writer's bytes";

// Who writes the final name, and what holds the driver's lock of it meanwhile.
enum class Writer {
    ChildOfDriver,    // a process the driver started
    NewSessionBelow,  // a grandchild of the driver, in a session of its own
    Sibling,          // a process outside the driver's tree (started before the driver)
    NoLockTable,      // a child of the driver that cannot read the lock table
    NoDriver,         // no lock file: no driver runs on the name
    StaleDriverLock,  // a lock file no process holds (a killed driver's)
};

struct MarkCase
{
    const char* name;
    Writer writer;
    bool marks;
};

std::ostream& operator<<(std::ostream& out, const MarkCase& c)
{
    return out << c.name;
}

// Writes final as a program does (safefiles/WriteFile.h); the exit status of a writer process.
int WriteAsAProgram(const std::string& final)
{
    return safefiles::WriteFile(final,
                                [](std::FILE* out) {
                                    return std::fwrite(kText.data(), 1, kText.size(), out) ==
                                           kText.size();
                                })
               ? 0
               : 1;
}

// Forks a writer of final; in a session of its own below an intermediate process when asked
// (the intermediate waits for it, as a wrapper does). With a goFd, it writes once a byte comes.
pid_t StartWriter(const std::string& final, bool newSessionBelow, bool noLockTable, int goFd = -1)
{
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    if (goFd >= 0)
        testsupport::AwaitByte(goFd);
    if (noLockTable)
        safefiles::testing::SetLocksTable("/nonexistent/locks");
    if (!newSessionBelow)
        _exit(WriteAsAProgram(final));
    const pid_t below = fork();
    if (below == 0) {
        setsid();
        _exit(WriteAsAProgram(final));
    }
    _exit(testsupport::WaitBounded(below).status);
}

// The marks beside final's driver's lock.
std::vector<std::string> MarksIn(const std::string& folder)
{
    std::vector<std::string> marks;
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::string final;
        if (safefiles::IsOutsideMark(entry.path().filename().string(), final))
            marks.push_back(entry.path().string());
    }
    return marks;
}

class DriverRunMarks : public ::testing::TestWithParam<MarkCase>
{};

}  // namespace

// A driver process holds its lock of o.img (or, for the last cases, none holds it) while a
// writer puts o.img in place: the writer ends without waiting, its file is in place, and a mark
// naming that file is left exactly when the writer is outside the driver's tree or cannot tell.
TEST_P(DriverRunMarks, MarkedExactlyOutsideTheDriversTree)
{
    const MarkCase& c = GetParam();
    testsupport::ScratchDir scratch;
    ASSERT_TRUE(scratch.Ok());
    const std::string out = fs::canonical(scratch.Sub("out")).string();
    const std::string final = out + "/o.img";
    const std::string locked = safefiles::DriverLockedNameOf(final);
    testsupport::Pipe go;
    // The sibling, started before the driver, writes once the driver holds its lock.
    const pid_t sibling =
        c.writer == Writer::Sibling ? StartWriter(final, false, false, go.ends[0]) : -1;
    if (c.writer == Writer::StaleDriverLock) {
        ASSERT_TRUE(testsupport::WriteBytes(safefiles::LockFileOf(locked), std::string()));
    }
    if (c.writer == Writer::NoDriver || c.writer == Writer::StaleDriverLock) {
        EXPECT_EQ(testsupport::WaitBounded(StartWriter(final, false, false)).status, 0);
    } else {
        // The driver's own writers end while it holds its lock: its status is theirs.
        testsupport::DriverLockHolder driver(final, [&c, &final] {
            if (c.writer == Writer::Sibling)
                return 0;
            return testsupport::WaitBounded(StartWriter(final, c.writer == Writer::NewSessionBelow,
                                                        c.writer == Writer::NoLockTable))
                .status;
        });
        driver.AwaitReady();
        testsupport::SendByte(go.ends[1]);
        if (sibling > 0) {
            EXPECT_EQ(testsupport::WaitBounded(sibling).status, 0);
        }
        EXPECT_EQ(driver.End(), 0);
    }

    EXPECT_EQ(testsupport::ReadText(final), kText);
    const std::vector<std::string> marks = MarksIn(out);
    EXPECT_EQ(marks.size(), c.marks ? 1u : 0u);
    EXPECT_EQ(safefiles::MarkedOutsideDriverRun(final), c.marks);
    for (const std::string& mark : marks) {
        struct stat info = {};
        ASSERT_EQ(stat(mark.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0644u);
        EXPECT_TRUE(safefiles::IsHiddenNameOf(mark, locked, safefiles::HiddenKind::OtherWrite));
        EXPECT_NE(safefiles::MachineryShapeOf(mark).what, "");
    }
    // A file put at the name since is not the marked one.
    ASSERT_TRUE(testsupport::WriteBytes(out + "/new", std::string("another file")));
    fs::rename(out + "/new", final);
    EXPECT_FALSE(safefiles::MarkedOutsideDriverRun(final));
    safefiles::RemoveOutsideMarks({final});
    std::map<std::string, std::string> left = {{"o.img", "another file"}};
    if (c.writer == Writer::StaleDriverLock)
        left[".o.img.runvane.lock"] = "";
    EXPECT_TRUE(testsupport::SameSnapshot(testsupport::SnapshotOfFiles(left),
                                          testsupport::FolderSnapshot(out)));
}

INSTANTIATE_TEST_SUITE_P(
    Writers, DriverRunMarks,
    ::testing::Values(MarkCase{"ChildOfDriver", Writer::ChildOfDriver, false},
                      MarkCase{"NewSessionBelow", Writer::NewSessionBelow, false},
                      MarkCase{"Sibling", Writer::Sibling, true},
                      MarkCase{"NoLockTable", Writer::NoLockTable, true},
                      MarkCase{"NoDriver", Writer::NoDriver, false},
                      MarkCase{"StaleDriverLock", Writer::StaleDriverLock, false}),
    [](const ::testing::TestParamInfo<MarkCase>& param) { return param.param.name; });

// A driver's lock held by an ancestor (a driver started through its module) is told from one a
// process outside the tree holds, and from none: a driver below would wait for the first for
// ever.
TEST(DriverLockHeldAbove, OnlyByAnAncestor)
{
    testsupport::ScratchDir scratch;
    ASSERT_TRUE(scratch.Ok());
    const std::string final = fs::canonical(scratch.Sub("out")).string() + "/o.img";
    EXPECT_FALSE(safefiles::DriverLockHeldAbove(final));
    // Below the holder: exit status 0 when it sees the lock held above it.
    testsupport::DriverLockHolder above(final, [&final] {
        std::fflush(stdout);
        const pid_t below = fork();
        if (below == 0)
            _exit(safefiles::DriverLockHeldAbove(final) ? 0 : 1);
        return testsupport::WaitBounded(below).status;
    });
    above.AwaitReady();
    // The holder's parent: the lock is held, but not above it.
    EXPECT_FALSE(safefiles::DriverLockHeldAbove(final));
    EXPECT_EQ(above.End(), 0);
}

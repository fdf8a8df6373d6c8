// Path identity: resolved paths, one file under two names, a path inside a folder, file kinds.
#include "safefiles/PathIdentity.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/support/FileBytes.h"
#include "tests/support/RunProgram.h"
#include "tests/support/ScratchDir.h"

namespace fs = std::filesystem;
using safefiles::FileKind;

namespace {

class PathIdentityTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(scratch.Ok());
        dir = fs::canonical(scratch.Path()).string();
        fs::create_directories(dir + "/a/b");
        fs::create_directories(dir + "/other");
        ASSERT_TRUE(testsupport::WriteBytes(dir + "/a/file", std::string("x")));
        ASSERT_TRUE(testsupport::WriteBytes(dir + "/a/second", std::string("x")));
        fs::create_symlink(dir + "/a/file", dir + "/link");
        fs::create_directory_symlink(dir + "/a", dir + "/alink");
        fs::create_hard_link(dir + "/a/file", dir + "/other/hard");
    }
    std::string P(const std::string& name) const { return dir + "/" + name; }

    testsupport::ScratchDir scratch;
    std::string dir;
};

TEST_F(PathIdentityTest, ResolvedPathFoldsDotsLinksAndTrailingSlashes)
{
    EXPECT_EQ(safefiles::ResolvedPath(P("a/b/../file")), fs::path(P("a/file")));
    EXPECT_EQ(safefiles::ResolvedPath(P("a/./b/")), fs::path(P("a/b")));
    EXPECT_EQ(safefiles::ResolvedPath(P("alink/file")), fs::path(P("a/file")));
    EXPECT_EQ(safefiles::ResolvedPath(P("alink/missing/x")), fs::path(P("a/missing/x")));
    const std::string cwd = fs::current_path().string();
    fs::current_path(dir);
    EXPECT_EQ(safefiles::ResolvedPath("a/b/.."), fs::path(P("a")));
    fs::current_path(cwd);
}

TEST_F(PathIdentityTest, SameFileTable)
{
    struct Case
    {
        const char* a;
        const char* b;
        bool same;
    };
    const Case cases[] = {
        {"a/file", "a/file", true},
        {"a/file", "a/b/../file", true},
        {"a/file", "link", true},        // symbolic link
        {"a/file", "other/hard", true},  // hard link
        {"a/file", "alink/file", true},  // through a linked folder
        {"a", "alink/", true},           // trailing slash
        {"a/file", "a/second", false},   // equal contents, two files
        {"a/missing", "a/b/../missing", true},
        {"a/missing", "a/other-missing", false},
        {"a/missing", "alink/missing", true},
        {"a", "a/b", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(safefiles::SameFile(P(c.a), P(c.b)), c.same) << c.a << " / " << c.b;
        EXPECT_EQ(safefiles::SameFile(P(c.b), P(c.a)), c.same) << c.b << " / " << c.a;
    }
}

TEST_F(PathIdentityTest, SameOrInsideTable)
{
    struct Case
    {
        const char* path;
        const char* folder;
        bool inside;
    };
    const Case cases[] = {
        {"a", "a", true},         {"a/", "a", true},
        {"a/b", "a", true},       {"a/b/new/deeper", "a", true},  // missing parts
        {"alink/b", "a", true},                                   // through a link to the folder
        {"a/b", "alink", true},                                   // the folder named through a link
        {"a/b/..", "a/b", false}, {"other", "a", false},
        {"ab", "a", false},  // a name that only starts like the folder
        {"a", "a/b", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(safefiles::IsSameOrInside(P(c.path), P(c.folder)), c.inside)
            << c.path << " in " << c.folder;
}

TEST_F(PathIdentityTest, KindsAndRefusalsOfNonRegularFiles)
{
    ASSERT_EQ(mkfifo(P("fifo").c_str(), 0644), 0);
    fs::create_symlink(P("fifo"), P("fifolink"));
    struct Case
    {
        std::string path;
        FileKind kind;
        std::string why;
    };
    const Case cases[] = {
        {P("a/file"), FileKind::Regular, ""},
        {P("link"), FileKind::Regular, ""},
        {P("a"), FileKind::Folder, "is a folder, not a file"},
        {P("fifo"), FileKind::Other, "is a FIFO (named pipe), not a file"},
        {P("fifolink"), FileKind::Other, "is a FIFO (named pipe), not a file"},
        {"/dev/null", FileKind::Other, "is a device, not a file"},
        {P("missing"), FileKind::Missing, "does not exist"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(safefiles::KindOf(c.path), c.kind) << c.path;
        EXPECT_EQ(safefiles::WhyNotRegularFile(c.path), c.why) << c.path;
    }
}

// A file rewritten in place, same size, its times then set back as `touch -r` does: only the
// change time tells; a file left alone keeps its state, a missing one equals a missing one.
TEST_F(PathIdentityTest, FileStateSeesARewriteWhoseTimesWereSetBack)
{
    const std::string file = P("a/second");
    const safefiles::FileState before = safefiles::FileState::Of(file);
    EXPECT_EQ(safefiles::FileState::Of(file), before);
    EXPECT_EQ(safefiles::FileState::Of(P("missing")), safefiles::FileState::Of(P("gone")));

    struct stat times = {};
    ASSERT_EQ(stat(file.c_str(), &times), 0);
    // Within the clock's resolution the rewrite keeps the earlier change time; it is made again
    // until it has one of its own.
    EXPECT_TRUE(testsupport::WaitUntil(
        [&] { return testsupport::RewrittenTimesSetBack(file, "y", times); }));

    const safefiles::FileState after = safefiles::FileState::Of(file);
    EXPECT_EQ(after.inode, before.inode);
    EXPECT_EQ(after.size, before.size);
    EXPECT_EQ(after.modified.tv_nsec, before.modified.tv_nsec);
    EXPECT_NE(after, before);
}

}  // namespace

// Tests of the checks of the command line's directories.
#include "runvane/RunDirectories.h"

#include "RunvaneTestSupport.h"

#include <unistd.h>

#include <filesystem>

namespace fs = std::filesystem;
using runvane_test::TempDir;

// The check resolves symlinks and "." and ".." parts. A name that does not exist yet, such as
// "test/not-yet/deeper", is judged by its existing part. Whole path components are compared, so
// "test-2" and "tes" are not inside "test".
TEST(RunDirectories, SameOrInsideTable)
{
    TempDir root;
    fs::create_directories(root / "test/sub");
    fs::create_directories(root / "test-2");
    fs::create_directories(root / "other");
    fs::create_directory_symlink(root / "test", root / "link");
    // The relative target "../test/sub" is resolved from the link's own folder, root/other.
    fs::create_directory_symlink("../test/sub", root / "other/into-sub");

    struct Case
    {
        std::string dir;
        bool expected;
    };
    const Case cases[] = {
        {root / "test", true},
        {root / "test/", true},
        {root / "test/.", true},
        {root / "test/sub", true},
        {root / "test/sub/../", true},
        {root / "test/not-yet/deeper", true},
        {root / "link", true},
        {root / "link/sub", true},
        {root / "other/into-sub", true},
        {root / "other/into-sub/../..", false},  // the parent of the link's target: root
        {root / "test-2", false},
        {root / "tes", false},
        {root / "other", false},
        {root / "test/../other", false},
        {root.path(), false},
        {"/", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsSameOrInsideDirectory(c.dir, root / "test"), c.expected) << c.dir;
    // The base given by another name is the same directory.
    EXPECT_TRUE(IsSameOrInsideDirectory(root / "test/sub", root / "link"));
    // Every directory is inside "/", since all resolved paths start there.
    EXPECT_TRUE(IsSameOrInsideDirectory(root / "other", "/"));
}

// The working directory is changed for the whole process, so it is restored at the end. Otherwise
// later tests in the same binary would run from root/test.
TEST(RunDirectories, RelativeNamesAreResolvedFromTheCurrentDirectory)
{
    TempDir root;
    fs::create_directories(root / "test/sub");
    const fs::path previous = fs::current_path();
    ASSERT_EQ(chdir((root / "test").c_str()), 0);
    EXPECT_TRUE(IsSameOrInsideDirectory(".", root / "test"));
    EXPECT_TRUE(IsSameOrInsideDirectory("sub", root / "test"));
    EXPECT_TRUE(IsSameOrInsideDirectory("new", root / "test"));
    EXPECT_FALSE(IsSameOrInsideDirectory("..", root / "test"));
    EXPECT_FALSE(IsSameOrInsideDirectory("../x", root / "test"));
    ASSERT_EQ(chdir(previous.c_str()), 0);
}

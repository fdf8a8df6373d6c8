// File access probes on files with chosen types, owners and modes, and the Analyze suffix rule.
#include "tests/registration/RglTestSupport.h"

#include <sys/stat.h>
#include <unistd.h>

namespace {

using rgltest::TempDir;

// Used in chown, so a file gets an owner other than this process.
constexpr uid_t kStranger = 54321;  // a user id that is not this process's

// Writes three bytes, then sets the mode with chmod so the exact bits apply whatever the umask.
void make_file(const std::string& path, mode_t mode)
{
    rgltest::write_file(path, {1, 2, 3});
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
}

// A group id this process belongs to (as a supplementary group), or -1.
long member_group()
{
    gid_t groups[256];
    // If the call fails or the process has no supplementary groups, count is -1 or 0 and the
    // function returns -1.
    const int count = getgroups(256, groups);
    return count > 0 ? static_cast<long>(groups[0]) : -1;
}

// A group id this process does not belong to.
gid_t foreign_group()
{
    gid_t groups[256];
    const int count = getgroups(256, groups);
    // Counts up from 54321 and returns the first id not in the list. If getgroups fails, count is
    // -1 and 54321 is returned at once.
    for (gid_t candidate = 54321;; ++candidate) {
        bool member = false;
        for (int i = 0; i < count; ++i)
            member = member || groups[i] == candidate;
        if (!member)
            return candidate;
    }
}

TEST(ClipSuffix, RemovesOnlyAnalyzeSuffixesOfTheLastComponent)
{
    // Only a lowercase .img or .hdr, optionally followed by .gz, is removed, and only once, from
    // the last component. A name made of nothing but a suffix, a bare .gz or .nii, and any
    // directory part are left as they are.
    const std::pair<const char*, const char*> cases[] = {
        {"brain", "brain"},
        {"brain.img", "brain"},
        {"brain.hdr", "brain"},
        {"brain.img.gz", "brain"},
        {"brain.hdr.gz", "brain"},
        {"brain.gz", "brain.gz"},
        {"brain.nii", "brain.nii"},
        {"brain.nii.gz", "brain.nii.gz"},
        {"x.IMG", "x.IMG"},
        {"x.img.bak", "x.img.bak"},
        {".img", ".img"},
        {".img.gz", ".img.gz"},
        {".gz", ".gz"},
        {"dir/.hdr", "dir/.hdr"},
        {"a.b/c", "a.b/c"},
        {"a.img/c", "a.img/c"},
        {"d.x/brain.img", "d.x/brain"},
        {"a.b.img", "a.b"},
        {"a.img.img", "a.img"},
        {"", ""},
    };
    for (const auto& c : cases) {
        std::string name = c.first;
        // RGL_clip_suffix edits a writable char buffer in place, so the std::string is copied into
        // a terminated vector first.
        std::vector<char> buffer(name.begin(), name.end());
        buffer.push_back('\0');
        RGL_clip_suffix(buffer.data());
        EXPECT_STREQ(buffer.data(), c.second) << c.first;
    }
}

// Mode bits decide for every user, the superuser included: owner bits for the owner only.
TEST(Probes, OwnerBitsDecideForTheOwner)
{
    TempDir dir;
    struct Case
    {
        mode_t mode;
        RGL_Error read;
        RGL_Error write;
    };
    // Only the owner bits count for the owner. 0044 and 0022 are refused even though the group and
    // other bits allow access.
    const Case cases[] = {
        {0400, 0, RGL_OWNER_CANT_WRITE_ERROR},
        {0200, RGL_OWNER_CANT_READ_ERROR, 0},
        {0044, RGL_OWNER_CANT_READ_ERROR, RGL_OWNER_CANT_WRITE_ERROR},
        {0022, RGL_OWNER_CANT_READ_ERROR, RGL_OWNER_CANT_WRITE_ERROR},
        {0600, 0, 0},
        {0000, RGL_OWNER_CANT_READ_ERROR, RGL_OWNER_CANT_WRITE_ERROR},
    };
    for (const Case& c : cases) {
        const std::string path = dir.file("owned");
        make_file(path, c.mode);
        EXPECT_EQ(RGL_fprobr(path.c_str()), c.read) << std::oct << c.mode;
        EXPECT_EQ(RGL_fprobw(path.c_str(), 1), c.write) << std::oct << c.mode;
        // Without overwrite permission, an existing file is refused whatever its mode.
        EXPECT_EQ(RGL_fprobw(path.c_str(), 0), RGL_NO_PERMISSION_WRITE_ERROR) << std::oct << c.mode;
        // The file is removed before the next case because a file left at 0400 or 0000 could not
        // be rewritten by make_file.
        ASSERT_EQ(unlink(path.c_str()), 0);
    }
}

TEST(Probes, GroupAndOtherBitsDecideForOthersFiles)
{
    // Giving a file to another user needs the superuser, so the test is skipped otherwise.
    if (geteuid() != 0)
        GTEST_SKIP() << "giving a file to another owner needs the superuser";
    TempDir dir;
    const long group = member_group();
    struct Case
    {
        bool member;
        mode_t mode;
        RGL_Error read;
        RGL_Error write;
    };
    // For a member of the file's group only the group bits decide, so 0406 is refused despite its
    // owner and other bits. For anyone else only the other bits decide, so 0660 is refused.
    const Case cases[] = {
        {true, 0040, 0, RGL_GROUP_CANT_WRITE_ERROR},
        {true, 0020, RGL_GROUP_CANT_READ_ERROR, 0},
        {true, 0406, RGL_GROUP_CANT_READ_ERROR, RGL_GROUP_CANT_WRITE_ERROR},
        {false, 0004, 0, RGL_WORLD_CANT_WRITE_ERROR},
        {false, 0002, RGL_WORLD_CANT_READ_ERROR, 0},
        {false, 0660, RGL_WORLD_CANT_READ_ERROR, RGL_WORLD_CANT_WRITE_ERROR},
    };
    for (const Case& c : cases) {
        // Without a supplementary group there is nothing to give the file to for the member cases.
        if (c.member && group < 0)
            continue;  // no supplementary group to match
        const std::string path = dir.file("theirs");
        make_file(path, c.mode);
        const gid_t gid = c.member ? static_cast<gid_t>(group) : foreign_group();
        ASSERT_EQ(chown(path.c_str(), kStranger, gid), 0);
        EXPECT_EQ(RGL_fprobr(path.c_str()), c.read) << std::oct << c.mode;
        EXPECT_EQ(RGL_fprobw(path.c_str(), 1), c.write) << std::oct << c.mode;
        ASSERT_EQ(unlink(path.c_str()), 0);
    }
}

TEST(Probes, FileTypesAndMissingPaths)
{
    TempDir dir;
    make_file(dir.file("file"), 0644);
    ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0644), 0);
    ASSERT_EQ(symlink("nowhere", dir.file("dangling").c_str()), 0);
    ASSERT_EQ(symlink("file", dir.file("good_link").c_str()), 0);
    ASSERT_EQ(symlink("loop_b", dir.file("loop_a").c_str()), 0);
    ASSERT_EQ(symlink("loop_a", dir.file("loop_b").c_str()), 0);
    const std::string long_name = dir.file(std::string(300, 'n'));

    struct Case
    {
        std::string path;
        RGL_Error read;
        RGL_Error write_ow;
        RGL_Error write_new;  // without ow
    };
    // Directories, FIFOs and devices are refused as atypical files. A path under a regular file is
    // invalid, a symlink loop ends in the link error, and a 300-character component is too long. A
    // missing file can be created with or without overwrite.
    const Case cases[] = {
        {dir.file("file"), 0, 0, RGL_NO_PERMISSION_WRITE_ERROR},
        {dir.file("good_link"), 0, 0, RGL_NO_PERMISSION_WRITE_ERROR},
        {dir.file("sub"), RGL_ATYPICAL_FILE_READ_ERROR, RGL_ATYPICAL_FILE_WRITE_ERROR,
         RGL_NO_PERMISSION_WRITE_ERROR},
        {dir.file("fifo"), RGL_ATYPICAL_FILE_READ_ERROR, RGL_ATYPICAL_FILE_WRITE_ERROR,
         RGL_NO_PERMISSION_WRITE_ERROR},
        {"/dev/null", RGL_ATYPICAL_FILE_READ_ERROR, RGL_ATYPICAL_FILE_WRITE_ERROR,
         RGL_NO_PERMISSION_WRITE_ERROR},
        // a dangling link: its own mode (all bits) passes the write test
        {dir.file("dangling"), RGL_BAD_LINK_READ_ERROR, 0, RGL_NO_PERMISSION_WRITE_ERROR},
        {dir.file("missing"), RGL_NO_FILE_READ_ERROR, 0, 0},
        {dir.file("nodir/x"), RGL_NO_FILE_READ_ERROR, RGL_NO_DIRECTORY_WRITE_ERROR,
         RGL_NO_DIRECTORY_WRITE_ERROR},
        {dir.file("file/x"), RGL_INVALID_PATH_READ_ERROR, RGL_INVALID_PATH_WRITE_ERROR,
         RGL_INVALID_PATH_WRITE_ERROR},
        {dir.file("loop_a/x"), RGL_ACCESS_LINKS_READ_ERROR, RGL_ACCESS_LINKS_WRITE_ERROR,
         RGL_ACCESS_LINKS_WRITE_ERROR},
        {long_name, RGL_NAME_TOO_LONG_READ_ERROR, RGL_NAME_TOO_LONG_WRITE_ERROR,
         RGL_NAME_TOO_LONG_WRITE_ERROR},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RGL_fprobr(c.path.c_str()), c.read) << c.path;
        EXPECT_EQ(RGL_fprobw(c.path.c_str(), 1), c.write_ow) << c.path;
        EXPECT_EQ(RGL_fprobw(c.path.c_str(), 0), c.write_new) << c.path;
    }
}

TEST(Probes, NewFileNeedsAWritableDirectory)
{
    TempDir dir;
    ASSERT_EQ(mkdir(dir.file("closed").c_str(), 0555), 0);
    // A new file in a directory without write permission gets the owner's write error.
    EXPECT_EQ(RGL_fprobw(dir.file("closed/new").c_str(), 0), RGL_OWNER_CANT_WRITE_ERROR);
    ASSERT_EQ(mkdir(dir.file("open").c_str(), 0300), 0);  // write and search, no read
    // Creating a file needs write and search permission on the directory, not read.
    EXPECT_EQ(RGL_fprobw(dir.file("open/new").c_str(), 0), 0);

    // A bare name is looked up in "./".
    const std::string cwd = std::filesystem::current_path().string();
    ASSERT_EQ(chdir(dir.file("closed").c_str()), 0);
    // The results are stored and checked only after the working directory is restored, so a
    // failing expectation cannot leave the process elsewhere.
    const RGL_Error in_closed = RGL_fprobw("bare_new_file", 0);
    ASSERT_EQ(chdir(dir.file("open").c_str()), 0);
    const RGL_Error in_open = RGL_fprobw("bare_new_file", 0);
    ASSERT_EQ(chdir(cwd.c_str()), 0);
    EXPECT_EQ(in_closed, RGL_OWNER_CANT_WRITE_ERROR);
    EXPECT_EQ(in_open, 0);

    // The directory part ends in '/', so a regular file in its place is no directory.
    make_file(dir.file("plain"), 0644);
    // The trailing slash makes the whole path the directory part, and a regular file there is an
    // invalid path.
    EXPECT_EQ(RGL_fprobw((dir.file("plain") + "/").c_str(), 0), RGL_INVALID_PATH_WRITE_ERROR);
    // A directory part longer than 127 characters is handled as well as a short one.
    std::string deep = dir.path();
    // Each step adds 17 characters until the path reaches 200, longer than 127.
    while (deep.size() < 200) {
        deep += "/deeper_directory";
        ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
    }
    EXPECT_EQ(RGL_fprobw((deep + "/new").c_str(), 0), 0);
    EXPECT_EQ(RGL_fprobw((deep + "/missing/new").c_str(), 0), RGL_NO_DIRECTORY_WRITE_ERROR);
}

TEST(Probes, AnalyzePairForReading)
{
    TempDir dir;
    const std::string base = dir.file("brain");
    struct Case
    {
        std::vector<const char*> present;
        RGL_Error decompressable;
        RGL_Error planewise;
    };
    // With flag 1 a compressed image is accepted. With flag 0 a compressed image gets the
    // planewise error, while a compressed header does not. When both image forms exist the plain
    // one is used, and a pair missing either part is missing as a whole.
    const Case cases[] = {
        {{".hdr", ".img"}, 0, 0},
        {{".hdr", ".img.gz"}, 0, RGL_PLANEWISE_DECOMPRESS_READ_ERROR},
        {{".hdr.gz", ".img"}, 0, 0},
        {{".hdr.gz", ".img.gz"}, 0, RGL_PLANEWISE_DECOMPRESS_READ_ERROR},
        {{".hdr"}, RGL_NO_FILE_READ_ERROR, RGL_NO_FILE_READ_ERROR},
        {{".img"}, RGL_NO_FILE_READ_ERROR, RGL_NO_FILE_READ_ERROR},
        {{".hdr", ".img", ".img.gz"}, 0, 0},
    };
    for (const Case& c : cases) {
        TempDir pair_dir;
        const std::string pair = pair_dir.file("brain");
        for (const char* suffix : c.present)
            make_file(pair + suffix, 0644);
        // The base name and every suffixed form of it must give the same result.
        for (const char* name : {"", ".img", ".hdr", ".img.gz", ".hdr.gz"}) {
            EXPECT_EQ(RGL_load_probr((pair + name).c_str(), 1), c.decompressable)
                << c.present.size() << name;
            EXPECT_EQ(RGL_load_probr((pair + name).c_str(), 0), c.planewise)
                << c.present.size() << name;
        }
    }
    // The plain name's code is returned when neither form is readable.
    make_file(base + ".hdr", 0644);
    ASSERT_EQ(mkdir((base + ".img").c_str(), 0755), 0);
    // The .img is a directory and no .img.gz exists, so the atypical-file code of the plain image
    // is returned, not a missing-file code.
    EXPECT_EQ(RGL_load_probr(base.c_str(), 1), RGL_ATYPICAL_FILE_READ_ERROR);
}

TEST(Probes, AnalyzePairForWriting)
{
    TempDir dir;
    const std::string base = dir.file("out");
    // Nothing exists yet, so a new pair may be written without overwrite.
    EXPECT_EQ(RGL_save_probw(base.c_str(), 0), 0);
    make_file(base + ".hdr", 0644);
    // A header alone does not block a save without overwrite. Only the image is tested for
    // existence.
    EXPECT_EQ(RGL_save_probw((base + ".img").c_str(), 0), 0);
    make_file(base + ".img", 0644);
    EXPECT_EQ(RGL_save_probw(base.c_str(), 0), RGL_NO_PERMISSION_WRITE_ERROR);
    EXPECT_EQ(RGL_save_probw((base + ".hdr").c_str(), 1), 0);
    ASSERT_EQ(chmod((base + ".hdr").c_str(), 0444), 0);
    // With overwrite, a read-only header is refused even though the image is writable.
    EXPECT_EQ(RGL_save_probw(base.c_str(), 1), RGL_OWNER_CANT_WRITE_ERROR);
    EXPECT_EQ(RGL_save_probw(dir.file("nodir/out").c_str(), 1), RGL_NO_DIRECTORY_WRITE_ERROR);
}

}  // namespace

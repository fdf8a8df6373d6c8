// What stands at the names runvane forms for a volume's outputs: a link, folder or FIFO there is
// refused before any module runs; one a module leaves fails it and is removed (never what a
// link leads to), so that no later run writes through it. And how runvane tells an earlier file
// from what a module wrote over it: by its identity and bytes, whatever its change time.
#include "RunvanePipeline.h"
#include "runvane/FileDigest.h"
#include "runvane/NotedFiles.h"
#include "runvane/VolumeCleanup.h"
#include "tests/support/FolderSnapshot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace runvane_test::pipeline;
using runvane_test::ReadFile;
using runvane_test::TempDir;
using runvane_test::WriteFile;
using testsupport::FolderSnapshot;
using testsupport::SameSnapshot;
using testsupport::SnapshotOfFiles;

namespace {

// Snapshots of every folder beside the program directory, by name, and of the configuration
// file in it.
FolderSnapshots EveryFolder(const Pipeline& p)
{
    FolderSnapshots folders = FoldersBesideTheProgram(p);
    folders["config"] = SnapshotOfFiles({{"config.txt", ReadFile(p.bin + "/config.txt")}});
    return folders;
}

// What is planted at a name runvane forms, before the run.
enum class Planted { Link, Folder, Fifo };

struct PlantedCase
{
    const char* label;
    const char* name;  // below the root: "out/..." or "tmp/..."
    Planted what;
    // Where a link leads, as written in it; "@CONFIG" and "@NOTES" stand for the absolute names
    // of the configuration file and of a user's file outside every folder of the run.
    const char* target;
    const char* module;  // the module that would write the name
    const char* why;     // after "which ", "@TARGET" standing for the link's text
};

const PlantedCase kPlantedCases[] = {
    {"RelativeLinkToTheTestingVolume", "out/s_OUT.img", Planted::Link, "../test/s.img", "SEGMIRA",
     "is a symbolic link to @TARGET, not a file"},
    {"AbsoluteLinkToTheConfigurationFile", "out/s_OUT.hdr", Planted::Link, "@CONFIG", "SEGMIRA",
     "is a symbolic link to @TARGET, not a file"},
    {"DanglingLink", "out/s_OUT.img", Planted::Link, "nowhere.img", "SEGMIRA",
     "is a symbolic link to @TARGET, not a file"},
    {"IntermediateLinkToAUsersFile", "tmp/s_OUT_SKULL_STRIP_Image.hdr", Planted::Link, "@NOTES",
     "SKULL_STRIP", "is a symbolic link to @TARGET, not a file"},
    {"FinalFolder", "out/s_OUT.img", Planted::Folder, "", "SEGMIRA", "is a folder, not a file"},
    {"IntermediateFolder", "tmp/s_OUT_SKULL_STRIP_Image.img", Planted::Folder, "", "SKULL_STRIP",
     "is a folder, not a file"},
    {"FinalFifo", "out/s_OUT.hdr", Planted::Fifo, "", "SEGMIRA",
     "is a FIFO (named pipe), not a file"},
    {"IntermediateFifo", "tmp/s_OUT_SKULL_STRIP_Image.img", Planted::Fifo, "", "SKULL_STRIP",
     "is a FIFO (named pipe), not a file"},
};

void PrintTo(const PlantedCase& c, std::ostream* os)
{
    *os << c.label;
}

class RunvanePlantedName : public testing::TestWithParam<PlantedCase>
{};

void Replace(std::string& text, const std::string& what, const std::string& with)
{
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what))
        text.replace(at, what.size(), with);
}

}  // namespace

// A link (relative, absolute or dangling; to the testing volume, the configuration file or a
// user's file), a folder or a FIFO at a final or intermediate output name of either volume is
// refused before any module runs, naming the volume, the name and what stands there; every
// folder (and the configuration file) is byte for byte as it was.
TEST_P(RunvanePlantedName, IsRefusedBeforeAnyModuleRuns)
{
    const PlantedCase& c = GetParam();
    Pipeline p;
    p.Config(p.Model() + "\nSKULL_STRIP 1 .\nSEGMIRA 1 .\n");
    WriteVolume(p.test + "/a.img");
    WriteVolume(p.test + "/s.img");
    const std::string notes = p.root / "home/notes.img";
    fs::create_directories(p.root / "home");
    WriteFile(notes, "a user's notes");
    std::string target = c.target;
    Replace(target, "@CONFIG", p.bin + "/config.txt");
    Replace(target, "@NOTES", notes);
    const std::string name = p.root / c.name;
    if (c.what == Planted::Link)
        fs::create_symlink(target, name);
    else if (c.what == Planted::Folder)
        fs::create_directory(name);
    else
        ASSERT_EQ(mkfifo(name.c_str(), 0644), 0);
    const auto before = EveryFolder(p);

    const RunResult run = p.RunDefault();
    EXPECT_EQ(run.status, 1);
    std::string why = c.why;
    Replace(why, "@TARGET", target);
    EXPECT_EQ(run.output, "Error! Can't process the volume " + p.test + "/s.img: " + c.module +
                              " would write " + name + " for it, which " + why +
                              "; runvane writes its outputs only as files of their own: remove "
                              "it.\n");
    EXPECT_TRUE(p.Calls().empty());
    EXPECT_TRUE(SameFolders(before, EveryFolder(p)));
}

INSTANTIATE_TEST_SUITE_P(Names, RunvanePlantedName, testing::ValuesIn(kPlantedCases),
                         [](const testing::TestParamInfo<PlantedCase>& testInfo) {
                             return std::string(testInfo.param.label);
                         });

namespace {

// What a module leaves at one of its outputs instead of a file, and exits 0.
struct LeftCase
{
    const char* label;
    const char* leave;   // the stand-in's "standin-leave-" text; "@NOTES" for the user's file,
                         // "@HOME" for the user's folder that holds it
    bool skullStrip;     // left by the skull stripping at its intermediate (else by segmira)
    bool earlierPair;    // an earlier result in the output folder
    const char* suffix;  // of the output file left as something else
    const char* what;    // after "it ", "@TARGET" standing for the link's text
    const char* target;  // the link's text ("@NOTES", "@HOME", "@IMG" for the output's .img)
};

const LeftCase kLeftCases[] = {
    {"ImgFolderOverAnEarlierPair", "img folder", false, true, "img", "is a folder, not a file", ""},
    {"HdrFolder", "hdr folder", false, false, "hdr", "is a folder, not a file", ""},
    {"ImgLinkToAUsersFileOverAnEarlierPair", "img link @NOTES", false, true, "img",
     "is a symbolic link to @TARGET, not a file", "@NOTES"},
    {"HdrLinkToAUsersFolder", "hdr link @HOME", false, false, "hdr",
     "is a symbolic link to @TARGET, not a file", "@HOME"},
    {"ImgLinkToNothing", "img link nowhere.img", false, false, "img",
     "is a symbolic link to @TARGET, not a file", "nowhere.img"},
    {"HdrLinkToItsOwnImgOverAnEarlierPair", "hdr link @IMG", false, true, "hdr",
     "is a symbolic link to @TARGET, not a file", "@IMG"},
    {"ImgFifo", "img fifo", false, false, "img", "is a FIFO (named pipe), not a file", ""},
    {"IntermediateFolderBeforeTheNextModule", "img folder", true, true, "img",
     "is a folder, not a file", ""},
};

void PrintTo(const LeftCase& c, std::ostream* os)
{
    *os << c.label;
}

class RunvaneModuleLeaves : public testing::TestWithParam<LeftCase>
{};

}  // namespace

// A module that leaves a folder, a link (to a user's file or folder, to nothing, its .hdr to its
// own .img) or a FIFO at an output and exits 0 has not written it: status 1 with the line, and
// nothing of what it left stays (the link goes, never the user's files it leads to). The next run, the
// module behaving, ends with status 0, writing regular files in the output folder.
TEST_P(RunvaneModuleLeaves, NoFileFailsItAndGoes)
{
    const LeftCase& c = GetParam();
    Pipeline p;
    p.Config(p.Model() + "\n" + (c.skullStrip ? "SKULL_STRIP 1 .\n" : "") + "SEGMIRA 1 .\n");
    WriteVolume(p.test + "/s.img");
    const std::string home = p.root / "home";
    const std::string notes = home + "/notes.img";
    fs::create_directories(home + "/papers");
    WriteFile(notes, "a user's notes");
    WriteFile(home + "/papers/draft.txt", "a draft");
    const auto homeBefore = FolderSnapshot(home);
    if (c.earlierPair) {
        WriteFile(p.out + "/s_OUT.img", "an earlier result");
        WriteFile(p.out + "/s_OUT.hdr", "an earlier header");
    }
    const auto outBefore = FolderSnapshot(p.out);
    const std::string program = c.skullStrip ? "Calvex.exec" : "segmira.exec";
    const std::string base =
        c.skullStrip ? p.Temp("s", "SKULL_STRIP", "Image.") : p.out + "/s_OUT.";
    std::string leave = c.leave;
    Replace(leave, "@NOTES", notes);
    Replace(leave, "@HOME", home);
    WriteFile(p.bin + "/standin-leave-" + program, leave);

    const RunResult run = p.RunDefault();
    EXPECT_EQ(run.status, 1) << run.output;
    std::string what = c.what, target = c.target;
    Replace(target, "@NOTES", notes);
    Replace(target, "@HOME", home);
    Replace(target, "@IMG", base + "img");
    Replace(what, "@TARGET", target);
    const std::string volume = p.test + "/s.img";
    EXPECT_TRUE(Contains(run.output, program + " fail! " + p.ProgramPath(program) +
                                         " did not write " + base + c.suffix + ": it " + what +
                                         " while processing " + volume + ".\n"))
        << run.output;
    EXPECT_TRUE(Contains(run.output, "runvane removed what this run wrote for " + volume + ": " +
                                         base + "img, " + base + "hdr.\n"))
        << run.output;
    EXPECT_EQ(p.Calls().size(), 1u);
    EXPECT_TRUE(SameSnapshot(homeBefore, FolderSnapshot(home)));
    // The module wrote over an earlier pair before it left something else: that pair is gone.
    EXPECT_TRUE(
        SameSnapshot(c.skullStrip ? outBefore : SnapshotOfFiles({}), FolderSnapshot(p.out)));
    EXPECT_TRUE(SameSnapshot(SnapshotOfFiles({}), FolderSnapshot(p.tmp)));

    fs::remove(p.bin + "/standin-leave-" + program);
    const RunResult next = p.RunDefault();
    EXPECT_EQ(next.status, 0) << next.output;
    std::map<std::string, std::string> outputs = {{"s_OUT.img", VoxelBytes(kVoxels)},
                                                  {"s_OUT.hdr", AnalyzeHeader()}};
    EXPECT_TRUE(SameSnapshot(SnapshotOfFiles(outputs), FolderSnapshot(p.out)));
    EXPECT_TRUE(SameSnapshot(homeBefore, FolderSnapshot(home)));
}

INSTANTIATE_TEST_SUITE_P(Outputs, RunvaneModuleLeaves, testing::ValuesIn(kLeftCases),
                         [](const testing::TestParamInfo<LeftCase>& testInfo) {
                             return std::string(testInfo.param.label);
                         });

// ---------------------------------------------------------------- the digest and the noting

std::string Hex(const FileDigest& digest)
{
    std::string text;
    char byte[3];
    for (uint8_t value : digest) {
        std::snprintf(byte, sizeof byte, "%02x", value);
        text += byte;
    }
    return text;
}

// The digest of the standard's test messages, in memory and read from a file (the million
// bytes in several reads).
TEST(RunvaneFileDigest, GivesTheStandardsDigests)
{
    const std::pair<std::string, std::string> cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    TempDir dir;
    for (const auto& [message, expected] : cases) {
        SCOPED_TRACE(message.size());
        EXPECT_EQ(Hex(DigestOfBytes(message.data(), message.size())), expected);
        WriteFile(dir / "message", message);
        const int fd = open((dir / "message").c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        FileDigest digest = {};
        EXPECT_TRUE(DigestOfFile(fd, digest));
        close(fd);
        EXPECT_EQ(Hex(digest), expected);
    }
}

namespace {

// What a module does to a file noted before it ran, and how runvane then judges the file.
struct NotedCase
{
    const char* label;
    bool earlier;                                   // a file stands there when it is noted
    std::function<void(const std::string&)> touch;  // what the module does to it
    bool changed;                                   // removed on a failure or interruption
    std::string howNotWritten;  // after the name ("" when written; "-" for the name alone)
};

// Lets the clock pass its resolution, so that what is done next gives the file times of its own.
void PastTheClocksResolution()
{
    const struct timespec pause = {0, 20 * 1000 * 1000};
    nanosleep(&pause, nullptr);
}

// Moves the file's change time without changing its bytes, as a writer that links an earlier
// file aside and puts it back does.
void LinkAsideAndBack(const std::string& path)
{
    PastTheClocksResolution();
    ASSERT_EQ(link(path.c_str(), (path + ".aside").c_str()), 0);
    ASSERT_EQ(rename((path + ".aside").c_str(), path.c_str()), 0);
    ASSERT_EQ(unlink((path + ".aside").c_str()), 0);
}

void RewriteInPlace(const std::string& path, const std::string& bytes)
{
    PastTheClocksResolution();
    const int fd = open(path.c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
}

}  // namespace

// An earlier file whose identity and bytes are as noted is not changed, whatever its times say;
// another file at the name, other bytes, or anything but a file there is. A module wrote a file
// when a regular file stands there with any of its state changed, times included.
TEST(RunvaneNotedFiles, AnEarlierFileIsJudgedByItsIdentityAndBytes)
{
    const std::string kEarlier = "an earlier result";
    const NotedCase cases[] = {
        {"left as it was", true, [](const std::string&) {}, false, "-"},
        {"linked aside and put back", true, LinkAsideAndBack, false, ""},
        {"rewritten in place with the same bytes", true,
         [&](const std::string& path) { RewriteInPlace(path, kEarlier); }, false, ""},
        {"rewritten in place with other bytes of the same size", true,
         [&](const std::string& path) { RewriteInPlace(path, "AN EARLIER RESULT"); }, true, ""},
        {"appended to", true,
         [](const std::string& path) { std::ofstream(path, std::ios::app) << "!"; }, true, ""},
        {"replaced by another file with the same bytes", true,
         [&](const std::string& path) {
             WriteFile(path + ".new", kEarlier);
             fs::rename(path + ".new", path);
         },
         true, ""},
        {"removed", true, [](const std::string& path) { fs::remove(path); }, true, "-"},
        {"replaced by a link to a copy", true,
         [&](const std::string& path) {
             WriteFile(path + ".copy", kEarlier);
             fs::remove(path);
             fs::create_symlink(path + ".copy", path);
         },
         true, ": it is a symbolic link to @PATH.copy, not a file"},
        {"replaced by a folder", true,
         [](const std::string& path) {
             fs::remove(path);
             fs::create_directory(path);
         },
         true, ": it is a folder, not a file"},
        {"created", false, [&](const std::string& path) { WriteFile(path, kEarlier); }, true, ""},
        {"still absent", false, [](const std::string&) {}, false, "-"},
        {"a dangling link made", false,
         [](const std::string& path) { fs::create_symlink("nowhere", path); }, true,
         ": it is a symbolic link to nowhere, not a file"},
    };
    for (const NotedCase& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        const std::string path = dir / "s_OUT.img";
        if (c.earlier)
            WriteFile(path, kEarlier);
        const NotedFiles noted({path});
        c.touch(path);
        EXPECT_EQ(noted.Changed(path), c.changed);
        std::string how = c.howNotWritten == "-" ? path : c.howNotWritten;
        if (!how.empty() && how[0] == ':')
            how = path + how;
        Replace(how, "@PATH", path);
        EXPECT_EQ(noted.HowNotWritten(path), how);
    }
}

// The clean-up of a module's files removes what it changed, whatever stands there: a link goes
// (never the file it leads to), a folder goes with all it holds; an earlier file with its
// bytes stays.
TEST(RunvaneNotedFiles, RemovingTheChangedOnesNeverFollowsALink)
{
    TempDir dir;
    const std::string kept = dir / "kept", linked = dir / "linked", folder = dir / "folder";
    const std::string outside = dir / "outside";
    WriteFile(kept, "earlier");
    WriteFile(outside, "a user's file");
    const NotedFiles noted({kept, linked, folder});
    LinkAsideAndBack(kept);
    fs::create_symlink(outside, linked);
    fs::create_directories(folder + "/inner");
    WriteFile(folder + "/inner/file", "f");
    fs::create_symlink(outside, folder + "/inner/link");
    noted.RemoveChanged();
    EXPECT_TRUE(SameSnapshot(SnapshotOfFiles({{"kept", "earlier"}, {"outside", "a user's file"}}),
                             FolderSnapshot(dir.path())));
}

// A link put at a later volume's output name while the run is under way (here while the first
// volume's module runs) is refused when that volume's module is about to start: the module never
// runs on it, the file the link leads to stays as it was, and the first volume's result stands.
TEST(RunvaneOutputNames, ALinkPutThereDuringTheRunIsRefusedBeforeItsModuleStarts)
{
    Pipeline p;
    p.Config(p.Model() + "\nSEGMIRA 1 .\n");
    WriteVolume(p.test + "/a.img");
    WriteVolume(p.test + "/b.img");
    const std::string notes = p.root / "notes.img";
    WriteFile(notes, "a user's notes");
    WriteFile(p.bin + "/standin-hold-segmira.exec", "_OUT");
    const pid_t runvane = p.StartDefault();
    ASSERT_TRUE(WaitForFile(p.bin + "/standin-started-segmira.exec", runvane));
    const std::vector<Words> calls = p.Calls();
    ASSERT_EQ(calls.size(), 1u);
    const bool aFirst = Contains(calls[0][1], "/a.img");
    const std::string first = aFirst ? "a" : "b", second = aFirst ? "b" : "a";
    const std::string link = p.out + "/" + second + "_OUT.img";
    fs::create_symlink(notes, link);
    WriteFile(p.bin + "/standin-release", "");

    const RunResult run = p.Finish(runvane);
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_TRUE(Contains(run.output, "Error! Can't process the volume " + p.test + "/" + second +
                                         ".img: SEGMIRA would write " + link +
                                         " for it, which is a symbolic link to " + notes +
                                         ", not a file; runvane writes its outputs only as files "
                                         "of their own: remove it.\n"))
        << run.output;
    EXPECT_EQ(p.Calls().size(), 1u);
    EXPECT_EQ(ReadFile(notes), "a user's notes");
    auto expected = SnapshotOfFiles(
        {{first + "_OUT.img", VoxelBytes(kVoxels)}, {first + "_OUT.hdr", AnalyzeHeader()}});
    expected[second + "_OUT.img"] = "link:" + notes;
    EXPECT_TRUE(SameSnapshot(expected, FolderSnapshot(p.out)));
}

// What cannot be removed on a failure (one of /proc's folders stands for it: no one may empty
// it) is named with the reason, after what was removed.
TEST(RunvaneOutputNames, WhatCannotBeRemovedIsNamedWithTheReason)
{
    TempDir dir;
    const std::string written = dir / "sub_OUT.img";
    WriteFile(written, "unfinished");
    VolumeCleanup cleanup("sub.img");
    cleanup.Add({written, "/proc/self/fdinfo"});
    EXPECT_EQ(cleanup.RemoveWritten(),
              "runvane removed what this run wrote for sub.img: " + written +
                  "; what it could not remove stays: /proc/self/fdinfo (Operation not "
                  "permitted).\n");
    EXPECT_FALSE(fs::exists(written));
}

// The writers of Public's files go through the one write helper: a failed write keeps the
// earlier file byte for byte and leaves no temporary; appending rewrites the whole file.
#include "Public/OutputFiles.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>

#include "Public/HeapMatrix.h"
#include "Public/Matrix.h"
#include "Public/ModelSettingsFile.h"
#include "Public/RF.h"
#include "Public/mcPublic.h"
#include "Public/mcRaster.h"
#include "tests/support/FailedWrites.h"
#include "tests/support/FileBytes.h"
#include "tests/support/FolderSnapshot.h"
#include "tests/support/ScratchDir.h"

namespace {

using testsupport::FolderSnapshot;
using testsupport::ReadText;
using testsupport::SameSnapshot;
using testsupport::ScratchDir;
using testsupport::WriterCase;

// A 2 by 3 by 4 volume of 7s, small enough to write quickly.
HeapMatrix3D<short> SmallVolume()
{
    HeapMatrix3D<short> volume;
    volume.SetDimension(2, 3, 4);
    volume.InitValue(7);
    return volume;
}

// Runs fn with folder as the current directory (for writers that write there).
bool InFolder(const std::string& folder, const std::function<bool()>& fn)
{
    // If the first chdir fails, fn never runs. The result is true only if fn succeeded and the
    // return to the previous directory also worked.
    const std::filesystem::path previous = std::filesystem::current_path();
    if (chdir(folder.c_str()) != 0)
        return false;
    const bool result = fn();
    return chdir(previous.c_str()) == 0 && result;
}

TEST(OutputFiles, AFailedWriteOfEveryWriterKeepsTheEarlierFile)
{
    ScratchDir dir;
    const auto volumeAs = [](const char* name) {
        // name points to a string literal and is captured by value, so the writer stays valid
        // after volumeAs returns. The three volume cases differ only in the extension.
        return WriterCase{name, {name}, [name](const std::string& folder) {
                              return SmallVolume().SaveToFile((folder + "/" + name).c_str());
                          }};
    };
    const std::vector<WriterCase> writers = {
        volumeAs("volume.3dm"),
        volumeAs("volume.mx3"),
        volumeAs("volume.vol"),
        {"huge",
         {"huge"},
         [](const std::string& folder) {
             return SmallVolume().SaveToFileHuge((folder + "/huge").c_str());
         }},
        {"matrix",
         {"matrix"},
         [](const std::string& folder) {
             Matrix<double> m(2, 2);
             m.InitValue(1.5);
             return m.Save((folder + "/matrix").c_str());
         }},
        {"rf",
         {"rf.txt"},
         [](const std::string& folder) {
             RF rf;
             rf.Set(0.0, 3.0, 1.0);
             return rf.Save((folder + "/rf.txt").c_str());
         }},
        {"pnm",
         {"image.pgm"},
         [](const std::string& folder) {
             Raster<unsigned char> r(2, 3);
             r.InitValue(9);
             return r.SavePpmPGm((folder + "/image.pgm").c_str(), 5);
         }},
        {"settings replaced",
         {"setting.txt"},
         [](const std::string& folder) {
             return WriteSettingText(folder.c_str(), "Radius: 5\n", true);
         }},
        {"settings appended",
         {"setting.txt"},
         [](const std::string& folder) {
             return WriteSettingText(folder.c_str(), "Radius: 5\n", false);
         }},
        {"printed results",
         {"printf.txt"},
         [](const std::string& folder) {
             // This counts as a success only if printf.txt reads as the text "earlier printf.txt"
             // followed by the new line, that is, only if PrintOutResults appended.
             return InFolder(folder, [] {
                 PrintOutResults("one line\n");
                 return ReadText("printf.txt") ==
                        "earlier printf.txt"
                        "one line\n";
             });
         }},
    };
    testsupport::ExpectFailedWritesKeepEarlierFiles(dir.Path(), writers);
}

TEST(OutputFiles, AppendingRewritesTheWholeFile)
{
    ScratchDir dir;
    const std::string path = dir.File("log.txt");
    // The second call appends after the first. The snapshot then shows log.txt alone in the
    // folder, with no other file left beside it.
    EXPECT_TRUE(AppendToFile(path, "first\n"));  // a missing file starts empty
    EXPECT_TRUE(AppendToFile(path, "second\n"));
    EXPECT_EQ(ReadText(path), "first\nsecond\n");
    EXPECT_TRUE(SameSnapshot(testsupport::SnapshotOfFiles({{"log.txt", "first\nsecond\n"}}),
                             FolderSnapshot(dir.Path())));
    // A device is written in place and never read.
    EXPECT_TRUE(AppendToFile("/dev/null", "dropped\n"));
    // An empty path is refused.
    EXPECT_FALSE(AppendToFile("", "nowhere\n"));
}

TEST(OutputFiles, AFolderInTheWayIsReportedOnceAndKept)
{
    ScratchDir dir;
    std::filesystem::create_directory(dir.File("taken"));
    testsupport::WriteBytes(dir.File("taken/x"), std::string("keep"));
    const auto before = FolderSnapshot(dir.Path());
    // With a folder at the target path, both the whole write and the append fail. Each prints
    // exactly one line naming the path, and the folder, taken/x included, stays as it was.
    for (const bool append : {false, true}) {
        ::testing::internal::CaptureStdout();
        EXPECT_FALSE(append ? AppendToFile(dir.File("taken"), "text")
                            : WriteFileBytes(dir.File("taken"), "text"));
        const std::string printed = ::testing::internal::GetCapturedStdout();
        EXPECT_NE(printed.find(dir.File("taken")), std::string::npos) << printed;
        EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
        EXPECT_TRUE(SameSnapshot(before, FolderSnapshot(dir.Path())));
    }
}

}  // namespace

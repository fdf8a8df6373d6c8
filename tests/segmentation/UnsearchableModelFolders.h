// The segmentation run of either build with its model directory, or the directory's appearance
// folder, made unsearchable: the model file behind it is named as such, never called missing.
#ifndef TESTS_SEGMENTATION_UNSEARCHABLEMODELFOLDERS_H
#define TESTS_SEGMENTATION_UNSEARCHABLEMODELFOLDERS_H

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "segmentation/ovqExecute.h"
#include "tests/segmentation/SegTestSupport.h"
#include "tests/support/FolderSnapshot.h"
#include "tests/support/RunProgram.h"

namespace segtest {

// Runs `program` (the word the build's command line starts with) on dir/subject.img with the
// model directory dir/models made unsearchable at each level in turn, as another user when the
// tests run as the superuser (who may search any folder); each run must fail naming the
// setting file and the folder, write nothing, and never call a file missing.
inline void ExpectUnsearchableModelFoldersNamed(const std::string& program, const std::string& dir)
{
    namespace fs = std::filesystem;
    constexpr uid_t kNobody = 65534;
    const bool superuser = geteuid() == 0;
    const std::string models = dir + "/models";
    const std::string appearance = models + "/appearance";
    struct Case
    {
        const char* what;
        std::string folder;  // made unsearchable
        fs::perms mode;
    };
    const Case cases[] = {
        {"appearance 0644", appearance,
         fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
             fs::perms::others_read},
        {"appearance 0000", appearance, fs::perms::none},
        {"the model directory 0600", models, fs::perms::owner_read | fs::perms::owner_write},
    };
    // The other user may search the test folder and write the output there.
    fs::permissions(dir, fs::perms::all);
    for (const Case& c : cases) {
        SCOPED_TRACE(program + ", " + c.what);
        fs::permissions(c.folder, c.mode);
        const auto before = testsupport::FolderSnapshot(dir);
        const testsupport::ChildEnd end = testsupport::RunInChild(
            [&] {
                if (superuser && (setgid(kNobody) != 0 || setuid(kNobody) != 0))
                    return 3;
                Args args{program, dir + "/subject.img", dir + "/labels.img", "-m", models};
                return ExecuteBrain(args.argc(), args.argv()) == kExecuteFailed ? 0 : 1;
            },
            testsupport::kPatienceSeconds, true);
        fs::permissions(c.folder, fs::perms::owner_all | fs::perms::group_read |
                                      fs::perms::group_exec | fs::perms::others_read |
                                      fs::perms::others_exec);
        EXPECT_EQ(end.status, 0) << end.output;
        EXPECT_NE(end.output.find("Cannot read a file of the model directory " + appearance +
                                  "/setting.txt: " + appearance +
                                  "/setting.txt cannot be read: Permission denied (the folder " +
                                  c.folder + " cannot be searched)"),
                  std::string::npos)
            << end.output;
        EXPECT_EQ(end.output.find("missing"), std::string::npos) << end.output;
        EXPECT_EQ(end.output.find("assemble-model-dir"), std::string::npos) << end.output;
        EXPECT_TRUE(testsupport::SameSnapshot(testsupport::FolderSnapshot(dir), before));
    }
}

}  // namespace segtest

#endif

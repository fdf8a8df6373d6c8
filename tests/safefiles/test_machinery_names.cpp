// Output names judged where their links lead: a name that is, or leads through links
// (relative, absolute, a chain of two) to, a name of the writers' own shapes is refused, naming
// both, and a set refuses to write it; a link to any other name is written where it points.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "safefiles/FileSet.h"
#include "safefiles/InterruptRegistry.h"
#include "safefiles/WriteFile.h"
#include "tests/support/FileBytes.h"
#include "tests/support/FolderSnapshot.h"
#include "tests/support/ScratchDir.h"

namespace fs = std::filesystem;
using testsupport::FolderSnapshot;
using testsupport::SameSnapshot;

namespace {

// A name of one of the writers' shapes and what it is said to be, for a folder "D/".
struct Shape
{
    std::string name;
    std::string what;  // "D/" stands for the folder
};

const std::vector<Shape>& Shapes()
{
    static const std::vector<Shape> shapes = {
        {".t.x.lock", "the lock file of D/t.x"},
        {".a_OUT.img.runvane.lock", "the lock file of D/a_OUT.img.runvane"},
        {".t.part-12-345.x", "a temporary of D/t.x"},
        {".t.x.keep-1-2", "a kept earlier file of D/t.x"},
        {".t.x.rec-3-4", "a commit record of D/t.x"},
        {".t.x.set-5-6", "a placing mark of D/t.x"},
    };
    return shapes;
}

// The search goes on after the folder put in: a folder whose name ends in "D" (one temporary
// folder in 62) would otherwise be replaced again and again without end.
std::string InFolder(std::string text, const std::string& folder)
{
    for (size_t at = text.find("D/"); at != std::string::npos;
         at = text.find("D/", at + folder.size() + 1))
        text.replace(at, 2, folder + "/");
    return text;
}

// How the output r.x reaches the shaped name: the link's target (relative or absolute, or the
// first of a chain of two), and the name the message says it leads to.
struct Way
{
    const char* label;
    bool absolute;
    bool chain;
};
const Way kWays[] = {{"relative", false, false}, {"absolute", true, false}, {"chain", false, true}};

class MachineryNamesTest : public testsupport::ScratchDirFixture<>
{
protected:
    void SetUp() override
    {
        ScratchDirFixture::SetUp();
        safefiles::testing::ForgetFilesWritten();
    }
    // Makes D/r.x lead to the shaped name `target` the given way (an earlier file "held" is at
    // the target); the name the message names as where it leads.
    std::string Lead(const Way& way, const std::string& target)
    {
        EXPECT_TRUE(testsupport::WriteBytes(Path(target), std::string("held")));
        const std::string pointed = way.absolute ? Path(target) : target;
        if (way.chain) {
            fs::create_symlink(pointed, Path("mid.x"));
            fs::create_symlink("mid.x", Path("r.x"));
        } else {
            fs::create_symlink(pointed, Path("r.x"));
        }
        return Path(target);
    }
    void Clear()
    {
        fs::remove_all(dir);
        fs::create_directory(dir);
    }
};

}  // namespace

TEST_F(MachineryNamesTest, ANameOfAShapeAsGivenIsNamedAsBefore)
{
    for (const Shape& shape : Shapes()) {
        SCOPED_TRACE(shape.name);
        EXPECT_EQ(safefiles::WhyMachineryName(Path(shape.name)),
                  Path(shape.name) + " has the shape of " + InFolder(shape.what, dir) +
                      ", a name kept for the writing of files; choose another name");
    }
}

// Every shape, reached by a relative link, an absolute link or a chain of two: refused naming
// the name given and where it leads; a set refuses to write it and the folder stays as it was.
TEST_F(MachineryNamesTest, ALinkToAShapeIsRefusedNamingBothAndNothingIsWritten)
{
    for (const Shape& shape : Shapes())
        for (const Way& way : kWays) {
            SCOPED_TRACE(shape.name + " " + way.label);
            Clear();
            const std::string leadsTo = Lead(way, shape.name);
            const std::string why = Path("r.x") + " leads to " + leadsTo +
                                    ", which has the shape of " + InFolder(shape.what, dir) +
                                    ", a name kept for the writing of files; choose another name";
            EXPECT_EQ(safefiles::WhyMachineryName(Path("r.x")), why);

            const auto before = FolderSnapshot(dir);
            testing::internal::CaptureStdout();
            bool written = false;
            {
                safefiles::FileSet set;
                written = safefiles::WriteMember(
                              set, Path("r.x"),
                              [](std::FILE* out) { return std::fputs("new", out) >= 0; }) &&
                          set.Commit();
            }
            const std::string said = testing::internal::GetCapturedStdout();
            EXPECT_FALSE(written);
            EXPECT_NE(said.find("cannot open file " + Path("r.x") + " for output: " + why),
                      std::string::npos)
                << said;
            EXPECT_TRUE(SameSnapshot(before, FolderSnapshot(dir)));
        }
}

// A link whose first step is itself a name of a shape counts too: a write goes through it.
TEST_F(MachineryNamesTest, AShapedNameOnTheWayCounts)
{
    ASSERT_TRUE(testsupport::WriteBytes(Path("plain.x"), std::string("plain")));
    fs::create_symlink("plain.x", Path(".t.x.lock"));
    fs::create_symlink(".t.x.lock", Path("r.x"));
    EXPECT_EQ(safefiles::WhyMachineryName(Path("r.x")),
              Path("r.x") + " leads to " + Path(".t.x.lock") +
                  ", which has the shape of the lock file of " + Path("t.x") +
                  ", a name kept for the writing of files; choose another name");
}

// Links to ordinary names (relative, absolute, a chain, dangling) pass, and the file is written
// whole at the link's target.
TEST_F(MachineryNamesTest, ALinkToAnOrdinaryNameIsWrittenWhereItPoints)
{
    for (const Way& way : kWays) {
        SCOPED_TRACE(way.label);
        Clear();
        const std::string target = Lead(way, "t.x");
        EXPECT_EQ(safefiles::WhyMachineryName(Path("r.x")), "");
        safefiles::FileSet set;
        ASSERT_TRUE(safefiles::WriteMember(
            set, Path("r.x"), [](std::FILE* out) { return std::fputs("new", out) >= 0; }));
        ASSERT_TRUE(set.Commit());
        EXPECT_EQ(testsupport::ReadText(target), "new");
        EXPECT_TRUE(fs::is_symlink(Path("r.x")));
    }
    fs::create_symlink("nowhere.x", Path("dangling.x"));
    EXPECT_EQ(safefiles::WhyMachineryName(Path("dangling.x")), "");
    fs::create_symlink(".nowhere.x.lock", Path("dangling2.x"));
    EXPECT_NE(safefiles::WhyMachineryName(Path("dangling2.x")), "");
}

// The one reading of a name: what its final component says (extensions, letter case, ".gz"),
// the pair it stands for, where its links lead hop by hop (a loop refused, a link that leads
// nowhere never read as missing) and the checks made on it.
#include "safefiles/NameReading.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "safefiles/CheckedNames.h"
#include "safefiles/HeldFile.h"
#include "tests/support/FailingAllocations.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ScratchDir.h"

namespace fs = std::filesystem;

namespace {

using safefiles::NameUse;

class NameReadingTest : public testsupport::ScratchDirTest
{
protected:
    void SetUp() override
    {
        ScratchDirFixture::SetUp();
        dir = fs::canonical(dir).string();
    }
    void File(const std::string& name, const std::string& text = "x") const
    {
        ASSERT_TRUE(testsupport::WriteBytes(Path(name), text));
    }
    void Link(const std::string& name, const std::string& target) const
    {
        fs::create_symlink(target, Path(name));
    }
};

}  // namespace

TEST(NameRules, ANameMeansItsOwnFileOrIsRefused)
{
    const std::string noBase = "a file name needs a base name before its extension";
    const std::string blank = "file names starting or ending with a blank";
    const std::string gzNothing = "does not say what it compresses";
    const std::string gzNoImage = "only images are read and written compressed";
    const struct
    {
        std::string name;
        std::string why;  // a part of the reason; "" when the name is kept
    } cases[] = {
        // Names of their own, odd ones included.
        {"x.img", ""},
        {"block.img", ""},
        {"clock.nii.gz", ""},
        {"my.lock.img", ""},
        {".scan.img", ""},
        {"img/x.IMG", ""},
        {"s.Hdr", ""},
        {"a b.img", ""},
        {"d.x/s.img.gz", ""},
        {"x.duff.gz", ""},
        {"t.rgl", ""},
        {"m\xc3\xa4.nii", ""},
        // Refused in every program and role.
        {"", "an empty name names no file"},
        {"x.img/", "a file name cannot end with '/'"},
        {"x.", "a file name cannot end with '.'"},
        {".img", noBase},
        {"a/.hdr", noBase},
        {" lead.img", blank},
        {"sp .img", blank},
        {"trail.img ", blank},
        {"a\\b.img", "file names holding '\\' are not supported here"},
        {" d/x.img", "folder names starting or ending with a blank"},
        {"img", "is only the extension of a file format"},
        {"nii.gz", "is only the extension of a file format"},
        {"mask.gz", "mask.gz " + gzNothing},
        {"labels.GZ", gzNothing},
        {"x.hdr.gz", gzNoImage},
        {"x.3dm.gz", gzNoImage},
        {"x.rgl.gz", gzNoImage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("'" + c.name + "'");
        const std::string why = safefiles::WhyNameNotAsGiven(c.name, NameUse::File);
        if (c.why.empty())
            EXPECT_EQ(why, "");
        else
            EXPECT_NE(why.find(c.why), std::string::npos) << why;
    }
    EXPECT_EQ(safefiles::WhyNameNotAsGiven("models/", NameUse::Folder), "");
    EXPECT_NE(safefiles::WhyNameNotAsGiven("mo\\del", NameUse::Folder).find("folder names"),
              std::string::npos);
}

TEST(NameRules, TheFormatIsWhatTheFinalComponentSaysInAnyLetterCase)
{
    const struct
    {
        const char* name;
        const char* extension;
        bool compressed;
    } cases[] = {
        {"s.img", "img", false},   {"s.IMG", "img", false},     {"s.Hdr", "hdr", false},
        {"m.img.gz", "img", true}, {"m.IMG.GZ", "img", true},   {"o.nii.gz", "nii", true},
        {"d.x/s", "", false},      {"mask.gz", "", true},       {".scan.img", "img", false},
        {".hidden", "", false},    {"a.b.c.3DM", "3dm", false}, {"x.tar.gz", "tar", true},
    };
    for (const auto& c : cases) {
        const safefiles::NameFormat format = safefiles::FormatOfName(c.name);
        EXPECT_EQ(format.extension, c.extension) << c.name;
        EXPECT_EQ(format.compressed, c.compressed) << c.name;
    }
}

TEST(NameRules, APairIsItsImageAndItsHeaderInTheImagesLetterCase)
{
    const struct
    {
        const char* name;
        const char* image;
        const char* header;
    } cases[] = {
        {"o/s.img", "o/s.img", "o/s.hdr"},
        {"s.hdr", "s.img", "s.hdr"},
        {"s.IMG", "s.IMG", "s.HDR"},
        {"s.Hdr", "s.Img", "s.Hdr"},
        {"m.img.gz", "m.img.gz", "m.hdr"},
        {"m.IMG.gz", "m.IMG.gz", "m.HDR"},
        {"a.b/my.lock.img", "a.b/my.lock.img", "a.b/my.lock.hdr"},
        {"o.nii.gz", "o.nii.gz", ""},
        {"w.3dm", "w.3dm", ""},
        {"x.hdr.gz", "x.hdr.gz", ""},
    };
    for (const auto& c : cases) {
        const safefiles::VolumeFiles files = safefiles::VolumeFilesOf(c.name);
        EXPECT_EQ(files.image, c.image) << c.name;
        EXPECT_EQ(files.header, c.header) << c.name;
    }
}

// Links are followed hop by hop, relative targets from the link's folder; the reading says
// where the name leads and what is there.
TEST_F(NameReadingTest, LinksAreFollowedHopByHop)
{
    fs::create_directory(Path("d"));
    File("d/real.img");
    Link("one.img", "d/real.img");
    Link("d/two.img", Path("one.img"));
    Link("three.img", "d/two.img");
    const safefiles::NameReading reading = safefiles::ReadName(Path("three.img"));
    EXPECT_EQ(reading.why, "");
    EXPECT_EQ(reading.hops, (std::vector<std::string>{Path("three.img"), Path("d/two.img"),
                                                      Path("one.img"), Path("d/real.img")}));
    EXPECT_EQ(reading.leadsTo, Path("d/real.img"));
    EXPECT_EQ(reading.kind, safefiles::FileKind::Regular);
    EXPECT_TRUE(reading.SameFileAs(safefiles::ReadName(Path("d/real.img"))));
    EXPECT_FALSE(reading.LeadsNowhere());
    EXPECT_FALSE(reading.Missing());
    // A folder named through a link leads to the folder's one spelling.
    fs::create_directory_symlink("d", Path("dl"));
    EXPECT_EQ(safefiles::ReadName(Path("dl/real.img")).leadsTo, Path("d/real.img"));
    EXPECT_TRUE(safefiles::ReadName(Path("nothing.img")).Missing());
}

// A loop (a link to itself, two links to each other, a loop among the folders on the way) and
// a chain longer than the system follows lead to no file: refused naming the name and the
// chain; a link that leads nowhere exists and is named with where it leads.
TEST_F(NameReadingTest, LoopsAndLinksThatLeadNowhereAreNamed)
{
    Link("self.nii", "self.nii");
    Link("o.nii", "o2.nii");
    Link("o2.nii", "o.nii");
    Link("loopdir", "loopdir");
    Link("gone.img", "d/gone.img");
    for (int i = 0; i < 41; ++i)
        Link("c" + std::to_string(i) + ".img", "c" + std::to_string(i + 1) + ".img");
    File("c41.img");

    EXPECT_EQ(safefiles::ReadName(Path("self.nii")).why,
              Path("self.nii") + " is a link loop, which leads to no file: " + Path("self.nii") +
                  " -> " + Path("self.nii"));
    EXPECT_EQ(safefiles::ReadName(Path("o.nii")).why,
              Path("o.nii") + " is a link loop, which leads to no file: " + Path("o.nii") + " -> " +
                  Path("o2.nii") + " -> " + Path("o.nii"));
    EXPECT_EQ(safefiles::ReadName(Path("loopdir/x.img")).why,
              Path("loopdir/x.img") + " cannot be followed: a folder on its way is a link loop");
    EXPECT_EQ(safefiles::ReadName(Path("c0.img")).why,
              Path("c0.img") +
                  " leads through more than 40 links, which the system does not "
                  "follow");
    EXPECT_EQ(safefiles::ReadName(Path("c1.img")).why, "");  // 40 links are followed

    const safefiles::NameReading gone = safefiles::ReadName(Path("gone.img"));
    EXPECT_TRUE(gone.LeadsNowhere());
    EXPECT_FALSE(gone.Missing());
    EXPECT_EQ(safefiles::WhyLeadsNowhere(gone),
              Path("gone.img") + " leads to " + Path("d/gone.img") + ", which does not exist");
}

// A link that leads to a name of another format, and the two files of a pair that lead into
// two pairs, are named with both places; a header that serves two images names both.
TEST_F(NameReadingTest, FormatsPairsAndSharedHeadersAreJudgedWhereNamesLead)
{
    fs::create_directory(Path("other"));
    File("other/real.img");
    File("other/real.hdr");
    File("m.img.gz");
    Link("m.img", "m.img.gz");
    Link("o.img", "other/real.img");
    Link("p.img", "other/real.img");
    Link("p.hdr", "other/real.hdr");
    Link("u.img", "other/real.IMG");

    EXPECT_EQ(safefiles::WhyFormatChangesOnTheWay(safefiles::ReadName(Path("m.img"))),
              Path("m.img") + " leads to " + Path("m.img.gz") +
                  ", a name of another format (.img.gz): its data would be taken for another "
                  "format than its name says");
    EXPECT_EQ(safefiles::WhyFormatChangesOnTheWay(safefiles::ReadName(Path("o.img"))), "");
    EXPECT_EQ(safefiles::WhyFormatChangesOnTheWay(safefiles::ReadName(Path("u.img"))), "");

    EXPECT_EQ(safefiles::WhyPairSplits(safefiles::ReadName(Path("o.img")),
                                       safefiles::ReadName(Path("o.hdr"))),
              "the image " + Path("o.img") + " leads to " + Path("other/real.img") +
                  " but its header " + Path("o.hdr") + " to " + Path("o.hdr") +
                  "; the two files of a pair must lead into one pair (one folder, one stem)");
    EXPECT_EQ(safefiles::WhyPairSplits(safefiles::ReadName(Path("p.img")),
                                       safefiles::ReadName(Path("p.hdr"))),
              "");
    EXPECT_EQ(safefiles::WhyPairSplits(safefiles::ReadName(Path("q.img")),
                                       safefiles::ReadName(Path("q.hdr"))),
              "");
    // The header of u.img (u.hdr) would have to lead to other/real.HDR.
    EXPECT_NE(safefiles::WhyPairSplits(safefiles::ReadName(Path("u.img")),
                                       safefiles::ReadName(Path("u.hdr"))),
              "");

    File("s.img");
    File("s.hdr");
    EXPECT_EQ(safefiles::WhyHeaderServesTwoImages(Path("s.hdr")), "");
    File("s.img.gz");
    EXPECT_EQ(safefiles::WhyHeaderServesTwoImages(Path("s.hdr")),
              "the header " + Path("s.hdr") + " serves two images, " + Path("s.img") + " and " +
                  Path("s.img.gz") +
                  ", and which one it describes cannot be told; rename or remove one of them");
}

// An input named like a hidden name the writing of this run's outputs makes (as given or where
// its links lead) is named; one shaped for another name is not this run's concern.
TEST_F(NameReadingTest, AnInputShapedLikeAnOutputsMachineryIsNamed)
{
    const std::vector<safefiles::NameReading> outputs = {safefiles::ReadName(Path("o.img")),
                                                         safefiles::ReadName(Path("o.hdr"))};
    const struct
    {
        const char* input;
        const char* what;
    } shaped[] = {
        {".o.part-1-2.img", "a temporary of "},         {".o.img.lock", "the lock file of "},
        {".o.hdr.keep-3-4", "a kept earlier file of "}, {".o.img.rec-5-6", "a commit record of "},
        {".o.img.set-7-8", "a placing mark of "},
    };
    for (const auto& s : shaped) {
        SCOPED_TRACE(s.input);
        File(s.input);
        EXPECT_NE(safefiles::WhyInputHasAnOutputsMachineryShape(safefiles::ReadName(Path(s.input)),
                                                                outputs)
                      .find(Path(s.input) + " has the shape of " + s.what),
                  std::string::npos);
    }
    Link("in.img", ".o.part-1-2.img");
    EXPECT_NE(
        safefiles::WhyInputHasAnOutputsMachineryShape(safefiles::ReadName(Path("in.img")), outputs)
            .find(Path("in.img") + " leads to " + Path(".o.part-1-2.img") +
                  ", which has the shape"),
        std::string::npos);
    File(".g.part-1-2.img");
    EXPECT_EQ(safefiles::WhyInputHasAnOutputsMachineryShape(
                  safefiles::ReadName(Path(".g.part-1-2.img")), outputs),
              "");
    EXPECT_EQ(
        safefiles::WhyInputHasAnOutputsMachineryShape(safefiles::ReadName(Path("x.img")), outputs),
        "");
}

// A file the run reads is never taken for stale by a sweep, whatever its name's shape; once the
// run's names are forgotten it is an ordinary stale file again.
TEST_F(NameReadingTest, ASweepNeverRemovesAFileTheRunReads)
{
    File(".o.part-1-2.img", "the user's subject");
    {
        safefiles::NamesCheckedForRun names;
        safefiles::NoteInputChecked(safefiles::ReadName(Path(".o.part-1-2.img")));
        EXPECT_FALSE(safefiles::RemoveStaleFile(Path(".o.part-1-2.img"), false));
        EXPECT_EQ(testsupport::ReadText(Path(".o.part-1-2.img")), "the user's subject");
    }
    EXPECT_TRUE(safefiles::RemoveStaleFile(Path(".o.part-1-2.img"), false));
}

// An input is read where each of its names leads: a content store keeps the two files of a
// pair in two folders under two stems (relative or absolute links), or under keys that say no
// format; the data is read as the name given says. A link to a name of another volume format
// is still refused, and so is a header that serves two images.
TEST_F(NameReadingTest, AnInputPairIsReadWhereEachHalfLeads)
{
    const std::string objects = ".git/annex/objects/Xk/9q/";
    fs::create_directories(Path(objects + "MD5E-s902629--aa.img"));
    fs::create_directories(Path(objects + "MD5E-s348--bb.hdr"));
    File(objects + "MD5E-s902629--aa.img/MD5E-s902629--aa.img", "image");
    File(objects + "MD5E-s348--bb.hdr/MD5E-s348--bb.hdr", "header");
    Link("s.img", objects + "MD5E-s902629--aa.img/MD5E-s902629--aa.img");
    Link("s.hdr", objects + "MD5E-s348--bb.hdr/MD5E-s348--bb.hdr");
    Link("a.img", Path(objects + "MD5E-s902629--aa.img/MD5E-s902629--aa.img"));
    Link("a.hdr", Path(objects + "MD5E-s348--bb.hdr/MD5E-s348--bb.hdr"));
    fs::create_directory(Path("objs"));
    File("objs/SHA256-s1--ab12", "compressed image");
    File("objs/SHA256-s2--cd34", "header");
    File("objs/other.nii", "another format");
    Link("k.img.gz", "objs/SHA256-s1--ab12");
    Link("k.hdr", "objs/SHA256-s2--cd34");
    Link("n.img", "objs/other.nii");
    Link("z.img", "objs/SHA256-s1--ab12");

    EXPECT_EQ(safefiles::WhyInputNotOneVolume(Path("s.img"), Path("s.hdr")), "");
    EXPECT_EQ(safefiles::WhyInputNotOneVolume(Path("a.img"), Path("a.hdr")), "");
    EXPECT_EQ(safefiles::WhyInputNotOneVolume(Path("k.img.gz"), Path("k.hdr")), "");
    // Written through, the same pair would be split: the outputs keep the one-pair rule.
    EXPECT_NE(safefiles::WhyPairSplits(safefiles::ReadName(Path("s.img")),
                                       safefiles::ReadName(Path("s.hdr"))),
              "");
    EXPECT_NE(safefiles::WhyFormatChangesOnTheWay(safefiles::ReadName(Path("z.img"))), "");
    EXPECT_EQ(safefiles::WhyInputFormatChangesOnTheWay(safefiles::ReadName(Path("z.img"))), "");
    EXPECT_EQ(safefiles::WhyInputNotOneVolume(Path("n.img"), Path("n.hdr")),
              Path("n.img") + " leads to " + Path("objs/other.nii") +
                  ", a name of another format (.nii): its data would be taken for another "
                  "format than its name says");
    Link("g.img", "objs/SHA256-s3.gz");
    File("objs/SHA256-s3.gz", "compressed");
    EXPECT_NE(safefiles::WhyInputNotOneVolume(Path("g.img"), ""), "");

    File("s.img.gz", "a second image");
    EXPECT_NE(
        safefiles::WhyInputNotOneVolume(Path("s.img"), Path("s.hdr")).find("serves two images"),
        std::string::npos);
}

// A file without a volume extension beside a pair (notes, a DICOM file named s) is no image of
// its header, unless it is the image the run reads with the header.
TEST_F(NameReadingTest, OnlyVolumeNamesAreImagesOfAHeader)
{
    File("s.img");
    File("s.hdr");
    File("s", "the user's notes");
    EXPECT_EQ(safefiles::WhyHeaderServesTwoImages(Path("s.hdr")), "");
    EXPECT_EQ(safefiles::WhyHeaderServesTwoImages(Path("s.hdr"), Path("s.img")), "");
    EXPECT_EQ(safefiles::WhyHeaderServesTwoImages(Path("s.hdr"), Path("s")),
              "the header " + Path("s.hdr") + " serves two images, " + Path("s.img") + " and " +
                  Path("s") +
                  ", and which one it describes cannot be told; rename or remove one of them");
    File("t.hdr");
    File("t", "read with its header");
    EXPECT_EQ(safefiles::WhyHeaderServesTwoImages(Path("t.hdr"), Path("t")), "");
}

// A folder's entries read as the programs read names: S.IMG with S.HDR and x.Img are pairs as
// s.img is, each pair once, in the order asked for, with which of its names were there.
TEST(NameRules, AnalyzePairsAmongAFoldersNames)
{
    const std::vector<std::string> names = {"S.HDR",    "notes", "x.Img", "S.IMG",      "t.hdr",
                                            "c.img.gz", "m.nii", "u.img", "2.brain.IMG"};
    const auto summary = [](const std::vector<safefiles::ListedPair>& pairs) {
        std::vector<std::string> text;
        for (const safefiles::ListedPair& pair : pairs)
            text.push_back(pair.files.image + "+" + pair.files.header + ":" +
                           (pair.imageListed ? "i" : "") + (pair.headerListed ? "h" : ""));
        return text;
    };
    EXPECT_EQ(summary(safefiles::AnalyzePairsAmong(names, safefiles::PairOrder::ByImage)),
              (std::vector<std::string>{"x.Img+x.Hdr:i", "S.IMG+S.HDR:ih", "u.img+u.hdr:i",
                                        "2.brain.IMG+2.brain.HDR:i", "t.img+t.hdr:h"}));
    EXPECT_EQ(summary(safefiles::AnalyzePairsAmong(names, safefiles::PairOrder::ByHeader)),
              (std::vector<std::string>{"S.IMG+S.HDR:ih", "t.img+t.hdr:h", "x.Img+x.Hdr:i",
                                        "u.img+u.hdr:i", "2.brain.IMG+2.brain.HDR:i"}));
    for (const char* name : {"s.img", "S.HDR", "x.Img"})
        EXPECT_TRUE(safefiles::IsAnalyzeName(name)) << name;
    for (const char* name : {"s.img.gz", "s.nii", "s", "s.hdr.gz"})
        EXPECT_FALSE(safefiles::IsAnalyzeName(name)) << name;
}

// Letter-case mixes of one stem, read as the programs read a pair (the header in the image's
// letter case): which names make a complete pair and which are no pair. An image without its
// header and a header of its stem in another letter case are one entry, in either order and
// either listing order, never two pairs.
TEST(NameRules, AnalyzePairsAmongLetterCaseMixes)
{
    struct Case
    {
        std::vector<std::string> names;
        std::vector<std::string> listed;  // in any order: each listing order gives them
    };
    const Case cases[] = {
        {{"S.IMG", "S.HDR"}, {"pair S.IMG+S.HDR"}},
        {{"S.img", "S.hdr"}, {"pair S.img+S.hdr"}},
        {{"S.IMG", "S.hdr"}, {"no pair S.IMG (header S.HDR), S.hdr"}},
        {{"S.hdr", "S.IMG"}, {"no pair S.IMG (header S.HDR), S.hdr"}},
        {{"S.img", "S.HDR"}, {"no pair S.img (header S.hdr), S.HDR"}},
        {{"x.Img", "x.hdr"}, {"no pair x.Img (header x.Hdr), x.hdr"}},
        {{"x.img"}, {"no pair x.img (header x.hdr)"}},
        {{"y.hdr"}, {"no pair y.hdr (image y.img)"}},
        // A header whose own image is there is no stray of another image.
        {{"S.IMG", "S.HDR", "S.hdr"}, {"pair S.IMG+S.HDR", "no pair S.hdr (image S.img)"}},
        // Stems are compared byte for byte: s.hdr is no header of S.IMG in any case.
        {{"S.IMG", "s.hdr"}, {"no pair S.IMG (header S.HDR)", "no pair s.hdr (image s.img)"}},
    };
    const auto summary = [](const safefiles::ListedPair& pair) {
        const safefiles::VolumeFiles& files = pair.files;
        if (pair.Complete())
            return "pair " + files.image + "+" + files.header;
        if (!pair.imageListed)
            return "no pair " + files.header + " (image " + files.image + ")";
        return "no pair " + files.image + " (header " + files.header + ")" +
               (pair.headerInAnotherCase.empty() ? "" : ", " + pair.headerInAnotherCase);
    };
    for (const Case& c : cases)
        for (const safefiles::PairOrder order :
             {safefiles::PairOrder::ByImage, safefiles::PairOrder::ByHeader}) {
            std::vector<std::string> listed;
            for (const safefiles::ListedPair& pair : safefiles::AnalyzePairsAmong(c.names, order))
                listed.push_back(summary(pair));
            std::vector<std::string> expected = c.listed;
            std::sort(listed.begin(), listed.end());
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(listed, expected) << c.names.front() << " ... " << c.names.back();
        }
    safefiles::ListedPair mixed;
    mixed.files = safefiles::VolumeFilesOf("S.IMG");
    mixed.imageListed = true;
    EXPECT_EQ(safefiles::WhyCasesMakeNoPair(mixed), "");
    mixed.headerInAnotherCase = "S.hdr";
    EXPECT_EQ(safefiles::WhyCasesMakeNoPair(mixed),
              "its header is S.HDR, in the image's letter case, and S.hdr beside it is no header "
              "of it");
}

// A name that cannot be resolved (here: the current folder is gone, so a relative name has no
// absolute path) is said to be so, never read as another place; memory running out while a
// name is read throws, so that no spelling of the name stands for where it leads.
TEST_F(NameReadingTest, ANameThatCannotBeResolvedIsNeverJudgedByItsSpelling)
{
    const std::string gone = Path("gone");
    fs::create_directory(gone);
    const std::string here = fs::current_path().string();
    ASSERT_EQ(chdir(gone.c_str()), 0);
    fs::remove(gone);
    const safefiles::NameReading reading = safefiles::ReadName("o.img");
    ASSERT_EQ(chdir(here.c_str()), 0);
    EXPECT_NE(reading.error, 0);
    EXPECT_FALSE(reading.Missing());
    EXPECT_EQ(
        safefiles::WhyNotResolved(reading).rfind("o.img cannot be followed to where it leads: ", 0),
        0u);
    EXPECT_EQ(safefiles::WhyNotResolved(safefiles::ReadName(Path("o.img"))), "");
}

TEST_F(NameReadingTest, MemoryRunningOutWhileANameIsReadThrows)
{
    fs::create_directory(Path("in"));
    File("in/s.img");
    Link("s.img", "in/s.img");
    const std::string here = fs::current_path().string();
    ASSERT_EQ(chdir(dir.c_str()), 0);
    const std::string expected = safefiles::ReadName("s.img").leadsTo;
    long failing = 0;
    for (bool reached = true; reached; ++failing) {
        std::string leadsTo;
        bool threw = false;
        testsupport::FailAllocation(failing, false);
        try {
            leadsTo = safefiles::ReadName("s.img").leadsTo;
        } catch (const std::bad_alloc&) {
            threw = true;
        }
        reached = testsupport::AllocationsCounted() > failing;
        testsupport::FailAllocation(-1, false);
        if (!threw) {
            EXPECT_EQ(leadsTo, expected) << "allocation " << failing;
        }
    }
    ASSERT_EQ(chdir(here.c_str()), 0);
    EXPECT_GT(failing, 1);
}

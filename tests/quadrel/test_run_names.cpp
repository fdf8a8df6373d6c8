// Names judged by what they mean: an output that leads through links to a name of the writers'
// own shapes, a file name that is only a format's extension, and an output whose header would
// also serve another image are refused before any work, every file left as it was; an output
// that leads elsewhere at the commit than at the check puts nothing in place; new outputs get the
// umask's mode.
#include <sys/stat.h>
#include <unistd.h>

#include <map>

#include "RunFixture.h"
#include "tests/support/FolderSnapshot.h"

namespace {

using namespace runtest;

// How an output name reaches the name it leads to.
struct Way
{
    const char* label;
    bool absolute;
    bool chain;  // through a second link
};
const Way kWays[] = {{"relative", false, false}, {"absolute", true, false}, {"chain", false, true}};

class NameTest : public RunFixture
{
protected:
    void SetUp() override
    {
        RunFixture::SetUp();
        fs::create_directory(dir + "/outputs");
        out = fs::canonical(dir + "/outputs").string() + "/";
    }
    // Makes out + name a link leading the given way to out + target (a file "held" is there).
    void Lead(const std::string& name, const Way& way, const std::string& target)
    {
        std::ofstream(out + target) << "held";
        const std::string pointed = way.absolute ? out + target : target;
        if (way.chain) {
            fs::create_symlink(pointed, out + "mid-" + name);
            fs::create_symlink("mid-" + name, out + name);
        } else {
            fs::create_symlink(pointed, out + name);
        }
    }
    void ExpectRefusedAtOnce(const std::vector<std::string>& extra, const std::string& message)
    {
        const auto before = testsupport::FolderSnapshot(dir);
        std::vector<std::string> args = extra;
        args.insert(args.end(), {"--tempdirbase", work_});
        const Result result = runQuadrel(command(args));
        EXPECT_EQ(result.status, 1);
        const std::string said = result.out + result.err;
        EXPECT_NE(said.find(message), std::string::npos) << said;
        EXPECT_TRUE(fs::is_empty(work_));
        EXPECT_TRUE(testsupport::SameSnapshot(before, testsupport::FolderSnapshot(dir)));
        EXPECT_TRUE(g_calls.linear.empty());
    }
    void ClearOutputs()
    {
        fs::remove_all(out);
        fs::create_directory(out);
    }

    std::string out;
};

}  // namespace

// Each output role (-o and its header, -l, --rgl, --warp) named through a link, relative,
// absolute or a chain of two, to each shape of the writers' own names (another output's lock
// file, runvane's lock file, a temporary, kept file, record or mark): refused before any work,
// naming the name given and where it leads; the file at the link's target stays.
TEST_F(NameTest, OutputsLeadingToTheWritersOwnNamesAreRefusedAtOnce)
{
    const struct
    {
        std::string target;
        std::string what;  // "O/" stands for the outputs folder
    } shapes[] = {
        {".t.warp.lock", "the lock file of O/t.warp"},
        {".a_OUT.img.runvane.lock", "the lock file of O/a_OUT.img.runvane"},
        {".m.part-12-345.img", "a temporary of O/m.img"},
        {".m.img.keep-1-2", "a kept earlier file of O/m.img"},
        {".m.hdr.rec-3-4", "a commit record of O/m.hdr"},
        {".x.set-5-6", "a placing mark of O/x"},
    };
    const struct
    {
        const char* option;
        const char* name;  // the option's value
        const char* link;  // the name that is a link
    } roles[] = {
        {"-o", "r.img", "r.img"},    {"-o", "q.img", "q.hdr"},       {"-l", "r.nii", "r.nii"},
        {"--rgl", "r.rgl", "r.rgl"}, {"--warp", "r.warp", "r.warp"},
    };
    for (const auto& shape : shapes)
        for (const auto& role : roles)
            for (const Way& way : kWays) {
                SCOPED_TRACE(shape.target + " " + role.option + " " + role.link + " " + way.label);
                ClearOutputs();
                Lead(role.link, way, shape.target);
                std::string what = shape.what;
                what.replace(what.find("O/"), 2, out);
                std::vector<std::string> extra = {role.option, out + role.name};
                if (std::string(role.option) != "-o")
                    extra.insert(extra.end(), {"-o", out + "m.img"});
                if (std::string(role.option) != "--warp")
                    extra.insert(extra.end(), {"--warp", out + "t.warp"});
                ExpectRefusedAtOnce(extra, "error: cannot write the output " +
                                               std::string(role.option) + " " + out + role.name +
                                               ": " + out + role.link + " leads to " + out +
                                               shape.target + ", which has the shape of " + what +
                                               ", a name kept for the writing of files; choose "
                                               "another name\n");
            }
}

// A link to an ordinary name (relative, absolute, a chain of two) is written where it points,
// whole (the bytes of the same run into a plain name), the link kept.
TEST_F(NameTest, AnOutputLinkedToAnOrdinaryNameIsWrittenAtItsTarget)
{
    std::string err;
    ASSERT_EQ(run({"-o", out + "m.img", "--rgl", out + "plain.rgl", "--tempdirbase", work_},
                  nullptr, &err),
              0)
        << err;
    const std::string whole = testsupport::ReadText(out + "plain.rgl");
    ASSERT_FALSE(whole.empty());
    for (const Way& way : kWays) {
        SCOPED_TRACE(way.label);
        ClearOutputs();
        Lead("r.rgl", way, "target.rgl");
        ASSERT_EQ(run({"-o", out + "m.img", "--rgl", out + "r.rgl", "--tempdirbase", work_},
                      nullptr, &err),
                  0)
            << err;
        EXPECT_TRUE(fs::is_symlink(out + "r.rgl"));
        EXPECT_EQ(testsupport::ReadText(out + "target.rgl"), whole);
    }
}

// A file name that is only a format's extension, in every file role, beside a user's files
// that look like what it would mean: refused before any work, nothing read or written.
TEST_F(NameTest, NamesThatAreOnlyAFormatsExtensionAreRefusedInEveryRole)
{
    const std::string here = fs::current_path().string();
    fs::current_path(dir);
    for (const char* look : {"img.img", "img.hdr", "hdr.img", "hdr.hdr", "3dm.img", "3dm.hdr",
                             "img", "hdr", "3dm", "duff", "duff.hdr", "nii"})
        std::ofstream(look) << "a user's " << look;
    const char* const options[] = {"-i", "--atlas", "--atlaslabels", "-m",
                                   "-o", "-l",      "--rgl",         "--warp"};
    for (const char* word : {"img", "hdr", "3dm", "IMG", "duff", "nii.gz"})
        for (const char* option : options) {
            SCOPED_TRACE(std::string(option) + " " + word);
            std::vector<std::string> extra = {option, word};
            if (std::string(option) != "-o")
                extra.insert(extra.end(), {"-o", out + "m.img"});
            std::vector<std::string> args = command({});
            for (size_t i = 1; i + 1 < args.size(); i += 2)
                if (args[i] == option)
                    args.erase(args.begin() + long(i), args.begin() + long(i) + 2);
            args.insert(args.end(), extra.begin(), extra.end());
            args.insert(args.end(), {"--tempdirbase", work_});
            const auto before = testsupport::FolderSnapshot(dir);
            const Result result = runQuadrel(args);
            EXPECT_EQ(result.status, 1);
            EXPECT_NE((result.out + result.err)
                          .find("Error: " + std::string(option) + " " + word + ": " + word +
                                " is only the extension of a file format, which would be taken "
                                "for the format and mean other files; give a base name before "
                                "it (x." +
                                word + ")."),
                      std::string::npos)
                << result.out << result.err;
            EXPECT_TRUE(testsupport::SameSnapshot(before, testsupport::FolderSnapshot(dir)));
        }
    fs::current_path(here);
    EXPECT_TRUE(g_calls.linear.empty());
}

// An output whose header is also the header of an existing image the run does not write, in
// the partner's letter case: refused naming both, every file as it was. The other letter case
// is another pair, and an output of its own is written beside it.
TEST_F(NameTest, AnOutputWhoseHeaderServesAnotherImageIsRefused)
{
    const struct
    {
        std::vector<std::string> user;  // the user's files in outputs/
        const char* option;
        const char* output;
        const char* header;
        const char* image;  // "" when the run goes on
    } cases[] = {
        {{"m.img", "m.hdr"}, "-o", "m.img.gz", "m.hdr", "m.img"},
        {{"m.img.gz", "m.hdr"}, "-o", "m.img", "m.hdr", "m.img.gz"},
        {{"m.IMG", "m.HDR"}, "-l", "m.IMG.gz", "m.HDR", "m.IMG"},
        {{"m.IMG.gz", "m.HDR"}, "-o", "m.IMG", "m.HDR", "m.IMG.gz"},
        {{"m.img.gz"}, "-l", "m.hdr", "m.hdr", "m.img.gz"},
        {{"m"}, "-o", "m.img", "m.hdr", ""},  // a file without a volume extension is no image
        {{"m.img", "m.hdr"}, "-o", "m.IMG.gz", "m.HDR", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.option) + " " + c.output);
        ClearOutputs();
        for (const std::string& file : c.user)
            std::ofstream(out + file) << "user's " << file;
        std::vector<std::string> extra = {c.option, out + c.output};
        if (std::string(c.option) != "-o")
            extra.insert(extra.end(), {"-o", out + "other.nii"});
        if (std::string(c.image).empty()) {
            extra.insert(extra.end(), {"--tempdirbase", work_});
            std::string err;
            EXPECT_EQ(run(extra, nullptr, &err), 0) << err;
            for (const std::string& file : c.user)
                EXPECT_EQ(testsupport::ReadText(out + file), "user's " + file);
            EXPECT_TRUE(fs::exists(out + c.header));
            continue;
        }
        ExpectRefusedAtOnce(extra, "error: cannot write the output " + std::string(c.option) + " " +
                                       out + c.output + ": its header " + out + c.header +
                                       " is also the header of the image " + out + c.image +
                                       ", which this run does not write; choose another name\n");
    }
}

// An output named through a link when the run is checked is pointed elsewhere while the run
// works (after the reslicing, before the outputs are written): at the run's own input, into a
// loop, or (the header of -o) at another pair's header. Nothing is written or put in place:
// status 1 with a line naming it, the input, the outputs folder and the work folder as they
// were. (The commit reads each name again too: tests/safefiles/test_names_at_commit.cpp.)
TEST_F(NameTest, AnOutputRetargetedWhileTheRunWorksPutsNothingInPlace)
{
    fs::create_directories(out + "other");
    std::ofstream(out + "other/real.img") << "another pair's image";
    std::ofstream(out + "other/real.hdr") << "another pair's header";
    const std::string input = testsupport::ReadText(dir + "/subject.nii");
    const struct
    {
        const char* what;
        std::vector<std::string> extra;
        const char* link;    // in outputs/
        std::string target;  // where it is pointed while the run works
        std::string said;
    } cases[] = {
        {"the run's input",
         {"-l", out + "o.nii.gz"},
         "o.nii.gz",
         dir + "/subject.nii",
         "now leads to " + dir + "/subject.nii, not to " + out + "labels.nii.gz"},
        {"a loop", {"-l", out + "o.nii.gz"}, "o.nii.gz", "o.nii.gz", "is a link loop"},
        {"another pair's header",
         {"-o", out + "q.img"},
         "q.hdr",
         out + "other/real.hdr",
         "now leads to " + out + "other/real.hdr"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(out + "o.nii.gz");
        fs::remove(out + "q.hdr");
        if (std::string(c.link) == "o.nii.gz")
            fs::create_symlink("labels.nii.gz", out + "o.nii.gz");
        std::map<std::string, std::string> retargeted;
        g_calls.afterReslice = [&] {
            fs::remove(out + c.link);
            fs::create_symlink(c.target, out + c.link);
            retargeted = testsupport::FolderSnapshot(out);
        };
        std::vector<std::string> extra = c.extra;
        extra.insert(extra.end(), {"--tempdirbase", work_});
        const Result result = runQuadrel(command(extra));
        EXPECT_EQ(result.status, 1);
        const std::string said = result.out + result.err;
        // Refused where the file would be written (its name is read again there) or put in
        // place, naming it.
        EXPECT_NE(said.find(out + c.link + (std::string(c.what) == "a loop" ? " is" : " now")),
                  std::string::npos)
            << said;
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        EXPECT_NE(said.find("quadrel: No output was written."), std::string::npos) << said;
        EXPECT_TRUE(testsupport::SameSnapshot(retargeted, testsupport::FolderSnapshot(out)));
        EXPECT_EQ(testsupport::ReadText(dir + "/subject.nii"), input);
        EXPECT_TRUE(fs::is_empty(work_));
    }
}

// New outputs get mode 0666 less the umask (022, 077), volumes and transforms alike.
TEST_F(NameTest, NewOutputsGetTheUmasksMode)
{
    for (const mode_t mask : {mode_t(022), mode_t(077)}) {
        SCOPED_TRACE(mask);
        ClearOutputs();
        const mode_t previous = umask(mask);
        std::string err;
        const int status = run({"-o", out + "m.img", "-l", out + "l.nii.gz", "--rgl", out + "t.rgl",
                                "--tempdirbase", work_},
                               nullptr, &err);
        umask(previous);
        ASSERT_EQ(status, 0) << err;
        for (const char* name : {"m.img", "m.hdr", "l.nii.gz", "t.rgl"}) {
            struct stat info = {};
            ASSERT_EQ(stat((out + name).c_str(), &info), 0) << name;
            EXPECT_EQ(info.st_mode & 07777, 0666 & ~mask) << name;
        }
    }
}

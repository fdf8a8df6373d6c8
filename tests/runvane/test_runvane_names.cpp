// Whole runs of runvane with names its name handling, or segmira's, would take for another: a
// volume of the testing directory, the testing, output or temporary directory or the model
// folder holding a backslash or blanks that are dropped is refused before the first module
// runs, every folder unchanged (the look-alike files included); other odd volume names are
// processed under their own names.
#include "RunvanePipeline.h"
#include "tests/support/FolderSnapshot.h"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace runvane_test::pipeline;
using runvane_test::ReadFile;
using runvane_test::WriteFile;
using testsupport::FolderSnapshot;
using testsupport::SameSnapshot;

namespace {

const std::string kBackslashFile = "file names holding '\\' are not supported here";
const std::string kBackslashFolder = "folder names holding '\\' are not supported here";
const std::string kBlankFile =
    "file names starting or ending with a blank, or with a blank before the extension, are not "
    "supported here";
const std::string kBlankFolder =
    "folder names starting or ending with a blank are not supported here";

struct NameRefusal
{
    const char* label;
    // Makes the named files and folders with their look-alikes; the command line after the
    // configuration file.
    Words (*prepare)(const Pipeline& p);
    std::string (*expected)(const Pipeline& p);
    std::string modelFolder = "";  // "" for the usual one
};

std::string VolumeRefused(const std::string& volume, const std::string& why)
{
    return "Error! Can't process the volume " + volume + ": " + why + ".\n";
}

std::string DirectoryRefused(const std::string& role, const std::string& dir,
                             const std::string& why)
{
    return "Error! Can't use the " + role + " " + dir + ": " + why + ".\n";
}

// A volume, and the earlier result of the look-alike its changed name would write over.
Words VolumeBesideEarlierResult(const Pipeline& p, const std::string& volume,
                                const std::string& lookAlike)
{
    WriteVolume(p.test + "/" + volume);
    WriteFile(p.out + "/" + lookAlike + "_OUT.img", "the user's earlier result");
    return {p.test, p.out, p.tmp};
}

const NameRefusal kNameRefusals[] = {
    {"LeadingBlankBesideItsLookAlike",
     [](const Pipeline& p) {
         WriteVolume(p.test + "/lead.img");
         return VolumeBesideEarlierResult(p, " lead.img", "lead");
     },
     [](const Pipeline& p) { return VolumeRefused(p.test + "/ lead.img", kBlankFile); }},
    {"BlankBeforeTheExtension",
     [](const Pipeline& p) { return VolumeBesideEarlierResult(p, "sp .img", "sp"); },
     [](const Pipeline& p) { return VolumeRefused(p.test + "/sp .img", kBlankFile); }},
    {"BlankBeforeASecondExtension",
     [](const Pipeline& p) { return VolumeBesideEarlierResult(p, "a .b.img", "a"); },
     [](const Pipeline& p) {
         return VolumeRefused(
             p.test + "/a .b.img",
             "a blank before the last '.' of the base name is not supported here, as "
             "the output is named after the text before it");
     }},
    {"BackslashInAVolume",
     [](const Pipeline& p) { return VolumeBesideEarlierResult(p, "back\\sl.img", "sl"); },
     [](const Pipeline& p) { return VolumeRefused(p.test + "/back\\sl.img", kBackslashFile); }},
    {"BackslashInTheTestingDirectory",
     [](const Pipeline& p) {
         fs::create_directories(p.root / "te\\st");
         fs::create_directories(p.root / "te/st");
         WriteVolume(p.root / "te\\st/sub.img");
         WriteVolume(p.root / "te/st/sub.img");
         return Words{p.root / "te\\st", p.out, p.tmp};
     },
     [](const Pipeline& p) {
         return DirectoryRefused("testing directory", p.root / "te\\st", kBackslashFolder);
     }},
    {"BackslashInTheOutputDirectory",
     [](const Pipeline& p) {
         WriteVolume(p.test + "/v.img");
         fs::create_directories(p.root / "w/o\\x");
         fs::create_directories(p.root / "w/o/x");
         WriteFile(p.root / "w/o/x/v_OUT.img", "the user's file");
         return Words{p.test, p.root / "w/o\\x", p.tmp};
     },
     [](const Pipeline& p) {
         return DirectoryRefused("output directory", p.root / "w/o\\x", kBackslashFolder);
     }},
    {"BackslashInTheTemporaryDirectory",
     [](const Pipeline& p) {
         WriteVolume(p.test + "/v.img");
         fs::create_directories(p.root / "w/x\\t");
         fs::create_directories(p.root / "w/x/t");
         WriteVolume(p.root / "w/x/t/v_OUT_SKULL_STRIP_Image.img");
         return Words{p.test, p.out, p.root / "w/x\\t"};
     },
     [](const Pipeline& p) {
         return DirectoryRefused("temporary directory", p.root / "w/x\\t", kBackslashFolder);
     }},
    {"TrailingBlankOfTheOutputDirectory",
     [](const Pipeline& p) {
         WriteVolume(p.test + "/v.img");
         fs::create_directories(p.out + " ");
         return Words{p.test, p.out + " ", p.tmp};
     },
     [](const Pipeline& p) {
         return DirectoryRefused("output directory", p.out + " ", kBlankFolder);
     }},
    {"BackslashInTheModelFolder",
     [](const Pipeline& p) {
         WriteVolume(p.test + "/v.img");
         fs::create_directories(p.root / "mo\\del/appearance");
         fs::create_directories(p.root / "mo/del/appearance");
         return Words{p.test, p.out, p.tmp};
     },
     [](const Pipeline& p) {
         return DirectoryRefused("model folder", p.root / "mo\\del/", kBackslashFolder);
     },
     "mo\\del"},
};

class RunvaneRefusesName : public testing::TestWithParam<NameRefusal>
{};

}  // namespace

TEST_P(RunvaneRefusesName, BeforeTheFirstModuleRunsChangingNoFolder)
{
    const NameRefusal& c = GetParam();
    Pipeline p;
    const std::string model = c.modelFolder.empty() ? p.Model() : p.root / c.modelFolder;
    p.Config(model + "\nSKULL_STRIP 1 .\nSEGMIRA 1 .\n");
    Words args = {"config.txt"};
    for (const std::string& word : c.prepare(p))
        args.push_back(word);
    const auto before = FoldersBesideTheProgram(p);
    const RunResult run = p.Run(args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, c.expected(p));
    EXPECT_TRUE(p.Calls().empty());
    const auto after = FoldersBesideTheProgram(p);
    ASSERT_EQ(after.size(), before.size());
    for (const auto& [name, snapshot] : before)
        EXPECT_TRUE(SameSnapshot(snapshot, after.at(name))) << name;
}

INSTANTIATE_TEST_SUITE_P(Names, RunvaneRefusesName, testing::ValuesIn(kNameRefusals),
                         [](const testing::TestParamInfo<NameRefusal>& testInfo) {
                             return std::string(testInfo.param.label);
                         });

// Volumes whose odd names the name handling keeps are processed in one run, each output named
// after its own volume.
TEST(RunvaneNames, OddNamesTheHandlingKeepsAreProcessedUnderTheirOwnNames)
{
    Pipeline p;
    p.Config(p.Model() + "\nSEGMIRA 1 .\n");
    const std::vector<std::string> bases = {"tab\there", "new\nline", "q'u\"o$%te", "\xff\xfe",
                                            ".lead",     "in side",   "-dash"};
    for (const std::string& base : bases)
        WriteVolume(p.test + "/" + base + ".img");
    const RunResult run = p.RunDefault();
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(p.Calls().size(), bases.size());
    for (const std::string& base : bases)
        EXPECT_EQ(ReadFile(p.out + "/" + base + "_OUT.img"), VoxelBytes(kVoxels))
            << testing::PrintToString(base);
}

// Relative folders whose names start with '-' reach the modules as paths ("./-d/v.img"), never
// as words a program could take for an option.
TEST(RunvaneNames, FoldersStartingWithADashReachTheModulesAsPaths)
{
    Pipeline p;
    for (const char* folder : {"-d", "-m", "-s", "-mo/appearance"})
        fs::create_directories(p.bin + "/" + folder);
    WriteVolume(p.bin + "/-mo/appearance/0000.brain.img");
    WriteVolume(p.bin + "/-d/v.img");
    p.Config("-mo\nSKULL_STRIP 1 .\nSEGMIRA 1 .\n");
    const RunResult run = p.Run({"config.txt", "-d", "-m", "-s"});
    ASSERT_EQ(run.status, 0) << run.output << run.errors;
    const std::vector<Words> calls = p.Calls();
    ASSERT_EQ(calls.size(), 2u) << DescribeCalls(calls);
    for (const Words& call : calls)
        for (const std::string& word : call)
            for (const char* folder : {"-d/", "-m/", "-s/", "-mo/"})
                EXPECT_NE(word.rfind(folder, 0), 0u) << word;
    // The modules get the folders as absolute paths, taken from the program's folder.
    EXPECT_EQ(calls[0][2], p.bin + "/-d/v.img");
    EXPECT_EQ(calls[1], (Words{"segmira.exec", p.bin + "/-s/v_OUT_SKULL_STRIP_Image.img",
                               p.bin + "/-m/v_OUT.img", "-m", p.bin + "/-mo/"}));
    EXPECT_EQ(ReadFile(p.bin + "/-m/v_OUT.img"), VoxelBytes(kVoxels));
}

// A name the run would meet that breaks a length limit is refused before the first module runs,
// naming the volume, the name and the limit; no volume is processed and no folder changes.
TEST(RunvaneNames, NamesBeyondALimitAreRefusedBeforeTheFirstModule)
{
    struct Case
    {
        const char* label;
        std::string volumeBase;  // beside the volume "a.img"
        bool longModelFolder;
    };
    const std::string base = std::string(246, 'v');
    const std::vector<Case> cases = {{"a volume of 250 characters", base, false},
                                     {"a model folder of 479 characters", "b", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Pipeline p;
        std::string model = p.Model();
        if (c.longModelFolder) {
            const std::string root = p.root.path();
            model = root + "/" + std::string(200, 'm') + "/";
            model += std::string(479 - model.size(), 'n');
            fs::create_directories(model + "/appearance");
            WriteVolume(model + "/appearance/0000.brain.img");
        }
        p.Config(model + "\nSEGMIRA 1 .\n");
        WriteVolume(p.test + "/a.img");
        WriteVolume(p.test + "/" + c.volumeBase + ".img");
        const auto before = FoldersBesideTheProgram(p);
        const RunResult run = p.RunDefault();
        EXPECT_EQ(run.status, 1);
        const std::string refused = "Error! Can't process the volume " + p.test + "/";
        if (c.longModelFolder)
            EXPECT_TRUE(
                Contains(run.output,
                         "SEGMIRA would be given a name too long: the model directory of "
                         "-m has 479 characters; at most 478 leave room for its atlas "
                         "path (appearance/atlas.3dm in it), which may have at most 499.\n"))
                << run.output;
        else
            EXPECT_EQ(run.output, refused + base + ".img: SEGMIRA would write " + p.out + "/" +
                                      base + "_OUT.img for it: the file name " + base +
                                      "_OUT.img has 254 characters; at most 234 leave room for "
                                      "the temporary name it is written under.\n");
        EXPECT_EQ(run.output.rfind(refused, 0), 0u) << run.output;
        EXPECT_TRUE(p.Calls().empty());
        const auto after = FoldersBesideTheProgram(p);
        for (const auto& [name, snapshot] : before)
            EXPECT_TRUE(SameSnapshot(snapshot, after.at(name))) << name;
    }
}

TEST(RunvaneNames, AnEmptyConfigurationFileNameIsRefused)
{
    Pipeline p;
    p.Config(p.Model() + "\nSEGMIRA 1 .\n");
    WriteVolume(p.test + "/a.img");
    const auto before = FoldersBesideTheProgram(p);
    const RunResult run = p.Run({"", p.test, p.out, p.tmp});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output,
              "Error! The configuration file is given as an empty name: give the name of a "
              "file.\n");
    EXPECT_TRUE(p.Calls().empty());
    const auto after = FoldersBesideTheProgram(p);
    for (const auto& [name, snapshot] : before)
        EXPECT_TRUE(SameSnapshot(snapshot, after.at(name))) << name;
}

// An output file a module would be handed (the final result or its header, or an intermediate
// in the temporary directory) that is a link, relative, absolute or a chain of two, to a name
// of the writers' own shapes (runvane's lock of another volume's result, a lock file a module
// takes, a temporary): refused before the first module, naming where it leads; no folder
// changes.
TEST(RunvaneNames, AnOutputLeadingToTheWritersOwnNamesIsRefusedBeforeTheFirstModule)
{
    struct Case
    {
        const char* link;    // below the root: "out/..." or "tmp/..."
        const char* target;  // in the same folder
        const char* way;     // "relative", "absolute" or "chain"
        const char* what;    // the shape, "F/" standing for the folder
    };
    const std::vector<Case> cases = {
        {"out/a_OUT.img", ".b_OUT.img.runvane.lock", "relative",
         "the lock file of F/b_OUT.img.runvane"},
        {"out/a_OUT.hdr", ".b_OUT.hdr.lock", "absolute", "the lock file of F/b_OUT.hdr"},
        {"tmp/a_OUT_SKULL_STRIP_Image.img", ".b_OUT_SKULL_STRIP_Image.part-1-2.img", "chain",
         "a temporary of F/b_OUT_SKULL_STRIP_Image.img"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        Pipeline p;
        p.Config(p.Model() + "\nSKULL_STRIP 1 .\nSEGMIRA 1 .\n");
        WriteVolume(p.test + "/a.img");
        const std::string root = p.root.path();
        const std::string link = root + "/" + c.link;
        const std::string folder = fs::path(link).parent_path().string();
        WriteFile(folder + "/" + c.target, "held");
        const std::string way = c.way;
        const std::string pointed = way == "absolute" ? folder + "/" + c.target : c.target;
        if (way == "chain") {
            fs::create_symlink(pointed, folder + "/mid");
            fs::create_symlink("mid", link);
        } else {
            fs::create_symlink(pointed, link);
        }
        std::string what = c.what;
        what.replace(what.find("F/"), 2, folder + "/");
        const auto before = FoldersBesideTheProgram(p);
        const RunResult run = p.RunDefault();
        EXPECT_EQ(run.status, 1);
        const std::string module =
            fs::path(link).extension() == ".hdr" || std::string(c.link).rfind("out/", 0) == 0
                ? "SEGMIRA"
                : "SKULL_STRIP";
        EXPECT_EQ(run.output, "Error! Can't process the volume " + p.test + "/a.img: " + module +
                                  " would write " + link + " for it: " + link + " leads to " +
                                  folder + "/" + c.target + ", which has the shape of " + what +
                                  ", a name kept for the writing of files; choose another "
                                  "name.\n");
        EXPECT_TRUE(p.Calls().empty());
        const auto after = FoldersBesideTheProgram(p);
        for (const auto& [name, snapshot] : before)
            EXPECT_TRUE(SameSnapshot(snapshot, after.at(name))) << name;
    }
}

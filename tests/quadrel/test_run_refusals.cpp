// Runs refused before any work: each command line ends with status 1 and its message, leaves
// every input byte for byte as it was, and writes no file (no temporary directory, no output).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <limits>

#include "RunFixture.h"
#include "tests/support/FolderSnapshot.h"

namespace {

using namespace runtest;

// Checks that quadrel, started through runQuadrel with a command line from command(), refuses bad
// command lines before doing any work. A refusal means status 1, the expected message, a work_
// directory and outputs folder that stay empty, and no recorded linear registration call. SetUp
// first runs the fixture's own setup and then adds odd inputs to dir: volumes too small or of a
// refused type, links, hard links, FIFOs, folders with file names, and over-long names.
// writeScaledLabels patches the scl_slope of a byte label file. Each test snapshots dir after its
// own setup and compares it again once its runs are done.
class RefusalTest : public RunFixture
{
protected:
    // A subject name that, with its directory, is longer than a transform record holds.
    static std::string longName() { return std::string(120, 's') + ".nii"; }

    // Builds every odd file the cases below name, all inside the fixture's dir, so one snapshot
    // covers them.
    void SetUp() override
    {
        // The copies and links below read the fixture's subject and atlas files, so the base setup
        // has to create them first.
        RunFixture::SetUp();
        // A 1 x 1 x 1 subject is refused because it has only one voxel along x, and the message
        // says at least 8 are needed.
        Vol3D<float> one;
        ASSERT_TRUE(one.setsize(1, 1, 1));
        one.data()[0] = 5.0f;
        ASSERT_TRUE(one.write(dir + "/one_voxel.nii"));
        Vol3D<float> thin;
        // 8 x 8 x 7 passes the 8-voxel minimum along x and y and fails only along z. The values i
        // % 13 keep the volume from being all zero.
        ASSERT_TRUE(thin.setsize(8, 8, 7));
        for (int i = 0; i < 8 * 8 * 7; ++i)
            thin.data()[i] = float(i % 13);
        ASSERT_TRUE(thin.write(dir + "/thin.nii"));
        // An rgb8 volume on the fixture grid is refused only for its voxel type.
        Vol3D<rgb8> colour;
        ASSERT_TRUE(colour.setsize(X, Y, Z));
        ASSERT_TRUE(colour.write(dir + "/colour.nii"));
        // Every voxel holds label 1, but resz 2 makes the voxel size 1 x 1 x 2 mm, against the
        // atlas brain's 1 x 1 x 1. The refusal is then about the grids, not the labels.
        Vol3D<unsigned char> labels;
        ASSERT_TRUE(labels.setsize(X, Y, Z));
        std::fill(labels.data(), labels.data() + N, 1);
        labels.resz = 2.0f;
        ASSERT_TRUE(labels.write(dir + "/coarse_labels.img"));
        // An output named through this link resolves to subject.nii, so it has to be refused as
        // writing over the -i input.
        fs::create_symlink(dir + "/subject.nii", dir + "/subject_link.nii");
        // A second name for the atlas brain's image file. Only sameness of the file itself can
        // catch it as an input.
        fs::create_hard_link(dir + "/atlas_brain.img", dir + "/atlas_brain_hard.img");
        // Every run writes its outputs here, and the folder must still be empty after each
        // refusal.
        fs::create_directory(dir + "/outputs");
        // A folder whose name says NIfTI, so it passes the format check and has to be refused as a
        // directory.
        fs::create_directory(dir + "/dir.nii");
        // The copied name is 124 characters, so with dir and '/' it is longer than the 127
        // characters a transform file records.
        fs::copy_file(dir + "/subject.nii", dir + "/" + longName());
        fs::copy_file(dir + "/atlas_labels.img", dir + "/atlas.labels.img");
        fs::copy_file(dir + "/atlas_labels.hdr", dir + "/atlas.labels.hdr");
        // An all-zero volume serves twice: as labels it holds no label, and as atlas brain it has
        // nothing to register.
        Vol3D<short> zero;
        ASSERT_TRUE(zero.setsize(X, Y, Z));
        std::fill(zero.data(), zero.data() + N, short(0));
        ASSERT_TRUE(zero.write(dir + "/zero.nii"));
        // A FIFO input has to be refused from its file type, without being opened, so the run
        // cannot block waiting for a writer.
        ASSERT_EQ(mkfifo((dir + "/fifo.nii").c_str(), 0644), 0);
        // An Analyze pair whose image is a regular file but whose header is a FIFO. The refusal
        // has to name the .hdr.
        fs::copy_file(dir + "/atlas_labels.img", dir + "/fifo_pair.img");
        ASSERT_EQ(mkfifo((dir + "/fifo_pair.hdr").c_str(), 0644), 0);
        // Through this link the name resolves to a device, which is refused as "a device, not a
        // file".
        fs::create_symlink("/dev/null", dir + "/device.nii");
        // The relative target resolves inside dir to later.nii, which does not exist, so writing
        // the link's name would create later.nii.
        fs::create_symlink("later.nii", dir + "/dangling.nii");
        // A chain of two links ending at the missing later.nii. An output named dangling_chain
        // therefore collides with an output later.nii.
        fs::create_symlink("dangling.nii", dir + "/dangling_chain");
    }

    // Atlas labels 1 + i % 4 stored as bytes in the NIfTI-1 file `name` with scl_slope `slope`.
    void writeScaledLabels(const std::string& name, float slope)
    {
        // The labels are first written as plain bytes. The header is then patched, so the stored
        // values stay 1 to 4 while the slope changes what they read as.
        Vol3D<unsigned char> stored;
        ASSERT_TRUE(stored.setsize(X, Y, Z));
        for (int i = 0; i < N; ++i)
            stored.data()[i] = static_cast<unsigned char>(1 + i % 4);
        ASSERT_TRUE(stored.write(dir + "/" + name));
        std::string bytes = testsupport::ReadText(dir + "/" + name);
        // In the NIfTI-1 header scl_slope is the float at byte offset 112. Its four bytes are
        // overwritten with the slope as it sits in memory.
        bytes.replace(112, sizeof slope, reinterpret_cast<const char*>(&slope), sizeof slope);
        // Writes the whole file back in binary mode, so only the four slope bytes differ from what
        // Vol3D wrote.
        std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
    }
};

// Runs each refused command line in turn against one snapshot of dir. Each case is checked for
// status 1, its message, a single line on standard error, an empty work_ and outputs, and an
// unchanged dir.
TEST_F(RefusalTest, EachRefusedCommandLineHasItsMessageAndLeavesEverythingAsItWas)
{
    // One command line: options added after the fixture's required ones, an expected message
    // fragment, and an optional positional replacement.
    struct Case
    {
        // The default argument of -1 means no positional argument is replaced.
        Case(std::vector<std::string> e, std::string m, int a = -1, std::string r = "")
            : extra(std::move(e)), message(std::move(m)), argument(a), replacement(std::move(r))
        {}
        std::vector<std::string> extra;  // after the three required options
        std::string message;             // a part of what is printed
        // As the messages of the cases show, position 2 holds the -i value, 4 the --atlas value
        // and 6 the --atlaslabels value. Index 0 is left out of the trace line.
        int argument;                    // replaces the argument at this position (2, 4 or 6)
        std::string replacement;
    };
    const std::string d = dir + "/";
    const std::string out = d + "outputs/";
    // An output path of 4085 characters: room for the path itself, not for its temporary name.
    std::string deep = d + "deep";
    // Adds 101-character steps while another still fits under 4000. The loop ends with deep
    // between 3899 and 3999 characters long.
    while (deep.size() + 101 < 4000)
        deep += "/" + std::string(100, 'd');
    fs::create_directories(deep);
    // deepName has 4085 - deep.size() - 5 characters of 'o' plus ".img", so deep, '/' and the name
    // add up to exactly 4085. For example, with a deep of 3950 characters the name is 134
    // characters: 130 'o' plus ".img".
    const std::string deepName = std::string(4085 - deep.size() - 5, 'o') + ".img";
    const std::string deepOutput = deep + "/" + deepName;
    // A temporary directory too long for the names the registration records.
    const std::string longTemp = d + std::string(100 - std::min<size_t>(d.size(), 99), 't');
    fs::create_directories(longTemp);
    // A dangling link whose target lies in a missing directory nowhere. The refusal names d +
    // "nowhere", not the link's own directory.
    fs::create_symlink("nowhere/away.nii", d + "away.nii");
    // Messages are matched as fragments. Where one case must show the whole wording, that case
    // carries the full line. Note the derived names in the expected text: -o atlas_brain.img.gz
    // also writes atlas_brain.hdr. --warpconv 1e99 overflows and is reported as inf. -c is checked
    // for being a whole number before its range is checked.
    const std::vector<Case> cases = {
        // Outputs that name inputs.
        {{"-o", d + "subject.nii"},
         "error: the output -o " + d + "subject.nii would write over " + d +
             "subject.nii, a file of the input -i " + d +
             "subject.nii; quadrel "
             "never overwrites its inputs"},
        {{"-l", d + "subject_pair.hdr"},
         "would write over " + d + "subject_pair.img, a file of the input -i",
         2,
         d + "subject_pair.img"},
        {{"-l", d + "subject_pair"},
         "error: cannot write the output -l " + d + "subject_pair: " + d +
             "subject_pair: its name does not say a format quadrel writes",
         2,
         d + "subject_pair.hdr"},
        {{"-o", d + "atlas_labels.hdr"}, "a file of the input --atlaslabels"},
        {{"-o", d + "atlas_brain.img.gz"},
         "would write over " + d + "atlas_brain.hdr, a file of the input --atlas"},
        {{"-l", d + "subject_link.nii"}, "a file of the input -i " + d + "subject.nii"},
        {{"-o", d + "atlas_brain_hard.img"}, "a file of the input --atlas"},
        {{"-o", out + "m.img", "-m", d + "subject_pair.img", "-l", d + "subject_pair.img"},
         "a file of the input -m"},
        {{"-o", out + "m.img", "--rgl", d + "atlas_labels.img.rgl", "--warp", d + "subject.nii"},
         "the output --warp " + d + "subject.nii would write over"},
        // Outputs that write one file twice.
        {{"-o", out + "x.img", "-l", out + "x.hdr"},
         "error: the outputs -o " + out + "x.img and -l " + out + "x.hdr would both write " + out +
             "x.img"},
        {{"-o", out + "x.img", "-l", out + "x.img.gz"}, "would both write " + out + "x.hdr"},
        {{"-o", out + "m.img", "--rgl", out + "t", "--warp", out + "t"},
         "would both write " + out + "t"},
        {{"-o", out + "m.nii", "-l", d + "outputs/../outputs/m.nii"}, "would both write"},
        // A link, dangling or not, writes where it points.
        {{"-o", d + "dangling.nii", "-l", d + "later.nii"},
         "error: the outputs -o " + d + "dangling.nii and -l " + d + "later.nii would both write " +
             d + "later.nii"},
        {{"-o", out + "m.img", "--rgl", d + "later.nii", "--warp", d + "dangling_chain"},
         "error: the outputs --rgl " + d + "later.nii and --warp " + d + "dangling_chain"},
        // Outputs that cannot be written (a link's where it points).
        {{"-o", d + "away.nii"},
         "error: cannot write the output -o " + d + "away.nii: the directory " + d +
             "nowhere does not exist"},
        {{"-o", d + "no/such/dir/m.img"},
         "error: cannot write the output -o " + d + "no/such/dir/m.img: the directory " + d +
             "no/such/dir does not exist"},
        {{"-l", d + "dir.nii"},
         "error: cannot write the output -l " + d + "dir.nii: " + d + "dir.nii is a directory"},
        {{"-o", out + "m.img", "--rgl", d + "outputs"},
         out.substr(0, out.size() - 1) + " is a directory"},
        {{"-o", out + "m.img", "--warp", d + "missing/t.warp"},
         "the directory " + d + "missing does not exist"},
        {{"-l", out + std::string(250, 'n') + ".nii"},
         "error: cannot write the output -l " + out + std::string(250, 'n') +
             ".nii: the file name " + std::string(250, 'n') +
             ".nii has 254 characters; at most 234 leave room for the temporary name it is "
             "written under"},
        {{"-o", out + "m.img", "--rgl", out + "t.img.rgl"},
         "error: the name of the --rgl file " + out + "t.img.rgl cannot contain .img or .hdr"},
        {{"-o", out + "m.img", "--tempdir", d + "no_such_dir"},
         "error: the temporary directory " + d + "no_such_dir is not an existing directory"},
        {{"-o", out + "m.img", "--warp", out + "t.warp"},
         "error: the name " + d + longName() +
             " is longer than the 127 characters a transform file can record",
         2,
         d + longName()},
        // Option values.
        {{"-o", out + "m.img", "-c", "abc"},
         "Error: the value \"abc\" of -c is not a whole number.\n"},
        {{"-o", out + "m.img", "-c", "1.5"},
         "Error: the value \"1.5\" of -c is not a whole number.\n"},
        {{"-o", out + "m.img", "-c", "5"}, "Error: -c must be 0, 1 or 2 (got 5).\n"},
        {{"-o", out + "m.img", "-c", "-1"}, "Error: -c must be 0, 1 or 2 (got -1).\n"},
        {{"-o", out + "m.img", "--warplevel", "5x"},
         "Error: the value \"5x\" of --warplevel is not a whole number.\n"},
        {{"-o", out + "m.img", "--warplevel", "1"},
         "Error: --warplevel must be one of 2, 3, 4, 5, 6, 7, 8 (got 1).\n"},
        {{"-o", out + "m.img", "--warplevel", "9"}, "(got 9)"},
        {{"-o", out + "m.img", "--warplevel", "99999999999"},
         "of --warplevel is not a whole number"},
        {{"-o", out + "m.img", "--warpconv", "-1"},
         "Error: --warpconv must be a positive number (got -1).\n"},
        {{"-o", out + "m.img", "--linconv", "0"},
         "Error: --linconv must be a positive number (got 0).\n"},
        {{"-o", out + "m.img", "--linconv", "nan"},
         "Error: --linconv must be a positive number (got nan).\n"},
        {{"-o", out + "m.img", "--linconv", "inf"}, "(got inf)"},
        {{"-o", out + "m.img", "--warpconv", "1e99"},
         "Error: --warpconv must be a positive number (got inf).\n"},
        {{"-o", out + "m.img", "--warpconv", ""},
         "Error: the value \"\" of --warpconv is not a number.\n"},
        {{"-o", out + "m.img", "-v", "2x"},
         "Error: the value \"2x\" of -v is not a whole number.\n"},
        // Inputs.
        {{"-o", out + "m.img"},
         "error: cannot read the input --atlaslabels " + d + "missing_labels.img: " + d +
             "missing_labels.img does not exist\n",
         6,
         d + "missing_labels.img"},
        {{"-o", out + "m.img"},
         "error: cannot read the input --atlas " + d + "missing_brain.nii.gz: " + d +
             "missing_brain.nii.gz does not exist\n",
         4,
         d + "missing_brain.nii.gz"},
        {{"-o", out + "m.img"},
         "error: cannot read the input -i " + d + "missing.nii: " + d +
             "missing.nii does not exist\n",
         2,
         d + "missing.nii"},
        {{"-o", out + "m.img"},
         "error: the atlas labels " + d +
             "coarse_labels.img (10 x 9 x 8 voxels of 1 x 1 x 2 mm) and the atlas brain " + d +
             "atlas_brain.img (10 x 9 x 8 voxels of 1 x 1 x 1 mm) lie on different grids as "
             "their headers place them: their voxel sizes differ\n",
         6,
         d + "coarse_labels.img"},
        {{"-o", out + "m.img"},
         "error: the atlas labels " + d +
             "zero.nii have no voxel that holds a label (a value that rounds to a whole number "
             "from 1 to 255): there is no label to carry onto the subject\n",
         6,
         d + "zero.nii"},
        {{"-o", out + "m.img"},
         "error: the atlas brain " + d +
             "zero.nii has no voxel other than 0: there is "
             "nothing to register\n",
         4,
         d + "zero.nii"},
        {{"-o", out + "m.img"},
         "error: the subject " + d +
             "one_voxel.nii has only 1 voxel along x: at least 8 "
             "along each axis are needed to register it\n",
         2,
         d + "one_voxel.nii"},
        {{"-o", out + "m.img"}, "has only 7 voxels along z", 2, d + "thin.nii"},
        {{"-o", out + "m.img"}, "error: unable to process type rgb8", 2, d + "colour.nii"},
        // Empty names and file names ending in '/' are refused in every role.
        {{"-o", out + "m.img", "-l", ""},
         "Error: -l was given an empty name, which names nothing."},
        {{"-o", ""}, "Error: -o was given an empty name, which names nothing."},
        {{"-o", out + "m.img", "--rgl", ""}, "Error: --rgl was given an empty name"},
        {{"-o", out + "m.img", "--tempdir", ""}, "Error: --tempdir was given an empty name"},
        {{"-o", out + "m.img", "-m", ""}, "Error: -m was given an empty name"},
        {{"-o", out + "m.img"}, "Error: -i was given an empty name", 2, ""},
        {{"-o", d + "subject_pair.img/"},
         "Error: -o " + d + "subject_pair.img/: a file name cannot end with '/'.\n"},
        {{"-l", out + "m.img/"}, "Error: -l " + out + "m.img/: a file name cannot end with '/'."},
        {{"-o", out + "m.img", "--warp", out + "t/"}, "Error: --warp " + out + "t/: a file name"},
        {{"-o", out + "m.img"},
         "Error: --atlas " + d + "atlas_brain.img/: a file name cannot end with '/'.",
         4,
         d + "atlas_brain.img/"},
        // A path too long for the temporary name the output is written under.
        {{"-o", deepOutput}, "the path of the file " + deepName + " has 4085 characters; at most"},
        {{"-o", out + "m.img", "--tempdir", longTemp},
         "error: the temporary directory --tempdir " + longTemp + " has " +
             std::to_string(longTemp.size()) + " characters; at most 95 leave room"},
        // Inputs that are no files are refused before anything opens them.
        {{"-o", out + "m.img"},
         "error: cannot read the input -i " + d + "fifo.nii: " + d +
             "fifo.nii is a FIFO (named pipe), not a file\n",
         2,
         d + "fifo.nii"},
        {{"-o", out + "m.img"},
         "error: cannot read the input -i " + d + "fifo_pair.img: " + d + "fifo_pair.hdr is a FIFO",
         2,
         d + "fifo_pair.img"},
        {{"-o", out + "m.img"},
         "error: cannot read the input --atlas " + d + "device.nii: " + d +
             "device.nii is a device, not a file\n",
         4,
         d + "device.nii"},
        // A name that says no format is refused in every role, as in every program.
        {{"-o", out + "m.img"},
         "error: cannot read the input --atlas /dev/null: /dev/null: its name does not say a "
         "format quadrel reads",
         4,
         "/dev/null"},
    };
    // Taken after deep, longTemp and away.nii exist, so every case is compared against the same
    // full state of dir.
    const auto before = snapshot(dir);
    for (const Case& c : cases) {
        // Appending --tempdirbase work_ puts any temporary directory a run would make under work_,
        // where the empty check below finds it.
        std::vector<std::string> extra = c.extra;
        extra.push_back("--tempdirbase");
        extra.push_back(work_);
        std::vector<std::string> args = command(extra);
        // Replaces a required input, such as the -i value, without rebuilding the rest of the
        // fixture's command line.
        if (c.argument > 0)
            args[c.argument] = c.replacement;
        std::string line;
        // The command line without its program name is shown with any failure, so a failing case
        // can be told apart.
        for (size_t i = 1; i < args.size(); ++i)
            line += args[i] + " ";
        SCOPED_TRACE(line);
        const Result result = runQuadrel(args);
        EXPECT_EQ(result.status, 1);
        // Some refusals may print on standard output and others on standard error, so the fragment
        // is searched for in both.
        const std::string said = result.out + result.err;
        EXPECT_NE(said.find(c.message), std::string::npos) << said;
        // A refusal is one line on standard error.
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        // An empty work_ shows that no temporary directory was made, or that none was left behind.
        EXPECT_TRUE(fs::is_empty(work_));
        EXPECT_TRUE(fs::is_empty(dir + "/outputs"));
        // Any change to an input, or any stray file in dir, makes the snapshots differ.
        EXPECT_TRUE(snapshot(dir) == before);
    }
    // No case reached the linear registration. g_calls records one entry per such call, and it is
    // checked once for all cases.
    EXPECT_TRUE(g_calls.linear.empty());
}

// Atlas labels in which no voxel holds a label once read as quadrel copies them (rounded; 0
// below 0.5, negative or NaN; 1 to 255 come back) are refused naming the file before the
// registration, however they are stored.
TEST_F(RefusalTest, AtlasLabelsWithoutALabelAreRefusedBeforeTheRegistration)
{
    // Writes a fixture-sized volume filled with one value. The voxel type follows the value's
    // type, so float and short files both arise.
    const auto filled = [this](const std::string& name, auto value) {
        Vol3D<decltype(value)> labels;
        ASSERT_TRUE(labels.setsize(X, Y, Z));
        std::fill(labels.data(), labels.data() + N, value);
        ASSERT_TRUE(labels.write(dir + "/" + name));
    };
    // 0.3 rounds to 0, -2 is negative, NaN is no number, and 256 lies above 255. None of them
    // reads back as a label from 1 to 255.
    filled("fractions.nii", 0.3f);
    filled("negative.nii", -2.0f);
    filled("nan.nii", std::numeric_limits<float>::quiet_NaN());
    filled("above_255.nii", short(256));
    // Labels 1..4 stored with scl_slope 1e-3: read as 0.001 to 0.004.
    writeScaledLabels("small_slope.nii", 1e-3f);

    const auto before = snapshot(dir);
    for (const char* name :
         {"fractions.nii", "negative.nii", "nan.nii", "above_255.nii", "small_slope.nii"}) {
        SCOPED_TRACE(name);
        // Each run swaps in one label file while every other argument stays the fixture's.
        std::vector<std::string> args =
            command({"-o", dir + "/outputs/m.img", "--tempdirbase", work_});
        // Index 6 holds the --atlaslabels value, so only the labels change between runs.
        args[6] = dir + "/" + name;
        const Result result = runQuadrel(args);
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.err.find("error: the atlas labels " + dir + "/" + name +
                                  " have no voxel that holds a label"),
                  std::string::npos)
            << result.out << result.err;
        // Checked per run, so the run that leaves a temporary directory or an output is the one
        // that fails.
        EXPECT_TRUE(fs::is_empty(work_));
        EXPECT_TRUE(fs::is_empty(dir + "/outputs"));
    }
    // Compared once after all five runs. Any change by any run shows up here.
    EXPECT_TRUE(snapshot(dir) == before);
    EXPECT_TRUE(g_calls.linear.empty());
}

// Atlas labels holding, beside valid labels, values that are no whole number from 0 to 255
// after their scaling are refused before the registration, naming the file, the first such
// value and how many voxels hold one: quadrel's labels are bytes, and such a value would come
// back as another label or as none.
TEST_F(RefusalTest, AtlasLabelsAByteCannotHoldAreRefusedBeforeTheRegistration)
{
    // One label file whose last x column holds a value a byte label cannot carry. The other voxels
    // keep the fixture's valid labels.
    struct Case
    {
        const char* name;
        double value;  // written into the voxels at x == 9 (label 2 in the fixture), as int16
                       // or float
        const char* said;
    };
    // Whole values are stored as int16 and 255.5 as float. -3 is whole, so it goes to int16 too.
    const Case cases[] = {
        {"257.img", 257, "257"},    {"260.img", 260, "260"},          {"512.img", 512, "512"},
        {"1000.img", 1000, "1000"}, {"fraction.nii", 255.5, "255.5"}, {"minus3.img", -3, "-3"},
    };
    // i % X == X - 1 picks the last x column, which has Y * Z voxels. On the fixture's 10 x 9 x 8
    // grid that is 72.
    const int stray = Y * Z;  // voxels at x == 9
    for (const Case& c : cases) {
        // Truncation to int changes only non-whole values. 257 gives back 257, while 255.5 gives
        // 255, so 255.5 is stored as float.
        const bool whole = c.value == double(int(c.value));
        Vol3D<short> shorts;
        Vol3D<float> floats;
        // Both volumes are declared, and one of them is used through Vol3DBase. That lets setsize
        // and write share one path whichever type is stored.
        Vol3DBase& labels = whole ? static_cast<Vol3DBase&>(shorts) : floats;
        ASSERT_TRUE(labels.setsize(X, Y, Z));
        for (int i = 0; i < N; ++i) {
            const double value = i % X == X - 1 ? c.value : atlasLabel(i);
            if (whole)
                shorts.data()[i] = short(value);
            else
                floats.data()[i] = float(value);
        }
        // The name's suffix, .img or .nii, picks an Analyze pair or a single NIfTI file.
        ASSERT_TRUE(labels.write(dir + "/" + c.name));
    }
    // Labels 1..4 stored as bytes with scl_slope 100: read as 100 to 400.
    writeScaledLabels("slope100.nii", 100.0f);

    std::vector<std::pair<std::string, std::string>> runs;
    for (const Case& c : cases)
        runs.push_back({c.name, std::to_string(stray) +
                                    " voxels whose value is not a whole "
                                    "number from 0 to 255, the first " +
                                    c.said + ":"});
    // Every voxel i with i % 4 of 2 or 3 holds 300 or 400: half of the volume, the first 300.
    runs.push_back({"slope100.nii", std::to_string(N / 2) + " voxels whose value is not a whole "
                                                            "number from 0 to 255, the first "
                                                            "300:"});
    // Here the snapshot is compared after each run, so the run that changes dir is the one that
    // fails.
    const auto before = testsupport::FolderSnapshot(dir);
    for (const auto& [name, said] : runs) {
        SCOPED_TRACE(name);
        // -l is added so the run would write a label output beside m.img. The refusal must come
        // before either output is written.
        std::vector<std::string> args = command(
            {"-o", dir + "/outputs/m.img", "-l", dir + "/outputs/l.nii", "--tempdirbase", work_});
        args[6] = dir + "/" + name;
        const Result result = runQuadrel(args);
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.err.find("error: the atlas labels " + dir + "/" + name + " hold " + said),
                  std::string::npos)
            << result.out << result.err;
        EXPECT_EQ(testsupport::FolderSnapshot(dir), before);
    }
    // Neither the linear registration nor any reslicing was reached in any run.
    EXPECT_TRUE(g_calls.linear.empty());
    EXPECT_TRUE(g_calls.reslice.empty());

    // The fixture's atlas, whose labels all fit, is read as before: every label comes back.
    ASSERT_EQ(run({"-l", dir + "/outputs/l.nii", "--tempdirbase", work_}), 0);
    Vol3D<unsigned char> labels;
    ASSERT_TRUE(labels.read(dir + "/outputs/l.nii", KERV::Undetermined));
    // Inside the subject each voxel must hold its atlas label unchanged, and outside it must hold
    // 0.
    for (int i = 0; i < N; ++i)
        ASSERT_EQ(labels.data()[i], inside(i) ? atlasLabel(i) : 0) << i;
}

// An output name (or the header an Analyze output writes beside it) that is a FIFO, a device
// (through a link) or a folder is refused before any work: nothing opens it, so nothing waits.
TEST_F(RefusalTest, OutputsThatAreNoFilesAreRefusedAtOnce)
{
    // Every output and every blocking entry sits in the outputs folder, beside the m.img the runs
    // would write.
    const std::string out = dir + "/outputs/";
    // substr(4) drops "fifo". Each kind thus gets a .nii entry and a _pair.hdr entry, for example
    // device_pair.hdr or folder.nii.
    for (const std::string name : {"fifo.nii", "fifo_pair.hdr"}) {
        ASSERT_EQ(mkfifo((out + name).c_str(), 0644), 0);
        // The link itself is not a device. Only following it reaches /dev/null.
        fs::create_symlink("/dev/null", out + "device" + name.substr(4));
        fs::create_directory(out + "folder" + name.substr(4));
    }
    const std::pair<std::string, std::string> kinds[] = {
        {"fifo", "is a FIFO (named pipe), not a file"},
        {"device", "is a device, not a file"},
        {"folder", "is a directory"}};
    const auto before = testsupport::FolderSnapshot(dir);
    for (const auto& [kind, words] : kinds) {
        // The -o, -l, --rgl and --warp cases all name this one entry, so each role is checked
        // against each kind.
        const std::string file = out + kind + ".nii";
        // The file each command line names, and the file that is no file.
        const std::pair<std::vector<std::string>, std::string> outputs[] = {
            {{"-o", file}, file},
            {{"-l", file}, file},
            {{"-o", out + "m.img", "--rgl", file}, file},
            {{"-o", out + "m.img", "--warp", file}, file},
            {{"-l", out + kind + "_pair.img"}, out + kind + "_pair.hdr"}};
        for (const auto& [extra, named] : outputs) {
            // The option and its value are the last two elements of extra, whichever case it is.
            SCOPED_TRACE(extra[extra.size() - 2] + " " + extra.back());
            std::vector<std::string> args = extra;
            args.push_back("--tempdirbase");
            args.push_back(work_);
            const Result result = runQuadrel(command(args));
            EXPECT_EQ(result.status, 1);
            EXPECT_NE(result.err.find("error: cannot write the output " + extra[extra.size() - 2] +
                                      " " + extra.back() + ": " + named + " " + words + "\n"),
                      std::string::npos)
                << result.err;
            // Checked per run. dir is compared once all runs are done.
            EXPECT_TRUE(fs::is_empty(work_));
        }
    }
    EXPECT_TRUE(testsupport::SameSnapshot(before, testsupport::FolderSnapshot(dir)));
    EXPECT_TRUE(g_calls.linear.empty());
}

// A lock file beside an output (or the header an Analyze output writes) that is a FIFO, a folder
// or a dangling link is refused before any work, named with what to do; nothing is made.
TEST_F(RefusalTest, ALockFileThatWouldBlockAnOutputIsRefusedAtOnce)
{
    // canonical resolves any link in dir's path, so the expected lock paths are built from the
    // resolved directory.
    const std::string out = fs::canonical(dir + "/outputs").string() + "/";
    // A lock file is named "." + the output's file name + ".lock". Here it is a FIFO, where a lock
    // file would have to be made.
    ASSERT_EQ(mkfifo((out + ".fifo.nii.lock").c_str(), 0644), 0);
    // A folder as the lock file of pair.hdr, the header -l pair.img would write.
    fs::create_directory(out + ".pair.hdr.lock");
    // A dangling link as lock file. Following it would create dir/nowhere, and the check after the
    // runs shows that nothing did.
    fs::create_symlink(dir + "/nowhere", out + ".t.rgl.lock");
    const struct
    {
        std::vector<std::string> extra;
        std::string named;  // the file whose lock file blocks it
        std::string kind;
    } cases[] = {
        {{"-o", out + "fifo.nii"}, out + "fifo.nii", "is a FIFO (named pipe), not a file"},
        {{"-l", out + "pair.img"}, out + "pair.hdr", "is a folder, not a file"},
        {{"-o", out + "m.img", "--rgl", out + "t.rgl"},
         out + "t.rgl",
         "is a symbolic link, not a file"},
    };
    const auto before = testsupport::FolderSnapshot(dir);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.named);
        std::vector<std::string> args = c.extra;
        args.insert(args.end(), {"--tempdirbase", work_});
        const Result result = runQuadrel(command(args));
        EXPECT_EQ(result.status, 1);
        // Derives the lock name from the blocked file. For example, out + "fifo.nii" gives out +
        // ".fifo.nii.lock".
        const std::string lock = out + "." + fs::path(c.named).filename().string() + ".lock";
        EXPECT_NE(result.err.find("error: cannot write the output " + c.extra[c.extra.size() - 2] +
                                  " " + c.extra.back() + ": the lock file " + lock + " " + c.kind +
                                  "; remove it if no run of user "),
                  std::string::npos)
            << result.err;
        EXPECT_NE(result.err.find(" is writing " + c.named + "\n"), std::string::npos)
            << result.err;
        EXPECT_TRUE(fs::is_empty(work_));
    }
    EXPECT_TRUE(testsupport::SameSnapshot(before, testsupport::FolderSnapshot(dir)));
    // symlink_status looks at nowhere itself, so even a link or an empty file would count as
    // created.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir + "/nowhere")));
    EXPECT_TRUE(g_calls.linear.empty());
}

// An output named as the writers' own files beside an output are (its lock file, temporary,
// kept earlier file, commit record or placing mark; another output's or of that shape) is
// refused before any work, named: releasing t.warp's lock would otherwise remove it.
TEST_F(RefusalTest, OutputsShapedAsTheWritersOwnNamesAreRefusedAtOnce)
{
    // As in the lock test, the expected names are built from the resolved outputs folder.
    const std::string out = fs::canonical(dir + "/outputs").string() + "/";
    const struct
    {
        std::vector<std::string> extra;
        std::string what;  // the shape it has, and of which name
    } cases[] = {
        {{"--rgl", out + ".t.warp.lock", "--warp", out + "t.warp"},
         "the lock file of " + out + "t.warp"},
        {{"--rgl", out + ".m.img.lock"}, "the lock file of " + out + "m.img"},
        {{"-l", out + ".l.part-12-345.img"}, "a temporary of " + out + "l.img"},
        {{"--warp", out + ".m.img.keep-1-2"}, "a kept earlier file of " + out + "m.img"},
        {{"--rgl", out + ".m.hdr.rec-3-4"}, "a commit record of " + out + "m.hdr"},
        {{"--rgl", out + ".x.set-5-6"}, "a placing mark of " + out + "x"},
    };
    const auto before = testsupport::FolderSnapshot(dir);
    for (const auto& c : cases) {
        // The first option in each case carries the name that has to be refused.
        const std::string& name = c.extra[1];
        SCOPED_TRACE(name);
        // -o m.img comes first in every run, so m.img is a real output whose shaped names the
        // cases can take.
        std::vector<std::string> args = {"-o", out + "m.img"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        args.insert(args.end(), {"--tempdirbase", work_});
        const Result result = runQuadrel(command(args));
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.err.find("error: cannot write the output " + c.extra[0] + " " + name +
                                  ": " + name + " has the shape of " + c.what +
                                  ", a name kept for the writing of files; choose another name\n"),
                  std::string::npos)
            << result.err;
        EXPECT_TRUE(fs::is_empty(work_));
    }
    EXPECT_TRUE(testsupport::SameSnapshot(before, testsupport::FolderSnapshot(dir)));
    EXPECT_TRUE(g_calls.linear.empty());
}

TEST_F(RefusalTest, UnwritableDirectoriesAndFilesAreRefused)
{
    // Permission bits do not stop the superuser, so these refusals could not happen.
    if (geteuid() == 0)
        GTEST_SKIP() << "the superuser may write anywhere";
    fs::create_directory(dir + "/locked");
    // Read and search only: locked can be listed but nothing can be created in it.
    fs::permissions(dir + "/locked", fs::perms::owner_read | fs::perms::owner_exec);
    // An existing output file that may be read but not replaced.
    std::ofstream(dir + "/outputs/readonly.nii") << "x";
    fs::permissions(dir + "/outputs/readonly.nii", fs::perms::owner_read);
    const Result locked =
        runQuadrel(command({"-o", dir + "/locked/m.img", "--tempdirbase", work_}));
    EXPECT_EQ(locked.status, 1);
    EXPECT_NE(locked.err.find("the directory " + dir + "/locked is not writable"),
              std::string::npos);
    const Result readonly =
        runQuadrel(command({"-o", dir + "/outputs/readonly.nii", "--tempdirbase", work_}));
    EXPECT_EQ(readonly.status, 1);
    EXPECT_NE(readonly.err.find(dir + "/outputs/readonly.nii is not writable"), std::string::npos);
    // A temporary directory that exists but cannot be written. The refusal here names it as the
    // temporary directory.
    const Result temp =
        runQuadrel(command({"-o", dir + "/outputs/m.img", "--tempdir", dir + "/locked"}));
    EXPECT_EQ(temp.status, 1);
    EXPECT_NE(temp.err.find("the temporary directory " + dir + "/locked is not writable"),
              std::string::npos);
    // Gives locked back all owner permissions, so nothing after the test is kept from writing in
    // it.
    fs::permissions(dir + "/locked", fs::perms::owner_all);
    EXPECT_TRUE(g_calls.linear.empty());
}

}  // namespace

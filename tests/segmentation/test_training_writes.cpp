// A training that cannot write a file it or a later stage reads back stops with a failure: the
// lock file stays (the assembly refuses the directory) and a rerun once the fault is gone gives
// the classifiers of a clean training. A subject file replaced or rewritten between two reads
// of the training stops it, naming the file.
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>

#include "pbt/PbtSwitches.h"
#include "safefiles/FileSet.h"
#include "segmentation/ovqExecute.h"
#include "segmentation/ovqTrainingGuard.h"
#include "sulci/sulSubjectFiles.h"
#include "tests/segmentation/ModelAssembly.h"
#include "tests/segmentation/SegTestSupport.h"
#include "tests/segmentation/TinyTrainingSet.h"
#include "tests/support/FileBytes.h"
#include "tests/support/RunProgram.h"

namespace {

using namespace segtest;
namespace fs = std::filesystem;

class TrainingWrites : public SegTest
{
protected:
    void SetUp() override
    {
        SegTest::SetUp();
        source = Path("source");
        ASSERT_TRUE(WriteTrainingSource(source));
    }
    void TearDown() override
    {
        safefiles::testing::SetFileCallHook(nullptr);
        subject_files_testing::SetAfterReadHook(nullptr);
        SegTest::TearDown();
    }

    // A two-stage training of the source into training, from the process state of a fresh
    // start (the random draws decide the classifiers).
    int Train(const std::string& training, std::string& out)
    {
        ResetProcessStateForTests();
        Args args({"segmira-gmm", "-r", "1", source, training, "-n", "2", "-t", "2"});
        return ExecuteCaptured(args, out);
    }

    std::string source;
};

// A file the training writes, refused when it is put in place (as a full or failing disk
// would), and the message that names it.
struct FailedWrite
{
    const char* label;
    std::function<bool(const std::string& training, const std::string& path)> refused;
    std::string named;  // below the training directory
};

// The faults come one after the other into one training directory, each run the rerun after
// the fault before it; the run after the last fault trains as a clean training by the program
// does (run beside the faults, which saves the test its time).
TEST_F(TrainingWrites, AFailedWriteFailsTheTrainingAndARerunTrainsCleanly)
{
    const std::string clean = Path("clean");
    testsupport::Redirections quiet;
    quiet.outputPath = Path("clean.out");
    quiet.errorsToOutput = true;
    quiet.inputFromNull = true;
    const pid_t cleanRun = testsupport::StartProgram(
        {NEURAKIT_SEGMIRA_PROGRAM, "-r", "1", source, clean, "-n", "2", "-t", "2"}, quiet);
    ASSERT_GT(cleanRun, 0);
    std::string out;

    const FailedWrite cases[] = {
        {"Settings",
         [](const std::string& t, const std::string& p) { return p == t + "/setting.txt"; },
         "setting.txt"},
        // A training volume the samples are drawn from.
        {"SampleVolume",
         [](const std::string& t, const std::string& p) { return p == t + "/I00001.3dm"; },
         "I00001.3dm"},
        // The context the second stage reads.
        {"StageOneMapAtTheTop",
         [](const std::string& t, const std::string& p) { return p == t + "/I00001_1_prob.3dm"; },
         "I00001_1_prob.3dm"},
        {"StageOneMapInItsFolder",
         [](const std::string& t, const std::string& p) { return p == t + "/1/I00001_1_prob.3dm"; },
         "1/I00001_1_prob.3dm"},
        {"SecondStageLabels",
         [](const std::string& t, const std::string& p) {
             return p == t + "/2/labels/I00001_label.3dm";
         },
         "2/labels/I00001_label.3dm"},
    };
    const std::string training = Path("training");
    fs::create_directories(training);
    const std::string resolved = fs::canonical(training).string();
    for (const FailedWrite& c : cases) {
        SCOPED_TRACE(c.label);
        bool refused = false;
        safefiles::testing::SetFileCallHook([&](const std::string& call, const std::string& path) {
            const bool refuse = call == "rename" && c.refused(resolved, path);
            refused = refused || refuse;
            return !refuse;
        });
        EXPECT_EQ(Train(training, out), kExecuteFailed) << out;
        safefiles::testing::SetFileCallHook(nullptr);
        EXPECT_TRUE(refused);
        EXPECT_NE(out.find(training + "/" + c.named), std::string::npos) << out;
        EXPECT_TRUE(fs::exists(training + "/" + kTrainingRunLockName));
        std::string assembly;
        EXPECT_EQ(Assemble(training, Path("model"), assembly), 1) << assembly;
        EXPECT_FALSE(fs::exists(Path("model")));
    }
    EXPECT_EQ(Train(training, out), kExecuteDone) << out;
    EXPECT_FALSE(fs::exists(training + "/" + kTrainingRunLockName));
    ASSERT_EQ(testsupport::WaitBounded(cleanRun).status, 0)
        << testsupport::ReadText(Path("clean.out"));
    for (const char* classifier : {"/1/clf", "/2/clf"})
        EXPECT_EQ(testsupport::ReadBytes(training + classifier),
                  testsupport::ReadBytes(clean + classifier))
            << classifier;
}

// A subject's image replaced by another subject's right after one of its reads: at its first
// read (the checks before the directory is made) and at a later one (the preparation of the
// training directory), by a rename (as `mv` does) or rewritten in place with its times set back
// (as `touch -r` does). Either way the training stops naming the file.
TEST_F(TrainingWrites, ASubjectFileReplacedBetweenTwoReadsStopsTheTraining)
{
    const std::string image = source + "/1.brain.img";
    const auto renamed = [&image, this] {
        fs::copy_file(source + "/2.brain.img", image + ".new");
        fs::rename(image + ".new", image);
    };
    const auto rewrittenTimesSetBack = [&image, this] {
        struct stat times = {};
        ASSERT_EQ(stat(image.c_str(), &times), 0);
        const std::string other = testsupport::ReadText(source + "/2.brain.img");
        ASSERT_EQ(other.size(), static_cast<size_t>(times.st_size));
        // Within the clock's resolution the rewrite keeps the earlier change time; it is made
        // again until it has one of its own.
        EXPECT_TRUE(testsupport::WaitUntil(
            [&] { return testsupport::RewrittenTimesSetBack(image, other, times); }));
    };
    struct Case
    {
        int replacedAtRead;
        const char* how;
        std::function<void()> replace;
    };
    const Case cases[] = {
        {1, "renamed", renamed},
        {3, "renamed", renamed},
        {3, "rewritten, times set back", rewrittenTimesSetBack},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.replacedAtRead) + " " + c.how);
        const std::string training =
            Path("training-" + std::to_string(c.replacedAtRead) + "-" + c.how[0]);
        int reads = 0;
        subject_files_testing::SetAfterReadHook([&](const std::string& path) {
            if (path.find("/1.brain.") == std::string::npos || ++reads != c.replacedAtRead)
                return;
            c.replace();
        });
        std::string out;
        EXPECT_EQ(Train(training, out), kExecuteFailed) << out;
        subject_files_testing::SetAfterReadHook(nullptr);
        EXPECT_NE(out.find(image + " changed while the training read it"), std::string::npos)
            << out;
        // Stopped before the training directory was made, or with its run marked unfinished.
        EXPECT_EQ(fs::exists(training), c.replacedAtRead != 1);
        if (c.replacedAtRead != 1) {
            EXPECT_TRUE(fs::exists(training + "/" + kTrainingRunLockName));
        }
        ASSERT_TRUE(WriteTrainingSource(source));
    }
}

}  // namespace

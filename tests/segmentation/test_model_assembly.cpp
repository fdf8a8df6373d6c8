// scripts/assemble-model-dir.sh on small training directories: a refused, failed or interrupted
// assembly leaves every folder as it was (no temporary folder, no folders made above the model)
// and says so; a signal that comes once the model is in place says that the model is complete.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/segmentation/ModelAssembly.h"
#include "tests/support/FileBytes.h"
#include "tests/support/FolderSnapshot.h"
#include "tests/support/RunProgram.h"
#include "tests/support/ScratchDir.h"

namespace {

namespace fs = std::filesystem;
using segtest::Assemble;
using segtest::AssemblyCommand;
using segtest::WriteFakeTraining;
using testsupport::FolderSnapshot;
using testsupport::SameSnapshot;

// The folders an assembly may touch: the training directory and the folder of models.
std::map<std::string, std::string> Snapshot(const std::string& training, const std::string& models)
{
    std::map<std::string, std::string> both;
    for (const auto& [name, entry] : FolderSnapshot(training))
        both["training/" + name] = entry;
    for (const auto& [name, entry] : FolderSnapshot(models))
        both["models/" + name] = entry;
    return both;
}

// The assembly's temporary folders below folder.
std::vector<std::string> StagingEntries(const std::string& folder)
{
    std::vector<std::string> entries;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename().string().rfind(".assemble-model.", 0) == 0)
            entries.push_back(it->path().string());
    return entries;
}

// The entry of the assembly's temporary folder below folder, or "".
std::string StagingEntry(const std::string& folder)
{
    const std::vector<std::string> entries = StagingEntries(folder);
    return entries.empty() ? std::string() : entries.front();
}

// An assembly paused at one step by the script's test hook. The test holds the named pipe the
// script waits on and ends the pause itself: a line through the pipe lets the script go on
// (Release), a signal interrupts it (Signal). A run still paused when the object goes (a failed
// assertion) is killed, so no script outlives its test.
class PausedAssembly
{
public:
    // Starts the assembly of training into model, paused at the step; the step is marked in the
    // file `mark`, standard error goes to the file `errors`, the pipe is made at `pipe`.
    PausedAssembly(const std::string& training, const std::string& model, const std::string& step,
                   const std::string& mark, const std::string& errors, const std::string& pipe)
        : m_mark(mark), m_step(step), m_pipePath(pipe)
    {
        // Open for reading and writing, the open does not wait for the script; close-on-exec, so
        // that the script never holds a writer of its own pipe.
        if (mkfifo(pipe.c_str(), 0600) == 0)
            m_pipe = open(pipe.c_str(), O_RDWR | O_CLOEXEC);
        EXPECT_GE(m_pipe, 0) << "cannot make the pipe " << pipe;
        if (m_pipe < 0)
            return;
        std::vector<std::string> words = {"env", "ASSEMBLE_MODEL_TEST_PAUSE=" + pipe,
                                          "ASSEMBLE_MODEL_TEST_PAUSE_AT=" + step,
                                          "ASSEMBLE_MODEL_TEST_MARK=" + mark};
        for (const std::string& word : AssemblyCommand(training, model))
            words.push_back(word);
        testsupport::Redirections redirections;
        redirections.errorPath = errors;
        m_pid = testsupport::StartProgram(words, redirections);
        EXPECT_GT(m_pid, 0);
    }
    ~PausedAssembly()
    {
        if (m_pid > 0 && !m_reaped) {
            kill(m_pid, SIGKILL);
            Wait();
        }
        if (m_pipe >= 0)
            close(m_pipe);
        unlink(m_pipePath.c_str());
    }
    PausedAssembly(const PausedAssembly&) = delete;
    PausedAssembly& operator=(const PausedAssembly&) = delete;

    bool Started() const { return m_pid > 0; }

    // True once the script has marked its pause at the step; false when it ended without the
    // mark (or the patience of a test ran out).
    bool WaitForMark() const
    {
        const auto marked = [this] { return testsupport::ReadText(m_mark) == m_step + "\n"; };
        return m_pid > 0 &&
               testsupport::WaitUntil([&] { return marked() || testsupport::ChildEnded(m_pid); }) &&
               marked();
    }

    // Lets the paused script go on to its next pause or its end.
    void Release() const
    {
        const char line[] = "go\n";
        EXPECT_EQ(write(m_pipe, line, sizeof line - 1), static_cast<ssize_t>(sizeof line - 1));
    }

    // Sends the signal and waits for the script's end; how it ended.
    testsupport::ChildEnd Signal(int signal)
    {
        EXPECT_EQ(kill(m_pid, signal), 0);
        return Wait();
    }

    // Waits for the script's end (with the tests' patience: a script still running then is
    // killed and the test fails); how it ended.
    testsupport::ChildEnd Wait()
    {
        if (m_pid <= 0 || m_reaped)
            return testsupport::ChildEnd();
        m_reaped = true;
        return testsupport::WaitBounded(m_pid);
    }

private:
    std::string m_mark, m_step, m_pipePath;
    int m_pipe = -1;
    pid_t m_pid = -1;
    bool m_reaped = false;
};

class ModelAssembly : public testsupport::ScratchDirTest
{
protected:
    void SetUp() override
    {
        testsupport::ScratchDirTest::SetUp();
        training = Path("training");
        models = Path("models");
        WriteFakeTraining(training, 3);
        fs::create_directories(models);
    }

    // Starts the assembly into model paused at the step, marked in the file `mark` (its pipe
    // beside it); its standard error goes to the file `errors`.
    std::unique_ptr<PausedAssembly> StartPaused(const std::string& step, const std::string& model,
                                                const std::string& mark, const std::string& errors)
    {
        return std::make_unique<PausedAssembly>(training, model, step, mark, errors,
                                                mark + ".pipe");
    }

    // Starts an assembly into models/killed, paused after a copy, and kills it (SIGKILL: no
    // clean-up runs); the temporary folder it leaves.
    std::string KilledAssemblysFolder()
    {
        const auto killed =
            StartPaused("copied", models + "/killed", Path("killed.mark"), Path("killed.errors"));
        EXPECT_TRUE(killed->WaitForMark());
        EXPECT_EQ(killed->Signal(SIGKILL).signal, SIGKILL);
        const std::vector<std::string> left = StagingEntries(models);
        EXPECT_EQ(left.size(), 1u);
        return left.empty() ? std::string() : left.front();
    }

    std::string training, models;
};

// A refusal: what to prepare below the models folder, the model directory and the message.
struct RefusedAssembly
{
    const char* label;
    std::function<void(const std::string& training, const std::string& models)> prepare;
    std::string model;    // below the models folder
    std::string message;  // "@M@" stands for the models folder, "@T@" for the training
};

const RefusedAssembly kRefusedAssemblies[] = {
    // Training refuses a training directory whose parent is missing; so does the assembly, and
    // no folder above the model is made.
    {"MissingParent", [](const std::string&, const std::string&) {}, "new1/new2/m",
     "the folder @M@/new1/new2 that is to hold @M@/new1/new2/m does not exist: make it first"},
    {"ModelIsAFile",
     [](const std::string&, const std::string& m) {
         testsupport::WriteBytes(m + "/m", std::string("a file"));
     },
     "m", "@M@/m exists and is not a folder: remove it or choose another model directory"},
    {"AppearanceIsAFile",
     [](const std::string&, const std::string& m) {
         fs::create_directories(m + "/m");
         testsupport::WriteBytes(m + "/m/appearance", std::string("a file"));
     },
     "m",
     "@M@/m/appearance exists and is not a folder: remove it or choose another model directory"},
    {"AppearanceHoldsFiles",
     [](const std::string&, const std::string& m) {
         fs::create_directories(m + "/m/appearance");
         testsupport::WriteBytes(m + "/m/appearance/clf5", std::string("older"));
     },
     "m", "@M@/m/appearance already holds files: remove it or choose another model directory"},
    {"UnfinishedTraining",
     [](const std::string& t, const std::string&) {
         testsupport::WriteBytes(t + "/training-run.lock", std::string());
     },
     "m",
     "@T@ holds training-run.lock: its training run did not complete (interrupted, failed or "
     "still running); train into it again before assembling a model"},
};

std::string Filled(std::string text, const std::string& models, const std::string& training)
{
    for (const auto& [mark, value] : {std::pair<std::string, std::string>{"@M@", models},
                                      std::pair<std::string, std::string>{"@T@", training}})
        for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark))
            text.replace(at, mark.size(), value);
    return text;
}

TEST_F(ModelAssembly, RefusalsChangeNothing)
{
    for (const RefusedAssembly& c : kRefusedAssemblies) {
        SCOPED_TRACE(c.label);
        c.prepare(training, models);
        const auto before = Snapshot(training, models);
        std::string out;
        EXPECT_EQ(Assemble(training, models + "/" + c.model, out), 1);
        EXPECT_EQ(out, Filled(c.message, models, training) + "; nothing was assembled into " +
                           models + "/" + c.model + "\n");
        EXPECT_TRUE(SameSnapshot(before, Snapshot(training, models)));
        fs::remove_all(models + "/m");
        fs::remove(training + "/training-run.lock");
    }
}

// A name of the training directory that is a link leading nowhere exists: it is named with where
// it leads, never taken for a missing file (a missing last stage would shorten the cascade, a
// missing lock would pass an unfinished training), and nothing is assembled.
TEST_F(ModelAssembly, ALinkThatLeadsNowhereIsNeverTakenForAMissingFile)
{
    for (const char* name : {"3/clf", "2/clf", "training-run.lock", "known.3dm"}) {
        SCOPED_TRACE(name);
        const std::string path = training + "/" + name;
        const bool existed = fs::exists(path);
        if (existed)
            fs::rename(path, path + ".saved");
        fs::create_symlink("gone", path);
        const auto before = Snapshot(training, models);
        std::string out;
        EXPECT_EQ(Assemble(training, models + "/m", out), 1);
        EXPECT_EQ(out, path + " leads to gone, which does not exist; nothing was assembled into " +
                           models + "/m\n");
        EXPECT_TRUE(SameSnapshot(before, Snapshot(training, models)));
        fs::remove(path);
        if (existed)
            fs::rename(path + ".saved", path);
    }
}

// A parent folder whose name ends in a newline is that folder, not its look-alike without the
// newline: the model is built there, and the look-alike (holding a stale temporary folder of
// its own) is left as it was.
TEST_F(ModelAssembly, AParentNameEndingInANewlineIsKeptWhole)
{
    const std::string lookAlike = models + "/d";
    const std::string parent = models + "/d\n";
    fs::create_directories(lookAlike + "/.assemble-model.1.2");
    fs::create_directories(parent);
    const auto lookAlikeBefore = FolderSnapshot(lookAlike);
    std::string out;
    ASSERT_EQ(Assemble(training, parent + "/m", out), 0) << out;
    EXPECT_EQ(testsupport::ReadText(parent + "/m/appearance/clf2"), "stage 3");
    EXPECT_TRUE(SameSnapshot(lookAlikeBefore, FolderSnapshot(lookAlike)));
    EXPECT_EQ(StagingEntries(parent), std::vector<std::string>());
}

TEST_F(ModelAssembly, AnEmptyNameIsRefusedNamingItsRole)
{
    const auto before = Snapshot(training, models);
    const std::pair<std::string, std::string> cases[] = {{"", "the training directory"},
                                                         {training, "the model directory"}};
    for (const auto& [train, role] : cases) {
        std::string out;
        EXPECT_EQ(Assemble(train, train.empty() ? models + "/m" : "", out), 1);
        EXPECT_EQ(out, role +
                           " is given as an empty name: give the name of a folder; nothing "
                           "was assembled\n");
        EXPECT_TRUE(SameSnapshot(before, Snapshot(training, models)));
    }
}

// Past a file-size limit cp reports the error (SIGXFSZ ignored): status 1 with a message, and
// the temporary folder goes.
TEST_F(ModelAssembly, AFileSizeLimitEndsItWithAMessageAndChangesNothing)
{
    testsupport::WriteBytes(training + "/2/clf", std::string(200 * 1024, 'c'));
    const auto before = Snapshot(training, models);
    std::vector<std::string> command = {"bash", "-c", "ulimit -f 64 && exec \"$@\"", "limited"};
    for (const std::string& word : AssemblyCommand(training, models + "/m"))
        command.push_back(word);
    std::string out;
    EXPECT_EQ(testsupport::RunProgramCapturing(command, out, segtest::JoinedStreams()), 1);
    EXPECT_NE(out.find("File too large"), std::string::npos) << out;
    EXPECT_NE(out.find("cannot copy " + training +
                       "/2/clf into the model (see the message "
                       "above); nothing was assembled into " +
                       models + "/m\n"),
              std::string::npos)
        << out;
    EXPECT_TRUE(SameSnapshot(before, Snapshot(training, models)));
}

// The temporary folder of an assembly that was killed (SIGKILL: no clean-up ran) is cleared by
// the next assembly beside it; that of an assembly still running is kept, as the script holds a
// lock on it while it lives.
TEST_F(ModelAssembly, TheNextRunClearsOnlyTheTemporaryFoldersNoRunHolds)
{
    const std::vector<std::string> left = {KilledAssemblysFolder()};
    ASSERT_FALSE(left.front().empty());

    const auto living =
        StartPaused("copied", models + "/living", Path("living.mark"), Path("living.errors"));
    ASSERT_TRUE(living->Started());
    ASSERT_TRUE(living->WaitForMark());
    std::vector<std::string> held = StagingEntries(models);
    held.erase(std::remove(held.begin(), held.end(), left.front()), held.end());
    EXPECT_EQ(held.size(), 1u);

    std::string out;
    EXPECT_EQ(Assemble(training, models + "/m", out), 0) << out;
    EXPECT_FALSE(fs::exists(left.front()));
    EXPECT_EQ(StagingEntries(models), held);
    EXPECT_EQ(testsupport::ReadText(models + "/m/appearance/clf2"), "stage 3");

    EXPECT_EQ(living->Signal(SIGTERM).signal, SIGTERM);
    EXPECT_EQ(StagingEntries(models), std::vector<std::string>());
    EXPECT_FALSE(fs::exists(models + "/killed"));
    EXPECT_FALSE(fs::exists(models + "/living"));
}

// Folders beside the model whose names start as the assembly's temporary folders do but that no
// run of it made (a user's folder, the exact shape without the mark a run writes into its own,
// a mark of other text, a link to a marked folder) are left as they were, hidden files too.
TEST_F(ModelAssembly, TheSweepLeavesFoldersTheAssemblyDidNotMake)
{
    const std::string mark = ".assemble-model-run";
    const std::string text = "a temporary folder of scripts/assemble-model-dir.sh";
    for (const std::string& folder : {".assemble-model.mine", ".assemble-model.12.34",
                                      ".assemble-model.56.78", ".assemble-model.9.10x", "marked"}) {
        fs::create_directories(models + "/" + folder + "/.hidden");
        testsupport::WriteBytes(models + "/" + folder + "/notes.txt", std::string("the user's"));
    }
    testsupport::WriteBytes(models + "/.assemble-model.56.78/" + mark, std::string("other text"));
    testsupport::WriteBytes(models + "/.assemble-model.9.10x/" + mark, text);
    testsupport::WriteBytes(models + "/marked/" + mark, text);
    fs::create_directory_symlink("marked", models + "/.assemble-model.11.12");
    const auto before = FolderSnapshot(models);
    std::string out;
    ASSERT_EQ(Assemble(training, models + "/m", out), 0) << out;
    auto after = FolderSnapshot(models);
    for (auto it = after.begin(); it != after.end();)
        it = it->first == "m" || it->first.rfind("m/", 0) == 0 ? after.erase(it) : std::next(it);
    EXPECT_TRUE(SameSnapshot(before, after));
    EXPECT_EQ(testsupport::ReadText(models + "/m/appearance/clf2"), "stage 3");
}

// A temporary folder name another process makes just before the assembly does (a `mkdir` on the
// PATH that makes the first such name itself, then does what it was asked): the assembly takes
// another name and assembles the model; the folder it met stays as it was.
TEST_F(ModelAssembly, ATemporaryFolderNameTakenMeanwhileIsPassedOver)
{
    const std::string shims = Path("shims");
    fs::create_directories(shims);
    const std::string met = Path("met");
    const std::string shim = R"(#!/bin/bash
last=${!#}
case $last in */.assemble-model.*)
  if [ ! -e "$MET" ]; then
    printf '%s' "$last" >"$MET"
    /bin/mkdir -- "$last" && echo other >"$last/notes.txt"
  fi;;
esac
exec /bin/mkdir "$@"
)";
    testsupport::WriteBytes(shims + "/mkdir", shim);
    fs::permissions(shims + "/mkdir", fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    std::vector<std::string> words = {"env", "MET=" + met,
                                      "PATH=" + shims + ":" + (path ? path : "/usr/bin:/bin")};
    for (const std::string& word : AssemblyCommand(training, models + "/m"))
        words.push_back(word);
    std::string out;
    ASSERT_EQ(testsupport::RunProgramCapturing(words, out, segtest::JoinedStreams()), 0) << out;
    const std::string taken = testsupport::ReadText(met);
    ASSERT_FALSE(taken.empty()) << "the shim never met a temporary folder name";
    EXPECT_EQ(StagingEntries(models), std::vector<std::string>{taken});
    EXPECT_EQ(testsupport::ReadText(taken + "/notes.txt"), "other\n");
    EXPECT_EQ(testsupport::ReadText(models + "/m/appearance/clf2"), "stage 3");
}

// A training directory inside a killed assembly's temporary folder (its exact shape, with its
// mark): the next assembly beside it leaves that folder whole, in one line, and assembles the
// model from the training directory.
TEST_F(ModelAssembly, TheSweepLeavesAStaleFolderThatHoldsTheTraining)
{
    const std::string stale = KilledAssemblysFolder();
    ASSERT_FALSE(stale.empty());
    WriteFakeTraining(stale + "/tr", 3);
    const auto before = FolderSnapshot(stale);
    for (const std::string& train : {stale + "/tr", Path("tr-link")}) {
        if (train == Path("tr-link"))
            fs::create_directory_symlink(stale + "/tr", train);
        std::string out;
        ASSERT_EQ(Assemble(train, models + "/m", out), 0) << out;
        EXPECT_NE(out.find("left the stale folder " + stale + " in place: the training directory " +
                           train + " is in it\n"),
                  std::string::npos)
            << out;
        EXPECT_TRUE(SameSnapshot(before, FolderSnapshot(stale)));
        EXPECT_EQ(testsupport::ReadText(models + "/m/appearance/clf2"), "stage 3");
        fs::remove_all(models + "/m");
    }
}

// A signal while the assembly pauses at one step (a test hook of the script).
struct AssemblyInterruption
{
    const char* label;
    int signal;
    int status;
    bool earlierEmptyAppearance;  // the model directory exists with an empty appearance/
    const char* step;             // where the script pauses: start, staged, copied or placed
};

class AssemblyInterrupted : public ModelAssembly,
                            public testing::WithParamInterface<AssemblyInterruption>
{};

TEST_P(AssemblyInterrupted, SaysWhatItLeft)
{
    const AssemblyInterruption& c = GetParam();
    const std::string model = models + "/model";
    if (c.earlierEmptyAppearance)
        fs::create_directories(model + "/appearance");
    const std::string mark = Path("mark"), errors = Path("errors");
    const auto before = Snapshot(training, models);

    const auto paused = StartPaused(c.step, model, mark, errors);
    ASSERT_TRUE(paused->Started());
    ASSERT_TRUE(paused->WaitForMark()) << "the assembly did not pause at " << c.step;
    const std::string step = c.step;
    if (step == "staged" || step == "copied") {
        EXPECT_NE(StagingEntry(models), "") << "no temporary folder while paused at " << step;
    }
    const testsupport::ChildEnd end = paused->Signal(c.signal);
    // It dies of the signal, as a shell shows with the status 128 + the signal.
    ASSERT_EQ(end.signal, c.signal);
    EXPECT_EQ(end.status, c.status);
    const std::string name = c.signal == SIGINT    ? "SIGINT"
                             : c.signal == SIGTERM ? "SIGTERM"
                                                   : "SIGHUP";
    EXPECT_EQ(StagingEntry(models), "");

    std::string out;
    if (step == "placed") {
        // The rename had happened: the model is whole, and the line says so.
        EXPECT_EQ(testsupport::ReadText(errors), "assembly interrupted (" + name +
                                                     ") after the model was complete: " + model +
                                                     " holds the whole model\n");
        EXPECT_EQ(testsupport::ReadText(model + "/appearance/clf2"), "stage 3");
        EXPECT_EQ(FolderSnapshot(model + "/appearance").size(), 10u);
        EXPECT_EQ(Assemble(training, model, out), 1) << out;
        return;
    }
    EXPECT_EQ(testsupport::ReadText(errors),
              "assembly interrupted (" + name + "): nothing was assembled into " + model + "\n");
    EXPECT_TRUE(SameSnapshot(before, Snapshot(training, models)));
    ASSERT_EQ(Assemble(training, model, out), 0) << out;
    EXPECT_EQ(testsupport::ReadText(model + "/appearance/clf2"), "stage 3");
    EXPECT_EQ(FolderSnapshot(model + "/appearance").size(), 10u);
}

const AssemblyInterruption kAssemblyInterruptions[] = {
    {"SigintNewModel", SIGINT, 130, false, "copied"},
    {"SigtermNewModel", SIGTERM, 143, false, "copied"},
    {"SighupEarlierEmptyAppearance", SIGHUP, 129, true, "copied"},
    {"SigintEarlierEmptyAppearance", SIGINT, 130, true, "copied"},
    // The handlers are set before anything is made.
    {"SigtermBeforeAnythingIsMade", SIGTERM, 143, false, "start"},
    {"SighupRightAfterTheTemporaryFolderIsMade", SIGHUP, 129, false, "staged"},
    {"SigintRightAfterTheTemporaryAppearanceIsMade", SIGINT, 130, true, "staged"},
    // The final rename had completed when the signal came.
    {"SigtermAfterTheModelIsInPlace", SIGTERM, 143, false, "placed"},
    {"SighupAfterTheAppearanceIsInPlace", SIGHUP, 129, true, "placed"},
};

INSTANTIATE_TEST_SUITE_P(Signals, AssemblyInterrupted, testing::ValuesIn(kAssemblyInterruptions),
                         [](const testing::TestParamInfo<AssemblyInterruption>& testInfo) {
                             return std::string(testInfo.param.label);
                         });

// The training directory changes while the assembly holds its copies (paused after the last
// copy until the change is made): a training starts in it, a copied classifier is rewritten or a stage is added.
// The assembly checks again after copying, ends with status 1 naming the training directory,
// and leaves no model and no temporary folder.
TEST_F(ModelAssembly, ATrainingDirectoryChangedDuringTheCopyIsRefused)
{
    const struct
    {
        const char* label;
        std::function<void(const std::string& training)> change;
        std::string message;  // "@T@" stands for the training directory
    } cases[] = {
        {"TrainingStarts",
         [](const std::string& t) {
             testsupport::WriteBytes(t + "/training-run.lock", std::string());
         },
         "a training started in @T@ while the model was copied from it (it holds "
         "training-run.lock); assemble again once that training has completed"},
        {"ClassifierRewritten",
         [](const std::string& t) {
             testsupport::WriteBytes(t + "/2/clf", std::string("stage 2, retrained"));
         },
         "@T@/2/clf changed while the model was copied from @T@; assemble again once no training "
         "runs in it"},
        {"StageAdded",
         [](const std::string& t) {
             fs::create_directories(t + "/4");
             testsupport::WriteBytes(t + "/4/clf", std::string("stage 4"));
         },
         "@T@ gained stage 4 while the model was copied from it; assemble again once no training "
         "runs in it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto before = FolderSnapshot(models);
        const std::string mark = Path("mark"), errors = Path("errors"), model = models + "/m";
        const auto paused = StartPaused("all-copied", model, mark, errors);
        ASSERT_TRUE(paused->Started());
        ASSERT_TRUE(paused->WaitForMark());
        c.change(training);
        paused->Release();
        const testsupport::ChildEnd end = paused->Wait();
        ASSERT_EQ(end.signal, 0);
        EXPECT_EQ(end.status, 1);
        EXPECT_EQ(
            testsupport::ReadText(errors),
            Filled(c.message, models, training) + "; nothing was assembled into " + model + "\n");
        EXPECT_TRUE(SameSnapshot(before, FolderSnapshot(models)));
        fs::remove_all(training);
        WriteFakeTraining(training, 3);
        fs::remove(mark);
    }
}

}  // namespace

/*
 * Prepares a tree training and manages its files. The start validates the output folder, derives
 * the log, model and working paths, and removes what an earlier run left. Partial models go under
 * the ".part" name and are registered for interrupt clean-up until a complete save or a failure
 * removes them. The remaining helpers make the working folder, check the sample set's data files
 * and write the summary lines to the log and standard output.
 */
#include "pbt/PbtTreeTraining.h"

#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>

#include "Public/mcPublic.h"
#include "pbt/PbtClassifier.h"
#include "pbt/PbtLog.h"
#include "pbt/PbtTrainingFolders.h"
#include "Public/PathNames.h"
#include "safefiles/InterruptRegistry.h"

bool PbtStartTreeTraining(PbtClassTreeParams& params)
{
    // Status is reset first so that a failure below reports only this start.
    params.ResetStatus();
    // Until the new log exists, failures go to the error stream only.
    params.setLogFile(nullptr);
    // Nothing of an earlier training may be taken for this one's (a refused training removes
    // the model named here).
    PbtSetText(params.classifierPath, "");
    PbtSetText(params.workingDir, "");
    std::string dir = params.outputDir;
    ReplaceSlashCharacter(dir);
    // Every refusal up to the folder removal leaves the disk untouched.
    if (!IsUsableFolder(dir)) {
        params.Fail("refusing the output folder \"" + dir + "\"");
        return false;
    }
    const std::string log = SlashedPathIn(dir, "logfile.txt");
    const std::string model = SlashedPathIn(dir, "clf");
    const std::string top = SlashedPathIn(dir, "top");
    // The log path must fit, with its terminator, in the logFile buffer that setLogFile receives
    // later.
    if (!PbtSetText(params.classifierPath, model) || !PbtSetText(params.workingDir, top) ||
        log.size() >= sizeof params.logFile) {
        params.Fail("the output folder path is too long: " + dir);
        return false;
    }
    if (params.classifierParams == nullptr) {
        params.Fail("no node-classifier parameters");
        return false;
    }
    // The working folder of an earlier run goes before anything is made; PbtMakeWorkingFolder
    // creates it again later.
    RemoveFolder(top);
    if (!MakeFolder(dir)) {
        params.Fail("cannot make the output folder " + dir);
        return false;
    }
    // The old log, complete model and partial model are removed so that none of them can pass for
    // this run's.
    RemoveFile(log);
    RemoveFile(model);
    RemoveFile(PbtPartialModelPath(model));
    params.setLogFile(log.c_str());
    // The tree and its node classifiers write to the same log file.
    params.classifierParams->setLogFile(log.c_str());
    // The training begins at the root: depth 0, node name "TOP" and an empty path.
    params.depth = 0;
    PbtSetText(params.nodeName, "TOP");
    params.path.clear();
    return true;
}

namespace {

// The partial model files this process has written, registered with the interrupt clean-up
// until they go.
std::map<std::string, safefiles::Registration> g_partialModels;

// Writes the tree to path (through a temporary name, PbtClassifier::saveToFile); false after a
// message.
bool WriteModelFile(PbtClassifier& tree, const std::string& path, PbtClassTreeParams& params)
{
    // saveToFile reports success only by returning 1; any other value counts as failure.
    if (tree.saveToFile(path.c_str()) != 1) {
        params.Fail("cannot save the model " + path);
        return false;
    }
    return true;
}

void RemovePartialModel(const std::string& partial)
{
    // The file is removed even when its path was never registered; only a registered path also
    // loses its entry.
    safefiles::InterruptHold hold;
    RemoveFile(partial);
    const auto found = g_partialModels.find(partial);
    if (found != g_partialModels.end()) {
        safefiles::DropRegistration(found->second);
        g_partialModels.erase(found);
    }
}

}  // namespace

void PbtRemovePartialModels()
{
    safefiles::InterruptHold hold;
    // Every registered partial file is unlinked and its registration dropped before the map is
    // emptied.
    for (const auto& [partial, key] : g_partialModels) {
        unlink(partial.c_str());
        safefiles::DropRegistration(key);
    }
    g_partialModels.clear();
}

bool PbtSaveTreeModel(PbtClassifier& tree, PbtClassTreeParams& params, bool complete)
{
    const std::string partial = PbtPartialModelPath(params.classifierPath);
    // A complete save removes the partial file even when the final write fails, and returns the
    // result of that write.
    if (complete) {
        const bool saved = WriteModelFile(tree, params.classifierPath, params);
        RemovePartialModel(partial);
        return saved;
    }
    // Registration happens only on the first partial save of a path, and before its write, so an
    // interrupt during any write removes the file.
    if (g_partialModels.count(partial) == 0) {
        safefiles::InterruptHold hold;
        g_partialModels[partial] = safefiles::RegisterForInterrupt(
            safefiles::OnInterrupt::RemoveFile, partial, "", partial);
    }
    // A failed partial write removes both the file and its registration.
    if (!WriteModelFile(tree, partial, params)) {
        RemovePartialModel(partial);
        return false;
    }
    return true;
}

bool PbtMakeWorkingFolder(PbtClassTreeParams& params)
{
    // The folder is made only after IsUsableFolder accepts the path.
    if (IsUsableFolder(params.workingDir) && MakeFolder(params.workingDir))
        return true;
    params.Fail(std::string("cannot make the working folder ") + params.workingDir);
    return false;
}

bool PbtSampleSetFilesWritten(PbtClassTreeParams& params)
{
    // With no sample-set parameters, the data files count as written.
    if (params.sampleSetParams == nullptr || !params.sampleSetParams->_dataFilesFailed)
        return true;
    params.Fail("a file of the training data could not be written or read (see the message above)");
    return false;
}

void PbtLogDoneTraining(PbtClassTreeParams& params, float error, double seconds)
{
    PbtLogf(params.logFile, "%s", PbtLogSeparator());
    const std::string line =
        PbtFormat("Done Training.  Training error (deterministic)=%.5f  (time=%.4f minutes).\n",
                  error, seconds / 60);
    PbtLogf(params.logFile, "%s", line.c_str());
    std::fputs(line.c_str(), stdout);
}

void PbtLogNodeCounts(PbtClassTreeParams& params, int* counts, int levels, int nodes, int leaves)
{
    PbtLogf(params.logFile, "Number of levels = %i\n", levels);
    PbtLogf(params.logFile, "Number of leaf nodes = %i\n", leaves);
    PbtLogf(params.logFile, "Number of nodes = %i\n", nodes);
    // At most kPbtNodeCountLevels levels are printed, none when counts is null; the function takes
    // ownership of counts and frees it.
    for (int level = 0; level < levels && level < kPbtNodeCountLevels && counts != nullptr; ++level)
        PbtLogf(params.logFile, " level %i nodes = %3i\n", level, counts[level]);
    delete[] counts;
}

void PbtLogTrainingErrors(PbtClassTreeParams& params,
                          const std::function<void(bool, float&, float&, float&)>& evaluate)
{
    // The probabilistic error is logged first, then the deterministic one, each from zeroed
    // outputs.
    for (const bool probabilistic : {true, false}) {
        float falsePos = 0, falseNeg = 0, error = 0;
        evaluate(probabilistic, falsePos, falseNeg, error);
        const std::string line =
            PbtFormat(probabilistic ? "PBT training error (prob)=%f  fp=%f  fn=%f\n"
                                    : "PBT training error (deter)=%f  fp=%f  fn=%f\n",
                      error, falsePos, falseNeg);
        PbtLogf(params.logFile, "%s", line.c_str());
        std::fputs(line.c_str(), stdout);
    }
}

float PbtFinishFailedTraining(PbtClassTreeParams& params)
{
    // An empty model path means the start failed before setting it, so no file is removed.
    if (params.classifierPath[0] != '\0') {
        RemoveFile(params.classifierPath);
        RemovePartialModel(PbtPartialModelPath(params.classifierPath));
    }
    return kPbtTrainingFailed;
}

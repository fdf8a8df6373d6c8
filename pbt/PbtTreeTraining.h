// Steps shared by the training of the multi-class and the two-class tree: the output folder,
// the model file and the closing lines of the training log.
#ifndef PBT_PBTTREETRAINING_H
#define PBT_PBTTREETRAINING_H

// Internal header: pbt_internals defines this for the library, its programs and its tests.
#ifndef NEURAKIT_PBT_INTERNALS
#error "internal header of the pbt library: use its public headers instead"
#endif

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>

#include "Public/StopWatch.h"
#include "pbt/PbtClassTreeParams.h"
#include "pbt/PbtClassifier.h"
#include "pbt/PbtLog.h"
#include "pbt/PbtSampleSetParams.h"

// Entries of the per-level node counts of both trees.
constexpr int kPbtNodeCountLevels = 100;

// Starts a training in params.outputDir (slashes converted): a fresh training status; the log
// "%s/logfile.txt", the model "%s/clf" and the root's working folder "%s/top" set in the
// parameters (the log path also in the node classifiers'); "top" removed, the output folder
// made, an old log and model removed; depth 0, node "TOP", an empty path. False (the training
// failed, nothing removed) for an empty or root output folder, a path too long for its field,
// missing node-classifier parameters or an output folder that cannot be made.
bool PbtStartTreeTraining(PbtClassTreeParams& params);
// Saves the tree through a temporary name (safefiles/FileSet.h): unless `complete`, as the
// partial model of params.classifierPath (PbtPartialModelPath), registered with the interrupt
// clean-up until it goes; when `complete`, as params.classifierPath, and the partial model is
// removed. A failed save fails the training.
bool PbtSaveTreeModel(PbtClassifier& tree, PbtClassTreeParams& params, bool complete);
// Removes every partial model this process has written and not removed yet. Allocates nothing,
// so that it can run while memory running out unwinds the training.
void PbtRemovePartialModels();
// Removes the partial models when an exception (memory running out) leaves the scope it
// guards: a signal and a failed training remove them already.
class PbtPartialModelsRemovedOnUnwind
{
public:
    PbtPartialModelsRemovedOnUnwind() : m_exceptions(std::uncaught_exceptions()) {}
    ~PbtPartialModelsRemovedOnUnwind()
    {
        if (std::uncaught_exceptions() > m_exceptions)
            PbtRemovePartialModels();
    }
    PbtPartialModelsRemovedOnUnwind(const PbtPartialModelsRemovedOnUnwind&) = delete;
    PbtPartialModelsRemovedOnUnwind& operator=(const PbtPartialModelsRemovedOnUnwind&) = delete;

private:
    int m_exceptions;
};
// Makes a node's working folder; a failure fails the training.
bool PbtMakeWorkingFolder(PbtClassTreeParams& params);
// False, failing the training, once the sample set could not write a file it reads back or
// read a training file (PbtSampleSetParams::_dataFilesFailed): a mask or volume missing would
// train another tree.
bool PbtSampleSetFilesWritten(PbtClassTreeParams& params);
// The separator and "Done Training. ..." line, in the log and on standard output.
void PbtLogDoneTraining(PbtClassTreeParams& params, float error, double seconds);
// The node-count lines of the log (counts has kPbtNodeCountLevels entries); frees counts.
void PbtLogNodeCounts(PbtClassTreeParams& params, int* counts, int levels, int nodes, int leaves);
// The two lines "PBT training error (prob)=..." and "(deter)=..." in the log and on standard
// output; evaluate(probabilistic, falsePos, falseNeg, error) tests the tree in that mode.
void PbtLogTrainingErrors(PbtClassTreeParams& params,
                          const std::function<void(bool, float&, float&, float&)>& evaluate);
// Ends a failed training: no model is left behind. Returns kPbtTrainingFailed.
float PbtFinishFailedTraining(PbtClassTreeParams& params);

// The root's set: an empty set is filled through the sample-set parameters (their folder the
// root's working folder, made first when makeFolder; no classifier to route through) and the
// tree stored as their classifier for re-sampling, also when the set came filled. Without
// parameters an empty set ends the process. False when the training failed.
template <class Set>
bool PbtPrepareRootSet(Set& set, bool noData, PbtClassTreeParams& params, PbtClassifier& tree,
                       bool makeFolder)
{
    PbtSampleSetParams* setParams = params.sampleSetParams;
    if (setParams == nullptr) {
        if (noData) {
            std::fputs("ERROR:  No data, stopping.\n", stderr);
            std::exit(1);
        }
        return true;
    }
    if (noData) {
        if (makeFolder && !PbtMakeWorkingFolder(params))
            return false;
        StopWatch watch(true);
        setParams->_folder = params.workingDir;
        setParams->_classifier = nullptr;
        set.initialize(*setParams);
        if (!PbtSampleSetFilesWritten(params))
            return false;
        PbtLogf(params.logFile, "Initialized SampleSet (time=%.3fs)\n\n",
                static_cast<float>(watch.Elapsed()));
    }
    setParams->_classifier = &tree;
    return true;
}

// Ends a training: the sample-set parameters' folder back to the root's (the last node's
// parameters are gone), the model saved, the closing lines of the log. False when the
// training failed.
template <class Tree>
bool PbtFinishTraining(Tree& tree, PbtClassTreeParams& params, float error, double seconds)
{
    if (params.sampleSetParams != nullptr)
        params.sampleSetParams->_folder = params.workingDir;
    if (!params.Failed() && PbtSampleSetFilesWritten(params))
        PbtSaveTreeModel(tree, params, true);
    if (params.Failed())
        return false;
    PbtLogDoneTraining(params, error, seconds);
    int levels, nodes, leaves;
    int* counts = tree.getNodeCount(levels, nodes, leaves);
    PbtLogNodeCounts(params, counts, levels, nodes, leaves);
    return true;
}

// A whole training up to its closing lines: start (PbtStartTreeTraining), the root's set
// (PbtPrepareRootSet), the set's and the parameters' descriptions, trainRoot() timed, then
// PbtFinishTraining. False when the training failed.
template <class Tree, class Set, class TrainRoot>
bool PbtRunTreeTraining(Tree& tree, Set& set, bool noData, PbtClassTreeParams& params,
                        bool makeFolder, TrainRoot trainRoot)
{
    const PbtPartialModelsRemovedOnUnwind partialModels;
    if (!PbtStartTreeTraining(params) || !PbtPrepareRootSet(set, noData, params, tree, makeFolder))
        return false;
    PbtLogf(params.logFile, "%s\n", set.getDescription());
    PbtLogf(params.logFile, "%s\n", params.getDescription());
    StopWatch watch(true);
    const float error = trainRoot();
    const double seconds = watch.Elapsed();
    return PbtFinishTraining(tree, params, error, seconds);
}

#endif

// Training of the two-class tree: a boosted classifier per node on a random subset, the set
// split into overlapping left and right parts, the first levels optionally as a cascade.
#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include "Public/StopWatch.h"
#include "pbt/Pbt2ClassTree.h"
#include "pbt/PbtClassTreeParams.h"
#include "pbt/PbtLog.h"
#include "pbt/PbtSampleSet.h"
#include "pbt/PbtTreeTraining.h"

namespace {

// The set's positive share, or `fallback` for a set without weight (a branch that received
// no samples), whose prior is not defined.
float PriorOr(PbtSampleSet& set, float fallback)
{
    // The fallback is the node's current _prior. TrainChild sets it to the parent's share before
    // training, so an empty branch answers what its parent answered.
    const double total = set.getWeights(true).Sum() + set.getWeights(false).Sum();
    return total > 0 ? set.getPrior() : fallback;
}

// Weight sum of a keep vector over the side's count; 0 for an empty side.
float Share(const VectorZo<double>& keep, int count)
{
    // For example, keep values summing to 30.5 over 50 samples give 0.61. This is the weighted
    // share of that class sent to one side.
    return count > 0 ? static_cast<float>(keep.Sum() / count) : 0.0f;
}

}  // namespace

// Runs doTraining through PbtRunTreeTraining and turns a refused run into a failed result. On
// success it always returns 0. When the set is not resampled (no sampleSetParams), it logs the
// training error in both modes and leaves the tree probabilistic.
float Pbt2ClassTree::train(PbtSampleSet& set, PbtClassifierParams& baseParams)
{
    PbtClassTreeParams& params = PbtTreeParams(baseParams);
    _classifierKind = params.classifierKind;
    const bool noData = set.getNum(true) == 0;
    if (!PbtRunTreeTraining(*this, set, noData, params, false,
                            [&] { return doTraining(set, params); }))
        return PbtFinishFailedTraining(params);
    if (params.sampleSetParams == nullptr) {
        PbtLogTrainingErrors(
            params, [&](bool probabilistic, float& falsePos, float& falseNeg, float& testError) {
                setProbabilistic(probabilistic);
                test(set, falsePos, falseNeg, testError, true);
            });
        setProbabilistic(true);
    }
    PbtLogf(params.logFile, "%s", PbtLogSeparator());
    return 0.0f;
}

float Pbt2ClassTree::doTraining(PbtSampleSet& set, PbtClassTreeParams& params)
{
    if (params.Failed())
        return 0.0f;
    StopWatch watch(true);
    int numPos = set.getNum(true), numNeg = set.getNum(false);
    setEpsilon(params.epsilon);
    // The prior is taken before the depth check, so a node stopping at maximum depth answers its
    // own set's positive share.
    _prior = PriorOr(set, _prior);
    if (params.depth >= params.deepestDepth) {
        PbtLogf(params.logFile, "Stopping: maximum depth (time=%.3f).\n",
                static_cast<float>(watch.Elapsed()));
        return 0.0f;
    }
    PbtLogf(params.logFile, "%s", PbtLogSeparator());
    PbtLogf(params.logFile, "%s   Depth=%i;\n", params.nodeName, params.depth);

    PbtSampleSetParams* setParams = params.sampleSetParams;
    Pbt2ClassTree* root =
        setParams != nullptr ? dynamic_cast<Pbt2ClassTree*>(setParams->_classifier) : nullptr;
    // Resamples only when a root tree is known and either class has fewer than numToTrain samples.
    // The set is rebuilt through the root fixed on this node's path, so only samples reaching this
    // node are drawn.
    if (root != nullptr && (numPos < params.numToTrain || numNeg < params.numToTrain)) {
        StopWatch resampling(true);
        setParams->_folder = params.workingDir;
        // params.path is stored root first, and fixPath consumes from the end. For example, path
        // {0,1} becomes {1,0}: the root takes 0 (left), then that child takes 1 (right).
        std::vector<int> reversed(params.path.rbegin(), params.path.rend());
        root->fixPath(reversed);
        set.initialize(*setParams);
        // The path is released only after initialize has drawn the samples through it.
        root->freePath();
        numPos = set.getNum(true);
        numNeg = set.getNum(false);
        PbtLogf(params.logFile, "Resampled  (time=%.3fs)\n",
                static_cast<float>(resampling.Elapsed()));
    }

    // Recomputed because resampling may have changed the set's weights.
    _prior = PriorOr(set, _prior);
    const float fracWeight =
        static_cast<float>(std::min(set.getFracWeight(true), set.getFracWeight(false)));
    // This is the two-class error of answering the prior alone. For example, p=0.5 gives 0.5 and
    // p=0.9 gives 0.18. relError keeps the same value and drives the stop below.
    const float error = 2 * _prior * (1 - _prior);
    const float relError = error;
    PbtLogf(params.logFile, "Prior=%.5f  Counts: pos=%6i neg=%6i  ", _prior, numPos, numNeg);
    PbtLogf(params.logFile, "error=%.4f  fracWeight=%f  relError=%.5f\n", error, fracWeight,
            relError);

    // Visualization uses its own random copy, so the training set is untouched.
    if (params.samplesToSave > 0) {
        const std::unique_ptr<PbtSampleSet> pictures(set.copyOne());
        pictures->getRandomSubset(params.samplesToSave, params.samplesToSave);
        pictures->saveVisualization(params.workingDir);
    }
    if (relError < params.relErrorToStop) {
        PbtLogf(params.logFile, "Stopping: well classified (time=%.3f).\n",
                static_cast<float>(watch.Elapsed()));
        return relError;
    }
    // Stops when the smaller class's weight fraction falls below fracToStop.
    if (params.fracToStop > fracWeight) {
        PbtLogf(params.logFile, "Stopping: insufficient data (time=%.3f).\n",
                static_cast<float>(watch.Elapsed()));
        return relError;
    }

    // The sets and classifiers made here are owned however the training ends, memory running
    // out included; a node classifier is replaced only once the new one exists.
    std::unique_ptr<PbtSampleSet> subset(set.copyOne());
    // The node classifier trains on at most numToTrain samples per class, with the prior set to
    // 0.5.
    subset->getRandomSubset(params.numToTrain, params.numToTrain);
    subset->setPrior(0.5f);
    PbtClassifier* made = create2orMClassClassifier();
    delete _classifier;
    _classifier = made;
    _classifier->train(*subset, *params.classifierParams);
    // The subset is freed before the split so it does not stay alive through the whole subtree.
    subset.reset();

    // Each child gets its own copy because TrainChild changes depth, path, folder and name in
    // place.
    PbtClassTreeParams leftParams(params), rightParams(params);
    // For the first cascaseLevels levels, the threshold is moved so at most 2.5% of positives go
    // left. The left child's deepestDepth is depth+1, so after TrainChild raises its depth it
    // stops at once as a leaf holding the rejected samples' prior.
    if (params.depth < params.cascaseLevels) {
        StopWatch cascade(true);
        _classifier->enforceMaxFalseNeg(set, 0.025f);
        PbtLogf(params.logFile, "Enforced Cascade (time=%.3fs)\n",
                static_cast<float>(cascade.Elapsed()));
        leftParams.deepestDepth = params.depth + 1;
    }
    PbtSampleSet* leftSet = nullptr;
    PbtSampleSet* rightSet = nullptr;
    // The two sets are owned here from the moment they exist and handed to TrainChild, which frees
    // each after its subtree is trained.
    classifyToLeftAndRight(&set, leftSet, rightSet, params.logFile);
    std::unique_ptr<PbtSampleSet> left(leftSet), right(rightSet);
    PbtLogf(params.logFile, "Total node train time: %.3fs\n", static_cast<float>(watch.Elapsed()));

    // Left is trained before right. The result is the mean of the two subtrees' results.
    const float leftResult = TrainChild(_left, std::move(left), leftParams, "L", 0);
    const float rightResult = TrainChild(_right, std::move(right), rightParams, "R", 1);
    return (leftResult + rightResult) / 2;
}

float Pbt2ClassTree::TrainChild(Pbt2ClassTree*& child, std::unique_ptr<PbtSampleSet> childSet,
                                PbtClassTreeParams& params, const char* suffix, int branch)
{
    // Extends the working folder and node name by "L" or "R". A name too long marks params failed,
    // so the child's doTraining returns 0 immediately.
    const std::string folder = PbtFormat("%s/%s", params.workingDir, suffix);
    const std::string name = PbtFormat("%s/%s", params.nodeName, suffix);
    if (!PbtSetText(params.workingDir, folder) || !PbtSetText(params.nodeName, name))
        params.Fail("the working folder path is too long: " + folder);
    params.depth += 1;
    params.path.push_back(branch);
    // The new child is made before the old one is deleted. If create() does not give a
    // Pbt2ClassTree, the child stays null and the result is 0.
    Pbt2ClassTree* made = dynamic_cast<Pbt2ClassTree*>(create());
    delete child;
    child = made;
    float result = 0.0f;
    if (child != nullptr) {
        // A branch that receives no samples answers its parent's positive share.
        child->_prior = _prior;
        // childSet is destroyed when this call returns, after the whole subtree has used it.
        result = child->doTraining(*childSet, params);
    }
    return result;
}

void Pbt2ClassTree::classifyToLeftAndRight(PbtSampleSet* set, PbtSampleSet*& left,
                                           PbtSampleSet*& right, char* logPath)
{
    StopWatch watch(true);
    const int numPos = set->getNum(true), numNeg = set->getNum(false);
    VectorZo<double> leftPos(numPos, 0.0), rightPos(numPos, 0.0), leftNeg(numNeg, 0.0),
        rightNeg(numNeg, 0.0);
    set->resetSampleIterator();
    while (set->hasNextSample()) {
        const bool positive = set->nextSample();
        int index;
        short side;
        // The index read here places the sample's keep value in its class's vectors.
        set->GetCurrent(index, side);
        const float w = _classifier->classify(*set->getSample());
        VectorZo<double>& toLeft = positive ? leftPos : leftNeg;
        VectorZo<double>& toRight = positive ? rightPos : rightNeg;
        if (w >= 0.5f + _epsilon) {
            toRight(index) = 1;
        } else if (w <= 0.5f - _epsilon) {
            toLeft(index) = 1;
        } else {
            toLeft(index) = 1 - w;
            toRight(index) = w;
        }
    }
    std::unique_ptr<PbtSampleSet> leftSet(set->copyOne());
    leftSet->getSubset(leftPos, leftNeg);
    std::unique_ptr<PbtSampleSet> rightSet(set->copyOne());
    rightSet->getSubset(rightPos, rightNeg);
    // Released only after both copies exist, so a failure building the right set still frees the
    // left one.
    left = leftSet.release();
    right = rightSet.release();
    PbtLogf(logPath, "Counts:  pos->left=%i  neg->left=%i  pos->right=%i  neg->right=%i\n",
            left->getNum(true), left->getNum(false), right->getNum(true), right->getNum(false));
    // Weighted shares of each class sent right, straddling samples counting by their weight.
    PbtLogf(logPath, "Probs:   pos->right=%.5f   neg->right=%.5f  (time=%.3fs)\n",
            Share(rightPos, numPos), Share(rightNeg, numNeg), static_cast<float>(watch.Elapsed()));
}

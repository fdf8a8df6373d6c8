// Training of the multi-class probabilistic boosting tree: node by node, depth first, with
// re-sampling through the tree built so far, a node classifier trained on a coding subset and
// one subtree per branch of it.
#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Public/RF.h"
#include "Public/StopWatch.h"
#include "Public/mcPublic.h"
#include "pbt/PbtClassTreeParams.h"
#include "pbt/PbtLog.h"
#include "pbt/PbtMClassTree.h"
#include "pbt/PbtMEcoc.h"
#include "pbt/PbtMSampleSet.h"
#include "pbt/PbtSampleSet.h"
#include "pbt/PbtSwitches.h"
#include "Public/PathNames.h"
#include "pbt/PbtTreeTraining.h"

namespace {

// The subsets of a node, each deleted here unless the training of its subtree took it.
struct OwnedSubsets
{
    // Owns each set still in the vector; TrainSubtrees nulls every slot it takes over, so no set
    // is freed twice.
    std::vector<PbtMSampleSet*> sets;
    OwnedSubsets() = default;
    ~OwnedSubsets()
    {
        for (PbtMSampleSet* set : sets)
            delete set;
    }
    OwnedSubsets(const OwnedSubsets&) = delete;
    OwnedSubsets& operator=(const OwnedSubsets&) = delete;
};

// " class %d: ..." for every class with samples.
void LogClassLines(PbtMSampleSet& set, const VectorZo<double>& prior, const char* log)
{
    for (int c = 0; c < set.NumClass(); ++c) {
        const int n = set.getNum(c);
        if (n > 0)
            PbtLogf(log, " class %d: num of samples = %6i prior:%.5f frac:%.5f\n", c, n,
                    c < prior.size() ? prior.Data(c) : 0.0, set.getFracWeight(c));
    }
}

// The tree as a two-class classifier: the probability of a group of classes.
class ClassGroupProbability : public PbtClassifier
{
public:
    ClassGroupProbability(PbtMClassTree& tree, const VectorZo<bool>& group)
        : m_tree(tree), m_group(group)
    {}
    // create returns null and save and load do nothing; the wrapper is used only to call test on
    // the tree.
    PbtClassifier* create() const override { return nullptr; }
    void save(std::ostream&) override {}
    void load(std::istream&) override {}
    using PbtClassifier::classify;
    float classify(PbtSample& sample) override
    {
        VectorZo<double> out;
        m_tree.classify(out, sample);
        double p = 0;
        // Sums the tree's probabilities over the grouped classes: out (0.2, 0.5, 0.3) with group
        // (true, false, true) gives 0.5.
        for (int c = 0; c < out.size() && c < m_group.size(); ++c)
            if (m_group.Data(c))
                p += out(c);
        return static_cast<float>(p);
    }
    void getAllLearnedFids(std::vector<PbtFid>& fids) override { m_tree.getAllLearnedFids(fids); }

private:
    PbtMClassTree& m_tree;
    VectorZo<bool> m_group;
};

}  // namespace

float PbtMClassTree::train(PbtMSampleSet& set, PbtSampleSet& twoClassSet,
                           PbtClassifierParams& baseParams)
{
    PbtClassTreeParams& params = PbtTreeParams(baseParams);
    _classifierKind = params.classifierKind;
    // A set with no classes, or with no samples in class 0, counts as having no data.
    const bool noData = set.NumClass() == 0 || set.getNum(0) == 0;
    if (!PbtRunTreeTraining(*this, set, noData, params, true,
                            [&] { return doTraining(set, twoClassSet, params); }))
        return PbtFinishFailedTraining(params);
    if (params.sampleSetParams == nullptr)
        LogTrainingError(set, params);
    PbtLogf(params.logFile, "%s", PbtLogSeparator());
    return 0.0f;
}

void PbtMClassTree::LogTrainingError(PbtMSampleSet& set, PbtClassTreeParams& params)
{
    // The tree answers a two-class question only through a grouping of its classes: the set's
    // first active class against the others.
    set.GeneratePseudoPositiveNegative(_vc_prior, true);
    // An entry is true only for an active class marked pseudo-positive; inactive classes stay
    // false and are never summed.
    VectorZo<bool> group(set.NumClass(), false);
    for (int a = 0; a < set.NumActiveClass(); ++a)
        group(set.IdClass(a)) = set.IsClassPseudoPositive(set.IdClass(a));
    ClassGroupProbability answer(*this, group);
    PbtLogTrainingErrors(params,
                         [&](bool probabilistic, float& falsePos, float& falseNeg, float& error) {
                             // Each error pass switches the whole tree's mode before testing.
                             setProbabilistic(probabilistic);
                             answer.test(set, group, falsePos, falseNeg, error, true);
                         });
    // The tree is left in probabilistic mode, whichever mode was tested last.
    setProbabilistic(true);
}

float PbtMClassTree::doTraining(PbtMSampleSet& set, PbtSampleSet& twoClassSet,
                                PbtClassTreeParams& params)
{
    if (params.Failed())
        return 0.0f;
    StopWatch watch(true);
    PbtLogf(params.logFile, "%s", PbtLogSeparator());
    PbtLogf(params.logFile, "%s   Depth=%i;\n", params.nodeName, params.depth);
    // The distribution is taken before the first stop check, so a node stopped here still answers
    // with it as a leaf.
    set.getPrior(_vc_prior);
    if (StopTraining(set, params, false)) {
        PbtLogf(params.logFile, "Stopping: fraction weight small (time=%.3f).\n",
                static_cast<float>(watch.Elapsed()));
        LogClassLines(set, _vc_prior, params.logFile);
        return 0.0f;
    }
    if (!PrepareNodeSamples(set, params))
        return 0.0f;

    // The distribution is recomputed because PrepareNodeSamples may have re-sampled the set.
    set.getPrior(_vc_prior);
    float impurity = 0.0f;
    for (int id_class = 0; id_class < _vc_prior.size(); ++id_class) {
        assert(_vc_prior(id_class) <= 1.0);
        const double p = _vc_prior(id_class);
        // Impurity is the sum of 2p(1-p): priors (0.5, 0.5) give 0.5 + 0.5 = 1.0, and a pure node
        // gives 0.
        impurity += static_cast<float>(2 * p * (1 - p));
    }
    LogClassLines(set, _vc_prior, params.logFile);

    if (params.samplesToSave > 0) {
        const std::unique_ptr<PbtMSampleSet> pictures(set.copyOne());
        pictures->getRandomSubset(VectorZo<int>(set.NumClass(), params.samplesToSave));
        pictures->saveVisualization(params.workingDir);
    }
    // The second check also stops nodes with at most one active class; it returns the impurity,
    // where the first check returned 0.
    if (StopTraining(set, params, true)) {
        PbtLogf(params.logFile, "Stopping: fraction weight small (time=%.3f).\n",
                static_cast<float>(watch.Elapsed()));
        return impurity;
    }

    // Feature tables are released before the coding subset is drawn and the node classifier is
    // trained.
    set.freeAllFeatures();
    // The sets made here go however the training ends, memory running out included.
    std::unique_ptr<PbtMSampleSet> coding(CreateSubsetForCoding(set, params.numToTrain));
    // A coding subset with fewer than two active classes cannot split, so the node stays a leaf.
    if (coding->NumActiveClass() <= 1) {
        coding.reset();
        PbtLogf(params.logFile, "Too few samples (time=%.3f).\n",
                static_cast<float>(watch.Elapsed()));
        return impurity;
    }
    coding->setGlobalPrior(_vc_prior);
    TrainNodeClassifier(*coding, set, twoClassSet, params);

    OwnedSubsets owned;
    std::vector<PbtMSampleSet*>& subsets = owned.sets;
    // Every sample of the full set, not only the coding subset, is routed through the new
    // classifier into one subset per branch.
    classfyToAllSub(&set, subsets, params.logFile);
    for (size_t e = 0; e < subsets.size(); ++e) {
        PbtLogf(params.logFile, "sub-tree %d:\n", static_cast<int>(e));
        for (int c = 0; c < subsets[e]->NumClass(); ++c)
            if (subsets[e]->getNum(c) > 0)
                PbtLogf(params.logFile, "   class %d: num of samples = %6i\n", c,
                        subsets[e]->getNum(c));
    }
    // The coding subset is freed before recursing, so it is not kept alive through the whole
    // subtree training.
    coding.reset();

    TrainSubtrees(subsets, twoClassSet, params);
    // The node's working folder is removed once all its subtrees are trained.
    RemoveFolder(params.workingDir);
    return 0.3f;
}

bool PbtMClassTree::PrepareNodeSamples(PbtMSampleSet& set, PbtClassTreeParams& params)
{
    PbtSampleSetParams* setParams = params.sampleSetParams;
    if (setParams == nullptr)
        return true;
    // The partial model file always holds the tree built so far.
    if (setParams->_classifier != nullptr &&
        !PbtSaveTreeModel(*setParams->_classifier, params, false))
        return false;
    // Below the root, re-sampling is needed when some class has fewer samples than the
    // bootstrapping count and is not marked as needing bootstrap.
    bool resample = false;
    if (params.depth > 0)
        for (int c = 0; c < set.NumClass() && !resample; ++c)
            resample = set.getNum(c) < params.NumBootstrapping() && !set.ClassNeedsBootstrap(c);
    if (!PbtMakeWorkingFolder(params))
        return false;
    setParams->_folder = params.workingDir;

    PbtMClassTree* root = dynamic_cast<PbtMClassTree*>(setParams->_classifier);
    // While the root is pinned to this node's path, set.initialize refills the set; freePath then
    // unpins every node. Example: path [1, 0] becomes the list 0, 1, so the root fixes branch 1
    // and its subtree 1 fixes branch 0.
    if (resample && root != nullptr) {
        StopWatch watch(true);
        // The root consumes the list from its end: the first branch of the path goes last.
        LinkList<int> branches;
        for (size_t i = params.path.size(); i-- > 0;)
            branches.Insert(params.path[i]);
        root->fixPath(branches);
        set.initialize(*setParams);
        root->freePath();
        PbtLogf(params.logFile, "Re-sampled  (time=%.3fs)\n", static_cast<float>(watch.Elapsed()));
    } else {
        set.CopyBootstrapMask(*setParams);
    }
    return PbtSampleSetFilesWritten(params);
}

void PbtMClassTree::TrainNodeClassifier(PbtMSampleSet& coding, PbtMSampleSet& set,
                                        PbtSampleSet& twoClassSet, PbtClassTreeParams& params)
{
    if (_classifier != nullptr)
        return;
    // A two-class node classifier is trained when the coding set has two active classes or the
    // node is more than one level above deepestDepth; otherwise kind 3 is trained on all classes.
    // Example: with deepestDepth 5, depths 0 to 3 are always two-class, and depth 4 is two-class
    // only with two active classes.
    if (coding.NumActiveClass() == 2 || params.depth < params.deepestDepth - 1) {
        coding.GeneratePseudoPositiveNegative(_vc_prior, false);
        std::string positive = "Pseudo positive :(", negative = "Pseudo negative :(";
        for (int a = 0; a < coding.NumActiveClass(); ++a) {
            const int classId = coding.IdClass(a);
            (coding.IsClassPseudoPositive(classId) ? positive : negative) +=
                PbtFormat("%d ", classId);
        }
        PbtLogf(params.logFile, "%s )\n", positive.c_str());
        PbtLogf(params.logFile, "%s)\n", negative.c_str());
        // The coding set becomes a two-class set split by the pseudo-positive marking above.
        coding.FromMClassTo2Class(twoClassSet, params.numToTrain, params.numToTrain);
        if (set.GetSamplePointer() != nullptr)
            twoClassSet.SetSample(*set.GetSamplePointer());
        twoClassSet.setPrior(0.5f);
        _classifierKind = 0;
        _classifier = create2orMClassClassifier();
        _classifier->train(twoClassSet, *params.classifierParams);
    } else {
        _classifierKind = 3;
        _classifier = create2orMClassClassifier();
        static_cast<PbtMEcoc*>(_classifier)
            ->train(coding, twoClassSet, *params.classifierParams, params.numToTrain);
    }
    // Only one set holds feature tables at a time.
    twoClassSet.freeAllFeatures();
}

void PbtMClassTree::TrainSubtrees(std::vector<PbtMSampleSet*>& subsets, PbtSampleSet& twoClassSet,
                                  PbtClassTreeParams& params)
{
    const int n = static_cast<int>(subsets.size());
    if (_subtrees.empty())
        FreeAllSubtrees();
    // The slot list grows to one slot per subset; existing subtrees are kept, and only null slots
    // get a new node below.
    if (static_cast<int>(_subtrees.size()) < n)
        _subtrees.resize(static_cast<size_t>(n), nullptr);
    for (int e = 0; e < n; ++e) {
        // Moving the subset into a unique_ptr and nulling its slot takes it from OwnedSubsets, so
        // it is freed after its subtree trains or when an exception passes.
        const std::unique_ptr<PbtMSampleSet> subset(subsets[static_cast<size_t>(e)]);
        subsets[static_cast<size_t>(e)] = nullptr;
        PbtClassTreeParams child(params);
        child.depth = params.depth + 1;
        // The child's folder and name append e_last to the parent's: the second of three branches
        // of node root becomes root\1_2 before the slashes are replaced.
        std::string folder = PbtFormat("%s\\%d_%d", params.workingDir, e, n - 1);
        std::string name = PbtFormat("%s\\%d_%d", params.nodeName, e, n - 1);
        ReplaceSlashCharacter(folder);
        ReplaceSlashCharacter(name);
        if (!PbtSetText(child.workingDir, folder) || !PbtSetText(child.nodeName, name))
            params.Fail("the working folder path is too long: " + folder);
        child.path.push_back(e);
        if (_subtrees[static_cast<size_t>(e)] == nullptr)
            _subtrees[static_cast<size_t>(e)] = dynamic_cast<PbtMClassTree*>(create());
        if (!params.Failed() && subset != nullptr && _subtrees[static_cast<size_t>(e)] != nullptr)
            _subtrees[static_cast<size_t>(e)]->doTraining(*subset, twoClassSet, child);
    }
}

bool PbtMClassTree::StopTraining(PbtMSampleSet& set, PbtClassTreeParams& params, bool checkActive)
{
    if (params.depth >= params.deepestDepth)
        return true;
    if (checkActive && set.NumActiveClass() <= 1)
        return true;
    VectorZo<double> prior;
    set.getPrior(prior);
    const int best = prior.GetIndex4Max();
    const VectorZo<double>* means =
        params.sampleSetParams != nullptr ? &params.sampleSetParams->_classMeanCounts : nullptr;
    auto meanCount = [means](int c) {
        return means != nullptr && c >= 0 && c < means->size() ? means->Data(c) : 0.0;
    };
    const double bestMean = meanCount(best);
    // Training continues as soon as one non-best class reaches fracToStop in fraction weight or in
    // count ratio; it stops only when every other class is below on both. Example: fracToStop
    // 0.05, fraction 0.03 and ratio 0.08 keep training.
    for (int i = 0; i < set.NumClass(); ++i) {
        if (i == best)
            continue;
        const double frac = set.getFracWeight(i);
        // Without a mean count of the most probable class the count ratio is not formed and
        // the class is judged by its fraction weight alone.
        const double ratio = bestMean > 0 ? meanCount(i) * frac / bestMean : 0.0;
        const double threshold = params.fracToStop;
        if (!(threshold > frac && threshold > ratio))
            return false;
    }
    return true;
}

PbtMSampleSet* PbtMClassTree::CreateSubsetForCoding(PbtMSampleSet& set, int numToTrain)
{
    const int numActive = set.NumActiveClass();
    // Samples per class are 5 * numToTrain shared over the active classes, at least 200 and at
    // most numToTrain. Example: numToTrain 1000 with 4 active classes gives 1250, capped to 1000;
    // with 40 classes, 125 is raised to 200.
    int64_t perClass = int64_t{5} * numToTrain / (numActive > 0 ? numActive : 1);
    perClass = std::max<int64_t>(perClass, 200);
    perClass = std::min<int64_t>(perClass, numToTrain);
    // Inactive classes ask for one sample each.
    VectorZo<int> counts(set.NumClass(), 1);
    for (int a = 0; a < numActive; ++a)
        counts(set.IdClass(a)) = static_cast<int>(perClass);

    // The drawn classes stay active in the subset however small it is.
    const int threshold = gb_num_minsamples_tobeactive;
    // The global threshold is lowered only around the draw and restored right after it.
    gb_num_minsamples_tobeactive = std::min<int>(threshold, static_cast<int>(perClass));
    std::unique_ptr<PbtMSampleSet> coding(set.copyOne());
    coding->getRandomSubset(counts);
    gb_num_minsamples_tobeactive = threshold;
    return coding.release();
}

double PbtMClassTree::InformationGain(PbtMSampleSet& set, double* gainOut, double* entropyOut)
{
    std::vector<int> branches;
    // Gain is minus the size-weighted entropy of the class distribution within each branch, so 0
    // is the best value; entropy is that of the branch sizes themselves. Example: two branches of
    // 50 samples each give entropy 1.
    classifyAll(set, branches);
    std::vector<RF> v_rf_split;
    const VectorZo<int> vc_num = set.getSplitClassDistributions(v_rf_split, branches);
    assert(vc_num.size()==static_cast<int>(v_rf_split.size()));
    double total = 0;
    for (int i = 0; i < vc_num.size(); ++i)
        total += vc_num.Data(i);
    double gain = 0;
    for (int i = 0; i < vc_num.size() && total > 0; ++i)
        gain -= vc_num.Data(i) / total * v_rf_split[static_cast<size_t>(i)].EntropyLog2();
    RF sizes;
    double entropy = 0;
    if (vc_num.size() > 0) {
        sizes.Set(0, vc_num.size() - 1, 1);
        for (int i = 0; i < vc_num.size(); ++i)
            sizes.SetOneBin(i, vc_num.Data(i));
        sizes.normalize();
        entropy = sizes.EntropyLog2();
    }
    if (gainOut != nullptr)
        *gainOut = gain;
    if (entropyOut != nullptr)
        *entropyOut = entropy;
    // With entropy 0, as when every sample goes to one branch or the set is empty, the result is
    // 100.
    return entropy > 0 ? gain / entropy : 100;
}

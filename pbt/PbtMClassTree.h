// Multi-class probabilistic boosting tree: model record and classification.
#ifndef PBT_PBTMCLASSTREE_H
#define PBT_PBTMCLASSTREE_H

#include <vector>

#include "Public/LinkList.h"
#include "Public/Matrix.h"
#include "pbt/PbtTreeClassifier.h"

class PbtClassTreeParams;
class PbtMSampleSet;
class PbtSampleSet;

// One node: a node classifier splitting into branches, one subtree slot per branch, and the
// class distribution of the training samples that reached the node. Saving writes the record
// with any number of subtrees; loading reads it, or the older two-slot record while
// gb_mtree_flag is 0.
class PbtMClassTree : public PbtTreeClassifier
{
public:
    static constexpr int kMaxLevels = 100;  // entries of the per-level node counts

    PbtMClassTree() = default;
    ~PbtMClassTree() override;

    PbtClassifier* create() const override;
    void save(std::ostream& out) override;
    // Reads a node into this (empty) node; a broken record leaves it as it was.
    void load(std::istream& in) override;
    using PbtTreeClassifier::classify;
    // Fixed-path mode only: 1 when the sample follows the path to its end, else 0.
    float classify(PbtSample& sample) override;
    void getAllLearnedFids(std::vector<PbtFid>& fids) override;
    const char* getDescription() override { return "PbtMClassTree"; }
    void freePath() override;
    bool setProbabilistic(bool on) override;

    virtual void FreeAllSubtrees();
    // The class probabilities of a sample (the stored distribution for a leaf).
    virtual void classify(VectorZo<double>& out, PbtSample& sample);
    // Nodes per level (an array of kMaxLevels the caller frees with delete[]).
    virtual int* getNodeCount(int& levels, int& nodes, int& leaves);
    virtual bool IsValid() const;
    // counts has kMaxLevels entries; returns the levels below and including this node.
    virtual int getNodeCountRel(int* counts, int& leaves);
    virtual float classifyFixed(VectorZo<double>& out, PbtSample& sample);
    // The most probable branch of every sample of the set; returns the number of branches.
    virtual int classifyAll(PbtMSampleSet& set, std::vector<int>& branches);
    virtual void classfyToAllSub(PbtMSampleSet* set, std::vector<PbtMSampleSet*>& subsets,
                                 char* logPath);
    // Consumes branch indices from the end of the list, this node first.
    virtual void fixPath(LinkList<int>& path);
    using PbtTreeClassifier::fixPath;

    // ---- training (PbtMClassTreeTraining.cpp) ----
    // Trains the whole tree into params.outputDir (params must be a PbtClassTreeParams):
    // "logfile.txt", the model "clf" (also saved as a checkpoint at every node) and the
    // working folders. Returns 0, or kPbtTrainingFailed when a folder or the model could not
    // be written or the output folder was refused (empty or the root).
    using PbtClassifier::train;
    virtual float train(PbtMSampleSet& set, PbtSampleSet& twoClassSet, PbtClassifierParams& params);
    // Trains this node and its subtrees: 0 when it stopped before re-sampling, the impurity of
    // its class distribution when it stopped later, 0.3 when it split.
    virtual float doTraining(PbtMSampleSet& set, PbtSampleSet& twoClassSet,
                             PbtClassTreeParams& params);
    virtual bool StopTraining(PbtMSampleSet& set, PbtClassTreeParams& params, bool checkActive);
    // A random subset of the set for training the node classifier, owned by the caller.
    virtual PbtMSampleSet* CreateSubsetForCoding(PbtMSampleSet& set, int numToTrain);
    // Split quality of the node classifier on a set: gain / entropy of the branch sizes.
    virtual double InformationGain(PbtMSampleSet& set, double* gainOut, double* entropyOut);

    const VectorZo<double>& prior() const { return _vc_prior; }
    const std::vector<PbtMClassTree*>& subtrees() const { return _subtrees; }

private:
    // Training steps of one node.
    bool PrepareNodeSamples(PbtMSampleSet& set, PbtClassTreeParams& params);
    void TrainNodeClassifier(PbtMSampleSet& coding, PbtMSampleSet& set, PbtSampleSet& twoClassSet,
                             PbtClassTreeParams& params);
    void TrainSubtrees(std::vector<PbtMSampleSet*>& subsets, PbtSampleSet& twoClassSet,
                       PbtClassTreeParams& params);
    // The training error lines of a tree trained without sample-set parameters.
    void LogTrainingError(PbtMSampleSet& set, PbtClassTreeParams& params);

    void LoadLayoutA(std::istream& in);
    void LoadLayoutB(std::istream& in);
    // Reads the node classifier of a kind into `classifier`; false when the kind is unknown
    // or its record broken.
    bool LoadNodeClassifier(std::istream& in, int32_t kind, PbtClassifier*& classifier);
    // Replaces this node's contents by another node's (which is left empty).
    void TakeFrom(PbtMClassTree& other);
    // Slot i's subtree, or null where the slot is empty or missing.
    PbtMClassTree* Subtree(int i) const;

    VectorZo<double> _vc_prior;
    std::vector<PbtMClassTree*> _subtrees;
};

#endif

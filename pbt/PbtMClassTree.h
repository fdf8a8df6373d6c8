// Multi-class probabilistic boosting tree: model record and classification.
#ifndef PBT_PBTMCLASSTREE_H
#define PBT_PBTMCLASSTREE_H

#include <vector>

#include "Public/LinkList.h"
#include "Public/Matrix.h"
#include "pbt/PbtTreeClassifier.h"

class PbtMSampleSet;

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
    virtual void classfyToAllSub(PbtMSampleSet* set, std::vector<PbtMSampleSet*>& subsets, char* logPath);
    // Consumes branch indices from the end of the list, this node first.
    virtual void fixPath(LinkList<int>& path);
    using PbtTreeClassifier::fixPath;

    const VectorZo<double>& prior() const { return _vc_prior; }
    const std::vector<PbtMClassTree*>& subtrees() const { return _subtrees; }

private:
    void LoadLayoutA(std::istream& in);
    void LoadLayoutB(std::istream& in);
    // Reads the node classifier of a kind into `classifier`; false when the kind is unknown
    // or its record broken.
    bool LoadNodeClassifier(std::istream& in, int32_t kind, PbtClassifier*& classifier);
    // Replaces this node's contents by another node's (which is left empty).
    void TakeFrom(PbtMClassTree& other);
    int CountLevels(int* counts, int capacity, int& leaves);
    // Slot i's subtree, or null where the slot is empty or missing.
    PbtMClassTree* Subtree(int i) const;

    VectorZo<double> _vc_prior;
    std::vector<PbtMClassTree*> _subtrees;
};

#endif

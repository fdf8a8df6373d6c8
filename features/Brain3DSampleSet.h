// Multi-class brain sample set: per class the sampled voxel locations of the training volumes,
// drawn by reservoir sampling (restricted to bootstrap masks at deeper tree nodes), and the
// training-data folders it prepares and writes (bootstrap masks, probability maps).
//
// Training-data folder (dirData), volumes i = 0 .. numTrain - 1, all 8-bit ".3dm":
//   "I%05i.3dm" volume, "I%05i_label.3dm" labels (0 .. K - 1; other values unlabelled),
//   "known.3dm" fixed classes, "I%05i_%d_prob.3dm" class probability x 255 (also in the working
//   folder), for K = 2 "I%05i_prob.3dm" in the working folder; a tree node's working folder
//   holds its bootstrap masks "I%05i_bstp.3dm".
#ifndef FEATURES_BRAIN3DSAMPLESET_H
#define FEATURES_BRAIN3DSAMPLESET_H

#include <vector>

#include "Public/HeapMatrix.h"
#include "Public/RF.h"
#include "features/EdgSampleLoc.h"
#include "features/EdgSampleSetParams.h"
#include "pbt/PbtMSampleSet.h"

class Edg3DSample;

// Entry j of list c is the location of sample j of class c in the base's numbering. The
// sample object, an Object3DSample(K, radius) made on demand, stays with the set. The
// parameters are an EdgSampleSetParams wherever the signature says PbtSampleSetParams.
class Brain3DSampleSet : public PbtMSampleSet
{
public:
    Brain3DSampleSet();
    ~Brain3DSampleSet() override;
    Brain3DSampleSet& operator=(const Brain3DSampleSet& other);

    PbtMSampleSet* copyOne() override;
    PbtMSampleSet* create() override;
    // Draws at most N = numTrainingSamples locations per class from every training volume
    // (within the bootstrap masks when params._classifier is set) and weights them.
    void initialize(PbtSampleSetParams& params) override;
    using PbtMSampleSet::getSubset;
    void getSubset(const std::vector<VectorZo<double>>& weights) override;
    // Fills an Edg3DSampleSet with the locations of the pseudo-positive and the other active
    // classes.
    void FromMClassTo2Class(PbtSampleSet& set2, int numPos, int numNeg) override;
    // Copies the parent folder's bootstrap masks into the working folder.
    void CopyBootstrapMask(PbtSampleSetParams& params) override;
    PbtSample* setCurrentSample(int id_class, int index_inclass) override;

    virtual void Clear(bool deleteSample);
    virtual void prepareTestData(EdgSampleSetParams& params);
    // Copies the volumes and their prepared labels into dirLabels and sets the class
    // proportions. A missing volume or label ends the process with status 1.
    virtual void prepareTrainData(EdgSampleSetParams& params);
    // Bootstrap pass (dataPrepared): a mask "I%05i<suffix>" per volume of the voxels the
    // classifier accepts. Probability-map pass: one map per class per volume, one voxel in
    // eight classified.
    virtual void Classify(PbtSampleSetParams& params, const char* suffix);
    virtual PbtSample* setCurrentSample(EdgSampleLoc loc);
    // Regroups the sample order by volume, volumes ascending.
    virtual void ReOrderAllSamples();
    virtual double OptimalLiftValue(RF& pos, RF& neg);
    // Per class (K = size of the vectors) the labelled voxels inside the margin (volTotal),
    // those inside the mask as well (volInMask), and the class volume of the latter (-1
    // elsewhere).
    virtual void GetBasicClassInfoInVolume(const HeapMatrix3D<unsigned char>& labels,
                                           HeapMatrix3D<unsigned char>* mask, int margin,
                                           VectorZo<int>& volTotal, VectorZo<int>& volInMask,
                                           HeapMatrix3D<short>& classVolume);
    // Reservoir step for class c with n earlier candidates.
    virtual void TakeOrNot(int c, int N, int n, const EdgSampleLoc& loc);
    virtual void PrepareRF4samples(int N);

    // out: labels below K inside the margin, K + 1 elsewhere; counts[l] += 1 per label kept.
    static void prepareLabels(HeapMatrix3D<unsigned char>& out, int K,
                              const HeapMatrix3D<unsigned char>& labels, int margin,
                              VectorZo<float>& counts);
    // Interior voxels of class c (within the mask when given) as a distribution.
    static int prepareSamplingDistr(const HeapMatrix3D<unsigned char>& labels,
                                    HeapMatrix3D<unsigned char>* mask, int c,
                                    HeapMatrix3D<float>& distr, int margin, int& nonzero);
    // counts scaled to a budget of n.
    VectorZo<int> sampleImages(const VectorZo<float>& counts, int n);

    const std::vector<EdgSampleLoc>& Locations(int c) const
    {
        return _v_sample_locs_class[static_cast<size_t>(c)];
    }

private:
    // The sample object (made on demand) with the parameters' data folder.
    Edg3DSample& EnsureSample(EdgSampleSetParams& params);
    // Steps of Classify for one volume.
    void BootstrapVolume(EdgSampleSetParams& params, int i,
                         const HeapMatrix3D<unsigned char>& labels,
                         const HeapMatrix3D<unsigned char>* mask,
                         const HeapMatrix3D<unsigned char>& image, const char* suffix);
    void ProbabilityMapsOfVolume(EdgSampleSetParams& params, int i,
                                 const HeapMatrix3D<unsigned char>& image,
                                 const HeapMatrix3D<unsigned char>* known);
    // Class weights and fractions of a fresh sampling.
    void WeightSamples(EdgSampleSetParams& params, const VectorZo<int>& total,
                       const VectorZo<int>& inMask);

    std::vector<std::vector<EdgSampleLoc>> _v_sample_locs_class;
    RF _rf_take;
    RF_uniform _rf_slot;
};

#endif

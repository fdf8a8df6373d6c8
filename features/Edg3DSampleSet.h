// Two-class volume sample set: positive and negative voxel locations of training volumes,
// with its own data preparation and samplers that draw voxels from probability volumes.
#ifndef FEATURES_EDG3DSAMPLESET_H
#define FEATURES_EDG3DSAMPLESET_H

#include <vector>

#include "Public/HeapMatrix.h"
#include "features/EdgSampleLoc.h"
#include "features/EdgSampleSetParams.h"
#include "pbt/PbtSampleSet.h"

// Entry j of sampleLocsPos (sampleLocsNeg) is positive (negative) sample j of the base. The
// sample object is an Edg3DSample, placed on a location with setSampleLoc.
class Edg3DSampleSet : public PbtSampleSet
{
public:
    Edg3DSampleSet();
    Edg3DSampleSet(const Edg3DSampleSet& other);
    ~Edg3DSampleSet() override;
    Edg3DSampleSet& operator=(const Edg3DSampleSet& other);

    PbtSampleSet* copyOne() override;
    PbtSampleSet* create() override;
    // Keeps the locations of the samples with positive weight.
    void getSubset(const VectorZo<double>& keepPos, const VectorZo<double>& keepNeg) override;
    // Regroups the sample order by volume, volumes ascending.
    void ReOrderAllSamples() override;
    void Clear() override;
    PbtSample* setCurrentSample(int ind, bool positive) override;

    virtual void prepareTestData(EdgSampleSetParams& params);
    // Copies the volumes of params.dirTestData into params.dirTrainData with their positive
    // probability volumes ("I%05i_prob.3dm", float) and sets the positive fraction. A missing
    // volume or label ends the process with status 1.
    virtual void prepareTrainData(EdgSampleSetParams& params);
    virtual PbtSample* setCurrentSample(EdgSampleLoc loc);

    // 1.0 at every voxel at least `margin` inside each face, 0 elsewhere.
    static void prepareUniformDistr(HeapMatrix3D<float>& distr, int width, int height, int depth,
                                    int margin);
    // probPos = trueEdges x interior / 255 (trueEdges is multiplied in place); sumAll the
    // number of interior voxels, sumPos the sum of probPos.
    static void prepareTrueDistr(HeapMatrix3D<float>& probPos, HeapMatrix3D<float>& trueEdges,
                                 float unused, int margin, double& sumPos, double& sumAll);
    // Up to n locations of voxels with distr > 0 by reservoir sampling (the centre of counts
    // marked and 0 returned for an empty distribution or n 0).
    static int sampleLocs(HeapMatrix3D<float>& distr, int n, HeapMatrix3D<float>& counts,
                          int volume, std::vector<EdgSampleLoc>& list, int factor);
    // Reservoir sampling of n candidates among the first n x factor voxels with distr > 0;
    // returns the number appended to list.
    static int ImportanceSampleLocs(HeapMatrix3D<float>& distr, int n, double sum,
                                    HeapMatrix3D<float>& counts, int volume,
                                    std::vector<EdgSampleLoc>& list, int factor);
    // n voxels drawn without replacement in proportion to distr / norm (at most as many as
    // have positive weight); counts marks them.
    static int DirectSampleLocs(HeapMatrix3D<float>& distr, int n, double norm,
                                HeapMatrix3D<float>& counts, int volume,
                                std::vector<EdgSampleLoc>& list);
    // Positive and negative sampling distributions from a probability volume, optionally
    // restricted to edges.
    static void prepareSamplingDistr(HeapMatrix3D<float>& prob, HeapMatrix3D<float>* edges,
                                     HeapMatrix3D<float>& pos, HeapMatrix3D<float>& neg, int margin,
                                     float scale, double& posSum, double& negSum, double& probSum,
                                     double& restSum);
    // Sample budgets of every image from per-image weights.
    void sampleImages(VectorZo<int>& nPos, VectorZo<int>& nNeg, const VectorZo<float>& wPos,
                      const VectorZo<float>& wNeg, int numImages, int numChosen, int budgetPos,
                      int budgetNeg);

    // Location of the sample at (side, index) of the lists.
    const EdgSampleLoc& Location(bool positive, int index) const;

    std::vector<EdgSampleLoc> sampleLocsPos;
    std::vector<EdgSampleLoc> sampleLocsNeg;
};

#endif

// Weighted multi-class training set: per class a list of weighted samples, fraction weights,
// active classes, bootstrap flags, an iteration order and, once computed, feature tables.
#ifndef PBT_PBTMSAMPLESET_H
#define PBT_PBTMSAMPLESET_H

#include <cstdint>
#include <vector>

#include "Public/Matrix.h"
#include "Public/RF.h"
#include "pbt/PbtFid.h"
#include "pbt/PbtSample.h"
#include "pbt/PbtSampleSetParams.h"

class PbtClassHistogram;
class PbtMEcoc;
class PbtSampleSet;

// Abstract multi-class set. A sample is known by its class and its index within the class;
// the subclass positions one shared PbtSample on it (setCurrentSample). Column k of a
// class's feature table always belongs to the sample with index k in that class.
//
// Indices, all 0-based:
//   class id     c : 0 .. NumClass()-1, every class of the set, active or not.
//   active index a : 0 .. NumActiveClass()-1, the active classes (those with at least
//                    gb_num_minsamples_tobeactive samples) in increasing class id;
//                    IdClass(a) and IdActiveClass(c) convert (-1 for an inactive class).
//   index in class : 0 .. getNum(c)-1, a sample within its class.
//   position     p : 0 .. NumTotalSamples()-1, a sample in the iteration order.
//   feature      f : 0 .. NumFeatures()-1, an entry of the sample's feature pool.
// Parameters named classId take a class id, activeIndex (and the ...Active accessors) an
// active index.
class PbtMSampleSet
{
public:
    static constexpr int kDescriptionSize = 512;

    PbtMSampleSet();
    virtual ~PbtMSampleSet();
    // Clears this set, then copies everything but the description, the weight backup, the
    // histograms and the feature tables; the sample is shared, not owned.
    PbtMSampleSet& operator=(const PbtMSampleSet& other);

    virtual PbtMSampleSet* copyOne() = 0;
    virtual PbtMSampleSet* create() = 0;
    virtual const char* getDescription();
    virtual void initialize(PbtSampleSetParams& params);
    virtual void saveVisualization(const char* folder);
    virtual void getSubset(const std::vector<VectorZo<double>>& v_keep_class);
    // One new set per subset number (owned by the caller) holding the samples whose
    // position p has assignment[p] equal to that number.
    virtual void getSubset(std::vector<PbtMSampleSet*>& subsets, const std::vector<int>& assignment,
                           int numSubsets);
    virtual void freeAllFeatures();
    virtual void GeneratePseudoPositiveNegative(const VectorZo<double>& classWeights, bool simple);
    virtual void FromMClassTo2Class(PbtSampleSet& set2, int numPos, int numNeg);
    virtual bool IsClassPseudoPositive(int classId);
    virtual bool IsActiveClass(int classId);
    virtual void BackupAllTheWeights();
    virtual void RestoreAllTheWeights();
    virtual void DetermineBootstrapClass(int minSamples);
    virtual bool ClassNeedsBootstrap(int classId);
    virtual VectorZo<unsigned char> GetBootstrapFlag();
    virtual void SetBootstrapFlag(VectorZo<unsigned char> flags);
    virtual void CopyBootstrapMask(PbtSampleSetParams& params);
    virtual void ClearHistograms();
    virtual double BestPartitionOnFeature(int feature, double& criterion, double& weightBelow,
                                          double& weightAbove, PbtMEcoc* ecoc,
                                          VectorZo<unsigned char>* coding);
    virtual void SetPseudoPosNegAccordingCodingBit(const VectorZo<unsigned char>& code);
    virtual void initializeWeights(const VectorZo<int>& counts,
                                   const VectorZo<float>& classWeights);
    virtual void initializeOrder();
    virtual PbtSample* setCurrentSample(int classId, int indexInClass) = 0;
    virtual void DetermineActiveClasses();

    void Clear(bool deleteSample);

    // Classes.
    int NumClass() const { return _vc_class_num_samples.size(); }
    int NumActiveClass() const { return static_cast<int>(_v_class_ofactive.size()); }
    int getNum(int classId);
    int getNumActive(int activeIndex);
    int NumTotalSamples();
    int NumTotalActiveSamples();
    int IdActiveClass(int classId);
    int IdClass(int activeIndex);
    void SetNumClass(int numClasses);

    // Weights.
    VectorZo<double>& getWeights(int classId);
    VectorZo<double>& getWeightsActive(int activeIndex);
    double getFracWeight(int classId);
    void setFracWeight(int classId, double value);
    double& getWeight();
    void getPrior(VectorZo<double>& prior);
    void setGlobalPrior(const VectorZo<double>& prior);
    void normalizeWeights();

    // Iteration and samples.
    void resetSampleIterator() { _currentIndex = -1; }
    bool hasNextSample() const { return _currentIndex + 1 < NumPositions(); }
    bool nextSample(int& classId, int& indexInClass);
    int GetCurrentClassId();
    int GetCurrentIndexInClass();
    PbtSample* getSample();
    PbtSample* GetSamplePointer() { return _sample; }

    // Features.
    int getNumFeatures() const { return _numFeatures; }
    int NumFeatures() const { return _numFeatures; }
    void getAllFeatureIds(std::vector<PbtFid>& fids);
    void calculateAllFeatures();
    bool isFeatureCalculated() const { return _isFeatureCalculated; }
    float** getFeatures(int classId);
    float* GetFeaturePointer(int activeIndex, int feature);
    float GetFeature(int activeIndex, int feature, int indexInClass);
    double GetMinFeature(int feature);
    double GetMaxFeature(int feature);

    // Subsets and sampling.
    void getRandomSubset(const VectorZo<int>& numPerClass);
    static void sampleWithReplace(std::vector<int>& drawn, const std::vector<int>& ids,
                                  const VectorZo<double>& weights, int k);
    static void sampleWithoutReplace(std::vector<int>& drawn, const std::vector<int>& ids,
                                     const VectorZo<double>& weights, int k);

    // Class grouping and distributions.
    void PrepareClassFeatureHistogram(const VectorZo<double>& classWeights);
    void getClassDistributions(RF& distribution);
    double Entropy();
    VectorZo<int> getSplitClassDistributions(std::vector<RF>& rfs,
                                             const std::vector<int>& assignment);
    double get2ndBiggestFracWeight(bool& flag);

protected:
    PbtMSampleSet(const PbtMSampleSet& other);
    int NumPositions() const { return _vc_sample_id_ofclass.size(); }
    void CheckCurrent() const;

    // By active index: true when the class is on the positive side of the current two-class
    // view (GeneratePseudoPositiveNegative, or a coding bit of the output codes).
    VectorZo<bool> _vc_pseudo_positive;
    // By class id: the class's fraction weight, 1 at first and scaled by the share of its
    // samples a subset keeps.
    VectorZo<double> _vc_frac_weight;
    bool _ownSample;       // _sample is deleted with the set
    PbtSample* _sample;    // the one sample object, positioned on the current sample
    int32_t _numFeatures;  // features per sample: the size of the sample's feature pool
    char _description[kDescriptionSize];
    int32_t _currentIndex;  // position of the current sample; -1 before the first
    // By position, parallel: the class id and the index in class of the sample there.
    // initializeOrder lists class 0 first, each class in index order; a subclass may reorder
    // the pairs (never split them).
    VectorZo<int> _vc_sample_id_ofclass;
    VectorZo<int> _vc_sample_index_inclass;
    // By active index: the class's per-feature histograms and weight for the split search,
    // an array of NumActiveClass() while prepared (PrepareClassFeatureHistogram), else null.
    PbtClassHistogram* _p_class_histograms;
    // The two maps between class ids and active indices, inverse to each other:
    // _v_active_index_ofclass[c] is c's active index or -1; _v_class_ofactive[a] is the
    // class id of active class a. Rebuilt by DetermineActiveClasses.
    std::vector<int> _v_active_index_ofclass;
    std::vector<int> _v_class_ofactive;
    // By class id: the class's sample count; its size is NumClass().
    VectorZo<int> _vc_class_num_samples;
    // By class id: 1 when the class had fewer samples than DetermineBootstrapClass's minimum.
    VectorZo<unsigned char> _vc_bootstrap;
    // By feature: the smallest and largest value over the samples of the active classes
    // (calculateAllFeatures).
    VectorZo<double> _vc_min_feature;
    VectorZo<double> _vc_max_feature;
    // [class id](index in class): the sample's weight; a class without samples has an empty
    // vector. The backup is the copy BackupAllTheWeights keeps.
    std::vector<VectorZo<double>> _v_class_weights;
    std::vector<VectorZo<double>> _v_class_weights_backup;
    bool _isFeatureCalculated;
    // [active index][feature][index in class]: one table per active class of NumFeatures()
    // rows and getNumActive(a) columns, while _isFeatureCalculated.
    float*** _featureTables;

private:
    int _tableClasses = 0;  // active classes the current tables were made for
    int _tableRows = 0;     // rows per table
};

#endif

// Weighted two-class training set: positives and negatives with one weight each, a fraction
// weight per side, an iteration order over both and, once computed, the feature table.
#ifndef PBT_PBTSAMPLESET_H
#define PBT_PBTSAMPLESET_H

#include <cstdint>
#include <memory>
#include <vector>

#include "Public/Matrix.h"
#include "pbt/PbtFid.h"
#include "pbt/PbtSample.h"
#include "pbt/PbtSampleSetParams.h"

// Abstract two-class set. A sample is known by its side and its index within that side; the
// subclass positions one shared PbtSample on it (setCurrentSample). Column j of a side's
// feature table always belongs to the sample with index j on that side.
class PbtSampleSet
{
public:
    static constexpr int kDescriptionSize = 512;

    PbtSampleSet();
    virtual ~PbtSampleSet();
    // Shares the other set's sample (not owned), copies counts, fraction weights, weights and
    // order; the copy has no feature table.
    PbtSampleSet& operator=(const PbtSampleSet& other);

    virtual PbtSampleSet* copyOne() = 0;
    virtual PbtSampleSet* create() = 0;
    virtual const char* getDescription();
    virtual void initialize(PbtSampleSetParams& params);
    virtual void saveVisualization(const char* folder);
    virtual void getSubset(const VectorZo<double>& keepPos, const VectorZo<double>& keepNeg);
    virtual void resetSampleIterator();
    virtual bool hasNextSample();
    // Advances the cursor; true when the sample there is positive.
    virtual bool nextSample();
    virtual PbtSample* getSample();
    virtual void SetSample(PbtSample& sample);
    virtual void ReOrderAllSamples();
    virtual void calculateAllFeatures();
    virtual float** getFeatures(bool positive);
    virtual void freeAllFeatures();
    virtual void Clear();
    virtual float getPrior();
    virtual void setPrior(float prior);
    virtual int getNumFeatures();
    virtual VectorZo<double>& getWeights(bool positive);
    virtual int getNum(bool positive);
    virtual double getFracWeight(bool positive);
    virtual void setFracWeight(bool positive, double value);
    virtual void SetNumFeaturesSamples(int numFeatures, int numPos, int numNeg);
    virtual void normalizeWeights();
    virtual void SetSampleOrder(int position, int index, int side);
    virtual void GetCurrent(int& index, short& side);
    virtual void ChangeCurrentPosNeg(int index, bool positive);
    virtual void initializeWeights(int numPos, int numNeg, float prior);
    virtual void initializeOrder();
    virtual PbtSample* setCurrentSample(int index, bool positive) = 0;

    double getWeight();
    void getAllFeatureIds(std::vector<PbtFid>& fids);
    bool isFeatureCalculated() const { return _isFeatureCalculated; }
    void getRandomSubset(int numPos, int numNeg);

    // k distinct values of 0 .. n-1 drawn at random (k is limited to n).
    static void sampleIDs(int n, int k, std::vector<int>& ids);
    // Reservoir of at most k ids chosen uniformly among those of positive weight.
    static void sampleWithoutReplace(std::vector<int>& drawn, const std::vector<int>& ids,
                                     const VectorZo<double>& weights, int k);
    static void sampleWithReplace(std::vector<int>& drawn, const std::vector<int>& ids,
                                  const VectorZo<double>& weights, int k);

protected:
    PbtSampleSet(const PbtSampleSet& other);
    int NumPositions() const { return _numPos + _numNeg; }
    // Replaces both order arrays by new ones of `length` entries.
    void AllocateOrder(int length);
    void FreeOrder();

    float** _featuresPos;
    float** _featuresNeg;
    double _fracWeightPos;
    double _fracWeightNeg;
    VectorZo<double> _weightsPos;
    VectorZo<double> _weightsNeg;
    bool _ownSample;
    PbtSample* _sample;
    int32_t _numFeatures;
    char _description[kDescriptionSize];
    int32_t _numPos;
    int32_t _numNeg;
    int32_t _currentIndex;
    std::unique_ptr<int32_t[]> _orderIndexes;
    std::unique_ptr<int16_t[]> _orderIsPos;
    bool _isFeatureCalculated;

private:
    // Position must lie in the order arrays (assertion).
    void CheckPosition(int position) const;

    int _tableRows = 0;    // rows of the current tables
    int _orderLength = 0;  // entries of the current order arrays
};

#endif

/*
 * Keeps a two-sided training set. It holds weight vectors per side, indexed by sample index, and
 * an iteration order of (index, side) pairs. It may also hold a feature table per side, with rows
 * per feature and columns per index. The subclass provides the sample for an index through
 * setCurrentSample; when the tables exist, getSample attaches them to the shared sample instead. A
 * subclass sets counts and order, either through SetNumFeaturesSamples or through
 * initializeWeights and initializeOrder, and initialize numbers the pool. calculateAllFeatures
 * fills the tables that learners read, and getSubset filters and reweights while keeping index
 * order.
 */
#include "pbt/PbtSampleSet.h"

#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "Public/PathNames.h"
#include "Public/RF.h"
#include "Public/mcPublic.h"
#include "Public/mcRaster.h"
#include "pbt/PbtFeatureTable.h"

namespace {

// Sum of a weight vector, rounded to single precision as the set's prior arithmetic uses it.
float SumAsFloat(const VectorZo<double>& v)
{
    return static_cast<float>(v.Sum());
}

}  // namespace

PbtSampleSet::PbtSampleSet()
    : _featuresPos(nullptr),
      _featuresNeg(nullptr),
      _fracWeightPos(0.0),
      _fracWeightNeg(0.0),
      _ownSample(false),
      _sample(nullptr),
      _numFeatures(0),
      _numPos(0),
      _numNeg(0),
      _currentIndex(-1),
      _isFeatureCalculated(false)
{
    // Zeroed until initialize writes the description.
    std::memset(_description, 0, sizeof _description);
}

PbtSampleSet::PbtSampleSet(const PbtSampleSet& other) : PbtSampleSet()
{
    *this = other;
}

PbtSampleSet::~PbtSampleSet()
{
    Clear();
}

PbtSampleSet& PbtSampleSet::operator=(const PbtSampleSet& other)
{
    if (this == &other)
        return *this;
    // Tables are not copied, so this set has to calculate its own; the order is rebuilt from the
    // other's below.
    freeAllFeatures();
    FreeOrder();
    // An owned sample is given up unless the other set works on the very same object.
    if (_sample != other._sample) {
        if (_ownSample)
            delete _sample;
        _ownSample = false;
        // After assignment the shared sample is borrowed, never owned.
        _sample = other._sample;
    }
    _numFeatures = other._numFeatures;
    _numPos = other._numPos;
    _numNeg = other._numNeg;
    _fracWeightPos = other._fracWeightPos;
    _fracWeightNeg = other._fracWeightNeg;
    _weightsPos = other._weightsPos;
    _weightsNeg = other._weightsNeg;
    // When the other set has no order, this one keeps none, since FreeOrder emptied it above.
    if (other._orderIndexes) {
        AllocateOrder(other._orderLength);
        std::memcpy(_orderIndexes.get(), other._orderIndexes.get(),
                    sizeof(int32_t) * static_cast<size_t>(_orderLength));
        std::memcpy(_orderIsPos.get(), other._orderIsPos.get(),
                    sizeof(int16_t) * static_cast<size_t>(_orderLength));
    }
    _currentIndex = -1;
    return *this;
}

void PbtSampleSet::AllocateOrder(int length)
{
    _orderLength = length > 0 ? length : 0;
    // At least one element is allocated, so the arrays exist even for an empty set; the trailing
    // () zero-fills them.
    _orderIndexes.reset(new int32_t[_orderLength > 0 ? _orderLength : 1]());
    _orderIsPos.reset(new int16_t[_orderLength > 0 ? _orderLength : 1]());
}

void PbtSampleSet::FreeOrder()
{
    _orderIndexes.reset();
    _orderIsPos.reset();
    _orderLength = 0;
}

void PbtSampleSet::CheckPosition(int position) const
{
    assert(position>=0 && position<_orderLength);
}

const char* PbtSampleSet::getDescription()
{
    return _description;
}

void PbtSampleSet::initialize(PbtSampleSetParams& params)
{
    assert(_sample!=0);
    _numFeatures = _sample->getNumFeatures();
    assert(_numFeatures>0);
    _sample->numberFeaturePool();
    std::snprintf(_description, sizeof _description, "%s numFeatures=%i\n", params.getDescription(),
                  getNumFeatures());
}

void PbtSampleSet::saveVisualization(const char* folder)
{
    if (folder == nullptr)
        return;
    for (const char* side : {"neg", "pos"})
        MakeFolder(SlashedPathIn(folder, side));
    // The pictures are counted per side; no picture file is written.
    int shown[2] = {0, 0};
    Raster<unsigned char> picture;
    resetSampleIterator();
    while (hasNextSample()) {
        const bool positive = nextSample();
        getSample()->toVisibleRaster(picture);
        if (picture.size() > 0)
            ++shown[positive ? 1 : 0];
    }
}

void PbtSampleSet::getSubset(const VectorZo<double>& keepPos, const VectorZo<double>& keepNeg)
{
    assert(keepPos.size()==_numPos);
    assert(keepNeg.size()==_numNeg);
    // For example, keepPos {0, 2, 1} gives new indices {-1, 0, 1} and numPos 2, and the new
    // weights are w1*2 and w2*1 before normalizing.
    const double oldSumPos = _weightsPos.Sum();
    const double oldSumNeg = _weightsNeg.Sum();

    // A kept sample's new index is its rank among the kept samples of its side in index
    // order, so that the subclass's per-side lists, kept in index order, stay paired with it.
    std::vector<int> newIndexPos(static_cast<size_t>(_numPos), -1);
    std::vector<int> newIndexNeg(static_cast<size_t>(_numNeg), -1);
    int numPos = 0, numNeg = 0;
    for (int i = 0; i < _numPos; ++i)
        if (keepPos.Data(i) > 0)
            newIndexPos[static_cast<size_t>(i)] = numPos++;
    for (int i = 0; i < _numNeg; ++i)
        if (keepNeg.Data(i) > 0)
            newIndexNeg[static_cast<size_t>(i)] = numNeg++;

    VectorZo<double> weightsPos(numPos, 0.0), weightsNeg(numNeg, 0.0);
    std::unique_ptr<int32_t[]> orderIndexes(new int32_t[numPos + numNeg > 0 ? numPos + numNeg : 1]);
    std::unique_ptr<int16_t[]> orderIsPos(new int16_t[numPos + numNeg > 0 ? numPos + numNeg : 1]);
    int countPos = 0, countNeg = 0;
    // Walking the old order keeps the kept samples in their previous relative order.
    for (int p = 0; p < _orderLength; ++p) {
        const int index = _orderIndexes[p];
        const bool positive = _orderIsPos[p] != 0;
        assert(index>=0 && index<(positive ? _numPos : _numNeg));
        const int newIndex = (positive ? newIndexPos : newIndexNeg)[static_cast<size_t>(index)];
        if (newIndex < 0)
            continue;
        if (positive) {
            weightsPos(newIndex) = _weightsPos(index) * keepPos.Data(index);
            ++countPos;
        } else {
            weightsNeg(newIndex) = _weightsNeg(index) * keepNeg.Data(index);
            ++countNeg;
        }
        orderIndexes[countPos + countNeg - 1] = newIndex;
        orderIsPos[countPos + countNeg - 1] = positive ? 1 : 0;
    }
    assert(countPos==numPos && countNeg==numNeg);

    // Each fraction is scaled by the kept share of that side's old weight, measured before
    // normalizing; keeping half the weight halves it.
    _fracWeightPos = oldSumPos > 0 ? _fracWeightPos * (weightsPos.Sum() / oldSumPos) : 0.0;
    _fracWeightNeg = oldSumNeg > 0 ? _fracWeightNeg * (weightsNeg.Sum() / oldSumNeg) : 0.0;
    // The table stays valid while every sample keeps its index (a pure reweighting).
    if (numPos != _numPos || numNeg != _numNeg)
        freeAllFeatures();
    _weightsPos = weightsPos;
    _weightsNeg = weightsNeg;
    _numPos = numPos;
    _numNeg = numNeg;
    _orderIndexes = std::move(orderIndexes);
    _orderIsPos = std::move(orderIsPos);
    _orderLength = numPos + numNeg;
    _currentIndex = -1;
    // Both sides together are rescaled to sum to 1.
    normalizeWeights();
}

void PbtSampleSet::getRandomSubset(int numPos, int numNeg)
{
    const int oldPos = _numPos;
    const int oldNeg = _numNeg;
    VectorZo<double> keepPos(_numPos, 0.0), keepNeg(_numNeg, 0.0);
    // When fewer samples are wanted than a side has, the wanted ids are drawn and each gets keep =
    // 1/weight. Every drawn sample then ends with weight 1 before normalizing, so all drawn
    // weights are equal, and undrawn samples, left at 0, are dropped. Otherwise every sample is
    // kept with factor 1.
    auto keepSide = [](VectorZo<double>& keep, const VectorZo<double>& weights, int have,
                       int wanted) {
        if (wanted < have) {
            std::vector<int> ids(static_cast<size_t>(have));
            for (int i = 0; i < have; ++i)
                ids[static_cast<size_t>(i)] = i;
            std::vector<int> drawn;
            sampleWithoutReplace(drawn, ids, weights, wanted);
            for (int id : drawn)
                keep(id) = 1.0 / weights.Data(id);
        } else {
            keep.InitValue(1.0);
        }
    };
    keepSide(keepPos, _weightsPos, _numPos, numPos);
    keepSide(keepNeg, _weightsNeg, _numNeg, numNeg);
    getSubset(keepPos, keepNeg);
    // Overwrites the weight-based fractions from getSubset with kept counts; for example, 30 of
    // 100 gives 0.3.
    _fracWeightPos = oldPos > 0 ? static_cast<float>(static_cast<float>(_numPos) / oldPos) : 0.0;
    _fracWeightNeg = oldNeg > 0 ? static_cast<float>(static_cast<float>(_numNeg) / oldNeg) : 0.0;
}

void PbtSampleSet::resetSampleIterator()
{
    _currentIndex = -1;
}

bool PbtSampleSet::hasNextSample()
{
    // Positions run from 0 to numPos+numNeg-1, with -1 meaning before the first.
    return _currentIndex + 1 < _numPos + _numNeg;
}

bool PbtSampleSet::nextSample()
{
    assert(hasNextSample());
    ++_currentIndex;
    CheckPosition(_currentIndex);
    // Returns whether the new current sample is positive.
    return _orderIsPos[_currentIndex] != 0;
}

PbtSample* PbtSampleSet::getSample()
{
    assert(_currentIndex>=0 && _currentIndex<(_numPos+_numNeg));
    CheckPosition(_currentIndex);
    const int index = _orderIndexes[_currentIndex];
    const bool positive = _orderIsPos[_currentIndex] != 0;
    if (_isFeatureCalculated) {
        assert(index>=0 && index<(positive ? _numPos : _numNeg));
        // The column is the sample's index within its own side.
        _sample->attachFeatureTable(positive ? _featuresPos : _featuresNeg, index);
        return _sample;
    }
    // A table another set attached to the shared sample does not belong to this set.
    if (_sample != nullptr)
        _sample->detachFeatureTable();
    // The subclass produces the sample for this index and side.
    return setCurrentSample(index, positive);
}

double PbtSampleSet::getWeight()
{
    assert(_currentIndex>=0 && _currentIndex<(_numPos+_numNeg));
    CheckPosition(_currentIndex);
    const int index = _orderIndexes[_currentIndex];
    const bool positive = _orderIsPos[_currentIndex] != 0;
    const VectorZo<double>& weights = positive ? _weightsPos : _weightsNeg;
    assert(index>=0 && index<weights.size());
    return weights.Data(index);
}

void PbtSampleSet::SetSample(PbtSample& sample)
{
    if (_ownSample && _sample != &sample)
        delete _sample;
    _sample = &sample;
    _ownSample = false;
}

void PbtSampleSet::ReOrderAllSamples() {}

void PbtSampleSet::calculateAllFeatures()
{
    // Freeing first leaves _isFeatureCalculated false, so getSample in the loop has the subclass
    // compute every feature; the flag is set only after the tables are full.
    freeAllFeatures();
    _featuresPos = AllocateFeatureTable(_numFeatures, _numPos);
    _featuresNeg = AllocateFeatureTable(_numFeatures, _numNeg);
    // The row count is kept, so freeing uses the count the tables were allocated with.
    _tableRows = _numFeatures;
    VectorZo<float> values;
    resetSampleIterator();
    while (hasNextSample()) {
        const bool positive = nextSample();
        const int index = _orderIndexes[_currentIndex];
        assert(index>=0 && index<(positive ? _numPos : _numNeg));
        const int n = getSample()->getAllFeatures(values);
        float** table = positive ? _featuresPos : _featuresNeg;
        // Values beyond the table's rows are dropped.
        for (int f = 0; f < n && f < _tableRows; ++f)
            table[f][index] = values(f);
    }
    _isFeatureCalculated = true;
}

float** PbtSampleSet::getFeatures(bool positive)
{
    assert(_isFeatureCalculated);
    return positive ? _featuresPos : _featuresNeg;
}

void PbtSampleSet::freeAllFeatures()
{
    // Nothing has been allocated or attached, so there is nothing to release.
    if (!_isFeatureCalculated && _featuresPos == nullptr && _featuresNeg == nullptr)
        return;
    FreeFeatureTable(_featuresPos, _tableRows);
    FreeFeatureTable(_featuresNeg, _tableRows);
    _tableRows = 0;
    if (_sample != nullptr)
        _sample->detachFeatureTable();
    _isFeatureCalculated = false;
}

void PbtSampleSet::Clear()
{
    freeAllFeatures();
    if (_ownSample)
        delete _sample;
    _sample = nullptr;
    _ownSample = false;
    FreeOrder();
    _weightsPos.Empty();
    _weightsNeg.Empty();
}

float PbtSampleSet::getPrior()
{
    // Assumes weights normalized to 1, so the positive sum is the positive share.
    const float sumPos = SumAsFloat(_weightsPos);
    const float sumNeg = SumAsFloat(_weightsNeg);
    assert(fabs(sumPos+sumNeg-1)<.001);
    return sumPos;
}

void PbtSampleSet::setPrior(float prior)
{
    assert(prior>=0.0f && prior<=1.0f);
    const float sumPos = SumAsFloat(_weightsPos);
    const float sumNeg = SumAsFloat(_weightsNeg);
    assert(fabs(sumPos+sumNeg-1)<.001);
    // For example, sumPos 0.2 and prior 0.5 give scalePos 2.5 and scaleNeg 0.5/0.8 = 0.625. If
    // either side sums to 0, the weights are only normalized.
    if (sumPos > 0 && sumNeg > 0) {
        const double scalePos = prior / sumPos;
        const double scaleNeg = (1 - prior) / sumNeg;
        for (int i = 0; i < _weightsPos.size(); ++i)
            _weightsPos(i) *= scalePos;
        for (int i = 0; i < _weightsNeg.size(); ++i)
            _weightsNeg(i) *= scaleNeg;
    } else {
        normalizeWeights();
    }
}

int PbtSampleSet::getNumFeatures()
{
    return _numFeatures;
}

VectorZo<double>& PbtSampleSet::getWeights(bool positive)
{
    return positive ? _weightsPos : _weightsNeg;
}

int PbtSampleSet::getNum(bool positive)
{
    return positive ? _numPos : _numNeg;
}

double PbtSampleSet::getFracWeight(bool positive)
{
    return positive ? _fracWeightPos : _fracWeightNeg;
}

void PbtSampleSet::setFracWeight(bool positive, double value)
{
    (positive ? _fracWeightPos : _fracWeightNeg) = value;
}

void PbtSampleSet::SetNumFeaturesSamples(int numFeatures, int numPos, int numNeg)
{
    freeAllFeatures();
    _numFeatures = numFeatures;
    _numPos = numPos;
    _numNeg = numNeg;
    _weightsPos.SetRowVector(numPos);
    _weightsNeg.SetRowVector(numNeg);
    // The order starts zeroed, and the subclass fills it through SetSampleOrder.
    AllocateOrder(numPos + numNeg);
    _currentIndex = -1;
}

void PbtSampleSet::normalizeWeights()
{
    // The total is rounded to float before dividing.
    const float total = static_cast<float>(_weightsPos.Sum() + _weightsNeg.Sum());
    // Weights that sum to 0 stay as they are.
    if (!(total > 0))
        return;
    for (int i = 0; i < _weightsPos.size(); ++i)
        _weightsPos(i) /= total;
    for (int i = 0; i < _weightsNeg.size(); ++i)
        _weightsNeg(i) /= total;
}

void PbtSampleSet::SetSampleOrder(int position, int index, int side)
{
    CheckPosition(position);
    _orderIndexes[position] = index;
    _orderIsPos[position] = static_cast<int16_t>(side);
}

void PbtSampleSet::GetCurrent(int& index, short& side)
{
    CheckPosition(_currentIndex);
    index = _orderIndexes[_currentIndex];
    side = _orderIsPos[_currentIndex];
}

void PbtSampleSet::ChangeCurrentPosNeg(int index, bool positive)
{
    CheckPosition(_currentIndex);
    _orderIndexes[_currentIndex] = index;
    _orderIsPos[_currentIndex] = positive ? 1 : 0;
}

void PbtSampleSet::initializeWeights(int numPos, int numNeg, float prior)
{
    assert(numPos>0 || numNeg>0);
    assert(prior>=0.0f && prior<=1.0f);
    _numPos = numPos;
    _numNeg = numNeg;
    _weightsPos.SetRowVector(numPos);
    _weightsNeg.SetRowVector(numNeg);
    // For example, 100 positives, 300 negatives and prior 0.5 give 0.005 and about 0.00167 each;
    // both fractions start at 1.
    if (numPos > 0)
        _weightsPos.InitValue(static_cast<float>(prior / static_cast<float>(numPos)));
    if (numNeg > 0)
        _weightsNeg.InitValue(static_cast<float>((1.0f - prior) / static_cast<float>(numNeg)));
    _fracWeightPos = 1.0;
    _fracWeightNeg = 1.0;
}

void PbtSampleSet::initializeOrder()
{
    assert(_orderIndexes==0 && _orderIsPos==0);
    assert(_numPos>0 || _numNeg>0);
    // Positives come first in index order, then negatives.
    AllocateOrder(_numPos + _numNeg);
    for (int i = 0; i < _numPos; ++i) {
        _orderIndexes[i] = i;
        _orderIsPos[i] = 1;
    }
    for (int i = 0; i < _numNeg; ++i) {
        _orderIndexes[_numPos + i] = i;
        _orderIsPos[_numPos + i] = 0;
    }
    _currentIndex = -1;
}

void PbtSampleSet::getAllFeatureIds(std::vector<PbtFid>& fids)
{
    if (_sample != nullptr)
        _sample->getAllFeatureIds(fids);
    else
        fids.clear();
}

void PbtSampleSet::sampleIDs(int n, int k, std::vector<int>& ids)
{
    ids.clear();
    RF_uniform uniform;  // constructed whatever n and k are: its construction draws once
    if (n <= 0 || k <= 0)
        return;
    if (k > n)
        k = n;
    // Bins of width 1 cover 0..n-1. A drawn value's bin is zeroed, so later draws repeat until
    // they hit an unused value; k is at most n, so the loop ends.
    uniform.Set(0.0, static_cast<double>(n - 1), 1.0);
    while (static_cast<int>(ids.size()) < k) {
        const int value = IntClose(uniform.Sampling());
        if (uniform.pdf(value) > 0) {
            ids.push_back(value);
            uniform.SetOneBin(value, 0.0);
        }
    }
}

void PbtSampleSet::sampleWithoutReplace(std::vector<int>& drawn, const std::vector<int>& ids,
                                        const VectorZo<double>& weights, int k)
{
    // Reservoir sampling in drawn: the first k ids with positive weight fill it. Each later one
    // replaces a uniformly chosen slot with chance k over the number of positive-weight ids seen
    // so far.
    const int size = static_cast<int>(ids.size());
    assert(size==weights.size());
    RF_uniform slots;
    RF coin;
    if (k <= 0)
        return;
    slots.Set(0.0, static_cast<double>(k - 1), 1.0);
    coin.Set(0.0, 1.0, 1.0);
    int positives = 0;
    for (int i = 0; i < size; ++i) {
        // Zero-weight ids are skipped; the weights are not used for anything else.
        if (!(weights.Data(i) > 0))
            continue;
        ++positives;
        if (static_cast<int>(drawn.size()) < k) {
            drawn.push_back(ids[static_cast<size_t>(i)]);
            continue;
        }
        // For example, with k 2 the third eligible id enters with chance 2/3.
        const double share = static_cast<double>(k) / positives;
        coin.SetOneBin(0.0, 1.0 - share);
        coin.SetOneBin(1.0, share);
        coin.normalize();
        if (coin.SamplingIntOnce() == 1) {
            int slot = static_cast<int>(slots.Sampling());
            // The drawn slot is clamped to 0..k-1.
            slot = slot < 0 ? 0 : (slot >= k ? k - 1 : slot);
            drawn[static_cast<size_t>(slot)] = ids[static_cast<size_t>(i)];
        }
    }
}

void PbtSampleSet::sampleWithReplace(std::vector<int>& drawn, const std::vector<int>& ids,
                                     const VectorZo<double>& weights, int k)
{
    const int size = static_cast<int>(ids.size());
    assert(size==weights.size());
    drawn.clear();
    RF distribution;  // constructed whatever k is: its construction draws once
    if (size == 0 || k <= 0)
        return;
    VectorZo<float> asFloat(size);
    for (int i = 0; i < size; ++i)
        asFloat(i) = static_cast<float>(weights.Data(i));
    // The distribution over positions follows the weights, taken as floats.
    distribution.Set(asFloat);
    for (int j = 0; j < k; ++j) {
        const int position = static_cast<int>(distribution.Sampling());
        // Positions out of range are dropped, so drawn can hold fewer than k ids.
        if (position >= 0 && position < size)
            drawn.push_back(ids[static_cast<size_t>(position)]);
    }
}

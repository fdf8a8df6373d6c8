/*
 * Holds the per-class samples, weights, iteration order and feature tables of a multi-class
 * training set, and serves them to the code that uses this set for training. The order of use is:
 * initialize reads the feature count from the shared sample, initializeWeights sets the class
 * counts and weights, and initializeOrder lays out the positions and picks the active classes.
 * After that, nextSample and getSample walk the samples. calculateAllFeatures caches every active
 * sample's features in per-class tables, and getSample then serves cached columns instead of
 * asking the subclass to reposition the sample. getSubset narrows or reweights the set in place,
 * and frees the tables whenever any sample's index in its class changes.
 */
#include "pbt/PbtMSampleSet.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstring>
#include <string>

#include "Public/PathNames.h"
#include "Public/mcPublic.h"
#include "Public/mcRaster.h"
#include "pbt/PbtClassHistogram.h"
#include "pbt/PbtFeatureTable.h"
#include "pbt/PbtSampleSet.h"
#include "pbt/PbtSwitches.h"

PbtMSampleSet::PbtMSampleSet()
    : _ownSample(false),
      _sample(nullptr),
      _numFeatures(0),
      _currentIndex(-1),
      _p_class_histograms(nullptr),
      _isFeatureCalculated(false),
      _featureTables(nullptr)
{
    std::memset(_description, 0, sizeof _description);
}

// Delegating to the default constructor first leaves the pointers null and the ownership flag
// false, so the Clear inside operator= has nothing of its own to free.
PbtMSampleSet::PbtMSampleSet(const PbtMSampleSet& other) : PbtMSampleSet()
{
    *this = other;
}

PbtMSampleSet::~PbtMSampleSet()
{
    Clear(true);
}

PbtMSampleSet& PbtMSampleSet::operator=(const PbtMSampleSet& other)
{
    if (this == &other)
        return *this;
    // An owned sample survives only when the other set works on the very same object.
    const bool sameSample = _sample == other._sample;
    // With a shared sample, only the tables and lists are dropped and ownership stays as it was.
    // Otherwise an owned sample is deleted, and the other set's sample is then borrowed without
    // taking ownership.
    Clear(!sameSample);
    if (!sameSample) {
        _sample = other._sample;
        _ownSample = false;
    }
    _vc_pseudo_positive = other._vc_pseudo_positive;
    _numFeatures = other._numFeatures;
    _currentIndex = other._currentIndex;
    _vc_sample_id_ofclass = other._vc_sample_id_ofclass;
    _vc_sample_index_inclass = other._vc_sample_index_inclass;
    _v_active_index_ofclass = other._v_active_index_ofclass;
    _v_class_ofactive = other._v_class_ofactive;
    _vc_class_num_samples = other._vc_class_num_samples;
    _vc_bootstrap = other._vc_bootstrap;
    _vc_frac_weight = other._vc_frac_weight;
    _v_class_weights = other._v_class_weights;
    _vc_min_feature = other._vc_min_feature;
    _vc_max_feature = other._vc_max_feature;
    return *this;
}

void PbtMSampleSet::Clear(bool deleteSample)
{
    // Features are freed first because freeAllFeatures detaches the table from _sample, and that
    // must happen before the sample can be deleted.
    freeAllFeatures();
    if (deleteSample) {
        if (_ownSample)
            delete _sample;
        _sample = nullptr;
        _ownSample = false;
    }
    // The bootstrap flags, the feature minima and maxima and the feature count are left in place.
    ClearHistograms();
    _vc_pseudo_positive.Empty();
    _vc_sample_id_ofclass.Empty();
    _vc_sample_index_inclass.Empty();
    _v_active_index_ofclass.clear();
    _v_class_ofactive.clear();
    _vc_class_num_samples.Empty();
    _vc_frac_weight.Empty();
    _v_class_weights.clear();
    _currentIndex = -1;
}

const char* PbtMSampleSet::getDescription()
{
    return _description;
}

void PbtMSampleSet::initialize(PbtSampleSetParams& params)
{
    // Requires a sample to be attached, because the feature count comes from it.
    assert(_sample!=0);
    _numFeatures = _sample->getNumFeatures();
    assert(_numFeatures>0);
    _sample->numberFeaturePool();
    std::snprintf(_description, sizeof _description, "%s numFeatures=%i\n", params.getDescription(),
                  _numFeatures);
}

void PbtMSampleSet::saveVisualization(const char* folder)
{
    if (folder == nullptr)
        return;
    for (int c = 0; c < NumClass(); ++c)
        MakeFolder(SlashedPathIn(folder, std::to_string(c)));
    // The pictures are counted per class; no picture file is written.
    std::vector<int> shown(static_cast<size_t>(NumClass()), 0);
    Raster<unsigned char> picture;
    int classId, index;
    resetSampleIterator();
    while (nextSample(classId, index)) {
        getSample()->toVisibleRaster(picture);
        // Only classes inside 0..NumClass()-1 with a non-empty picture are counted.
        if (picture.size() > 0 && classId >= 0 && classId < NumClass())
            ++shown[static_cast<size_t>(classId)];
    }
}

// ---- classes ----

int PbtMSampleSet::getNum(int classId)
{
    assert(classId>=0 && classId<NumClass());
    return _vc_class_num_samples(classId);
}

int PbtMSampleSet::getNumActive(int activeIndex)
{
    return getNum(IdClass(activeIndex));
}

int PbtMSampleSet::NumTotalSamples()
{
    int total = 0;
    for (int c = 0; c < NumClass(); ++c)
        total += _vc_class_num_samples(c);
    return total;
}

int PbtMSampleSet::NumTotalActiveSamples()
{
    int total = 0;
    for (int a = 0; a < NumActiveClass(); ++a)
        total += getNumActive(a);
    return total;
}

int PbtMSampleSet::IdActiveClass(int classId)
{
    // An out-of-range class id gives -1, like an inactive class, instead of failing an assert.
    if (classId < 0 || classId >= static_cast<int>(_v_active_index_ofclass.size()))
        return -1;
    return _v_active_index_ofclass[static_cast<size_t>(classId)];
}

int PbtMSampleSet::IdClass(int activeIndex)
{
    assert(activeIndex>=0 && activeIndex<NumActiveClass());
    return _v_class_ofactive[static_cast<size_t>(activeIndex)];
}

bool PbtMSampleSet::IsActiveClass(int classId)
{
    return IdActiveClass(classId) >= 0;
}

void PbtMSampleSet::SetNumClass(int numClasses)
{
    // A negative count is taken as zero classes, and every class starts with no samples.
    _vc_class_num_samples.SetRowVector(numClasses > 0 ? numClasses : 0);
    _vc_class_num_samples.InitValue(0);
}

void PbtMSampleSet::DetermineActiveClasses()
{
    // Every class starts as inactive (-1). Active indices are handed out in increasing class id as
    // the qualifying classes are pushed, so the two maps stay inverse. For example, with a minimum
    // of 3 and counts [5,1,7], classes 0 and 2 get active indices 0 and 1, and class 1 stays at
    // -1.
    _v_active_index_ofclass.assign(static_cast<size_t>(NumClass()), -1);
    _v_class_ofactive.clear();
    for (int c = 0; c < NumClass(); ++c) {
        if (_vc_class_num_samples(c) >= gb_num_minsamples_tobeactive) {
            _v_active_index_ofclass[static_cast<size_t>(c)] = NumActiveClass();
            _v_class_ofactive.push_back(c);
        }
    }
}

// ---- weights ----

VectorZo<double>& PbtMSampleSet::getWeights(int classId)
{
    assert(classId>=0 && classId<static_cast<int>(_v_class_weights.size()));
    return _v_class_weights[static_cast<size_t>(classId)];
}

VectorZo<double>& PbtMSampleSet::getWeightsActive(int activeIndex)
{
    return getWeights(IdClass(activeIndex));
}

double PbtMSampleSet::getFracWeight(int classId)
{
    assert(classId>=0 && classId<_vc_frac_weight.size());
    return _vc_frac_weight(classId);
}

void PbtMSampleSet::setFracWeight(int classId, double value)
{
    assert(classId>=0 && classId<_vc_frac_weight.size());
    _vc_frac_weight(classId) = value;
}

double& PbtMSampleSet::getWeight()
{
    CheckCurrent();
    // Returns a reference, so a caller can change the current sample's weight in place. It
    // requires a current position from nextSample.
    VectorZo<double>& weights = getWeights(_vc_sample_id_ofclass(_currentIndex));
    const int index = _vc_sample_index_inclass(_currentIndex);
    assert(index>=0 && index<weights.size());
    return weights(index);
}

void PbtMSampleSet::getPrior(VectorZo<double>& prior)
{
    // Each class's prior is the sum of its weights, scaled so the priors sum to 1. For example,
    // sums 3 and 1 give 0.75 and 0.25. If all weights are zero, the priors stay at zero.
    prior.SetRowVector(NumClass());
    for (int c = 0; c < NumClass(); ++c)
        prior(c) = c < static_cast<int>(_v_class_weights.size())
                       ? _v_class_weights[static_cast<size_t>(c)].Sum()
                       : 0.0;
    const double sum = prior.Sum();
    if (sum != 0)
        for (int c = 0; c < prior.size(); ++c)
            prior(c) /= sum;
}

void PbtMSampleSet::setGlobalPrior(const VectorZo<double>& prior)
{
    // Each class is rescaled so its weights sum to prior[c], keeping the ratios within the class.
    // A class whose sum is not positive, or which has no entry in prior, is left as it is.
    for (size_t c = 0; c < _v_class_weights.size(); ++c) {
        VectorZo<double>& weights = _v_class_weights[c];
        const float sum = static_cast<float>(weights.Sum());
        if (!(sum > 0) || static_cast<int>(c) >= prior.size())
            continue;
        const double scale = prior.Data(static_cast<int>(c)) / sum;
        for (int i = 0; i < weights.size(); ++i)
            weights(i) *= scale;
    }
}

void PbtMSampleSet::normalizeWeights()
{
    // All weights are divided by one total over every class, so the whole set sums to 1 while the
    // class shares are kept. A non-positive total leaves the weights unchanged.
    double total = 0.0;
    for (const VectorZo<double>& weights : _v_class_weights)
        total += weights.Sum();
    if (!(total > 0))
        return;
    for (VectorZo<double>& weights : _v_class_weights)
        for (int i = 0; i < weights.size(); ++i)
            weights(i) /= total;
}

void PbtMSampleSet::initializeWeights(const VectorZo<int>& counts,
                                      const VectorZo<float>& classWeights)
{
    assert(classWeights.size()>=counts.size());
    _vc_class_num_samples = counts;
    _v_class_weights.assign(static_cast<size_t>(counts.size()), VectorZo<double>());
    // Each of a class's n samples gets classWeights[c]/n, so the class sums to classWeights[c].
    // For example, a class weight of 0.5 over 4 samples gives 0.125 each. A class with no samples
    // keeps an empty weight vector.
    for (int c = 0; c < counts.size(); ++c) {
        const int n = counts.Data(c);
        if (n <= 0)
            continue;
        _v_class_weights[static_cast<size_t>(c)].SetRowVector(n);
        _v_class_weights[static_cast<size_t>(c)].InitValue(
            static_cast<float>(classWeights.Data(c) / static_cast<float>(n)));
    }
    // Fraction weights start at 1 for every class, and getSubset later scales them down.
    _vc_frac_weight.SetRowVector(counts.size());
    _vc_frac_weight.InitValue(1.0);
}

void PbtMSampleSet::BackupAllTheWeights()
{
    _v_class_weights_backup = _v_class_weights;
}

void PbtMSampleSet::RestoreAllTheWeights()
{
    // The backup is cleared after restoring, so a second restore without a new backup leaves empty
    // weight lists.
    _v_class_weights = _v_class_weights_backup;
    _v_class_weights_backup.clear();
}

// ---- bootstrap flags ----

void PbtMSampleSet::DetermineBootstrapClass(int minSamples)
{
    // A class is flagged with 1 when it has fewer than minSamples samples.
    _vc_bootstrap.SetRowVector(NumClass());
    for (int c = 0; c < NumClass(); ++c)
        _vc_bootstrap(c) = _vc_class_num_samples(c) < minSamples ? 1 : 0;
}

bool PbtMSampleSet::ClassNeedsBootstrap(int classId)
{
    // An id outside the flag vector counts as not needing bootstrap.
    return classId >= 0 && classId < _vc_bootstrap.size() && _vc_bootstrap(classId) != 0;
}

VectorZo<unsigned char> PbtMSampleSet::GetBootstrapFlag()
{
    return _vc_bootstrap;
}

void PbtMSampleSet::SetBootstrapFlag(VectorZo<unsigned char> flags)
{
    _vc_bootstrap = flags;
}

void PbtMSampleSet::CopyBootstrapMask(PbtSampleSetParams&) {}

// ---- iteration ----

void PbtMSampleSet::initializeOrder()
{
    // Positions run class by class, each class in index order. For example, counts [2,1] give
    // positions (0,0), (0,1), (1,0). The iterator is reset and the active classes are rebuilt from
    // the counts.
    const int total = NumTotalSamples();
    _vc_sample_id_ofclass.SetRowVector(total);
    _vc_sample_index_inclass.SetRowVector(total);
    int p = 0;
    for (int c = 0; c < NumClass(); ++c)
        for (int i = 0; i < _vc_class_num_samples(c); ++i) {
            _vc_sample_id_ofclass(p) = c;
            _vc_sample_index_inclass(p) = i;
            ++p;
        }
    _currentIndex = -1;
    DetermineActiveClasses();
}

bool PbtMSampleSet::nextSample(int& classId, int& indexInClass)
{
    if (!hasNextSample())
        return false;
    // The position is advanced before it is read, so after a reset the first call yields position
    // 0.
    ++_currentIndex;
    classId = _vc_sample_id_ofclass(_currentIndex);
    indexInClass = _vc_sample_index_inclass(_currentIndex);
    return true;
}

void PbtMSampleSet::CheckCurrent() const
{
    assert(_currentIndex>=0 && _currentIndex<_vc_sample_id_ofclass.size());
}

int PbtMSampleSet::GetCurrentClassId()
{
    CheckCurrent();
    return _vc_sample_id_ofclass(_currentIndex);
}

int PbtMSampleSet::GetCurrentIndexInClass()
{
    CheckCurrent();
    return _vc_sample_index_inclass(_currentIndex);
}

PbtSample* PbtMSampleSet::getSample()
{
    CheckCurrent();
    const int classId = _vc_sample_id_ofclass(_currentIndex);
    const int index = _vc_sample_index_inclass(_currentIndex);
    // With cached features, the sample is pointed at column index of its active class's table
    // instead of being recomputed. Only active classes have tables.
    if (_isFeatureCalculated) {
        const int active = IdActiveClass(classId);
        assert(active>=0 && active<_tableClasses);
        assert(index>=0 && index<getNum(classId));
        _sample->attachFeatureTable(_featureTables[active], index);
        return _sample;
    }
    // A table another set attached to the shared sample does not belong to this set.
    if (_sample != nullptr)
        _sample->detachFeatureTable();
    // Without cached features, the subclass positions the shared sample on the class and index.
    return setCurrentSample(classId, index);
}

// ---- features ----

void PbtMSampleSet::getAllFeatureIds(std::vector<PbtFid>& fids)
{
    if (_sample != nullptr)
        _sample->getAllFeatureIds(fids);
    else
        fids.clear();
}

void PbtMSampleSet::calculateAllFeatures()
{
    // Old tables are dropped first, and no tables are made when there is no active class.
    freeAllFeatures();
    const int numActive = NumActiveClass();
    if (numActive == 0)
        return;
    _featureTables = new float**[numActive];
    for (int a = 0; a < numActive; ++a)
        _featureTables[a] = AllocateFeatureTable(_numFeatures, getNumActive(a));
    _tableClasses = numActive;
    _tableRows = _numFeatures;
    _vc_min_feature.SetRowVector(_numFeatures);
    _vc_max_feature.SetRowVector(_numFeatures);
    // The extreme starting values are replaced by the first real value of each feature.
    _vc_min_feature.InitValue(1e20);
    _vc_max_feature.InitValue(-1e20);

    VectorZo<float> values;
    int classId, index;
    // This runs through every position and leaves the iterator at the end.
    resetSampleIterator();
    while (nextSample(classId, index)) {
        const int active = IdActiveClass(classId);
        // Samples of inactive classes are skipped, so they do not affect the minima and maxima
        // either.
        if (active < 0)
            continue;
        assert(index>=0 && index<getNum(classId));
        // _isFeatureCalculated is still false here, so getSample goes through setCurrentSample and
        // the features are computed, not read back from the tables being filled. Values past the
        // table's row count are ignored.
        const int n = getSample()->getAllFeatures(values);
        float** table = _featureTables[active];
        for (int f = 0; f < n && f < _tableRows; ++f) {
            const float v = values(f);
            table[f][index] = v;
            if (v < _vc_min_feature(f))
                _vc_min_feature(f) = v;
            if (v > _vc_max_feature(f))
                _vc_max_feature(f) = v;
        }
    }
    _isFeatureCalculated = true;
}

void PbtMSampleSet::freeAllFeatures()
{
    if (_featureTables != nullptr) {
        // The counts recorded at allocation are used, because the active classes may have changed
        // since the tables were made.
        for (int a = 0; a < _tableClasses; ++a)
            FreeFeatureTable(_featureTables[a], _tableRows);
        delete[] _featureTables;
        _featureTables = nullptr;
    }
    _tableClasses = 0;
    _tableRows = 0;
    // A table is detached only if this set had attached one, so a table from another set sharing
    // the sample is left in place.
    if (_isFeatureCalculated && _sample != nullptr)
        _sample->detachFeatureTable();
    _isFeatureCalculated = false;
}

float** PbtMSampleSet::getFeatures(int classId)
{
    assert(_isFeatureCalculated);
    // Takes a class id and converts it to its active index; the class must be active.
    const int active = IdActiveClass(classId);
    assert(active>=0 && active<_tableClasses);
    return _featureTables[active];
}

float* PbtMSampleSet::GetFeaturePointer(int activeIndex, int feature)
{
    assert(_isFeatureCalculated);
    assert(activeIndex>=0 && activeIndex<_tableClasses && feature>=0 && feature<_tableRows);
    return _featureTables[activeIndex][feature];
}

float PbtMSampleSet::GetFeature(int activeIndex, int feature, int indexInClass)
{
    // The index is checked against the active class's sample count, that is, the table's column
    // count.
    assert(indexInClass>=0 && indexInClass<getNumActive(activeIndex));
    return GetFeaturePointer(activeIndex, feature)[indexInClass];
}

double PbtMSampleSet::GetMinFeature(int feature)
{
    assert(feature>=0 && feature<_vc_min_feature.size());
    return _vc_min_feature(feature);
}

double PbtMSampleSet::GetMaxFeature(int feature)
{
    assert(feature>=0 && feature<_vc_max_feature.size());
    return _vc_max_feature(feature);
}

// ---- subsets and sampling ----

void PbtMSampleSet::getSubset(const std::vector<VectorZo<double>>& v_keep_class)
{
    // Needs one keep vector per class, with one entry per sample. A value above 0 keeps the
    // sample, and the kept sample's new weight is its old weight times that value.
    assert(_vc_class_num_samples.size() == static_cast<int>(v_keep_class.size()));
    assert(NumClass() == static_cast<int>(v_keep_class.size()));
    const int numClasses = NumClass();
    for (int i = 0; i < numClasses; ++i)
        assert(_vc_class_num_samples(i) == v_keep_class[static_cast<size_t>(i)].size());

    // A kept sample's new index is its rank among the kept samples of its class in index
    // order, so that the subclass's per-class lists, kept in index order, stay paired with it.
    std::vector<std::vector<int>> newIndex(static_cast<size_t>(numClasses));
    VectorZo<int> vc_class_num_samples(numClasses, 0);
    for (int c = 0; c < numClasses; ++c) {
        const VectorZo<double>& keep = v_keep_class[static_cast<size_t>(c)];
        newIndex[static_cast<size_t>(c)].assign(static_cast<size_t>(keep.size()), -1);
        for (int i = 0; i < keep.size(); ++i)
            if (keep.Data(i) > 0)
                newIndex[static_cast<size_t>(c)][static_cast<size_t>(i)] =
                    vc_class_num_samples(c)++;
    }

    std::vector<VectorZo<double>> weights(static_cast<size_t>(numClasses));
    for (int c = 0; c < numClasses; ++c)
        weights[static_cast<size_t>(c)] = VectorZo<double>(vc_class_num_samples(c), 0.0);
    const int total = vc_class_num_samples.Sum();
    VectorZo<int> idOfClass(total, 0), indexInClass(total, 0);
    VectorZo<int> vc_class_count_samples(numClasses, 0);
    int p = 0;
    // Walking the old positions in order keeps the iteration order of the kept samples, with each
    // pair remapped to its new index in its class.
    for (int q = 0; q < NumPositions(); ++q) {
        const int c = _vc_sample_id_ofclass(q);
        const int old = _vc_sample_index_inclass(q);
        assert(c>=0 && c<numClasses && old>=0 && old<_vc_class_num_samples(c));
        const int index = newIndex[static_cast<size_t>(c)][static_cast<size_t>(old)];
        if (index < 0)
            continue;
        weights[static_cast<size_t>(c)](index) = _v_class_weights[static_cast<size_t>(c)](old) *
                                                 v_keep_class[static_cast<size_t>(c)].Data(old);
        idOfClass(p) = c;
        indexInClass(p) = index;
        ++vc_class_count_samples(c);
        ++p;
    }
    for (int i = 0; i < numClasses; ++i)
        assert(vc_class_count_samples(i) == vc_class_num_samples(i));

    // The tables stay valid while every sample keeps its index (a pure reweighting).
    bool everyKept = true;
    for (int c = 0; c < numClasses; ++c)
        everyKept = everyKept && vc_class_num_samples(c) == _vc_class_num_samples(c);
    if (!everyKept)
        freeAllFeatures();
    // A class's fraction weight is scaled by the share of its samples kept. For example, 4 of 10
    // kept turns 1 into 0.4. A class that had no samples gets 0.
    for (int c = 0; c < numClasses; ++c) {
        const int oldCount = _vc_class_num_samples(c);
        _vc_frac_weight(c) =
            oldCount > 0
                ? _vc_frac_weight(c) * (static_cast<double>(vc_class_num_samples(c)) / oldCount)
                : 0.0;
    }
    _v_class_weights = weights;
    _vc_class_num_samples = vc_class_num_samples;
    _vc_sample_id_ofclass = idOfClass;
    _vc_sample_index_inclass = indexInClass;
    _currentIndex = -1;
    // The weights are renormalized to sum to 1 over the whole set, and the active classes are
    // rebuilt from the new counts.
    normalizeWeights();
    DetermineActiveClasses();
}

void PbtMSampleSet::getSubset(std::vector<PbtMSampleSet*>& subsets,
                              const std::vector<int>& assignment, int numSubsets)
{
    // The entries already in subsets are deleted first, and every new set belongs to the caller.
    for (PbtMSampleSet* s : subsets)
        delete s;
    subsets.clear();
    assert(static_cast<int>(assignment.size())==NumPositions());

    std::vector<int> numbers;
    // With numSubsets above 0 the subsets are numbered 0..numSubsets-1, even ones that get no
    // sample. Otherwise they are the distinct assignment values in increasing order. For example,
    // [1,0,1] gives subsets 0 and 1.
    if (numSubsets > 0) {
        for (int s = 0; s < numSubsets; ++s)
            numbers.push_back(s);
    } else {
        for (int a : assignment)
            if (std::find(numbers.begin(), numbers.end(), a) == numbers.end())
                numbers.push_back(a);
        std::sort(numbers.begin(), numbers.end());
    }

    subsets.reserve(numbers.size());  // no subset is left unowned when memory runs out
    for (int s : numbers) {
        // Each subset starts as a full copy and is then narrowed with a mask of 1.0 for its
        // samples and 0.0 for the rest. Kept weights are carried over unchanged before the subset
        // renormalizes them.
        PbtMSampleSet* subset = copyOne();
        subsets.push_back(subset);
        std::vector<VectorZo<double>> keep(static_cast<size_t>(NumClass()));
        for (int c = 0; c < NumClass(); ++c)
            keep[static_cast<size_t>(c)] = VectorZo<double>(_vc_class_num_samples(c), 0.0);
        for (int p = 0; p < NumPositions(); ++p)
            if (assignment[static_cast<size_t>(p)] == s)
                keep[static_cast<size_t>(_vc_sample_id_ofclass(p))](_vc_sample_index_inclass(p)) =
                    1.0;
        subset->getSubset(keep);
    }
}

void PbtMSampleSet::getRandomSubset(const VectorZo<int>& numPerClass)
{
    std::vector<VectorZo<double>> keep(static_cast<size_t>(NumClass()));
    for (int c = 0; c < NumClass(); ++c)
        keep[static_cast<size_t>(c)] = VectorZo<double>(_vc_class_num_samples(c), 0.0);
    for (int c = 0; c < numPerClass.size() && c < NumClass(); ++c) {
        const int have = _vc_class_num_samples(c);
        VectorZo<double>& classKeep = keep[static_cast<size_t>(c)];
        // A class asking for at least as many samples as it has keeps all of them with their
        // weights.
        if (numPerClass.Data(c) >= have) {
            classKeep.InitValue(1.0);
            continue;
        }
        const VectorZo<double>& weights = _v_class_weights[static_cast<size_t>(c)];
        std::vector<int> ids(static_cast<size_t>(have));
        for (int i = 0; i < have; ++i)
            ids[static_cast<size_t>(i)] = i;
        std::vector<int> drawn;
        // The draw is weighted by the class's current weights, so samples of zero weight are never
        // drawn.
        sampleWithoutReplace(drawn, ids, weights, numPerClass.Data(c));
        for (int id : drawn)
            classKeep(id) += 1.0 / weights.Data(id);
    }
    getSubset(keep);
}

void PbtMSampleSet::sampleWithoutReplace(std::vector<int>& drawn, const std::vector<int>& ids,
                                         const VectorZo<double>& weights, int k)
{
    const int size = static_cast<int>(ids.size());
    assert(size==weights.size());
    drawn.clear();
    RF distribution;  // constructed whatever k is: its construction draws once
    VectorZo<float> asFloat(size);
    int positives = 0;
    for (int i = 0; i < size; ++i) {
        asFloat(i) = static_cast<float>(weights.Data(i));
        positives += asFloat(i) > 0 ? 1 : 0;
    }
    // Only positions of positive weight can be drawn, each once.
    if (k > positives)
        k = positives;
    if (k <= 0)
        return;
    distribution.Set(asFloat);
    for (int j = 0; j < k; ++j) {
        const int ind = static_cast<int>(distribution.SamplingOnce());
        assert(ind>=0 && ind<size);
        // Setting the drawn bin to zero removes it from later draws, which is what keeps each
        // position from being drawn twice.
        distribution.SetOneBin(ind, 0.0);
        assert(weights.Data(ind)>0);
        drawn.push_back(ids[static_cast<size_t>(ind)]);
    }
}

void PbtMSampleSet::sampleWithReplace(std::vector<int>& drawn, const std::vector<int>& ids,
                                      const VectorZo<double>& weights, int k)
{
    // Draws with replacement using the two-class set's routine.
    PbtSampleSet::sampleWithReplace(drawn, ids, weights, k);
}

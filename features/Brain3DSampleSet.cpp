// The multi-class brain sample set: copies, subsets, the two-class view, ordering by volume,
// the current sample and the helpers no driver calls.
#include "features/Brain3DSampleSet.h"

#include <algorithm>
#include <cassert>
#include <memory>

#include "features/Edg3DSample.h"
#include "features/Edg3DSampleSet.h"
#include "features/VolumeOrder.h"

namespace {

// Sum of the bins of a distribution.
double BinSum(RF& rf)
{
    // The pdf summed over the bin values: the mass before normalising, used below to turn tail
    // fractions back into counts.
    double sum = 0;
    for (int i = 0; i < rf.GetCount(); ++i)
        sum += rf.pdf(rf.GetValue(i));
    return sum;
}

}  // namespace

Brain3DSampleSet::Brain3DSampleSet() = default;

Brain3DSampleSet::~Brain3DSampleSet() = default;

Brain3DSampleSet& Brain3DSampleSet::operator=(const Brain3DSampleSet& other)
{
    // Self-assignment must return early, since Clear would otherwise empty the lists it is about
    // to copy.
    if (this == &other)
        return *this;
    // A sample this set owns and the other set shares stays alive (the base's assignment then
    // keeps it).
    Clear(_sample != other._sample);
    // The base numbering is copied before the lists, so entry j of list c again names sample j of
    // class c.
    PbtMSampleSet::operator=(other);
    _v_sample_locs_class = other._v_sample_locs_class;
    return *this;
}

PbtMSampleSet* Brain3DSampleSet::copyOne()
{
    auto copy =
        std::make_unique<Brain3DSampleSet>();  // goes again when the copy runs out of memory
    *copy = *this;
    // The caller owns the copy; until release the unique pointer frees it on a throw.
    return copy.release();
}

PbtMSampleSet* Brain3DSampleSet::create()
{
    return new Brain3DSampleSet();
}

void Brain3DSampleSet::Clear(bool deleteSample)
{
    // The base decides by deleteSample whether the sample object is freed; the lists go afterwards
    // with the numbering they index.
    PbtMSampleSet::Clear(deleteSample);
    for (std::vector<EdgSampleLoc>& list : _v_sample_locs_class)
        list.clear();
    _v_sample_locs_class.clear();
}

void Brain3DSampleSet::prepareTestData(EdgSampleSetParams& params)
{
    // Clearing the flag makes Classify take the probability-map pass over numTest volumes.
    params.dataPrepared = false;
}

PbtSample* Brain3DSampleSet::setCurrentSample(int id_class, int index_inclass)
{
    assert(index_inclass < getNum(id_class));
    assert(id_class>=0 && id_class<static_cast<int>(_v_sample_locs_class.size()));
    return setCurrentSample(
        _v_sample_locs_class[static_cast<size_t>(id_class)][static_cast<size_t>(index_inclass)]);
}

PbtSample* Brain3DSampleSet::setCurrentSample(EdgSampleLoc loc)
{
    // Every call moves the set's one sample object to loc and returns it, so a pointer returned
    // earlier now describes loc.
    Edg3DSample* sample = dynamic_cast<Edg3DSample*>(_sample);
    assert(sample!=0);
    sample->setSampleLoc(loc);
    return sample;
}

void Brain3DSampleSet::getSubset(const std::vector<VectorZo<double>>& weights)
{
    // The base thins its numbering first; a class whose weight vector still matches its count is
    // skipped, otherwise the positive-weight locations stay: weights 1, 0, 2, 0, 1 keep entries 0,
    // 2 and 4.
    PbtMSampleSet::getSubset(weights);
    for (int id_class = 0;
         id_class < NumClass() && id_class < static_cast<int>(_v_sample_locs_class.size());
         ++id_class) {
        const VectorZo<double>& keep = weights[static_cast<size_t>(id_class)];
        if (keep.size() == getNum(id_class))
            continue;
        std::vector<EdgSampleLoc>& list = _v_sample_locs_class[static_cast<size_t>(id_class)];
        std::vector<EdgSampleLoc> kept;
        for (size_t i = 0; i < list.size() && static_cast<int>(i) < keep.size(); ++i)
            if (keep.Data(static_cast<int>(i)) > 0)
                kept.push_back(list[i]);
        list.swap(kept);
        assert(int(_v_sample_locs_class[id_class].size())==getNum(id_class));
    }
    ReOrderAllSamples();
}

void Brain3DSampleSet::FromMClassTo2Class(PbtSampleSet& set2, int numPos, int numNeg)
{
    Edg3DSampleSet* target = dynamic_cast<Edg3DSampleSet*>(&set2);
    assert(target!=0);
    PbtMSampleSet::FromMClassTo2Class(set2, numPos, numNeg);
    target->sampleLocsPos.clear();
    target->sampleLocsNeg.clear();
    // Each two-class sample gets its multi-class location and is renumbered as the next slot of
    // the positive or negative list, so its index matches the entry pushed right after it.
    set2.resetSampleIterator();
    while (set2.hasNextSample()) {
        set2.nextSample();
        int index;
        short classId;
        set2.GetCurrent(index, classId);
        if (!IsActiveClass(classId))
            continue;
        const EdgSampleLoc& loc =
            _v_sample_locs_class[static_cast<size_t>(classId)][static_cast<size_t>(index)];
        const bool positive = IsClassPseudoPositive(classId);
        std::vector<EdgSampleLoc>& side = positive ? target->sampleLocsPos : target->sampleLocsNeg;
        set2.ChangeCurrentPosNeg(static_cast<int>(side.size()), positive);
        side.push_back(loc);
    }
    set2.ReOrderAllSamples();
}

void Brain3DSampleSet::ReOrderAllSamples()
{
    const int count = NumPositions();
    // Copies, because the loop below overwrites the originals while still reading old positions
    // through order.
    const VectorZo<int> ids = _vc_sample_id_ofclass;
    const VectorZo<int> indexes = _vc_sample_index_inclass;
    const std::vector<int> order = PositionsByVolume(count, [&](int p) {
        const int c = ids.Data(p), i = indexes.Data(p);
        assert(c>=0 && c<static_cast<int>(_v_sample_locs_class.size()));
        assert(i>=0 && i<static_cast<int>(_v_sample_locs_class[static_cast<size_t>(c)].size()));
        return static_cast<int>(
            _v_sample_locs_class[static_cast<size_t>(c)][static_cast<size_t>(i)].volume);
    });
    for (size_t k = 0; k < order.size(); ++k) {
        _vc_sample_id_ofclass(static_cast<int>(k)) = ids.Data(order[k]);
        _vc_sample_index_inclass(static_cast<int>(k)) = indexes.Data(order[k]);
    }
    // Positions now name other samples, so the current position is dropped.
    _currentIndex = -1;
}

double Brain3DSampleSet::OptimalLiftValue(RF& pos, RF& neg)
{
    const double sumPos = BinSum(pos), sumNeg = BinSum(neg);
    pos.normalize();
    neg.normalize();
    pos.SetCdf2();
    neg.SetCdf2();
    double bestScore = 0, bestT = 1;
    // a and b are the expected positive and negative counts above t, scored by the lesser of
    // recall and precision; only a strictly higher score moves bestT, so an all-zero scan returns
    // 1.
    for (double t = 0; t <= 1; t += 0.05) {
        const double a = (1 - pos.cdf(t)) * sumPos;
        const double b = (1 - neg.cdf(t)) * sumNeg;
        const double precision = a + b > 0 ? a / (a + b) : 0;
        const double recall = sumPos > 0 ? a / sumPos : 0;
        const double score = std::min(recall, precision);
        if (score > bestScore) {
            bestScore = score;
            bestT = t;
        }
    }
    if (bestT >= 0.5)
        return 1;
    // A best threshold of 0 takes every value as positive: nothing to lift (the quotient
    // would be infinite).
    if (!(bestT > 0))
        return 1;
    // Below 0.5 the lift grows as the threshold falls: bestT 0.1 gives 0.5 / 0.1 / 1.5 = 3.33,
    // while 0.4 gives 0.83, raised to 1.
    return std::max(1.0, 0.5 / bestT / 1.5);
}

VectorZo<int> Brain3DSampleSet::sampleImages(const VectorZo<float>& counts, int n)
{
    // Each count gets its share of n: counts 2 and 6 with n = 8 give 2 and 6; a zero total leaves
    // every entry 0.
    VectorZo<int> out(counts.size(), 0);
    float sum = 0;
    for (int i = 0; i < counts.size(); ++i)
        sum += counts.Data(i);
    if (sum > 0)
        for (int i = 0; i < counts.size(); ++i)
            out(i) = IntClose(static_cast<float>(counts.Data(i)) * n / sum);
    return out;
}

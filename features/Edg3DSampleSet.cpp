// The two-class volume sample set: location lists, subsets, ordering by volume and the
// current sample.
#include "features/Edg3DSampleSet.h"

#include <cassert>
#include <memory>

#include "features/Edg3DSample.h"
#include "features/VolumeOrder.h"

namespace {

// The locations whose weight is positive, in order.
std::vector<EdgSampleLoc> KeptLocations(const std::vector<EdgSampleLoc>& locs,
                                        const VectorZo<double>& weights)
{
    // Stops at the shorter of the two lists. Example: weights {1, 0, 2} keep locations 0 and 2; a
    // NaN weight is not kept.
    std::vector<EdgSampleLoc> kept;
    for (size_t i = 0; i < locs.size() && static_cast<int>(i) < weights.size(); ++i)
        if (weights.Data(static_cast<int>(i)) > 0)
            kept.push_back(locs[i]);
    return kept;
}

}  // namespace

Edg3DSampleSet::Edg3DSampleSet() = default;

// The base is default-built and then assigned through operator=, which clears first.
Edg3DSampleSet::Edg3DSampleSet(const Edg3DSampleSet& other) : PbtSampleSet()
{
    *this = other;
}

Edg3DSampleSet::~Edg3DSampleSet()
{
    Clear();
}

Edg3DSampleSet& Edg3DSampleSet::operator=(const Edg3DSampleSet& other)
{
    // Without this test, Clear would empty the lists before they are copied from themselves.
    if (this == &other)
        return *this;
    Clear();
    PbtSampleSet::operator=(other);
    sampleLocsPos = other.sampleLocsPos;
    sampleLocsNeg = other.sampleLocsNeg;
    return *this;
}

// The caller owns the returned set.
PbtSampleSet* Edg3DSampleSet::copyOne()
{
    auto copy = std::make_unique<Edg3DSampleSet>();  // goes again when the copy runs out of memory
    *copy = *this;
    return copy.release();
}

PbtSampleSet* Edg3DSampleSet::create()
{
    return new Edg3DSampleSet();
}

void Edg3DSampleSet::Clear()
{
    PbtSampleSet::Clear();
    sampleLocsPos.clear();
    sampleLocsNeg.clear();
}

void Edg3DSampleSet::prepareTestData(EdgSampleSetParams& params)
{
    // Only marks the data as not prepared; nothing is read or written.
    params.dataPrepared = false;
}

const EdgSampleLoc& Edg3DSampleSet::Location(bool positive, int index) const
{
    const std::vector<EdgSampleLoc>& locs = positive ? sampleLocsPos : sampleLocsNeg;
    assert(index>=0 && index<static_cast<int>(locs.size()));
    return locs[static_cast<size_t>(index)];
}

PbtSample* Edg3DSampleSet::setCurrentSample(int ind, bool positive)
{
    // Only the upper bound is asserted here; Location asserts the lower one.
    if (positive)
        assert(ind < getNum(true));
    else
        assert(ind < getNum(false));
    return setCurrentSample(Location(positive, ind));
}

PbtSample* Edg3DSampleSet::setCurrentSample(EdgSampleLoc loc)
{
    // The one _sample object is moved to loc and returned, so any pointer returned earlier now
    // sees the new location.
    Edg3DSample* sample = dynamic_cast<Edg3DSample*>(_sample);
    assert(sample!=0);
    sample->setSampleLoc(loc);
    return sample;
}

void Edg3DSampleSet::getSubset(const VectorZo<double>& keepPos, const VectorZo<double>& keepNeg)
{
    // The base runs first, so getNum gives the kept counts. A weight vector as long as the kept
    // count is taken as nothing dropped, and the list stays as it is. Example: 5 positives with
    // keepPos {1, 0, 1, 1, 0} give getNum 3, so the list is cut to 3.
    PbtSampleSet::getSubset(keepPos, keepNeg);
    if (keepPos.size() != getNum(true)) {
        std::vector<EdgSampleLoc> sampleLocsPosNew = KeptLocations(sampleLocsPos, keepPos);
        assert(int(sampleLocsPosNew.size())==getNum(true));
        sampleLocsPos.swap(sampleLocsPosNew);
    }
    if (keepNeg.size() != getNum(false)) {
        std::vector<EdgSampleLoc> sampleLocsNegNew = KeptLocations(sampleLocsNeg, keepNeg);
        assert(int(sampleLocsNegNew.size())==getNum(false));
        sampleLocsNeg.swap(sampleLocsNegNew);
    }
}

void Edg3DSampleSet::ReOrderAllSamples()
{
    const int count = NumPositions();
    if (count <= 0 || !_orderIndexes)
        return;
    // The order arrays are copied first because they are then overwritten in place from these
    // copies.
    const std::unique_ptr<int32_t[]> indexes(new int32_t[count]);
    const std::unique_ptr<int16_t[]> isPos(new int16_t[count]);
    for (int p = 0; p < count; ++p) {
        indexes[p] = _orderIndexes[p];
        isPos[p] = _orderIsPos[p];
    }
    const std::vector<int> order =
        PositionsByVolume(count, [&](int p) { return Location(isPos[p] != 0, indexes[p]).volume; });
    for (size_t k = 0; k < order.size(); ++k) {
        _orderIndexes[k] = indexes[order[k]];
        _orderIsPos[k] = isPos[order[k]];
    }
    _currentIndex = -1;
}

// Class grouping and split search of the multi-class set: class feature histograms, the best
// threshold of a feature, pseudo-positive/negative groups, the two-class view and the class
// distributions.
#include <cassert>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "Public/Histogram.h"
#include "Public/RF.h"
#include "Public/mcHeap.h"
#include "pbt/PbtClassHistogram.h"
#include "pbt/PbtMEcoc.h"
#include "pbt/PbtMSampleSet.h"
#include "pbt/PbtSampleSet.h"

namespace {

// A fair 0/1 coin drawn through the sampling table of a two-bin uniform distribution.
int DrawCoin(RF_uniform& coin)
{
    return static_cast<int>(coin.Sampling()) == 1 ? 1 : 0;
}

}  // namespace

void PbtMSampleSet::ClearHistograms()
{
    delete[] _p_class_histograms;
    _p_class_histograms = nullptr;
}

// Builds one histogram per active class and feature, all sharing one range and bin width per
// feature: the lowest to the highest value of that feature over every active class, split into
// twentieths. Because the bins line up, BestPartitionOnFeature can read one class's bin geometry
// and use it for every class. Each sample adds 1.0 to its bin; the class weight is kept apart in
// WeightSamples.
void PbtMSampleSet::PrepareClassFeatureHistogram(const VectorZo<double>& classWeights)
{
    // Frees any earlier array first, so repeated calls do not leak.
    ClearHistograms();
    // The feature rows read below must already be computed.
    assert(_isFeatureCalculated);
    const int numActive = NumActiveClass();
    // The start values are beaten by any real value; a feature with no values keeps lo above hi,
    // and that case is tested further down.
    std::vector<double> lo(static_cast<size_t>(_numFeatures), 1e10);
    std::vector<double> hi(static_cast<size_t>(_numFeatures), -1e10);
    for (int a = 0; a < numActive; ++a)
        for (int f = 0; f < _numFeatures; ++f) {
            const float* row = GetFeaturePointer(a, f);
            for (int j = 0; j < getNumActive(a); ++j) {
                if (row[j] < lo[static_cast<size_t>(f)])
                    lo[static_cast<size_t>(f)] = row[j];
                if (row[j] > hi[static_cast<size_t>(f)])
                    hi[static_cast<size_t>(f)] = row[j];
            }
        }
    // With no active class, the array stays null after ClearHistograms.
    if (numActive == 0)
        return;
    _p_class_histograms = new PbtClassHistogram[numActive];
    for (int a = 0; a < numActive; ++a) {
        PbtClassHistogram& classHistogram = _p_class_histograms[a];
        classHistogram.SetNumFeatures(_numFeatures);
        for (int f = 0; f < _numFeatures; ++f) {
            // A feature without values (no sample in any active class) gets one empty bin.
            const double x1 = lo[static_cast<size_t>(f)] <= hi[static_cast<size_t>(f)]
                                  ? lo[static_cast<size_t>(f)]
                                  : 0.0;
            const double x2 = lo[static_cast<size_t>(f)] <= hi[static_cast<size_t>(f)]
                                  ? hi[static_cast<size_t>(f)]
                                  : 0.0;
            RF& histogram = classHistogram.FeatureHistogram(f);
            // The bin width is a twentieth of the range: for values from 0 to 10 it is 0.5.
            histogram.Set(x1, x2, (x2 - x1) / 20);
            const float* row = GetFeaturePointer(a, f);
            // Counts samples, not their weights; the class weight is applied when the histograms
            // are scored.
            for (int j = 0; j < getNumActive(a); ++j)
                histogram.AddOneBin(row[j], 1.0);
        }
        const int classId = IdClass(a);
        // Class weights are looked up by class id; an id past the end of classWeights gives weight
        // 0.
        classHistogram.WeightSamples() =
            classId < classWeights.size() ? classWeights.Data(classId) : 0.0;
    }
}

// Scans the bin edges t = x0 + k*delta of the shared range. At each edge, every class splits its
// weight w into c*w below and (1-c)*w above, where c is its cdf at t. The score adds a quarter of
// the weighted density at t over the total weight, the weight-averaged entropy of the class mixes
// on both sides, and 0.65 times the imbalance of classes by majority side. Lowest wins. The
// threshold returned lies a little under half a bin past the winning edge: for x0 0, delta 0.5 and
// k 2, it is 1.0 + 0.5/2.1, about 1.238.
double PbtMSampleSet::BestPartitionOnFeature(int feature, double& criterion, double& weightBelow,
                                             double& weightAbove, PbtMEcoc* ecoc,
                                             VectorZo<unsigned char>* coding)
{
    const int numActive = NumActiveClass();
    // PrepareClassFeatureHistogram must have run with at least one active class.
    assert(_p_class_histograms != 0 && numActive > 0);
    // Class 0's bin count, width and minimum stand for all classes, since every class shares them.
    RF& first = _p_class_histograms[0].FeatureHistogram(feature);
    const double delta = first.Delta();
    const int numBins = first.GetCount();
    const double x0 = first.Min();

    // The per-class preparation made here is released again after the scan.
    for (int a = 0; a < numActive; ++a)
        _p_class_histograms[a].FeatureHistogram(feature).PrepareMultiSampling(false);
    // A 0/1 coin breaks ties for classes whose cdf is exactly 0.5 at t.
    RF_uniform coin;
    coin.Set(0, 1, 1);
    coin.PrepareMultiSampling(false);
    // Starts high, so that the first finite score becomes the criterion.
    criterion = 1e10;
    MCMC_Histogram below, above;
    // One bin per active index, holding that class's weight on each side.
    below.Set(0, numActive - 1, 1);
    above.Set(0, numActive - 1, 1);
    below.Init(0);
    above.Init(0);

    VectorZo<unsigned char> grouping(numActive, 0), bestGrouping(numActive, 0);
    // Candidate 0 stands until a score beats it, so that scores that are not numbers (all
    // class weights 0) still give a defined threshold and grouping.
    double threshold = x0 + delta / 2.1;
    weightBelow = 0;
    weightAbove = 0;
    for (int k = 0; k < numBins; ++k) {
        const double t = x0 + k * delta;
        double wBelow = 0, wAbove = 0, dense = 0;
        int nBelow = 0, nAbove = 0;
        for (int a = 0; a < numActive; ++a) {
            RF& histogram = _p_class_histograms[a].FeatureHistogram(feature);
            const double w = _p_class_histograms[a].WeightSamples();
            const double c = histogram.cdf(t);
            below.SetBin(a, c * w);
            above.SetBin(a, (1 - c) * w);
            wBelow += c * w;
            wAbove += (1 - c) * w;
            dense += w * histogram.pdf(t);
            // A class counts as below when at least half of its mass is at or below t.
            if (c >= 0.5)
                ++nBelow;
            else
                ++nAbove;
            // Group 1 for a class mostly above t, group 0 for one mostly below, and a coin toss at
            // exactly one half.
            grouping(a) = c < 0.5 ? 1 : (c > 0.5 ? 0 : static_cast<unsigned char>(DrawCoin(coin)));
        }
        below.Normalize();
        above.Normalize();
        const double hBelow = below.Entropy();
        const double hAbove = above.Entropy();
        const double total = wAbove + wBelow;
        // Example: two classes of weight 1 with cdf 1 and 0 at t give wBelow = wAbove = 1, pure
        // sides with entropy 0 and counts 1 and 1, so the score is 0.25 * dense / 2. A total
        // weight of 0 makes the score not a number, and the comparison fails.
        const double score = 0.25 * dense / total + (wAbove * hAbove + wBelow * hBelow) / total +
                             0.65 * std::abs(nBelow - nAbove) / (nBelow + nAbove);
        const bool better = score < criterion;
        // Candidate 0 is always recorded, but the criterion itself only moves on a real
        // improvement.
        if (better || k == 0) {
            if (better)
                criterion = score;
            threshold = t + delta / 2.1;
            weightBelow = wBelow;
            weightAbove = wAbove;
            bestGrouping = grouping;
        }
    }
    for (int a = 0; a < numActive; ++a)
        _p_class_histograms[a].FeatureHistogram(feature).ClearPrepareMulti();
    if (coding != nullptr)
        *coding = bestGrouping;
    // The code distance only adjusts the criterion after the bin is chosen; it never changes which
    // threshold or grouping wins. A larger distance gives a lower criterion.
    if (ecoc != nullptr)
        criterion = criterion - 0.5 * static_cast<float>(ecoc->CodeDist(bestGrouping));
    return threshold;
}

// Splits the active classes into pseudo-positive and pseudo-negative groups. In simple mode, or
// with at most two classes, active class 0 is negative and every other class positive. Otherwise
// the feature with the lowest BestPartitionOnFeature criterion is chosen. Each class then goes
// positive when more of its samples lie at or above that feature's threshold than below, and a
// coin decides ties.
void PbtMSampleSet::GeneratePseudoPositiveNegative(const VectorZo<double>& classWeights,
                                                   bool simple)
{
    const int numActive = NumActiveClass();
    _vc_pseudo_positive.SetRowVector(numActive);
    if (simple || numActive <= 2) {
        for (int a = 0; a < numActive; ++a)
            _vc_pseudo_positive(a) = a != 0;
        return;
    }
    // Features are computed before the histograms, which assert on them.
    calculateAllFeatures();
    PrepareClassFeatureHistogram(classWeights);

    double bestCriterion = 0, bestThreshold = 0;
    int bestFeature = 0;
    for (int f = 0; f < _numFeatures; ++f) {
        double criterion, wBelow, wAbove;
        const double threshold =
            BestPartitionOnFeature(f, criterion, wBelow, wAbove, nullptr, nullptr);
        // Feature 0 seeds the best, so later features must score strictly lower to replace it.
        if (f == 0 || criterion < bestCriterion) {
            bestCriterion = criterion;
            bestThreshold = threshold;
            bestFeature = f;
        }
    }

    RF_uniform coin;
    coin.Set(0, 1, 1);
    coin.PrepareMultiSampling(false);
    for (int a = 0; a < numActive; ++a) {
        const float* row = GetFeaturePointer(a, bestFeature);
        int atOrAbove = 0, below = 0;
        for (int j = 0; j < getNumActive(a); ++j) {
            if (row[j] >= bestThreshold)
                ++atOrAbove;
            else
                ++below;
        }
        // A class with no samples ties at 0 to 0 and goes to the coin.
        _vc_pseudo_positive(a) = below == atOrAbove ? DrawCoin(coin) == 1 : atOrAbove > below;
    }

    RF_uniform pick;
    // Draws a class index from 1 to numActive-1; here numActive is at least 3.
    pick.Set(1, numActive - 1, 1);
    const int m = IntClose(pick.SamplingOnce());
    int numPositive = 0;
    for (int a = 0; a < numActive; ++a)
        numPositive += _vc_pseudo_positive(a) ? 1 : 0;
    // When every class landed on one side, class m is moved to the other so that both groups are
    // non-empty; class 0 is never the one moved.
    if (m >= 1 && m < numActive) {
        if (numPositive == numActive)
            _vc_pseudo_positive(m) = false;
        else if (numPositive == 0)
            _vc_pseudo_positive(m) = true;
    }
    // Only the grouping is kept; the histograms and feature rows are released.
    ClearHistograms();
    freeAllFeatures();
}

// One flag per code bit, indexed by active index as IsClassPseudoPositive reads it.
void PbtMSampleSet::SetPseudoPosNegAccordingCodingBit(const VectorZo<unsigned char>& code)
{
    _vc_pseudo_positive.SetRowVector(code.size());
    for (int i = 0; i < code.size(); ++i)
        _vc_pseudo_positive(i) = code.Data(i) != 0;
}

bool PbtMSampleSet::IsClassPseudoPositive(int classId)
{
    // Maps a class id to its active index; the assert requires the class to be active and covered
    // by the flags.
    const int active = IdActiveClass(classId);
    assert(active>=0 && active<_vc_pseudo_positive.size());
    return _vc_pseudo_positive(active);
}

// Builds a two-class set from the pseudo groups, taking up to numNeg pseudo-negative and numPos
// pseudo-positive samples. A side with fewer candidates than its limit gives all of them.
// Otherwise the limit is drawn at random without replacement, with equal mass on each candidate.
// The selected weights are divided by their common sum, and the fraction weights of the classes
// are summed per group.
void PbtMSampleSet::FromMClassTo2Class(PbtSampleSet& set2, int numPos, int numNeg)
{
    set2.Clear();
    // One entry per sample of an active class, in active-index order and index order within a
    // class; tag -2 pseudo-positive, -1 pseudo-negative, then 1 or 0 once selected.
    std::vector<int> activeOf, indexOf, tag;
    for (int a = 0; a < NumActiveClass(); ++a) {
        const int classId = IdClass(a);
        const int t = IsClassPseudoPositive(classId) ? -2 : -1;
        for (int j = 0; j < getNum(classId); ++j) {
            activeOf.push_back(a);
            indexOf.push_back(j);
            tag.push_back(t);
        }
    }
    const int entries = static_cast<int>(tag.size());

    struct Side
    {
        int tag;
        int limit;
        int number;
    };
    // Negatives are chosen before positives; each side turns its tag into its final label.
    for (const Side side : {Side{-1, numNeg, 0}, Side{-2, numPos, 1}}) {
        int have = 0;
        for (int t : tag)
            have += t == side.tag ? 1 : 0;
        // With fewer candidates than the limit, all are taken; a side with exactly the limit goes
        // through the drawing, which then takes all of them.
        if (have < side.limit) {
            for (int& t : tag)
                if (t == side.tag)
                    t = side.number;
            continue;
        }
        RF positions;
        // A limit of zero or less selects nothing, so that side's samples keep negative tags and
        // are left out.
        if (entries == 0 || side.limit <= 0)
            continue;
        positions.Set(0, entries - 1, 1);
        for (int e = 0; e < entries; ++e)
            positions.SetOneBin(e, tag[static_cast<size_t>(e)] == side.tag ? 1.0 : 0.0);
        positions.PrepareMultiSampling(false);
        int taken = 0, draws = 0;
        while (taken < side.limit) {
            const int p = static_cast<int>(positions.Sampling());
            ++draws;
            // A position is accepted only while it is still unselected and still has mass. Zeroing
            // its bin keeps it from being taken again once the table is rebuilt. The loop ends
            // because this side has at least limit candidates.
            if (p >= 0 && p < entries && tag[static_cast<size_t>(p)] < 0 && positions.pdf(p) > 0) {
                tag[static_cast<size_t>(p)] = side.number;
                positions.SetOneBin(p, 0.0);
                ++taken;
            }
            // The table keeps drawn positions until it is rebuilt.
            if (draws % 100 == 0)
                positions.PrepareMultiSampling(false);
        }
    }

    int numSelectedPos = 0, numSelectedNeg = 0;
    for (int t : tag) {
        numSelectedPos += t == 1 ? 1 : 0;
        numSelectedNeg += t == 0 ? 1 : 0;
    }
    set2.SetNumFeaturesSamples(_numFeatures, numSelectedPos, numSelectedNeg);
    VectorZo<double>& weightsPos = set2.getWeights(true);
    VectorZo<double>& weightsNeg = set2.getWeights(false);
    weightsPos.InitValue(0.0);
    weightsNeg.InitValue(0.0);
    // e and f count positives and negatives; e + f is the sample's place in selection order across
    // both labels.
    int e = 0, f = 0;
    double total = 0;
    for (int i = 0; i < entries; ++i) {
        const int t = tag[static_cast<size_t>(i)];
        if (t != 0 && t != 1)
            continue;
        const int classId = IdClass(activeOf[static_cast<size_t>(i)]);
        const int index = indexOf[static_cast<size_t>(i)];
        const double w = _v_class_weights[static_cast<size_t>(classId)](index);
        total += w;
        set2.SetSampleOrder(e + f, index, classId);
        if (t == 1)
            weightsPos(e++) = w;
        else
            weightsNeg(f++) = w;
    }
    // After the division the positive and negative weights together sum to 1; with a zero total
    // they stay as they are.
    if (total > 0) {
        for (int i = 0; i < weightsPos.size(); ++i)
            weightsPos(i) /= total;
        for (int i = 0; i < weightsNeg.size(); ++i)
            weightsNeg(i) /= total;
    }
    // Fraction weights cover every class of each group, not only the samples that were drawn.
    double fracPos = 0, fracNeg = 0;
    for (int a = 0; a < NumActiveClass(); ++a) {
        const int classId = IdClass(a);
        (IsClassPseudoPositive(classId) ? fracPos : fracNeg) += _vc_frac_weight(classId);
    }
    set2.setFracWeight(true, fracPos);
    set2.setFracWeight(false, fracNeg);
    if (_sample != nullptr)
        set2.SetSample(*_sample);
}

// One bin per class id, holding the weight of its samples over the iterator, normalized. With no
// classes, the distribution is left as it was.
void PbtMSampleSet::getClassDistributions(RF& distribution)
{
    if (NumClass() == 0)
        return;
    distribution.Set(0, NumClass() - 1, 1);
    int classId, index;
    resetSampleIterator();
    while (nextSample(classId, index))
        distribution.AddOneBin(classId, getWeight());
    distribution.normalize();
}

double PbtMSampleSet::Entropy()
{
    RF distribution;
    getClassDistributions(distribution);
    // Base 2: two classes of equal weight give 1.
    return distribution.EntropyLog2();
}

// assignment[p] names the subset of the p-th sample in iterator order. There are as many subsets
// as classes, so each value must be below NumClass(). Each subset gets a normalized class
// distribution, and the returned counts hold how many samples each subset got.
VectorZo<int> PbtMSampleSet::getSplitClassDistributions(std::vector<RF>& rfs,
                                                        const std::vector<int>& assignment)
{
    const int numClasses = NumClass();
    rfs.clear();
    rfs.resize(static_cast<size_t>(numClasses));
    VectorZo<int> counts(numClasses, 0);
    if (numClasses == 0)
        return counts;
    for (RF& rf : rfs)
        rf.Set(0, numClasses - 1, 1);
    assert(static_cast<int>(assignment.size())==NumPositions());
    int classId, index;
    resetSampleIterator();
    for (int p = 0; nextSample(classId, index); ++p) {
        const int s = assignment[static_cast<size_t>(p)];
        assert(s>=0 && s<numClasses);
        rfs[static_cast<size_t>(s)].AddOneBin(classId, getWeight());
        ++counts(s);
    }
    for (RF& rf : rfs)
        rf.normalize();
    return counts;
}

double PbtMSampleSet::get2ndBiggestFracWeight(bool& flag)
{
    const int numClasses = NumClass();
    assert(numClasses>=2);
    // Pops the largest and then the second largest fraction weight.
    MaxHeap<DiscriminativeIndex> heap(numClasses);
    for (int c = 0; c < numClasses; ++c)
        heap.Insert(DiscriminativeIndex(_vc_frac_weight(c), c));
    DiscriminativeIndex largest, second;
    heap.DeleteMax(largest);
    heap.DeleteMax(second);
    VectorZo<double> prior;
    getPrior(prior);
    // flag holds when the class of largest fraction weight also has the largest prior, or has
    // fewer than 3500 samples.
    flag = prior.GetIndex4Max() == largest.index || getNum(largest.index) < 3500;
    return second.value;
}

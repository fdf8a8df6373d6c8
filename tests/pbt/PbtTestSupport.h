// Test helpers of the learning framework: a sample over a table of feature vectors, two-class
// and multi-class sets over it, a byte packer for hand-built records and scratch folders.
#ifndef TESTS_PBT_PBTTESTSUPPORT_H
#define TESTS_PBT_PBTTESTSUPPORT_H

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include <sstream>

#include "pbt/PbtClassifier.h"
#include "pbt/PbtMSampleSet.h"
#include "pbt/PbtSample.h"
#include "pbt/PbtSampleSet.h"
#include "tests/support/FileBytes.h"
#include "tests/support/RecordPacker.h"
#include "tests/support/ScratchDir.h"

namespace pbt_test {

// Feature vectors of all samples; row r holds the features of sample r.
using Rows = std::vector<std::vector<float>>;

// A sample whose feature f is column f of the current row; counts what it computes.
class TableSample : public PbtSample
{
public:
    TableSample(std::shared_ptr<const Rows> rows, int numFeatures) : m_rows(std::move(rows))
    {
        for (int f = 0; f < numFeatures; ++f) {
            PbtFid fid;
            fid._kind = 'T';
            fid._index = f;
            fid.setName(("table feature " + std::to_string(f)).c_str());
            _fids.push_back(fid);
        }
    }
    float calculateFeature(const PbtFid& fid) override
    {
        ++computed;
        return (*m_rows)[static_cast<size_t>(m_row)][static_cast<size_t>(fid._index)];
    }
    void setRow(int row) { m_row = row; }
    int row() const { return m_row; }
    const std::vector<PbtFid>& pool() const { return _fids; }

    int computed = 0;

private:
    std::shared_ptr<const Rows> m_rows;
    int m_row = 0;
};

// Two-class set over rows: positives and negatives are lists of row numbers, each kept in
// index order like the volume sets keep their locations.
class TableSampleSet : public PbtSampleSet
{
public:
    TableSampleSet() = default;
    TableSampleSet(const TableSampleSet& other)
        : PbtSampleSet(other), pos(other.pos), neg(other.neg)
    {}
    TableSampleSet& operator=(const TableSampleSet& other)
    {
        PbtSampleSet::operator=(other);
        pos = other.pos;
        neg = other.neg;
        return *this;
    }

    // Owns a new sample over the rows, fills weights and order with the given prior.
    void Fill(std::shared_ptr<const Rows> rows, int numFeatures, const std::vector<int>& posRows,
              const std::vector<int>& negRows, float prior = 0.5f)
    {
        Clear();
        _sample = new TableSample(std::move(rows), numFeatures);
        _ownSample = true;
        PbtSampleSetParams params;
        initialize(params);
        pos = posRows;
        neg = negRows;
        initializeWeights(static_cast<int>(pos.size()), static_cast<int>(neg.size()), prior);
        initializeOrder();
    }
    PbtSampleSet* copyOne() override { return new TableSampleSet(*this); }
    PbtSampleSet* create() override { return new TableSampleSet(); }
    PbtSample* setCurrentSample(int index, bool positive) override
    {
        TableSample* sample = static_cast<TableSample*>(_sample);
        sample->setRow((positive ? pos : neg)[static_cast<size_t>(index)]);
        return sample;
    }
    void getSubset(const VectorZo<double>& keepPos, const VectorZo<double>& keepNeg) override
    {
        PbtSampleSet::getSubset(keepPos, keepNeg);
        pos = Kept(pos, keepPos);
        neg = Kept(neg, keepNeg);
    }
    // Reverses the iteration order (as a subclass that regroups its samples may).
    void ReverseOrder()
    {
        const int n = _numPos + _numNeg;
        for (int p = 0; p < n / 2; ++p) {
            std::swap(_orderIndexes[p], _orderIndexes[n - 1 - p]);
            std::swap(_orderIsPos[p], _orderIsPos[n - 1 - p]);
        }
    }
    TableSample* sample() { return static_cast<TableSample*>(_sample); }
    void SetSampleObject(PbtSample* s) { _sample = s; }

    std::vector<int> pos, neg;

private:
    static std::vector<int> Kept(const std::vector<int>& list, const VectorZo<double>& keep)
    {
        std::vector<int> out;
        for (size_t i = 0; i < list.size(); ++i)
            if (keep.Data(static_cast<int>(i)) > 0)
                out.push_back(list[i]);
        return out;
    }
};

// Multi-class set over rows: one list of row numbers per class, kept in index order.
class TableMSampleSet : public PbtMSampleSet
{
public:
    TableMSampleSet() = default;
    TableMSampleSet(const TableMSampleSet& other) : PbtMSampleSet(other), lists(other.lists) {}
    TableMSampleSet& operator=(const TableMSampleSet& other)
    {
        PbtMSampleSet::operator=(other);
        lists = other.lists;
        return *this;
    }

    void Fill(std::shared_ptr<const Rows> rows, int numFeatures,
              const std::vector<std::vector<int>>& classRows,
              const std::vector<float>& classWeights = {})
    {
        Clear(true);
        _sample = new TableSample(std::move(rows), numFeatures);
        _ownSample = true;
        PbtSampleSetParams params;
        initialize(params);
        lists = classRows;
        const int numClasses = static_cast<int>(classRows.size());
        SetNumClass(numClasses);
        VectorZo<int> counts(numClasses, 0);
        VectorZo<float> weights(numClasses, 1.0f);
        for (int c = 0; c < numClasses; ++c) {
            counts(c) = static_cast<int>(classRows[static_cast<size_t>(c)].size());
            if (!classWeights.empty())
                weights(c) = classWeights[static_cast<size_t>(c)];
        }
        initializeWeights(counts, weights);
        initializeOrder();
    }
    PbtMSampleSet* copyOne() override { return new TableMSampleSet(*this); }
    PbtMSampleSet* create() override { return new TableMSampleSet(); }
    PbtSample* setCurrentSample(int classId, int index) override
    {
        TableSample* sample = static_cast<TableSample*>(_sample);
        sample->setRow(lists[static_cast<size_t>(classId)][static_cast<size_t>(index)]);
        return sample;
    }
    void getSubset(const std::vector<VectorZo<double>>& keep) override
    {
        PbtMSampleSet::getSubset(keep);
        for (size_t c = 0; c < lists.size(); ++c) {
            std::vector<int> kept;
            for (size_t i = 0; i < lists[c].size(); ++i)
                if (keep[c].Data(static_cast<int>(i)) > 0)
                    kept.push_back(lists[c][i]);
            lists[c] = kept;
        }
    }
    using PbtMSampleSet::getSubset;
    // Rewrites the (index, class) entries of the base's conversion into the two-class set's
    // own positive and negative lists, as the volume sets do.
    void FromMClassTo2Class(PbtSampleSet& set2, int numPos, int numNeg) override
    {
        PbtMSampleSet::FromMClassTo2Class(set2, numPos, numNeg);
        TableSampleSet& target = static_cast<TableSampleSet&>(set2);
        target.pos.clear();
        target.neg.clear();
        target.resetSampleIterator();
        while (target.hasNextSample()) {
            target.nextSample();
            int index;
            short classId;
            target.GetCurrent(index, classId);
            const int row = lists[static_cast<size_t>(classId)][static_cast<size_t>(index)];
            if (IsClassPseudoPositive(classId)) {
                target.ChangeCurrentPosNeg(static_cast<int>(target.pos.size()), true);
                target.pos.push_back(row);
            } else {
                target.ChangeCurrentPosNeg(static_cast<int>(target.neg.size()), false);
                target.neg.push_back(row);
            }
        }
        target.resetSampleIterator();
    }
    // Reverses the iteration order.
    void ReverseOrder()
    {
        const int n = _vc_sample_id_ofclass.size();
        for (int p = 0; p < n / 2; ++p) {
            std::swap(_vc_sample_id_ofclass(p), _vc_sample_id_ofclass(n - 1 - p));
            std::swap(_vc_sample_index_inclass(p), _vc_sample_index_inclass(n - 1 - p));
        }
    }
    TableSample* sample() { return static_cast<TableSample*>(_sample); }
    const VectorZo<bool>& PseudoPositive() const { return _vc_pseudo_positive; }

    std::vector<std::vector<int>> lists;
};

// Two Gaussian clouds: the first `informative` features of a positive sample are centred
// at +separation/2 and of a negative one at -separation/2, the others are noise around 0.
// Rows 0 .. numPos-1 are the positives.
struct Clouds
{
    std::shared_ptr<const Rows> rows;
    std::vector<int> pos, neg;
};

inline Clouds GaussianClouds(int numPos, int numNeg, int numFeatures, int informative,
                             double separation, unsigned seed)
{
    std::mt19937 engine(seed);
    std::normal_distribution<double> unit(0.0, 1.0);
    auto rows = std::make_shared<Rows>();
    Clouds clouds;
    for (int r = 0; r < numPos + numNeg; ++r) {
        const bool positive = r < numPos;
        std::vector<float> row;
        for (int f = 0; f < numFeatures; ++f) {
            const double centre = f < informative ? (positive ? 0.5 : -0.5) * separation : 0.0;
            row.push_back(static_cast<float>(centre + unit(engine)));
        }
        rows->push_back(row);
        (positive ? clouds.pos : clouds.neg).push_back(r);
    }
    clouds.rows = rows;
    return clouds;
}

// The bytes of a classifier's model record.
inline std::string SavedBytes(PbtClassifier& classifier)
{
    std::ostringstream out;
    classifier.save(out);
    return out.str();
}

// from, from + 1, ..., to - 1.
inline std::vector<int> Range(int from, int to)
{
    std::vector<int> v;
    for (int i = from; i < to; ++i)
        v.push_back(i);
    return v;
}

// One-feature rows: the positive values first, then the negative ones; pos and neg receive
// their row numbers.
inline std::shared_ptr<const Rows> OneFeatureRows(const std::vector<float>& posValues,
                                                  const std::vector<float>& negValues,
                                                  std::vector<int>& pos, std::vector<int>& neg)
{
    auto rows = std::make_shared<Rows>();
    pos.clear();
    neg.clear();
    for (float v : posValues) {
        pos.push_back(static_cast<int>(rows->size()));
        rows->push_back({v});
    }
    for (float v : negValues) {
        neg.push_back(static_cast<int>(rows->size()));
        rows->push_back({v});
    }
    return rows;
}

using testsupport::Packer;

// A feature-identifier record as the layout describes it.
inline Packer FidRecord(char kind, const char* name, const int32_t types[6], int32_t index,
                        int32_t subtype, int16_t depth, int16_t height, int16_t width,
                        int32_t linear)
{
    Packer p;
    p.u8(static_cast<uint8_t>(kind)).text(name, 100);
    for (int i = 0; i < 6; ++i)
        p.i32(types[i]);
    p.i32(index).i32(subtype).i16(depth).i16(height).i16(width).i32(linear);
    return p;
}

using testsupport::ScratchDir;

// Runs the scope inside a scratch folder as working directory ("code.txt" lands there).
class InScratchDir
{
public:
    InScratchDir() : m_old(std::filesystem::current_path())
    {
        std::error_code ec;
        std::filesystem::current_path(m_dir.Path(), ec);
    }
    ~InScratchDir()
    {
        std::error_code ec;
        std::filesystem::current_path(m_old, ec);
    }
    const ScratchDir& Dir() const { return m_dir; }

private:
    ScratchDir m_dir;
    std::filesystem::path m_old;
};

using testsupport::ReadBytes;
using testsupport::ReadText;
using testsupport::WriteBytes;

}  // namespace pbt_test

#endif

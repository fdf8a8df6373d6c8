// Model files of the learning framework, loaded through the classifier framework's
// loadFromFile into a multi-class tree. The first input byte selects the record layouts
// (bit 0: gb_mtree_flag, bit 1: gb_adaboost_version, bit 2: gb_classifier_version); the rest
// is the file. A tree that loads is asked for its features and classifies a sample in both
// modes, so that a broken count or index shows up as an out-of-bounds access.
#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "fuzz_support.h"
#include "pbt/PbtAdaBoost.h"
#include "pbt/PbtMClassTree.h"
#include "pbt/PbtMGentalWeak.h"
#include "pbt/PbtRealBoost.h"
#include "pbt/PbtRecord.h"
#include "pbt/PbtSampleSet.h"
#include "pbt/PbtSwitches.h"

namespace {

constexpr int kFeatures = 3;

// Feature values computed from the fid's fields, so that any fid of a file has one.
class HashSample : public PbtSample
{
public:
    HashSample()
    {
        for (int f = 0; f < kFeatures; ++f) {
            PbtFid fid;
            fid._kind = 'T';
            fid._index = f;
            _fids.push_back(fid);
        }
    }
    float calculateFeature(const PbtFid& fid) override
    {
        const uint32_t h =
            static_cast<uint32_t>(fid._index * 2654435761u + fid._kind * 40503u + row * 97u);
        return static_cast<float>(h % 1000) / 100.0f - 5.0f;
    }
    int row = 0;
};

// Two Gaussian-like clouds from a fixed sequence: positives at +1, negatives at -1.
class CloudSet : public PbtSampleSet
{
public:
    explicit CloudSet(int perSide) : m_perSide(perSide)
    {
        _sample = new CloudSample();
        _ownSample = true;
        PbtSampleSetParams params;
        initialize(params);
        initializeWeights(perSide, perSide, 0.5f);
        initializeOrder();
    }
    PbtSampleSet* copyOne() override { return nullptr; }
    PbtSampleSet* create() override { return nullptr; }
    PbtSample* setCurrentSample(int index, bool positive) override
    {
        static_cast<CloudSample*>(_sample)->row = positive ? index : m_perSide + index;
        static_cast<CloudSample*>(_sample)->positive = positive;
        return _sample;
    }

private:
    class CloudSample : public HashSample
    {
    public:
        float calculateFeature(const PbtFid& fid) override
        {
            return (positive ? 1.0f : -1.0f) * (fid._index == 0 ? 1.0f : 0.2f) +
                   HashSample::calculateFeature(fid) / 5;
        }
        bool positive = false;
    };
    int m_perSide;
};

std::string Record(PbtClassifier& c)
{
    std::ostringstream out;
    c.save(out);
    return out.str();
}

// A node record: kind, classifier record (empty for a leaf), a distribution over two classes
// and leaf subtrees.
std::string Node(int kind, const std::string& classifier, int leaves)
{
    std::ostringstream out;
    PbtRecordWriter w(out);
    w.Int32(kind);
    w.Byte(classifier.empty() ? 0 : 1);
    out << classifier;
    w.Int32(1);
    w.Int32(2);
    w.Float(0.25f);
    w.Float(0.75f);
    w.Int32(leaves);
    for (int i = 0; i < leaves; ++i) {
        w.Byte(1);
        out << Node(0, "", 0);
    }
    return out.str();
}

void WriteSeed(const std::string& dir, const std::string& name, uint8_t switches,
               const std::string& bytes)
{
    std::ofstream out(dir + "/" + name, std::ios::binary);
    out.put(static_cast<char>(switches));
    out << bytes;
}

void WriteSeeds(const std::string& dir)
{
    CloudSet set(30);
    PbtAdaBoostParams params;
    params.verbose = false;
    params.setLogFile("/dev/null");
    params.numWeak = 4;
    params.treeWeakDepth = 2;
    PbtAdaBoost ada;
    ada.train(set, params);
    gb_adaboost_version = 1;
    WriteSeed(dir, "adaboost_tree", 7, Node(0, Record(ada), 2));
    params.treeWeakDepth = 0;
    params.numOrWeak = 2;
    PbtAdaBoost stumps;
    stumps.train(set, params);
    gb_adaboost_version = 0;
    PbtAdaBoost plain;
    params.numOrWeak = 0;
    plain.train(set, params);
    WriteSeed(dir, "adaboost_v0", 5, Node(0, Record(plain), 2));
    gb_adaboost_version = 1;
    WriteSeed(dir, "adaboost_or", 7, Node(0, Record(stumps), 2));

    PbtRealBoostParams realParams;
    realParams.verbose = false;
    realParams.setLogFile("/dev/null");
    realParams.numWeak = 3;
    PbtRealBoost real;
    real.train(set, realParams);
    WriteSeed(dir, "realboost", 7, Node(1, Record(real), 2));

    // Output codes over two bits with words 01 and 10, both layouts.
    for (int version : {0, 1}) {
        std::ostringstream out;
        PbtRecordWriter w(out);
        if (version != 0)
            w.Byte(1);
        w.Int32(2);
        for (int b = 0; b < 2; ++b) {
            w.Byte(0);
            out << Record(ada);
        }
        w.Int32(2);
        w.Int32(1);
        w.Int32(2);
        w.Int32(2);
        w.Int32(2);
        w.Int32(2);
        if (version != 0) {
            w.Int32(0);
            VectorZo<int> ids(2, 0);
            ids(1) = 1;
            ids >> out;
        }
        WriteSeed(dir, "ecoc_v" + std::to_string(version),
                  static_cast<uint8_t>(1 | 2 | (version << 2)), Node(3, out.str(), 2));
    }

    // GentleBoost with one weak learner of two response functions.
    std::ostringstream gentle;
    PbtRecordWriter w(gentle);
    w.Float(0.f);
    w.Int32(1);
    PbtFid fid;
    fid._kind = 'T';
    fid.save(gentle);
    w.Int32(2);
    for (int a = 0; a < 2; ++a) {
        PbtMfFuncion f;
        f._activeClass = static_cast<int16_t>(a);
        f._classId = static_cast<int16_t>(a);
        f._response.Set(-5, 5, 1);
        f._response.SetOneBin(a == 0 ? -2 : 2, 1.0);
        f.save(gentle);
    }
    w.Int32(2);
    w.Int32(2);
    WriteSeed(dir, "gentleboost", 7, Node(2, gentle.str(), 2));

    // The older two-slot layout: a leaf with a distribution.
    std::ostringstream old;
    PbtRecordWriter o(old);
    o.Int32(0);
    o.Int32(0);
    o.Int32(0);
    o.Byte(0);
    o.Byte(0);
    o.Byte(0);
    o.Int32(1);
    o.Int32(2);
    o.Float(0.5f);
    o.Float(0.5f);
    WriteSeed(dir, "layout_b_leaf", 6, old.str());
}

}  // namespace

NEURAKIT_FUZZ_SEED_WRITER(WriteSeeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace fuzz_support;
    if (size < 1)
        return 0;
    gb_mtree_flag = data[0] & 1;
    gb_adaboost_version = (data[0] >> 1) & 1;
    gb_classifier_version = (data[0] >> 2) & 1;

    ClearWorkDir();
    const std::string path = WorkFile("clf");
    WriteFile(path, data + 1, size - 1);
    PbtMClassTree tree;
    if (tree.loadFromFile(path.c_str()) != 1)
        return 0;
    std::vector<PbtFid> fids;
    tree.getAllLearnedFids(fids);
    HashSample sample;
    VectorZo<double> out;
    for (int row = 0; row < 3; ++row) {
        sample.row = row;
        tree.classify(out, sample);
        tree.setProbabilistic(true);
        tree.classify(out, sample);
        tree.setProbabilistic(false);
    }
    int levels, nodes, leaves;
    delete[] tree.getNodeCount(levels, nodes, leaves);
    return 0;
}

// Model files of the two-class tree, loaded through loadFromFile. The first input byte
// selects the AdaBoost record (bit 0: gb_adaboost_version); the rest is the file. A tree
// that loads is asked for its features, node counts and the probability of a few samples in
// both modes, so that a missing child or a broken count shows up as a crash.
#include <sstream>
#include <vector>

#include "fuzz_support.h"
#include "pbt/Pbt2ClassTree.h"
#include "pbt/PbtAdaBoost.h"
#include "pbt/PbtAdaBoostParams.h"
#include "pbt/PbtClassTreeParams.h"
#include "pbt/PbtRealBoost.h"
#include "pbt/PbtRealBoostParams.h"
#include "pbt/PbtSampleSet.h"
#include "pbt/PbtSwitches.h"

namespace {

// Feature f of sample `row`: positives near +1 on feature 0, everything else hashed noise.
class RowSample : public PbtSample
{
public:
    // Three features of kind 'T' with indexes 0..2. Fids learned by a tree refer to these.
    RowSample()
    {
        for (int f = 0; f < 3; ++f) {
            PbtFid fid;
            fid._kind = 'T';
            fid._index = f;
            _fids.push_back(fid);
        }
    }
    float calculateFeature(const PbtFid& fid) override
    {
        // For index 0 and row 0, h = 0 and noise = -0.5, so a positive sample's feature 0 is 0.5.
        const uint32_t h = static_cast<uint32_t>(fid._index * 2654435761u + row * 97u);
        const float noise = static_cast<float>(h % 1000) / 1000.0f - 0.5f;
        // Only feature 0 separates the two classes; features 1 and 2 are noise alone.
        return (fid._index == 0 ? (positive ? 1.0f : -1.0f) : 0.0f) + noise;
    }
    int row = 0;
    bool positive = false;
};

class RowSet : public PbtSampleSet
{
public:
    // initialize, initializeWeights and initializeOrder run in this order before the set is used.
    explicit RowSet(int perSide) : m_perSide(perSide)
    {
        _sample = new RowSample();
        _ownSample = true;
        PbtSampleSetParams params;
        initialize(params);
        initializeWeights(perSide, perSide, 0.5f);
        initializeOrder();
    }
    // A fresh RowSet of the same size takes the base-class state by assignment. m_perSide comes
    // from the constructor, not from the assignment.
    PbtSampleSet* copyOne() override
    {
        auto* copy = new RowSet(m_perSide);
        static_cast<PbtSampleSet&>(*copy) = *this;
        return copy;
    }
    PbtSampleSet* create() override { return new RowSet(m_perSide); }
    // Positives use rows 0..perSide - 1 and negatives the rows after them, so with perSide = 40,
    // negative 3 is row 43. The one shared sample is overwritten on every call.
    PbtSample* setCurrentSample(int index, bool positive) override
    {
        auto* sample = static_cast<RowSample*>(_sample);
        sample->row = positive ? index : m_perSide + index;
        sample->positive = positive;
        return sample;
    }

private:
    int m_perSide;
};

// The file begins with the switch byte that the fuzz entry strips, followed by the tree's save
// output.
void WriteSeed(const std::string& dir, const std::string& name, uint8_t switches,
               PbtClassifier& tree)
{
    std::ostringstream out;
    tree.save(out);
    std::ofstream file(dir + "/" + name, std::ios::binary);
    file.put(static_cast<char>(switches));
    file << out.str();
}

void WriteSeeds(const std::string& dir)
{
    const fuzz_support::WorkDirectory scratch;
    for (int kind : {0, 1}) {
        // Set before each training so the seed is saved in the layout that switch byte 1 selects
        // when loading.
        gb_adaboost_version = 1;
        RowSet set(40);
        PbtAdaBoostParams boost;
        boost.verbose = false;
        boost.numWeak = 3;
        boost.treeWeakDepth = 1;
        PbtRealBoostParams real;
        real.verbose = false;
        real.numWeak = 3;
        PbtClassTreeParams params;
        params.classifierKind = kind;
        // Kind 0 pairs with the AdaBoost parameters and kind 1 with the RealBoost parameters.
        params.classifierParams = kind == 0 ? static_cast<PbtClassifierParams*>(&boost) : &real;
        params.numToTrain = 30;
        params.deepestDepth = 2;
        // Training output goes to a scratch directory that exists as long as scratch does.
        PbtSetText(params.outputDir, scratch.path() + "/out");
        Pbt2ClassTree tree;
        tree.train(set, params);
        WriteSeed(dir, kind == 0 ? "adaboost_root" : "realboost_root", 1, tree);
    }
    // An untrained tree gives the leaf seed.
    Pbt2ClassTree leaf;
    WriteSeed(dir, "leaf", 1, leaf);
}

}  // namespace

NEURAKIT_FUZZ_SEED_WRITER(WriteSeeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace fuzz_support;
    if (size < 1)
        return 0;
    // Only bit 0 of the first byte counts; the other bits are ignored.
    gb_adaboost_version = data[0] & 1;
    ClearWorkDir();
    const std::string path = WorkFile("clf");
    WriteFile(path, data + 1, size - 1);
    Pbt2ClassTree tree;
    // Any result other than 1 is taken as a failed load and ends the run.
    if (tree.loadFromFile(path.c_str()) != 1)
        return 0;
    std::vector<PbtFid> fids;
    tree.getAllLearnedFids(fids);
    RowSample sample;
    // Each row is classified three ways: in the loaded mode, with setProbabilistic(false), and
    // after true is restored for the next row.
    for (int row = 0; row < 3; ++row) {
        sample.row = row;
        tree.classify(sample);
        tree.setProbabilistic(false);
        tree.classify(sample);
        tree.setProbabilistic(true);
    }
    int levels, nodes, leaves;
    // getNodeCount returns an array that the caller frees with delete[]; only the three counts are
    // used here.
    delete[] tree.getNodeCount(levels, nodes, leaves);
    return 0;
}

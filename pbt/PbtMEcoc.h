// Error-correcting output codes: a multi-class classifier made of one two-class AdaBoost per
// coding bit, with the code book made by one of four schemes and three decoders.
#ifndef PBT_PBTMECOC_H
#define PBT_PBTMECOC_H

// Internal header: pbt_internals defines this for the library, its programs and its tests.
#ifndef NEURAKIT_PBT_INTERNALS
#error "internal header of the pbt library: use its public headers instead"
#endif

#include <cstdint>
#include <vector>

#include "Public/Matrix.h"
#include "Public/RF.h"
#include "pbt/PbtClassifier.h"

class PbtMSampleSet;
class PbtSampleSet;

// Multi-class classifier of tree node kind 3; classify(sample, out) gives one value per
// active class of its training set.
class PbtMEcoc : public PbtClassifier
{
public:
    static constexpr int kMaxCodingBits = 30;  // columns of the working coding matrix

    PbtMEcoc();
    PbtMEcoc(const PbtMEcoc& other);
    PbtMEcoc& operator=(const PbtMEcoc& other);
    ~PbtMEcoc() override;

    PbtClassifier* copyOne() override;
    PbtClassifier* create() const override;
    void save(std::ostream& out) override;
    void load(std::istream& in) override;
    using PbtClassifier::classify;
    float classify(PbtSample& sample) override;  // not offered (assertion)
    void classify(PbtSample& sample, VectorZo<double>& out) override;
    void getAllLearnedFids(std::vector<PbtFid>& fids) override;
    const char* getDescription() override;

    // Terms used below. The classes are the active classes 0 .. NumActiveClass()-1 of the
    // training set. The working coding matrix has one row per class and kMaxCodingBits
    // columns, of which the first NumCodingBit() are the current coding bits. The code book
    // is its copy cut to those bits; row r is a code word, bit 0 first. Ids()(i) is the
    // code-book row of class i. The decoding entries (DecodeCodes) are the distinct code
    // words of the rows, in row order, each as an integer with bit 0 most significant; with
    // distinct rows, entry k is row k.

    // ---- training ----
    using PbtClassifier::train;
    // Makes the code book (TrainDecideCoding), then trains one AdaBoost per coding bit on the
    // two-class set ss drawn from ms (at most numToTrain samples a side, prior 0.5), the
    // classes whose bit is 1 being the positives; returns 0. params is a PbtAdaBoostParams.
    virtual double train(PbtMSampleSet& ms, PbtSampleSet& ss, PbtClassifierParams& params,
                         int numToTrain);
    using PbtClassifier::test;
    // Weighted error per active class in err; returns the misclassified weight.
    virtual double test(PbtMSampleSet& ms, VectorZo<double>& err);

    // ---- coding schemes: each makes the coding bits, then the code book ----
    // Data-driven: B = min(ceil(log2 NumActiveClass()) + codeLength - ceil(log2 NumClass())
    // + 1, codeLength) bits. Each is the class grouping of the best split of one feature
    // (smallest split criterion less half CodeDist); once the best criterion exceeds 5000 or
    // the largest group of classes sharing a word needs more bits than remain, that bit is
    // dropped and balanced random splits fill up to B. Returns the number of bits the split
    // search kept when it stopped early, else codeLength (also when "code.txt" was read).
    virtual int GenerateCodingScheme(PbtMSampleSet& ms, PbtClassifierParams& params);
    // Random: min(ceil(log2 NumActiveClass()) + 2, codeLength) bits, each halving every group
    // of classes that still share a code word (a class alone gets a random bit; drawn again
    // until the bit varies); writes them to "code.txt" in the working folder. With
    // readCodeFile, this and the data-driven scheme read "code.txt" instead (a missing or
    // malformed file, or two equal rows, ends the process).
    virtual void GenerateRandomCodingScheme(PbtMSampleSet& ms, PbtClassifierParams& params);
    // Fixed: the built-in 15-bit code of at most 10 classes (more end the process).
    virtual void GenerateFixedCodingScheme();
    // One-versus-all: bit i is 1 for class i alone (more than kMaxCodingBits classes end the
    // process).
    virtual void GenerateOneVsAllCodingScheme();
    // Copies the current bits of the working matrix into the code book and rebuilds the
    // decoding entries; nothing when there is no bit.
    virtual void CreateCodeBook();

    // ---- decoding ----
    // The Prob scores of the decoding entries (see classifyProb) from given bit probabilities,
    // one per coding bit.
    virtual void FromProbCodeToProbDecoded(const VectorZo<double>& bitProbs, VectorZo<double>& out);

    // ---- the working coding matrix ----
    // Sets the bit count to 0 (the matrix keeps its values).
    virtual void ClearAllCodingBit();
    // Adds one coding bit (at most kMaxCodingBits, assertion).
    virtual void NewCodingBit();
    // Writes code(i) into row i of the last coding bit.
    virtual void SetCodingBit(const VectorZo<unsigned char>& code);
    virtual void RemoveLastCodingBit();
    // Sets the last bit to code and returns its MinHammingDistanceOnCode.
    virtual float CodeDist(const VectorZo<unsigned char>& code);
    // Group number per row: rows whose code words are equal so far share one, numbered from 0
    // in order of first appearance.
    virtual void CurrentCodeGroup(VectorZo<int>& groups);

    // Deletes the bit classifiers and clears the code book, decoding entries, ids, working
    // matrix, bit count and decoding method (the class counts stay).
    virtual void free();

    // ---- code quality of the current bits ----
    // Mean over rows of the distance to the nearest other row, divided by the bit count; 0
    // with fewer than two bits.
    virtual float HammingDistanceOnCode();
    // Fraction of row pairs whose code words differ; 0 with fewer than two bits.
    virtual float DirectDistanceOnCode();
    // 2 x (smallest row distance) / bits + (smallest column distance, a column's complement
    // counting as equal) / rows. -10001 when the last bit is the same in every row or two
    // columns are equal or complementary; with one bit, 0 when it varies.
    virtual float MinHammingDistanceOnCode();

    // ---- code words ----
    // The decoding entries: the distinct code words of the code-book rows, in row order.
    virtual void FromCodingBook2DecodingBook();
    // The bits of code, first bit most significant, shifted one place further left: twice the
    // code word.
    virtual int GetIntFromCode(const VectorZo<unsigned char>& code);
    // The code word of code-book row `row`, first bit most significant.
    virtual int GetIntFromCodingBook(int row);
    // code(i) = bit `bit` of the code word of class i (code-book row Ids()(i)).
    virtual void GetAllCode4Bitl(VectorZo<unsigned char>& code, int bit);
    // Number of current bits in which rows rowA and rowB of the working matrix differ.
    virtual int HammingDistBetween(int rowA, int rowB);

    // ---- classification ----
    // Each fills out with one score per decoding entry from the bit classifiers' probabilities
    // p and returns the index of the largest (the first on ties; -1 with no entry).
    //   Prob    : the product over bits of p or 1 - p as the word's bit is 1 or 0,
    //             normalised to sum 1.
    //   Hamming : minus the number of bits whose decision (p >= 0.5) disagrees with the word.
    //   Loss    : minus the sum over bits of exp(-t (2p - 1)), t = +1 or -1 as the word's
    //             bit is 1 or 0.
    // classify(sample, out) uses Prob for decoding method 0 or 1, Hamming for 2, Loss for 3
    // (another leaves out empty), and gives class i the score of entry Ids()(i).
    virtual int classifyProb(PbtSample& sample, VectorZo<double>& out);
    virtual int classifyHamming(PbtSample& sample, VectorZo<double>& out);
    virtual int classifyLoss(PbtSample& sample, VectorZo<double>& out);

    // ---- class ids ----
    // Class i uses code-book row i.
    virtual void InitializeIds();
    // The classes get the code-book rows in a random order drawn from the process-wide
    // generator.
    virtual void RandommizeIds();

    // The first training step: frees everything, sizes the working matrix for ms's active
    // classes and makes the code book by params.codingMode (0 random, with random ids; 1
    // data-driven; 2 fixed; 3 one-versus-all; another mode ends the process); logs the code
    // book.
    virtual void TrainDecideCoding(PbtMSampleSet& ms, PbtSampleSet& ss,
                                   PbtClassifierParams& params);

    int NumActiveClass() const { return _num_active_class; }
    int NumClass() const { return _num_class; }
    int NumCodingBit() const { return _num_current_bit; }
    int NumOutputDecode() const { return static_cast<int>(_decode_codes.size()); }
    // The code-book row of class i (Ids()(i)).
    int AssignId(int i);

    // Read access for inspection and tests.
    const Matrix<unsigned char>& CodeBook() const { return _code_book; }
    const std::vector<int32_t>& DecodeCodes() const { return _decode_codes; }
    const VectorZo<int>& Ids() const { return _ids; }
    int DecodeMethod() const { return _decode_method; }
    void SetDecodeMethod(int method) { _decode_method = method; }
    int NumBitClassifiers() const { return static_cast<int>(_bit_classifiers.size()); }

protected:
    // One coding bit by the balanced split of the groups made so far; `coin` is the prepared
    // two-bin uniform distribution.
    void BalancedGroupSplit(RF_uniform& coin);
    // Reads `numBits` coding bits of the code file; false (with a message) on a missing,
    // short or malformed file.
    bool ReadCodeFile(int numBits);
    bool WriteCodeFile(int numBits);
    // Starts a code of `bits` coding bits (ending the process when the length cannot be held);
    // true when the code came from the code file.
    bool StartCode(int bits, bool readCodeFile);
    // Bit probabilities of the bit classifiers for a sample.
    void BitProbabilities(PbtSample& sample, VectorZo<double>& probs);

    int32_t _decode_method;
    std::vector<PbtClassifier*> _bit_classifiers;
    int32_t _num_class;
    int32_t _num_active_class;
    Matrix<unsigned char> _code_book;
    std::vector<int32_t> _decode_codes;
    Matrix<unsigned char> _coding;
    int32_t _num_current_bit;
    VectorZo<int> _ids;
};

#endif

// Error-correcting output codes: a multi-class classifier made of one two-class AdaBoost per
// coding bit, with the code book made by one of four schemes and three decoders.
#ifndef PBT_PBTMECOC_H
#define PBT_PBTMECOC_H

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

    using PbtClassifier::train;
    // Makes the code book, then trains one AdaBoost per coding bit; returns 0.
    virtual double train(PbtMSampleSet& ms, PbtSampleSet& ss, PbtClassifierParams& params,
                         int numToTrain);
    using PbtClassifier::test;
    virtual double test(PbtMSampleSet& ms, VectorZo<double>& err);
    virtual int GenerateCodingScheme(PbtMSampleSet& ms, PbtClassifierParams& params);
    virtual void GenerateRandomCodingScheme(PbtMSampleSet& ms, PbtClassifierParams& params);
    virtual void GenerateFixedCodingScheme();
    virtual void GenerateOneVsAllCodingScheme();
    virtual void CreateCodeBook();
    virtual void FromProbCodeToProbDecoded(const VectorZo<double>& bitProbs, VectorZo<double>& out);
    virtual void ClearAllCodingBit();
    virtual void NewCodingBit();
    virtual void SetCodingBit(const VectorZo<unsigned char>& code);
    virtual void RemoveLastCodingBit();
    virtual float CodeDist(const VectorZo<unsigned char>& code);
    virtual void CurrentCodeGroup(VectorZo<int>& groups);
    virtual void free();
    virtual float HammingDistanceOnCode();
    virtual float DirectDistanceOnCode();
    virtual float MinHammingDistanceOnCode();
    virtual void FromCodingBook2DecodingBook();
    virtual int GetIntFromCode(const VectorZo<unsigned char>& code);
    virtual int GetIntFromCodingBook(int row);
    virtual void GetAllCode4Bitl(VectorZo<unsigned char>& code, int bit);
    virtual int HammingDistBetween(int rowA, int rowB);
    virtual int classifyProb(PbtSample& sample, VectorZo<double>& out);
    virtual int classifyHamming(PbtSample& sample, VectorZo<double>& out);
    virtual int classifyLoss(PbtSample& sample, VectorZo<double>& out);
    virtual void InitializeIds();
    virtual void RandommizeIds();
    virtual void TrainDecideCoding(PbtMSampleSet& ms, PbtSampleSet& ss,
                                   PbtClassifierParams& params);

    int NumActiveClass() const { return _num_active_class; }
    int NumClass() const { return _num_class; }
    int NumCodingBit() const { return _num_current_bit; }
    int NumOutputDecode() const { return static_cast<int>(_decode_codes.size()); }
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

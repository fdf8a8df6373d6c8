// Error-correcting output codes: the code schemes, "code.txt", code geometry, decoders and
// the records of both versions.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "pbt/PbtAdaBoost.h"
#include "pbt/PbtMEcoc.h"
#include "pbt/PbtSwitches.h"
#include "PbtTestSupport.h"

using namespace pbt_test;

namespace {

// Reaches the working matrix and the group split.
class EcocProbe : public PbtMEcoc
{
public:
    // `Setup` sizes the coding matrix to numActive × `kMaxCodingBits` filled with zeros and clears
    // the bit count. It must run before `AddBit`, and running it again starts a fresh matrix, as
    // at 590 and 594.
    void Setup(int numActive)
    {
        _num_active_class = numActive;
        _coding.SetDimension(numActive, kMaxCodingBits);
        _coding.InitValue(0);
        ClearAllCodingBit();
    }
    // `AddBit` builds a column with one 0/1 entry per active class, then calls `NewCodingBit`
    // before `SetCodingBit` to fill the current bit.
    void AddBit(const std::vector<int>& bits)
    {
        VectorZo<unsigned char> code(static_cast<int>(bits.size()), 0);
        for (size_t i = 0; i < bits.size(); ++i)
            code(static_cast<int>(i)) = static_cast<unsigned char>(bits[i]);
        NewCodingBit();
        SetCodingBit(code);
    }
    // `Column` reads one bit of every active class's code word, that is, one column of `_coding`.
    std::vector<int> Column(int bit)
    {
        std::vector<int> out;
        for (int i = 0; i < _num_active_class; ++i)
            out.push_back(_coding(i, bit));
        return out;
    }
    void Split(RF_uniform& coin) { BalancedGroupSplit(coin); }
};

// Four classes around the corners of a square, 60 samples each.
std::shared_ptr<const Rows> CornerRows(std::vector<std::vector<int>>& lists, int perClass,
                                       unsigned seed)
{
    // A fixed seed gives the same rows on every run. The noise has standard deviation 0.7 around
    // corners at ±2, and the third feature is pure noise.
    std::mt19937 engine(seed);
    std::normal_distribution<double> unit(0.0, 0.7);
    auto rows = std::make_shared<Rows>();
    // Class 0 sits at (−2,−2), 1 at (2,−2), 2 at (−2,2) and 3 at (2,2).
    const float cx[4] = {-2, 2, -2, 2}, cy[4] = {-2, -2, 2, 2};
    lists.assign(4, {});
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i < perClass; ++i) {
            lists[static_cast<size_t>(c)].push_back(static_cast<int>(rows->size()));
            rows->push_back({static_cast<float>(cx[c] + unit(engine)),
                             static_cast<float>(cy[c] + unit(engine)),
                             static_cast<float>(unit(engine))});
        }
    return rows;
}

class EcocTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Tests here change process-wide switches, so both `SetUp` and `TearDown` reset them.
        ResetProcessStateForTests();
        params.numWeak = 6;
        params.treeWeakDepth = 2;
        // The log goes to the scratch directory; the scheme test reads the scheme names back from
        // it.
        params.setLogFile(work.Dir().File("logfile.txt").c_str());
    }
    void TearDown() override { ResetProcessStateForTests(); }

    void FillCorners()
    {
        std::vector<std::vector<int>> lists;
        auto rows = CornerRows(lists, 60, 21);
        // Three features per row, with four class lists of 60 indices each.
        set.Fill(rows, 3, lists);
        set.normalizeWeights();
    }
    double Accuracy(PbtMEcoc& ecoc)
    {
        int right = 0, total = 0, classId, index;
        VectorZo<double> out;
        set.resetSampleIterator();
        while (set.nextSample(classId, index)) {
            ecoc.classify(*set.getSample(), out);
            // A sample counts as correct when the largest output falls on the active-class index
            // of its class.
            right += out.GetIndex4Max() == set.IdActiveClass(classId) ? 1 : 0;
            ++total;
        }
        return static_cast<double>(right) / total;
    }

    // Relative files such as "code.txt" are read from the working directory, where training is
    // expected to leave them.
    InScratchDir work;
    TableMSampleSet set;
    TableSampleSet twoClass;
    PbtAdaBoostParams params;
};

}  // namespace

TEST_F(EcocTest, EveryCodeSchemeClassifiesTheCorners)
{
    FillCorners();
    for (int mode : {0, 1, 2, 3}) {
        // Modes 0–3 are checked below as Random, Data-Driven, Fixed and OneVsAll; the log must
        // name each one.
        params.codingMode = mode;
        PbtMEcoc ecoc;
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(ecoc.train(set, twoClass, params, 60), 0.0);
        ::testing::internal::GetCapturedStdout();
        // There is one trained bit classifier per coding bit, and one decoded output per class.
        EXPECT_EQ(ecoc.NumBitClassifiers(), ecoc.NumCodingBit()) << mode;
        EXPECT_EQ(ecoc.NumOutputDecode(), 4) << mode;
        EXPECT_GT(Accuracy(ecoc), 0.85) << mode;
        VectorZo<double> err;
        EXPECT_LT(ecoc.test(set, err), 0.15) << mode;
    }
    EXPECT_EQ(ReadText("code.txt").empty(), false);
    const std::string log = ReadText(work.Dir().File("logfile.txt"));
    for (const char* line : {"\nRandom\n", "\nFixed\n", "\nOneVsAll\n", "\nData-Driven("})
        EXPECT_NE(log.find(line), std::string::npos) << line;
}

TEST_F(EcocTest, FixedAndOneVersusAllCodeBooks)
{
    FillCorners();
    PbtMEcoc ecoc;
    params.codingMode = 2;
    ecoc.TrainDecideCoding(set, twoClass, params);
    // The fixed scheme gives four classes 15-bit words; `row1` is class 1's word.
    ASSERT_EQ(ecoc.NumCodingBit(), 15);
    const int row1[15] = {0, 0, 1, 1, 1, 1, 0, 1, 0, 1, 1, 0, 0, 1, 0};
    for (int k = 0; k < 15; ++k)
        EXPECT_EQ(ecoc.CodeBook().Data(1, k), row1[k]);
    EXPECT_EQ(ecoc.DecodeCodes()[0], 0b110000101001101);

    params.codingMode = 3;
    ecoc.TrainDecideCoding(set, twoClass, params);
    ASSERT_EQ(ecoc.NumCodingBit(), 4);
    // One-versus-all sets only bit k for class k. Packed with bit 0 as the highest bit, class 0
    // gives 0b1000.
    EXPECT_EQ(ecoc.DecodeCodes(), (std::vector<int32_t>{0b1000, 0b0100, 0b0010, 0b0001}));
}

TEST_F(EcocTest, RandomSchemeWritesItsCodeFileAndReadingItGivesTheSameBook)
{
    // With the threshold at 5, each of the eleven five-sample classes is active.
    gb_num_minsamples_tobeactive = 5;
    auto rows = std::make_shared<Rows>();
    std::vector<std::vector<int>> lists(11);
    for (int c = 0; c < 11; ++c)
        for (int i = 0; i < 5; ++i) {
            lists[static_cast<size_t>(c)].push_back(static_cast<int>(rows->size()));
            rows->push_back({static_cast<float>(c), static_cast<float>(i)});
        }
    set.Fill(rows, 2, lists);
    params.codingMode = 0;
    PbtMEcoc ecoc;
    ::testing::internal::CaptureStdout();
    ecoc.TrainDecideCoding(set, twoClass, params);
    // The random scheme prints the bit count it settles on, here 6.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "_num_current_bit = 6\n");
    ASSERT_EQ(ecoc.NumCodingBit(), 6);
    EXPECT_EQ(ecoc.NumOutputDecode(), 11);

    const std::string text = ReadText("code.txt");
    std::istringstream lines(text);
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        ++count;
        // Each line of "code.txt" holds one bit for all eleven classes as "%d ", so 2 characters ×
        // 11 = 22.
        EXPECT_EQ(line.size(), 22u);  // eleven "%d " fields
    }
    EXPECT_EQ(count, 6);

    // Read back bit-major with the same length, the code book is the file's.
    params.readCodeFile = true;
    // With `readCodeFile` set, line b of the file supplies bit b of every class, and `codeLength`
    // must match the file's six lines.
    params.codeLength = 6;
    PbtMEcoc reader;
    ::testing::internal::CaptureStdout();
    reader.TrainDecideCoding(set, twoClass, params);
    ::testing::internal::GetCapturedStdout();
    std::istringstream numbers(text);
    for (int b = 0; b < 6; ++b)
        for (int q = 0; q < 11; ++q) {
            int v;
            numbers >> v;
            EXPECT_EQ(reader.CodeBook().Data(q, b), v);
        }
}

TEST_F(EcocTest, BrokenCodeFilesEndTraining)
{
    FillCorners();
    params.codingMode = 1;
    params.readCodeFile = true;
    params.codeLength = 2;
    PbtMEcoc ecoc;
    // The fresh scratch directory holds no "code.txt", so training exits with code 1 and names the
    // file.
    EXPECT_EXIT(ecoc.TrainDecideCoding(set, twoClass, params), ::testing::ExitedWithCode(1),
                "code.txt");
    struct Case
    {
        const char* text;
        const char* message;
    };
    // With four classes: a line of three values is short ("missing"); a 2 is not a bit; two equal
    // lines give classes 0 and 2 the word 00 and classes 1 and 3 the word 11, so words repeat.
    const Case cases[] = {
        {"0 1 0\n", "missing"},
        {"0 1 0 2\n1 1 0 0\n", "not 0 or 1"},
        {"0 1 0 1\n0 1 0 1\n", "same code word"},
    };
    for (const Case& k : cases) {
        std::ofstream("code.txt") << k.text;
        EXPECT_EXIT(ecoc.TrainDecideCoding(set, twoClass, params), ::testing::ExitedWithCode(1),
                    k.message);
    }
    std::ofstream("code.txt") << "0 1 0 1\n0 0 1 1\n";
    // Even with a valid two-line file, a requested length of 31 is refused.
    params.codeLength = 31;
    EXPECT_EXIT(ecoc.TrainDecideCoding(set, twoClass, params), ::testing::ExitedWithCode(1),
                "code length");
}

TEST_F(EcocTest, DataDrivenBudget)
{
    // Three active classes of three: min(8, 2 + 8 - 2 + 1) = 8 bits; of twenty: 6 bits.
    for (int classes : {3, 20}) {
        auto rows = std::make_shared<Rows>();
        std::vector<std::vector<int>> lists(static_cast<size_t>(classes));
        for (int c = 0; c < 3; ++c)
            for (int i = 0; i < 50; ++i) {
                lists[static_cast<size_t>(c)].push_back(static_cast<int>(rows->size()));
                rows->push_back(
                    {static_cast<float>(c * 10 + i % 7), static_cast<float>((i * 13 + c) % 11)});
            }
        // For 20 classes only the first three lists get samples, so three classes are decoded
        // either way.
        set.Fill(rows, 2, lists);
        params.codingMode = 1;
        PbtMEcoc ecoc;
        ecoc.TrainDecideCoding(set, twoClass, params);
        EXPECT_EQ(ecoc.NumCodingBit(), classes == 3 ? 8 : 6) << classes;
        EXPECT_EQ(ecoc.NumOutputDecode(), 3);
        // Choosing the code must leave the set's features marked uncalculated.
        EXPECT_FALSE(set.isFeatureCalculated());
    }
}

TEST(PbtMEcocCode, BalancedSplitGroupsAndDistances)
{
    ResetProcessStateForTests();
    EcocProbe probe;
    probe.Setup(5);
    probe.AddBit({0, 0, 0, 1, 1});
    VectorZo<int> groups;
    // `CurrentCodeGroup` gives each class its value in the current bit, so classes 0–2 form group
    // 0 and classes 3–4 group 1.
    probe.CurrentCodeGroup(groups);
    EXPECT_EQ(groups(0), 0);
    EXPECT_EQ(groups(2), 0);
    EXPECT_EQ(groups(3), 1);

    RF_uniform coin;
    coin.Set(0, 1, 1);
    probe.Split(coin);
    // Group of three: 0, 1, 1; group of two: 0, 1.
    EXPECT_EQ(probe.Column(1), (std::vector<int>{0, 1, 1, 0, 1}));

    // A column equal to an existing one, or its complement, or constant, scores -10001.
    VectorZo<unsigned char> candidate(5, 0);
    for (int i = 0; i < 5; ++i)
        candidate(i) = static_cast<unsigned char>(probe.Column(0)[static_cast<size_t>(i)]);
    // `CodeDist` needs an open bit to score against; the death test at 759 shows it asserts
    // without one.
    probe.NewCodingBit();
    EXPECT_EQ(probe.CodeDist(candidate), -10001.f);
    for (int i = 0; i < 5; ++i)
        candidate(i) = static_cast<unsigned char>(1 - candidate(i));
    EXPECT_EQ(probe.CodeDist(candidate), -10001.f);
    candidate.InitValue(1);
    EXPECT_EQ(probe.CodeDist(candidate), -10001.f);
    // Columns 00011 / 01101 / 10100: the nearest rows differ in 1 bit; column 0 and the
    // complement of column 2 (01011) differ in 1 row.
    const int third[5] = {1, 0, 1, 0, 0};
    for (int i = 0; i < 5; ++i)
        candidate(i) = static_cast<unsigned char>(third[i]);
    EXPECT_FLOAT_EQ(probe.CodeDist(candidate), 1.f / 3 * 2 + 1.f / 5);
}

TEST(PbtMEcocCode, SingleBitScoresAndPacking)
{
    EcocProbe probe;
    probe.Setup(3);
    probe.AddBit({0, 1, 0});
    // A single non-constant bit scores 0, because classes 0 and 2 share the word 0. A constant bit
    // scores −10001.
    EXPECT_EQ(probe.MinHammingDistanceOnCode(), 0.f);
    probe.Setup(3);
    probe.AddBit({1, 1, 1});
    EXPECT_EQ(probe.MinHammingDistanceOnCode(), -10001.f);

    probe.Setup(2);
    probe.AddBit({1, 0});
    probe.AddBit({0, 1});
    probe.AddBit({1, 1});
    probe.CreateCodeBook();
    // The book packs bit 0 as the highest bit: class 0 has bits 1,0,1 → 0b101 and class 1 has
    // 0,1,1 → 0b011.
    EXPECT_EQ(probe.GetIntFromCodingBook(0), 0b101);
    EXPECT_EQ(probe.GetIntFromCodingBook(1), 0b011);
    VectorZo<unsigned char> code(3, 1);
    // An all-ones three-bit code packs to 0b1110, one place higher than the book's packing.
    EXPECT_EQ(probe.GetIntFromCode(code), 0b1110);
}

namespace {

// An AdaBoost record without weak classifiers whose threshold fixes its probability:
// 1 / (1 + exp(4 t)).
Packer ConstantAdaBoost(float threshold)
{
    // The record is the threshold followed by a count of zero weak classifiers.
    return Packer().f32(threshold).i32(0);
}

// An ECOC record over bit classifiers of fixed probabilities.
Packer EcocRecord(bool current, const std::vector<float>& thresholds,
                  const std::vector<int32_t>& codes, int numActive, int numClass, int method,
                  const std::vector<int32_t>& ids)
{
    Packer p;
    // A current record starts with byte 1, and each bit classifier is preceded by a 0 byte. The
    // current form also ends with the decode method, a 1, and the id list.
    if (current)
        p.u8(1);
    p.i32(static_cast<int32_t>(thresholds.size()));
    for (float t : thresholds)
        p.u8(0).append(ConstantAdaBoost(t));
    p.i32(static_cast<int32_t>(codes.size()));
    for (int32_t c : codes)
        p.i32(c);
    p.i32(numActive).i32(numClass).i32(static_cast<int32_t>(thresholds.size()));
    if (current) {
        p.i32(method).i32(1).i32(static_cast<int32_t>(ids.size()));
        for (int32_t id : ids)
            p.i32(id);
    }
    return p;
}

double BitProbability(float threshold)
{
    // The value is computed in double and rounded to float so that it matches the classifier's
    // float output.
    return static_cast<float>(1 / (1 + std::exp(4.0 * threshold)));
}

}  // namespace

TEST(PbtMEcocRecord, VersionsAndDecoders)
{
    ResetProcessStateForTests();
    TableSample sample(std::make_shared<const Rows>(Rows{{0.f}}), 1);
    const std::vector<float> thresholds = {0.25f, -0.5f};
    const double p0 = BitProbability(0.25f), p1 = BitProbability(-0.5f);
    // Three classes with words 00, 01, 11 (bit 0 most significant); ids reversed.
    gb_classifier_version = 1;
    // The record has numActive 3, numClass 5, decode method 0, and ids 2,1,0.
    const Packer record = EcocRecord(true, thresholds, {0b00, 0b01, 0b11}, 3, 5, 0, {2, 1, 0});
    PbtMEcoc ecoc;
    std::istringstream in(record.str());
    ecoc.load(in);
    ASSERT_TRUE(in);
    std::ostringstream out;
    ecoc.save(out);
    // Loading and then saving must give back the record byte for byte.
    EXPECT_EQ(out.str(), record.str());

    // The product decoder multiplies p or 1 − p per bit according to each word, then normalizes.
    // Here p0 ≈ 0.269 and p1 ≈ 0.881. Because the ids are reversed, output 0 gets the word 11
    // (d2).
    const double d0 = (1 - p0) * (1 - p1), d1 = (1 - p0) * p1, d2 = p0 * p1;
    const double sum = d0 + d1 + d2;
    VectorZo<double> probs;
    ecoc.classify(sample, probs);
    ASSERT_EQ(probs.size(), 3);
    EXPECT_NEAR(probs(0), d2 / sum, 1e-12);
    EXPECT_NEAR(probs(2), d0 / sum, 1e-12);
    EXPECT_NEAR(probs.Sum(), 1.0, 1e-12);

    ecoc.SetDecodeMethod(2);  // Hamming: bit 0 says 0 (p0 < 0.5), bit 1 says 1
    ecoc.classify(sample, probs);
    // Word 00 disagrees in bit 1 and word 11 in bit 0, so each scores −1 against the 0 of word 01.
    EXPECT_EQ(probs(1), 0.0);  // word 01 agrees fully; ids reverse rows 1 stays 1
    EXPECT_EQ(probs(0), -1.0);
    EXPECT_EQ(probs(2), -1.0);
    ecoc.SetDecodeMethod(3);
    ecoc.classify(sample, probs);
    // For word 01 the terms are exp(2p0 − 1) for its 0 bit and exp(−(2p1 − 1)) for its 1 bit,
    // summed and negated.
    EXPECT_NEAR(probs(1), -(std::exp(2 * p0 - 1) + std::exp(-(2 * p1 - 1))), 1e-12);

    // Version 0: identity ids and the probability decoder.
    gb_classifier_version = 0;
    // A version-0 record has no leading byte and no method or id tail; it loads with method 0 and
    // identity ids, so output 0 is the word 00 (d0).
    const Packer old = EcocRecord(false, thresholds, {0b00, 0b01, 0b11}, 3, 5, 0, {});
    PbtMEcoc loaded;
    std::istringstream in0(old.str());
    loaded.load(in0);
    ASSERT_TRUE(in0);
    EXPECT_EQ(loaded.DecodeMethod(), 0);
    EXPECT_EQ(loaded.Ids().size(), 3);
    EXPECT_EQ(loaded.Ids().Data(2), 2);
    loaded.classify(sample, probs);
    EXPECT_NEAR(probs(0), d0 / sum, 1e-12);
    ResetProcessStateForTests();
}

TEST(PbtMEcocRecord, AllProductsZeroStayZero)
{
    ResetProcessStateForTests();
    gb_classifier_version = 1;
    // One bit that is certainly 1, and words that all need it 0.
    const Packer record = EcocRecord(true, {-300.f}, {0}, 1, 1, 0, {0});
    PbtMEcoc ecoc;
    std::istringstream in(record.str());
    ecoc.load(in);
    ASSERT_TRUE(in);
    TableSample sample(std::make_shared<const Rows>(Rows{{0.f}}), 1);
    VectorZo<double> probs;
    ecoc.classify(sample, probs);
    ASSERT_EQ(probs.size(), 1);
    EXPECT_EQ(probs(0), 0.0);
    ResetProcessStateForTests();
}

TEST(PbtMEcocRecord, BrokenRecordsAreRefused)
{
    ResetProcessStateForTests();
    gb_classifier_version = 1;
    struct Case
    {
        const char* what;
        Packer bytes;
    };
    const Case cases[] = {
        {"duplicate words", EcocRecord(true, {0.f, 0.f}, {1, 1}, 2, 2, 0, {0, 1})},
        {"word beyond the bits", EcocRecord(true, {0.f}, {0, 2}, 2, 2, 0, {0, 1})},
        {"bits disagree", EcocRecord(true, {0.f, 0.f}, {0, 1}, 2, 2, 0, {0, 1}).i32(0)},
        {"fewer entries than classes", EcocRecord(true, {0.f}, {0}, 2, 2, 0, {0, 1})},
        {"ids not a permutation", EcocRecord(true, {0.f}, {0, 1}, 2, 2, 0, {1, 1})},
        {"id out of range", EcocRecord(true, {0.f}, {0, 1}, 2, 2, 0, {0, 2})},
        {"too many bit classifiers", Packer().u8(1).i32(31)},
        {"entries beyond the file", Packer().u8(1).i32(0).i32(1000)},
        {"truncated", Packer().u8(1).i32(1).u8(0).f32(0.f)},
    };
    for (const Case& k : cases) {
        Packer bytes = k.bytes;
        if (std::string(k.what) == "bits disagree") {
            // Rewrite the coding-bit count to 1 while two bit classifiers are stored.
            bytes = EcocRecord(true, {0.f, 0.f}, {0, 1}, 2, 2, 0, {0, 1});
            // The offset skips 1 version byte, the 4-byte count, 2 bit records of 9 bytes each,
            // the 4-byte code count, 8 bytes of codes and 8 bytes of numActive/numClass, landing
            // on the first byte of the coding-bit count.
            const size_t at = 1 + 4 + 2 * 9 + 4 + 8 + 8;
            bytes.bytes[at] = 1;
        }
        PbtMEcoc ecoc;
        std::istringstream in(bytes.str());
        ::testing::internal::CaptureStderr();
        ecoc.load(in);
        const std::string message = ::testing::internal::GetCapturedStderr();
        EXPECT_FALSE(in) << k.what;
        EXPECT_FALSE(message.empty()) << k.what;
        // A refused record must leave the ECOC with no bit classifiers.
        EXPECT_EQ(ecoc.NumBitClassifiers(), 0) << k.what;
    }
    ResetProcessStateForTests();
}

TEST(PbtMEcocDeathTest, HasNoTwoClassProbability)
{
    PbtMEcoc ecoc;
    TableSample sample(std::make_shared<const Rows>(Rows{{0.f}}), 1);
    // The ECOC offers no single two-class probability, and calling for one fails an assertion.
    EXPECT_DEATH(ecoc.classify(sample), "false");
    EcocProbe probe;
    probe.Setup(2);
    EXPECT_DEATH(probe.CodeDist(VectorZo<unsigned char>(2, 0)), "_num_current_bit>0");
}

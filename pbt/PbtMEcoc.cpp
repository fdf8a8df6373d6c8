/*
 * Builds a multiclass classifier from two-class AdaBoost classifiers by error-correcting output
 * codes: each active class gets a binary code word, and one classifier is trained per code bit.
 * TrainDecideCoding fills the _coding matrix (classes by bits) with one of four schemes.
 * CreateCodeBook then copies the used columns into _code_book and packs each row into an integer
 * in _decode_codes. train relabels the samples by each column, which each active class reads
 * through _ids, its mapping to a code-book row. At classification each bit classifier's output
 * acts as that bit's probability of being 1, every decoding entry is scored against those outputs,
 * and the scores are mapped back to active classes through _ids.
 */
#include "pbt/PbtMEcoc.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <istream>
#include <memory>
#include <ostream>
#include <set>
#include <string>

#include "Public/OutputFiles.h"
#include "pbt/PbtAdaBoost.h"
#include "pbt/PbtAdaBoostParams.h"
#include "pbt/PbtLog.h"
#include "pbt/PbtMSampleSet.h"
#include "pbt/PbtOwnedClassifiers.h"
#include "pbt/PbtRecord.h"
#include "pbt/PbtSample.h"
#include "pbt/PbtSampleSet.h"
#include "pbt/PbtSwitches.h"
#include "safefiles/ReadOpen.h"

namespace {

// Code words of the fixed scheme: class j on row j, bit 0 first.
const int32_t fixedCode[150] = {
    1, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 1, 0, 1, 0, 0, 1, 1, 1, 1, 0, 1, 0, 1, 1, 0, 0, 1, 0,
    1, 0, 0, 1, 0, 0, 0, 1, 1, 1, 1, 0, 1, 0, 1, 0, 0, 1, 1, 0, 1, 1, 1, 0, 0, 0, 0, 1, 0, 1,
    1, 1, 1, 0, 1, 0, 1, 1, 0, 0, 1, 0, 0, 0, 1, 0, 1, 0, 0, 1, 1, 0, 1, 1, 1, 0, 0, 0, 0, 1,
    1, 0, 1, 1, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 0, 0, 0, 1, 1, 1, 1, 0, 1, 0, 1, 1, 0, 0, 1,
    1, 1, 0, 1, 0, 1, 1, 0, 0, 1, 0, 0, 0, 1, 1, 0, 1, 1, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 1,
};
// kFixedBits times kFixedClasses matches the 150 entries of fixedCode; bit i of class j sits at
// index i + kFixedBits * j.
constexpr int kFixedBits = 15;
constexpr int kFixedClasses = 10;
// A relative path, so the code file is read and written in the working directory.
const char* const kCodeFile = "code.txt";

// A code book cannot be made: training cannot go on.
[[noreturn]] void FatalCode(const std::string& message)
{
    // Reports on stderr and ends the whole process with status 1, so callers never see a return.
    std::fprintf(stderr, "PbtMEcoc: %s\n", message.c_str());
    std::exit(1);
}

// ceil(log2 x), computed as ln(x) / ln(2) in double precision.
int CeilLog2(int x)
{
    // Example: x = 5 gives ln 5 / ln 2 ≈ 2.32, rounded up to 3; x = 1 gives 0.
    return static_cast<int>(std::ceil(std::log(static_cast<double>(x)) / std::log(2.0)));
}

}  // namespace

PbtMEcoc::PbtMEcoc() : _decode_method(0), _num_class(0), _num_active_class(0), _num_current_bit(0)
{}

// Delegates to the default constructor first, so the free() inside operator= runs on well-defined
// members.
PbtMEcoc::PbtMEcoc(const PbtMEcoc& other) : PbtMEcoc()
{
    *this = other;
}

PbtMEcoc& PbtMEcoc::operator=(const PbtMEcoc& other)
{
    if (this == &other)
        return *this;
    // The classifiers this object owns are deleted before deep copies of other's are appended, so
    // none leak and none are shared.
    free();
    AppendCopies(_bit_classifiers, other._bit_classifiers);
    _decode_method = other._decode_method;
    _num_class = other._num_class;
    _num_active_class = other._num_active_class;
    _code_book = other._code_book;
    _decode_codes = other._decode_codes;
    _coding = other._coding;
    _num_current_bit = other._num_current_bit;
    _ids = other._ids;
    return *this;
}

PbtMEcoc::~PbtMEcoc()
{
    free();
}

PbtClassifier* PbtMEcoc::copyOne()
{
    return NewCopyOf(*this);
}

PbtClassifier* PbtMEcoc::create() const
{
    return new PbtMEcoc();
}

const char* PbtMEcoc::getDescription()
{
    return "MEcoc";
}

void PbtMEcoc::free()
{
    // Empties the model and the code data; _num_class and _num_active_class are kept.
    DeleteAll(_bit_classifiers);
    _num_current_bit = 0;
    _decode_method = 0;
    _ids.Empty();
    _decode_codes.clear();
    _code_book.Empty();
    _coding.Empty();
}

int PbtMEcoc::AssignId(int i)
{
    assert(i>=0 && i<_ids.size());
    return _ids(i);
}

void PbtMEcoc::getAllLearnedFids(std::vector<PbtFid>& fids)
{
    for (PbtClassifier* bit : _bit_classifiers)
        bit->getAllLearnedFids(fids);
}

// ---- model record ----

void PbtMEcoc::save(std::ostream& out)
{
    PbtRecordWriter writer(out);
    // The leading byte and the trailing decode method and ids are written only when
    // gb_classifier_version is nonzero, and load tests the same flag, so both sides must agree on
    // it.
    if (gb_classifier_version != 0)
        writer.Byte(1);
    writer.Int32(static_cast<int32_t>(_bit_classifiers.size()));
    for (PbtClassifier* bit : _bit_classifiers) {
        // A type byte goes before each bit record; load reads it but always rebuilds the bit as a
        // PbtAdaBoost.
        writer.Byte(0);
        bit->save(out);
    }
    writer.Int32(static_cast<int32_t>(_decode_codes.size()));
    for (int32_t code : _decode_codes)
        writer.Int32(code);
    writer.Int32(_num_active_class);
    writer.Int32(_num_class);
    writer.Int32(_num_current_bit);
    if (gb_classifier_version != 0) {
        writer.Int32(_decode_method);
        _ids >> out;
    }
}

void PbtMEcoc::load(std::istream& in)
{
    // Everything is read into locals and checked first; the model is replaced only at the end, so
    // a short or inconsistent record leaves the current model as it was.
    PbtRecordReader reader(in, "PbtMEcoc");
    const bool current = gb_classifier_version != 0;
    uint8_t format;
    int32_t n;
    if ((current && !reader.Byte(format)) || !reader.Int32(n) ||
        !reader.Count(n, 1 + 8, kMaxCodingBits, "bit classifiers"))
        return;
    // Held by unique_ptr, so any early return frees the bits already loaded.
    std::vector<std::unique_ptr<PbtClassifier>> bits;
    for (int32_t b = 0; b < n; ++b) {
        uint8_t type;
        if (!reader.Byte(type))
            return;
        bits.push_back(std::make_unique<PbtAdaBoost>());
        bits.back()->load(in);
        if (!reader.Ok())
            return;
    }
    int32_t m;
    if (!reader.Int32(m) || !reader.Count(m, 4, INT32_MAX, "decoding entries"))
        return;
    std::vector<int32_t> codes(static_cast<size_t>(m));
    for (int32_t& code : codes)
        if (!reader.Int32(code))
            return;
    int32_t numActive, numClass, numBits, method = 0;
    if (!reader.Int32(numActive) || !reader.Int32(numClass) || !reader.Int32(numBits))
        return;
    VectorZo<int> ids;
    if (current) {
        if (!reader.Int32(method))
            return;
        ids << in;
        if (!reader.Ok())
            return;
    } else {
        // Older records carry no ids: the identity mapping is built when numActive equals m,
        // otherwise ids stay empty and the ids check below fails whenever numActive is nonzero.
        ids.SetRowVector(numActive > 0 && numActive == m ? numActive : 0);
        for (int i = 0; i < ids.size(); ++i)
            ids(i) = i;
    }

    // Classification needs one bit classifier per coding bit, one distinct code word of those
    // bits per active class, and ids that permute the classes.
    if (numBits != n)
        return static_cast<void>(reader.Fail("bit classifiers disagree with the coding bits"));
    if (numActive != m || numClass < numActive)
        return static_cast<void>(reader.Fail("decoding entries disagree with the classes"));
    std::set<int32_t> distinct;
    // Example: with numBits = 3 every word must lie in 0..7 and none may repeat; the range test is
    // skipped from 31 bits up, where the shift would overflow int32_t.
    for (int32_t code : codes)
        if (code < 0 || (numBits < 31 && code >= (int32_t{1} << numBits)) ||
            !distinct.insert(code).second)
            return static_cast<void>(
                reader.Fail("code words not distinct words of the coding bits"));
    std::set<int> seen;
    if (ids.size() != numActive)
        return static_cast<void>(reader.Fail("ids disagree with the classes"));
    for (int i = 0; i < ids.size(); ++i)
        if (ids(i) < 0 || ids(i) >= numActive || !seen.insert(ids(i)).second)
            return static_cast<void>(reader.Fail("ids are not a permutation of the classes"));

    // Commit point: only a fully checked record reaches here.
    free();
    AdoptAll(_bit_classifiers, bits);
    _decode_codes = codes;
    _num_active_class = numActive;
    _num_class = numClass;
    _num_current_bit = numBits;
    _decode_method = current ? method : 0;
    _ids = ids;
}

// ---- coding bits and code words ----

void PbtMEcoc::ClearAllCodingBit()
{
    // Only the counter is reset; old columns stay in _coding, but every reader stops at
    // _num_current_bit and SetCodingBit overwrites a column when it is reused.
    _num_current_bit = 0;
}

void PbtMEcoc::NewCodingBit()
{
    assert(_num_current_bit<kMaxCodingBits);
    ++_num_current_bit;
}

void PbtMEcoc::RemoveLastCodingBit()
{
    --_num_current_bit;
}

void PbtMEcoc::SetCodingBit(const VectorZo<unsigned char>& code)
{
    // Writes the newest column, _num_current_bit - 1, so NewCodingBit must come first; entries
    // past the shorter of code and the row count keep their values.
    assert(_num_current_bit>0 && _num_current_bit<=_coding.cols());
    for (int i = 0; i < code.size() && i < _coding.rows(); ++i)
        _coding(i, _num_current_bit - 1) = code.Data(i);
}

int PbtMEcoc::HammingDistBetween(int rowA, int rowB)
{
    int d = 0;
    // Only the first _num_current_bit columns count; e.g. 0110 and 0011 differ in 2 bits.
    for (int k = 0; k < _num_current_bit; ++k)
        d += _coding(rowA, k) != _coding(rowB, k) ? 1 : 0;
    return d;
}

// Numbers the distinct code words in order of first appearance: class a takes the group of the
// first earlier class with the same word, else a new number. Example: words 01, 10, 01 give groups
// 0, 1, 0.
void PbtMEcoc::CurrentCodeGroup(VectorZo<int>& groups)
{
    const int n = _num_active_class;
    groups.SetRowVector(n);
    groups.InitValue(-1);
    int next = 0;
    for (int a = 0; a < n; ++a) {
        for (int i = 0; i < n; ++i)
            if (groups(i) >= 0 && groups(i) < n && HammingDistBetween(a, i) == 0) {
                groups(a) = groups(i);
                break;
            }
        if (groups(a) < 0)
            groups(a) = next++;
    }
}

// Scores the code after its newest bit: twice the smallest row distance over the bit count, plus
// the smallest column separation over the class count. Column separation counts the rows where two
// columns differ or where one differs from the other's complement, so equal or complementary
// columns score 0. Example: 4 bits, 6 classes, minRow 1, minCol 2 give 2/4 + 2/6 ≈ 0.83.
float PbtMEcoc::MinHammingDistanceOnCode()
{
    const int n = _num_active_class;
    const int bits = _num_current_bit;
    bool varied = false;
    // varied records whether the newest column holds both values.
    for (int i = 1; i < n; ++i)
        varied = varied || _coding(i, bits - 1) != _coding(i - 1, bits - 1);
    if (bits == 1)
        return varied ? 0.0f : -10001.0f;
    int minCol = 9999;
    for (int k = 0; k < bits; ++k)
        for (int l = k + 1; l < bits; ++l) {
            int differ = 0, differComplement = 0;
            for (int i = 0; i < n; ++i) {
                differ += _coding(i, k) != _coding(i, l) ? 1 : 0;
                differComplement += _coding(i, k) != 1 - _coding(i, l) ? 1 : 0;
            }
            minCol = std::min(minCol, std::min(differ, differComplement));
        }
    int minRow = 9999;
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j)
            minRow = std::min(minRow, HammingDistBetween(i, j));
    // -10001 is returned when two columns are equal or complementary or when the newest column is
    // constant.
    if (minCol <= 0 || !varied)
        return -10001.0f;
    const float rowPart = static_cast<float>(minRow) / static_cast<float>(bits) * 2;
    const float colPart = static_cast<float>(minCol) / static_cast<float>(n);
    return static_cast<float>(static_cast<double>(rowPart) + static_cast<double>(colPart));
}

float PbtMEcoc::CodeDist(const VectorZo<unsigned char>& code)
{
    assert(_num_current_bit>0);
    // The candidate stays written in the newest column after scoring.
    SetCodingBit(code);
    return MinHammingDistanceOnCode();
}

// Mean distance from each class to its nearest other word, divided by the bit count. Example: 3
// classes, 2 bits, words 00, 01, 11: each nearest distance is 1, so 3 / 6 = 0.5. Fewer than two
// bits give 0.
float PbtMEcoc::HammingDistanceOnCode()
{
    const int n = _num_active_class;
    const int bits = _num_current_bit;
    if (bits <= 1)
        return 0.0f;
    float sum = 0;
    for (int i = 0; i < n; ++i) {
        int nearest = -1;
        for (int j = 0; j < n; ++j)
            if (j != i && (nearest < 0 || HammingDistBetween(i, j) < nearest))
                nearest = HammingDistBetween(i, j);
        sum += nearest > 0 ? nearest : 0;
    }
    return sum / static_cast<float>(n * bits);
}

float PbtMEcoc::DirectDistanceOnCode()
{
    const int n = _num_active_class;
    if (_num_current_bit <= 1)
        return 0.0f;
    int pairs = 0;
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j)
            pairs += HammingDistBetween(i, j) > 0 ? 1 : 0;
    // Fraction of class pairs whose words differ, out of n(n-1)/2 pairs; e.g. 5 differing pairs
    // among 4 classes give 5/6.
    return static_cast<float>(pairs / ((n - 1) * (n * 0.5)));
}

// Packs a code-book row with bit 0 as the most significant bit: row 1, 0, 1 gives binary 101 = 5.
// ForEachCodeBit unpacks words in the same order.
int PbtMEcoc::GetIntFromCodingBook(int row)
{
    int value = 0;
    const int cols = _code_book.cols();
    for (int k = 0; k < cols; ++k) {
        value |= _code_book(row, k);
        if (k < cols - 1)
            value <<= 1;
    }
    return value;
}

int PbtMEcoc::GetIntFromCode(const VectorZo<unsigned char>& code)
{
    unsigned value = 0;
    for (int k = 0; k < code.size(); ++k) {
        value |= code.Data(k);
        // This shifts after every bit, the last one too, so 1, 0, 1 gives 10, twice what
        // GetIntFromCodingBook gives for the same bits.
        value <<= 1;
    }
    return static_cast<int>(value);
}

// Each row's word is appended once, in row order; when all rows differ, entry k is row k, which
// classify relies on when it reads entry _ids(i).
void PbtMEcoc::FromCodingBook2DecodingBook()
{
    _decode_codes.clear();
    for (int r = 0; r < _code_book.rows(); ++r) {
        const int32_t word = GetIntFromCodingBook(r);
        if (std::find(_decode_codes.begin(), _decode_codes.end(), word) == _decode_codes.end())
            _decode_codes.push_back(word);
    }
}

void PbtMEcoc::CreateCodeBook()
{
    if (_num_current_bit <= 0)
        return;
    // _coding is kMaxCodingBits wide; only its first _num_current_bit columns of the active rows
    // are copied.
    _code_book.SetDimension(_num_active_class, _num_current_bit);
    for (int i = 0; i < _num_active_class; ++i)
        for (int k = 0; k < _num_current_bit; ++k)
            _code_book(i, k) = _coding(i, k);
    FromCodingBook2DecodingBook();
}

void PbtMEcoc::GetAllCode4Bitl(VectorZo<unsigned char>& code, int bit)
{
    code.SetRowVector(_num_active_class);
    // Active class i takes the bit from code-book row _ids(i); train labels the samples with this
    // column.
    for (int i = 0; i < _num_active_class; ++i)
        code(i) = _code_book(_ids(i), bit);
}

void PbtMEcoc::InitializeIds()
{
    _ids.SetRowVector(_num_active_class);
    for (int i = 0; i < _num_active_class; ++i)
        _ids(i) = i;
}

void PbtMEcoc::RandommizeIds()
{
    const int n = _num_active_class;
    std::vector<int> all(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        all[static_cast<size_t>(i)] = i;
    VectorZo<double> weights(n, 1.0 / n);
    std::vector<int> order;
    PbtMSampleSet::sampleWithoutReplace(order, all, weights, n);
    _ids.SetRowVector(n);
    for (int i = 0; i < static_cast<int>(order.size()); ++i)
        _ids(order[static_cast<size_t>(i)]) = i;
}

// ---- coding schemes ----

void PbtMEcoc::BalancedGroupSplit(RF_uniform& coin)
{
    const int n = _num_active_class;
    VectorZo<int> groups;
    // Adds one bit that splits every group of classes sharing a word. Within a group of two or
    // more, members before the half, in class order, get 0 and the rest get 1: a group of 5 gives
    // 0, 0, 1, 1, 1. A class alone in its group gets a coin toss.
    CurrentCodeGroup(groups);
    std::vector<int> size(static_cast<size_t>(n), 0), seen(static_cast<size_t>(n), 0);
    for (int p = 0; p < n; ++p)
        ++size[static_cast<size_t>(groups(p))];
    VectorZo<unsigned char> code(n, 0);
    bool varied = false;
    do {
        for (int p = 0; p < n; ++p) {
            const size_t g = static_cast<size_t>(groups(p));
            if (size[g] < 2)
                code(p) =
                    static_cast<unsigned char>(static_cast<int>(coin.Sampling()) == 1 ? 1 : 0);
            else
                code(p) = seen[g] >= size[g] / 2 ? 1 : 0;
            ++seen[g];
        }
        varied = false;
        for (int p = 1; p < n; ++p)
            varied = varied || code(p) != code(p - 1);
    } while (!varied && n >= 2);
    NewCodingBit();
    SetCodingBit(code);
}

bool PbtMEcoc::ReadCodeFile(int numBits)
{
    std::string why;
    // Reads numBits lines of n values, each 0 or 1, one line per coding bit in class order, the
    // layout WriteCodeFile writes. A missing or bad value, or two classes with equal words, ends
    // the process, so it can only return true.
    FILE* file = safefiles::OpenRegularFileForReading(kCodeFile, why);
    if (file == nullptr)
        FatalCode(std::string("cannot open the code file ") + kCodeFile);
    const int n = _num_active_class;
    VectorZo<unsigned char> code(n, 0);
    for (int b = 0; b < numBits; ++b) {
        for (int q = 0; q < n; ++q) {
            int value;
            if (std::fscanf(file, "%d ", &value) != 1 || (value != 0 && value != 1)) {
                std::fclose(file);
                FatalCode(
                    PbtFormat("%s: bit %d of row %d is missing or not 0 or 1", kCodeFile, b, q));
            }
            code(q) = static_cast<unsigned char>(value);
        }
        NewCodingBit();
        SetCodingBit(code);
    }
    std::fclose(file);
    for (int a = 0; a < n; ++a)
        for (int i = a + 1; i < n; ++i)
            if (HammingDistBetween(a, i) == 0)
                FatalCode(PbtFormat("%s: rows %d and %d have the same code word", kCodeFile, a, i));
    return true;
}

bool PbtMEcoc::WriteCodeFile(int numBits)
{
    std::string text;
    for (int r = 0; r < numBits; ++r) {
        for (int q = 0; q < _num_active_class; ++q)
            text += std::to_string(static_cast<int>(_coding(q, r))) + " ";
        text += "\n";
    }
    return WriteFileBytes(kCodeFile, text);
}

bool PbtMEcoc::StartCode(int bits, bool readCodeFile)
{
    // Each scheme resets its bits and checks the length here. The result is true only when the
    // code came from the file, which tells the caller to skip generating one.
    ClearAllCodingBit();
    if (bits < 1 || bits > kMaxCodingBits)
        FatalCode(PbtFormat("code length %d outside 1..%d", bits, kMaxCodingBits));
    if (!readCodeFile)
        return false;
    ReadCodeFile(bits);
    CreateCodeBook();
    return true;
}

int PbtMEcoc::GenerateCodingScheme(PbtMSampleSet& ms, PbtClassifierParams& baseParams)
{
    // The params must really be PbtAdaBoostParams; static_cast does not check this.
    PbtAdaBoostParams& params = static_cast<PbtAdaBoostParams&>(baseParams);
    const int bits = params.codeLength;
    RF_uniform coin;
    if (StartCode(bits, params.readCodeFile))
        return bits;
    // Features, priors and per-class histograms are prepared for the partition search and released
    // after the loop, whichever way it ends.
    ms.calculateAllFeatures();
    VectorZo<double> prior;
    ms.getPrior(prior);
    ms.PrepareClassFeatureHistogram(prior);
    const int activeBits = CeilLog2(_num_active_class);
    const int classBits = CeilLog2(_num_class);
    // Example: 4 active classes (2 bits) of 10 (4 bits) with codeLength 10 give 2 + 6 + 1 = 9 <
    // 10, so the budget is 9.
    const int budget =
        activeBits + (bits - classBits) + 1 < bits ? activeBits + (bits - classBits) + 1 : bits;

    int result = bits;
    int q = 0;
    bool stopped = false;
    for (; q < budget; ++q) {
        NewCodingBit();
        double bestCriterion = 0;
        VectorZo<unsigned char> best, candidate;
        for (int k = 0; k < ms.NumFeatures(); ++k) {
            double criterion, below, above;
            ms.BestPartitionOnFeature(k, criterion, below, above, this, &candidate);
            // Keeps the lowest criterion; k = 0 seeds the search.
            if (k == 0 || criterion < bestCriterion) {
                bestCriterion = criterion;
                best = candidate;
            }
        }
        SetCodingBit(best);
        VectorZo<int> groups;
        CurrentCodeGroup(groups);
        std::vector<int> size(static_cast<size_t>(_num_active_class), 0);
        int largest = 0;
        for (int p = 0; p < groups.size(); ++p)
            largest = std::max(largest, ++size[static_cast<size_t>(groups(p))]);
        // Stops when the criterion exceeds 5000, or when the bits left after this one, budget - q
        // - 1, are fewer than log2 of the largest group still sharing a word. Example: budget 9, q
        // 6, largest group 8: log2 8 = 3 > 2, so it stops.
        if (bestCriterion > 5000 ||
            std::log(static_cast<double>(largest)) / std::log(2.0) > budget - q - 1) {
            stopped = true;
            break;
        }
    }
    if (stopped) {
        // The rejected bit is dropped, and the remaining budget - q bits come from balanced
        // splits. result is then the count of data-driven bits; a loop that runs to the end leaves
        // result at codeLength, not at the budget.
        RemoveLastCodingBit();
        result = q;
        coin.Set(0, 1, 1);
        coin.PrepareMultiSampling(false);
        for (int r = q; r < budget; ++r)
            BalancedGroupSplit(coin);
    }
    ms.ClearHistograms();
    ms.freeAllFeatures();
    CreateCodeBook();
    return result;
}

void PbtMEcoc::GenerateRandomCodingScheme(PbtMSampleSet&, PbtClassifierParams& baseParams)
{
    PbtAdaBoostParams& params = static_cast<PbtAdaBoostParams&>(baseParams);
    const int bits = params.codeLength;
    if (StartCode(bits, params.readCodeFile))
        return;
    RF_uniform coin;
    coin.Set(0, 1, 1);
    coin.PrepareMultiSampling(false);
    const int budget =
        CeilLog2(_num_active_class) + 2 < bits ? CeilLog2(_num_active_class) + 2 : bits;
    for (int r = 0; r < budget; ++r)
        BalancedGroupSplit(coin);
    std::printf("_num_current_bit = %d\n", _num_current_bit);
    // Saves the code so a later run with readCodeFile can reuse it.
    WriteCodeFile(budget);
    CreateCodeBook();
}

void PbtMEcoc::GenerateFixedCodingScheme()
{
    ClearAllCodingBit();
    if (_num_active_class > kFixedClasses)
        FatalCode(
            PbtFormat("the fixed code holds %d classes, not %d", kFixedClasses, _num_active_class));
    VectorZo<unsigned char> code(_num_active_class, 0);
    for (int i = 0; i < kFixedBits; ++i) {
        for (int j = 0; j < _num_active_class; ++j)
            code(j) = static_cast<unsigned char>(fixedCode[i + kFixedBits * j]);
        NewCodingBit();
        SetCodingBit(code);
    }
    CreateCodeBook();
}

void PbtMEcoc::GenerateOneVsAllCodingScheme()
{
    ClearAllCodingBit();
    if (_num_active_class > kMaxCodingBits)
        FatalCode(PbtFormat("one-versus-all needs %d coding bits, more than %d", _num_active_class,
                            kMaxCodingBits));
    // One bit per class, set only for that class, so the code is as wide as the class count.
    for (int i = 0; i < _num_active_class; ++i) {
        VectorZo<unsigned char> code(_num_active_class, 0);
        code(i) = 1;
        NewCodingBit();
        SetCodingBit(code);
    }
    CreateCodeBook();
}

void PbtMEcoc::TrainDecideCoding(PbtMSampleSet& ms, PbtSampleSet&, PbtClassifierParams& baseParams)
{
    PbtAdaBoostParams& params = static_cast<PbtAdaBoostParams&>(baseParams);
    free();
    _num_active_class = ms.NumActiveClass();
    _num_class = ms.NumClass();
    // Every column starts at 0, so a bit a scheme leaves unset reads as 0.
    _coding.SetDimension(_num_active_class, kMaxCodingBits);
    _coding.InitValue(0);
    // Identity mapping; only the random scheme permutes it.
    InitializeIds();
    switch (params.codingMode) {
    case 1: {
        const int r = GenerateCodingScheme(ms, params);
        PbtLogf(params.logFile, "\nData-Driven(%d)\n", r);
        break;
    }
    case 0:
        RandommizeIds();
        GenerateRandomCodingScheme(ms, params);
        PbtLogf(params.logFile, "\nRandom\n");
        break;
    case 2:
        GenerateFixedCodingScheme();
        PbtLogf(params.logFile, "\nFixed\n");
        break;
    case 3:
        GenerateOneVsAllCodingScheme();
        PbtLogf(params.logFile, "\nOneVsAll\n");
        break;
    default: FatalCode(PbtFormat("unknown coding mode %d", params.codingMode));
    }
    for (int i = 0; i < _num_active_class; ++i) {
        // Each active class is logged with the code-book row it reads through _ids.
        PbtLogf(params.logFile, "%3d  ", ms.IdClass(i));
        for (int j = 0; j < _num_current_bit; ++j)
            PbtLogf(params.logFile, "%3d ", _code_book(_ids(i), j));
        PbtLogf(params.logFile, "\n");
    }
}

double PbtMEcoc::train(PbtMSampleSet& ms, PbtSampleSet& ss, PbtClassifierParams& params,
                       int numToTrain)
{
    TrainDecideCoding(ms, ss, params);
    // Classifiers are appended in bit order, so _bit_classifiers[b] decides bit b at
    // classification.
    for (int b = 0; b < _num_current_bit; ++b) {
        VectorZo<unsigned char> code;
        GetAllCode4Bitl(code, b);
        ms.SetPseudoPosNegAccordingCodingBit(code);
        ms.FromMClassTo2Class(ss, numToTrain, numToTrain);
        if (ms.GetSamplePointer() != nullptr)
            ss.SetSample(*ms.GetSamplePointer());
        ss.setPrior(0.5f);
        auto bit = std::make_unique<PbtAdaBoost>();
        bit->train(ss, params);
        AppendOwned(_bit_classifiers, std::move(bit));
    }
    // Always returns 0.
    return 0;
}

// ---- classification ----

float PbtMEcoc::classify(PbtSample&)
{
    // Only the vector form of classify gives a result.
    assert(false);
    return 0.0f;
}

void PbtMEcoc::BitProbabilities(PbtSample& sample, VectorZo<double>& probs)
{
    probs.SetRowVector(_num_current_bit);
    probs.InitValue(0.0);
    // Bits with no classifier keep 0; each output passes through float.
    for (size_t b = 0; b < _bit_classifiers.size() && static_cast<int>(b) < _num_current_bit; ++b)
        probs(static_cast<int>(b)) = static_cast<float>(_bit_classifiers[b]->classify(sample));
}

namespace {

// Visits the coding bits of a code word from the last (its least significant bit) to the
// first, handing each bit's probability and value to `visit`.
template <class Visit>
void ForEachCodeBit(int32_t word, const VectorZo<double>& probs, Visit visit)
{
    for (int b = probs.size() - 1; b >= 0; --b) {
        // Example: word 2 over three bits visits bit 2 as 0, bit 1 as 1 and bit 0 as 0.
        visit(probs.Data(b), (word & 1) != 0);
        word >>= 1;
    }
}

// Probability of a word: the product of its bits' probabilities.
double ProductScore(int32_t word, const VectorZo<double>& probs)
{
    double product = 1;
    // Example: outputs 0.9, 0.2 and word 2 (bits 1, 0) give 0.9 × 0.8 = 0.72.
    ForEachCodeBit(word, probs, [&](double p, bool one) { product *= one ? p : 1 - p; });
    return product;
}

// Minus the number of bits whose decision disagrees with the word.
double HammingScore(int32_t word, const VectorZo<double>& probs)
{
    double disagree = 0;
    ForEachCodeBit(word, probs, [&](double p, bool one) {
        const double t = one ? 1 : -1;
        const double v = p >= 0.5 ? 1 : -1;
        // t·v is 1 on agreement and -1 otherwise, so each bit adds 0 or 1. Example: outputs 0.9,
        // 0.2 against word 1 (bits 0, 1) disagree twice, for a score of -2.
        disagree += (1 - t * v) / 2;
    });
    return -disagree;
}

// Minus the exponential loss of the bits' margins against the word.
double LossScore(int32_t word, const VectorZo<double>& probs)
{
    double loss = 0;
    ForEachCodeBit(word, probs, [&](double p, bool one) {
        const double t = one ? 1 : -1;
        // The margin 2p - 1 lies in -1..1; p = 0.9 on a 1 bit adds exp(-0.8) ≈ 0.45, on a 0 bit
        // exp(0.8) ≈ 2.23.
        loss += std::exp(-t * (2 * p - 1));
    });
    return -loss;
}

// out(k) = score of decoding entry k.
void ScoreEntries(const std::vector<int32_t>& codes, const VectorZo<double>& probs,
                  VectorZo<double>& out, double (*score)(int32_t, const VectorZo<double>&))
{
    // One score per decoding entry, in entry order.
    out.SetRowVector(static_cast<int>(codes.size()));
    for (int k = 0; k < out.size(); ++k)
        out(k) = score(codes[static_cast<size_t>(k)], probs);
}

}  // namespace

int PbtMEcoc::classifyProb(PbtSample& sample, VectorZo<double>& out)
{
    VectorZo<double> probs;
    BitProbabilities(sample, probs);
    FromProbCodeToProbDecoded(probs, out);
    // The index returned is a decoding entry, not an active class; classify maps entries to
    // classes through _ids.
    return out.GetIndex4Max();
}

int PbtMEcoc::classifyHamming(PbtSample& sample, VectorZo<double>& out)
{
    VectorZo<double> probs;
    BitProbabilities(sample, probs);
    ScoreEntries(_decode_codes, probs, out, HammingScore);
    return out.GetIndex4Max();
}

int PbtMEcoc::classifyLoss(PbtSample& sample, VectorZo<double>& out)
{
    VectorZo<double> probs;
    BitProbabilities(sample, probs);
    ScoreEntries(_decode_codes, probs, out, LossScore);
    return out.GetIndex4Max();
}

void PbtMEcoc::FromProbCodeToProbDecoded(const VectorZo<double>& bitProbs, VectorZo<double>& out)
{
    ScoreEntries(_decode_codes, bitProbs, out, ProductScore);
    // Only product decoding is normalized; Hamming and loss scores stay raw and at most 0.
    out.NormalizeToOne();
}

void PbtMEcoc::classify(PbtSample& sample, VectorZo<double>& out)
{
    VectorZo<double> decoded;
    // Methods 0 and 1 both decode by product; any other value leaves decoded empty, so out comes
    // back empty.
    switch (_decode_method) {
    case 0:
    case 1: classifyProb(sample, decoded); break;
    case 2: classifyHamming(sample, decoded); break;
    case 3: classifyLoss(sample, decoded); break;
    default: break;
    }
    out.SetRowVector(decoded.size());
    // Active class i reads the entry of its code-book row; a row without an entry gives 0.
    for (int i = 0; i < out.size(); ++i) {
        const int row = i < _ids.size() ? _ids(i) : -1;
        out(i) = row >= 0 && row < decoded.size() ? decoded(row) : 0.0;
    }
}

double PbtMEcoc::test(PbtMSampleSet& ms, VectorZo<double>& err)
{
    // Error is measured over the _num_active_class active classes.
    return TestPerActiveClass(ms, _num_active_class, err);
}

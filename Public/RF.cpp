/*
 * Implements RF, a distribution over evenly spaced bins: bin i stands for x1 + i*delta, and
 * NumBins bins are in use. Set or Read lays out the bins, SetOneBin and AddOneBin fill them, and
 * normalize scales them to sum to 1. Sampling and InverseCdf read a table that
 * PrepareMultiSampling builds from the current bins, and cdf2 and InverseCdf also read SetCdf2's
 * running sums; both must be rebuilt after the bins change. Read and Save use a text layout, the
 * stream operators a binary record.
 */
#include "Public/RF.h"

#include "Public/ByteOrder.h"
#include "Public/InputFile.h"
#include "Public/OutputFiles.h"
#include "Public/RecordFault.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace {

// Truncation toward zero; NaN and values outside the int range give INT32_MIN.
int TruncateToInt(double x)
{
    return ElementFromDouble<int32_t>(x);
}

constexpr int kRecordTailSize = 20;  // int32 count, float64 x1, float64 delta

template <class T>
void SetFromVector(RF& rf, VectorZo<T>& v)
{
    const int n = v.size();
    // One bin per element at x = 0, 1, ..., n-1 with step 1, so element i lands in bin i; the
    // table is then built so Sampling works at once.
    rf.Set(0.0, static_cast<double>(n - 1), 1.0);
    for (int i = 0; i < n; ++i)
        rf.SetOneBin(static_cast<double>(i), static_cast<double>(v(i)));
    rf.PrepareMultiSampling(false);
}

}  // namespace

RF::RF()
    : bins(), count(0), x1(0.0), delta(1.0), cumulative(), samplingTable(), tableStep(1.0), rand()
{}

RF::RF(const RF& o)
    : bins(o.bins),
      count(o.count),
      x1(o.x1),
      delta(o.delta),
      cumulative(o.cumulative),
      samplingTable(o.samplingTable),
      tableStep(o.tableStep),
      rand(o.rand)
{}

// The cumulative vector is derived data of SetCdf2 and stays as it was.
RF& RF::operator=(const RF& o)
{
    if (this == &o)
        return *this;
    bins = o.bins;
    count = o.count;
    x1 = o.x1;
    delta = o.delta;
    samplingTable = o.samplingTable;
    tableStep = o.tableStep;
    rand = o.rand;
    return *this;
}

RF::~RF()
{
    count = 0;
    x1 = 0.0;
    delta = 1.0;
    tableStep = 1.0;
}

int RF::NumBins() const
{
    // The smaller of count and the stored length, never below 0, so a count out of step with the
    // bins never indexes past them.
    return std::max(0, std::min<int>(count, bins.size()));
}

void RF::Set(double first, double x2, double step)
{
    x1 = first;
    delta = step;
    assert(x1<=x2);  // its text is one of the program's messages
    // Bins from first to x2 inclusive, rounded to whole steps: Set(0, 10, 2.5) gives floor(10/2.5
    // + 0.5) + 1 = 5 bins at 0, 2.5, 5, 7.5 and 10.
    count = (first == x2) ? 1 : TruncateToInt(std::floor((x2 - first) / step + 0.5) + 1.0);
    assert(count>0);
    bins.SetRowVector(count);
    bins.InitValue(0.0);
}

void RF::Set(VectorZo<float>& v)
{
    SetFromVector(*this, v);
}

void RF::Set(VectorZo<int32_t>& v)
{
    SetFromVector(*this, v);
}

void RF::SetConservative(double first, double last, int n)
{
    const double s = (last - first) / static_cast<float>(n);
    if (s != 0.0)
        Set(first - s, last + s, (last - first) / (n + 2));
    else
        Set(first, last, 1.0);
}

void RF::SetOneBin(double x, double value)
{
    const int i = GetIndex(x);
    if (i >= 0 && i < NumBins())
        bins(i) = value;
}

void RF::AddOneBin(double x, double value)
{
    const int i = GetIndex(x);
    if (i >= 0 && i < NumBins())
        bins(i) += value;
}

int RF::GetIndex(double x) const
{
    // Nearest bin centre: with x1 = 0 and delta = 2.5, x = 3.6 gives 1.44 + 0.5, so bin 1, and x =
    // 4.9 gives 2.46, so bin 2.
    return TruncateToInt((x - x1) / delta + 0.5);
}

double RF::pdf(double x)
{
    const int i = GetIndex(x);
    return (i >= 0 && i < NumBins()) ? bins(i) : 0.0;
}

bool RF::InRange(double x)
{
    const int i = GetIndex(x);
    return i >= 0 && i < NumBins();
}

bool RF::IsValid(double x)
{
    return InRange(x);
}

double RF::cdf(double x)
{
    // k is clamped to the last bin, so values past the range give the full sum; a k below 0 runs
    // no loop and gives 0.
    const int k = std::min(GetIndex(x), NumBins() - 1);
    double sum = 0.0;
    for (int i = 0; i <= k; ++i)
        sum += bins(i);
    return sum;
}

double RF::log_pdf(double x)
{
    // Bin by plain truncation, without GetIndex's half step: with x1 = 0 and delta = 2.5, x = 4.9
    // reads bin 1. -1e99 stands for log 0, outside the range or in an empty bin.
    const int k = TruncateToInt((x - x1) / delta);
    if (k >= 0 && k < NumBins() && bins(k) > 0.0)
        return std::log(bins(k));
    return -1e99;
}

double RF::pdf_T(double x, double T)
{
    return std::exp(log_pdf(x) / T);
}

double RF::d1_log_pdf(double x)
{
    const double a = log_pdf(x);
    const double b = log_pdf(x + delta);
    // A forward difference, unless the next bin is outside the range or empty; then a backward
    // one.
    if (b != -1e99)
        return (b - a) / delta;
    return (a - log_pdf(x - delta)) / delta;
}

double RF::GetMean()
{
    double mean = 0.0;
    double position = x1;
    for (int i = 0; i < NumBins(); ++i) {
        mean += position * bins(i);
        position += delta;
    }
    return mean;
}

double RF::EntropyLog2() const
{
    // Base-10 logs divided by log10(2) give bits: two bins of 0.5 give 1.0, and empty bins add
    // nothing.
    double sum = 0.0;
    for (int i = 0; i < NumBins(); ++i) {
        const double p = bins.Data(i);
        if (p > 0.0)
            sum += -p * std::log10(p);
    }
    return sum / std::log10(2.0);
}

bool RF::normalize()
{
    const double s = bins.Sum();
    // A zero, negative or NaN sum leaves the bins untouched.
    if (!(s > 0.0))
        return false;
    for (int i = 0; i < bins.size(); ++i)
        bins(i) = bins(i) / s;
    return true;
}

void RF::InitValue(double v)
{
    bins.InitValue(v);
}

void RF::Smooth(const VectorZo<double>& kernel)
{
    const int m = kernel.size();
    // A column vector is convolved vertically and a row vector (what Set makes) horizontally; the
    // kernel is shaped to match.
    const bool alongColumn = bins.cols() < bins.rows();
    Matrix<double> k(alongColumn ? m : 1, alongColumn ? 1 : m);
    for (int i = 0; i < m; ++i)
        k(i) = kernel.Data(i);
    const Matrix<double> smoothed = alongColumn ? bins.ConvVer(k) : bins.ConvHor(k);
    static_cast<Matrix<double>&>(bins) = smoothed;
    normalize();
}

void RF::SetCdf2()
{
    const int n = NumBins();
    cumulative.SetRowVector(n);
    double sum = 0.0;
    // cumulative(i) holds the weight of bins 0..i, which cdf2 and InverseCdf read.
    for (int i = 0; i < n; ++i) {
        sum += bins(i);
        cumulative(i) = sum;
    }
}

double RF::cdf2(double x)
{
    const int k = std::min(GetIndex(x), NumBins() - 1);
    if (k < 0)
        return 0.0;
    return k < cumulative.size() ? cumulative(k) : 1.0;
}

// Needs PrepareMultiSampling and SetCdf2 on the current bins; 0 where they don't cover p.
double RF::InverseCdf(double p)
{
    const int k = TruncateToInt(p / tableStep);
    if (k < 0 || k >= samplingTable.size())
        return 0.0;
    const int j = samplingTable(k);
    if (j < 0 || j >= NumBins())
        return 0.0;
    double f = 0.0;
    if (bins(j) > 0.0) {
        if (j - 1 >= cumulative.size())
            return 0.0;
        const double c = (j == 0) ? 0.0 : cumulative(j - 1);
        // Linear position inside bin j. With bins {0.25, 0.75}, x1 = 0, delta = 1 and p = 0.625: c
        // = 0.25 and f = 0.375/0.75 - 0.5 = 0, giving 1.0, the centre of bin 1.
        f = (p - c) / bins(j) - 0.5;
    }
    return (j + f) * delta + x1;
}

void RF::PrepareMultiSampling(bool precise)
{
    // Each table entry covers 1/1000 of a bin's even share when precise, otherwise 1/100 (1/10
    // from 10000 bins). Two bins, not precise, give a step of 0.005 and about 201 entries.
    if (precise)
        tableStep = 0.001 / count;
    else
        tableStep = (count < 10000 ? 0.01 : 0.1) / count;
    samplingTable.SetRowVector(TruncateToInt(1.0 / tableStep) + 1);
    samplingTable.InitValue(0);
    normalize();

    const int tableSize = samplingTable.size();
    double sum = 0.0;
    int i = 0;
    for (int j = 0; j < NumBins(); ++j) {
        sum += bins(j);
        // Entry i gets the first bin whose running sum exceeds i*tableStep: bins {0.25, 0.75} with
        // step 0.005 send entries 0-49 to bin 0 and 50-199 to bin 1.
        while (i * tableStep < sum && i < tableSize)
            samplingTable(i++) = j;
    }
    // Entries past the final running sum repeat the last filled bin; when none was filled, the
    // table stays all 0.
    for (int t = i; t > 0 && t < tableSize; ++t)
        samplingTable(t) = samplingTable(i - 1);
}

double RF::Sampling()
{
    const double u = rand.NewRand();
    // An entry outside the table, as with an empty table, gives -1.
    const int k = TruncateToInt(u / tableStep);
    if (k < 0 || k >= samplingTable.size())
        return -1.0;
    return x1 + samplingTable(k) * delta;
}

int RF::WalkToCumulative(double u) const
{
    const int n = NumBins();
    double sum = 0.0;
    int i = 0;
    for (; i < n; ++i) {
        sum += bins.Data(i);
        if (sum >= u)
            break;
    }
    // When rounding leaves the total below u, the last bin is taken.
    return std::min(i, n - 1);
}

double RF::SamplingOnce()
{
    normalize();
    const double r = x1 + WalkToCumulative(rand.NewRand()) * delta;
    // A draw landing in an empty bin is redrawn once; the second draw is returned whatever its bin
    // holds.
    if (pdf(r) != 0.0)
        return r;
    return x1 + WalkToCumulative(rand.NewRand()) * delta;
}

int RF::SamplingIntOnce()
{
    return IntClose(SamplingOnce());
}

void RF::ClearPrepareMulti()
{
    samplingTable.Empty();
}

bool RF::Read(const char* path)
{
    InputFile file(path);
    std::istream& in = file.Stream();
    if (!file.IsOpen())
        return false;
    double newX1 = 0.0, newDelta = 0.0;
    int newCount = 0;
    if (!(in >> newX1 >> newDelta >> newCount) || newCount < 0) {
        std::fprintf(stderr, "RF::Read: %s: malformed header\n", path);
        return false;
    }
    // Each value takes at least one character and one separator.
    const long long fileSize = file.Size();
    // This check runs before count values are allocated: a 10-byte file holds at most 5 values,
    // since 6 * 2 = 12 exceeds 10 + 1.
    if (fileSize < 0 || static_cast<uint64_t>(newCount) * 2 > static_cast<uint64_t>(fileSize) + 1) {
        std::fprintf(stderr, "RF::Read: %s: %d values do not fit in the file\n", path, newCount);
        return false;
    }
    VectorZo<double> values(newCount);
    for (int i = 0; i < newCount; ++i) {
        if (!(in >> values(i))) {
            std::fprintf(stderr, "RF::Read: %s: value %d missing or malformed\n", path, i);
            return false;
        }
    }
    // Nothing changes until every value is read, so a failed read keeps the earlier distribution.
    bins = values;
    count = newCount;
    x1 = newX1;
    delta = newDelta;
    return true;
}

bool RF::Save(const char* path)
{
    if (path == nullptr)
        return false;
    return WriteFileFromStream(path, [this](std::ostream& out) {
        out << x1 << "\n" << delta << "\n" << count << "\n";
        for (int i = 0; i < NumBins(); ++i)
            out << bins(i) << "\n";
        return !out.fail();
    });
}

std::ostream& RF::operator>>(std::ostream& out)
{
    bins >> out;
    // The bins in the matrix's own format, then a 20-byte little-endian tail: count at offset 0,
    // x1 at 4, delta at 12.
    unsigned char tail[kRecordTailSize] = {};
    PutLittleEndian<int32_t>(tail, count);
    PutLittleEndian<double>(tail + 4, x1);
    PutLittleEndian<double>(tail + 12, delta);
    out.write(reinterpret_cast<const char*>(tail), kRecordTailSize);
    return out;
}

bool RF::AllFinite() const
{
    if (!std::isfinite(x1) || !std::isfinite(delta))
        return false;
    for (int i = 0; i < bins.size(); ++i)
        if (!std::isfinite(bins.Data(i)))
            return false;
    return true;
}

std::istream& RF::operator<<(std::istream& in)
{
    VectorZo<double> newBins;
    newBins << in;
    if (!in)
        return in;
    unsigned char tail[kRecordTailSize] = {};
    in.read(reinterpret_cast<char*>(tail), kRecordTailSize);
    if (in.gcount() != kRecordTailSize) {
        in.setstate(std::ios::failbit);
        ReportRecordFault("RF record: truncated");
        return in;
    }
    const int32_t newCount = GetLittleEndian<int32_t>(tail);
    // The count must equal the number of bins read, except that an empty record may carry any
    // count up to 0.
    const bool consistent = newCount == newBins.size() || (newCount <= 0 && newBins.size() == 0);
    if (!consistent) {
        in.setstate(std::ios::failbit);
        ReportRecordFault("RF record: count " + std::to_string(newCount) + " does not match its " +
                          std::to_string(newBins.size()) + " bins");
        return in;
    }
    bins = newBins;
    count = newCount;
    x1 = GetLittleEndian<double>(tail + 4);
    delta = GetLittleEndian<double>(tail + 12);
    return in;
}

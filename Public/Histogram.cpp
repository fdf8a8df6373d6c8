/*
 * Keeps a histogram of equal-width bins starting at x1 with width d, plus the mass that fell below
 * and above that range, and computes sums, distances and moments over it. Set fixes the range and
 * sizes storage through AllocateSpace, which reuses the array when the count is unchanged, so Init
 * must follow to clear old values. SetBin, Normalize, the distance measures and GetStat all read
 * the same bins, count, x1 and d fields. Both readers gather every value before changing a field,
 * so a short input leaves the histogram as it was; Gibbs_B reuses this storage for energy bins.
 */
#include "Public/Histogram.h"

#include "Public/Allocation.h"
#include "Public/ByteOrder.h"

#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {

constexpr size_t kRecordHeaderSize = 44;  // int32 count and five float64
// Doubles per read, so the chunk buffer never exceeds 65536 * 8 bytes, 512 KiB.
constexpr size_t kReadChunk = 65536;

int TruncateToInt(double x)
{
    return ElementFromDouble<int32_t>(x);
}

// Reads n little-endian doubles in chunks, so a damaged count costs no more memory than
// the file holds; false when the file ends first.
bool ReadDoublesLE(FILE& file, int n, std::vector<double>& out)
{
    out.clear();
    std::vector<unsigned char> chunk;
    size_t left = static_cast<size_t>(n);
    while (left > 0) {
        const size_t take = left < kReadChunk ? left : kReadChunk;
        chunk.resize(take * 8);
        if (std::fread(chunk.data(), 8, take, &file) != take)
            return false;
        for (size_t i = 0; i < take; ++i)
            out.push_back(GetLittleEndian<double>(chunk.data() + 8 * i));
        left -= take;
    }
    return true;
}

}  // namespace

void MCMC_Histogram::AllocateSpace(int n)
{
    // An unchanged count keeps the existing values rather than zeroing them; a non-positive n
    // keeps both the old array and count.
    if (n == count || n <= 0)
        return;
    // Storage and count are cleared before the new request, so the object never holds a pointer to
    // the freed array while allocating.
    delete[] bins;
    bins = nullptr;
    count = 0;
    bins = allocation::NewZeroedArray<double>(n);
    count = n;
}

void MCMC_Histogram::Free()
{
    delete[] bins;
    bins = nullptr;
    count = 0;
    // excludeOutside keeps its value; only storage and the numeric fields are reset.
    x1 = d = below = above = mean = 0.0;
}

void MCMC_Histogram::Set(double first, double x2, double step)
{
    x1 = first;
    d = step;
    assert(x1<=x2);  // its text is one of the program's messages
    // Example: first 0, x2 1 and step 0.25 give floor(4) + 1 = 5 bins with lower edges 0, 0.25,
    // ..., 1, so x2 itself gets a bin.
    const int count_temp = TruncateToInt(std::floor((x2 - first) / step) + 1);
    assert(count_temp>0);
    AllocateSpace(count_temp);
    // Needed even when AllocateSpace kept a same-sized array, whose old values would otherwise
    // survive.
    Init(0.0);
}

void MCMC_Histogram::Init(double v)
{
    for (int i = 0; i < count; ++i)
        bins[i] = v;
    below = 0.0;
    above = 0.0;
}

MCMC_Histogram& MCMC_Histogram::operator=(const MCMC_Histogram& a)
{
    if (this == &a)
        return *this;
    AllocateSpace(a.count);
    if (a.count > 0)
        std::memcpy(bins, a.bins, sizeof(double) * a.count);
    x1 = a.x1;
    d = a.d;
    mean = a.mean;
    excludeOutside = a.excludeOutside;
    below = a.below;
    above = a.above;
    return *this;
}

int MCMC_Histogram::GetIndex(double x)
{
    // Lower-edge indexing: with x1 0 and d 0.25, x = 0.6 gives floor(2.4) = 2; values below x1
    // give negative indices, which the caller must range-check.
    return TruncateToInt(std::floor((x - x1) / d));
}

double MCMC_Histogram::GetValueIndex(int i)
{
    return x1 + i * d;
}

// The side is decided on the unconverted index, so values far beyond the int range still
// count as above or below (NaN as below).
void MCMC_Histogram::SetBin(double x, double v)
{
    // With x1 0, d 0.25 and 5 bins, x = 1.3 gives t = 5, equal to count, so v goes to above.
    const double t = std::floor((x - x1) / d);
    if (t >= 0.0 && t < count)
        bins[static_cast<int>(t)] = v;
    else if (!excludeOutside) {
        if (t >= count)
            above = v;
        else
            below = v;
    }
}

void MCMC_Histogram::Normalize()
{
    double s = 0.0;
    for (int i = 0; i < count; ++i)
        s += bins[i];
    // Example: bins {1, 3}, below 0 and above 4 give s = 8, then bins {0.125, 0.375} and above
    // 0.5, so bins and outside mass together sum to 1.
    if (!excludeOutside)
        s += below + above;
    // Written as !(s > 0) so a zero, negative or NaN total leaves every value unchanged.
    if (!(s > 0.0))
        return;
    for (int i = 0; i < count; ++i)
        bins[i] /= s;
    if (!excludeOutside) {
        below /= s;
        above /= s;
    }
}

MCMC_Histogram& MCMC_Histogram::operator+(MCMC_Histogram& a)
{
    // Returns *this, so a + b changes a itself; the outside masses are summed along with the bins.
    assert(count==a.count);
    assert(d==a.d);
    for (int i = 0; i < count; ++i)
        bins[i] += a.bins[i];
    below += a.below;
    above += a.above;
    return *this;
}

double MCMC_Histogram::operator*(MCMC_Histogram& a)
{
    assert(count==a.count);
    assert(d==a.d);
    double sum = 0.0;
    for (int i = 0; i < count; ++i)
        sum += bins[i] * a.bins[i];
    // The outside masses take part in the dot product like two extra bins.
    sum += below * a.below;
    sum += above * a.above;
    return sum;
}

VectorZo<double> MCMC_Histogram::BinDifference(MCMC_Histogram& a)
{
    assert(count==a.count);
    VectorZo<double> diff(count);
    for (int i = 0; i < count; ++i)
        diff(i) = bins[i] - a.bins[i];
    return diff;
}

double MCMC_Histogram::Entropy()
{
    double sum = 0.0;
    for (int i = 0; i < count; ++i)
        if (bins[i] > 0.0)
            sum += -bins[i] * std::log(bins[i]);
    return sum;
}

double MCMC_Histogram::DistTV(MCMC_Histogram& a)
{
    assert(count==a.count);
    double sum = 0.0;
    // Plain sum of absolute differences, not halved; outside masses are left out.
    for (int i = 0; i < count; ++i)
        sum += std::fabs(bins[i] - a.bins[i]);
    return sum;
}

double MCMC_Histogram::DistKL(MCMC_Histogram& a)
{
    assert(count==a.count);
    double sum = 0.0;
    for (int i = 0; i < count; ++i) {
        // Both sides are floored at 1e-7 so an empty bin never yields log of zero or a division by
        // zero.
        const double p = bins[i] > 1e-7 ? bins[i] : 1e-7;
        const double q = a.bins[i] > 1e-7 ? a.bins[i] : 1e-7;
        sum += p * std::log(p / q);
    }
    return std::fabs(sum);
}

double MCMC_Histogram::ComputeMean()
{
    mean = 0.0;
    // Weights are bin indices, so the result is an expected index only when the bins sum to 1; it
    // is kept in mean, which the byte record writes.
    for (int i = 0; i < count; ++i)
        mean += i * bins[i];
    return mean;
}

double MCMC_Histogram::DistToGaussian()
{
    ComputeMean();
    double v = 0.0;
    // Variance about the index mean, also in index units.
    for (int i = 0; i < count; ++i)
        v += (mean - i) * (mean - i) * bins[i];
    const double sd = std::sqrt(v);
    std::vector<double> g(count > 0 ? count : 0);
    double gSum = 0.0;
    for (int i = 0; i < count; ++i) {
        const double t = (mean - i) / sd;
        g[i] = std::exp(-0.5 * (t * t)) / (sd * 2.5066282746310002);
        gSum += g[i];
    }
    // Rescaled to sum 1 so the sampled curve is compared on the same scale as normalized bins.
    if (gSum > 0.0)
        for (double& gi : g)
            gi /= gSum;
    double dist = 0.0;
    for (int i = 0; i < count; ++i)
        dist += std::fabs(g[i] - bins[i]);
    return dist;
}

double MCMC_Histogram::GetStat(short k)
{
    double m = 0.0;
    // Each bin stands at its lower edge x1 + i * d; m is the true mean only when the bins sum to
    // 1.
    for (int i = 0; i < count; ++i)
        m += bins[i] * (x1 + i * d);
    if (k == 1)
        return m;
    double s = 0.0;
    for (int i = 0; i < count; ++i)
        s += bins[i] * IntegerPower((x1 + i * d) - m, k);
    // The root is taken of the magnitude and the sign put back, so odd k can give a negative
    // result; for k = 2 a central moment of 4 gives 2.
    return Sign(s) * std::pow(std::fabs(s), 1.0 / k);
}

int MCMC_Histogram::TotalCodingBits()
{
    // Eight plus two per bin: 5 bins give 18.
    return count <= 0 ? 8 : 8 + 2 * count;
}

FILE& MCMC_Histogram::operator>>(FILE& file)
{
    unsigned char header[kRecordHeaderSize] = {};
    // Offsets: count at 0, then x1, d, mean, below and above at 4, 12, 20, 28 and 36.
    PutLittleEndian<int32_t>(header, count);
    PutLittleEndian<double>(header + 4, x1);
    PutLittleEndian<double>(header + 12, d);
    PutLittleEndian<double>(header + 20, mean);
    PutLittleEndian<double>(header + 28, below);
    PutLittleEndian<double>(header + 36, above);
    bool written = std::fwrite(header, 1, kRecordHeaderSize, &file) == kRecordHeaderSize;
    // The body follows only a complete header, and only when there are bins; a non-positive count
    // writes the header alone.
    if (written && count > 0) {
        std::vector<unsigned char> body(static_cast<size_t>(count) * 8);
        for (int i = 0; i < count; ++i)
            PutLittleEndian<double>(body.data() + 8 * static_cast<size_t>(i), bins[i]);
        written = std::fwrite(body.data(), 1, body.size(), &file) == body.size();
    }
    if (!written)
        std::fprintf(stderr, "MCMC_Histogram: writing the record failed\n");
    return file;
}

// A count of 0 or less keeps the old bins.
FILE& MCMC_Histogram::operator<<(FILE& file)
{
    unsigned char header[kRecordHeaderSize];
    if (std::fread(header, 1, kRecordHeaderSize, &file) != kRecordHeaderSize) {
        std::fprintf(stderr, "MCMC_Histogram: record header truncated\n");
        return file;
    }
    const int newCount = GetLittleEndian<int32_t>(header);
    std::vector<double> values;
    // All bins are read into values before any field changes, so a truncated body costs nothing
    // but the message.
    if (newCount > 0 && !ReadDoublesLE(file, newCount, values)) {
        std::fprintf(stderr, "MCMC_Histogram: record of %d bins truncated\n", newCount);
        return file;
    }
    AllocateSpace(newCount);
    x1 = GetLittleEndian<double>(header + 4);
    d = GetLittleEndian<double>(header + 12);
    mean = GetLittleEndian<double>(header + 20);
    below = GetLittleEndian<double>(header + 28);
    above = GetLittleEndian<double>(header + 36);
    for (int i = 0; i < newCount; ++i)
        bins[i] = values[static_cast<size_t>(i)];
    return file;
}

bool MCMC_Histogram::WriteToTxtFile(FILE& file)
{
    bool ok = std::fprintf(&file, "%d\n", count) > 0;
    // Only x1, d, below and above follow the count; mean and excludeOutside are not written.
    for (double v : {x1, d, below, above})
        ok = ok && std::fprintf(&file, "%.14lf\n", v) > 0;
    for (int i = 0; ok && i < count; ++i)
        ok = std::fprintf(&file, "%.14lf\n", bins[i]) > 0;
    if (!ok)
        std::fprintf(stderr, "MCMC_Histogram: writing the text layout failed\n");
    return ok;
}

bool MCMC_Histogram::ReadFromTxtFile(FILE& file)
{
    int newCount = 0;
    double values[4];
    bool ok = std::fscanf(&file, "%d", &newCount) == 1;
    for (double& v : values)
        ok = ok && std::fscanf(&file, "%lf", &v) == 1;
    // Values are gathered first so that a short file costs no more than it holds.
    std::vector<double> newBins;
    // A non-positive count reads no bins; AllocateSpace then keeps the old array while x1, d,
    // below and above are replaced.
    for (int i = 0; ok && i < newCount; ++i) {
        double v;
        ok = std::fscanf(&file, "%lf", &v) == 1;
        newBins.push_back(v);
    }
    if (!ok) {
        std::fprintf(stderr, "MCMC_Histogram: text layout truncated or malformed\n");
        return false;
    }
    x1 = values[0];
    d = values[1];
    below = values[2];
    above = values[3];
    AllocateSpace(newCount);
    for (int i = 0; i < newCount; ++i)
        bins[i] = newBins[static_cast<size_t>(i)];
    return true;
}

double Gibbs_B::Projection(MCMC_Histogram& hist)
{
    // Sum of products over the bins only; outside masses do not take part, unlike operator*.
    assert(count==hist.count);
    assert(d==hist.d);
    double sum = 0.0;
    for (int i = 0; i < count; ++i)
        sum += hist.bins[i] * bins[i];
    return sum;
}

double Gibbs_B::ComputeZ()
{
    double z = 0.0;
    double weighted = 0.0;
    for (int i = 0; i < count; ++i) {
        // z sums exp(-bin) over every bin, each bin read as an energy.
        z += std::exp(-bins[i]);
        weighted += i * bins[i];
    }
    // mean is set in value units: x1 plus d times the index-weighted sum of the bins.
    mean = x1 + d * weighted;
    return z;
}

/*
 * Learns a response over the bins of a class histogram: the class pdf minus the rest pdf at each
 * bin, scaled so that the largest magnitude is 1. h and h_index read that response back. The
 * record holds two 16-bit class numbers and then the response. load changes the object only once
 * the whole record has been read and every bin is finite.
 */
#include "pbt/PbtMfFuncion.h"

#include <algorithm>
#include <cmath>
#include <istream>
#include <ostream>
#include <vector>

#include "pbt/PbtRecord.h"

// Leaves the training pointers, the sample count and the bin indices of this object as they were.
PbtMfFuncion& PbtMfFuncion::operator=(const PbtMfFuncion& other)
{
    if (this != &other) {
        _activeClass = other._activeClass;
        _classId = other._classId;
        _response = other._response;
    }
    return *this;
}

void PbtMfFuncion::Learn(const RF& a, const RF& b)
{
    // The response takes a's bins and starts at zero.
    _response = a;
    _response.InitValue(0.0);
    // Bin lookups of copies: the distributions answer them only through non-const calls.
    RF classHist = a;
    RF restHist = b;
    const int bins = a.GetCount();
    std::vector<double> difference(static_cast<size_t>(bins > 0 ? bins : 0));
    double largest = 0;
    for (int i = 0; i < bins; ++i) {
        const double x = a.GetValue(i);
        difference[static_cast<size_t>(i)] = classHist.pdf(x) - restHist.pdf(x);
        largest = std::max(largest, std::fabs(difference[static_cast<size_t>(i)]));
    }
    for (int i = 0; i < bins; ++i) {
        const double d = difference[static_cast<size_t>(i)];
        // Example: differences 0.2 and -0.4 give 0.5 and -1. When every difference is within 1e-5
        // of zero, the raw values are kept rather than dividing by a near-zero largest.
        _response.SetOneBin(a.GetValue(i), largest > 1e-5 ? d / largest : d);
    }
}

double PbtMfFuncion::h(double x)
{
    return _response.pdf(x);
}

double PbtMfFuncion::h_index(int bin)
{
    // A bin outside the response gives 0.
    if (bin < 0 || bin >= _response.GetCount())
        return 0.0;
    return _response.pdf(_response.GetValue(bin));
}

void PbtMfFuncion::SetNumSamples(int n)
{
    // One bin index per training sample.
    _numSamples = n;
    _binIndices.SetRowVector(n);
}

void PbtMfFuncion::ClearTrainingData()
{
    // Drops the references to the sample set's data without freeing it.
    _featureValues = nullptr;
    _weights = nullptr;
    _numSamples = 0;
    _binIndices.Empty();
}

void PbtMfFuncion::save(std::ostream& out)
{
    unsigned char head[4];
    pbt_record::PutInt16(head, _activeClass);
    pbt_record::PutInt16(head + 2, _classId);
    out.write(reinterpret_cast<const char*>(head), sizeof head);
    _response >> out;
}

void PbtMfFuncion::load(std::istream& in)
{
    // On any failure the reader records it and returns early, and the object keeps its old state.
    PbtRecordReader reader(in, "PbtMfFuncion");
    unsigned char head[4];
    if (!reader.Bytes(head, sizeof head))
        return;
    RF response;
    response << in;
    if (!reader.Ok())
        return;
    if (!response.AllFinite()) {
        reader.Fail("a response bin or bin edge is not a finite number");
        return;
    }
    _activeClass = pbt_record::GetInt16(head);
    _classId = pbt_record::GetInt16(head + 2);
    _response = response;
}

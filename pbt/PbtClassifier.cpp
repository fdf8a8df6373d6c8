/*
 * Implements the defaults shared by every classifier and the helpers built on the pure virtual
 * classify, save and load. Model files go through saveToFile and loadFromFile, which wrap save and
 * load with file handling and one error line on standard error. The two test overloads and
 * TestPerActiveClass walk a set with its sample iterator, classify each sample and turn counts or
 * weights into rates. They reset the iterator before each walk, so these evaluations can follow
 * one another on the same set.
 */
#include "pbt/PbtClassifier.h"

#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "Public/InputFile.h"
#include "Public/OutputFiles.h"
#include "Public/RecordFault.h"
#include "safefiles/WriteFile.h"
#include "pbt/PbtMSampleSet.h"
#include "pbt/PbtSampleSet.h"

namespace {

// Both enforce methods end here, printing the same line and exiting with status 1.
[[noreturn]] void NotImplemented()
{
    std::fputs("changeToHaveFalseNeg: Not implemented!\n", stderr);
    std::exit(1);
}

// Rate of a count over a total; 0 for an empty total.
float Rate(float count, float total)
{
    return total != 0 ? count / total : 0.0f;
}

}  // namespace

PbtClassifier::~PbtClassifier() = default;

PbtClassifier* PbtClassifier::copyOne()
{
    return nullptr;
}

int PbtClassifier::ClassifierType() const
{
    return 0;
}

float PbtClassifier::train(PbtSampleSet&, PbtClassifierParams&)
{
    return 0.0f;
}

float PbtClassifier::trainMIL(PbtSampleSet&, PbtClassifierParams&, int)
{
    return 0.5f;
}

void PbtClassifier::enforceMaxFalseNeg(PbtSampleSet&, float)
{
    NotImplemented();
}

void PbtClassifier::enforceMaxFalsePos(PbtSampleSet&, float)
{
    NotImplemented();
}

float PbtClassifier::h_intraining(PbtSampleSet&, int, int)
{
    return 1.0f;
}

float PbtClassifier::classify(float)
{
    assert(false);
    return 0.0f;
}

void PbtClassifier::classify(PbtSample& sample, VectorZo<double>& out)
{
    // For example, p = 0.8 gives out = (0.2, 0.8).
    out.SetRowVector(2);
    out(1) = static_cast<float>(classify(sample));
    out(0) = 1 - out(1);
}

float PbtClassifier::h(PbtSample& sample)
{
    // Maps the probability to a signed response: p = 0.8 gives 0.6, and p = 0.5 gives 0.
    return static_cast<float>(2.0 * (static_cast<double>(classify(sample)) - 0.5));
}

const char* PbtClassifier::getDescription()
{
    return "Classifier";
}

int PbtClassifier::saveToFile(const char* path)
{
    if (path == nullptr)
        return 0;
    // The lambda reports success only when the stream has not failed after save, so a partial
    // write is not put in place.
    return WriteFileFromStream(path,
                               [this](std::ostream& out) {
                                   save(out);
                                   return !out.fail();
                               })
               ? 1
               : 0;
}

int PbtClassifier::loadFromFile(const char* path)
{
    if (path == nullptr)
        return 0;
    InputFile file(path);
    if (!file.IsOpen()) {
        std::fprintf(stderr, "loadFromFile: %s %s\n", path, file.Why().c_str());
        return 0;
    }
    return loadFromStream(file.Stream(), path) ? 1 : 0;
}

bool PbtClassifier::loadFromStream(std::istream& in, const char* name)
{
    // The first reason a record gives is reported in the one line that names the file.
    RecordFaultCollector faults;
    load(in);
    if (!in) {
        const std::string& reason = faults.First();
        std::fprintf(stderr, "loadFromFile: %s: not a readable model file%s%s\n", name,
                     reason.empty() ? "" : ": ", reason.c_str());
        return false;
    }
    // A complete record followed by more bytes is still rejected, so a file must hold exactly one
    // record.
    if (in.peek() != std::char_traits<char>::eof()) {
        std::fprintf(stderr, "loadFromFile: %s: bytes after the model record\n", name);
        return false;
    }
    return true;
}

void PbtClassifier::appendToLog(const char* logFile, const char* message)
{
    if (logFile == nullptr) {
        std::fputs(message, stdout);
        return;
    }
    // An empty path prints the failure line with an empty name and drops the message.
    if (logFile[0] == '\0') {
        std::printf("Unable to open logfile: %s\n", logFile);
        return;
    }
    safefiles::AppendToLog(logFile, message);
}

void PbtClassifier::test(PbtSampleSet& set, float& falsePos, float& falseNeg, float& error,
                         bool weighted)
{
    const int nPos = set.getNum(true);
    const int nNeg = set.getNum(false);
    falsePos = 0;
    falseNeg = 0;
    set.resetSampleIterator();
    while (set.hasNextSample()) {
        const bool positive = set.nextSample();
        PbtSample* sample = set.getSample();
        const float p = classify(*sample);
        const float w = weighted ? static_cast<float>(set.getWeight()) : 1.0f;
        // The threshold is 0.5 and exactly 0.5 counts as a positive answer, so a negative sample
        // with p = 0.5 is a false positive.
        if (positive && p < 0.5f)
            falseNeg += w;
        else if (!positive && p >= 0.5f)
            falsePos += w;
    }
    // A weighted error stays a weight sum, while an unweighted error becomes a rate. For example,
    // unweighted, 10 positives and 30 negatives with 2 missed positives and 3 false alarms give
    // falseNeg 0.2, falsePos 0.1 and error 5/40 = 0.125.
    if (weighted) {
        error = falseNeg + falsePos;
        falseNeg = Rate(falseNeg, static_cast<float>(set.getWeights(true).Sum()));
        falsePos = Rate(falsePos, static_cast<float>(set.getWeights(false).Sum()));
    } else {
        error = Rate(falseNeg + falsePos, static_cast<float>(nPos + nNeg));
        falseNeg = Rate(falseNeg, static_cast<float>(nPos));
        falsePos = Rate(falsePos, static_cast<float>(nNeg));
    }
}

void PbtClassifier::test(PbtMSampleSet& set, VectorZo<bool> positiveClasses, float& falsePos,
                         float& falseNeg, float& error, bool weighted)
{
    falsePos = 0;
    falseNeg = 0;
    float posTotal = 0, negTotal = 0;
    int classId, index;
    set.resetSampleIterator();
    while (set.nextSample(classId, index)) {
        PbtSample* sample = set.getSample();
        // Class ids outside the mask count as negative.
        const bool positive =
            classId >= 0 && classId < positiveClasses.size() && positiveClasses(classId);
        const float p = classify(*sample);
        const float w = weighted ? static_cast<float>(set.getWeight()) : 1.0f;
        if (positive) {
            posTotal += w;
            if (p < 0.5f)
                falseNeg += w;
        } else {
            negTotal += w;
            if (p >= 0.5f)
                falsePos += w;
        }
    }
    // The totals come from the iterated samples, so a set with no positives yields falseNeg 0
    // through Rate.
    error = falseNeg + falsePos;
    falseNeg = Rate(falseNeg, posTotal);
    falsePos = Rate(falsePos, negTotal);
}

double PbtClassifier::TestPerActiveClass(PbtMSampleSet& set, int numActive, VectorZo<double>& err)
{
    err.SetRowVector(numActive);
    err.InitValue(0.0);
    VectorZo<double> weight(numActive, 0.0);
    VectorZo<double> out;
    double total = 0;
    int classId, index;
    set.resetSampleIterator();
    while (set.nextSample(classId, index)) {
        // Samples whose class maps outside 0 .. numActive-1 add to no weight and no error.
        const int a = set.IdActiveClass(classId);
        if (a < 0 || a >= numActive)
            continue;
        const double w = set.getWeight();
        weight(a) += w;
        classify(*set.getSample(), out);
        if (out.GetIndex4Max() != a) {
            err(a) += w;
            total += w;
        }
    }
    // Classes with no weight keep error 0. For example, weight 4 in class 0 with weight 1
    // misclassified gives err(0) = 0.25, and that 1 also adds to the returned total.
    for (int a = 0; a < numActive; ++a)
        if (weight(a) > 0)
            err(a) /= weight(a);
    return total;
}

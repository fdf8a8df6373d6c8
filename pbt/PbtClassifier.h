// Base of every classifier of the learning framework: training, classification, model-file
// save and load, the training log and the evaluation on sample sets.
#ifndef PBT_PBTCLASSIFIER_H
#define PBT_PBTCLASSIFIER_H

#include <iosfwd>
#include <vector>

#include "Public/Matrix.h"
#include "pbt/PbtClassifierParams.h"
#include "pbt/PbtFid.h"

class PbtSample;
class PbtSampleSet;
class PbtMSampleSet;

// Abstract classifier. Its model record is written by save and read by load; a load that
// meets a short record, a count the file cannot hold or an unknown kind marks the stream
// failed (with a message) and leaves the object as it was.
class PbtClassifier
{
public:
    PbtClassifier() = default;
    PbtClassifier(const PbtClassifier&) = default;
    PbtClassifier& operator=(const PbtClassifier&) { return *this; }
    virtual ~PbtClassifier();

    // A deep copy owned by the caller; null for classes that cannot be copied.
    virtual PbtClassifier* copyOne();
    // A new empty object of this object's class, owned by the caller.
    virtual PbtClassifier* create() const = 0;
    virtual void save(std::ostream& out) = 0;
    virtual void load(std::istream& in) = 0;
    // Kind code written into ensemble records (0 unless a class has its own).
    virtual int ClassifierType() const;
    virtual float train(PbtSampleSet& set, PbtClassifierParams& params);
    virtual float trainMIL(PbtSampleSet& set, PbtClassifierParams& params, int bagSize);
    // Not offered by the base: message and exit status 1.
    virtual void enforceMaxFalseNeg(PbtSampleSet& set, float fraction);
    virtual void enforceMaxFalsePos(PbtSampleSet& set, float fraction);
    virtual float h_intraining(PbtSampleSet& set, int label, int index);
    // Probability that the sample is positive.
    virtual float classify(PbtSample& sample) = 0;
    // Not answered by any classifier (assertion).
    virtual float classify(float value);
    // Class probabilities; the base gives (1 - p, p).
    virtual void classify(PbtSample& sample, VectorZo<double>& out);
    // Signed response in [-1, 1]; the base gives 2 * (p - 0.5).
    virtual float h(PbtSample& sample);
    virtual void getAllLearnedFids(std::vector<PbtFid>& fids) = 0;
    virtual const char* getDescription();

    // 1 when the whole record was written, else 0 after a message; the file is written under a
    // temporary name and put in place only whole (an earlier file of that name is kept).
    int saveToFile(const char* path);
    // 1 when the file held exactly one complete record of this class, else 0 with one line on
    // standard error that names the file and why; a missing file leaves the object unchanged.
    int loadFromFile(const char* path);
    // Reads a model record from a stream that holds nothing else; true when it did, else false
    // with one line naming `name` and the first reason a record gave.
    bool loadFromStream(std::istream& in, const char* name);

    // Appends the message to the log file (standard output when the path is null): the file is
    // rewritten whole, its earlier lines then the message (Public/OutputFiles.h).
    static void appendToLog(const char* logFile, const char* message);

    // Rates of misclassified positives and negatives and the error on a two-class set.
    void test(PbtSampleSet& set, float& falsePos, float& falseNeg, float& error, bool weighted);
    // The same on a multi-class set split by a class mask; error is the misclassified count
    // or weight, not a rate.
    void test(PbtMSampleSet& set, VectorZo<bool> positiveClasses, float& falsePos, float& falseNeg,
              float& error, bool weighted);

protected:
    // Weighted error of the multi-class answer (the largest element of classify(sample, out),
    // the first on ties, taken as the active class) per active class in err, and the
    // misclassified weight in all as the result; samples of inactive classes are skipped.
    double TestPerActiveClass(PbtMSampleSet& set, int numActive, VectorZo<double>& err);
};

#endif

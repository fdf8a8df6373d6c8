// Training parameters of the probabilistic boosting trees: output folder, sample budget per
// node, depth, stopping thresholds, the node classifiers' and sample sets' parameters and the
// position of the node being trained.
#ifndef PBT_PBTCLASSTREEPARAMS_H
#define PBT_PBTCLASSTREEPARAMS_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pbt/PbtClassifierParams.h"

class PbtSampleSetParams;

// Outcome of one tree training, shared by the parameter copies made for every node: the
// first failure (a folder or the model that could not be written, a path too long for its
// field) ends the training and is reported by train.
struct PbtTrainingStatus
{
    bool failed = false;
    std::string reason;
};

// Result of train when the training failed.
constexpr float kPbtTrainingFailed = -1.0f;

// Parameters of multi-class and two-class tree training. Copies share the sample-set and
// node-classifier parameters (not owned) and the training status.
class PbtClassTreeParams : public PbtClassifierParams
{
public:
    PbtClassTreeParams();
    PbtClassTreeParams(const PbtClassTreeParams& other);
    PbtClassTreeParams& operator=(const PbtClassTreeParams& other);
    ~PbtClassTreeParams() override;

    // "BoostedTreeParams:\n" with one line per setting and the node classifiers' description.
    const char* getDescription() override;
    virtual int NumBootstrapping() const { return numToTrain + 5; }
    virtual int NumToTrain() const { return numToTrain; }

    // Training status: a failure is printed on the error stream, written to the log and kept.
    bool Failed() const { return status->failed; }
    void Fail(const std::string& reason);
    // A fresh status for a new training (the old one stays with copies made before).
    void ResetStatus() { status = std::make_shared<PbtTrainingStatus>(); }

    char outputDir[kTextSize];
    int32_t numToTrain;                   // per-node sample budget
    int32_t deepestDepth;                 // a node at this depth is a leaf
    int32_t cascaseLevels;                // cascade levels of the two-class tree
    int32_t samplesToSave;                // samples per class saved as pictures by each node
    float epsilon;                        // mixing margin of the two-class tree
    float relErrorToStop;                 // stopping threshold of the two-class tree
    float fracToStop;                     // threshold of the negligible-class test
    PbtSampleSetParams* sampleSetParams;  // not owned
    int32_t classifierKind;
    PbtClassifierParams* classifierParams;  // not owned; must be set before training
    char classifierPath[kTextSize];
    char workingDir[kTextSize];
    char nodeName[kTextSize];
    int32_t depth;
    std::vector<int> path;  // branch indices from the root down to the node
    std::shared_ptr<PbtTrainingStatus> status;
};

// The tree parameters behind classifier parameters (assertion when they are of another kind).
PbtClassTreeParams& PbtTreeParams(PbtClassifierParams& params);

// Copies text into a fixed text field of the parameters; false (field unchanged) when it does
// not fit with its terminator.
bool PbtSetText(char (&field)[PbtClassifierParams::kTextSize], const std::string& text);

#endif

/*
 * Implements copying, the text description and failure reporting for tree training parameters.
 * Assignment copies every field, including the shared status pointer. The parameter copies made
 * for the nodes of one training therefore all see the first failure any of them records through
 * Fail, until ResetStatus gives one copy a new status.
 */
#include "pbt/PbtClassTreeParams.h"

#include <cassert>
#include <cstdio>
#include <cstring>

#include "pbt/PbtClassifier.h"
#include "pbt/PbtLog.h"

bool PbtSetText(char (&field)[PbtClassifierParams::kTextSize], const std::string& text)
{
    // The field needs a byte for its terminator: with 512 bytes, 511 characters fit and 512 are
    // refused.
    if (text.size() >= sizeof field)
        return false;
    // Zeroing first leaves no bytes of an earlier, longer text after the new one.
    std::memset(field, 0, sizeof field);
    std::memcpy(field, text.data(), text.size());
    return true;
}

PbtClassTreeParams& PbtTreeParams(PbtClassifierParams& params)
{
    PbtClassTreeParams* treeParams = dynamic_cast<PbtClassTreeParams*>(&params);
    assert(treeParams!=0);
    return *treeParams;
}

// Each default-built object gets its own new status; sharing starts only with copying.
PbtClassTreeParams::PbtClassTreeParams()
    : numToTrain(500),
      deepestDepth(1),
      cascaseLevels(0),
      samplesToSave(0),
      epsilon(0.1f),
      relErrorToStop(0.01f),
      fracToStop(0.005f),
      sampleSetParams(nullptr),
      classifierKind(0),
      classifierParams(nullptr),
      depth(0),
      status(std::make_shared<PbtTrainingStatus>())
{
    std::memset(outputDir, 0, sizeof outputDir);
    std::memset(classifierPath, 0, sizeof classifierPath);
    std::memset(workingDir, 0, sizeof workingDir);
    std::memset(nodeName, 0, sizeof nodeName);
}

// Delegating first gives every field and text buffer a defined value before the assignment
// overwrites them.
PbtClassTreeParams::PbtClassTreeParams(const PbtClassTreeParams& other) : PbtClassTreeParams()
{
    *this = other;
}

PbtClassTreeParams& PbtClassTreeParams::operator=(const PbtClassTreeParams& other)
{
    if (this == &other)
        return *this;
    PbtClassifierParams::operator=(other);
    std::memcpy(outputDir, other.outputDir, sizeof outputDir);
    numToTrain = other.numToTrain;
    deepestDepth = other.deepestDepth;
    cascaseLevels = other.cascaseLevels;
    samplesToSave = other.samplesToSave;
    epsilon = other.epsilon;
    relErrorToStop = other.relErrorToStop;
    fracToStop = other.fracToStop;
    sampleSetParams = other.sampleSetParams;
    classifierKind = other.classifierKind;
    classifierParams = other.classifierParams;
    std::memcpy(classifierPath, other.classifierPath, sizeof classifierPath);
    std::memcpy(workingDir, other.workingDir, sizeof workingDir);
    std::memcpy(nodeName, other.nodeName, sizeof nodeName);
    depth = other.depth;
    path = other.path;
    // The pointer is copied, not the status, so Fail on either object is seen by both.
    status = other.status;
    return *this;
}

PbtClassTreeParams::~PbtClassTreeParams() = default;

const char* PbtClassTreeParams::getDescription()
{
    std::string text = "BoostedTreeParams:\n";
    text += PbtFormat(" numToTrain=%i\n", numToTrain);
    text += PbtFormat(" deepestDepth=%i\n", deepestDepth);
    text += PbtFormat(" cascaseLevels=%i\n", cascaseLevels);
    text += PbtFormat(" samplesToSave=%i\n", samplesToSave);
    text += PbtFormat(" epsilon=%f\n", epsilon);
    text += PbtFormat(" relErrorToStop=%f\n", relErrorToStop);
    text += PbtFormat(" fracToStop=%f\n", fracToStop);
    // Kinds other than 0 and 1 add no line.
    if (classifierKind == 0)
        text += " TwoClassClassifier: AdaBoost\n";
    else if (classifierKind == 1)
        text += " TwoClassClassifier: RealBoost\n";
    if (classifierParams != nullptr)
        text += classifierParams->getDescription();
    // The description field keeps what fits.
    std::memset(description, 0, sizeof description);
    // Text beyond 511 characters is dropped; the returned pointer stays valid until the next call
    // or the end of the object.
    std::strncpy(description, text.c_str(), sizeof description - 1);
    return description;
}

void PbtClassTreeParams::Fail(const std::string& reason)
{
    // Only the first reason is kept and reported; later calls return silently.
    if (status->failed)
        return;
    status->failed = true;
    status->reason = reason;
    std::fprintf(stderr, "ERROR: tree training failed: %s\n", reason.c_str());
    // The log is written only when a log path was set.
    if (logFile[0] != '\0')
        PbtLogf(logFile, "ERROR: tree training failed: %s\n", reason.c_str());
}

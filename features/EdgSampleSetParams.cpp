/*
 * Gives the sample-set parameters their default values and turns the folders, counts and radius
 * into a text description.
 */
#include "features/EdgSampleSetParams.h"

#include <cstdio>
#include <string>

namespace {

const char* Shown(const char* folder)
{
    // An unset folder gets a label, since appending a null char pointer to a std::string is
    // undefined.
    return folder != nullptr ? folder : "(null)";
}

}  // namespace

EdgSampleSetParams::EdgSampleSetParams()
    : dataPrepared(false),
      dirLabels(nullptr),
      dirData(nullptr),
      dirTrainData(nullptr),
      dirTestData(nullptr),
      dirBase(nullptr),
      numTrain(0),
      numTest(0),
      radius(-1),
      numTrainingSamples(-1),
      samplingFactor(1),
      numMinActive(500),
      numAux1(0),
      numAux2(0)
{}

EdgSampleSetParams::~EdgSampleSetParams() = default;

const char* EdgSampleSetParams::getDescription()
{
    std::string text = "EdgSampleSetParams:\n";
    text += std::string(" dirTrainData=") + Shown(dirTrainData) + "\n";
    text += std::string(" dirTestData=") + Shown(dirTestData) + "\n";
    char numbers[160];
    std::snprintf(numbers, sizeof numbers, " numTrain=%i\n num training samples=%i\n radius=%i\n",
                  numTrain, numTrainingSamples, radius);
    text += numbers;
    // The text is copied into the member buffer and cut to its size, and the next call overwrites
    // what the returned pointer shows.
    std::snprintf(_description, sizeof _description, "%s", text.c_str());
    return _description;
}

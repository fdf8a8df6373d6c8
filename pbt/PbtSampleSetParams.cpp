/*
 * Gives the parameter base a null classifier and folder, zero classes and fraction, and a zeroed
 * description holding its fixed title.
 */
#include "pbt/PbtSampleSetParams.h"

#include <cstring>

PbtSampleSetParams::PbtSampleSetParams()
    : _classifier(nullptr), _folder(nullptr), _numClasses(0), _posFraction(0.0f)
{
    std::memset(_description, 0, sizeof _description);
    std::strcpy(_description, "SampleSet Parameters\n");
}

PbtSampleSetParams::~PbtSampleSetParams() = default;

const char* PbtSampleSetParams::getDescription()
{
    return _description;
}

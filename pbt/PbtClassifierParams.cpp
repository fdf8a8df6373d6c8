/*
 * Gives parameter objects zeroed text fields, a default description and copies that take every
 * field by value.
 */
#include "pbt/PbtClassifierParams.h"

#include <cstring>

PbtClassifierParams::PbtClassifierParams() : verbose(true)
{
    std::memset(logFile, 0, sizeof logFile);
    std::memset(description, 0, sizeof description);
    std::strcpy(description, "Parameters");
}

// Delegation zeroes the buffers before assignment, which then overwrites them whole.
PbtClassifierParams::PbtClassifierParams(const PbtClassifierParams& other) : PbtClassifierParams()
{
    *this = other;
}

PbtClassifierParams& PbtClassifierParams::operator=(const PbtClassifierParams& other)
{
    if (this != &other) {
        std::memcpy(logFile, other.logFile, sizeof logFile);
        verbose = other.verbose;
        std::memcpy(description, other.description, sizeof description);
    }
    return *this;
}

const char* PbtClassifierParams::getDescription()
{
    return description;
}

void PbtClassifierParams::setLogFile(const char* path)
{
    std::memset(logFile, 0, sizeof logFile);
    // The buffer is zeroed first and at most 511 characters are copied, so the text stays
    // terminated; a null path leaves it empty.
    if (path != nullptr)
        std::strncpy(logFile, path, sizeof logFile - 1);
}

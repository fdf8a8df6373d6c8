// The option table of the labelling program.
#ifndef QUADREL_QUADRELPARSER_H
#define QUADREL_QUADRELPARSER_H

#include <string>

#include "quadrel/ArgParserBase.h"

class Quadrel09;

// Binds quadrel's options to the program state and demands at least one output file, file
// names that are neither empty nor end in '/' nor are only a format's extension, and option
// values in their ranges.
class QuadrelParser : public ArgParserBase
{
public:
    explicit QuadrelParser(Quadrel09& state);
    bool validate() override;

    std::string input;
    std::string outputMask;
    std::string atlas;
    std::string atlasLabels;
    std::string mask;
    std::string outputLabels;
    bool timer;
    std::string tempDir;
    std::string tempDirBase;

private:
    // Every file name given means its own file by the one reading of names (safefiles::
    // WhyNameNotAsGiven: no '/' or '.' at its end, no backslash, no blank the name handling
    // drops, a base name before its extension, no name that is only a format's extension, a
    // ".gz" name that says what it compresses); false after a message naming the first.
    bool fileNamesMeanTheirFiles() const;
    // -c in 0..2, --warplevel one of the listed orders, convergence values positive and finite;
    // false after one message for each value out of range.
    bool valuesInRange() const;

    Quadrel09& state_;
};

#endif

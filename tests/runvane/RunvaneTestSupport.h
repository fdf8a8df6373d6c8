// Helpers shared by the pipeline driver tests: temporary directories and small files.
#ifndef TESTS_RUNVANE_RUNVANETESTSUPPORT_H
#define TESTS_RUNVANE_RUNVANETESTSUPPORT_H

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/FileBytes.h"
#include "tests/support/ScratchDir.h"

namespace runvane_test {

// The shared scratch directory, with `dir / "name"` for a path inside it.
class TempDir : public testsupport::ScratchDir
{
public:
    const std::string& path() const { return Path(); }
    std::string operator/(const std::string& name) const { return File(name); }
};

inline void WriteFile(const std::string& path, const std::string& content)
{
    ASSERT_TRUE(testsupport::WriteBytes(path, content)) << path;
}

inline std::string ReadFile(const std::string& path)
{
    return testsupport::ReadText(path);
}

// What runvane prints when it refuses SEGMIRA's arguments in a configuration file.
namespace segmira_refusal {

inline std::string Line(const std::string& what)
{
    return "Configuration file error, SEGMIRA's arguments " + what + "\n";
}

// A word that is no option's value: a file name, "." or "-".
inline std::string NoOption(const std::string& word)
{
    return Line("hold \"" + word +
                "\", which is no option: runvane gives segmira its input, output and model "
                "folder itself; give only options with their values (such as -s 0.5).");
}

inline std::string RunMode(const std::string& word)
{
    return Line("hold " + word +
                ": runvane runs segmira to segment each volume; train with segmira -r 1 itself, "
                "then name the model folder in the configuration file.");
}

inline std::string NoValue(const std::string& word)
{
    return Line("end with " + word +
                ", which has no value: give each option with its value (such as -s 0.5).");
}

inline std::string ModelFolder(const std::string& word)
{
    return Line("hold " + word +
                ": the model folder is the configuration file's first line, which runvane "
                "gives segmira itself; leave -m out.");
}

inline std::string GenName(const std::string& word)
{
    return Line("hold " + word +
                ": -g writes one file, which every volume of the testing directory would write "
                "over (and which may be a file of yours); leave it out.");
}

// A value segmira would refuse, as given, and the rule it breaks.
inline std::string BadValue(const std::string& given, const std::string& rule)
{
    return Line("hold " + given + ": " + rule + ".");
}

const std::string kSmoothness =
    "the smoothness is a finite number of 0 or more (typical 0.0 to 2.0)";
const std::string kIterations = "the number of iterations is a whole number from 1 to 20";
const std::string kStructures = "the number of structures is a whole number from 1 to 253";

}  // namespace segmira_refusal

}  // namespace runvane_test

#endif

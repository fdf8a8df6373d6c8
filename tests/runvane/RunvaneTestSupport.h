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

}  // namespace runvane_test

#endif

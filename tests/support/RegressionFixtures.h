// Regression inputs of the readers: files under <regressions>/<target>/, each listed with its
// expected outcome in a test's table.
#ifndef TESTS_SUPPORT_REGRESSIONFIXTURES_H
#define TESTS_SUPPORT_REGRESSIONFIXTURES_H

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

namespace testsupport {

// Expects an entry "<target>/<name>" in the table (elements with `target` and `name`) for every
// file of every folder under regressions: an input added there needs its expectation.
template <class Table>
void ExpectEveryFixtureListed(const std::string& regressions, const Table& expected)
{
    std::set<std::string> listed;
    for (const auto& e : expected)
        listed.insert(std::string(e.target) + "/" + e.name);
    for (const auto& target : std::filesystem::directory_iterator(regressions))
        for (const auto& file : std::filesystem::directory_iterator(target.path()))
            EXPECT_TRUE(listed.count(target.path().filename().string() + "/" +
                                     file.path().filename().string()))
                << file.path();
}

}  // namespace testsupport

#endif

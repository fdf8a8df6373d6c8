// A private temporary directory for a test, and a GoogleTest fixture that gives each test one.
#ifndef TESTS_SUPPORT_SCRATCHDIR_H
#define TESTS_SUPPORT_SCRATCHDIR_H

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "safefiles/FolderEntries.h"

namespace testsupport {

// A directory made with mkdtemp under the temporary folder (or under `base`), removed with its
// contents at the end of the scope, however deep they go.
class ScratchDir
{
public:
    explicit ScratchDir(const std::string& prefix = "neurakit-test",
                        const std::string& in = std::string())
    {
        std::error_code ec;
        std::filesystem::path base =
            in.empty() ? std::filesystem::temp_directory_path(ec) : std::filesystem::path(in);
        if (ec)
            base = "/tmp";
        const std::string pattern = (base / (prefix + "-XXXXXX")).string();
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (mkdtemp(buffer.data()) != nullptr)
            m_path = buffer.data();
        else
            ADD_FAILURE() << "cannot make a temporary directory from " << pattern;
    }
    ~ScratchDir()
    {
        if (!m_path.empty())
            safefiles::RemoveFolderTree(AT_FDCWD, m_path.c_str());
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    bool Ok() const { return !m_path.empty(); }
    const std::string& Path() const { return m_path; }
    std::string File(const std::string& name) const { return m_path + "/" + name; }
    // A sub-directory, created (with its parents) if missing.
    std::string Sub(const std::string& name) const
    {
        const std::string path = File(name);
        std::error_code ec;
        std::filesystem::create_directories(path, ec);
        return path;
    }

private:
    std::string m_path;
};

// A fixture base: a fresh scratch directory `dir` for every test, removed after TearDown.
// Base lets a fixture that already derives from another fixture add the directory.
template <class Base = ::testing::Test>
class ScratchDirFixture : public Base
{
protected:
    void SetUp() override
    {
        Base::SetUp();
        m_scratch.emplace();
        ASSERT_TRUE(m_scratch->Ok());
        dir = m_scratch->Path();
    }
    void TearDown() override
    {
        m_scratch.reset();
        Base::TearDown();
    }
    std::string Path(const std::string& name) const { return dir + "/" + name; }

    std::string dir;

private:
    std::optional<ScratchDir> m_scratch;
};

using ScratchDirTest = ScratchDirFixture<>;

}  // namespace testsupport

#endif

// Snapshots of a folder tree (names and contents) and their comparison: equal snapshots taken
// before and after a refused, failed or interrupted step show that it wrote, removed or left
// behind nothing.
#ifndef TESTS_SUPPORT_FOLDERSNAPSHOT_H
#define TESTS_SUPPORT_FOLDERSNAPSHOT_H

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>

#include "tests/support/FileBytes.h"

namespace testsupport {

namespace folder_snapshot_detail {

// "dir", "link:<target>" (never followed), "file:<contents>" byte for byte, or "other" for a
// FIFO or device (never opened). An entry that cannot be examined says so, so that it never
// equals a readable one.
inline std::string Describe(const std::filesystem::path& path)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(path, ec);
    if (ec)
        return "unreadable: " + ec.message();
    if (fs::is_symlink(status)) {
        const fs::path target = fs::read_symlink(path, ec);
        return ec ? "unreadable link: " + ec.message() : "link:" + target.string();
    }
    if (fs::is_directory(status))
        return "dir";
    if (!fs::is_regular_file(status))
        return "other";
    std::string bytes;
    if (!ReadWholeFile(path.string(), bytes))
        return "unreadable file";
    return "file:" + bytes;
}

// A description short enough for a failure message: a long or unprintable file by its size.
inline std::string Shortened(const std::string& description)
{
    if (description.rfind("file:", 0) != 0)
        return description;
    const std::string bytes = description.substr(5);
    bool printable = bytes.size() <= 40;
    for (const char c : bytes)
        printable = printable && c >= 0x20 && c < 0x7f;
    return printable ? "file \"" + bytes + "\""
                     : "file of " + std::to_string(bytes.size()) + " bytes";
}

// How a description changed, briefly; two files by their sizes and first differing byte.
inline std::string Change(const std::string& was, const std::string& now)
{
    const bool files = was.rfind("file:", 0) == 0 && now.rfind("file:", 0) == 0;
    if (!files ||
        (Shortened(was).rfind("file \"", 0) == 0 && Shortened(now).rfind("file \"", 0) == 0))
        return Shortened(was) + ", now " + Shortened(now);
    size_t at = 5;
    while (at < was.size() && at < now.size() && was[at] == now[at])
        ++at;
    return "file of " + std::to_string(was.size() - 5) + " bytes, now " +
           std::to_string(now.size() - 5) + " bytes, first difference at byte " +
           std::to_string(at - 5);
}

}  // namespace folder_snapshot_detail

// Every entry at and below path (path itself as "."), recursively, by name relative to path,
// with its description: "dir", "link:<target>", "file:<contents>" or "other". Links are never
// followed, FIFOs and devices never opened. Empty when path does not exist; a folder that
// cannot be listed fails the test.
inline std::map<std::string, std::string> FolderSnapshot(const std::string& path)
{
    namespace fs = std::filesystem;
    std::map<std::string, std::string> entries;
    std::error_code ec;
    const fs::file_status root = fs::symlink_status(path, ec);
    if (root.type() == fs::file_type::not_found)
        return entries;
    if (ec) {
        ADD_FAILURE() << "cannot examine " << path << ": " << ec.message();
        return entries;
    }
    entries["."] = folder_snapshot_detail::Describe(path);
    if (!fs::is_directory(root))
        return entries;
    // Names are taken lexically: fs::relative would resolve links and misname them.
    const fs::path base(path);
    fs::recursive_directory_iterator it(base, ec), end;
    for (; !ec && it != end; it.increment(ec))
        entries[it->path().lexically_relative(base).string()] =
            folder_snapshot_detail::Describe(it->path());
    if (ec)
        ADD_FAILURE() << "cannot list every entry below " << path << ": " << ec.message();
    return entries;
}

// The snapshot of a folder that holds exactly these regular files (name -> contents).
// The snapshot without the temporaries a file set holds while it is written (".STEM.part-..."):
// what the folder holds once that set is gone.
inline std::map<std::string, std::string> WithoutTemporaries(
    std::map<std::string, std::string> snapshot)
{
    for (auto it = snapshot.begin(); it != snapshot.end();)
        it = it->first.find(".part-") != std::string::npos ? snapshot.erase(it) : std::next(it);
    return snapshot;
}

inline std::map<std::string, std::string> SnapshotOfFiles(
    const std::map<std::string, std::string>& files)
{
    std::map<std::string, std::string> entries = {{".", "dir"}};
    for (const auto& [name, contents] : files)
        entries[name] = "file:" + contents;
    return entries;
}

// Success when the snapshots are equal; otherwise the number of differing entries and the
// first of them by name, briefly (whole snapshots of volumes are too large to print).
inline ::testing::AssertionResult SameSnapshot(const std::map<std::string, std::string>& expected,
                                               const std::map<std::string, std::string>& actual)
{
    using folder_snapshot_detail::Change;
    using folder_snapshot_detail::Shortened;
    size_t differing = 0;
    std::string first;
    auto note = [&](const std::string& what) {
        if (differing++ == 0)
            first = what;
    };
    auto e = expected.begin();
    auto a = actual.begin();
    while (e != expected.end() || a != actual.end()) {
        if (a == actual.end() || (e != expected.end() && e->first < a->first)) {
            note(e->first + " is missing (expected " + Shortened(e->second) + ")");
            ++e;
        } else if (e == expected.end() || a->first < e->first) {
            note(a->first + " is unexpected (" + Shortened(a->second) + ")");
            ++a;
        } else {
            if (e->second != a->second)
                note(e->first + " differs: expected " + Change(e->second, a->second));
            ++e;
            ++a;
        }
    }
    if (differing == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << differing << " entr" << (differing == 1 ? "y differs" : "ies differ")
           << "; the first: " << first;
}

}  // namespace testsupport

#endif

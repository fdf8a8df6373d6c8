// Directory listings in name order, for the data-set tools that walk subject folders (the
// directory order of the file system would make their numbering arbitrary).
#ifndef SULCI_SORTEDENTRIES_H
#define SULCI_SORTEDENTRIES_H

// Internal header: sulci_internals defines this for the library, its programs and its tests.
#ifndef NEURAKIT_SULCI_INTERNALS
#error "internal header of the sulci library: use its public headers instead"
#endif

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

// Paths "folder/name" of the entries of folder for which `keep` holds, sorted by name; empty
// when the folder cannot be read.
template <class Keep>
std::vector<std::string> SortedEntries(const std::string& folder, Keep keep)
{
    std::vector<std::string> paths;
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec))
        if (keep(*it))
            paths.push_back(folder + "/" + it->path().filename().string());
    std::sort(paths.begin(), paths.end());
    return paths;
}

// The sub-folders of folder (null reads as ""), sorted by name.
inline std::vector<std::string> SortedSubFolders(const char* folder)
{
    return SortedEntries(folder != nullptr ? folder : "",
                         [](const std::filesystem::directory_entry& entry) {
                             std::error_code ec;
                             return entry.is_directory(ec);
                         });
}

#endif

// Directory listings in name order, for the data-set tools that walk subject folders (the
// directory order of the file system would make their numbering arbitrary).
#ifndef SULCI_SORTEDENTRIES_H
#define SULCI_SORTEDENTRIES_H

// Internal header: sulci_internals defines this for the library, its programs and its tests.
#ifndef NEURAKIT_SULCI_INTERNALS
#error "internal header of the sulci library: use its public headers instead"
#endif

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "safefiles/FolderEntries.h"

// Paths "folder/name" of the entries of folder for which keep(name, path) holds, sorted by
// name; empty when the folder cannot be read.
template <class Keep>
std::vector<std::string> SortedEntries(const std::string& folder, Keep keep)
{
    std::vector<std::string> names;
    safefiles::ListFolder(folder, names);
    std::vector<std::string> paths;
    for (const std::string& name : names) {
        std::string path = folder + "/" + name;
        if (keep(name, path))
            paths.push_back(std::move(path));
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

// The sub-folders of folder (null reads as ""), sorted by name; links to folders count.
inline std::vector<std::string> SortedSubFolders(const char* folder)
{
    return SortedEntries(folder != nullptr ? folder : "",
                         [](const std::string&, const std::string& path) {
                             struct stat info = {};
                             return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
                         });
}

#endif

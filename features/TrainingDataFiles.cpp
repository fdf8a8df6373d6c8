/*
 * Forms training-volume paths and folder names from string helpers. TrainingVolumePath pads the
 * volume number to five digits, e.g. volume 7 gives "/I00007" before the suffix.
 */
#include "features/TrainingDataFiles.h"

#include <cstdio>

#include "Public/mcPublic.h"

std::string TrainingVolumePath(const std::string& folder, int volume, const std::string& suffix)
{
    char number[24];
    std::snprintf(number, sizeof number, "/I%05i", volume);
    std::string path = folder + number + suffix;
    ReplaceSlashCharacter(path);
    return path;
}

std::string ParentFolder(const std::string& folder)
{
    std::string parent, rest = folder;
    // GetLastWord splits rest at its last '/' and writes the part before it into parent.
    GetLastWord(parent, rest, '/', false);
    return parent;
}

std::string FolderText(const char* folder)
{
    return folder != nullptr ? std::string(folder) : std::string();
}

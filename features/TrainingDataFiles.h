// Names in the training-data folders: "I%05i" followed by a suffix, and the parent of a tree
// node's working folder.
#ifndef FEATURES_TRAININGDATAFILES_H
#define FEATURES_TRAININGDATAFILES_H

// Internal header: features_internals defines this for the library, its programs and its tests.
#ifndef NEURAKIT_FEATURES_INTERNALS
#error "internal header of the features library: use its public headers instead"
#endif

#include <cstdio>
#include <string>

#include "Public/HeapMatrix.h"
#include "pbt/PbtSampleSetParams.h"

// "%s/I%05i%s" of a folder, a volume number and a suffix, backslashes turned into slashes.
std::string TrainingVolumePath(const std::string& folder, int volume, const std::string& suffix);
// A working folder up to, not including, its last '/' (empty when it has none).
std::string ParentFolder(const std::string& folder);
// The text of a folder field that may be unset (empty for null).
std::string FolderText(const char* folder);

// Saves a volume that a later step reads back. A failure is reported and marks the parameters
// (_dataFilesFailed), so the training fails instead of reading a missing or stale file.
template <class T>
bool SaveForLaterStep(const HeapMatrix3D<T>& volume, const std::string& path,
                      PbtSampleSetParams& params)
{
    if (volume.SaveToFile(path.c_str()))
        return true;
    std::printf("Unable to save %s\n", path.c_str());
    params._dataFilesFailed = true;
    return false;
}

#endif

// Folders and files of a training run: made and removed through the file system (never a
// shell), with every failure reported to the caller.
#ifndef PBT_PBTTRAININGFOLDERS_H
#define PBT_PBTTRAININGFOLDERS_H

#include <string>

// False for a path that must never be made or emptied by a training: empty, or the root.
bool PbtIsUsableFolder(const std::string& path);
// Makes the folder with its missing parents; true when it exists as a folder afterwards.
bool PbtMakeFolder(const std::string& path);
// Removes the folder with everything in it; a missing folder is no error. Refuses (false,
// nothing removed) a path that PbtIsUsableFolder rejects.
bool PbtRemoveFolder(const std::string& path);
// Removes one file; a missing file is no error.
bool PbtRemoveFile(const std::string& path);
// "%s/%s" of a folder and a name, with every backslash turned into a slash.
std::string PbtJoinPath(const std::string& folder, const std::string& name);
// The name a model file is written under until it is complete ("clf.part" for "clf"): a
// model file of a tree's name is never partial, whatever ends the training.
std::string PbtPartialModelPath(const std::string& modelPath);

#endif

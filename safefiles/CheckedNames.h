// The names a run checked before any work, held until it ends: the files it reads (their
// identity and where their names led) and where each output's name led. A sweep never removes
// a file the run reads, and a set puts a file in place only where its name led at the check
// (safefiles/FileSet.h looks again under the names' locks at the commit).
#ifndef SAFEFILES_CHECKEDNAMES_H
#define SAFEFILES_CHECKEDNAMES_H

#include <sys/types.h>

#include <string>

#include "safefiles/NameReading.h"

namespace safefiles {

// The absolute place of the name itself: its folder resolved, its last component not followed
// (a link at the name is the name's own place). Two spellings of one name have one place.
std::string PlaceOf(const std::string& name);

// The names one run notes: what an earlier run in this process noted is forgotten when the
// object is made, and what this run noted when it ends (a program makes one for its run).
class NamesCheckedForRun
{
public:
    NamesCheckedForRun();
    ~NamesCheckedForRun();
    NamesCheckedForRun(const NamesCheckedForRun&) = delete;
    NamesCheckedForRun& operator=(const NamesCheckedForRun&) = delete;
};

// Notes a file the run reads (an existing one: its identity, and where its name leads).
void NoteInputChecked(const NameReading& input);

// Notes where an output's name led when the run was checked.
void NoteOutputChecked(const NameReading& output);

// The input noted whose file is at path (by identity while the input's name still leads to
// it, or by the path it leads to); nullptr when there is none.
const NameReading* InputAt(const std::string& path);

// Whether the open file is one the run reads (device and inode of an input noted).
bool IsInputFile(dev_t device, ino_t inode);

// The input noted that a removal of the folder tree would take: an entry of the tree (the
// folder included, links never followed into) is the input's file, a name on the way of its
// links, or a folder on the way to one of those (as spelled or as resolved). nullptr when none
// is, so that a sweep may remove the tree.
const NameReading* InputWithin(const std::string& folder);

// Where the output of that name led at the check; nullptr when it was not noted.
const NameReading* OutputAsChecked(const std::string& name);

}  // namespace safefiles

#endif

// Checks, made before any module runs, that every name runvane is given or finds in the testing
// directory means its own file: the name handling of runvane and of segmira would take a name
// with a backslash or with blanks it drops for another.
#ifndef RUNVANE_RUNNAMES_H
#define RUNVANE_RUNNAMES_H

#include <string>
#include <vector>

#include "Public/mcPublic.h"
#include "runvane/RunDirectories.h"

// Refuses a testing, output or temporary directory name that the name handling would change
// (WhyNameWouldChange of Public/PathNames.h); prints which one and why, and returns false.
bool DirectoryNamesKept(const RunDirectories& dirs);

// Refuses a model folder name of the configuration file that the name handling would change;
// prints it and why, and returns false.
bool ModelFolderNameKept(const std::string& modelFolder);

// Refuses the volumes of the testing directory whose names the name handling would change, or
// whose output name would lose a blank: the output is named after the text before the last '.'
// of the base name, trimmed ("a .b.img" would give "a_OUT.img"). Prints the first such volume
// and why, and returns false.
bool VolumeNamesKept(const std::vector<McString>& volumes);

#endif

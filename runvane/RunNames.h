// Checks, made before any module runs, that every name runvane is given or finds in the testing
// directory means its own file: the name handling of runvane and of segmira would take a name
// with a backslash or with blanks it drops for another.
#ifndef RUNVANE_RUNNAMES_H
#define RUNVANE_RUNNAMES_H

#include <string>
#include <vector>

#include "Public/mcPublic.h"
#include "runvane/BrainModule.h"
#include "runvane/RunDirectories.h"

// Refuses a configuration file given as an empty name; prints so and returns false.
bool ConfigurationNameGiven(const std::string& configFile);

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

// What refuses an output file of module at which something other than a file stands (why, as
// WhyNoFileAt says it): "SEGMIRA would write /o/s_OUT.img for it, which is a symbolic link to
// ../t/s.img, not a file; runvane writes its outputs only as files of their own: remove it".
std::string OutputNameRefusal(const BRAIN_MODULE& module, const std::string& file,
                              const std::string& why);

// The final output name of a volume, formed from the output directory and the volume's name.
using FinalOutputNamer = std::string (*)(const std::string& outputDir, const std::string& volume);

// Refuses, before the first module runs, a volume for which a name the run would meet breaks a
// length limit: every file a switched-on module writes for it (the final output and the
// intermediate files, as ConfigFlow forms them) must leave room for the temporary name it is
// written under (safefiles::WhyNameTooLong), and the names segmira takes in fixed buffers (its
// model directory's atlas path) must fit. So is one for which an output file a module is handed
// (either file of a pair) is, or leads through links to, a name of the writers' own shapes, a
// lock file of runvane's included (safefiles::WhyMachineryName), and one for which something
// other than a regular file stands at such a name: a symbolic link (dangling or not; a module
// would write where it leads, onto the testing volume or the configuration file, say), a folder
// or a FIFO. Prints the first such volume, the name and the limit, shape, or what stands there
// (where a link leads), and returns false. The module arguments are left filled for the last
// volume.
bool DerivedNamesFit(const std::vector<McString>& volumes, const std::string& outputDir,
                     FinalOutputNamer finalOutputOf, const std::string& modelFolder,
                     MODULE_LIST& list);

#endif

// Checks of the directories named on the command line, made before any module runs.
#ifndef RUNVANE_RUNDIRECTORIES_H
#define RUNVANE_RUNDIRECTORIES_H

#include <string>
#include <vector>

// The testing, output and temporary directories as given on the command line.
struct RunDirectories
{
    std::string testing;
    std::string output;
    std::string temp;
};

// Says, for a relative path, that runvane took it from its own directory (the current one),
// naming that directory: a relative path given on the command line is a common surprise.
void ExplainRelativePath(const std::string& path);

// Refuses a directory given as an empty name (an empty output or temporary directory would
// become the file-system root); prints which one and returns false.
bool DirectoryNamesGiven(const RunDirectories& dirs);

// True when the testing directory can be listed; otherwise prints the directory as resolved
// from the current (the program's own) directory and the reason, and returns false. Memory
// running out while it is opened throws std::bad_alloc.
bool TestingDirectoryReadable(const std::string& testDir);

// The volumes of the testing directory: its Analyze images (x.img, S.IMG, x.Img: the one
// reading of names), as "dir/name" in the directory's order. A file whose name says a volume
// the run does not process is named in a line that says it is skipped: a header without its
// image, an image beside a header of its stem in another letter case (S.IMG and S.hdr, one
// line for both: the programs read the header of S.IMG as S.HDR), an image without any header
// unless it ends in ".img" (x.IMG; x.img is started and its module names the missing header),
// x.img.gz, x.nii, x.3dm, ... Memory running out throws std::bad_alloc.
std::vector<std::string> TestingVolumes(const std::string& dir);

// Says that the testing directory, as resolved, holds no ".img" volume.
void ReportNoVolume(const std::string& testDir);

// Refuses an output or temporary directory that is the testing directory or lies inside it,
// by file identity, so that results are never taken for volumes; prints and returns false.
bool ResultsOutsideTestingDirectory(const RunDirectories& dirs);

// Refuses an output or temporary directory that does not exist or is no directory, naming it
// as resolved with the reason; prints and returns false (memory running out throws).
bool ResultDirectoriesUsable(const RunDirectories& dirs);

// True when dir, resolved from the current directory, is the directory base or lies inside
// it; base must exist. Symbolic links and other names of the same directory are seen through.
bool IsSameOrInsideDirectory(const std::string& dir, const std::string& base);

#endif

// Checks of the directories named on the command line, made before any module runs.
#include "runvane/RunDirectories.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "Public/Allocation.h"
#include "Public/PathNames.h"
#include "safefiles/FolderEntries.h"
#include "safefiles/FormatNames.h"
#include "safefiles/NameReading.h"
#include "safefiles/PathIdentity.h"

namespace fs = std::filesystem;

namespace {

std::string CurrentDirectory()
{
    std::error_code ec;
    const fs::path current = fs::current_path(ec);
    // An error from current_path that means memory ran out is thrown first; any other failure
    // falls back to ".", so the explanation line is still printed rather than the run failing
    // here.
    allocation::ThrowIfOutOfMemory(ec.value());
    return ec ? std::string(".") : current.string();
}

bool NameGiven(const std::string& name, const char* role)
{
    // Only the empty string is refused here: a name made of blanks counts as given and is judged
    // by the later checks.
    if (!name.empty())
        return true;
    std::printf(
        "Error! The %s directory is given as an empty name: give the name of a "
        "directory.\n",
        role);
    return false;
}

bool OutsideTesting(const std::string& dir, const std::string& testDir, const char* role)
{
    // Output or temporary directories outside the testing directory pass silently; otherwise the
    // line shows the name as given, as resolved, and the testing directory.
    if (!IsSameOrInsideDirectory(dir, testDir))
        return true;
    std::printf(
        "Error! The %s directory %s (%s) is the testing directory %s or lies inside it. "
        "Move it out of the testing directory, so that no result is ever taken for a "
        "volume.\n",
        role, dir.c_str(), ResolvedPath(dir).c_str(), testDir.c_str());
    return false;
}

bool DirectoryUsable(const std::string& dir, const char* role)
{
    struct stat status = {};
    // stat follows symbolic links, so a link to a directory is usable. A path that exists but is
    // no directory is turned into ENOTDIR, so it gets the same error line as a missing one, e.g.
    // "Not a directory".
    const int error = stat(dir.c_str(), &status) != 0 ? errno
                      : S_ISDIR(status.st_mode)       ? 0
                                                      : ENOTDIR;
    if (error == 0)
        return true;
    allocation::ThrowIfOutOfMemory(error);
    std::printf("Error! Can't use the %s directory %s: %s.\n", role, ResolvedPath(dir).c_str(),
                std::strerror(error));
    ExplainRelativePath(dir);
    return false;
}

}  // namespace

void ExplainRelativePath(const std::string& path)
{
    // Absolute paths print nothing; only a relative one gets the line naming the current directory
    // it was taken from.
    if (fs::path(path).is_relative())
        std::printf(
            "It was given as the relative path %s, which runvane takes from its own "
            "directory %s; give an absolute path or one relative to that directory.\n",
            path.c_str(), CurrentDirectory().c_str());
}

bool DirectoryNamesGiven(const RunDirectories& dirs)
{
    // The checks stop at the first empty name, so at most one error line is printed, in the order
    // testing, output, temporary.
    return NameGiven(dirs.testing, "testing") && NameGiven(dirs.output, "output") &&
           NameGiven(dirs.temp, "temporary");
}

bool TestingDirectoryReadable(const std::string& testDir)
{
    errno = 0;
    // The handle is opened only to prove the directory can be listed and is closed at once; the
    // listing itself is done later by TestingVolumes.
    DIR* handle = opendir(testDir.c_str());
    if (handle) {
        closedir(handle);
        return true;
    }
    const int error = errno;
    allocation::ThrowIfOutOfMemory(error);
    std::printf("Error! Can't read the testing directory %s: %s.\n", ResolvedPath(testDir).c_str(),
                std::strerror(error));
    ExplainRelativePath(testDir);
    return false;
}

namespace {

// Whether the name says a volume format of either half (x.nii, x.img.gz, x.3dm, ...).
bool SaysAVolumeFormat(const std::string& name)
{
    const safefiles::NameFormat format = safefiles::FormatOfName(name);
    return format.compressed || safefiles::IsFormatWord(format.extension);
}

// Why runvane does not start the image of a listed pair; "" when it does. An image spelled
// ".img" without any header is started, as runvane always started the names ending in ".img":
// its module names the missing header and the run fails. An image of another spelling without
// its header was no volume of runvane's before it read every letter case, and a folder that
// completed then completes now.
std::string WhyNotStarted(const safefiles::ListedPair& pair)
{
    if (!pair.imageListed)
        return "it is a header without its image " + pair.files.image;
    if (!pair.headerInAnotherCase.empty())
        return safefiles::WhyCasesMakeNoPair(pair) + "; neither is processed";
    const std::string& image = pair.files.image;
    // The ".img" test is case-sensitive: a headerless "x.img" is still started, while a headerless
    // "x.IMG" or "x.Img" is skipped with this reason.
    if (!pair.headerListed && image.compare(image.size() - 4, 4, ".img") != 0)
        return "it has no header " + pair.files.header;
    return "";
}

}  // namespace

std::vector<std::string> TestingVolumes(const std::string& dir)
{
    std::vector<std::string> names;
    safefiles::ListFolder(dir, names);
    // For the root the folder prefix becomes empty, so a volume reads "/x.img" rather than
    // "//x.img".
    const std::string folder = dir == "/" ? std::string() : dir;
    std::vector<std::string> volumes;
    for (const safefiles::ListedPair& pair :
         safefiles::AnalyzePairsAmong(names, safefiles::PairOrder::ByImage)) {
        const std::string why = WhyNotStarted(pair);
        // Only pairs with no reason become volumes, in the order AnalyzePairsAmong gives by image.
        if (why.empty())
            volumes.push_back(folder + "/" + pair.files.image);
        else
            std::printf("Skipping %s/%s: %s.\n", folder.c_str(),
                        (pair.imageListed ? pair.files.image : pair.files.header).c_str(),
                        why.c_str());
    }
    // A second pass over every listed name catches volume formats that are not Analyze names at
    // all, such as "x.nii" or "x.img.gz", which the pair analysis never reports.
    for (const std::string& name : names)
        if (!safefiles::IsAnalyzeName(name) && SaysAVolumeFormat(name))
            std::printf(
                "Skipping %s/%s: runvane processes the Analyze images (.img with .hdr) of the "
                "testing directory.\n",
                folder.c_str(), name.c_str());
    return volumes;
}

void ReportNoVolume(const std::string& testDir)
{
    std::printf(
        "Error! The testing directory %s holds no volume: runvane processes the files "
        "whose names end in \".img\", in any letter case.\n",
        ResolvedPath(testDir).c_str());
    ExplainRelativePath(testDir);
}

bool ResultsOutsideTestingDirectory(const RunDirectories& dirs)
{
    // The output directory is checked first; when it fails, the temporary one is not checked, so
    // one line is printed per call.
    return OutsideTesting(dirs.output, dirs.testing, "output") &&
           OutsideTesting(dirs.temp, dirs.testing, "temporary");
}

bool ResultDirectoriesUsable(const RunDirectories& dirs)
{
    // Same short-circuit order: output first, then temporary.
    return DirectoryUsable(dirs.output, "output") && DirectoryUsable(dirs.temp, "temporary");
}

bool IsSameOrInsideDirectory(const std::string& dir, const std::string& base)
{
    return safefiles::IsSameOrInside(dir, base);
}

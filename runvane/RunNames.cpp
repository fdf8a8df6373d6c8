// Checks that every name runvane is given or finds means its own file.
#include "runvane/RunNames.h"

#include <cstdio>

#include "Public/PathNames.h"

namespace {

bool DirectoryNameKept(const std::string& dir, const char* role)
{
    const std::string why = WhyNameWouldChange(dir, GivenNameKind::Folder);
    if (why.empty())
        return true;
    std::printf("Error! Can't use %s %s: %s.\n", role, dir.c_str(), why.c_str());
    return false;
}

// Why the output name runvane forms from the volume would lose a blank: the base name (the
// file name without ".img") is cut once more at its last '.', and the text before it trimmed.
std::string WhyOutputNameWouldChange(const std::string& volume)
{
    const size_t slash = volume.rfind('/');
    const std::string file = volume.substr(slash == std::string::npos ? 0 : slash + 1);
    const std::string base = file.substr(0, file.rfind('.'));
    const size_t dot = base.rfind('.');
    if (dot != std::string::npos && dot > 0 && base[dot - 1] == ' ')
        return "a blank before the last '.' of the base name is not supported here, as the "
               "output is named after the text before it";
    return "";
}

}  // namespace

bool DirectoryNamesKept(const RunDirectories& dirs)
{
    return DirectoryNameKept(dirs.testing, "the testing directory") &&
           DirectoryNameKept(dirs.output, "the output directory") &&
           DirectoryNameKept(dirs.temp, "the temporary directory");
}

bool ModelFolderNameKept(const std::string& modelFolder)
{
    return DirectoryNameKept(modelFolder, "the model folder");
}

bool VolumeNamesKept(const std::vector<McString>& volumes)
{
    for (const McString& volume : volumes) {
        const std::string name = TextOf(volume);
        std::string why = WhyNameWouldChange(name, GivenNameKind::File);
        if (why.empty())
            why = WhyOutputNameWouldChange(name);
        if (!why.empty()) {
            std::printf("Error! Can't process the volume %s: %s.\n", name.c_str(), why.c_str());
            return false;
        }
    }
    return true;
}

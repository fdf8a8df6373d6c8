// Checks that every name runvane is given or finds means its own file.
#include "runvane/RunNames.h"

#include <cstdio>

#include "Public/PathNames.h"
#include "runvane/NotedFiles.h"
#include "runvane/RunFlow.h"
#include "safefiles/FileSet.h"
#include "segmiraoptions/SegmiraOptions.h"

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

bool ConfigurationNameGiven(const std::string& configFile)
{
    if (!configFile.empty())
        return true;
    std::printf(
        "Error! The configuration file is given as an empty name: give the name of a "
        "file.\n");
    return false;
}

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

namespace {

// Why a name segmira takes in its command words does not fit its buffers; empty when all fit.
std::string WhySegmiraWordTooLong(const std::vector<std::string>& command)
{
    const std::vector<std::string> words(command.begin() + 1, command.end());
    for (const segmiraoptions::CommandItem& item : segmiraoptions::SplitCommandLine(words, false)) {
        if (item.kind != segmiraoptions::CommandItem::Kind::Option)
            continue;
        const std::string why =
            segmiraoptions::WhyNameValueTooLong(item.letter, segmiraoptions::ValueOf(item, words));
        if (!why.empty())
            return why;
    }
    return "";
}

// Why a name the module meets for the current volume breaks a limit, or why an output file it
// is handed is, or leads through links to, a name of the writers' own shapes (it would be
// written there, then removed with another file's lock or swept), as said to the user; empty
// when none does.
std::string WhyModuleNameRefused(int slot, const BRAIN_MODULE& module)
{
    for (const std::string& file : module.FilesItWrites()) {
        const std::string why = safefiles::WhyNameTooLong(file);
        if (!why.empty())
            return module.Name() + " would write " + file + " for it: " + why;
    }
    for (const std::string& file : module.OutputFiles()) {
        const std::string why = safefiles::WhyMachineryName(file);
        if (!why.empty())
            return module.Name() + " would write " + file + " for it: " + why;
    }
    for (const std::string& file : module.OutputFiles()) {
        const std::string why = WhyNoFileAt(file);
        if (!why.empty())
            return OutputNameRefusal(module, file, why);
    }
    const std::string why =
        slot == Slot::Segmira ? WhySegmiraWordTooLong(module.CommandWords()) : "";
    return why.empty() ? why : module.Name() + " would be given a name too long: " + why;
}

}  // namespace

std::string OutputNameRefusal(const BRAIN_MODULE& module, const std::string& file,
                              const std::string& why)
{
    return module.Name() + " would write " + file + " for it, which " + why +
           "; runvane writes its outputs only as files of their own: remove it";
}

bool DerivedNamesFit(const std::vector<McString>& volumes, const std::string& outputDir,
                     FinalOutputNamer finalOutputOf, const std::string& modelFolder,
                     MODULE_LIST& list)
{
    for (const McString& volume : volumes) {
        const std::string name = TextOf(volume);
        ConfigFlow(name, modelFolder, finalOutputOf(outputDir, name), list);
        for (int slot = 0; slot < Slot::Count; ++slot) {
            if (!list.on[slot] || !list.module[slot])
                continue;
            const std::string why = WhyModuleNameRefused(slot, *list.module[slot]);
            if (why.empty())
                continue;
            std::printf("Error! Can't process the volume %s: %s.\n", name.c_str(), why.c_str());
            return false;
        }
    }
    return true;
}

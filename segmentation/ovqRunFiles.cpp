// What a run reads and what it writes, compared before any work.
#include "segmentation/ovqRunFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "Public/HeapMatrix.h"
#include "Public/ModelSettingsFile.h"
#include "Public/PathNames.h"
#include "Public/mcPublic.h"
#include "img/ImgIO.h"
#include "safefiles/FileSet.h"
#include "safefiles/FolderEntries.h"
#include "safefiles/FormatNames.h"
#include "safefiles/HeldFile.h"
#include "safefiles/CheckedNames.h"
#include "safefiles/NameReading.h"
#include "safefiles/NameLock.h"
#include "safefiles/PathIdentity.h"
#include "segmentation/ovqTrainingGuard.h"

namespace fs = std::filesystem;

namespace {

// A file the run reads, and what it is.
struct ReadFile
{
    std::string path;
    std::string role;
};

// A volume this program reads and writes, by the one reading of names (any letter case, never
// compressed).
bool IsVolumeFormat(const std::string& path)
{
    const safefiles::NameFormat format = safefiles::FormatOfName(path);
    return !format.compressed &&
           (format.extension == "3dm" || format.extension == "img" || format.extension == "hdr");
}

// The files of an input volume: both files of an Analyze pair, else the file itself.
std::vector<std::string> FilesOfInputVolume(const std::string& path)
{
    std::vector<std::string> files = FilesWrittenFor(path.c_str());
    if (files.empty())
        files.push_back(path);
    return files;
}

// The files directly in a folder (links to files included); none when it can't be listed.
void AddFilesOfFolder(const std::string& folder, const std::string& role,
                      std::vector<ReadFile>& files)
{
    std::vector<std::string> names;
    safefiles::ListFolder(folder, names);
    for (const std::string& name : names) {
        const std::string path = (fs::path(folder) / name).string();
        struct stat info = {};
        if (stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
            files.push_back({path, role});
    }
}

const char kModelFileRole[] = "a file of the model directory";

std::vector<ReadFile> FilesRead(const OVQ_SegmentationInputs& inputs)
{
    std::vector<ReadFile> files;
    for (const std::string& file : FilesOfInputVolume(inputs.volume))
        files.push_back({file, "the input volume"});
    if (!inputs.atlas.empty())
        files.push_back({inputs.atlas, "the atlas of -a"});
    if (!inputs.models.empty()) {
        AddFilesOfFolder(inputs.models, kModelFileRole, files);
        AddFilesOfFolder(inputs.models + "/appearance", kModelFileRole, files);
    }
    return files;
}

// The folder a file lands in ("." for a bare name).
std::string FolderOf(const std::string& file)
{
    const std::string folder = fs::path(file).parent_path().string();
    return folder.empty() ? std::string(".") : folder;
}

// One file an output writes can be written: a regular file or missing (a FIFO would block the
// write, a device or socket would take the data in place), in an existing folder this process
// may write in.
bool CanWriteFileOf(const OVQ_PlannedOutput& output, const std::string& file)
{
    const safefiles::FileKind kind = safefiles::KindOf(file);
    if (kind == safefiles::FileKind::Folder) {
        std::printf("Cannot write %s %s: %s is a folder; give a file name\n", output.role.c_str(),
                    output.name.c_str(), file.c_str());
        return false;
    }
    if (kind == safefiles::FileKind::Other) {
        std::printf("Cannot write %s %s: %s %s; give a file name\n", output.role.c_str(),
                    output.name.c_str(), file.c_str(), safefiles::WhyNotRegularFile(file).c_str());
        return false;
    }
    std::error_code ec;
    // A name that is a link is written where it points: that folder must take the file.
    const std::string folder = FolderOf(safefiles::WrittenPath(file));
    if (!fs::exists(folder, ec)) {
        std::printf("Cannot write %s %s: the folder %s does not exist; create it first\n",
                    output.role.c_str(), output.name.c_str(), folder.c_str());
        return false;
    }
    if (!fs::is_directory(folder, ec)) {
        std::printf("Cannot write %s %s: %s is not a folder\n", output.role.c_str(),
                    output.name.c_str(), folder.c_str());
        return false;
    }
    if (access(folder.c_str(), W_OK | X_OK) != 0) {
        std::printf("Cannot write %s %s: no permission to write in the folder %s\n",
                    output.role.c_str(), output.name.c_str(), folder.c_str());
        return false;
    }
    return true;
}

// The lock file beside a file an output writes cannot block the output's commit at the end of
// the run: one that can is refused now, before any work.
bool LockFileUsable(const OVQ_PlannedOutput& output, const std::string& file)
{
    const std::string why = safefiles::WhyLockFileBlocks(file);
    if (why.empty())
        return true;
    std::printf("Cannot write %s %s: %s\n", output.role.c_str(), output.name.c_str(), why.c_str());
    return false;
}

// A file an output writes is none of the files read nor a file of an earlier output.
bool OverwritesNothing(const OVQ_PlannedOutput& output, const std::string& file,
                       const std::vector<ReadFile>& protectedFiles)
{
    for (const ReadFile& other : protectedFiles)
        if (safefiles::SameFile(file, other.path)) {
            std::printf("Cannot write %s %s: %s is %s; choose another name for %s\n",
                        output.role.c_str(), output.name.c_str(), other.path.c_str(),
                        other.role.c_str(), output.role.c_str());
            return false;
        }
    return true;
}

// Why a file read cannot be followed to one file: a link loop, or a link that leads nowhere (a
// name that exists is never read as missing); "" when it can.
std::string WhyNotFollowed(const safefiles::NameReading& reading)
{
    return reading.why.empty() ? safefiles::WhyLeadsNowhere(reading) : reading.why;
}

// Every file of the input volume, the atlas and the model directory (and its appearance/) is
// followed to a regular file, or missing (reported where it is read): a FIFO, device or folder
// is refused before anything opens it, and so are a link loop and a link that leads nowhere.
// Each file found is noted as one the run reads (safefiles/CheckedNames.h).
bool InputsAreFiles(const OVQ_SegmentationInputs& inputs)
{
    for (const ReadFile& file : FilesRead(inputs)) {
        const safefiles::NameReading reading = safefiles::ReadName(file.path);
        const std::string unfollowed = WhyNotFollowed(reading);
        if (!unfollowed.empty()) {
            std::printf("Cannot read %s %s: %s\n", file.role.c_str(), file.path.c_str(),
                        unfollowed.c_str());
            return false;
        }
        safefiles::NoteInputChecked(reading);
        const safefiles::FileKind kind = reading.kind;
        if (kind == safefiles::FileKind::Missing || kind == safefiles::FileKind::Regular)
            continue;
        const bool volume = file.role != kModelFileRole;
        std::printf("Cannot read %s %s: %s %s%s\n", file.role.c_str(), file.path.c_str(),
                    file.path.c_str(), safefiles::WhyNotRegularFile(file.path).c_str(),
                    volume ? "; give a volume file" : "");
        return false;
    }
    return true;
}

// The input volume is one volume where its names lead: the name given exists, each file of it
// is read where its own links lead (a content store keeps the two files of a pair in two
// folders under two stems) to a name of its format or to one that says none, and its header
// serves no second image (m.img beside m.img.gz) whose header it might be.
bool InputVolumeReadsAsOne(const std::string& volume)
{
    const safefiles::NameReading given = safefiles::ReadName(volume);
    const safefiles::VolumeFiles files = safefiles::VolumeFilesOf(volume);
    const std::string why = given.Missing()
                                ? volume + " does not exist"
                                : safefiles::WhyInputNotOneVolume(files.image, files.header);
    if (why.empty())
        return true;
    std::fprintf(stderr, "Cannot read the input volume %s: %s\n", volume.c_str(), why.c_str());
    return false;
}

// The files an output writes lead where its name says: no link loop, no link to a name of
// another format, and the two files of a pair into one pair. Each is noted as checked
// (safefiles/CheckedNames.h): the commit puts nothing in place should one lead elsewhere then.
bool OutputLeadsAsNamed(const OVQ_PlannedOutput& output, const std::vector<std::string>& files,
                        std::vector<safefiles::NameReading>& readings)
{
    std::vector<safefiles::NameReading> own;
    std::string why;
    for (const std::string& file : files) {
        own.push_back(safefiles::ReadName(file));
        if (why.empty())
            why = own.back().why;
        if (why.empty())
            why = safefiles::WhyFormatChangesOnTheWay(own.back());
    }
    if (why.empty() && own.size() == 2)  // the header first, as FilesWrittenFor lists them
        why = safefiles::WhyPairSplits(own[1], own[0]);
    if (!why.empty()) {
        std::printf("Cannot write %s %s: %s\n", output.role.c_str(), output.name.c_str(),
                    why.c_str());
        return false;
    }
    for (const safefiles::NameReading& reading : own) {
        safefiles::NoteOutputChecked(reading);
        readings.push_back(reading);
    }
    return true;
}

// No file read is of the shape of a name the writing of the outputs makes beside them (their
// temporaries, lock files, kept copies, records, marks): the run would take it for its own and
// remove it.
bool InputsAreNotOutputsMachinery(const OVQ_SegmentationInputs& inputs,
                                  const std::vector<safefiles::NameReading>& outputs)
{
    for (const ReadFile& file : FilesRead(inputs)) {
        const std::string why =
            safefiles::WhyInputHasAnOutputsMachineryShape(safefiles::ReadName(file.path), outputs);
        if (why.empty())
            continue;
        std::printf("Cannot read %s %s: %s\n", file.role.c_str(), file.path.c_str(), why.c_str());
        return false;
    }
    return true;
}

// The file's name is of none of the shapes of the writers' own names, and leaves room for the
// temporary name it is written under.
bool NameFitsTemporary(const OVQ_PlannedOutput& output, const std::string& file)
{
    const std::string machinery = safefiles::WhyMachineryName(file);
    if (!machinery.empty()) {
        std::printf("Cannot write %s %s: %s\n", output.role.c_str(), output.name.c_str(),
                    machinery.c_str());
        return false;
    }
    const std::string reason = safefiles::WhyNameTooLong(file);
    if (reason.empty())
        return true;
    std::printf("Cannot write %s %s: %s; choose a shorter name\n", output.role.c_str(),
                output.name.c_str(), reason.c_str());
    return false;
}

// No header an output writes is also the header of an existing image the run does not write
// (o/m.hdr of o/m.img.gz, which quadrel's volumes pair): that image would be left with a header
// made for other data.
bool HeadersServeTheirOwnImages(const std::vector<OVQ_PlannedOutput>& outputs,
                                const std::vector<std::string>& written)
{
    for (const OVQ_PlannedOutput& output : outputs)
        for (const std::string& file : FilesWrittenFor(output.name.c_str())) {
            const std::string why = safefiles::WhyHeaderBelongsToAnotherImage(file, written);
            if (why.empty())
                continue;
            std::printf("Cannot write %s %s: %s\n", output.role.c_str(), output.name.c_str(),
                        why.c_str());
            return false;
        }
    return true;
}

bool AllDigits(const std::string& text)
{
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

// A name the training writes at the top of its directory: its fixed files and lock, and per
// training pair "<i>.img" and "<i>.hdr" and the files named "I" and five digits onwards.
bool IsTrainingFileName(const std::string& name)
{
    for (const char* fixed :
         {"label_mapping.txt", kSettingsFileName, "atlas.3dm", "known.3dm",
          "mri_intensity_template.3dm", "mri_intensity_common.3dm", kTrainingRunLockName})
        if (name == fixed)
            return true;
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && AllDigits(name.substr(0, dot)) &&
        (name.compare(dot, std::string::npos, ".img") == 0 ||
         name.compare(dot, std::string::npos, ".hdr") == 0))
        return true;
    return name.size() > 6 && name[0] == 'I' && AllDigits(name.substr(1, 5));
}

// Refuses, with its name and kind, a file the training would write that is not a regular file.
bool RefuseTrainingFile(const std::string& target, const std::string& path)
{
    std::printf("Cannot train into %s: %s %s; remove it or use another training directory\n",
                target.c_str(), path.c_str(), safefiles::WhyNotRegularFile(path).c_str());
    return false;
}

// A lock file left beside a file the training writes that would block that file's commit at the
// end of the training: refused now, with what to do.
bool LockFileBlocks(const std::string& target, const fs::path& entry)
{
    const std::string locked = safefiles::LockedFileOf(entry.string());
    if (locked.empty())
        return false;
    const std::string why = safefiles::WhyLockFileBlocks(locked);
    if (why.empty())
        return false;
    std::printf("Cannot train into %s: %s\n", target.c_str(), why.c_str());
    return true;
}

// A file the training writes that is a link leading to a name of the writers' own shapes
// (another file's lock file, say) would be written there, then removed or swept as that name's:
// refused, naming where it leads.
bool LeadsToNoMachineryName(const std::string& target, const std::string& path)
{
    const std::string why = safefiles::WhyMachineryName(path);
    if (why.empty())
        return true;
    std::printf("Cannot train into %s: %s\n", target.c_str(), why.c_str());
    return false;
}

bool IsLink(const std::string& path)
{
    struct stat info = {};
    return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// A stage folder the training fills holds no FIFO, device or socket at any depth, no lock file
// that would block a file of it, and no link to a name of the writers' own shapes.
bool StageFolderHoldsOnlyFiles(const std::string& target, const std::string& stage)
{
    bool usable = true;
    safefiles::VisitFolderTree(stage, [&](const std::string& path) {
        if (LockFileBlocks(target, path))
            usable = false;
        else if (safefiles::KindOf(path) == safefiles::FileKind::Other)
            usable = RefuseTrainingFile(target, path);
        else if (IsLink(path))
            usable = LeadsToNoMachineryName(target, path);
        return usable;
    });
    return usable;
}

}  // namespace

bool CheckTrainingOutputsAreFiles(const std::string& target, int stages)
{
    // The training's own lock is judged as the machinery's, never followed or taken over.
    const std::string lock = WhyTrainingLockUnusable(target);
    if (!lock.empty()) {
        std::printf("Cannot train into %s: %s\n", target.c_str(), lock.c_str());
        return false;
    }
    std::vector<std::string> names;
    safefiles::ListFolder(target, names);
    for (const std::string& name : names) {
        if (name == kTrainingRunLockName)
            continue;
        const fs::path entry = fs::path(target) / name;
        const safefiles::FileKind kind = safefiles::KindOf(entry.string());
        if (IsTrainingFileName(name) && kind != safefiles::FileKind::Regular &&
            kind != safefiles::FileKind::Missing)
            return RefuseTrainingFile(target, entry.string());
        if (IsTrainingFileName(name) && !LeadsToNoMachineryName(target, entry.string()))
            return false;
        const fs::path locked = safefiles::LockedFileOf(entry.string());
        if (IsTrainingFileName(locked.filename().string()) && LockFileBlocks(target, entry))
            return false;
    }
    for (int stage = 1; stage <= stages; ++stage) {
        const std::string folder = SlashedPathIn(target, std::to_string(stage));
        const safefiles::FileKind kind = safefiles::KindOf(folder);
        if (kind == safefiles::FileKind::Other)
            return RefuseTrainingFile(target, folder);
        if (kind == safefiles::FileKind::Folder && !StageFolderHoldsOnlyFiles(target, folder))
            return false;
    }
    return true;
}

bool CheckSegmentationFiles(const OVQ_SegmentationInputs& inputs,
                            const std::vector<OVQ_PlannedOutput>& outputs)
{
    if (!IsVolumeFormat(inputs.volume)) {
        std::printf(
            "Cannot read %s: this program reads Analyze 7.5 volumes (.hdr/.img) and .3dm "
            "volumes only; convert other formats (NIfTI .nii/.nii.gz, ...) to an Analyze pair "
            "first\n",
            inputs.volume.c_str());
        return false;
    }
    if (!InputsAreFiles(inputs) || !InputVolumeReadsAsOne(inputs.volume))
        return false;
    std::vector<ReadFile> protectedFiles = FilesRead(inputs);
    std::vector<std::string> written;
    std::vector<safefiles::NameReading> writtenReadings;
    for (const OVQ_PlannedOutput& output : outputs) {
        const std::vector<std::string> files = IsVolumeFormat(output.name)
                                                   ? FilesWrittenFor(output.name.c_str())
                                                   : std::vector<std::string>();
        if (files.empty()) {
            std::printf("Cannot write %s: a label volume is written as .3dm, .img or .hdr\n",
                        output.name.c_str());
            return false;
        }
        for (const std::string& file : files)
            if (!OverwritesNothing(output, file, protectedFiles) || !CanWriteFileOf(output, file) ||
                !NameFitsTemporary(output, file) || !LockFileUsable(output, file))
                return false;
        if (!OutputLeadsAsNamed(output, files, writtenReadings))
            return false;
        for (const std::string& file : files) {
            protectedFiles.push_back({file, "also written as " + output.role});
            written.push_back(file);
        }
    }
    return InputsAreNotOutputsMachinery(inputs, writtenReadings) &&
           HeadersServeTheirOwnImages(outputs, written);
}

bool CheckTrainingDirectories(const std::string& source, const std::string& target)
{
    if (safefiles::SameFile(source, target)) {
        std::printf(
            "The training directory %s is the source directory %s: give another directory for "
            "the trained classifiers\n",
            target.c_str(), source.c_str());
        return false;
    }
    // Either inside the other: the training writes its directory and reads the source's pairs.
    struct Nesting
    {
        const std::string& inner;
        const std::string& outer;
        const char* message;
    };
    const Nesting nestings[] = {
        {source, target,
         "The source directory %s lies inside the training directory %s, which the training "
         "fills: give a training directory outside it\n"},
        {target, source,
         "The training directory %s lies inside the source directory %s, whose training pairs "
         "the training reads: give a training directory outside it\n"},
    };
    for (const Nesting& nesting : nestings) {
        if (safefiles::IsSameOrInside(nesting.inner, nesting.outer)) {
            std::printf(nesting.message, nesting.inner.c_str(), nesting.outer.c_str());
            return false;
        }
    }
    return true;
}

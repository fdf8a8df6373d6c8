#include "quadrel/run_checks.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <sstream>

#include "quadrel/Quadrel09.h"
#include "quadrel/grid_match.h"
#include "quadrel/intensity_scale.h"
#include "quadrel/label_readback.h"
#include "quadrel/masking.h"
#include "quadrel/scalar_volume.h"
#include "registration/rgl_errors.h"
#include "vol3d/vol3dquery.h"
#include "safefiles/FileSet.h"
#include "safefiles/FormatNames.h"
#include "safefiles/HeldFile.h"
#include "safefiles/CheckedNames.h"
#include "safefiles/NameReading.h"
#include "safefiles/PathIdentity.h"
#include "vol3d/volumeloader.h"

namespace fs = std::filesystem;

namespace {

struct WrittenFile
{
    const NamedFile* output;
    std::string path;
};

std::vector<WrittenFile> writtenFiles(const std::vector<NamedFile>& volumes,
                                      const std::vector<NamedFile>& files)
{
    std::vector<WrittenFile> written;
    for (const NamedFile& output : volumes)
        for (const std::string& path : writtenFileNames(output.name))
            written.push_back({&output, path});
    for (const NamedFile& output : files)
        written.push_back({&output, output.name});
    return written;
}

std::string describe(const NamedFile& file)
{
    return file.option + " " + file.name;
}

// Why quadrel has no use for a volume of the format its name says; "" when it reads (or, with
// `written`, writes) it. One rule of extensions, letter case and ".gz" for every program
// (safefiles/NameReading.h).
std::string whyFormatNotUsed(const std::string& name, bool written)
{
    const safefiles::NameFormat format = safefiles::FormatOfName(name);
    const char* const read[] = {"img", "hdr", "nii", "duff", "uif"};
    const size_t used = written ? 3 : 5;  // quadrel writes the first three
    for (size_t i = 0; i < used; ++i)
        if (format.extension == read[i] && !(format.compressed && format.extension == "hdr"))
            return "";
    return written ? name +
                         ": its name does not say a format quadrel writes (.img, .hdr, "
                         ".nii, .img.gz, .nii.gz)"
                   : name +
                         ": its name does not say a format quadrel reads (.img, .hdr, .nii, "
                         ".img.gz, .nii.gz, .duff, .uif)";
}

// Why `path` cannot be written; empty when it can.
std::string unwritableReason(const std::string& path)
{
    // A name that is a link is written where it points: that directory must take the file, and
    // the name it leads to must say the format the name says.
    const safefiles::NameReading reading = safefiles::ReadName(path);
    if (!reading.why.empty())
        return reading.why;
    const std::string machinery = safefiles::WhyMachineryName(path);
    if (!machinery.empty())
        return machinery;
    fs::path directory = fs::path(reading.hops.back()).parent_path();
    if (directory.empty())
        directory = ".";
    std::error_code error;
    if (!fs::exists(directory, error))
        return "the directory " + directory.string() + " does not exist";
    if (!fs::is_directory(directory, error))
        return directory.string() + " is not a directory";
    if (access(directory.c_str(), W_OK | X_OK) != 0)
        return "the directory " + directory.string() + " is not writable";
    if (fs::is_directory(path, error))
        return path + " is a directory";
    // A FIFO or device would block the write, or never end it.
    const std::string kind = safefiles::WhyNotWritableOutput(path);
    if (!kind.empty())
        return path + " " + kind;
    // Found now, not when the outputs are put in place after the whole registration.
    const std::string lock = safefiles::WhyLockFileBlocks(path);
    if (!lock.empty())
        return lock;
    if (fs::exists(path, error) && access(path.c_str(), W_OK) != 0)
        return path + " is not writable";
    const std::string format = safefiles::WhyFormatChangesOnTheWay(reading);
    return format.empty() ? safefiles::WhyNameTooLong(path) : format;
}

// Two names a run writes lead to one file: the same resolved path once a link at either is
// followed to where it points (existing or not, so a dangling link counts), or one file already.
bool sameWrittenFile(const std::string& a, const std::string& b)
{
    return safefiles::SameFile(safefiles::WrittenPath(a), safefiles::WrittenPath(b));
}

// The files an input volume is read from by the one reading of names: the file named, and for
// an Analyze pair its partner (for a header, the first image the reader would find with it,
// or the one its name says).
std::vector<std::string> filesRead(const std::string& name)
{
    if (name.empty())
        return {};
    const safefiles::VolumeFiles files = safefiles::VolumeFilesOf(name);
    if (files.header.empty())
        return {name};
    if (files.header != name)
        return {files.image, files.header};
    for (const std::string& image : safefiles::NamesReadWithHeader(name))
        if (safefiles::KindOf(image) == safefiles::FileKind::Regular)
            return {image, name};
    return {files.image, name};
}

// Why the name given for an input cannot be followed to a file: a link loop, a link that leads
// nowhere (a name that exists is never read as missing), or no file at all; "" when it can.
std::string whyNotFound(const std::string& name)
{
    const safefiles::NameReading given = safefiles::ReadName(name);
    if (!given.why.empty())
        return given.why;
    if (given.LeadsNowhere())
        return safefiles::WhyLeadsNowhere(given);
    return given.Missing() ? name + " does not exist" : std::string();
}

// Why an input volume's files cannot be read as the one volume its name says: a link on the way
// leads to a name of another format, or its header serves two existing images; "" when they
// can. Each file is read where its own links lead.
std::string whyNotOneVolume(const std::string& name)
{
    const std::vector<std::string> files = filesRead(name);
    return safefiles::WhyInputNotOneVolume(files.front(), files.size() < 2 ? "" : files[1]);
}

}  // namespace

bool outputsWritable(const std::vector<NamedFile>& volumeOutputs,
                     const std::vector<NamedFile>& fileOutputs)
{
    for (const NamedFile& output : volumeOutputs) {
        const std::string format = whyFormatNotUsed(output.name, true);
        if (!format.empty()) {
            std::cerr << "error: cannot write the output " << describe(output) << ": " << format
                      << std::endl;
            return false;
        }
    }
    const std::vector<WrittenFile> written = writtenFiles(volumeOutputs, fileOutputs);
    for (size_t i = 0; i < written.size(); ++i)
        for (size_t j = i + 1; j < written.size(); ++j)
            if (written[i].output != written[j].output &&
                sameWrittenFile(written[i].path, written[j].path)) {
                std::cerr << "error: the outputs " << describe(*written[i].output) << " and "
                          << describe(*written[j].output) << " would both write " << written[j].path
                          << std::endl;
                return false;
            }
    for (const WrittenFile& file : written) {
        const std::string reason = unwritableReason(file.path);
        if (!reason.empty()) {
            std::cerr << "error: cannot write the output " << describe(*file.output) << ": "
                      << reason << std::endl;
            return false;
        }
    }
    // The two files of a volume pair lead into one pair.
    for (const NamedFile& output : volumeOutputs) {
        const std::vector<std::string> files = writtenFileNames(output.name);
        const std::string split = files.size() == 2
                                      ? safefiles::WhyPairSplits(safefiles::ReadName(files[0]),
                                                                 safefiles::ReadName(files[1]))
                                      : std::string();
        if (!split.empty()) {
            std::cerr << "error: cannot write the output " << describe(output) << ": " << split
                      << std::endl;
            return false;
        }
    }
    for (const WrittenFile& file : written)
        safefiles::NoteOutputChecked(safefiles::ReadName(file.path));
    return true;
}

bool headersServeTheirOwnImages(const std::vector<NamedFile>& volumeOutputs,
                                const std::vector<NamedFile>& fileOutputs)
{
    const std::vector<WrittenFile> written = writtenFiles(volumeOutputs, fileOutputs);
    std::vector<std::string> paths;
    for (const WrittenFile& file : written)
        paths.push_back(file.path);
    for (const NamedFile& output : volumeOutputs)
        for (const std::string& file : writtenFileNames(output.name)) {
            const std::string reason = safefiles::WhyHeaderBelongsToAnotherImage(file, paths);
            if (reason.empty())
                continue;
            std::cerr << "error: cannot write the output " << describe(output) << ": " << reason
                      << std::endl;
            return false;
        }
    return true;
}

bool outputsSpareInputs(const std::vector<NamedFile>& volumeOutputs,
                        const std::vector<NamedFile>& fileOutputs,
                        const std::vector<NamedFile>& inputs)
{
    const std::vector<WrittenFile> written = writtenFiles(volumeOutputs, fileOutputs);
    for (const NamedFile& input : inputs)
        for (const std::string& read : filesRead(input.name))
            for (const WrittenFile& file : written)
                if (safefiles::SameFile(file.path, read)) {
                    std::cerr << "error: the output " << describe(*file.output)
                              << " would write over " << read << ", a file of the input "
                              << describe(input) << "; quadrel never overwrites its inputs"
                              << std::endl;
                    return false;
                }
    return true;
}

bool inputsAreNotOutputsMachinery(const std::vector<NamedFile>& volumeOutputs,
                                  const std::vector<NamedFile>& fileOutputs,
                                  const std::vector<NamedFile>& inputs)
{
    std::vector<safefiles::NameReading> outputs;
    for (const WrittenFile& file : writtenFiles(volumeOutputs, fileOutputs))
        outputs.push_back(safefiles::ReadName(file.path));
    for (const NamedFile& input : inputs)
        for (const std::string& read : filesRead(input.name)) {
            const std::string why =
                safefiles::WhyInputHasAnOutputsMachineryShape(safefiles::ReadName(read), outputs);
            if (why.empty())
                continue;
            std::cerr << "error: cannot read the input " << describe(input) << ": " << why
                      << std::endl;
            return false;
        }
    return true;
}

bool inputsAreFiles(const std::vector<NamedFile>& inputs)
{
    for (const NamedFile& input : inputs) {
        std::string why = input.name.empty() ? std::string() : whyFormatNotUsed(input.name, false);
        if (why.empty() && !input.name.empty())
            why = whyNotFound(input.name);
        if (!why.empty()) {
            std::cerr << "error: cannot read the input " << describe(input) << ": " << why
                      << std::endl;
            return false;
        }
        // An Analyze pair is read from both files: its partner is checked too.
        const std::vector<std::string> files = filesRead(input.name);
        for (const std::string& file : files)
            safefiles::NoteInputChecked(safefiles::ReadName(file));
        for (const std::string& file : files) {
            const safefiles::FileKind kind = safefiles::KindOf(file);
            if (input.name.empty() || kind == safefiles::FileKind::Missing ||
                kind == safefiles::FileKind::Regular)
                continue;
            std::cerr << "error: cannot read the input " << describe(input) << ": " << file << " "
                      << safefiles::WhyNotRegularFile(file) << std::endl;
            return false;
        }
        const std::string one = input.name.empty() ? std::string() : whyNotOneVolume(input.name);
        if (!one.empty()) {
            std::cerr << "error: cannot read the input " << describe(input) << ": " << one
                      << std::endl;
            return false;
        }
    }
    return true;
}

bool temporaryNamesFit(const Quadrel09& run, const std::string& option)
{
    const std::string longest = run.longestRecordedTemporaryName();
    const size_t limit = static_cast<size_t>(RGL_FILENAME_LIMIT);
    if (longest.size() <= limit)
        return true;
    const size_t added = longest.size() - run.tempDirectoryBase.size();
    std::cerr << "error: the temporary directory " << option << " " << run.tempDirectoryBase
              << " has " << run.tempDirectoryBase.size() << " characters; at most "
              << (limit > added ? limit - added : 0)
              << " leave room for the names of the files the registration makes in it (such as "
              << longest << "), which its transforms record in at most " << limit << " characters"
              << std::endl;
    return false;
}

bool temporaryDirectoryUsable(const std::string& directory)
{
    std::error_code error;
    const char* problem = nullptr;
    if (!fs::is_directory(directory, error))
        problem = "is not an existing directory";
    else if (access(directory.c_str(), W_OK | X_OK) != 0)
        problem = "is not writable";
    if (problem == nullptr)
        return true;
    std::cerr << "error: the temporary directory " << directory << " " << problem << std::endl;
    return false;
}

namespace {

// Why a volume is too small to register ("has only 1 voxel along x"); empty when it is not.
std::string tooSmallReason(const Vol3DBase& volume)
{
    const int dims[3] = {volume.dimX(), volume.dimY(), volume.dimZ()};
    for (int axis = 0; axis < 3; ++axis)
        if (dims[axis] < kFewestVoxelsPerAxis) {
            std::ostringstream reason;
            reason << "has only " << dims[axis] << (dims[axis] == 1 ? " voxel" : " voxels")
                   << " along "
                   << "xyz"[axis];
            return reason.str();
        }
    return "";
}

// Why a subject or atlas brain cannot be registered; empty when it can.
std::string refusalOf(const Vol3DBase& brain, bool subject)
{
    const std::string small = subject ? tooSmallReason(brain) : std::string();
    if (!small.empty())
        return small + ": at least " + std::to_string(kFewestVoxelsPerAxis) +
               " along each axis are needed to register it";
    const std::string unusable = unusableBrainReason(brain);
    if (!unusable.empty())
        return unusable + ": there is nothing to register";
    return "";
}

// A brain that holds numbers and something to register; false after the message.
bool registrable(const Vol3DBase& brain, const std::string& name, const char* what, bool subject)
{
    if (!holdsNumbers(brain))
        return false;
    const std::string refusal = refusalOf(brain, subject);
    if (refusal.empty())
        return true;
    std::cerr << "error: the " << what << " " << name << " " << refusal << std::endl;
    return false;
}

// Atlas labels with at least one voxel that holds a label as quadrel copies them for the
// registration (copyAtlasLabels: rounded, 0 for values not above 0 or not finite) and reads
// them back (1 to kLargestAtlasLabel): without one there is nothing to carry onto the subject
// (the mask and the labels would be empty). False after the message.
bool holdsALabel(const Vol3DBase& labels, const std::string& name)
{
    const bool labelled = visitScalar(labels, [](const auto& volume) {
        const auto* voxels = volume.data();
        return std::any_of(voxels, voxels + volume.voxelCount(), [](const auto value) {
            const unsigned short copied = scaledToUint16(static_cast<double>(value), 1.0);
            return copied >= 1 && copied <= kLargestAtlasLabel;
        });
    });
    if (!labelled)
        std::cerr << "error: the atlas labels " << name
                  << " have no voxel that holds a label (a value that rounds to a whole number "
                     "from 1 to "
                  << kLargestAtlasLabel << "): there is no label to carry onto the subject"
                  << std::endl;
    return labelled;
}

// A value quadrel can carry as a label: its labels are bytes, whole numbers from 0 to 255.
bool isByteLabel(double value)
{
    return value >= 0.0 && value <= double(kLargestAtlasLabel) && value == std::floor(value);
}

// Atlas labels whose every value is a label quadrel can carry: any other value would come back
// as another label (its low byte) or as none. False after the message naming the file, the
// first such value and how many voxels hold one.
bool labelsFitAByte(const Vol3DBase& labels, const std::string& name)
{
    int64_t outside = 0;
    double first = 0.0;
    visitScalar(labels, [&outside, &first](const auto& volume) {
        const auto* voxels = volume.data();
        for (int64_t i = 0; i < volume.voxelCount(); ++i) {
            const double value = static_cast<double>(voxels[i]);
            if (!isByteLabel(value) && outside++ == 0)
                first = value;
        }
        return true;
    });
    if (outside == 0)
        return true;
    std::ostringstream value;
    value.precision(10);
    value << first;
    std::cerr << "error: the atlas labels " << name << " hold " << outside
              << (outside == 1 ? " voxel" : " voxels")
              << " whose value is not a whole number from 0 to " << kLargestAtlasLabel
              << ", the first " << value.str()
              << ": quadrel's labels are bytes, so such a value cannot be carried as a label"
              << std::endl;
    return false;
}

// Loads one input; false when it cannot be read (the reader has said why, in one line).
bool load(std::unique_ptr<Vol3DBase>& volume, const std::string& name)
{
    volume.reset(VolumeLoader::load(name));
    return volume != nullptr;
}

// A brain mask of any voxel type of numbers, read as 8-bit voxels: 255 inside (not 0), 0
// elsewhere. False after the one line that says why it cannot be read.
bool loadMask(const std::string& name, Vol3D<unsigned char>& mask)
{
    std::unique_ptr<Vol3DBase> read(VolumeLoader::load(name));
    return read && holdsNumbers(*read) &&
           visitScalar(*read, [&mask](auto& volume) { return threshold(mask, volume); });
}

}  // namespace

bool inputsOnOneGrid(Quadrel09& run, const std::string& subjectFile, const Vol3DBase& subject,
                     const std::string& maskFile, Vol3D<unsigned char>& mask)
{
    return putOnGridOf(*run.atlasLabels, {run.atlasLabelFile, "the atlas labels"}, *run.atlasBrain,
                       {run.atlasBrainFile, "the atlas brain"}) &&
           (maskFile.empty() ||
            putOnGridOf(mask, {maskFile, "the mask"}, subject, {subjectFile, "the subject"}));
}

bool loadInputs(const std::string& subjectFile, const std::string& maskFile, Quadrel09& run,
                std::unique_ptr<Vol3DBase>& subject, Vol3D<unsigned char>& mask)
{
    if (!load(subject, subjectFile) || !registrable(*subject, subjectFile, "subject", true))
        return false;
    if (!maskFile.empty() && !loadMask(maskFile, mask))
        return false;
    return load(run.atlasBrain, run.atlasBrainFile) &&
           registrable(*run.atlasBrain, run.atlasBrainFile, "atlas brain", false) &&
           load(run.atlasLabels, run.atlasLabelFile) && holdsNumbers(*run.atlasLabels) &&
           holdsALabel(*run.atlasLabels, run.atlasLabelFile) &&
           labelsFitAByte(*run.atlasLabels, run.atlasLabelFile);
}

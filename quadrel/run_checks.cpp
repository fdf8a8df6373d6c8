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

// Why `path` cannot be written; empty when it can.
std::string unwritableReason(const std::string& path)
{
    // A name that is a link is written where it points: that directory must take the file.
    fs::path directory = fs::path(safefiles::WrittenPath(path)).parent_path();
    if (directory.empty())
        directory = ".";
    const std::string machinery = safefiles::WhyMachineryName(path);
    if (!machinery.empty())
        return machinery;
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
    return safefiles::WhyNameTooLong(path);
}

// Two names a run writes lead to one file: the same resolved path once a link at either is
// followed to where it points (existing or not, so a dangling link counts), or one file already.
bool sameWrittenFile(const std::string& a, const std::string& b)
{
    return safefiles::SameFile(safefiles::WrittenPath(a), safefiles::WrittenPath(b));
}

// The files an input volume is read from (image and header); none when it cannot be found.
std::vector<std::string> filesRead(const std::string& name)
{
    Vol3DQuery query;
    if (!query.query(name))
        return {};
    std::vector<std::string> files = {query.imageFile};
    if (!query.headerFile.empty() && query.headerFile != query.imageFile)
        files.push_back(query.headerFile);
    return files;
}

}  // namespace

bool outputsWritable(const std::vector<NamedFile>& volumeOutputs,
                     const std::vector<NamedFile>& fileOutputs)
{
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

bool inputsAreFiles(const std::vector<NamedFile>& inputs)
{
    for (const NamedFile& input : inputs) {
        // An Analyze pair is read from both files: its partner is checked too.
        std::vector<std::string> files = {input.name};
        if (hasExtension(input.name, ".img")) {
            files.emplace_back();
            headername(files.back(), input.name.c_str());
        } else if (hasExtension(input.name, ".hdr")) {
            files.push_back(analyzeImageName(input.name));
        }
        for (const std::string& file : files) {
            const safefiles::FileKind kind = safefiles::KindOf(file);
            if (input.name.empty() || kind == safefiles::FileKind::Missing ||
                kind == safefiles::FileKind::Regular)
                continue;
            std::cerr << "error: cannot read the input " << describe(input) << ": " << file << " "
                      << safefiles::WhyNotRegularFile(file) << std::endl;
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

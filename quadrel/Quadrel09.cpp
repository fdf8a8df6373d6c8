#include "quadrel/Quadrel09.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <vector>

#include "safefiles/FileSet.h"
#include "vol3d/vol3dquery.h"

namespace {

// The name of every temporary directory starts with it.
const char* const kTempDirPrefix = "neurakit";
// The registration's standard and reslice files, whose names its transforms record; the two
// names are of one length.
const char* const kBrainFileName = "masked.brain.img";
const char* const kScaledAtlasFileName = "scaled.atlas.img";

}  // namespace

Quadrel09::Quadrel09()
    : verbosity(1),
      currentStep(0),
      tempDirCreated(false),
      costFunction(1),
      linearConvergence(0.1f),
      warpConvergence(100.0f),
      warpLevel(5),
      saveRgl(false),
      saveWarp(false),
      keepTempFiles(false)
{
    std::cout << "CostFunction " << costFunction << std::endl;
    initFile = tempDirectory + "scale.init";
    brainFile = tempDirectory + "masked_brain.img";
    labelFile = tempDirectory + "warped.labels.img";
    scaledAtlasFile = tempDirectory + "scaled.atlas.img";
    atlasLabelCopyFile = tempDirectory + "atlas.labels.img";
}

bool Quadrel09::init()
{
    currentStep = 2;
    return true;
}

bool Quadrel09::makeTempDir()
{
    if (verbosity > 1)
        std::cout << "making tempdir" << std::endl;
    const std::string pattern = safefiles::TempFolderPattern(tempDirectoryBase, kTempDirPrefix);
    if (verbosity > 1)
        std::cout << "making " << pattern << std::endl;
    // A fresh directory (mkdtemp, mode 0700) of this run alone, made after the directories that
    // killed runs left there are cleared.
    if (!heldTempDir.Make(tempDirectoryBase, kTempDirPrefix, keepTempFiles)) {
        std::cerr << "Error encountered creating temporary directory. (tried to create:" << pattern
                  << " )\nIf this problem persists, please specify a temporary directory on the "
                     "command line."
                  << std::endl;
        std::vector<char> cwd(4096);
        if (getcwd(cwd.data(), cwd.size()) != nullptr)
            std::cout << cwd.data() << std::endl;
        return false;
    }
    tempDirCreated = true;
    tempDirectory = heldTempDir.Path();
    createdTempDir = heldTempDir.Path();
    // Its files are removed at the end of the run: they need not reach the disk.
    safefiles::SetScratchFolder(createdTempDir);
    return true;
}

bool Quadrel09::initNames()
{
    if (!tempDirCreated && !makeTempDir())
        return false;
    if (verbosity > 1)
        std::cout << "using temporary directory " << tempDirectory << std::endl;
    const char last = tempDirectory.back();
    if (last != '/' && last != '\\')
        tempDirectory += "/";
    const std::string& dir = tempDirectory;
    initFile = dir + "scale.init";
    brainFile = dir + kBrainFileName;
    // The registration always writes its transforms here; --rgl and --warp get theirs once the
    // run has succeeded.
    rglFile = dir + "atlas_to_brain.rgl";
    warpFile = dir + "atlas_to_brain.warp";
    labelFile = dir + "warped.labels.img";
    scaledAtlasFile = dir + kScaledAtlasFileName;
    atlasLabelCopyFile = dir + "atlas.labels.img";
    scratchFiles = temporaryFiles();
    return true;
}

std::string Quadrel09::longestRecordedTemporaryName() const
{
    return safefiles::TempFolderPattern(tempDirectoryBase, kTempDirPrefix) + "/" + kBrainFileName;
}

namespace {

std::vector<std::string> analyzeImages(const Quadrel09& run)
{
    return {run.brainFile, run.labelFile, run.scaledAtlasFile, run.atlasLabelCopyFile};
}

// Removes one file; a file that was never made is no failure.
bool removeIfPresent(const std::string& name)
{
    return std::remove(name.c_str()) == 0 || errno == ENOENT;
}

}  // namespace

std::vector<std::string> Quadrel09::temporaryFiles() const
{
    std::vector<std::string> files = {initFile, rglFile, warpFile};
    for (const std::string& image : analyzeImages(*this)) {
        std::string header;
        headername(header, image.c_str());
        files.push_back(image);
        files.push_back(header);
    }
    return files;
}

void Quadrel09::cleanup()
{
    if (keepTempFiles) {
        heldTempDir.Keep();
        return;
    }
    // Allocates nothing: it also runs when memory has run out. The names were made with the
    // directory (initNames).
    for (const std::string& name : scratchFiles) {
        if (verbosity > 1)
            std::cout << "removing " << name << std::endl;
        if (!removeIfPresent(name))
            std::cerr << "encountered error removing " << name << std::endl;
    }
    const std::string& directory = heldTempDir.Path();
    if (directory.empty())
        return;
    if (verbosity > 1)
        std::cout << "removing directory " << directory << std::endl;
    // The run made this directory (mkdtemp, mode 0700): what a failed step left in it (a
    // registration writer stopped by a full disk or a file-size limit) goes with it.
    const std::string error = heldTempDir.Remove();
    if (!error.empty())
        std::cerr << "encountered error attempting to remove " << directory << ": " << error
                  << std::endl;
}

std::string Quadrel09::stepName() const
{
    static const char* const names[] = {"Initialize", "Initialization", "Align linear",
                                        "Align warp", "Reslice warp",   "finished"};
    if (currentStep < 0 || currentStep > 5)
        return "<error in step name>";
    return names[currentStep];
}

void showConsoleWindow() {}

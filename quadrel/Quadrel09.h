// State and steps of the cerebrum labelling program.
#ifndef QUADREL_QUADREL09_H
#define QUADREL_QUADREL09_H

#include <memory>
#include <string>
#include <vector>

#include "quadrel/frontends.h"
#include "safefiles/TempFolder.h"
#include "vol3d/vol3d.h"

// The labelling run: options, temporary file names, the masked brain and the resliced labels.
class Quadrel09
{
public:
    Quadrel09();

    bool init();
    bool makeTempDir();
    bool initNames();
    // The longest name among the temporary files whose names the registration records in its
    // transforms, for a temporary directory made in tempDirectoryBase.
    std::string longestRecordedTemporaryName() const;
    void cleanup();
    std::string stepName() const;

    // Every file the run may write in the temporary directory (Analyze images with their headers).
    std::vector<std::string> temporaryFiles() const;
    // Those files, named when the directory was made: the clean-up removes them without
    // allocating.
    std::vector<std::string> scratchFiles;

    // Processing steps, in the order `step` runs them.
    // Writes the atlas brain on the common intensity scale to `scaledAtlasFile`.
    bool scaleAtlasBrain();
    // Writes the atlas labels as the 16-bit Analyze pair `atlasLabelCopyFile` that the
    // registration library reads, whatever format and voxel type they came in.
    bool copyAtlasLabels();
    bool extractBrain(Vol3DBase* subject, Vol3D<unsigned char>& mask);
    bool alignLinear();
    bool alignWarp();
    bool labelLobes();
    // Reslices the atlas brain through the linear transform alone (not part of the run).
    bool linearAtlas(std::string& name);

    int verbosity;
    int currentStep;
    bool tempDirCreated;
    int costFunction;
    float linearConvergence;
    float warpConvergence;
    int warpLevel;
    bool saveRgl;
    bool saveWarp;
    bool keepTempFiles;
    Vol3D<unsigned short> brainVolume;
    Vol3D<unsigned char> labelVolume;
    std::string createdTempDir;
    std::string tempDirectory;
    std::string tempDirectoryBase;
    std::string atlasBrainFile;
    std::string atlasLabelFile;
    std::string brainFile;
    std::string rglFile;
    std::string initFile;
    std::string warpFile;
    std::string labelFile;
    // The atlas brain copy the registration steps read in place of `atlasBrainFile`.
    std::string scaledAtlasFile;
    // The atlas label copy the reslicing step reads in place of `atlasLabelFile`.
    std::string atlasLabelCopyFile;
    // Where --rgl and --warp keep the transforms (`rglFile` and `warpFile` are the registration's
    // own, in the temporary directory).
    std::string rglOutputFile;
    std::string warpOutputFile;
    // The atlas volumes when they were loaded (and checked) before the run; the copying steps
    // read them from their files otherwise, and release them once copied.
    std::unique_ptr<Vol3DBase> atlasBrain;
    std::unique_ptr<Vol3DBase> atlasLabels;
    // The run's own temporary directory (`createdTempDir`), locked while the run lives so that
    // no other run takes it for a killed run's.
    safefiles::HeldFolder heldTempDir;

    FrontEnds frontEnds;
};

// Runs the processing steps in order; false after the first failed step.
bool step(Quadrel09& run, Vol3DBase* subject, Vol3D<unsigned char>& mask);
void showConsoleWindow();

// The program: parses the options, runs the steps, writes the outputs; returns the exit status.
// The steps call `frontEnds` (the registration library's front ends unless a test says otherwise).
int quadrelMain(int argc, char** argv, const FrontEnds& frontEnds = FrontEnds());

#endif

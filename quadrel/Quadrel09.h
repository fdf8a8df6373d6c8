// State and steps of the cerebrum labelling program.
#ifndef QUADREL_QUADREL09_H
#define QUADREL_QUADREL09_H

#include <string>

#include "quadrel/frontends.h"
#include "vol3d/vol3d.h"

// The labelling run: options, temporary file names, the masked brain and the resliced labels.
class Quadrel09 {
public:
    Quadrel09();

    bool init();
    bool makeTempDir();
    bool initNames();
    void cleanup();
    std::string stepName() const;

    // Processing steps, in the order `step` runs them.
    // Writes the atlas brain on the common intensity scale to `scaledAtlasFile`.
    bool scaleAtlasBrain();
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

    FrontEnds frontEnds;

private:
    // True when this run wrote the intensity-scaling file (cost functions other than 0 and 1).
    bool scalingFileWritten() const;
};

// Runs the processing steps in order; false after the first failed step.
bool step(Quadrel09& run, Vol3DBase* subject, Vol3D<unsigned char>& mask);
// Removes an Analyze image and its header; results are not looked at.
void removeAnalyze(const std::string& name);
void showConsoleWindow();

// The program: parses the options, runs the steps, writes the outputs; returns the exit status.
// The steps call `frontEnds` (the registration library's front ends unless a test says otherwise).
int quadrelMain(int argc, char** argv, const FrontEnds& frontEnds = FrontEnds());

#endif

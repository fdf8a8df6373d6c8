// The labelling program's run: options, temporary directory, steps, outputs, clean-up.
#include <sys/time.h>

#include <cstdio>
#include <iostream>
#include <memory>

#include "quadrel/Quadrel09.h"
#include "quadrel/QuadrelParser.h"
#include "quadrel/intensity_scale.h"
#include "quadrel/masking.h"
#include "vol3d/volumeloader.h"

namespace {

// "quadrel took M:S.mmm", the milliseconds padded with blanks.
void printElapsed(const timeval& start) {
    timeval end;
    gettimeofday(&end, nullptr);
    long seconds = end.tv_sec - start.tv_sec;
    long milliseconds = (end.tv_usec - start.tv_usec) / 1000;
    if (milliseconds < 0) {
        milliseconds += 1000;
        seconds -= 1;
    }
    char text[64];
    std::snprintf(text, sizeof text, "%d:%d.%3d", int(seconds / 60), int(seconds % 60),
                  int(milliseconds));
    std::cout << "quadrel took " << text << std::endl;
}

void printFileNames(const Quadrel09& run) {
    std::cout << "Atlas Brain:    " << run.atlasBrainFile << "\n"
              << "Atlas Template: " << run.atlasLabelFile << "\n"
              << "Temp Directory: " << run.tempDirectory << "\n"
              << "Init file:      " << run.initFile << "\n"
              << "RGL File:       " << run.rglFile << "\n"
              << "Brain File:     " << run.brainFile << "\n"
              << "Warp File:      " << run.warpFile << "\n"
              << "Label File:     " << run.labelFile << "\n";
}

// Writes one output volume; false after the "error writing" message.
template <class T>
bool writeOutput(const Vol3D<T>& volume, const std::string& name, const char* what,
                 int verbosity) {
    if (!volume.write(name)) {
        std::cerr << "error writing " << name << std::endl;
        return false;
    }
    if (verbosity > 0) std::cout << what << name << std::endl;
    return true;
}

}  // namespace

bool step(Quadrel09& run, Vol3DBase* subject, Vol3D<unsigned char>& mask) {
    // The atlas copy comes first: while it is made, the subject's masked brain does not yet
    // take memory beside the atlas volumes.
    if (!run.scaleAtlasBrain()) {
        std::cerr << "error scaling atlas brain" << std::endl;
        return false;
    }
    if (!run.extractBrain(subject, mask)) {
        std::cerr << "error masking brain " << std::endl;
        return false;
    }
    if (!run.alignLinear()) {
        std::cerr << "error during linear alignment" << std::endl;
        return false;
    }
    if (!run.alignWarp()) {
        std::cerr << "error during warping" << std::endl;
        return false;
    }
    if (!run.labelLobes()) {
        std::cerr << "error labeling lobes" << std::endl;
        return false;
    }
    applyMask(run.labelVolume, mask);
    selectCerebrum(mask, run.labelVolume);
    return true;
}

int quadrelMain(int argc, char** argv, const FrontEnds& frontEnds) {
    Quadrel09 run;
    run.frontEnds = frontEnds;
    QuadrelParser parser(run);
    if (!parser.parseAndValidate(argc, argv)) return parser.usage();

    timeval start{};
    if (parser.timer) gettimeofday(&start, nullptr);

    if (!parser.tempDirBase.empty()) run.tempDirectoryBase = parser.tempDirBase;
    if (run.verbosity > 1) std::cout << "tempDirectoryBase is " << run.tempDirectoryBase << std::endl;
    if (!parser.tempDir.empty()) run.tempDirectory = parser.tempDir;
    if (!parser.atlas.empty()) run.atlasBrainFile = parser.atlas;
    if (!parser.atlasLabels.empty()) run.atlasLabelFile = parser.atlasLabels;

    // The inputs are read and checked before the temporary directory is made, so that a
    // refused subject leaves nothing behind.
    std::unique_ptr<Vol3DBase> subject(VolumeLoader::load(parser.input));
    if (!subject) {
        std::cerr << "couldn't read file " << parser.input << std::endl;
        return 1;
    }
    const std::string unusable = unusableBrainReason(*subject);
    if (!unusable.empty()) {
        std::cerr << "error: the subject " << parser.input << " " << unusable
                  << ": there is nothing to register" << std::endl;
        return 1;
    }
    Vol3D<unsigned char> mask;
    if (!parser.mask.empty() && !mask.read(parser.mask, KERV::Undetermined)) {
        std::cerr << "couldn't read mask " << parser.mask << std::endl;
        return 1;
    }

    // Without a temporary directory the steps would write into the working directory under
    // names that collide between runs: stop here.
    if (!run.initNames()) {
        std::cerr << "Fatal error occurred while trying to create directories." << std::endl;
        return 1;
    }
    if (run.verbosity > 1) printFileNames(run);
    run.init();

    if (!step(run, subject.get(), mask)) {
        std::cerr << "unable to finish making label output." << std::endl;
        return 1;
    }

    int status = 0;
    if (!parser.outputMask.empty() &&
        !writeOutput(mask, parser.outputMask, "Wrote cerebrum mask ", run.verbosity))
        status = 1;
    if (!parser.outputLabels.empty() &&
        !writeOutput(run.labelVolume, parser.outputLabels, "Wrote hemisphere label file ",
                     run.verbosity))
        status = 1;
    run.cleanup();
    if (parser.timer) printElapsed(start);
    return status;
}

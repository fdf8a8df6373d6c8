// The labelling program's run: options, checks before any work, temporary directory, steps in
// the atlas's orientation, outputs, clean-up.
#include <sys/time.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <new>
#include <stdexcept>
#include <utility>

#include "quadrel/Quadrel09.h"
#include "quadrel/QuadrelParser.h"
#include "quadrel/frontend_support.h"
#include "quadrel/interrupt_cleanup.h"
#include "quadrel/masking.h"
#include "quadrel/orientation.h"
#include "quadrel/run_checks.h"
#include "quadrel/saved_transforms.h"
#include "safefiles/CheckedNames.h"
#include "safefiles/FileSet.h"
#include "vol3d/vol3dquery.h"
#include "vol3d/volumeloader.h"

namespace {

// "quadrel took M:S.mmm", the milliseconds padded with blanks.
void printElapsed(const timeval& start)
{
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

void printFileNames(const Quadrel09& run)
{
    std::cout << "Atlas Brain:    " << run.atlasBrainFile << "\n"
              << "Atlas Template: " << run.atlasLabelFile << "\n"
              << "Temp Directory: " << run.tempDirectory << "\n"
              << "Init file:      " << run.initFile << "\n"
              << "RGL File:       " << run.rglFile << "\n"
              << "Brain File:     " << run.brainFile << "\n"
              << "Warp File:      " << run.warpFile << "\n"
              << "Label File:     " << run.labelFile << "\n";
}

// Writes one output volume into the run's set of outputs; false after the "error writing"
// message.
template <class T>
bool writeOutput(const Vol3D<T>& volume, const std::string& name)
{
    if (volume.write(name))
        return true;
    std::cerr << "error writing " << name << std::endl;
    return false;
}

// The outputs of the run: the two volumes and the transform files.
struct Outputs
{
    std::vector<NamedFile> volumes;
    std::vector<NamedFile> transforms;
};

Outputs outputsOf(const QuadrelParser& parser, const Quadrel09& run)
{
    Outputs outputs;
    if (!parser.outputMask.empty())
        outputs.volumes.push_back({"-o", parser.outputMask});
    if (!parser.outputLabels.empty())
        outputs.volumes.push_back({"-l", parser.outputLabels});
    if (run.saveRgl)
        outputs.transforms.push_back({"--rgl", run.rglOutputFile});
    if (run.saveWarp)
        outputs.transforms.push_back({"--warp", run.warpOutputFile});
    return outputs;
}

// Whether a file of an output's name is there before the run (it stays until the run's
// outputs are put in place).
bool earlierOutputExists(const Outputs& outputs)
{
    std::vector<std::string> names;
    for (const NamedFile& output : outputs.volumes)
        for (const std::string& name : writtenFileNames(output.name))
            names.push_back(name);
    for (const NamedFile& output : outputs.transforms)
        names.push_back(output.name);
    std::error_code ignored;
    for (const std::string& name : names)
        if (std::filesystem::is_regular_file(name, ignored))
            return true;
    return false;
}

// A transform file name the registration library accepts (as its linear front end demands).
bool transformNameAcceptable(const NamedFile& output)
{
    if (!frontend_support::file_name_holds_analyze_suffix(output.name))
        return true;
    std::cerr << "error: the name of the " << output.option << " file " << output.name
              << " cannot contain .img or .hdr" << std::endl;
    return false;
}

// The names the saved transforms record for the subject and the atlas brain.
bool recordedNames(const Outputs& outputs, const Vol3DBase& subject, const Vol3DBase& atlas,
                   TransformOrigin& origin)
{
    if (outputs.transforms.empty())
        return true;
    for (const NamedFile& output : outputs.transforms)
        if (!transformNameAcceptable(output))
            return false;
    const std::pair<const std::string*, std::string*> names[] = {
        {&subject.filename, &origin.subjectFile}, {&atlas.filename, &origin.atlasFile}};
    for (const auto& [file, recorded] : names) {
        *recorded = recordedName(*file);
        if (recorded->empty()) {
            std::cerr << "error: the name " << *file << " is longer than the 127 characters a "
                      << "transform file can record" << std::endl;
            return false;
        }
    }
    return true;
}

// The subject as the registration sees it: its volume and mask, rearranged into the atlas's
// axes when both are placed, with what is needed to go back (its own grid) and to save the
// transforms.
struct PreparedSubject
{
    std::unique_ptr<Vol3DBase> volume;
    Vol3D<unsigned char> mask;
    // The subject's file's grid, which the outputs are written on.
    StoredGrid stored;
    TransformOrigin origin;
};

bool sameDimensions(const Vol3DBase& a, const Vol3DBase& b)
{
    return a.dimX() == b.dimX() && a.dimY() == b.dimY() && a.dimZ() == b.dimZ();
}

// Everything that can be checked before the temporary directory is made, so that a refused
// run computes nothing and leaves nothing behind; then the subject in the atlas's axes.
bool prepare(const QuadrelParser& parser, Quadrel09& run, const Outputs& outputs,
             const std::vector<NamedFile>& inputs, PreparedSubject& subject)
{
    if (!outputsWritable(outputs.volumes, outputs.transforms))
        return false;
    if (!parser.tempDir.empty() && !temporaryDirectoryUsable(parser.tempDir))
        return false;
    if (!temporaryNamesFit(run, parser.tempDir.empty() ? "--tempdirbase" : "--tempdir"))
        return false;
    if (!inputsAreFiles(inputs) ||
        !inputsAreNotOutputsMachinery(outputs.volumes, outputs.transforms, inputs) ||
        !outputsSpareInputs(outputs.volumes, outputs.transforms, inputs) ||
        !headersServeTheirOwnImages(outputs.volumes, outputs.transforms))
        return false;
    if (!loadInputs(parser.input, parser.mask, run, subject.volume, subject.mask))
        return false;
    if (!inputsOnOneGrid(run, parser.input, *subject.volume, parser.mask, subject.mask))
        return false;
    if (!recordedNames(outputs, *subject.volume, *run.atlasBrain, subject.origin))
        return false;
    if (!readStoredGrid(parser.input, subject.stored))
        return false;
    Vol3DBase& volume = *subject.volume;
    subject.origin.subjectAxes = axesOntoAtlas(volume, *run.atlasBrain);
    const bool maskOnSubjectGrid = sameDimensions(subject.mask, volume);
    return rearrange(volume, subject.origin.subjectAxes) &&
           (!maskOnSubjectGrid || rearrange(subject.mask, subject.origin.subjectAxes));
}

// Makes the run's own temporary directory and registers its files for the signal handler.
bool makeTemporaryDirectory(Quadrel09& run, InterruptCleanup& interrupt)
{
    InterruptCleanup::Hold hold;
    // Without a temporary directory the steps would write into the working directory under
    // names that collide between runs: stop here.
    if (!run.initNames()) {
        std::cerr << "Fatal error occurred while trying to create directories." << std::endl;
        return false;
    }
    interrupt.protectTemporaries(run.temporaryFiles(), run.createdTempDir, run.keepTempFiles);
    return true;
}

// The label volume and the cerebrum mask back on the subject's own axes and in its file's
// stored voxel order, with its voxel sizes and placement, so they overlay the subject.
bool backOnSubjectGrid(Quadrel09& run, PreparedSubject& subject)
{
    const AxisRearrangement back = subject.origin.subjectAxes.inverse();
    return rearrange(run.labelVolume, back) && rearrange(subject.mask, back) &&
           ontoStoredGrid(run.labelVolume, subject.stored) &&
           ontoStoredGrid(subject.mask, subject.stored);
}

// Writes every output asked for into one set; true when all were written.
bool writeOutputs(const QuadrelParser& parser, const Quadrel09& run, const PreparedSubject& subject)
{
    return (parser.outputMask.empty() || writeOutput(subject.mask, parser.outputMask)) &&
           (parser.outputLabels.empty() || writeOutput(run.labelVolume, parser.outputLabels)) &&
           (!run.saveRgl || saveLinearTransform(run.rglFile, run.rglOutputFile, subject.origin)) &&
           (!run.saveWarp || saveWarpTransform(run.warpFile, run.warpOutputFile, subject.origin));
}

void reportWritten(const QuadrelParser& parser, const Quadrel09& run)
{
    if (run.verbosity <= 0)
        return;
    if (!parser.outputMask.empty())
        std::cout << "Wrote cerebrum mask " << parser.outputMask << std::endl;
    if (!parser.outputLabels.empty())
        std::cout << "Wrote hemisphere label file " << parser.outputLabels << std::endl;
}

// Whether all that was printed on standard output reached it: a closed pipe or a full disk
// makes the run fail as any other write does.
bool standardOutputWritten()
{
    std::cout.flush();
    return std::cout.good() && std::fflush(stdout) == 0 && !std::ferror(stdout);
}

// The one line of a run whose standard output could not be written; the exit status.
int standardOutputFailed(const InterruptCleanup& interrupt)
{
    std::cerr << "quadrel: cannot write to standard output. " << interrupt.outputsFate()
              << std::endl;
    return 1;
}

// Writes the outputs and the transforms asked for, all put in place together once every one is
// written: a failure (or an interruption) leaves the earlier files of those names as they were.
// The exit status.
int writeResults(const QuadrelParser& parser, const Quadrel09& run, const PreparedSubject& subject,
                 InterruptCleanup& interrupt)
{
    if (!standardOutputWritten())
        return standardOutputFailed(interrupt);
    safefiles::CommitTogether outputs;
    if (!writeOutputs(parser, run, subject) || !outputs.Commit()) {
        std::cerr << "quadrel: " << interrupt.outputsFate() << std::endl;
        return 1;
    }
    interrupt.outputsWritten();
    reportWritten(parser, run);
    return 0;
}

// The steps, the subject's grid and the outputs; the exit status.
int labelAndWrite(const QuadrelParser& parser, Quadrel09& run, PreparedSubject& subject,
                  InterruptCleanup& interrupt)
{
    if (!step(run, subject.volume.get(), subject.mask)) {
        std::cerr << "unable to finish making label output." << std::endl;
        return 1;
    }
    if (!backOnSubjectGrid(run, subject))
        return 1;
    return writeResults(parser, run, subject, interrupt);
}

}  // namespace

bool step(Quadrel09& run, Vol3DBase* subject, Vol3D<unsigned char>& mask)
{
    // The atlas copies come first: while they are made, the subject's masked brain does not yet
    // take memory beside the atlas volumes.
    if (!run.scaleAtlasBrain()) {
        std::cerr << "error scaling atlas brain" << std::endl;
        return false;
    }
    if (!run.copyAtlasLabels()) {
        std::cerr << "error copying atlas labels" << std::endl;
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

namespace {

// Removes the run's temporary files and directory when it goes, also when an exception leaves
// the run.
class TemporariesRemoved
{
public:
    explicit TemporariesRemoved(Quadrel09& run) : run_(run) {}
    ~TemporariesRemoved()
    {
        try {
            run_.cleanup();
        } catch (...) {
            removeDirectoryOnly();
        }
    }
    TemporariesRemoved(const TemporariesRemoved&) = delete;
    TemporariesRemoved& operator=(const TemporariesRemoved&) = delete;

private:
    // A report of the clean-up failed (memory ran out while a reason was put into words): the
    // directory still goes, or else stays unheld for the next run to clear.
    void removeDirectoryOnly() noexcept { run_.heldTempDir.RemoveNow(); }

    Quadrel09& run_;
};

// The options, the checks, the steps and the outputs; the exit status.
int labellingRun(int argc, char** argv, const FrontEnds& frontEnds)
{
    Quadrel09 run;
    run.frontEnds = frontEnds;
    QuadrelParser parser(run);
    if (!parser.parseAndValidate(argc, argv))
        return parser.usage();
    FileSizeLimitReported fileSizeLimit;
    InterruptCleanup interrupt;
    // What the checks find (the inputs, where the outputs lead) holds until the outputs are put
    // in place.
    safefiles::NamesCheckedForRun namesChecked;

    timeval start{};
    if (parser.timer)
        gettimeofday(&start, nullptr);

    if (!parser.tempDirBase.empty())
        run.tempDirectoryBase = parser.tempDirBase;
    if (run.verbosity > 1)
        std::cout << "tempDirectoryBase is " << run.tempDirectoryBase << std::endl;
    // A directory given for the temporary files holds the run's own temporary directory, so that
    // nothing else in it is read, written or removed and runs sharing it stay apart.
    if (!parser.tempDir.empty())
        run.tempDirectoryBase = parser.tempDir;
    if (!parser.atlas.empty())
        run.atlasBrainFile = parser.atlas;
    if (!parser.atlasLabels.empty())
        run.atlasLabelFile = parser.atlasLabels;

    const Outputs outputs = outputsOf(parser, run);
    interrupt.earlierOutputsFound(earlierOutputExists(outputs));
    const std::vector<NamedFile> inputs = {{"-i", parser.input},
                                           {"-m", parser.mask},
                                           {"--atlas", run.atlasBrainFile},
                                           {"--atlaslabels", run.atlasLabelFile}};
    PreparedSubject subject;
    if (!prepare(parser, run, outputs, inputs, subject))
        return 1;

    int status = 1;
    {
        // Set up before the directory is made: whatever fails from its birth on, it goes.
        TemporariesRemoved temporaries(run);
        if (!makeTemporaryDirectory(run, interrupt))
            return 1;
        if (run.verbosity > 1)
            printFileNames(run);
        run.init();
        status = labelAndWrite(parser, run, subject, interrupt);
    }
    if (status == 0 && parser.timer)
        printElapsed(start);
    if (status == 0 && !standardOutputWritten())
        return standardOutputFailed(interrupt);
    return status;
}

// The one line of a run ended by an exception; the exit status.
// Allocates nothing: memory may have run out. A failure after the outputs were put in place
// says so.
int endedBy(const char* reason)
{
    std::fflush(stdout);
    std::fprintf(stderr, "quadrel: %s%s\n", reason,
                 safefiles::OutputsInPlace() ? "; the new outputs are in place" : "");
    return 1;
}

}  // namespace

int quadrelMain(int argc, char** argv, const FrontEnds& frontEnds)
{
    // A write to a closed standard output then fails (EPIPE) and ends the run as a write error,
    // its temporary files removed, instead of killing the process.
    std::signal(SIGPIPE, SIG_IGN);
    try {
        return labellingRun(argc, argv, frontEnds);
    } catch (const std::bad_alloc&) {
        return endedBy("out of memory");
    } catch (const std::exception& error) {
        return endedBy(error.what());
    } catch (...) {
        return endedBy("an unexpected error ended the run");
    }
}

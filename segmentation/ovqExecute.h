// Command-line front end of the segmentation program: the usage text, the run modes and the
// process exit status.
#ifndef SEGMENTATION_OVQEXECUTE_H
#define SEGMENTATION_OVQEXECUTE_H

#include <cstdio>

// Results of ExecuteBrain.
enum ExecuteBrainResult {
    kExecuteDone = 0,    // the run mode completed
    kExecuteUsage = 1,   // too few arguments or no output: the usage text was printed
    kExecuteFailed = 2,  // a refused argument, a failed run or an unknown run mode (reported)
};

// Parses the command line and trains ("-r 1") or segments ("-r 0"). Sets gb_adaboost_version,
// gb_str_name_atlas and _str_name_gen. Before any file is made it refuses (reported) a command
// line with an empty name (before the usage text, naming the role), without an input and an
// output, a malformed option value, a file name ending in '/' or a file or folder name the name
// handling would take for another (OVQ_BrainSetting::NamesKeptAsGiven), a training without "-n"
// or one that CheckTrainingPreparation refuses (before the training directory is made or
// locked; a training directory too long for the names the training forms in it included), a
// segmentation without "-m" (unless "-a" gives the atlas; the message says that training needs
// "-r 1" when "-n" or a directory as input suggests one), a model directory too long for its
// atlas path, and files that would overwrite what the run reads or cannot be written
// (segmentation/ovqRunFiles.h).
int ExecuteBrain(int argc, char** argv);

// The process exit status for a result of ExecuteBrain: 0 when the run completed, else 1
// (the usage text included).
int ExitStatusOf(int result);

// The exit status of a whole run: ExitStatusOf(ExecuteBrain(argc, argv)). Nothing escapes it:
// an exception out of the run ends it with status 1 and one line on standard error,
// "segmira-gmm: out of memory" for std::bad_alloc, else "segmira-gmm: " and the reason (the
// program name per build). The files the run was writing are gone by then and the earlier
// files of their names kept: the writers remove them as the exception passes.
int RunToExitStatus(int argc, char** argv);
// Called inside a catch block: reports the exception being handled as RunToExitStatus does and
// returns 1, so that a failure before the run (out of memory included) ends the same way.
int ExitStatusOfCaughtException();

class OVQ_BrainSetting;

// The segmentation road's start: gb_adaboost_version 1, and unless "-a" gave an atlas
// (atlasGiven), the atlas "models/appearance/atlas.3dm" in gb_str_name_atlas. False, with a
// message, when that path does not fit the atlas name buffer.
bool PrepareSegmentationRoad(const OVQ_BrainSetting& setting, bool atlasGiven);

// The usage text, twelve lines as the program prints them.
void PrintUsage(FILE* out);

#endif

// Checks of the files a run reads and writes, made before any work: an output never
// overwrites an input, a file of the model directory or another output, and every output can
// be written where it is named.
#ifndef SEGMENTATION_OVQRUNFILES_H
#define SEGMENTATION_OVQRUNFILES_H

#include <string>
#include <vector>

// A volume a segmentation writes, as named on the command line, and what it is for messages.
struct OVQ_PlannedOutput
{
    std::string name;
    std::string role;  // e.g. "the output", "the -g output"
};

// The files a segmentation reads: the input volume, the atlas of "-a" ("" for none) and the
// model directory ("" for none; its files and those of its appearance/ folder).
struct OVQ_SegmentationInputs
{
    std::string volume;
    std::string atlas;
    std::string models;
};

// True when the segmentation may start: the input is a volume this program reads (Analyze
// .hdr/.img or .3dm) whose files, like the atlas, are regular files when they exist (a FIFO,
// device or folder is refused before anything opens it), and every output is a volume name it
// writes, in an existing folder it may write in, names no folder, has a file name short enough
// for the temporary name it is written under (safefiles::WhyNameTooLong), and shares no file
// (by resolved path or by file identity, so links count) with an input, a file of the model
// directory or another output, whose lock file cannot block it (safefiles::
// WhyLockFileBlocks), that is not, nor leads through links to, a name of the writers' own
// shapes (safefiles::WhyMachineryName), and whose header is not also the header of an existing
// image the run does not write (o/m.hdr of o/m.img.gz). An Analyze name stands for both files
// of its pair. Prints the first reason otherwise.
bool CheckSegmentationFiles(const OVQ_SegmentationInputs& inputs,
                            const std::vector<OVQ_PlannedOutput>& outputs);

// True when a training from the source directory into the training directory may start: they
// are not the same directory and neither lies inside the other (the training writes the
// training directory's contents and reads the source's pairs). Prints the reason otherwise.
bool CheckTrainingDirectories(const std::string& source, const std::string& target);

// True when nothing the training writes into the existing training directory target is a
// FIFO, device, socket or folder where a file goes (links followed): the files named at its
// top (label_mapping.txt, setting.txt, atlas.3dm, known.3dm, the intensity templates, the lock
// file, "<i>.img", "<i>.hdr" and the files named "I" and five digits onwards) are regular files
// or missing, and the stage folders 1..stages hold no FIFO, device or socket at any depth.
// Writing into one would block or never end. No lock file beside one of those files could block
// its commit (safefiles::WhyLockFileBlocks), and none of them (nor a link in a stage folder)
// leads through links to a name of the writers' own shapes (safefiles::WhyMachineryName). The
// training's own lock file is one the training makes, or missing (WhyTrainingLockUnusable).
// Prints the first such name and its kind otherwise.
bool CheckTrainingOutputsAreFiles(const std::string& target, int stages);

#endif

// A whole segmentation sample set: a training directory of labelled subjects (subject "0" the
// template of the training) and a held-out directory of other subjects with their truth, as
// Analyze pairs NAME.brain.hdr/.img and NAME.label.hdr/.img on one grid.
#ifndef TOOLS_SEG_SAMPLE_SAMPLE_SET_H
#define TOOLS_SEG_SAMPLE_SAMPLE_SET_H

#include <cstdint>
#include <string>
#include <vector>

#include "tools/sample_atlas/encoding.h"
#include "tools/sample_atlas/sample_subject.h"
#include "tools/seg_sample/labelled_template.h"
#include "tools/seg_sample/seg_subject.h"
#include "tools/seg_sample/structures.h"

// The training program holds at most this many pairs.
constexpr int kMostTrainingSubjects = 255;

struct SegSampleOptions
{
    std::string templates = "/usr/share/mricron/templates";
    SegSampleLayout layout;
    int training = 6;
    int heldOut = 2;
    uint64_t seed = 20240612;
    std::vector<std::string> structures = defaultStructureWords();
    const Encoding* encoding = findEncoding("int16");
    std::string outdir;
};

// Reads the command-line words (without the program name) into `options`; false after a
// message on a word it cannot use.
bool parseSegSampleOptions(const std::vector<std::string>& words, SegSampleOptions& options);

// The usage text.
std::string segSampleUsage();

// True for the encodings the segmentation program's Analyze reader takes (8 and 16 bits).
bool readableBySegmentation(const Encoding& encoding);

// Subject k is named "k": training subjects 0 .. training - 1, held-out subjects training ..
// training + heldOut - 1, each drawn from its own number.
std::string subjectName(int subject);

// Writes "dir/NAME.brain.hdr/.img" (the brain in the encoding) and "dir/NAME.label.hdr/.img"
// (the labels as signed 16-bit values); false after a message.
bool writeSubjectPair(const std::string& dir, const std::string& name, const SampleSubject& subject,
                      const Encoding& encoding);

// The value of a chosen structure that has no voxel in the labels, or 0 when all are present.
int missingStructure(const std::vector<uint8_t>& labels, const std::vector<Structure>& chosen);

// Writes OUTDIR/train, OUTDIR/heldout and OUTDIR/structures.txt ("value name" per chosen
// structure) from the labelled template (options.templates and options.structures are not
// read). Refuses directories that already hold files (a reused directory would mix old
// subjects into the new set). False after a message.
bool writeSegSampleSet(const SegSampleOptions& options, const LabelledTemplate& atlas);

// Loads the labelled template named by the options and writes the set.
bool makeSegSampleSet(const SegSampleOptions& options);

#endif

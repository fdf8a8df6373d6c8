// The files of a trained model directory checked against each other before a segmentation
// uses them: the label mapping against the model's classes, and the volumes laid on the
// sub-volume box (atlas, known labels, intensity templates) against the box and each other.
// Training and scripts/assemble-model-dir.sh write them consistently; a file that disagrees
// (edited, truncated, copied over another) would be used with the wrong shape or numbering.
#ifndef APPEARANCE_OVQMODELDIRECTORY_H
#define APPEARANCE_OVQMODELDIRECTORY_H

#include <string>
#include <vector>

#include "Public/mcPoint.h"

// One line "original internal" of "label_mapping.txt" and its line number (from 1).
struct OVQ_MappingLine
{
    long original = 0;
    long internal = 0;
    int line = 0;
};

// Reads the lines of a label mapping: two non-negative numbers and nothing else but blanks a
// line, blank lines skipped. False, with a message naming the file, when it is missing or
// unreadable, holds no line, a line of another form, or an original value that a 16-bit label
// volume cannot hold.
bool ReadMappingLines(const std::string& path, std::vector<OVQ_MappingLine>& lines);

// True when the mapping numbers the model's classes as training does: the original value 0
// (background) and the internal label 0 map to each other, every internal label
// lies in 0 .. numClasses-1, no internal label and no original value has two lines, and every
// class has a line. Training gives fewer lines only when the template's labels hold fewer
// values than the model has classes; then the lines number the classes 0 .. K-1 and the
// template labels (templateLabelsPath, "mri_intensity_common.3dm") hold exactly K values.
// Otherwise prints what disagrees, naming the file and the line or class.
bool CheckMappingClasses(const std::string& path, const std::vector<OVQ_MappingLine>& lines,
                         int numClasses, const std::string& templateLabelsPath);

// True when the files of the model directory `appearance` that do not depend on the box agree
// with the loaded model: for the trained kind (ModelType 3) "setting.txt" holds every key
// training writes (CheckTrainedModelSettings), and for a discriminative model of numClasses
// classes "label_mapping.txt" numbers them (CheckMappingClasses). Otherwise prints why.
bool CheckModelFiles(const std::string& appearance, int modelType, int numClasses);

// Depth, height and width of a volume.
struct OVQ_VolumeShape
{
    int depth = 0;
    int height = 0;
    int width = 0;
};

// Reads the dimensions from the start of a ".3dm" file; false when it cannot be opened or is
// shorter than its dimensions.
bool ReadVolumeShape(const std::string& path, OVQ_VolumeShape& shape);

// True when the volumes of the model directory `appearance` that are present agree with the
// box (the settings' "Sub-volume") and with each other: "atlas.3dm" and "known.3dm" have the
// box's extents, the box lies inside "mri_intensity_template.3dm", and
// "mri_intensity_common.3dm" (the template's labels) has the template's shape, and each file
// holds exactly its dimensions and voxels (8-bit atlas and known labels, 16-bit template and
// template labels). Missing files are left to the steps that read them. Otherwise prints what disagrees, naming the file and
// the Sub-volume.
bool CheckModelVolumes(const std::string& appearance, const Rect3D<int>& box);

#endif

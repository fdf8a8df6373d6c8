// The template anatomy of the segmentation sample data: a brain and the chosen structures of
// an anatomical label atlas on the brain's grid, with their original label values.
#ifndef TOOLS_SEG_SAMPLE_LABELLED_TEMPLATE_H
#define TOOLS_SEG_SAMPLE_LABELLED_TEMPLATE_H

#include <cstdint>
#include <string>
#include <vector>

#include "tools/sample_atlas/sample_grid.h"
#include "tools/seg_sample/structures.h"

struct LabelledTemplate
{
    Grid grid;
    std::vector<float> brain;           // background 0
    std::vector<uint8_t> labels;        // the chosen structures' values, 0 elsewhere
    std::vector<Structure> structures;  // the chosen structures, ascending by value
};

// The atlas voxels whose value is one of the chosen structures keep it; every other voxel is
// 0 (values that are not whole numbers in 1..255 included).
std::vector<uint8_t> keepStructures(const std::vector<double>& atlas,
                                    const std::vector<Structure>& chosen);

// Reads "ch2bet.nii.gz", "aal.nii.gz" and "aal.nii.txt" of `dir` and keeps the structures named
// by `words`. False after a message when a file cannot be read, the two volumes differ in
// shape, a word names no structure, or a chosen structure has no voxel.
bool loadLabelledTemplate(const std::string& dir, const std::vector<std::string>& words,
                          LabelledTemplate& out);

#endif

// Developer data tools of the sulcus processing: the most typical volume of a directory as a
// template, and the conversion of atlas volumes with hippocampus labels into training pairs.
// The sulcus processing class derives from this one and offers them under its own name.
#ifndef SULCI_SULCI_DATATOOLS_H
#define SULCI_SULCI_DATATOOLS_H

#include "Public/mcPublic.h"

// Static operations only.
class Sulci_DataTools
{
public:
    // The path of the ".img" volume of `directory` (listing order) whose voxels lie closest to
    // the mean of all of them (least sum of absolute differences; the earlier volume on a tie).
    // Empty, after a message, when the directory holds no ".img" volume, one cannot be read or
    // the volumes differ in size.
    static McString FindTheTemplate(const char* directory);

    // For every subject folder of `source` (name order) with a readable atlas
    // "final_ss_atlas.img": three of its label volumes "hippo*.img" (name order) picked at
    // random with the process-wide generator (all of them, in drawn order, when it has fewer),
    // each written as the training pair "target/<subject>_<label>.brain.img" (the atlas) and
    // "target/<subject>_<label>.label.img" (its labels: 2 right of column 94, else 1).
    static void ProcessTraskMouseData(const char* source, const char* target);
};

#endif

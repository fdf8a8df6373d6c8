// The structures of an anatomical label atlas by value and name, and the choice of the few
// that the segmentation sample data keep.
#ifndef TOOLS_SEG_SAMPLE_STRUCTURES_H
#define TOOLS_SEG_SAMPLE_STRUCTURES_H

#include <string>
#include <vector>

// One structure of the atlas: its voxel value and its name ("Hippocampus_L").
struct Structure {
    int value = 0;
    std::string name;
};

// Reads the atlas's name table ("value name [code]" per line, blank lines skipped) in file
// order. False after a message when the file cannot be read, a line is malformed, a value is
// outside 1..255 or given twice, or the table is empty.
bool readStructureNames(const std::string& file, std::vector<Structure>& all);

// The deep structures kept by default, each left and right: hippocampus, amygdala, caudate,
// putamen, pallidum and thalamus.
const std::vector<std::string>& defaultStructureWords();

// The structures named by `words`, ascending by value, each once. A word matches a name
// exactly ("Putamen_L") or, without regard to case, a name less its "_L"/"_R" side ("putamen"
// takes both sides; "hippocampus" does not take "ParaHippocampal_L"). False after a message
// naming the first word that matches nothing, or when there is no word.
bool chooseStructures(const std::vector<Structure>& all, const std::vector<std::string>& words,
                      std::vector<Structure>& chosen);

// Splits "a,b,c" at the commas (empty items kept, so that they can be refused).
std::vector<std::string> splitList(const std::string& text);

#endif

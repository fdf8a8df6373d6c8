// The structures of an anatomical label atlas by value and name, and the choice of the few
// that the segmentation sample data keep.
#ifndef TOOLS_SEG_SAMPLE_STRUCTURES_H
#define TOOLS_SEG_SAMPLE_STRUCTURES_H

#include <string>
#include <vector>

#include "tools/sample_atlas/aal_classes.h"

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

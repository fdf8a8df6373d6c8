// The four quadrel regions and how the anatomical atlas's structures fall into them.
#ifndef TOOLS_SAMPLE_ATLAS_AAL_CLASSES_H
#define TOOLS_SAMPLE_ATLAS_AAL_CLASSES_H

#include <array>
#include <string>
#include <vector>

// Label values of a quadrel atlas: 1 and 2 are in the program's cerebrum set, 3 and 4 are not.
enum RegionLabel : unsigned char {
    kOutside = 0,
    kLeftCerebrum = 1,
    kRightCerebrum = 2,
    kLeftCerebellum = 3,
    kRightCerebellum = 4
};

// What one structure of the anatomical atlas is: its side comes from the name's "_L"/"_R"
// ending; the vermis has none (it is split at the midline later).
struct StructureClass
{
    bool known = false;
    bool cerebellum = false;
    bool midline = false;  // vermis: side taken from the voxel's position
    bool left = false;
};

// One structure of the atlas: its voxel value and its name ("Hippocampus_L").
struct Structure
{
    int value = 0;
    std::string name;
};

// Reads the atlas's name table ("value name [code]" per line, blank lines skipped) in file
// order. False after a message when the file cannot be read, a line is malformed, a value is
// outside 1..255 or given twice, or the table is empty.
bool readStructureNames(const std::string& file, std::vector<Structure>& all);

// Structure classes indexed by the atlas's voxel value (0..255).
typedef std::array<StructureClass, 256> StructureTable;

// Reads the name table ("value name code" per line; names beginning "Cerebelum" or "Vermis"
// are cerebellum). False after a message when readStructureNames refuses the file or a
// non-vermis name has no side.
bool readStructureTable(const std::string& file, StructureTable& table);

// The quadrel label of a structure at a voxel on the given side of the midline.
RegionLabel regionOf(const StructureClass& structure, bool voxelIsLeft);

#endif

/*
 * Reads an atlas name table and sorts each structure into cerebrum or cerebellum and a side, going
 * only by its name. readStructureNames parses and checks the lines. readStructureTable then files
 * each entry under its voxel value in a 256-slot table; values missing from the file keep the
 * default entry with known false. regionOf turns one table entry, plus the side of the voxel, into
 * one of the four region labels.
 */
#include "tools/sample_atlas/aal_classes.h"

#include <algorithm>
#include <fstream>
#include <iostream>
#include <sstream>

namespace {

// A text shorter than the prefix compares unequal, so the result is false rather than out of
// range.
bool beginsWith(const std::string& text, const char* prefix)
{
    return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

bool endsWith(const std::string& text, const char* suffix)
{
    const size_t n = std::char_traits<char>::length(suffix);
    // The size check comes first because text.size() - n would wrap around for a text shorter than
    // the suffix.
    return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

// known is set before the side is checked, so it is true even for a name refused here. Examples:
// "Vermis_3" gives midline and cerebellum and is accepted whatever its ending; "Cerebelum_6_L"
// gives cerebellum and left; "Hippocampus_R" gives cerebrum with left false; "Precentral" returns
// false.
bool classify(const std::string& name, StructureClass& structure)
{
    structure.known = true;
    structure.midline = beginsWith(name, "Vermis");
    structure.cerebellum = structure.midline || beginsWith(name, "Cerebelum");
    if (structure.midline)
        return true;
    structure.left = endsWith(name, "_L");
    return structure.left || endsWith(name, "_R");
}

}  // namespace

bool readStructureNames(const std::string& file, std::vector<Structure>& all)
{
    all.clear();
    std::ifstream in(file);
    if (!in) {
        std::cerr << "unable to read " << file << std::endl;
        return false;
    }
    std::string line;
    int lineNumber = 0;
    while (std::getline(in, line)) {
        ++lineNumber;
        // Lines holding only spaces, tabs or carriage returns are skipped but still counted, so
        // the numbers in messages match the file's own lines.
        if (line.find_first_not_of(" \t\r") == std::string::npos)
            continue;
        std::istringstream words(line);
        Structure s;
        // Only the first two words are read, so any trailing code is ignored. A duplicate value is
        // found by scanning the entries accepted so far.
        if (!(words >> s.value >> s.name) || s.value < 1 || s.value > 255 ||
            std::any_of(all.begin(), all.end(),
                        [&](const Structure& o) { return o.value == s.value; })) {
            std::cerr << file << ":" << lineNumber << ": unusable structure line: " << line
                      << std::endl;
            return false;
        }
        all.push_back(s);
    }
    if (all.empty()) {
        std::cerr << file << ": no structures" << std::endl;
        return false;
    }
    return true;
}

bool readStructureTable(const std::string& file, StructureTable& table)
{
    // On failure, the entries classified before the bad one stay filled in the caller's table.
    table = StructureTable();
    std::vector<Structure> all;
    if (!readStructureNames(file, all))
        return false;
    for (const Structure& s : all) {
        if (!classify(s.name, table[s.value])) {
            std::cerr << file << ": structure " << s.value << " " << s.name << " has no side"
                      << std::endl;
            return false;
        }
    }
    return true;
}

RegionLabel regionOf(const StructureClass& structure, bool voxelIsLeft)
{
    // Only a vermis structure takes its side from the voxel; every other structure keeps the side
    // its name gave, wherever the voxel lies.
    const bool left = structure.midline ? voxelIsLeft : structure.left;
    if (structure.cerebellum)
        return left ? kLeftCerebellum : kRightCerebellum;
    return left ? kLeftCerebrum : kRightCerebrum;
}

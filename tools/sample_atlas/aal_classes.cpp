#include "tools/sample_atlas/aal_classes.h"

#include <fstream>
#include <iostream>
#include <sstream>

namespace {

bool beginsWith(const std::string& text, const char* prefix) {
    return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

bool endsWith(const std::string& text, const char* suffix) {
    const size_t n = std::char_traits<char>::length(suffix);
    return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

bool classify(const std::string& name, StructureClass& structure) {
    structure.known = true;
    structure.midline = beginsWith(name, "Vermis");
    structure.cerebellum = structure.midline || beginsWith(name, "Cerebelum");
    if (structure.midline) return true;
    structure.left = endsWith(name, "_L");
    return structure.left || endsWith(name, "_R");
}

}  // namespace

bool readStructureTable(const std::string& file, StructureTable& table) {
    table = StructureTable();
    std::ifstream in(file);
    if (!in) {
        std::cerr << "unable to read " << file << std::endl;
        return false;
    }
    std::string line;
    int lineNumber = 0;
    int count = 0;
    while (std::getline(in, line)) {
        ++lineNumber;
        std::istringstream words(line);
        int value = 0;
        std::string name;
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        if (!(words >> value >> name) || value < 1 || value > 255 || !classify(name, table[value])) {
            std::cerr << file << ":" << lineNumber << ": unusable structure line: " << line
                      << std::endl;
            return false;
        }
        ++count;
    }
    if (count == 0) {
        std::cerr << file << ": no structures" << std::endl;
        return false;
    }
    return true;
}

RegionLabel regionOf(const StructureClass& structure, bool voxelIsLeft) {
    const bool left = structure.midline ? voxelIsLeft : structure.left;
    if (structure.cerebellum) return left ? kLeftCerebellum : kRightCerebellum;
    return left ? kLeftCerebrum : kRightCerebrum;
}

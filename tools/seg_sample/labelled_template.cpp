/*
 * Loads a template brain and a label atlas from one directory and reduces the atlas to the chosen
 * structures. loadLabelledTemplate reads the names and both volumes, checks that they share a
 * grid, masks the atlas with keepStructures, and then checks every chosen structure against the
 * mask.
 */
#include "tools/seg_sample/labelled_template.h"

#include <algorithm>
#include <array>
#include <iostream>

std::vector<uint8_t> keepStructures(const std::vector<double>& atlas,
                                    const std::vector<Structure>& chosen)
{
    // The table is indexed by label value, so each voxel's test is a single lookup.
    std::array<bool, 256> kept{};
    for (const Structure& s : chosen)
        kept[s.value] = true;
    std::vector<uint8_t> labels(atlas.size(), 0);
    for (size_t i = 0; i < atlas.size(); ++i) {
        const double v = atlas[i];
        // The range and whole-number tests come before the casts, so values such as 0, -1, 3.5 or
        // 300 give 0 and never index the table.
        if (v >= 1.0 && v <= 255.0 && v == static_cast<int>(v) && kept[static_cast<int>(v)])
            labels[i] = static_cast<uint8_t>(v);
    }
    return labels;
}

bool loadLabelledTemplate(const std::string& dir, const std::vector<std::string>& words,
                          LabelledTemplate& out)
{
    // A slash is added unless `dir` already ends in one; an empty `dir` gives "/".
    const std::string prefix = dir + (!dir.empty() && dir.back() == '/' ? "" : "/");
    std::vector<Structure> all;
    Grid labelGrid;
    std::vector<double> brain, atlas;
    if (!readStructureNames(prefix + "aal.nii.txt", all) ||
        !chooseStructures(all, words, out.structures) ||
        !loadAsDoubles(prefix + "ch2bet.nii.gz", out.grid, brain) ||
        !loadAsDoubles(prefix + "aal.nii.gz", labelGrid, atlas))
        return false;
    if (!out.grid.sameShape(labelGrid)) {
        std::cerr << "the brain and the label atlas have different grids" << std::endl;
        return false;
    }
    out.brain.assign(brain.begin(), brain.end());
    out.labels = keepStructures(atlas, out.structures);
    // This check comes after masking, so a name that matched a structure whose value has no voxel
    // in the atlas fails here.
    for (const Structure& s : out.structures)
        if (std::find(out.labels.begin(), out.labels.end(), s.value) == out.labels.end()) {
            std::cerr << "the label atlas has no voxel of " << s.name << std::endl;
            return false;
        }
    return true;
}

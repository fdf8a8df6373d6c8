// Per-label Dice overlap of two label volumes on the same grid:
//   label_dice RESULT TRUTH [--labels 1,2,3,4] [--min 0.95]
// Prints one line per label; with --min, exits 1 when any label's Dice is below it (or the
// label is absent from both). Exits 2 on unreadable or mismatching volumes.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/sample_atlas/sample_grid.h"

namespace {

// Exit status 2 is shared with unreadable or mismatching volumes, while 1 is kept for a Dice below
// the threshold.
int usage()
{
    std::cerr << "usage: label_dice RESULT TRUTH [--labels 1,2,3,4] [--min 0.95]" << std::endl;
    return 2;
}

bool parseLabels(const std::string& text, std::vector<int>& labels)
{
    labels.clear();
    std::istringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) {
        char* end = nullptr;
        const long value = std::strtol(item.c_str(), &end, 10);
        // Every comma-separated item must parse completely as a decimal integer in 0..65535; an
        // empty item such as the one in "1,,2" rejects the whole list.
        if (item.empty() || *end != '\0' || value < 0 || value > 65535)
            return false;
        labels.push_back(static_cast<int>(value));
    }
    // An empty argument yields no items and is rejected.
    return !labels.empty();
}

bool parseMinimum(const std::string& text, double& minimum)
{
    char* end = nullptr;
    minimum = std::strtod(text.c_str(), &end);
    // The whole text must be a number in 0..1; NaN fails both comparisons and is rejected.
    return !text.empty() && *end == '\0' && minimum >= 0.0 && minimum <= 1.0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return usage();
    std::vector<int> labels = {1, 2, 3, 4};
    // A negative minimum means no threshold, so the exit status is 0 whatever the Dice values are.
    double minimum = -1.0;
    // Options come in name-value pairs. A repeated --labels replaces the earlier list, because
    // parseLabels clears it first.
    for (int i = 3; i < argc; i += 2) {
        const std::string option = argv[i];
        if (i + 1 >= argc)
            return usage();
        const bool ok = option == "--labels" ? parseLabels(argv[i + 1], labels)
                        : option == "--min"  ? parseMinimum(argv[i + 1], minimum)
                                             : false;
        if (!ok)
            return usage();
    }
    Grid resultGrid, truthGrid;
    std::vector<double> result, truth;
    if (!loadAsDoubles(argv[1], resultGrid, result) || !loadAsDoubles(argv[2], truthGrid, truth))
        return 2;
    if (!resultGrid.sameShape(truthGrid)) {
        std::cerr << "the two volumes have different grids" << std::endl;
        return 2;
    }
    bool allPass = true;
    for (int label : labels) {
        int64_t inResult = 0, inTruth = 0, inBoth = 0;
        for (size_t i = 0; i < result.size(); ++i) {
            // The voxel values are compared as doubles against the integer label, so non-integer
            // values match no label.
            const bool r = result[i] == label, t = truth[i] == label;
            inResult += r;
            inTruth += t;
            inBoth += r && t;
        }
        const int64_t total = inResult + inTruth;
        // Dice is 2 * both / (result + truth): with 90 result voxels, 110 truth voxels and 80
        // shared, it is 160 / 200 = 0.8. A label absent from both volumes scores 0.
        const double dice = total > 0 ? 2.0 * double(inBoth) / double(total) : 0.0;
        std::printf("label %d: dice %.4f (result %lld, truth %lld, both %lld)\n", label, dice,
                    static_cast<long long>(inResult), static_cast<long long>(inTruth),
                    static_cast<long long>(inBoth));
        // Writing !(dice >= minimum) lets every label be checked and printed before the exit
        // status is decided. A 0 Dice still passes --min 0.
        if (minimum >= 0.0 && !(dice >= minimum))
            allPass = false;
    }
    return allPass ? 0 : 1;
}

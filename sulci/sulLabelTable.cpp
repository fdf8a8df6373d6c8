/*
 * Builds a mapping from the template's original label values to internal labels. One pass finds
 * the largest value and a second marks the values that occur. Number then gives out consecutive
 * internal labels in priority order. Build must run first, and each call rebuilds the table from
 * scratch.
 */
#include "sulci/sulLabelTable.h"

#include <algorithm>
#include <cstdio>

#include "safefiles/WriteFile.h"

void TrainingLabelTable::Number(int value)
{
    // Only values that occur and have no number yet get one, so repeats in firstLabels and values
    // absent from the template are skipped.
    if (value >= 0 && value < static_cast<int>(m_entries.size()) &&
        m_entries[static_cast<size_t>(value)] == -1)
        m_entries[static_cast<size_t>(value)] = m_numLabels++;
}

void TrainingLabelTable::Build(const HeapMatrix3D<short>& templateLabels, int structures,
                               const std::vector<int>& firstLabels)
{
    m_entries.clear();
    m_numLabels = 0;
    int largest = -1;
    for (int z = 0; z < templateLabels.Depth(); ++z)
        for (int y = 0; y < templateLabels.Height(); ++y)
            for (int x = 0; x < templateLabels.Width(); ++x)
                largest = std::max(largest, static_cast<int>(templateLabels.Data(z, y, x)));
    // A volume with no voxel leaves the table empty with K = 0.
    if (largest < 0)
        return;
    m_entries.assign(static_cast<size_t>(largest) + 1, -2);
    for (int z = 0; z < templateLabels.Depth(); ++z)
        for (int y = 0; y < templateLabels.Height(); ++y)
            for (int x = 0; x < templateLabels.Width(); ++x) {
                const int v = templateLabels.Data(z, y, x);
                if (v >= 0)
                    m_entries[static_cast<size_t>(v)] = -1;
            }
    Number(0);
    for (int value : firstLabels)
        Number(value);
    for (size_t v = 0; v < m_entries.size(); ++v) {
        if (m_entries[v] != -1)
            continue;
        // The limit is checked before numbering, so K can reach structures + 1; e.g. structures 2
        // with values 0, 3, 5 and 7 numbers 0, 3 and 5 as 0, 1 and 2.
        if (m_numLabels > structures)
            break;
        Number(static_cast<int>(v));
    }
}

int TrainingLabelTable::NumValues() const
{
    return static_cast<int>(
        std::count_if(m_entries.begin(), m_entries.end(), [](int entry) { return entry != -2; }));
}

bool TrainingLabelTable::WriteMapping(const std::string& path) const
{
    // Every fprintf is attempted, even after an earlier one fails.
    return safefiles::WriteFile(path, [this](FILE* f) {
        bool written = true;
        for (size_t v = 0; v < m_entries.size(); ++v)
            if (m_entries[v] >= 0)
                written =
                    std::fprintf(f, "%d  %d\n", static_cast<int>(v), m_entries[v]) > 0 && written;
        return written;
    });
}

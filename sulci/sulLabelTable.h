// The numbering of original label values into internal labels 0 .. K-1 that the training
// directory, its "label_mapping.txt" and every trained model use.
#ifndef SULCI_SULLABELTABLE_H
#define SULCI_SULLABELTABLE_H

#include <string>
#include <vector>

#include "Public/HeapMatrix.h"

// One entry per value 0 .. M of the template label volume (M its largest value): -2 the value
// does not occur there, -1 it occurs but got no number, else its internal label.
class TrainingLabelTable
{
public:
    // Numbers the values of the template labels: 0 first (when it occurs), then the values of
    // firstLabels in their order, then ascending values while K does not exceed `structures`.
    // Values of firstLabels that do not occur in the template are skipped.
    void Build(const HeapMatrix3D<short>& templateLabels, int structures,
               const std::vector<int>& firstLabels);

    // K, the number of internal labels.
    int NumLabels() const { return m_numLabels; }
    // The number of distinct values 0 .. M that occur in the template labels.
    int NumValues() const;
    // The internal label of an original value; 0 (background) for a value without a number,
    // a negative value and a value above M.
    int Map(int value) const
    {
        if (value < 0 || value >= static_cast<int>(m_entries.size()))
            return 0;
        const int entry = m_entries[static_cast<size_t>(value)];
        return entry >= 0 ? entry : 0;
    }
    // The table entry of a value (-2 outside 0 .. M).
    int Entry(int value) const
    {
        return value < 0 || value >= static_cast<int>(m_entries.size())
                   ? -2
                   : m_entries[static_cast<size_t>(value)];
    }
    // Writes one line "%d  %d\n" (original value, internal label) per numbered value,
    // ascending; false, with a message, when the file cannot be written.
    bool WriteMapping(const std::string& path) const;

private:
    void Number(int value);

    std::vector<int> m_entries;
    int m_numLabels = 0;
};

#endif

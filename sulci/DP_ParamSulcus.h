// Weights of the sulcus tracing energy: the set of one sulcus class (DP_ParamSulcus) and the
// table of all classes with its text file "sulci_params.txt" (DP_Parameters).
//
// "sulci_params.txt":  "v %.1f\n" (0.5, a version line the reader skips), "%d\n" (entry count),
// then one line "%f %f %f %f %f %f\n" per entry, the weights of sulcus class 1 first.
#ifndef SULCI_DP_PARAMSULCUS_H
#define SULCI_DP_PARAMSULCUS_H

#include <cstdio>
#include <vector>

// The six weights of one sulcus class: 0 distance between consecutive path points, 1 intensity
// difference, 2 gradient difference, 3 sulcus probability (negative: probable voxels lower the
// energy); 4 and 5 are carried but no term uses them.
class DP_ParamSulcus
{
public:
    virtual ~DP_ParamSulcus() = default;
    static constexpr int kNumWeights = 6;

    DP_ParamSulcus() = default;
    DP_ParamSulcus(const DP_ParamSulcus&) = default;
    DP_ParamSulcus& operator=(const DP_ParamSulcus&) = default;

    // Adds delta to weight index (0..5); another index changes nothing.
    virtual void ChangeParamBy(int index, float delta);
    // Weight i (i = 0..3) decreases by (difference[i] / step[i]) x 0.005: the quotient in
    // single precision, the product in double. Both lists need four entries and step[i] != 0
    // (assertions).
    virtual void UpdateSteepest(const std::vector<float>& step,
                                const std::vector<float>& difference);

    // The weights that take part in the energy and in training.
    int NumParams() const { return 4; }
    float Param(int index) const { return _weights[index]; }

    // Scans one "%f %f %f %f %f %f" record into the weights, then sets weights 0, 1, 2, 4 and 5
    // to 0: of a record read back only weight 3 is kept. Returns the scan's count.
    int Read(FILE* file);
    // Prints the six weights as one line; false when the print fails.
    bool Write(FILE* file) const;

private:
    float _weights[kNumWeights] = {0.05f, 0.2f, 0.3f, -5.0f, -2.0f, 1.5f};
};

// The weight sets of every sulcus class; entry k belongs to class k + 1.
class DP_Parameters
{
public:
    virtual ~DP_Parameters() = default;
    static constexpr int kDefaultEntries = 50;

    DP_Parameters() : _v_params(kDefaultEntries) {}
    DP_Parameters(const DP_Parameters&) = default;
    DP_Parameters& operator=(const DP_Parameters&) = default;

    // Reads "sulci_params.txt". Nothing changes when the file cannot be opened, or, with a
    // message, when its count is missing, negative or above the largest sulcus number. The table
    // takes the count (new entries default, surplus dropped); entries are read in order up to the
    // one during which the file ends, or, with a message, up to one that does not scan. False
    // when the file was not read to its count.
    virtual bool ReadFromFile(const char* path);
    // Writes the table; false, with a message, when the file cannot be written.
    virtual bool SaveToFile(const char* path);

    std::vector<DP_ParamSulcus>& Entries() { return _v_params; }
    const std::vector<DP_ParamSulcus>& Entries() const { return _v_params; }

private:
    std::vector<DP_ParamSulcus> _v_params;
};

#endif

/*
 * Adjusts the weights of one sulcus class, either by index or by a fixed-rate steepest-descent
 * step, and reads and writes the weight table as text. ReadFromFile skips the version line, checks
 * the count, resizes the table, then fills the entries in order through DP_ParamSulcus::Read,
 * which keeps only weight 3 of each record. SaveToFile writes the same layout through
 * safefiles::WriteFile, each entry through Write.
 */
#include "sulci/DP_ParamSulcus.h"

#include <cassert>

#include "sulci/Sulcus.h"
#include "sulci/SulciTextFile.h"
#include "safefiles/WriteFile.h"

void DP_ParamSulcus::ChangeParamBy(int index, float delta)
{
    if (index >= 0 && index < kNumWeights)
        _weights[index] += delta;
}

void DP_ParamSulcus::UpdateSteepest(const std::vector<float>& step,
                                    const std::vector<float>& difference)
{
    assert(step.size() >= 4 && difference.size() >= 4);
    for (size_t i = 0; i < 4; ++i) {
        assert(step[i] != 0.0f);
        // Example: step 0.1 and difference 0.02 give slope 0.2, so the weight drops by 0.2 x 0.005
        // = 0.001.
        const float slope = difference[i] / step[i];
        _weights[i] = static_cast<float>(static_cast<double>(_weights[i]) -
                                         static_cast<double>(slope) * 0.005);
    }
}

int DP_ParamSulcus::Read(FILE* file)
{
    const int scanned = std::fscanf(file, "%f %f %f %f %f %f", &_weights[0], &_weights[1],
                                    &_weights[2], &_weights[3], &_weights[4], &_weights[5]);
    // The zeroing runs whatever the scan returned, so after a short record weight 3 may still hold
    // the value it had before the read.
    _weights[0] = _weights[1] = _weights[2] = _weights[4] = _weights[5] = 0.0f;
    return scanned;
}

bool DP_ParamSulcus::Write(FILE* file) const
{
    return std::fprintf(file, "%f %f %f %f %f %f\n", _weights[0], _weights[1], _weights[2],
                        _weights[3], _weights[4], _weights[5]) > 0;
}

bool DP_Parameters::ReadFromFile(const char* path)
{
    TextFileReader file(path);
    if (!file.IsOpen())
        return false;
    char versionLine[200];
    long long count = -1;
    // The count is bounded before resize, so a corrupt count cannot size the table.
    if (std::fgets(versionLine, sizeof versionLine, file.Get()) == nullptr ||
        std::fscanf(file.Get(), "%lld", &count) != 1 || count < 0 || count > kMaxSulcusNumber) {
        std::printf("sulcus parameters %s: the entry count is missing or outside 0..%d\n", path,
                    kMaxSulcusNumber);
        return false;
    }
    _v_params.resize(static_cast<size_t>(count));
    for (DP_ParamSulcus& entry : _v_params) {
        const int scanned = entry.Read(file.Get());
        // When the file ends during an entry, the read succeeds only if that entry scanned fully
        // and is the last one. Entries read before it stay as read, later ones keep what they held
        // before, and no message is printed.
        if (std::feof(file.Get()))
            return scanned == DP_ParamSulcus::kNumWeights && &entry == &_v_params.back();
        if (scanned != DP_ParamSulcus::kNumWeights) {
            std::printf("sulcus parameters %s: entry %d does not read as six numbers\n", path,
                        static_cast<int>(&entry - _v_params.data()));
            return false;
        }
    }
    return true;
}

bool DP_Parameters::SaveToFile(const char* path)
{
    if (path == nullptr) {
        std::printf("unable to open (no path) for writing\n");
        return false;
    }
    return safefiles::WriteFile(path, [this](FILE* file) {
        // && skips the remaining prints once one of them fails.
        bool written = std::fprintf(file, "v %.1f\n", 0.5) > 0 &&
                       std::fprintf(file, "%d\n", static_cast<int>(_v_params.size())) > 0;
        for (const DP_ParamSulcus& entry : _v_params)
            written = written && entry.Write(file);
        return written;
    });
}

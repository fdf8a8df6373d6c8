// Evaluation tables: per volume and averaged over the volumes of a directory.
#include <cmath>
#include <cstdio>
#include <string>

#include "Public/OutputFiles.h"
#include "Public/mcPublic.h"
#include "img/ImgIO.h"
#include "Public/PathNames.h"
#include "segmentation/ovqSegEvaluation_GMM.h"

namespace {

// A label volume of an Analyze pair reduced to its low bytes; false, with a message, when it
// cannot be read.
bool ReadLabelBytes(const std::string& path, HeapMatrix3D<unsigned char>& labels)
{
    HeapMatrix3D<short> wide;
    if (!DoesFileExist(RemoveFileExtension(path) + ".hdr") ||
        !ReadLabelImgToMatrix3D(path.c_str(), wide)) {
        std::printf("Unable to read %s\n", path.c_str());
        return false;
    }
    CopyMatrix3D(labels, wide);
    return true;
}

// The evaluated file name without folder and extension, and the name of its reference:
// "reference/STEM.label.img" with STEM the name cut at its last '.' (when it has one).
struct EvaluatedPair
{
    std::string name;
    std::string reference;
};

EvaluatedPair PairOf(const std::string& evaluated, const char* referenceDir)
{
    EvaluatedPair pair;
    pair.name = GetFileNameOnly(evaluated);
    const std::string stem = RemoveFileExtension(pair.name);
    pair.reference = Slashed(std::string(referenceDir) + "/" + stem + ".label.img");
    return pair;
}

// Reads every ".img" of the evaluated directory and its reference; calls f(name, evaluated,
// reference) per pair. False when a volume cannot be read.
template <class F>
bool ForEachEvaluatedPair(const char* evaluatedDir, const char* referenceDir, F f)
{
    std::vector<McString> files;
    GetAllFiles(evaluatedDir != nullptr ? evaluatedDir : "", ".img", files);
    for (McString& file : files) {
        const EvaluatedPair pair =
            PairOf(file.String(), referenceDir != nullptr ? referenceDir : "");
        HeapMatrix3D<unsigned char> evaluated, reference;
        if (!ReadLabelBytes(file.String(), evaluated) || !ReadLabelBytes(pair.reference, reference))
            return false;
        if (!f(pair.name, evaluated, reference))
            return false;
    }
    return true;
}

// The table of a list: a title line, then one line per label from 1.
std::string ErrorTable(const std::vector<OVQ_SegError>& list)
{
    std::string text = "id  precision  recall DICE\n";
    char line[1024];  // room for three doubles of any size in %.3f (at most 314 characters each)
    for (size_t i = 1; i < list.size(); ++i) {
        std::snprintf(line, sizeof line, "%d   %.3f   %.3f %.3f\n", static_cast<int>(i),
                      list[i].precision, list[i].recall, list[i].dice);
        text += line;
    }
    return text;
}

}  // namespace

bool OVQ_SegEvaluation::SaveToFile(const char* path, std::vector<OVQ_SegError>& list)
{
    return path != nullptr && WriteFileBytes(path, ErrorTable(list));
}

bool OVQ_SegEvaluation::SaveCurrent(std::vector<OVQ_SegError>& overlap,
                                    std::vector<OVQ_SegError>& distance,
                                    std::vector<OVQ_SegError>& meanDistance, const char* dir,
                                    const char* name)
{
    const std::string base = std::string(dir) + "/";
    const std::string n = name;
    return SaveToFile(Slashed(base + "e_" + n + ".txt").c_str(), overlap) &&
           SaveToFile(Slashed(base + "h_" + n + ".txt").c_str(), distance) &&
           SaveToFile(Slashed(base + "dorv_" + n + ".txt").c_str(), meanDistance);
}

bool OVQ_SegEvaluation::SaveAverage(int count, std::vector<OVQ_SegError>* overlap,
                                    std::vector<OVQ_SegError>* distance,
                                    std::vector<OVQ_SegError>* meanDistance, const char* dir)
{
    const std::string base = std::string(dir) + "/";
    std::vector<OVQ_SegError> meanOverlap = ComputeMeanError(overlap, count, nullptr);
    std::vector<OVQ_SegError> meanDistanceTable = ComputeMeanError(distance, count, nullptr);
    // Per label the larger of the two mean surface distances: its mean over the volumes and
    // its population standard deviation (a label missing from a list counts as 0).
    std::vector<OVQ_SegError> spread = meanDistanceTable;
    for (size_t i = 0; i < spread.size(); ++i) {
        auto larger = [&](int k) {
            const std::vector<OVQ_SegError>& list = meanDistance[k];
            return i < list.size() ? std::max(list[i].precision, list[i].recall) : 0.0;
        };
        double mean = 0;
        for (int k = 0; k < count; ++k)
            mean += larger(k) / count;
        double variance = 0;
        for (int k = 0; k < count; ++k)
            variance += (larger(k) - mean) * (larger(k) - mean) / count;
        spread[i].precision = mean;
        spread[i].recall = std::sqrt(variance);
    }
    return SaveToFile(Slashed(base + "error_ave.txt").c_str(), meanOverlap) &&
           SaveToFile(Slashed(base + "hausdorff_ave.txt").c_str(), meanDistanceTable) &&
           SaveToFile(Slashed(base + "dorv_ave.txt").c_str(), spread);
}

bool OVQ_SegEvaluation::EvaluateDirectlyOnMatries(const char* evaluatedDir,
                                                  const char* referenceDir)
{
    std::vector<std::vector<OVQ_SegError>> overlap, distance, meanDistance;
    const bool read = ForEachEvaluatedPair(
        evaluatedDir, referenceDir,
        [&](const std::string& name, HeapMatrix3D<unsigned char>& evaluated,
            HeapMatrix3D<unsigned char>& reference) {
            overlap.push_back(Evaluate(kOverlap, evaluated, reference, nullptr));
            meanDistance.emplace_back();
            distance.push_back(
                Evaluate(kSurfaceDistance, evaluated, reference, &meanDistance.back()));
            return SaveCurrent(overlap.back(), distance.back(), meanDistance.back(), evaluatedDir,
                               name.c_str());
        });
    if (!read)
        return false;
    if (overlap.empty())
        return true;
    return SaveAverage(static_cast<int>(overlap.size()), overlap.data(), distance.data(),
                       meanDistance.data(), evaluatedDir);
}

bool OVQ_SegEvaluation::EvaluateImgDice(const char* evaluatedDir, const char* referenceDir)
{
    const std::string base = std::string(evaluatedDir) + "/";
    std::vector<std::vector<OVQ_SegError>> lists;
    const bool read = ForEachEvaluatedPair(
        evaluatedDir, referenceDir,
        [&](const std::string& name, HeapMatrix3D<unsigned char>& evaluated,
            HeapMatrix3D<unsigned char>& reference) {
            lists.push_back(Evaluate1(evaluated, reference));
            return SaveToFile(Slashed(base + name + "_dice.txt").c_str(), lists.back());
        });
    if (!read)
        return false;
    OVQ_SegError overall;
    std::vector<OVQ_SegError> mean =
        ComputeMeanError(lists.data(), static_cast<int>(lists.size()), &overall);
    // The table and the overall average, written as one file.
    char average[2048];  // room for four doubles of any size in %.3f
    std::snprintf(average, sizeof average,
                  "--average of all the structures--\nprecision: %.3f\nrecall: %.3f\n"
                  "FValue: %.3f\nDICE: %.3f\n",
                  overall.precision, overall.recall, overall.fvalue, overall.dice);
    return WriteFileBytes(Slashed(base + "error_ave.txt"), ErrorTable(mean) + average);
}

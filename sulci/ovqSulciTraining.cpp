// Training of the dynamic-programming tracer's weights against reference sulci.
#include <cstdio>
#include <string>
#include <vector>

#include "Public/PathNames.h"
#include "sulci/ovqSulciDetection.h"

namespace {

// The finite-difference step of every trained weight.
constexpr float kWeightStep = 0.1f;

// Joins dir with id followed by suffix; e.g. "1554" and "_reg.brain.img" give
// dir/1554_reg.brain.img.
std::string CasePath(const char* dir, const char* id, const std::string& suffix)
{
    return PathIn(dir, (std::string(id) + suffix).c_str());
}

// Gives "_<cls><ending>"; e.g. 3 and ".obj" give "_3.obj".
std::string ClassSuffix(int cls, const char* ending)
{
    return "_" + std::to_string(cls) + ending;
}

bool LoadCachedVolume(const std::string& path, HeapMatrix3D<unsigned char>& volume)
{
    // A volume that loads but holds no voxel counts as unreadable too.
    if (volume.LoadFromFile(path.c_str()) && volume.size() > 0)
        return true;
    std::printf("cached training volume %s could not be read\n", path.c_str());
    return false;
}

bool SaveCachedVolume(const std::string& path, const HeapMatrix3D<unsigned char>& volume)
{
    if (volume.SaveToFile(path.c_str()))
        return true;
    std::printf("unable to write the training volume %s\n", path.c_str());
    return false;
}

// The probability, end and intensity volumes of one case must share a shape, because one tracer
// indexes them together.
bool SameShape(const HeapMatrix3D<unsigned char>& a, const HeapMatrix3D<unsigned char>& b)
{
    return a.Depth() == b.Depth() && a.Height() == b.Height() && a.Width() == b.Width();
}

}  // namespace

// The order ties each case to its cached files and references; only case 0 is read without "_reg".
const std::vector<const char*>& OVQ_SulciDetection::TrainingCases()
{
    static const std::vector<const char*> cases = {"0000", "1554", "1570", "1571", "1573", "1574",
                                                   "1575", "1577", "1578", "1579", "1581"};
    return cases;
}

bool OVQ_SulciDetection::CacheTrainingCase(const char* modelDir, const char* dataDir,
                                           const char* workDir, size_t c)
{
    // Each case reloads the models and its own input, which overwrites the box, intensity and
    // probability members before they are cached.
    const char* id = TrainingCases()[c];
    const std::string input = CasePath(dataDir, id, c == 0 ? ".brain.img" : "_reg.brain.img");
    if (!LoadModelsAndData(modelDir, input.c_str()) || !ComputeDiscriminativeProbs(nullptr)) {
        std::printf("training case %s could not be classified\n", input.c_str());
        return false;
    }
    // The edge mask must be computed before EdgeMap is saved as the case's end map.
    _appearance.ComputeEdgeMask();
    // Only classes 1 .. _num_prob-1 are cached, because ComputeDiscriminativeProbs emptied class
    // 0.
    for (int i = 1; i < _num_prob; ++i)
        if (!SaveCachedVolume(CasePath(workDir, id, ClassSuffix(i, ".3dm")), _p_mx3d_prob[i]))
            return false;
    return SaveCachedVolume(CasePath(workDir, id, "_end.3dm"),
                            _appearance.DiscriminativeModel()->EdgeMap()) &&
           SaveCachedVolume(CasePath(workDir, id, ".3dm"), _mx3d_intensity_sub);
}

bool OVQ_SulciDetection::TrainSulcusClass(int s, const char* refDir, const char* workDir,
                                          DP_ParamSulcus& weights)
{
    const std::vector<const char*>& cases = TrainingCases();
    const size_t count = cases.size();
    std::vector<HeapMatrix3D<unsigned char>> probabilities(count), endMaps(count),
        intensities(count);
    std::vector<Sulcus> references(count);
    std::vector<OVQ_DynamicProgramming> tracers(count);
    // The cached volumes are the box cut out of the input; the end boxes and the references are
    // in the input's frame and move by the box origin.
    const Point3D<double> origin(_rect_sub.front(), _rect_sub.top(), _rect_sub.left());
    // Box s-1 belongs to class s; TrainAllSulci checked EnoughEndBoxes before calling this.
    const OVQ_EndPoint& start = _v_start[static_cast<size_t>(s - 1)];
    const OVQ_EndPoint& end = _v_end[static_cast<size_t>(s - 1)];
    for (size_t c = 0; c < count; ++c) {
        if (!LoadCachedVolume(CasePath(workDir, cases[c], ClassSuffix(s, ".3dm")),
                              probabilities[c]) ||
            !LoadCachedVolume(CasePath(workDir, cases[c], "_end.3dm"), endMaps[c]) ||
            !LoadCachedVolume(CasePath(workDir, cases[c], ".3dm"), intensities[c]))
            return false;
        if (!SameShape(probabilities[c], intensities[c]) ||
            !SameShape(endMaps[c], intensities[c])) {
            std::printf("cached training volumes of case %s differ in size\n", cases[c]);
            return false;
        }
        const std::string reference = CasePath(refDir, cases[c], ClassSuffix(s, ".obj"));
        // The case is kept even without a reference, so the tracer count still matches the count
        // EnergyForAll divides by.
        if (!references[c].LoadFromFile(reference.c_str()) || references[c].NumPoints() == 0)
            std::printf(
                "reference sulcus %s is missing or empty: the case adds nothing to the step\n",
                reference.c_str());
        // E.g. with box front 10, top 20 and left 30, the point (15, 25, 35) becomes (5, 5, 5).
        for (Point3D<double>& p : references[c].Points())
            p -= origin;
        tracers[c].Initialize(start.Center() - origin, start.HalfSize(), end.Center() - origin,
                              end.HalfSize(), probabilities[c], intensities[c], &endMaps[c]);
    }
    const int n = static_cast<int>(count);
    // e0 is the mean energy with the current weights; each trial below raises one weight by
    // kWeightStep and records the change from e0.
    const float e0 = EnergyForAll(tracers.data(), weights, n, references);
    std::vector<float> difference(static_cast<size_t>(weights.NumParams()), 0.0f);
    std::vector<float> step(static_cast<size_t>(weights.NumParams()), kWeightStep);
    // Weight 0 is never perturbed, so its difference stays 0; e.g. if raising weight 2 by 0.1
    // moves the mean from 5.0 to 4.6, difference[2] is -0.4.
    for (int k = 1; k < weights.NumParams(); ++k) {
        DP_ParamSulcus trial = weights;
        trial.ChangeParamBy(k, kWeightStep);
        difference[static_cast<size_t>(k)] =
            EnergyForAll(tracers.data(), trial, n, references) - e0;
    }
    // The weights change in place, and here they are the table entry that TrainAllSulci passed in.
    weights.UpdateSteepest(step, difference);
    // Each tracer saves the trace of its last Detect call, which used the last perturbed weights
    // when there are two or more weights.
    for (size_t c = 0; c < count; ++c)
        if (!tracers[c].SaveToObj(CasePath(workDir, cases[c], ClassSuffix(s, ".obj")).c_str(),
                                  _rect_sub))
            return false;
    return true;
}

bool OVQ_SulciDetection::TrainAllSulci(const char* modelDir, const char* dataDir,
                                       const char* refDir, const char* workDir)
{
    // Every case is cached before any class is trained, because TrainSulcusClass reads all the
    // cases' files from workDir.
    for (size_t c = 0; c < TrainingCases().size(); ++c)
        if (!CacheTrainingCase(modelDir, dataDir, workDir, c))
            return false;
    // Without an input this restores the models and end boxes; _rect_sub keeps the box set while
    // caching the last case.
    if (!LoadModelsAndData(modelDir, nullptr))
        return false;
    const int n = _appearance.GetNumClasses();
    if (!EnoughEndBoxes(n))
        return false;
    DP_Parameters table;
    // One entry per sulcus class: a model of more classes than the default table grows it.
    if (table.Entries().size() < static_cast<size_t>(n - 1))
        table.Entries().resize(static_cast<size_t>(n - 1));
    // Class s trains entry s-1; the table is saved only after every class has trained, so a
    // failure writes no sulci_params.txt.
    for (int s = 1; s < n; ++s)
        if (!TrainSulcusClass(s, refDir, workDir, table.Entries()[static_cast<size_t>(s - 1)]))
            return false;
    const std::string path = PathIn(modelDir, "appearance/sulci_params.txt");
    return table.SaveToFile(path.c_str());
}

/*
 * Runs sulcus detection on one head volume. Appearance models and a template-normalised,
 * box-cropped intensity volume are loaded first. The discriminative model then turns the box into
 * one byte probability volume per class. A curve-evolution tracer follows each sulcus class from
 * its start box to its end box, through the voxels whose probability reaches a threshold. The
 * probability array, the box and the volume sizes are members shared between these steps, so
 * LoadModelsAndData must succeed before ComputeDiscriminativeProbs, which must run before the
 * tracing loop.
 */
#include "sulci/ovqSulciDetection.h"

#include <cassert>
#include <cstdio>
#include <new>
#include <string>

#include "Public/Allocation.h"
#include "Public/InputFile.h"
#include "Public/mcPublic.h"
#include "gmm-gmr/intensity/Sulci_InputPreparation.h"
#include "img/ImgIO.h"
#include "Public/PathNames.h"
#include "sulci/SulciEndingsFile.h"
#include "sulci/ovqCurveEvolution.h"

namespace {

// A class probability below this (of 255) is not handed to the curve tracer.
constexpr unsigned char kProbableByte = 50;

// Loads a ".3dm" volume or an Analyze pair; an Analyze pair whose header is missing counts as
// unreadable (the header reader would end the process).
bool LoadInputVolume(const char* path, HeapMatrix3D<short>& volume)
{
    // The format key taken from the path picks the reader; for an Analyze pair the header is
    // checked first, so a missing one gives false and an empty volume instead of reaching the
    // header reader.
    const std::string key = HeapMatrixFile::FormatKeyOfPath(path);
    if ((key == "img" || key == "hdr") &&
        !DoesFileExist(RemoveFileExtension(std::string(path)) + ".hdr"))
        return false;
    return Load3dDataFile(path, volume);
}

// Used on both the input and the template, since both are read inside the box during
// normalisation.
bool BoxInsideVolume(const Rect3D<int>& box, const HeapMatrix3D<short>& volume)
{
    return BoxLiesInside(box, volume.Depth(), volume.Height(), volume.Width());
}

// Builds dir/NAME_<number><ending>; e.g. name "s1", number 3 and ending ".obj" give "s1_3.obj"
// inside dir.
std::string NumberedPath(const char* dir, const std::string& name, int number, const char* ending)
{
    return PathIn(dir, (name + "_" + std::to_string(number) + ending).c_str());
}

}  // namespace

OVQ_SulciDetection::~OVQ_SulciDetection()
{
    FreeProbMatrices();
}

// The array comes from NewArray and is released with delete[]; resetting the pointer and the count
// makes a second call a no-op and makes ProbabilityVolume return null.
void OVQ_SulciDetection::FreeProbMatrices()
{
    delete[] _p_mx3d_prob;
    _p_mx3d_prob = nullptr;
    _num_prob = 0;
}

const HeapMatrix3D<unsigned char>* OVQ_SulciDetection::ProbabilityVolume(int cls) const
{
    // Null before classification and for a class outside 0 .. _num_prob-1; class 0 exists but was
    // emptied after classification.
    if (_p_mx3d_prob == nullptr || cls < 0 || cls >= _num_prob)
        return nullptr;
    return &_p_mx3d_prob[cls];
}

bool OVQ_SulciDetection::ReadEndingPointsInfo(const char* dir)
{
    std::string path = PathIn(dir, "sulci_endings.txt");
    ReplaceSlashCharacter(path);
    // The endings are read only when the path is a regular file or absent, as
    // ModelFileIsRegularOrMissing decides.
    return ModelFileIsRegularOrMissing(path) && ReadSulciEndings(path.c_str(), _v_start, _v_end);
}

bool OVQ_SulciDetection::LoadModelsAndData(const char* modelDir, const char* input)
{
    const std::string dir = PathIn(modelDir, "appearance");
    // The result is not checked here; DetectAllSulci and TrainAllSulci test the box counts later
    // through EnoughEndBoxes.
    ReadEndingPointsInfo(dir.c_str());
    const bool models = _appearance.LoadAppearanceModels(dir.c_str(), nullptr);
    if (models)
        std::printf("Sulci models are ok.\n");
    std::string templatePath = PathIn(modelDir, "appearance/mri_intensity_template.3dm");
    ReplaceSlashCharacter(templatePath);
    HeapMatrix3D<short> intensityTemplate;
    intensityTemplate.LoadFromFile(templatePath.c_str());
    // An unreadable template is only reported here; it fails the call further down, and only when
    // an input is given.
    if (intensityTemplate.size() == 0)
        std::printf("File %s does not exit!!!\n", templatePath.c_str());
    // Without a discriminative model nothing can be classified, so this fails even when no input
    // is given.
    if (!models || _appearance.DiscriminativeModel() == nullptr) {
        std::printf("no discriminative sulcus model in %s\n", dir.c_str());
        return false;
    }
    // With no input only the models and the end boxes are loaded, as TrainAllSulci needs after
    // caching the cases.
    if (input == nullptr || input[0] == '\0')
        return true;

    HeapMatrix3D<short> volume;
    LoadInputVolume(input, volume);
    std::printf("size: depth=%d, height=%d, width=%d\n", volume.Depth(), volume.Height(),
                volume.Width());
    const Rect3D<int> box = _appearance.GetRectSub();
    // An empty volume also covers an unreadable input, including an Analyze pair without its
    // header.
    if (volume.size() == 0 || intensityTemplate.size() == 0) {
        std::printf("sulcus detection needs the input volume %s and the intensity template\n",
                    input);
        return false;
    }
    if (!BoxInsideVolume(box, volume) || !BoxInsideVolume(box, intensityTemplate)) {
        std::printf(
            "the model's box %d %d %d %d %d %d does not lie inside the input volume and the "
            "template\n",
            box.left(), box.top(), box.front(), box.right(), box.bottom(), box.back());
        return false;
    }
    // The box is stored only once it fits both volumes; ComputeDiscriminativeProbs sizes the
    // probability volumes from it.
    _rect_sub = box;
    _appearance.SetRect(box.width(), box.height(), box.depth());
    Sulci_InputPreparation::FitIntensityFunction(intensityTemplate, volume, box, nullptr);
    // The normalised volume is kept whole in _mx3d_intensity, then cropped to the box; only the
    // crop goes to the models.
    CopyMatrix3D(_mx3d_intensity, volume);
    CopySubMatrix3D(_mx3d_intensity_sub, _mx3d_intensity, box);
    if (!_appearance.SetIntensity(_mx3d_intensity_sub, nullptr, nullptr))
        return false;
    // The full input sizes; DetectAllSulci sizes its label and thresholded volumes from them.
    _depth = volume.Depth();
    _height = volume.Height();
    _width = volume.Width();
    return true;
}

bool OVQ_SulciDetection::LoadModelsAndDataForEnd(const char* modelDir, const char* /*input*/)
{
    const std::string dir = PathIn(modelDir, "appearance");
    const bool loaded = _appearance.LoadAppearanceModelsForEnd(dir.c_str());
    if (loaded)
        std::printf("Models for end points OK!!!\n");
    const std::string templatePath = PathIn(modelDir, "appearance/end/mri_intensity_template.3dm");
    HeapMatrix3D<short> intensityTemplate;
    intensityTemplate.LoadFromFile(templatePath.c_str());
    if (intensityTemplate.size() == 0)
        std::printf("File %s does not exit!!!\n", templatePath.c_str());
    // The box comes from the end-point models; the template loaded above is only checked for
    // presence.
    _rect_sub = _appearance.GetRectSub();
    _appearance.SetRect(_rect_sub.width(), _rect_sub.height(), _rect_sub.depth());
    return loaded;
}

bool OVQ_SulciDetection::ComputeDiscriminativeProbs(const char* name)
{
    const int n = _appearance.GetNumClasses();
    // Earlier volumes are released first, so a call that fails here leaves ProbabilityVolume
    // returning null.
    FreeProbMatrices();
    if (n <= 0) {
        std::printf("no discriminative model to classify the sulci with\n");
        return false;
    }
    // One volume per class, each the size of the box in (depth, height, width) order, for
    // ClassifyVolume to fill.
    _p_mx3d_prob = allocation::NewArray<HeapMatrix3D<unsigned char>>(n);
    _num_prob = n;
    for (int c = 0; c < n; ++c)
        _p_mx3d_prob[c].SetDimension(_rect_sub.depth(), _rect_sub.height(), _rect_sub.width());
    HeapMatrix3D<unsigned char> labels;
    const bool classified = _appearance.ClassifyVolume(name, labels, 0.0f, _p_mx3d_prob);
    // Class 0 is background and is never traced, so its memory is given back.
    _p_mx3d_prob[0].Empty();
    return classified;
}

float OVQ_SulciDetection::EnergyForAll(OVQ_DynamicProgramming* tracers, DP_ParamSulcus& weights,
                                       int count, const std::vector<Sulcus>& references)
{
    // No tracers gives 0 instead of a division by zero.
    if (count <= 0)
        return 0.0f;
    assert(references.size() >= static_cast<size_t>(count));
    float sum = 0.0f;
    // Each tracer runs Detect with the same weights against its own case's reference; e.g.
    // distances 2, 4 and 6 give 4.
    for (int i = 0; i < count; ++i)
        sum += static_cast<float>(tracers[i].Detect(weights, references[static_cast<size_t>(i)]));
    return sum / static_cast<float>(count);
}

bool OVQ_SulciDetection::EnoughEndBoxes(int numClasses) const
{
    // Sulcus class s (1 .. numClasses-1) uses box s-1, so numClasses-1 boxes of each kind are
    // needed; e.g. 21 classes need 20 start and 20 end boxes, and a model of one class or fewer
    // needs none.
    const size_t needed = static_cast<size_t>(numClasses > 1 ? numClasses - 1 : 0);
    if (_v_start.size() >= needed && _v_end.size() >= needed)
        return true;
    std::printf("sulci_endings.txt lists %d sulci, the model has %d sulcus classes\n",
                static_cast<int>(_v_start.size()), static_cast<int>(needed));
    return false;
}

bool OVQ_SulciDetection::DetectAllSulci(const char* modelDir, const char* input, const char* outDir)
{
    // The short-circuit order means classification runs only after loading succeeded; outDir is
    // the name handed to ClassifyVolume.
    if (input == nullptr || input[0] == '\0' || !LoadModelsAndData(modelDir, input) ||
        !ComputeDiscriminativeProbs(outDir)) {
        std::printf("sulcus detection of %s stopped\n", input != nullptr ? input : "(no input)");
        return false;
    }
    const int n = _appearance.GetNumClasses();
    if (!EnoughEndBoxes(n))
        return false;
    // The labels span the whole input, so lines are drawn in input coordinates; class i is drawn
    // with value i.
    HeapMatrix3D<short> labels;
    labels.SetDimension(_depth, _height, _width);
    labels.SetZero();
    HeapMatrix3D<unsigned char> probable;
    probable.SetDimension(_depth, _height, _width);
    const std::string name = GetFileNameOnly(std::string(input));
    const Rect3D<int>& box = _rect_sub;
    bool written = true;
    for (int i = 1; i < n; ++i) {
        OVQ_CurveEvolution tracer;
        // Cleared for each class so that voxels of the previous sulcus do not enter this one's
        // tracing.
        probable.SetZero();
        const HeapMatrix3D<unsigned char>& prob = _p_mx3d_prob[i];
        for (int z = box.front(); z <= box.back(); ++z)
            for (int y = box.top(); y <= box.bottom(); ++y)
                for (int x = box.left(); x <= box.right(); ++x) {
                    // prob is indexed relative to the box, while probable uses input coordinates;
                    // e.g. with box front 10, input slice z=12 reads prob slice 2. Bytes below
                    // kProbableByte stay 0.
                    const unsigned char p =
                        prob.Data(z - box.front(), y - box.top(), x - box.left());
                    if (p >= kProbableByte)
                        probable(z, y, x) = p;
                }
        const OVQ_EndPoint& start = _v_start[static_cast<size_t>(i - 1)];
        const OVQ_EndPoint& end = _v_end[static_cast<size_t>(i - 1)];
        tracer.Initialize(start.Center(), start.HalfSize(), end.Center(), end.HalfSize(), probable,
                          box);
        tracer.Evolve();
        // An empty trace is reported but still saved and drawn, so every class gets its .obj file.
        if (tracer.TracedSulcus().NumPoints() == 0)
            std::printf(
                "sulcus %d: no probable voxels between its end boxes; its line object is empty\n",
                i);
        // The save comes before the && so that one failed class does not stop the later classes
        // from being saved.
        written = tracer.SaveToObj(NumberedPath(outDir, name, i, ".obj").c_str(), box) && written;
        tracer.DrawLine(labels, i, box);
    }
    const std::string labelPath = PathIn(outDir, (name + "_sulci.img").c_str());
    // SaveMatrix3DToImg signals success with 1; the labels are written even when an .obj save
    // failed.
    if (SaveMatrix3DToImg(labelPath.c_str(), labels) != 1) {
        std::printf("unable to write the sulcus labels %s\n", labelPath.c_str());
        written = false;
    }
    return written;
}

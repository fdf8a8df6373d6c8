// Detection of the sulci of one registered head volume, and the training of the
// dynamic-programming tracer's weights.
//
// A caller sets gb_context_sulci to 1 before constructing the detector, so that the appearance
// models build their context features in the sulcus form.
#ifndef SULCI_OVQSULCIDETECTION_H
#define SULCI_OVQSULCIDETECTION_H

#include <vector>

#include "Public/HeapMatrix.h"
#include "Public/mcPoint.h"
#include "appearance/ovqAppearanceAll.h"
#include "sulci/DP_ParamSulcus.h"
#include "sulci/OVQ_EndPoint.h"
#include "sulci/Sulcus.h"
#include "sulci/ovqDynamicProgramming.h"

// Holds the appearance models of a model directory (class 0 background, class s sulcus s), the
// start and end boxes of every sulcus ("sulci_endings.txt"), the model's sub-volume box, the
// normalised input and the class-probability volumes of the box.
class OVQ_SulciDetection
{
public:
    // The training cases, in order; the first is read as "<id>.brain.img", the others as
    // "<id>_reg.brain.img".
    static const std::vector<const char*>& TrainingCases();

    OVQ_SulciDetection() = default;
    OVQ_SulciDetection(const OVQ_SulciDetection&) = delete;
    OVQ_SulciDetection& operator=(const OVQ_SulciDetection&) = delete;
    virtual ~OVQ_SulciDetection();

    // Releases the probability volumes.
    virtual void FreeProbMatrices();
    // Loads the models and the input, classifies the box and traces every sulcus class by
    // curve evolution between its boxes; writes "outDir/NAME_<class>.obj" per class and the
    // label volume "outDir/NAME_sulci.img" (NAME the input's file name). False, with a message,
    // when something needed is missing (models, input, template, boxes for every class) or an
    // output cannot be written.
    virtual bool DetectAllSulci(const char* modelDir, const char* input, const char* outDir);
    // Caches every training case's probability, end-point and intensity volumes in workDir,
    // then takes one finite-difference descent step of every sulcus class's weights against
    // the reference sulci "refDir/<id>_<class>.obj", writes each case's last trace to
    // "workDir/<id>_<class>.obj" and the weights to "modelDir/appearance/sulci_params.txt".
    // The tracers work in the box's frame: the end boxes and the references (input frame) are
    // moved into it. False, with a message, when a step fails.
    virtual bool TrainAllSulci(const char* modelDir, const char* dataDir, const char* refDir,
                               const char* workDir);
    // Reads "dir/sulci_endings.txt"; the boxes stay as they were when it cannot be opened.
    virtual bool ReadEndingPointsInfo(const char* dir);
    // Reads the end boxes and models of "modelDir/appearance" and the intensity template; with an
    // input volume also normalises it against the template inside the box, crops it to the box
    // and hands it to the models. False, with a message, when the models or (with an input) the
    // input, the template or a box inside both are missing.
    virtual bool LoadModelsAndData(const char* modelDir, const char* input);
    // The end-point models' settings and the box; the input is not used.
    virtual bool LoadModelsAndDataForEnd(const char* modelDir, const char* input);
    // One probability volume per class over the box (class 0's emptied); the name is passed on.
    virtual bool ComputeDiscriminativeProbs(const char* name);
    // Mean over the tracers of the reference's distance to each trace with the weights, summed
    // in single precision.
    virtual float EnergyForAll(OVQ_DynamicProgramming* tracers, DP_ParamSulcus& weights, int count,
                               const std::vector<Sulcus>& references);

    OVQ_AppearanceAll& Appearance() { return _appearance; }
    const std::vector<OVQ_EndPoint>& StartBoxes() const { return _v_start; }
    const std::vector<OVQ_EndPoint>& EndBoxes() const { return _v_end; }
    const Rect3D<int>& SubVolumeBox() const { return _rect_sub; }
    const HeapMatrix3D<unsigned char>& IntensitySubVolume() const { return _mx3d_intensity_sub; }
    // Probability volume of a class (class 0 is emptied); null before classification.
    const HeapMatrix3D<unsigned char>* ProbabilityVolume(int cls) const;

private:
    // False, with a message, when the boxes cover fewer sulci than the model has sulcus classes.
    bool EnoughEndBoxes(int numClasses) const;
    bool CacheTrainingCase(const char* modelDir, const char* dataDir, const char* workDir,
                           size_t c);
    bool TrainSulcusClass(int s, const char* refDir, const char* workDir, DP_ParamSulcus& weights);

    OVQ_AppearanceAll _appearance;
    std::vector<OVQ_EndPoint> _v_start;
    std::vector<OVQ_EndPoint> _v_end;
    Rect3D<int> _rect_sub;
    HeapMatrix3D<unsigned char> _mx3d_intensity_sub;
    HeapMatrix3D<unsigned char> _mx3d_intensity;
    HeapMatrix3D<unsigned char>* _p_mx3d_prob = nullptr;
    int _num_prob = 0;
    int _depth = 0;
    int _height = 0;
    int _width = 0;
};

#endif

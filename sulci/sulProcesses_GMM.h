// Processing shared by the structure training and the sulcus tools: the preparation of a
// training directory from labelled volumes, and the writers of the model settings file. The
// intensity normalisations (FitIntensityFunction, FitIntensityFunctionBasedOnStructures3,
// AppendSettingFile, Search4TypicalBin ...), the sulcus tools and the data tools come from the
// base classes under this class's name.
#ifndef SULCI_SULPROCESSES_GMM_H
#define SULCI_SULPROCESSES_GMM_H

#include <vector>

#include "Public/mcPoint.h"
#include "Public/mcPublic.h"
#include "gmm-gmr/intensity/Sulci_InputPreparation.h"
#include "sulci/Sulci_DataTools.h"
#include "sulci/Sulci_SulcusTools.h"

// The training-data preparations are static; the sulcus end-point processing works on an object,
// which keeps the per-volume sulcus lists.
class Sulci_Process : public Sulci_InputPreparation, public Sulci_SulcusTools, public Sulci_DataTools
{
public:
    // ---- training-data preparation (sulTrainingData.cpp, sulTrainingPairs.cpp) ----

    // ProcessDataAndLabel with no first labels.
    static bool PrepareSubcorticalTrainingData(const char* source, const char* target, int structures);
    // Turns the labelled pairs of `source` into the training directory `target` (which must
    // exist): per pair i the rescaled intensities "I%05i.3dm" and labels "I%05i_label.3dm" of
    // the sub-volume box, "%d.img", and "I%05i_atlas.img" (the atlas refined to the pair); the
    // numbering "label_mapping.txt", "atlas.3dm", "known.3dm", the intensity templates and
    // "setting.txt". Label 0, then `firstLabels`, then ascending values are numbered while no
    // more than structures + 1 internal labels exist. False after a reported failure: no
    // pairs, a missing or unreadable volume, volumes of different sizes, more than 255 pairs,
    // a structure count outside 1 .. kMaxTrainingStructures, no labelled voxel, stale label
    // files of an earlier run in `target`, or a file that could not be written.
    static bool ProcessDataAndLabel(const char* source, const char* target, int structures,
                                    std::vector<int>& firstLabels);
    // The pairs NAME.brain.hdr / NAME.label.img of `source` (both lists cleared first): a
    // name whose first dot-separated part is "0" goes to the front (the template pair), the
    // others follow in directory order. False, after "corresponding label file %s doesn't
    // exist", when a label volume is missing.
    static bool GetImgLabelFiles(const char* source, std::vector<McString>& images, std::vector<McString>& labels);

    // ---- model settings (sulModelSettings.cpp) ----

    // Starts "directory/setting.txt" anew with the lines ModelType, NumberofClasses,
    // "Radius: 5" and Sub-volume (left top front right bottom back).
    static void AppendRegularSetting(const char* directory, int modelType, int numClasses, const Rect3D<int>& box);

    // Most pairs a training set may hold: the vote counters are 8 bits wide.
    static constexpr int kMaxTrainingPairs = 255;
    // Most structures: the classes 0 .. structures and the "all pairs agree" marker above them
    // must all fit in a byte.
    static constexpr int kMaxTrainingStructures = 253;
};

#endif

// Processing shared by the structure training and the sulcus tools: the preparation of a
// training directory from labelled volumes, and the writers of the model settings file. The
// intensity normalisations (FitIntensityFunction, FitIntensityFunctionBasedOnStructures3,
// AppendSettingFile, Search4TypicalBin ...), the sulcus tools and the data tools come from the
// base classes under this class's name.
#ifndef SULCI_SULPROCESSES_GMM_H
#define SULCI_SULPROCESSES_GMM_H

#include <string>
#include <vector>

#include "Public/mcPoint.h"
#include "Public/mcPublic.h"
#include "gmm-gmr/intensity/Sulci_InputPreparation.h"
#include "sulci/Sulci_DataTools.h"
#include "sulci/Sulci_SulcusTools.h"

class OVQ_Rgl;
class SubjectFileRecord;

// The training-data preparations are static; the sulcus end-point processing works on an object,
// which keeps the per-volume sulcus lists.
class Sulci_Process : public Sulci_InputPreparation,
                      public Sulci_SulcusTools,
                      public Sulci_DataTools
{
public:
    // ---- training-data preparation (sulTrainingData.cpp, sulTrainingPairs.cpp) ----

    // ProcessDataAndLabel with no first labels.
    static bool PrepareSubcorticalTrainingData(const char* source, const char* target,
                                               int structures);
    // The same, every subject file read checked against `subjects`, the record of the reads
    // made before (a file found changed fails the preparation after a message naming it), and
    // from the pairs noted in it when a check found them (FindTrainingPairs).
    static bool PrepareSubcorticalTrainingData(const char* source, const char* target,
                                               int structures, SubjectFileRecord& subjects);
    // Turns the labelled pairs of `source` into the training directory `target` (which must
    // exist): per pair i the rescaled intensities "I%05i.3dm" and labels "I%05i_label.3dm" of
    // the sub-volume box, "%d.img", and "I%05i_atlas.img" (the atlas refined to the pair); the
    // numbering "label_mapping.txt", "atlas.3dm", "known.3dm", the intensity templates and
    // "setting.txt". Label 0, then `firstLabels`, then ascending values are numbered while no
    // more than structures + 1 internal labels exist. False after a reported failure: no
    // pairs, a missing or unreadable volume, volumes of different sizes, more than 255 pairs,
    // a structure count outside 1 .. kMaxTrainingStructures, no template pair "0", a template
    // label volume without a structure, a negative label value or an unsigned one above 32767,
    // no labelled voxel, stale label files of an earlier run in `target`, or a file that could
    // not be written, or a subject file that changed between two of its reads (every read of
    // a subject file is checked against its first). A structure count above what the template
    // holds gets a warning.
    static bool ProcessDataAndLabel(const char* source, const char* target, int structures,
                                    std::vector<int>& firstLabels);
    // The pairs NAME.brain.hdr / NAME.label.img of `source` (both lists cleared first), the
    // extensions in any letter case (2.brain.HDR with 2.label.IMG: the one reading of names of
    // safefiles/NameReading.h), NAME byte for byte as the directory lists it: the entry whose
    // name begins with "0." goes to the front (the template pair), the others follow in
    // directory order; an image NAME.brain.img without its header is named in a line and left
    // out, and so is an image beside a header of its stem in another letter case
    // (NAME.brain.IMG with NAME.brain.hdr: its header is NAME.brain.HDR), in one line that
    // names both. False, after a message naming the entry, when a name of a pair is one the name
    // handling would take for another file (WhyNameWouldChange of Public/PathNames.h), when
    // more than one entry begins with "0." (all are named), when two label pairs serve one
    // subject (NAME.label.img and NAME.label.IMG), or, after "corresponding label file %s
    // doesn't exist", when a label volume is missing.
    static bool GetImgLabelFiles(const char* source, std::vector<McString>& images,
                                 std::vector<McString>& labels);
    // True when the image path names the template pair: its file name begins with "0."
    // ("0.brain.hdr").
    static bool IsTemplateImagePath(const std::string& imagePath);
    // The header of the first training pair (NAME.brain.hdr, its extension in any letter case,
    // with its header among them) that the folder's entry names hold, as "folder/name"; "" when
    // none does.
    static std::string FirstTrainingPairHeader(const std::string& folder,
                                               const std::vector<std::string>& entries);
    // The pairs of `source` a training can use: GetImgLabelFiles, at least one pair, the
    // template subject 0 among them (first), at most kMaxTrainingPairs. False after a message.
    // The pairs found are noted in `subjects`, and a later call with it gives them again
    // without listing the directory anew (or saying its lines again).
    static bool FindTrainingPairs(const char* source, std::vector<McString>& images,
                                  std::vector<McString>& labels, SubjectFileRecord& subjects);
    // A reused training directory holds no "_label.3dm" file that a run of `pairs` pairs would
    // not rewrite (the training counts those files as its volumes); a missing directory holds
    // none. False after a message.
    static bool CheckNoStaleTrainingLabels(const std::string& target, int pairs);

    // ---- model settings (sulModelSettings.cpp) ----

    // Starts "directory/setting.txt" anew with the lines ModelType, NumberofClasses,
    // Radius (kTrainingRadius) and Sub-volume (left top front right bottom back). False after
    // the write failure's message.
    static bool AppendRegularSetting(const char* directory, int modelType, int numClasses,
                                     const Rect3D<int>& box);

    // Most pairs a training set may hold: the vote counters are 8 bits wide.
    static constexpr int kMaxTrainingPairs = 255;

    // ---- sulcus data conversion from MINC volumes (SulciMincConversion.cpp) ----
    //
    // A source data set holds one sub-directory per subject (taken in name order); its name is
    // the subject name (GetFileNameOnly). Each holds exactly two ".mnc" volumes, the left
    // hemisphere first and the right second in name order, and the line objects
    // "L<subject>_<id>.obj" and "R<subject>_<id>.obj" in world coordinates. A subject
    // directory with another number of ".mnc" volumes, or one that cannot be read, is skipped
    // with a message.

    // The MINC volume as (depth, height, width) = its dimensions in file order, real values
    // truncated to 16 bits. False, with the volume unchanged, when the file cannot be read or
    // holds no voxel.
    static bool LoadMncFile(const char* path, HeapMatrix3D<short>& volume);
    // As LoadMncFile, the third index mirrored about the voxel position of the world origin;
    // voxels no source voxel reaches are 0.
    static bool LoadMncFileAndFlip(const char* path, HeapMatrix3D<short>& volume);
    // By the text after the last '.': "mnc" a MINC volume, "hdr" or "img" an Analyze pair
    // (false without its header); false for any other ending.
    static bool LoadVolumeFile(const char* path, HeapMatrix3D<short>& volume);
    // volume = the voxel-wise larger of the left volume and the mirrored right volume. False,
    // with a message, when either cannot be read or the right one is smaller than the left.
    static bool CombineLeftAndRightBrains(const char* leftPath, const char* rightPath,
                                          HeapMatrix3D<short>& volume);
    // The voxel coordinates, in the open MINC volume's dimension order and truncated toward
    // zero, of world points; with flip the third is mirrored about the world origin's.
    static void ConvertRealToVolume(std::vector<Point3D<double>>& world,
                                    std::vector<Point3D<double>>& voxel, bool flip);
    // The 40 sulcus ids of the data sets, in their fixed order.
    static void SetJorlavalid(std::vector<McString>& ids);
    // Per subject of source: "target/<subject>.img" (both hemispheres in one head volume),
    // "<subject>_label.img" (left sulci 1..40, right 41..80), "<subject>_ending.img" and
    // "<subject>_end_training.img"; the subjects' 80 sulci each become one list of
    // SulciPerVolume(). target is created when missing. False, with a message, when target
    // cannot be created, no subject converts or a file cannot be written.
    virtual bool ConvertMncObjDataToImg(const char* source, const char* target);
    // Per subject of source: the first min(40, numSulci / 2) left and as many right sulci in
    // voxel coordinates, mapped through "transforms/<subject>.rgl" when it can be read, written
    // as "target/<subject>_<i>.obj" (i from 1). target is created when missing. False, with a
    // message, as ConvertMncObjDataToImg.
    static bool LoadObjTransform(const char* source, int numSulci, const char* transforms,
                                 const char* target);
    // Every sulcus resampled at unit steps (Sulcus::InterpolatePoint), its samples mapped
    // through the transform, repeats of the previous point dropped.
    static void TransformRegSulci(std::vector<Sulcus>& input, std::vector<Sulcus>& output,
                                  OVQ_Rgl& transform);
    // LoadObjTransform with 20 sulci over the directories of DataDirectories(); false,
    // with a message, when they are not set.
    virtual bool PrepareSulciData();
    bool PrepareSulciData(const char* source, const char* transforms, const char* target);

    // Where PrepareSulciData() reads its data set and transforms and writes its line objects.
    struct SulciDataDirectories
    {
        std::string source, transforms, target;
    };
    SulciDataDirectories& DataDirectories() { return _sulci_data_dirs; }

    static constexpr int kNumSulcusIds = 40;

private:
    SulciDataDirectories _sulci_data_dirs;
    // ---- end of the sulcus data conversion ----
};

#endif

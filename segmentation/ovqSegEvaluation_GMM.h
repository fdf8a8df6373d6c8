// Whole-volume drivers of the segmentation program and the evaluation of label volumes. The
// class has no data; callers use an empty object. It offers the input preparation (intensity
// normalisations 1 to 3, Compute3DCanny) under its own name.
#ifndef SEGMENTATION_OVQSEGEVALUATION_GMM_H
#define SEGMENTATION_OVQSEGEVALUATION_GMM_H

#include <memory>
#include <string>
#include <vector>

#include "Public/HeapMatrix.h"
#include "gmm-gmr/intensity/OVQ_InputPreparation.h"
#include "img/ImgIO.h"
#include "segmentation/ovqBrainSetting.h"
#include "segmentation/ovqSegError.h"

class OVQ_BoundaryEvolution;

// One volume on the segmentation road, ready for the cascade: the holder of the models, whose
// appearance set has the normalised image cut to the box and the atlas fitted to the volume by
// region competition; the box in input coordinates, the input's size and its voxel sizes.
struct OVQ_PreparedVolume
{
    OVQ_PreparedVolume();
    ~OVQ_PreparedVolume();

    std::unique_ptr<OVQ_BoundaryEvolution> holder;
    Rect3D<int> box;
    int depth = 0, height = 0, width = 0;
    VoxelSizes voxelSizes;
};

// Segmentation of registered volumes with the models of a model directory, and the overlap and
// surface-distance measures of label volumes.
class OVQ_SegEvaluation : public OVQ_InputPreparation
{
public:
    enum EvaluationMethod { kOverlap = 0, kSurfaceDistance = 1 };

    // ---- whole-volume classification (ovqSegEvaluation_GMM.cpp) ----

    // Segments setting.source with the model directory setting.models into setting.target
    // (smoothness setting.s): region competition of the atlas, intensity normalisation, the
    // auto-context cascade over the models' sub-volume box, the labels mapped back to their
    // original values (16-bit where a value exceeds 255). With atlasGiven only the region
    // competition from gb_str_name_atlas runs on the whole volume and its labels are written.
    // With setting.single 0, every ".3dm" of the directory source is segmented into
    // "target/NAME_label.3dm". False after a reported failure.
    bool ClassifyWholeVolumesOVQ40(OVQ_BrainSetting& setting, bool atlasGiven);
    // The road up to the cascade for one volume: the model directory's files (its settings,
    // label mapping and, for the cascade, known labels must be there and agree with each other
    // and with the models' box: appearance/ovqModelDirectory.h), the models of
    // "models/appearance", the volume, the region competition of the atlas gb_str_name_atlas inside the models' box
    // (written mapped back to _str_name_gen when that is set), the normalisation of the
    // settings and the normalised box handed to the appearance set. False after a reported
    // failure.
    static bool PrepareVolume(const char* models, const std::string& volume,
                              OVQ_PreparedVolume& prepared);

    // ---- original label values (ovqLabelBack.cpp) ----

    // Reads "models/appearance/label_mapping.txt": lines "original internal" of two
    // non-negative numbers (blank lines skipped; a later line for an internal label replaces an
    // earlier one; internal labels from kMaxMappedLabels on are skipped) into table, entry i the
    // original value of internal label i or -1. False, with a message naming the file, when it
    // is missing or unreadable, holds no line, a line of another form, or an original value
    // that a 16-bit label volume cannot hold.
    static bool ReadLabelMapping(const char* models, std::vector<int>& table);
    // Internal labels to the original values of the label mapping (ReadLabelMapping); labels
    // without a line keep their value. original gets the labels' shape. False, with a message,
    // when the mapping cannot be used.
    static bool LabelBackToOriginal(const char* models, const HeapMatrix3D<unsigned char>& labels,
                                    HeapMatrix3D<short>& original);
    // Writes a label volume by the text after the last '.' of path: "3dm" a ".3dm" volume of
    // bytes, or of 16-bit values when a label lies outside 0 .. 255; "img" or "hdr" an Analyze
    // 7.5 pair of 16-bit voxels with the voxel sizes. The file appears only once completely
    // written. False, with a message, for any other ending or a failed write.
    static bool SaveLabelVolume(const char* path, const HeapMatrix3D<short>& labels,
                                const VoxelSizes& sizes = VoxelSizes());
    // True when path ends in a format SaveLabelVolume writes.
    static bool IsLabelVolumeName(const char* path);

    static constexpr int kMaxMappedLabels = 500;

    // ---- older drivers and test entry points (ovqOlderDrivers.cpp) ----
    //
    // Boundary-evolution segmentation with the model holder OVQ_BoundaryEvolution. With
    // setting.single (single) 0 the source is a directory whose ".3dm" volumes are segmented
    // in turn. Each returns false, with a message, at the first failure: no volume, models,
    // a template or volume that cannot be read or does not match, a box outside the volume, a
    // file that cannot be written.

    // Normalises each volume by the models' IntensityType ("models/appearance" with its
    // "mri_intensity_template.3dm" and "mri_intensity_common.3dm"), cuts the models' box and
    // either writes one probability mask per class (setting.masks: "target_%02i.3dm", or
    // "target/NAME_%02i.3dm") or evolves the seed labelling for setting.t sweeps (4 when
    // negative) with curvature weight setting.s, keeps each label's largest piece and writes
    // the labels mapped back to their original values (target, or "target/NAME_label.3dm").
    bool SegmentWholeVolumesOVQ40(OVQ_BrainSetting& setting);
    // Eight sweeps with the appearance models of "models/appearance/m9" and the shape models
    // of "models/shape" inside the fixed box kFixedBox of a byte volume; writes the labels
    // without mapping (target, or "target/NAME.label.3dm").
    bool SegmentWholeVolumes(const char* models, const char* source, const char* target,
                             unsigned char single);
    // Every ".3dm" of volumeDir: four sweeps from the seed labelling ("outputDir/seed.3dm"),
    // the result "outputDir/NAME_result.3dm" evaluated against "referenceDir/NAME_label.3dm"
    // (SaveCurrent), and after the last volume SaveAverage into outputDir.
    bool SegmentAllVolumes(const char* appearanceDir, const char* shapeDir, const char* edgeDir,
                           const char* volumeDir, const char* referenceDir, const char* outputDir);
    // Region competition of the atlas "models/appearance/atlas.3dm" on the first volume of
    // the source, 15 iterations, written to target (".3dm" or ".img").
    bool TestRegionCompetition(OVQ_BrainSetting& setting, double edgeWeight, double intensityWeight,
                               double sizeWeight);
    // init = labels' shape with one seed per label 1..255 present (its voxel nearest the
    // label's centroid), grown for 12 rounds: an inner voxel's label spreads to each face
    // neighbour still 0 that is labelled (above 0) in labels, the first claim in scan order
    // winning.
    static void MakeConcentratedInit(HeapMatrix3D<unsigned char>& init,
                                     const HeapMatrix3D<unsigned char>& labels);

    // The box of SegmentWholeVolumes: left, top, front, right, bottom, back.
    static constexpr int kFixedBox[6] = {104, 92, 112, 282, 212, 290};
    // ---- end of the older drivers ----

    // ---- evaluation (ovqSegEvaluationMeasures.cpp, ovqSegEvaluationFiles.cpp) ----

    // Copies of both volumes without the extra ventricles, then the overlap list (method 0) or
    // the directed Hausdorff list with the mean distances in extra (method 1); empty for any
    // other method.
    std::vector<OVQ_SegError> Evaluate(int method, const HeapMatrix3D<unsigned char>& evaluated,
                                       const HeapMatrix3D<unsigned char>& reference,
                                       std::vector<OVQ_SegError>* extra);
    // One record per label 0 .. largest label of either volume: counts, overlap and ratios.
    static std::vector<OVQ_SegError> Evaluate1(const HeapMatrix3D<unsigned char>& evaluated,
                                               const HeapMatrix3D<unsigned char>& reference);
    // Per label: precision the distance from the evaluated surface to the reference surface,
    // recall the other way (largest sampled distance; the means into extra when given).
    std::vector<OVQ_SegError> EvaluateHausdorff(const HeapMatrix3D<unsigned char>& evaluated,
                                                const HeapMatrix3D<unsigned char>& reference,
                                                std::vector<OVQ_SegError>* extra);
    // surface = the label of every inner labelled voxel with a face neighbour of another label,
    // -1 elsewhere (and in the two outer layers).
    static void MarkSurfaceNodes(HeapMatrix3D<short>& surface,
                                 const HeapMatrix3D<unsigned char>& labels);
    // Per label of `from` (index 0 unused): the largest distance of up to 1000 sampled surface
    // points of `from` to the surface of `to`; means, when given, receives the mean distances.
    std::vector<double> MeasureHausdorffDistance(OVQ_SurfaceVoxels& from, OVQ_SurfaceVoxels& to,
                                                 const HeapMatrix3D<short>& toSurface,
                                                 std::vector<double>* means);
    // Per label the mean precision, recall and Dice of count lists (records missing from a
    // shorter list count as 0); overall, when given, the means over the labels whose F value
    // is above 0.
    static std::vector<OVQ_SegError> ComputeMeanError(std::vector<OVQ_SegError>* lists, int count,
                                                      OVQ_SegError* overall);
    // "id  precision  recall DICE" and one line per label from 1; false when the file cannot
    // be written.
    static bool SaveToFile(const char* path, std::vector<OVQ_SegError>& list);
    // "dir/e_NAME.txt", "dir/h_NAME.txt" and "dir/dorv_NAME.txt".
    bool SaveCurrent(std::vector<OVQ_SegError>& overlap, std::vector<OVQ_SegError>& distance,
                     std::vector<OVQ_SegError>& meanDistance, const char* dir, const char* name);
    // "dir/error_ave.txt", "dir/hausdorff_ave.txt" and "dir/dorv_ave.txt" over count volumes.
    static bool SaveAverage(int count, std::vector<OVQ_SegError>* overlap,
                            std::vector<OVQ_SegError>* distance,
                            std::vector<OVQ_SegError>* meanDistance, const char* dir);
    // Every ".img" of evaluated against "reference/NAME.label.img": the three tables per
    // volume and the averages.
    bool EvaluateDirectlyOnMatries(const char* evaluated, const char* reference);
    // Every ".img" of evaluated: "NAME_dice.txt" and "error_ave.txt" with the overall means.
    static bool EvaluateImgDice(const char* evaluated, const char* reference);
    // Labels 7 and 8 become 0 in planes from 53 and rows from 66 on.
    static void RemoveExtraVentricles(HeapMatrix3D<unsigned char>& labels);
};

#endif

// The settings file "setting.txt" of a model directory: one "key: value" setting a line.
#ifndef APPEARANCE_OVQMODELSETTINGS_H
#define APPEARANCE_OVQMODELSETTINGS_H

#include <string>

#include "Public/mcPoint.h"

// Whether a key was absent, read, or present with a value that could not be read. The last
// line of a key decides.
enum class OVQ_SettingState { Absent, Read, Malformed };

template <class T>
struct OVQ_SettingEntry
{
    OVQ_SettingState state = OVQ_SettingState::Absent;
    T value{};
};

// "IntensityRange": the lowest and highest template intensity of the box.
struct OVQ_IntensityRange
{
    int low = 0;
    int high = 0;
};

// The settings the model loader reads; unknown keys are not kept.
struct OVQ_ModelSettings
{
    OVQ_SettingEntry<int> modelType;          // "ModelType"
    OVQ_SettingEntry<int> numClasses;         // "NumberofClasses", background included
    OVQ_SettingEntry<int> radius;             // "Radius"
    OVQ_SettingEntry<Rect3D<int>> subVolume;  // "Sub-volume": left top front right bottom back
    OVQ_SettingEntry<int> intensityType;      // "IntensityType"
    OVQ_SettingEntry<int> classifierVersion;  // "ClassifierVersion"
    OVQ_SettingEntry<OVQ_IntensityRange> intensityRange;  // "IntensityRange"
};

// Line length of the reader: longer lines are taken in pieces of this many characters.
constexpr int kSettingLinePiece = 199;

// Applies one line: split at its first ':' into a key (blanks around it removed, compared
// exactly) and the value after it. Lines without ':' and unknown keys change nothing. A value
// is read only when its numbers make up all of it (blanks aside): "3abc" leaves the key
// Malformed.
void ApplySettingLine(const char* line, OVQ_ModelSettings& settings);

// Reads the file line by line into settings; false when it cannot be opened (one that exists
// but is not a regular file is refused with the model-directory sentence of Public/InputFile.h).
bool ReadModelSettings(const std::string& path, OVQ_ModelSettings& settings);

// What a message about a missing or incomplete model directory tells the user to do.
constexpr const char* kModelDirectoryHint =
    "scripts/assemble-model-dir.sh TRAINING_DIR MODEL_DIR makes a model directory from a "
    "training directory";

// Largest class count of a discriminative model: a label volume holds one byte per voxel.
constexpr int kMaxModelClasses = 256;

// Largest "IntensityType": the normalisation methods are numbered 0 to 4.
constexpr int kMaxIntensityType = 4;

// Largest "Radius" of a discriminative model. The Haar bank of the sample grows as the sixth
// power of the radius (a radius of 20 exhausts the memory); training writes 5, and the loader
// checks that the classifiers' Haar features are those of the bank of the radius given.
constexpr int kMaxModelRadius = 8;

// True when the settings can be used; otherwise prints, naming the file, every key whose value
// could not be read, a missing "ModelType", an "IntensityType" outside 0 to 4, and for a
// discriminative model type (1 to 3) a missing or unusable "NumberofClasses" (1 to 256) or
// "Radius" (0 to kMaxModelRadius), or a "Sub-volume" with a negative bound, a maximum below its
// minimum or an extent beyond the int range.
bool CheckModelSettings(const std::string& path, const OVQ_ModelSettings& settings);

// True when every key that training writes into a model's settings was read: "ModelType",
// "NumberofClasses", "Radius", "Sub-volume" (the training preparation) and "IntensityRange",
// "IntensityType", "ClassifierVersion" (its intensity normalisation). Otherwise prints, naming
// the file, each key that is missing or unreadable. Settings of other origins (the sulcus
// detector's, hand-made kinds 0 to 2) may lack the later keys and are not held to this.
bool CheckTrainedModelSettings(const std::string& path, const OVQ_ModelSettings& settings);

#endif

// The settings file of a model or training directory, "setting.txt": one "Key: value" line per
// setting. Its key names, the layout of the lines its writers append and the split of a line
// into key and value for its reader live here, together with the class count and feature
// radius that training writes into it. Kept in Public so that every writer (intensity
// normalisation, training preparation) and the reader (the appearance models) share it.
#ifndef PUBLIC_MODELSETTINGSFILE_H
#define PUBLIC_MODELSETTINGSFILE_H

#include <initializer_list>
#include <string>

// File name of the settings inside its directory.
constexpr const char* kSettingsFileName = "setting.txt";

// The keys the file holds.
constexpr const char* kKeyModelType = "ModelType";
constexpr const char* kKeyNumberOfClasses = "NumberofClasses";
constexpr const char* kKeyRadius = "Radius";
constexpr const char* kKeySubVolume = "Sub-volume";  // left top front right bottom back
constexpr const char* kKeyIntensityRange = "IntensityRange";
constexpr const char* kKeyIntensityType = "IntensityType";
constexpr const char* kKeyClassifierVersion = "ClassifierVersion";

// Most structures a training run takes: the classes 0 .. structures and the "all pairs agree"
// marker above them must all fit in a byte.
constexpr int kMaxTrainingStructures = 253;

// Classes of a model of the given number of structures: one per structure and the background.
constexpr int ClassesForStructures(int structures)
{
    return structures + 1;
}

// Radius of the features that training uses and writes as "Radius".
constexpr int kTrainingRadius = 5;

// "directory/setting.txt".
std::string SettingsFilePath(const std::string& directory);

// "Key: v1 v2 ...\n", the line of every key but the intensity range.
std::string SettingLine(const char* key, std::initializer_list<int> values);
// "IntensityRange:low high\n": this key has always been written without a blank after ':'.
std::string IntensityRangeLine(int low, int high);

// Writes text to directory/setting.txt, replacing the file when overwrite is true and
// appending otherwise (Public/OutputFiles.h): through a temporary name put in place when
// complete, so an earlier file stays as it was when the write fails. True when written; false
// for a null directory, and after the writer's message when the file can't be written.
bool WriteSettingText(const char* directory, const std::string& text, bool overwrite);

// Splits a line at its first ':' into the key (spaces around it removed) and the text after
// the ':'; false, changing nothing, for a line without ':'.
bool SplitSettingLine(const char* line, std::string& key, const char*& value);

#endif

/*
 * Writes a model's settings file as four key lines: model type, class count, training radius and
 * the sub-volume box (left top front right bottom back), through WriteSettingText with its last
 * argument true.
 */
#include "Public/ModelSettingsFile.h"
#include "sulci/sulProcesses_GMM.h"

bool Sulci_Process::AppendRegularSetting(const char* directory, int modelType, int numClasses,
                                         const Rect3D<int>& box)
{
    return WriteSettingText(directory,
                            SettingLine(kKeyModelType, {modelType}) +
                                SettingLine(kKeyNumberOfClasses, {numClasses}) +
                                SettingLine(kKeyRadius, {kTrainingRadius}) +
                                SettingLine(kKeySubVolume, {box.left(), box.top(), box.front(),
                                                            box.right(), box.bottom(), box.back()}),
                            true);
}

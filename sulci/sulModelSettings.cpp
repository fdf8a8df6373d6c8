#include <cstdio>

#include "sulci/sulProcesses_GMM.h"

void Sulci_Process::AppendRegularSetting(const char* directory, int modelType, int numClasses,
                                         const Rect3D<int>& box)
{
    char line[500];
    std::snprintf(line, sizeof line, "ModelType: %d\n", modelType);
    AppendSettingFile(directory, line, true);
    std::snprintf(line, sizeof line, "NumberofClasses: %d\n", numClasses);
    AppendSettingFile(directory, line, false);
    AppendSettingFile(directory, "Radius: 5\n", false);
    std::snprintf(line, sizeof line, "Sub-volume: %d %d %d %d %d %d\n", box.left(), box.top(),
                  box.front(), box.right(), box.bottom(), box.back());
    AppendSettingFile(directory, line, false);
}

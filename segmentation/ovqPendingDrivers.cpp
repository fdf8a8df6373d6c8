// Placeholders of the drivers that are not part of this build yet. Each reports that it is
// missing and fails, so that the program ends with status 1 instead of passing off a result;
// their real definitions replace this file.
#include <cstdio>

#include "segmentation/ovqSegEvaluation_GMM.h"
#include "segmentation/ovqTrainDrivers.h"

namespace {

bool Missing(const char* what)
{
    std::printf("%s is not available in this build\n", what);
    return false;
}

}  // namespace

bool OVQ_SegEvaluation::ClassifyWholeVolumesOVQ40(OVQ_BrainSetting&, bool)
{
    return Missing("whole-volume classification");
}

bool PrepareTrainingDirectory(const char*, const char*, int) { return Missing("training-data preparation"); }

bool TrainClassifyAutoOVQ40Objects(const char*, int, int, int, bool) { return Missing("auto-context training"); }

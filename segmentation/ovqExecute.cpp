#include "segmentation/ovqExecute.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "pbt/PbtSwitches.h"
#include "safefiles/CheckedNames.h"
#include "safefiles/InterruptRegistry.h"
#include "segmentation/ovqBrainSetting.h"
#include "segmentation/ovqBuildVariant.h"
#include "Public/PathNames.h"
#include "segmentation/ovqRunFiles.h"
#include "segmentation/ovqSegEvaluation_GMM.h"
#include "segmentation/ovqTrainDrivers.h"
#include "segmentation/ovqTrainingGuard.h"
#include "segmiraoptions/SegmiraOptions.h"
#include "sulci/sulSubjectFiles.h"

namespace {

// Makes the training target directory (one level, like mkdir); an existing one is fine.
// `made` tells whether this run made it.
bool MakeTargetDirectory(const char* target, bool& made)
{
    const std::string path = Slashed(target);
    std::error_code ec;
    made = !std::filesystem::exists(path, ec);
    if (!MakeFolder(path, ec, FolderParents::MustExist)) {
        std::printf("Unable to create directory %s: %s\n", path.c_str(), ec.message().c_str());
        return false;
    }
    return true;
}

int Train(OVQ_BrainSetting& setting)
{
    gb_adaboost_version = 1;
    const char* target = TextOf(setting.target);
    if (setting.n == 0) {
        std::printf("Training needs -n STRUCTURES, the number of structures (1 to 253)\n");
        return kExecuteFailed;
    }
    // Everything that can refuse the run is read before the directory is made or locked, so a
    // refused run leaves the source and the training directory as they were.
    // Each subject file is checked at every read against its first read.
    SubjectFileRecord subjects;
    if (!CheckTrainingPreparation(TextOf(setting.source), target, setting.n, setting.t, subjects))
        return kExecuteFailed;
    TrainingRunGuard guard;  // one run at a time, marked unfinished until every stage is written
    bool made = false;
    if (!MakeTargetDirectory(target, made) || !guard.Begin(Slashed(target), setting.t, made) ||
        !PrepareTrainingDirectory(TextOf(setting.source), target, setting.n, subjects))
        return kExecuteFailed;
    std::vector<McString> labels;
    GetAllFiles(target, "_label.3dm", labels);
    const int volumes = static_cast<int>(labels.size());
    if (volumes == 0) {
        std::printf("no training volumes (\"_label.3dm\") in %s\n", target);
        return kExecuteFailed;
    }
    return TrainClassifyAutoOVQ40Objects(target, volumes, setting.n, setting.t, true) &&
                   guard.Complete()
               ? kExecuteDone
               : kExecuteFailed;
}

// The volumes the segmentation writes: the target, and the "-g" volume unless only the atlas
// is fitted.
std::vector<OVQ_PlannedOutput> PlannedOutputs(const OVQ_BrainSetting& setting, bool atlasGiven)
{
    std::vector<OVQ_PlannedOutput> outputs = {{TextOf(setting.target), "the output"}};
    if (!atlasGiven && build_variant::kTakesGenName && _str_name_gen[0] != '\0')
        outputs.push_back({Slashed(_str_name_gen), "the -g output"});
    return outputs;
}

// A segmentation command line that reads as a training with "-r 1" left out: "-n" given, or a
// directory as the input.
bool LooksLikeTraining(const OVQ_BrainSetting& setting)
{
    std::error_code ec;
    return setting.n != 0 || std::filesystem::is_directory(TextOf(setting.source), ec);
}

int Segment(OVQ_BrainSetting& setting, bool atlasGiven)
{
    if (!atlasGiven && setting.models.Length() == 0) {
        if (LooksLikeTraining(setting)) {
            std::printf(
                "No model directory: a segmentation needs -m MODEL_DIR. Training needs -r 1: "
                "-r 1 %s TRAINING_DIR -n STRUCTURES\n",
                TextOf(setting.source));
            return kExecuteFailed;
        }
        std::printf(
            "No model directory: give -m MODEL_DIR, the directory that holds the trained models "
            "in appearance/\n");
        return kExecuteFailed;
    }
    if (!PrepareSegmentationRoad(setting, atlasGiven))
        return kExecuteFailed;
    const OVQ_SegmentationInputs inputs = {TextOf(setting.source),
                                           atlasGiven ? Slashed(gb_str_name_atlas) : "",
                                           Slashed(TextOf(setting.models))};
    if (!CheckSegmentationFiles(inputs, PlannedOutputs(setting, atlasGiven)))
        return kExecuteFailed;
    OVQ_SegEvaluation evaluation;
    return evaluation.ClassifyWholeVolumesOVQ40(setting, atlasGiven) ? kExecuteDone
                                                                     : kExecuteFailed;
}

}  // namespace

bool PrepareSegmentationRoad(const OVQ_BrainSetting& setting, bool atlasGiven)
{
    gb_adaboost_version = 1;
    if (atlasGiven)
        return true;
    const std::string why = segmiraoptions::WhyNameValueTooLong('m', TextOf(setting.models));
    if (!why.empty()) {
        std::printf("Cannot use the model directory %s: %s\n", TextOf(setting.models), why.c_str());
        return false;
    }
    static_assert(sizeof gb_str_name_atlas == segmiraoptions::kLongestName + 1,
                  "the atlas path's limit is the one runvane checks for segmira");
    const std::string atlas = PathIn(TextOf(setting.models), "appearance/atlas.3dm");
    return CopyName(gb_str_name_atlas, sizeof gb_str_name_atlas, atlas.c_str(), "the atlas path");
}

void PrintUsage(FILE* out)
{
    static const char* const kLines[] = {
        "Usage: [-p structure] [-r testing] [source file] [target file] [-m path to the models] "
        "[-n number of structures]\n",
        "       [-t number of iterations] [-s smoothness]\n\n",
        "-r  0: perform segmentation/detection\n",
        "\t1: perform training\n",
        "[source file]: in testing, it points to the source file\n",
        "               in training, it points directory in which the training volumes are saved\n",
        "[target file]: in testing, it points to the target file\n",
        "               in training, it points directory in which the trained classifiers are "
        "saved\n",
        "-m  : directory of trained models \n",
        "-n  :  number of structures (only effective in training)\n",
        "-t  : number of iterations (default value 3, for '-r 1', it is the number of auto-context "
        "classifiers) \n",
        "-s  : smoothness factor (defalut=0.5, typical 0.0~2.0) \n",
    };
    for (const char* line : kLines)
        std::fputs(line, out);
}

int ExecuteBrain(int argc, char** argv)
{
    if (argc < 3) {
        PrintUsage(stdout);
        return kExecuteUsage;
    }
    // What the checks find (the inputs, where the outputs lead) holds until the outputs are put
    // in place.
    safefiles::NamesCheckedForRun namesChecked;
    OVQ_BrainSetting setting;
    _str_name_gen[0] = '\0';
    const bool atlasGiven = setting.Read(argc, argv);
    if (setting.Refused() || !setting.NoNameEmpty())
        return kExecuteFailed;
    if (setting.source.Length() == 0 || setting.target.Length() == 0) {
        PrintUsage(stdout);
        return kExecuteUsage;
    }
    if (!setting.NamesKeptAsGiven())
        return kExecuteFailed;
    // Kind 2, the contextual structure segmentation, is the only kind the program runs.
    setting.p = 2;
    switch (setting.r) {
    case 1: return Train(setting);
    case 0: return Segment(setting, atlasGiven);
    default: std::printf("unknown run mode -r %d\n", setting.r); return kExecuteFailed;
    }
}

int ExitStatusOf(int result)
{
    return result == kExecuteDone ? 0 : 1;
}

int ExitStatusOfCaughtException()
{
    // Allocates nothing: memory may have run out. A failure after the outputs were put in place
    // says so.
    const char* const program = build_variant::kProgramName;
    const char* const inPlace = safefiles::OutputsInPlace() ? "; the new outputs are in place" : "";
    std::fflush(stdout);
    try {
        throw;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "%s: out of memory%s\n", program, inPlace);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s%s\n", program, error.what(), inPlace);
    } catch (...) {
        std::fprintf(stderr, "%s: the run ended with an unknown error%s\n", program, inPlace);
    }
    return 1;
}

int RunToExitStatus(int argc, char** argv)
{
    try {
        return ExitStatusOf(ExecuteBrain(argc, argv));
    } catch (...) {
        return ExitStatusOfCaughtException();
    }
}

// Running scripts/assemble-model-dir.sh from a test, and training directories made for it.
#ifndef TESTS_SEGMENTATION_MODELASSEMBLY_H
#define TESTS_SEGMENTATION_MODELASSEMBLY_H

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/FileBytes.h"
#include "tests/support/RunProgram.h"

namespace segtest {

// The assembly script's command line, started through bash.
inline std::vector<std::string> AssemblyCommand(const std::string& training,
                                                const std::string& model)
{
    return {"bash", NEURAKIT_SOURCE_DIR "/scripts/assemble-model-dir.sh", training, model};
}

// Both streams of the script in one, its standard input empty.
inline testsupport::Redirections JoinedStreams()
{
    testsupport::Redirections redirections;
    redirections.errorsToOutput = true;
    redirections.inputFromNull = true;
    return redirections;
}

// Runs the assembly; its status, and what it printed (both streams) in out.
inline int Assemble(const std::string& training, const std::string& model, std::string& out)
{
    return testsupport::RunProgramCapturing(AssemblyCommand(training, model), out, JoinedStreams());
}

// A training directory with the files the assembly copies (their contents name them) and
// `stages` stage classifiers, "stage S".
inline void WriteFakeTraining(const std::string& training, int stages)
{
    namespace fs = std::filesystem;
    for (const char* name : {"setting.txt", "label_mapping.txt", "atlas.3dm", "known.3dm",
                             "mri_intensity_template.3dm", "mri_intensity_common.3dm"}) {
        fs::create_directories(training);
        testsupport::WriteBytes(training + "/" + name, std::string(name));
    }
    for (int s = 1; s <= stages; ++s) {
        fs::create_directories(training + "/" + std::to_string(s));
        testsupport::WriteBytes(training + "/" + std::to_string(s) + "/clf",
                                "stage " + std::to_string(s));
    }
}

}  // namespace segtest

#endif

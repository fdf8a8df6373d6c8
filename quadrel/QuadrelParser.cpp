/*
 * Builds the labelling program's option table on ArgParserBase and checks what was parsed. The
 * constructor binds each option either to a parser field (the image names, the timer, the
 * temporary directory choices) or straight into the shared Quadrel09 state (cost function,
 * verbosity, convergence values, warp order, --rgl, --warp, --keep), so parsing writes the run's
 * settings in place. validate then checks, in this order, that each given file name means its own
 * file, that the base class's check passes, that an output was asked for and that the numbers lie
 * in their ranges. The name, output and range refusals set errorCode to 1.
 */
#include "quadrel/QuadrelParser.h"

#include <cmath>
#include <iostream>
#include <utility>

#include "quadrel/Quadrel09.h"
#include "safefiles/NameReading.h"

namespace {

// The warp orders the usage text lists.
constexpr int kLowestWarpLevel = 2;
// With kLowestWarpLevel, the bounds valuesInRange checks --warplevel against; they must agree with
// the "2,3,4,5,6,7,8" of the usage text and the refusal message.
constexpr int kHighestWarpLevel = 8;

}  // namespace

// The parser holds `state` by reference and writes parsed values into it, so the Quadrel09 must
// outlive the parser.
QuadrelParser::QuadrelParser(Quadrel09& state)
    : ArgParserBase("quadrel09e"), timer(false), state_(state)
{
    // The value bindArgState is given for saveRgl and saveWarp, next to the file name each of
    // --rgl and --warp takes.
    const bool kTrue = true;
    // Option names are bound without their first dash: "i" is -i and "-atlas" is --atlas, as the
    // messages below spell them.
    bind<std::string>("i", input, "<input MRI>", "input 3D MRI volume", true, false);
    bind<std::string>("-atlas", atlas, "<atlas MRI file>", "atlas MRI volume", true, false);
    bind<std::string>("-atlaslabels", atlasLabels, "<label file>", "atlas labeling", true, false);
    bind<std::string>("m", mask, "<mask file>", "brain mask file *", false, false);
    bind<std::string>("o", outputMask, "<output mask>", "output cerebrum mask volume *", false,
                      false);
    bind<std::string>("l", outputLabels, "<label file>",
                      "output labeled hemisphere/cerebrum volume", false, false);
    // Bound straight into the run state: an out-of-range -c sits there until validate refuses it
    // in valuesInRange.
    bind<int>("c", state.costFunction, "<cost function>", "0,1,2", false, false);
    bindArgState<bool, std::string>("-rgl", state.saveRgl, kTrue, state.rglOutputFile,
                                    "<output rgl file>", "save affine transform to file.", false);
    bindArgState<bool, std::string>("-warp", state.saveWarp, kTrue, state.warpOutputFile,
                                    "<output warp file>", "save warp transform to file.", false);
    bind<int>("v", state.verbosity, "<level>", "verbosity level (0=silent)", false, false);
    bind<float>("-linconv", state.linearConvergence, "<value>", "linear convergence", false, false);
    bind<int>("-warplevel", state.warpLevel, "<order>", "warp order (2,3,4,5,6,7,8)", false, false);
    bind<float>("-warpconv", state.warpConvergence, "<warpconv>", "warp convergence", false, false);
    // With --keep, cleanup keeps the temporary directory instead of removing it.
    bindFlag("-keep", state.keepTempFiles, "don't remove temporary files", false);
    bindFlag("-timer", timer, "timer", true);
    // --tempdir and --tempdirbase stay in the parser rather than the run state.
    bind<std::string>("-tempdir", tempDir, "<directory>",
                      "specify directory to use for temporary files", false, false);
    bind<std::string>("-tempdirbase", tempDirBase, "<directory>",
                      "create a temporary directory within this directory", false, false);

    description =
        "Cerebrum/cerebellum labeling tool\n"
        "This program performs automated labeling of cerebellum and cerebrum in T1 MRI.\n"
        "Input MRI should be skull-stripped or a brain-only mask should be provided.\n"
        "Part of the neurakit collection of MR brain labelling tools.\n"
        "See the project's README for more information.";
    notes =
        "The input MRI should be skull-stripped or a brain mask file should be used.\n"
        "The atlas is also expected to be skull stripped.\n"
        "(*) either an output mask file or an output label file is required.\n"
        "Registration is performed with the neurakit registration library.\n";
}

// Every check runs, each failure clearing inRange through `refuse`, so one call reports all the
// bad values at once; the generic lambda prints int and float values alike.
bool QuadrelParser::valuesInRange() const
{
    bool inRange = true;
    auto refuse = [&inRange](const std::string& option, const std::string& range, auto value) {
        std::cerr << "Error: " << option << " must be " << range << " (got " << value << ")."
                  << std::endl;
        inRange = false;
    };
    if (state_.costFunction < 0 || state_.costFunction > 2)
        refuse("-c", "0, 1 or 2", state_.costFunction);
    if (state_.warpLevel < kLowestWarpLevel || state_.warpLevel > kHighestWarpLevel)
        refuse("--warplevel", "one of 2, 3, 4, 5, 6, 7, 8", state_.warpLevel);
    // Written as !(x > 0) so that NaN, for which every comparison is false, is refused too;
    // isfinite refuses infinity. Example: --linconv nan and --linconv inf both fail.
    if (!(state_.linearConvergence > 0.0f) || !std::isfinite(state_.linearConvergence))
        refuse("--linconv", "a positive number", state_.linearConvergence);
    if (!(state_.warpConvergence > 0.0f) || !std::isfinite(state_.warpConvergence))
        refuse("--warpconv", "a positive number", state_.warpConvergence);
    return inRange;
}

// The pairs bind references to the strings, so each check reads the current values; names are
// checked in this order and only the first bad one is reported.
bool QuadrelParser::fileNamesMeanTheirFiles() const
{
    const std::pair<const char*, const std::string&> files[] = {{"-i", input},
                                                                {"--atlas", atlas},
                                                                {"--atlaslabels", atlasLabels},
                                                                {"-m", mask},
                                                                {"-o", outputMask},
                                                                {"-l", outputLabels},
                                                                {"--rgl", state_.rglOutputFile},
                                                                {"--warp", state_.warpOutputFile}};
    for (const auto& [option, name] : files) {
        if (name.empty())
            continue;  // refused as a name given empty, or not given at all
        // An empty result means the name is acceptable; otherwise it is the reason, printed as
        // e.g. "Error: -o <name>: <reason>.".
        const std::string why = safefiles::WhyNameNotAsGiven(name, safefiles::NameUse::File);
        if (!why.empty()) {
            std::cerr << "Error: " << option << " " << name << ": " << why << "." << std::endl;
            return false;
        }
    }
    return true;
}

bool QuadrelParser::validate()
{
    // A bad file name returns here, before any other check runs.
    if (!fileNamesMeanTheirFiles()) {
        errorCode = 1;
        return false;
    }
    // Its result is held until the end: the output and range checks still run and may refuse
    // first, with their own messages.
    const bool requiredPresent = ArgParserBase::validate();
    // Either output alone is enough; only both missing is refused.
    if (outputMask.empty() && outputLabels.empty()) {
        std::cerr << "Error: no output file specified." << std::endl;
        errorCode = 1;
        return false;
    }
    if (!valuesInRange()) {
        errorCode = 1;
        return false;
    }
    return requiredPresent;
}

// Pipeline modules: file arguments, command lines and the hand-off of outputs.
#include "runvane/BrainModule.h"

#include "Public/mcPublic.h"
#include "runvane/ProgramRunner.h"
#include "segmiraoptions/SegmiraOptions.h"

#include <cstdio>

// Folder holding the module programs; ProgramPath joins it to a program name with "/".
std::string program_dir;
// Folder each program runs in and where side files are looked for; when it is empty, side files
// are named bare.
std::string scratch_dir;

namespace {

// File-argument layouts of the module classes: fixed words, inputs and outputs by index.
const ModuleLayout kRglOrientLayout = {"RGL_ORIENT", "turnova.exec", 3, {{2, "o"}}, {0}, {1}, {}};
// Thirteen file arguments: the input goes at 1 after "-i", the output at 3 after "-o", and every
// other place holds a fixed word.
const ModuleLayout kSkullStripLayout = {"SKULL_STRIP",
                                        "Calvex.exec",
                                        13,
                                        {{0, "-i"},
                                         {2, "-o"},
                                         {4, "-d"},
                                         {5, "25"},
                                         {6, "-n"},
                                         {7, "3"},
                                         {8, "-s"},
                                         {9, "0.58"},
                                         {10, "-r"},
                                         {11, "4"},
                                         {12, "-p"}},
                                        {1},
                                        {3},
                                        {}};
// No fixed words, two inputs (0 and 1) and two outputs (2 and 3); it also leaves the listed side
// files in the scratch folder.
const ModuleLayout kAffineTransformLayout = {
    "AFFINE_TRANSFORM", "Linmapper.sh", 4, {}, {0, 1}, {2, 3}, {"affine.img", "affine.hdr"}};
// The fixed words at 3 and 4 are file names that this module writes, and they are also listed with
// their headers as side files.
const ModuleLayout kDeformLayout = {
    "DEFORM",
    "Warpex.exec",
    6,
    {{3, "diffImage.img"}, {4, "diffbeforeImage.img"}},
    {0, 1},
    {2, 5},
    {"diffImage.img", "diffImage.hdr", "diffbeforeImage.img", "diffbeforeImage.hdr"}};
// Inputs at 0 and 3 around the fixed "-m" at 2; output at 1.
const ModuleLayout kSegmiraLayout = {"SEGMIRA", "segmira.exec", 4, {{2, "-m"}}, {0, 3}, {1}, {}};
const ModuleLayout kDfInverseLayout = {"DFINVERSE", "Unwarpex.exec", 2, {}, {0}, {1}, {}};
const ModuleLayout kBackWarpingLayout = {"BACK_WARPING", "Homefield.exec", 3, {}, {0, 1}, {2}, {}};
// Three inputs (0, 3 and 5) between fixed option words; only argument 1 is an output.
const ModuleLayout kBrainSmootherLayout = {
    "BRAIN_SMOOTHER",
    "lissor.exec",
    12,
    {{2, "-m"}, {4, "-a"}, {6, "-p"}, {7, "2"}, {8, "-r"}, {9, "0"}, {10, "-s"}, {11, "2.0"}},
    {0, 3, 5},
    {1},
    {}};
// Four inputs, including the transform at 2 and the affine image at 4 that AFFINE_TRANSFORM hands
// on; output at 3.
const ModuleLayout kAffineInverseLayout = {
    "AFFINE_INVERSE", "Linunmapper.sh", 5, {}, {0, 1, 2, 4}, {3}, {"iaffine.img", "iaffine.hdr"}};

// Splits text into words at any run of the delimiter characters.
std::vector<std::string> SplitWords(const std::string& text, const char* delimiters)
{
    std::vector<std::string> words;
    // Leading delimiters are skipped, and runs of them count as one, so "a,, b" gives {"a", "b"}
    // and text made only of delimiters gives no words.
    size_t start = text.find_first_not_of(delimiters);
    while (start != std::string::npos) {
        const size_t end = text.find_first_of(delimiters, start);
        words.push_back(
            text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        // After the last word, end is npos and the loop stops.
        start = end == std::string::npos ? end : text.find_first_not_of(delimiters, end);
    }
    return words;
}

bool HasImgExtension(const std::string& path)
{
    // Case-sensitive, and the path must be longer than the extension, so ".img" on its own does
    // not count.
    return path.size() > 4 && path.compare(path.size() - 4, 4, ".img") == 0;
}

}  // namespace

// Builds "<name> fail! <path> <how> while processing <volume>." ending with a newline.
std::string ProgramFailureLine(const std::string& name, const std::string& path,
                               const std::string& how, const std::string& volume)
{
    return name + " fail! " + path + " " + how + " while processing " + volume + ".\n";
}

// ---------------------------------------------------------------- BRAIN_MODULE

BRAIN_MODULE::BRAIN_MODULE(const ModuleLayout& layout, const std::string& tempDir)
    : m_tempDir(tempDir),
      m_fileArgs(layout.fileArgCount),
      m_layout(layout),
      m_name(layout.name),
      m_program(layout.program)
{
    // Puts the layout's fixed words in place, so a new module starts with all its file places
    // blank except those.
    ClearVolumeArgs();
}

// Blanks every file place and then restores the fixed words, so the inputs and outputs of the last
// volume are gone and MissingInputs reports all inputs again.
void BRAIN_MODULE::ClearVolumeArgs()
{
    for (std::string& arg : m_fileArgs)
        arg.clear();
    for (const auto& [index, text] : m_layout.fixedArgs)
        m_fileArgs[index] = text;
}

// Every flag is cleared before the listed slots are marked; HandTo hands only to marked slots.
void BRAIN_MODULE::SetDownstream(const std::vector<int>& slots)
{
    for (bool& flag : m_downstream)
        flag = false;
    for (int slot : slots)
        m_downstream[slot] = true;
}

// Splits at spaces, commas, tabs and newlines; the result is always 0.
int BRAIN_MODULE::SetArgv(const std::string& extraText)
{
    m_extraArgs = SplitWords(extraText, " ,\t\n");
    return 0;
}

// The program name comes first, then the file arguments in index order (blank places included),
// then the extra words.
std::vector<std::string> BRAIN_MODULE::CommandWords() const
{
    std::vector<std::string> words;
    words.push_back(m_program);
    words.insert(words.end(), m_fileArgs.begin(), m_fileArgs.end());
    words.insert(words.end(), m_extraArgs.begin(), m_extraArgs.end());
    return words;
}

// The printed line shows the bare program name; only the run uses the full path.
int BRAIN_MODULE::Exec()
{
    std::vector<std::string> words = CommandWords();
    std::printf("\n");
    for (const std::string& word : words)
        std::printf(" %s", word.c_str());
    std::printf("\n\n");
    std::fflush(stdout);

    // Found in the driver's directory, run in the scratch folder, with the words as they are:
    // no shell splits them.
    words[0] = ProgramPath();
    // The outcome is kept in m_lastEnd, and the return value only says whether the run succeeded:
    // 0 for success, 1 otherwise.
    m_lastEnd = StartAndWait(words[0], words, scratch_dir);
    return m_lastEnd.Succeeded() ? 0 : 1;
}

std::string BRAIN_MODULE::ProgramPath() const
{
    return program_dir + "/" + m_program;
}

std::string BRAIN_MODULE::FailureLine(const std::string& how, const std::string& volume) const
{
    return ProgramFailureLine(m_program, ProgramPath(), how, volume);
}

// Copies this module's file place i into place j of the other module; at() throws when i is out of
// range.
void BRAIN_MODULE::ModuleConnection(int i, BRAIN_MODULE* other, int j)
{
    other->SetFileArg(j, m_fileArgs.at(i));
}

// m_tempDir is joined with no separator, so it must end in one. Example: tempDir "/tmp/", base
// "sub1", module SKULL_STRIP and suffix "Image.img" give "/tmp/sub1_SKULL_STRIP_Image.img".
void BRAIN_MODULE::GenerateOutputName(const std::string& path, const std::string& suffix, int index)
{
    const std::string base = RemoveFileExtension(GetFileNameOnly(path));
    m_fileArgs.at(index) = m_tempDir + base + "_" + m_name + "_" + suffix;
}

// Indices of input places that are still blank, in the layout's order; an empty result means every
// input was filled.
std::vector<int> BRAIN_MODULE::MissingInputs() const
{
    std::vector<int> missing;
    for (int index : m_layout.inputArgs)
        if (m_fileArgs[index].empty())
            missing.push_back(index);
    return missing;
}

std::vector<std::string> BRAIN_MODULE::Outputs() const
{
    std::vector<std::string> outputs;
    for (int index : m_layout.outputArgs)
        outputs.push_back(m_fileArgs[index]);
    return outputs;
}

// Joined to scratch_dir because the programs run there.
std::vector<std::string> BRAIN_MODULE::SideFiles() const
{
    std::vector<std::string> files;
    for (const char* name : m_layout.sideFiles)
        files.push_back(scratch_dir.empty() ? name : scratch_dir + "/" + name);
    return files;
}

// An ".img" output brings its ".hdr" partner, so "a.img" gives "a.img" and "a.hdr"; outputs such
// as ".mha" or ".xfm" are listed alone.
std::vector<std::string> BRAIN_MODULE::OutputFiles() const
{
    std::vector<std::string> files;
    for (const std::string& output : Outputs()) {
        files.push_back(output);
        if (HasImgExtension(output))
            files.push_back(output.substr(0, output.size() - 4) + ".hdr");
    }
    return files;
}

std::vector<std::string> BRAIN_MODULE::FilesItWrites() const
{
    // Outputs first, then side files.
    std::vector<std::string> files = OutputFiles();
    const std::vector<std::string> side = SideFiles();
    files.insert(files.end(), side.begin(), side.end());
    return files;
}

// Hands the output only when three things hold: this module marks the target slot as downstream,
// the list has that slot switched on, and a module exists there. Otherwise nothing changes.
bool BRAIN_MODULE::HandTo(MODULE_LIST& list, int outIndex, Taker target)
{
    if (!m_downstream[target.slot] || !list.on[target.slot] || !list.module[target.slot])
        return false;
    ModuleConnection(outIndex, list.module[target.slot].get(), target.argIndex);
    return true;
}

// Tries the takers in the given order and stops at the first that accepts, returning its slot, or
// -1 when none does.
int BRAIN_MODULE::HandToFirst(MODULE_LIST& list, int outIndex, const std::vector<Taker>& takers)
{
    for (const Taker& taker : takers)
        if (HandTo(list, outIndex, taker))
            return taker.slot;
    return -1;
}

// ---------------------------------------------------------------- module classes

RGL_ORIENT::RGL_ORIENT(const std::string& tempDir) : BRAIN_MODULE(kRglOrientLayout, tempDir) {}

// The output goes to the first enabled module in the list; BRAIN_SMOOTHER gets a copy as well but
// does not count, so the final output is set only when no main taker accepted.
void RGL_ORIENT::FormConnection(MODULE_LIST& list, const std::string& finalOutput)
{
    GenerateOutputName(finalOutput, "Image.img", 1);
    const int taker = HandToFirst(list, 1,
                                  {{Slot::SkullStrip, 1},
                                   {Slot::AffineTransform, 1},
                                   {Slot::Deform, 1},
                                   {Slot::Segmira, 0},
                                   {Slot::RglOrient2, 0}});
    HandTo(list, 1, {Slot::BrainSmoother, 0});
    if (taker < 0)
        ConnectOutput(finalOutput);
}

SKULL_STRIP::SKULL_STRIP(const std::string& tempDir) : BRAIN_MODULE(kSkullStripLayout, tempDir) {}

// Same as RGL_ORIENT, with the output at place 3 and no RglOrient-free fallback beyond
// AFFINE_TRANSFORM.
void SKULL_STRIP::FormConnection(MODULE_LIST& list, const std::string& finalOutput)
{
    GenerateOutputName(finalOutput, "Image.img", 3);
    const int taker = HandToFirst(
        list, 3,
        {{Slot::AffineTransform, 1}, {Slot::Deform, 1}, {Slot::Segmira, 0}, {Slot::RglOrient2, 0}});
    HandTo(list, 3, {Slot::BrainSmoother, 0});
    if (taker < 0)
        ConnectOutput(finalOutput);
}

AFFINE_TRANSFORM::AFFINE_TRANSFORM(const std::string& tempDir)
    : BRAIN_MODULE(kAffineTransformLayout, tempDir)
{}

void AFFINE_TRANSFORM::FormConnection(MODULE_LIST& list, const std::string& finalOutput)
{
    // Place 2 is the transformed image and place 3 the transform.
    GenerateOutputName(finalOutput, "Image.img", 2);
    GenerateOutputName(finalOutput, "transform.xfm", 3);
    int taker = HandToFirst(list, 2, {{Slot::Deform, 1}, {Slot::Segmira, 0}});
    // DEFORM also receives this module's first input in its own place 0.
    if (taker == Slot::Deform)
        ModuleConnection(0, list.module[Slot::Deform].get(), 0);
    HandTo(list, 2, {Slot::BrainSmoother, 0});
    // The inverse takes this module's input 1 in its place 0, the transform in its place 2 and the
    // transformed image in its place 4.
    if (HandTo(list, 1, {Slot::AffineInverse, 0})) {
        ModuleConnection(3, list.module[Slot::AffineInverse].get(), 2);
        ModuleConnection(2, list.module[Slot::AffineInverse].get(), 4);
        // With nothing in between, the inverse brings back this module's own output.
        if (taker < 0) {
            // Then counts as the taker, so the final output is not set here.
            ModuleConnection(2, list.module[Slot::AffineInverse].get(), 1);
            taker = Slot::AffineInverse;
        }
    }
    if (taker < 0)
        ConnectOutput(finalOutput);
}

DEFORM::DEFORM(const std::string& tempDir) : BRAIN_MODULE(kDeformLayout, tempDir) {}

// The image (2) and the field (5) go their separate ways; the field goes to DFINVERSE or else to
// BACK_WARPING's place 1, and it never becomes the final output.
void DEFORM::FormConnection(MODULE_LIST& list, const std::string& finalOutput)
{
    GenerateOutputName(finalOutput, "Image.img", 2);
    GenerateOutputName(finalOutput, "field.mha", 5);
    const int taker = HandToFirst(list, 2, {{Slot::Segmira, 0}, {Slot::BackWarping, 0}});
    HandToFirst(list, 5, {{Slot::DfInverse, 0}, {Slot::BackWarping, 1}});
    if (taker < 0)
        ConnectOutput(finalOutput);
}

SEGMIRA::SEGMIRA(const std::string& tempDir) : BRAIN_MODULE(kSegmiraLayout, tempDir) {}

void SEGMIRA::FormConnection(MODULE_LIST& list, const std::string& finalOutput)
{
    GenerateOutputName(finalOutput, "Image.img", 1);
    const int taker = HandToFirst(
        list, 1, {{Slot::BackWarping, 0}, {Slot::AffineInverse, 1}, {Slot::RglOrient2, 0}});
    if (taker < 0)
        ConnectOutput(finalOutput);
}

namespace {

// Prints one refusal of SEGMIRA's arguments ("hold -r: ...") and returns false.
bool RefuseSegmiraArguments(const std::string& what)
{
    std::printf("Configuration file error, SEGMIRA's arguments %s\n", what.c_str());
    return false;
}

// An option with its value as segmira would take it: -r (runvane only segments), -g and -m
// (runvane names the model folder and every volume's files) are refused, as is a numeric value
// that segmira would refuse after the earlier modules had run.
bool SegmiraOptionAccepted(const segmiraoptions::CommandItem& item,
                           const std::vector<std::string>& words)
{
    // The item's own word; an option's value may be in the next word (valueWord).
    const std::string& word = words[item.word];
    switch (item.letter) {
    case 'r':
        return RefuseSegmiraArguments("hold " + word +
                                      ": runvane runs segmira to segment each volume; train "
                                      "with segmira -r 1 itself, then name the model folder in "
                                      "the configuration file.");
    case 'g':
        return RefuseSegmiraArguments(
            "hold " + word +
            ": -g writes one file, which every volume of the testing directory would write "
            "over (and which may be a file of yours); leave it out.");
    case 'm':
        return RefuseSegmiraArguments("hold " + word +
                                      ": the model folder is the configuration file's first "
                                      "line, which runvane gives segmira itself; leave -m out.");
    default: break;
    }
    // Items of any kind other than Option pass once the refused letters are ruled out; only Option
    // items have their value checked.
    if (item.kind != segmiraoptions::CommandItem::Kind::Option)
        return true;
    const std::string value = segmiraoptions::ValueOf(item, words);
    // Accepted when the letter takes no numeric value, or when its value parses under that
    // letter's rule.
    if (!segmiraoptions::IsNumericOption(item.letter) ||
        segmiraoptions::NumericValue(item.letter, value.c_str()))
        return true;
    // When the value shares the option's word, that word is quoted once; otherwise the option word
    // and its value are quoted together.
    const std::string given = item.valueWord == item.word ? word : word + " " + value;
    return RefuseSegmiraArguments("hold " + given + ": " + segmiraoptions::ValueRule(item.letter) +
                                  ".");
}

}  // namespace

// Stops at the first refusal and returns false; letters that segmira leaves unused only print a
// warning and are still accepted.
bool SEGMIRA::CheckExtraArgs() const
{
    using Kind = segmiraoptions::CommandItem::Kind;
    const std::vector<std::string>& words = ExtraArgs();
    // segmira.exec is the plain build, which takes no Gaussian mixtures.
    for (const segmiraoptions::CommandItem& item : segmiraoptions::SplitCommandLine(words, false)) {
        const std::string& word = words[item.word];
        switch (item.kind) {
        // Any bare word is refused, because file places are filled from the layout.
        case Kind::FileName:
        case Kind::LoneDash:
            return RefuseSegmiraArguments(
                "hold \"" + word +
                "\", which is no option: runvane gives segmira its input, output and model "
                "folder itself; give only options with their values (such as -s 0.5).");
        case Kind::NoValue:
            return RefuseSegmiraArguments("end with " + word +
                                          ", which has no value: give each option with its "
                                          "value (such as -s 0.5).");
        case Kind::Option:
        case Kind::Alone:
            if (!SegmiraOptionAccepted(item, words))
                return false;
            // Still passed on: segmira splits the words alike and ignores the letter.
            if (!segmiraoptions::IsUsedOption(item.letter, false))
                std::fprintf(stderr, "%s\n",
                             segmiraoptions::UnusedOptionWarning(item, words, "segmira").c_str());
            break;
        }
    }
    return true;
}

DFINVERSE::DFINVERSE(const std::string& tempDir) : BRAIN_MODULE(kDfInverseLayout, tempDir) {}

// The inverted field goes to BACK_WARPING's place 1 or else becomes the final output.
void DFINVERSE::FormConnection(MODULE_LIST& list, const std::string& finalOutput)
{
    GenerateOutputName(finalOutput, "field.mha", 1);
    if (HandToFirst(list, 1, {{Slot::BackWarping, 1}}) < 0)
        ConnectOutput(finalOutput);
}

BACK_WARPING::BACK_WARPING(const std::string& tempDir) : BRAIN_MODULE(kBackWarpingLayout, tempDir)
{}

// BRAIN_SMOOTHER takes this image in its input place 5, not 0.
void BACK_WARPING::FormConnection(MODULE_LIST& list, const std::string& finalOutput)
{
    GenerateOutputName(finalOutput, "Image.img", 2);
    const int taker = HandToFirst(
        list, 2, {{Slot::BrainSmoother, 5}, {Slot::AffineInverse, 1}, {Slot::RglOrient2, 0}});
    if (taker < 0)
        ConnectOutput(finalOutput);
}

BRAIN_SMOOTHER::BRAIN_SMOOTHER(const std::string& tempDir)
    : BRAIN_MODULE(kBrainSmootherLayout, tempDir)
{}

// Its output is handed on only to the modules that run after it.
void BRAIN_SMOOTHER::FormConnection(MODULE_LIST& list, const std::string& finalOutput)
{
    GenerateOutputName(finalOutput, "Image.img", 1);
    if (HandToFirst(list, 1, {{Slot::AffineInverse, 1}, {Slot::RglOrient2, 0}}) < 0)
        ConnectOutput(finalOutput);
}

AFFINE_INVERSE::AFFINE_INVERSE(const std::string& tempDir)
    : BRAIN_MODULE(kAffineInverseLayout, tempDir)
{}

// The last module before RGL_ORIENT2; without that module its output is the final one.
void AFFINE_INVERSE::FormConnection(MODULE_LIST& list, const std::string& finalOutput)
{
    GenerateOutputName(finalOutput, "Image.img", 3);
    if (HandToFirst(list, 3, {{Slot::RglOrient2, 0}}) < 0)
        ConnectOutput(finalOutput);
}

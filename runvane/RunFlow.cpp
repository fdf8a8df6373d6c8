// Pipeline driver: configuration file, module table and the per-volume chain of programs.
#include "runvane/RunFlow.h"

#include "Public/Allocation.h"
#include "Public/mcPublic.h"
#include "runvane/ProgramRunner.h"
#include "runvane/RunDirectories.h"
#include "runvane/RunLocks.h"
#include "runvane/RunNames.h"
#include "runvane/VolumeCleanup.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <new>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "safefiles/CheckedNames.h"
#include "safefiles/DriverRun.h"
#include "safefiles/FolderEntries.h"
#include "safefiles/NameLock.h"
#include "safefiles/NameReading.h"
#include "safefiles/PathIdentity.h"
#include "safefiles/ReadOpen.h"
#include "safefiles/TempFolder.h"

namespace {

// Longest model folder, keyword and extra-argument text of a configuration record.
constexpr size_t kMaxPathLength = 499;
constexpr size_t kMaxKeywordLength = 49;
constexpr size_t kMaxArgumentTextLength = 1023;

// Called right after each module ends; tests only.
std::function<void()> g_afterModuleHook;

// The run's scratch folder in the temporary directory: "<prefix>XXXXXX", removed at its end
// (or, after a SIGKILL, by a later run once no process holds its lock).
const char* const kScratchPrefix = ".runvane-scratch-";

const char* const kKeywords[Slot::Count] = {
    "RGL_ORIENT", "SKULL_STRIP",  "AFFINE_TRANSFORM", "DEFORM",         "SEGMIRA",
    "DFINVERSE",  "BACK_WARPING", "BRAIN_SMOOTHER",   "AFFINE_INVERSE", "RGL_ORIENT2"};

const std::vector<int> kDownstream[Slot::Count] = {
    {1, 2, 3, 4, 7, 9}, {2, 3, 4, 7, 9}, {3, 4, 7, 8}, {4, 5, 6}, {6, 8, 9}, {6},
    {7, 8, 9},          {8, 9},          {9},          {}};

const char* const kReorientWarning =
    "Warning!! Only fone RGL_Reorient is set on, \n \t\t\t\t        make sure you don't want to go "
    "back to "
    "the original image coordinate.\n";
const char* const kAffineWarning =
    "Warning!! Only forward AffineTransform is set on, \n \t\t\t\t        make sure you don't want "
    "to go back "
    "to the original image coordinate.\n";

// Reads the configuration text the way formatted scanning does: words end at white space,
// numbers are an optional sign and digits, the rest of a line ends at its line break.
class ConfigScanner
{
public:
    explicit ConfigScanner(std::string text) : m_text(std::move(text)) {}

    void SkipSpace()
    {
        while (m_pos < m_text.size() && std::isspace(static_cast<unsigned char>(m_text[m_pos])))
            ++m_pos;
    }
    bool AtEnd() const { return m_pos >= m_text.size(); }
    size_t Position() const { return m_pos; }
    // Where the word last read by ReadWord began.
    size_t WordStart() const { return m_wordStart; }
    bool LineBreakBetween(size_t from, size_t to) const { return m_text.find('\n', from) < to; }

    // "%s": false at the end of the text.
    bool ReadWord(std::string& word)
    {
        SkipSpace();
        const size_t start = m_pos;
        m_wordStart = start;
        while (m_pos < m_text.size() && !std::isspace(static_cast<unsigned char>(m_text[m_pos])))
            ++m_pos;
        word = m_text.substr(start, m_pos - start);
        return !word.empty();
    }

    // "%d", keeping only whether the number is zero: false when no digits stand there.
    bool ReadOnOff(bool& on)
    {
        SkipSpace();
        size_t p = m_pos;
        if (p < m_text.size() && (m_text[p] == '+' || m_text[p] == '-'))
            ++p;
        const size_t digits = p;
        on = false;
        while (p < m_text.size() && std::isdigit(static_cast<unsigned char>(m_text[p]))) {
            on = on || m_text[p] != '0';
            ++p;
        }
        if (p == digits)
            return false;
        m_pos = p;
        return true;
    }

    // "%[^\n]", without the blanks and tabs after the line's last word: false when nothing
    // stands before the line break or the end.
    bool ReadRestOfLine(std::string& line)
    {
        const size_t end = std::min(m_text.find('\n', m_pos), m_text.size());
        line = m_text.substr(m_pos, end - m_pos);
        line.erase(line.find_last_not_of(" \t") + 1);
        m_pos = end;
        return !line.empty();
    }

private:
    std::string m_text;
    size_t m_pos = 0;
    size_t m_wordStart = 0;
};

// Closes a descriptor however its reader ends (an allocation failure included).
class ClosedAtEnd
{
public:
    explicit ClosedAtEnd(int fd) : m_fd(fd) {}
    ~ClosedAtEnd() { close(m_fd); }
    ClosedAtEnd(const ClosedAtEnd&) = delete;
    ClosedAtEnd& operator=(const ClosedAtEnd&) = delete;

private:
    int m_fd;
};

// The whole file in text; false with the reason in why (a FIFO or device is refused, never
// waited on). Read through the descriptor, without a stdio stream, which would allocate; memory
// running out throws.
bool ReadWholeFile(const std::string& path, std::string& text, std::string& why)
{
    const int fd = safefiles::OpenRegularForReading(path, why);
    if (fd < 0) {
        // Only the reason is left of the failure: memory running out is said as such.
        if (why == std::strerror(ENOMEM))
            throw std::bad_alloc();
        return false;
    }
    const ClosedAtEnd closed(fd);
    text.clear();
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n == 0)
            return true;
        if (n > 0) {
            text.append(buffer, static_cast<size_t>(n));
        } else if (errno != EINTR) {
            allocation::ThrowIfOutOfMemory(errno);
            why = std::strerror(errno);
            return false;
        }
    }
}

// Makes every line end a '\n': a configuration saved with CRLF or CR-only line ends reads as
// one saved with LF ends (a CR-only file would otherwise be one line, its first module's
// arguments swallowing the rest).
std::string WithLfLineEnds(const std::string& text)
{
    std::string kept;
    kept.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r')
            kept += text[i];
        else if (i + 1 == text.size() || text[i + 1] != '\n')
            kept += '\n';
    }
    return kept;
}

int SlotOfKeyword(const std::string& keyword)
{
    for (int slot = 0; slot < Slot::Count; ++slot)
        if (keyword == kKeywords[slot])
            return slot;
    return -1;
}

std::unique_ptr<BRAIN_MODULE> MakeModule(int slot, const std::string& tempDir)
{
    switch (slot) {
    case Slot::RglOrient:
    case Slot::RglOrient2: return std::make_unique<RGL_ORIENT>(tempDir);
    case Slot::SkullStrip: return std::make_unique<SKULL_STRIP>(tempDir);
    case Slot::AffineTransform: return std::make_unique<AFFINE_TRANSFORM>(tempDir);
    case Slot::Deform: return std::make_unique<DEFORM>(tempDir);
    case Slot::Segmira: return std::make_unique<SEGMIRA>(tempDir);
    case Slot::DfInverse: return std::make_unique<DFINVERSE>(tempDir);
    case Slot::BackWarping: return std::make_unique<BACK_WARPING>(tempDir);
    case Slot::BrainSmoother: return std::make_unique<BRAIN_SMOOTHER>(tempDir);
    case Slot::AffineInverse: return std::make_unique<AFFINE_INVERSE>(tempDir);
    default: return nullptr;
    }
}

// A switched-off record and where its line went on after the number.
struct OffRecord
{
    std::string keyword;
    size_t end = 0;
};

// Explains a word that names no module. Right after an off-record on the same line, the word
// is most likely an argument the user meant for that module.
void ReportUnknownKeyword(const std::string& word, const OffRecord* offRecordBefore)
{
    if (offRecordBefore) {
        const char* keyword = offRecordBefore->keyword.c_str();
        std::printf(
            "Configuration file parsing error, %s is switched off (0) but its line goes "
            "on with \"%s\": a switched-off module takes no arguments. End the line "
            "after the 0, or switch %s on with 1.\n",
            keyword, word.c_str(), keyword);
        return;
    }
    std::printf("Configuration file parsing error, undefined module name!\n");
    std::printf("\"%s\" is none of the module names", word.c_str());
    for (int slot = 0; slot < Slot::Count; ++slot)
        std::printf("%s %s", slot == 0 ? ":" : ",", kKeywords[slot]);
    std::printf(" (upper case, as written here).\n");
}

// Reads the module records after the model folder; 0 or 1 after printing the error.
int ReadModuleRecords(ConfigScanner& scanner, MODULE_LIST& list)
{
    std::string keyword;
    OffRecord lastOff;
    bool lastWasOff = false;
    while (scanner.ReadWord(keyword)) {
        const int slot = keyword.size() <= kMaxKeywordLength ? SlotOfKeyword(keyword) : -1;
        if (slot < 0) {
            const bool followsOffRecord =
                lastWasOff && !scanner.LineBreakBetween(lastOff.end, scanner.WordStart());
            ReportUnknownKeyword(keyword, followsOffRecord ? &lastOff : nullptr);
            return 1;
        }
        bool on = false;
        if (!scanner.ReadOnOff(on)) {
            std::printf("Configuration file parsing error, %s has no on/off number!\n",
                        keyword.c_str());
            return 1;
        }
        lastWasOff = !on;
        lastOff = {keyword, scanner.Position()};
        scanner.SkipSpace();
        // A later record of the same module replaces an earlier one.
        list.on[slot] = on;
        if (!on)
            continue;
        std::string arguments;
        if (!scanner.ReadRestOfLine(arguments)) {
            std::printf("Configuration file parsing error. Can't read argument!\n");
            return 1;
        }
        if (arguments.size() > kMaxArgumentTextLength) {
            std::printf("Configuration file parsing error, the arguments of %s are too long!\n",
                        keyword.c_str());
            return 1;
        }
        if (arguments == ".")
            arguments.clear();
        list.module[slot]->SetArgv(arguments);
        if (slot == Slot::BackWarping) {
            list.on[Slot::BrainSmoother] = true;
            list.module[Slot::BrainSmoother]->SetArgv(arguments);
        }
    }
    return 0;
}

// Refuses a configuration that switches nothing on: such a run would do nothing at all.
int CheckSomeModuleIsOn(const MODULE_LIST& list)
{
    for (bool on : list.on)
        if (on)
            return 0;
    std::printf(
        "Error! The configuration file switches no module on: add a record such as "
        "\"SEGMIRA 1 .\" (a module name, 1, and its extra arguments or \".\").\n");
    return 1;
}

// Checks the combination of switched-on modules; 0 when the run may go on.
int CheckModuleCombination(MODULE_LIST& list)
{
    const bool* on = list.on;
    if (on[Slot::RglOrient] != on[Slot::RglOrient2])
        std::printf("%s", kReorientWarning);
    if (on[Slot::AffineTransform] != on[Slot::AffineInverse]) {
        if (on[Slot::AffineTransform]) {
            std::printf("%s", kAffineWarning);
        } else {
            std::printf("Error! Only  AffineInverse is set. Please also set AffineTransform!\n");
            return 1;
        }
    }
    if (on[Slot::Deform] != on[Slot::DfInverse] || on[Slot::Deform] != on[Slot::BackWarping]) {
        std::printf(
            "Error! Deform, DFInverse and BackWarping must be set on or off simultaneously!\n");
        return 1;
    }
    return 0;
}

// Refuses a chain in which a switched-on module would get no input: wires a stand-in volume
// and looks for input arguments that stayed empty.
int CheckEveryModuleGetsInput(MODULE_LIST& list, const std::string& modelFolder)
{
    ConfigFlow("input.img", modelFolder, "output/input_OUT.img", list);
    for (int slot = 0; slot < Slot::Count; ++slot) {
        if (list.on[slot] && !list.module[slot]->MissingInputs().empty()) {
            std::printf("Error! %s is set on, but no module before it gives it an input!\n",
                        kKeywords[slot]);
            return 1;
        }
    }
    return 0;
}

// Refuses extra arguments that a switched-on module's program would misread.
int CheckModuleArguments(const MODULE_LIST& list)
{
    for (int slot = 0; slot < Slot::Count; ++slot)
        if (list.on[slot] && !list.module[slot]->CheckExtraArgs())
            return 1;
    return 0;
}

// The modules that read the model folder: the template of the registrations, segmira's and the
// smoother's models.
bool ModelFolderUsed(const MODULE_LIST& list)
{
    for (int slot : {Slot::AffineTransform, Slot::Deform, Slot::Segmira, Slot::BrainSmoother})
        if (list.on[slot])
            return true;
    return false;
}

// Refuses a model folder that a switched-on module reads and that is no directory, naming the
// directory it was resolved to (from the current, the program's own, directory).
int CheckModelFolder(const MODULE_LIST& list, const std::string& modelFolder)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!ModelFolderUsed(list) || fs::is_directory(modelFolder, ec))
        return 0;
    std::printf(
        "Error! The model folder %s is no directory: name the folder that holds the "
        "trained models in appearance/.\n",
        safefiles::ResolvedPath(modelFolder).string().c_str());
    ExplainRelativePath(modelFolder);
    return 1;
}

// Removes a file; a missing file is not an error.
void RemoveFile(const std::string& path)
{
    if (unlink(path.c_str()) != 0 && errno != ENOENT)
        std::printf("Can't remove %s: %s\n", path.c_str(), std::strerror(errno));
}

void RemoveFiles(const std::vector<std::string>& paths)
{
    for (const std::string& path : paths)
        RemoveFile(path);
}

bool RunTool(const std::vector<std::string>& args, const std::string& volume)
{
    const ProgramEnd end = StartAndWait(args[0], args, scratch_dir);
    if (end.Succeeded())
        return true;
    std::printf("%s", ProgramFailureLine(args[0], args[0], DescribeEnd(end), volume).c_str());
    return false;
}

// Divides the final volume by 2 into a NIfTI file and converts it back to the Analyze pair, the
// volume's last step: once that is done its outputs stand.
int RelabelFinalOutput(const std::string& finalOutput, const std::string& volume,
                       VolumeCleanup& cleanup)
{
    const std::string relabel = scratch_dir + "/relabel.nii.gz";
    cleanup.Add({relabel});
    bool ok = RunTool({"fslmaths.sh", finalOutput, "-div", "2", relabel}, volume);
    if (ok) {
        cleanup.PrepareToStand();
        const std::vector<std::string> convert = {"fslchfiletype.sh", "ANALYZE", relabel,
                                                  finalOutput};
        // A signal as the conversion ends is acted on once the outputs are known to stand.
        safefiles::InterruptHold hold;
        ok = RunTool(convert, volume);
        if (ok)
            cleanup.Stand();
    }
    RemoveFile(relabel);
    return ok ? 0 : 1;
}

// How the module did not write its outputs: "did not write FILE" for the first output file
// (either file of an Analyze pair) left absent, as it was before the module started, or as
// something other than a file; "" when it wrote them all.
std::string HowOutputsNotWritten(const BRAIN_MODULE& module, const NotedFiles& noted)
{
    for (const std::string& output : module.OutputFiles()) {
        const std::string how = noted.HowNotWritten(output);
        if (!how.empty())
            return "did not write " + how;
    }
    return "";
}

// Refuses to start a module while something other than a file stands at one of its output
// names (put there since the run began): the module would write through it; false after a
// line saying so.
bool OutputNamesHoldNoLink(const BRAIN_MODULE& module, const std::string& volume)
{
    for (const std::string& output : module.OutputFiles()) {
        const std::string why = WhyNoFileAt(output);
        if (why.empty())
            continue;
        std::printf("Error! Can't process the volume %s: %s.\n", volume.c_str(),
                    OutputNameRefusal(module, output, why).c_str());
        return false;
    }
    return true;
}

// Runs one switched-on module on volume and registers what it created or changed with cleanup;
// 0, or 1 after printing why it failed. An output file (either file of an Analyze pair) left
// absent (removed, whether or not it was there before), as it was before the module started
// (an earlier run's file) or as something other than a file (a link, folder, FIFO) fails it.
// When the module is the volume's last step and has written its outputs, they stand from the
// moment it ends: nothing that follows removes them.
int RunModule(BRAIN_MODULE& module, const std::string& volume, VolumeCleanup& cleanup,
              bool lastStep)
{
    if (!OutputNamesHoldNoLink(module, volume))
        return 1;
    const NotedFiles noted(module.FilesItWrites());
    const std::vector<size_t> outputs =
        lastStep ? noted.IndicesOf(module.OutputFiles()) : std::vector<size_t>();
    if (lastStep)
        cleanup.PrepareToStand();
    int status = 0;
    std::string notWritten;
    {
        // A signal while the module runs is acted on once what it wrote is registered.
        safefiles::InterruptHold hold;
        UnregisteredFilesGuard guard(noted);
        status = module.Exec();
        const bool stands = status == 0 && noted.WroteAll(outputs);
        if (stands) {
            guard.Registered();
            cleanup.Stand();
        }
        if (g_afterModuleHook)
            g_afterModuleHook();
        // Looked at before the registration removes what is no file.
        if (status == 0)
            notWritten = HowOutputsNotWritten(module, noted);
        if (stands)
            noted.RemoveChangedNonFiles();
        else
            cleanup.AddChanged(noted);
        guard.Registered();
    }
    if (status != 0) {
        std::printf("%s", module.FailureLine(DescribeEnd(module.LastEnd()), volume).c_str());
        return 1;
    }
    if (!notWritten.empty()) {
        std::printf("%s", module.FailureLine(notWritten, volume).c_str());
        return 1;
    }
    return 0;
}

// The last switched-on slot: the volume's last step (or, for the second reorientation, the
// step before the relabelling of its output).
int LastSlotOn(const MODULE_LIST& list)
{
    int last = -1;
    for (int slot = 0; slot < Slot::Count; ++slot)
        if (list.on[slot])
            last = slot;
    return last;
}

// Runs the switched-on modules in slot order on one volume, with their side-file clean-up.
int RunChain(const std::string& input, MODULE_LIST& list, VolumeCleanup& cleanup)
{
    const int lastSlot = LastSlotOn(list);
    for (int slot = 0; slot < Slot::Count; ++slot) {
        if (!list.on[slot])
            continue;
        BRAIN_MODULE& module = *list.module[slot];
        const bool lastStep = slot == lastSlot && slot != Slot::RglOrient2;
        if (RunModule(module, input, cleanup, lastStep) != 0)
            return 1;
        if (slot == Slot::Deform)
            RemoveFiles(module.SideFiles());
        if (slot == Slot::RglOrient2 && RelabelFinalOutput(module.FileArg(1), input, cleanup) != 0)
            return 1;
    }
    for (int slot : {Slot::AffineTransform, Slot::AffineInverse})
        if (list.on[slot])
            RemoveFiles(list.module[slot]->SideFiles());
    return 0;
}

// Refuses a switched-on module whose program beside runvane is missing or cannot be run,
// naming each such program and the reason.
int CheckModulePrograms(const MODULE_LIST& list)
{
    int status = 0;
    for (int slot = 0; slot < Slot::Count; ++slot) {
        if (!list.on[slot])
            continue;
        const std::string path = list.module[slot]->ProgramPath();
        const std::string why = WhyNotRunnable(path);
        if (why.empty())
            continue;
        std::printf("Error! The program %s of %s can't be run: %s.\n", path.c_str(),
                    kKeywords[slot], why.c_str());
        status = 1;
    }
    return status;
}

// The name a module gets for path: path itself when absolute, else path taken from the
// program's own directory, as runvane takes it (the modules run in the scratch folder).
std::string FromProgramDir(const std::string& path)
{
    if (path.empty() || path[0] == '/')
        return path;
    return (program_dir == "/" ? "" : program_dir) + "/" + path;
}

// Makes the run's scratch folder in the temporary directory; false after a line saying why.
bool MakeScratchFolder(const std::string& tempDir, safefiles::HeldFolder& scratch)
{
    const std::string parent = tempDir.size() > 1 && tempDir.back() == '/'
                                   ? tempDir.substr(0, tempDir.size() - 1)
                                   : tempDir;
    if (scratch.Make(parent, kScratchPrefix)) {
        scratch_dir = scratch.Path();
        return true;
    }
    allocation::ThrowIfOutOfMemory(errno);
    std::printf("Error! Can't make a scratch folder in %s: %s.\n", tempDir.c_str(),
                std::strerror(errno));
    return false;
}

// Notes what the run reads (each volume's files, the model folder), so that no sweep of the
// run removes it.
void NoteFilesRead(const std::vector<McString>& volumes, const std::string& modelFolder)
{
    for (const McString& volume : volumes) {
        const safefiles::VolumeFiles files = safefiles::VolumeFilesOf(volume.String());
        for (const std::string& file : {files.image, files.header})
            if (!file.empty())
                safefiles::NoteInputChecked(safefiles::ReadName(file));
    }
    if (!modelFolder.empty())
        safefiles::NoteInputChecked(safefiles::ReadName(modelFolder));
}

// The names whose locks stand for the output files the switched-on modules write for the current
// volume (nameOf(file)), each with the file it shows in a line.
std::map<std::string, std::string> VolumeLockNames(const MODULE_LIST& list,
                                                   std::string (*nameOf)(const std::string&))
{
    std::map<std::string, std::string> finalToShown;
    for (int slot = 0; slot < Slot::Count; ++slot)
        if (list.on[slot])
            for (const std::string& file : list.module[slot]->OutputFiles())
                finalToShown.emplace(nameOf(file), file);
    return finalToShown;
}

// Takes a lock of every output file the switched-on modules write for the current volume,
// waiting for another run that writes one of them; false after a line saying why not. The lock
// of each file is that of nameOf(file): runvane's own (".<file>.runvane.lock", which one runvane
// run takes against another), or the one every program takes when it writes the file itself
// (".<file>.lock").
bool LockVolumeFiles(const MODULE_LIST& list, safefiles::NameLocks& locks,
                     std::string (*nameOf)(const std::string&))
{
    std::map<std::string, std::string> finalToShown = VolumeLockNames(list, nameOf);
    if (locks.Take(finalToShown))
        return true;
    const int error = errno;
    allocation::ThrowIfOutOfMemory(error);
    // A file at the lock name that is not the machinery's is named with how to clear it.
    const std::string why =
        safefiles::WhyLockFileUnusable(locks.Refused(), finalToShown[locks.Refused()]);
    if (!why.empty())
        std::printf("Error! %s.\n", why.c_str());
    else
        std::printf("Error! Can't lock %s: %s.\n", safefiles::LockFileOf(locks.Refused()).c_str(),
                    std::strerror(error));
    return false;
}

// The name whose safefiles lock is the one every program takes when it writes file: file,
// resolved.
std::string ProgramLockedNameOf(const std::string& file)
{
    return safefiles::ResolvedPath(file).string();
}

// False after a line when a runvane that started this one (its module, or a program below it,
// started this run) holds its lock of one of the volume's files: waiting for it would never end.
bool NoRunAboveWritesTheVolume(const MODULE_LIST& list)
{
    for (const auto& [locked, shown] : VolumeLockNames(list, RunLockedNameOf)) {
        if (safefiles::DriverLockHeldAbove(safefiles::FinalOfDriverLockedName(locked))) {
            std::printf(
                "Error! %s is written by the runvane run that started this one through "
                "its module: this run would wait for that one for ever.\n",
                shown.c_str());
            return false;
        }
    }
    return true;
}

// With runvane's own locks of the volume's files held, takes the programs' locks of them and lets
// them go at once: a program already writing one of them (run by hand) is waited for, and every
// program that writes one from now on sees runvane's lock held (safefiles/DriverRun.h). runvane
// never holds these locks while a module runs: a module's writer, however it is started (its
// environment cleared, its descriptors closed, in a session of its own, by a daemon outside this
// run's processes), must not wait on its driver. False after a line saying why not.
bool PassProgramLocks(const MODULE_LIST& list)
{
    safefiles::NameLocks programLocks;
    return LockVolumeFiles(list, programLocks, ProgramLockedNameOf);
}

// Removes the marks of writes outside this run that other programs left beside the volume's
// files, as runvane lets its locks of them go.
void RemoveVolumeMarks(const MODULE_LIST& list)
{
    std::vector<std::string> files;
    for (int slot = 0; slot < Slot::Count; ++slot)
        if (list.on[slot])
            for (const std::string& file : list.module[slot]->OutputFiles())
                files.push_back(file);
    safefiles::RemoveOutsideMarks(files);
}

// The final output name of a volume: output directory, base name, "_OUT.img".
std::string FinalOutputName(const std::string& outputDir, const std::string& volume)
{
    return outputDir + RemoveFileExtension(GetFileNameOnly(volume)) + "_" + "OUT.img";
}

// Refuses two volumes that would be written to the same output name.
int CheckDistinctOutputs(const std::vector<McString>& volumes, const std::string& outputDir)
{
    std::map<std::string, std::string> volumeOfOutput;
    for (const McString& volume : volumes) {
        const std::string output = FinalOutputName(outputDir, volume.String());
        const auto [it, inserted] = volumeOfOutput.emplace(output, volume.String());
        if (!inserted) {
            std::printf("Error! %s and %s would both be written to %s!\n", it->second.c_str(),
                        volume.String(), output.c_str());
            return 1;
        }
    }
    return 0;
}

// Refuses two volumes for which a module would write one file (an intermediate in the
// temporary directory: "p.b.c.img" and "p.x.y.img" both give "p_SKULL_STRIP_Image.img").
int CheckDistinctModuleFiles(const std::vector<McString>& volumes, const std::string& outputDir,
                             const std::string& modelFolder, MODULE_LIST& list)
{
    std::map<std::string, std::string> volumeOfFile;
    for (const McString& volume : volumes) {
        ConfigFlow(volume.String(), modelFolder, FinalOutputName(outputDir, volume.String()), list);
        for (int slot = 0; slot < Slot::Count; ++slot) {
            if (!list.on[slot])
                continue;
            for (const std::string& file : list.module[slot]->OutputFiles()) {
                const auto [it, inserted] = volumeOfFile.emplace(file, volume.String());
                if (!inserted && it->second != volume.String()) {
                    std::printf("Error! %s and %s would both be written to %s!\n",
                                it->second.c_str(), volume.String(), file.c_str());
                    return 1;
                }
            }
        }
    }
    return 0;
}

}  // namespace

void InitializeModules(MODULE_LIST& list, const std::string& tempDir)
{
    for (int slot = 0; slot < Slot::Count; ++slot) {
        if (!list.on[slot] || slot == Slot::BrainSmoother)
            continue;
        list.module[slot] = MakeModule(slot, tempDir);
        list.module[slot]->SetDownstream(kDownstream[slot]);
        if (slot == Slot::BackWarping) {
            list.on[Slot::BrainSmoother] = true;
            list.module[Slot::BrainSmoother] = MakeModule(Slot::BrainSmoother, tempDir);
            list.module[Slot::BrainSmoother]->SetDownstream(kDownstream[Slot::BrainSmoother]);
        }
        if (slot == Slot::RglOrient2)
            list.module[slot]->SetName(kKeywords[Slot::RglOrient2]);
    }
}

int ConfigSetting(MODULE_LIST& list, const std::string& configFile, const std::string& tempDir,
                  std::string& modelFolder)
{
    std::string text;
    std::string why;
    if (!ReadWholeFile(configFile, text, why)) {
        std::printf("Can't open the configuration file %s: %s.\n",
                    safefiles::ResolvedPath(configFile).string().c_str(), why.c_str());
        ExplainRelativePath(configFile);
        return 1;
    }
    ConfigScanner scanner(WithLfLineEnds(text));
    if (!scanner.ReadWord(modelFolder)) {
        std::printf("Configuration file parsing error, no model folder!\n");
        return 1;
    }
    if (modelFolder.back() != '/')
        modelFolder += '/';
    if (modelFolder.size() > kMaxPathLength) {
        std::printf("Configuration file parsing error, the model folder name is too long!\n");
        return 1;
    }

    for (bool& on : list.on)
        on = true;
    InitializeModules(list, tempDir);
    for (bool& on : list.on)
        on = false;

    if (ReadModuleRecords(scanner, list) != 0)
        return 1;
    if (CheckSomeModuleIsOn(list) != 0)
        return 1;
    if (CheckModuleCombination(list) != 0 || CheckModuleArguments(list) != 0)
        return 1;
    return CheckEveryModuleGetsInput(list, modelFolder);
}

void ConfigFlow(const std::string& input, const std::string& modelFolder,
                const std::string& finalOutput, MODULE_LIST& list)
{
    for (int slot = 0; slot < Slot::Count; ++slot)
        if (list.on[slot])
            list.module[slot]->ClearVolumeArgs();

    // The first switched-on slot among 0 to 4 reads the volume itself.
    static const int kInputArgOfFirstSlots[] = {0, 1, 1, 1, 0};
    for (int slot = Slot::RglOrient; slot <= Slot::Segmira; ++slot) {
        if (!list.on[slot])
            continue;
        list.module[slot]->SetFileArg(kInputArgOfFirstSlots[slot], input);
        if (slot == Slot::Segmira && list.on[Slot::BrainSmoother])
            list.module[Slot::BrainSmoother]->SetFileArg(0, input);
        break;
    }

    std::string templateName = modelFolder + "appearance\\0000.brain.img";
    ReplaceSlashCharacter(templateName);
    for (int slot : {Slot::AffineTransform, Slot::Deform})
        if (list.on[slot])
            list.module[slot]->SetFileArg(0, templateName);
    for (int slot : {Slot::Segmira, Slot::BrainSmoother})
        if (list.on[slot])
            list.module[slot]->SetFileArg(3, modelFolder);

    for (int slot = 0; slot < Slot::Count; ++slot)
        if (list.on[slot])
            list.module[slot]->FormConnection(list, finalOutput);
}

int ProcessOneFile(const std::string& input, const std::string& finalOutput,
                   const std::string& modelFolder, MODULE_LIST& list)
{
    ConfigFlow(input, modelFolder, finalOutput, list);
    // runvane's own locks outlive the volume's clean-up: no other runvane run writes its names
    // before what this run wrote there is removed or kept.
    safefiles::NameLocks runLocks;
    if (!NoRunAboveWritesTheVolume(list) || !LockVolumeFiles(list, runLocks, RunLockedNameOf) ||
        !PassProgramLocks(list))
        return 1;
    VolumeCleanup cleanup(input);
    const int status = RunChain(input, list, cleanup);
    safefiles::NameLocks programLocks;
    if (status == 0) {
        cleanup.Keep();
    } else {
        // Every process of the modules has ended. While runvane judges what it wrote and drops
        // the marks, no program is between its look at runvane's lock and the placing of its
        // file.
        programLocks.Take(VolumeLockNames(list, ProgramLockedNameOf));
        std::printf("%s", cleanup.RemoveWritten().c_str());
    }
    RemoveVolumeMarks(list);
    runLocks.Release();
    return status;
}

namespace {

// Removes the run's scratch folder with all it holds however the run ends: at its end (Remove),
// on the way of an exception (memory running out included) to the top, where it allocates
// nothing, and, once RemovedWholeOnInterrupt was called, when a signal ends the run.
class ScratchRemoval
{
public:
    explicit ScratchRemoval(safefiles::HeldFolder& scratch) : m_scratch(scratch) {}
    ~ScratchRemoval()
    {
        if (!m_removed)
            m_scratch.RemoveNow();
        Unregister();
        scratch_dir.clear();
    }
    ScratchRemoval(const ScratchRemoval&) = delete;
    ScratchRemoval& operator=(const ScratchRemoval&) = delete;

    // A stopping signal removes the folder with whatever the modules left in it (files of any
    // name, folders, links), not only once it is empty; one that stays is named in the line,
    // with the reason, and keeps its lock file for a later run to clear it.
    void RemovedWholeOnInterrupt()
    {
        const std::string& folder = m_scratch.Path();
        m_key = safefiles::RegisterForInterrupt(safefiles::OnInterrupt::RemoveWholeFolder, folder,
                                                folder + "/" + safefiles::kFolderLockName);
    }

    // Removes it now; "" or the reason it could not be. A signal meanwhile finishes the removal,
    // or its line names the folder that stays.
    std::string Remove()
    {
        m_removed = true;
        const int error = m_scratch.RemoveNow();
        Unregister();
        return error != 0 ? std::string(std::strerror(error)) : std::string();
    }

private:
    // Allocates nothing.
    void Unregister()
    {
        if (m_key != 0)
            safefiles::DropRegistration(m_key);
        m_key = 0;
    }

    safefiles::HeldFolder& m_scratch;
    safefiles::Registration m_key = 0;
    bool m_removed = false;
};

// Runs the chain on each volume in turn; 1 at the first failing one, or after a volume when
// standard output could not be written.
int ProcessVolumes(const std::vector<McString>& volumes, const std::string& outputDir,
                   const std::string& modelFolder, MODULE_LIST& list)
{
    size_t done = 0;
    for (const McString& volume : volumes) {
        std::printf("Processing %s...\n", volume.String());
        const std::string finalOutput = FinalOutputName(outputDir, volume.String());
        if (ProcessOneFile(volume.String(), finalOutput, modelFolder, list) != 0)
            return 1;
        // Before anything that may allocate: the volume's outputs stand whatever ends the run.
        NoteVolumesDone(++done, volumes.size());
        SetProgressLine(std::string("stopped after volume ") + volume.String(), done,
                        volumes.size());
        // Lines that could not be written (a closed pipe) end the run after the volume.
        if (std::ferror(stdout))
            return 1;
    }
    return 0;
}

}  // namespace

int ProcessAllFiles(const std::string& testDir, const std::string& outputDir,
                    const std::string& tempDir, const std::string& modelFolder, MODULE_LIST& list)
{
    std::vector<McString> volumes;
    for (const std::string& volume : TestingVolumes(FromProgramDir(testDir)))
        volumes.emplace_back(volume.c_str());
    if (volumes.empty()) {
        ReportNoVolume(testDir);
        return 1;
    }
    if (!VolumeNamesKept(volumes) || CheckDistinctOutputs(volumes, outputDir) != 0 ||
        CheckDistinctModuleFiles(volumes, outputDir, modelFolder, list) != 0 ||
        !DerivedNamesFit(volumes, outputDir, FinalOutputName, modelFolder, list))
        return 1;
    // A stopping signal removes what the current volume has written and says how far the run
    // came.
    safefiles::InterruptHandlers handlers;
    SetProgressLine("stopped before the first volume", 0, volumes.size());
    // No sweep of the run (stale scratch folders, stale locks) removes what it reads.
    safefiles::NamesCheckedForRun checked;
    NoteFilesRead(volumes, modelFolder);
    safefiles::HeldFolder scratch;
    if (!MakeScratchFolder(tempDir, scratch))
        return 1;
    ScratchRemoval removal(scratch);
    removal.RemovedWholeOnInterrupt();
    const std::string folder = scratch.Path();
    // Killed runs' locks go as their scratch folders do.
    for (const std::string& lockFolder : {outputDir, tempDir})
        ClearStaleRunLocks(lockFolder);
    int status = ProcessVolumes(volumes, outputDir, modelFolder, list);
    const std::string why = removal.Remove();
    if (!why.empty()) {
        // It stays marked for removal, for a later run to finish.
        const std::string marked = folder + safefiles::kRemovalMark;
        std::printf("Error! Can't remove the scratch folder %s: %s.\n",
                    safefiles::FileState::OfEntry(marked).exists ? marked.c_str() : folder.c_str(),
                    why.c_str());
        status = 1;
    }
    return status;
}

int ClearModuleList(MODULE_LIST& list)
{
    for (auto& module : list.module)
        module.reset();
    return 0;
}

int RunFlow(const std::string& configFile, std::string testDir, std::string outputDir,
            std::string tempDir)
{
    if (!ConfigurationNameGiven(configFile) ||
        !DirectoryNamesGiven({testDir, outputDir, tempDir}) ||
        !DirectoryNamesKept({testDir, outputDir, tempDir}))
        return 1;
    // The root "/" keeps its slash.
    if (testDir.size() > 1 && testDir.back() == '/')
        testDir.pop_back();
    if (outputDir.back() != '/')
        outputDir += '/';
    if (tempDir.back() != '/')
        tempDir += '/';
    if (!TestingDirectoryReadable(testDir) ||
        !ResultsOutsideTestingDirectory({testDir, outputDir, tempDir}) ||
        !ResultDirectoriesUsable({testDir, outputDir, tempDir}))
        return 1;

    // The modules run in the scratch folder: they get the names as taken from here.
    outputDir = FromProgramDir(outputDir);
    tempDir = FromProgramDir(tempDir);
    MODULE_LIST list;
    std::string modelFolder;
    if (ConfigSetting(list, configFile, tempDir, modelFolder) != 0 ||
        (ModelFolderUsed(list) && !ModelFolderNameKept(modelFolder)) ||
        CheckModelFolder(list, modelFolder) != 0 || CheckModulePrograms(list) != 0)
        return 1;
    modelFolder = FromProgramDir(modelFolder);
    if (ProcessAllFiles(testDir, outputDir, tempDir, modelFolder, list) != 0)
        return 1;
    return ClearModuleList(list);
}

namespace {

// Directory of the running executable, from /proc/self/exe (argv[0] has none on the PATH).
bool FindProgramDir(std::string& dir)
{
    std::vector<char> buffer(4096);
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n <= 0 || static_cast<size_t>(n) >= buffer.size())
        return false;
    const std::string path(buffer.data(), static_cast<size_t>(n));
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return false;
    dir = slash == 0 ? "/" : path.substr(0, slash);
    return true;
}

}  // namespace

int RunVaneMain(int argc, char** argv)
{
    if (argc < 5) {
        std::printf("Missing Parameters.  Usage: \n");
        std::printf("runvane ConfigFile TestingDirectory OutputDirectory TempDirectory\n");
        return 1;
    }
    if (!FindProgramDir(program_dir) || chdir(program_dir.c_str()) != 0) {
        std::printf("Can't change to the program's own directory!\n");
        return 1;
    }
    // A closed standard output is a write error, seen below, not a death.
    std::signal(SIGPIPE, SIG_IGN);
    const int status = RunFlow(argv[1], argv[2], argv[3], argv[4]);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "runvane: can't write its lines to standard output\n");
        return 1;
    }
    return status;
}

int CatchAtTop(const std::function<int()>& run)
{
    try {
        return run();
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "runvane: out of memory%s\n", VolumesDoneNote());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "runvane: %s%s\n", error.what(), VolumesDoneNote());
    } catch (...) {
        std::fprintf(stderr, "runvane: an unexpected error ended the run%s\n", VolumesDoneNote());
    }
    return 1;
}

namespace runvane_testing {

void SetAfterModuleHook(std::function<void()> hook)
{
    g_afterModuleHook = std::move(hook);
}

}  // namespace runvane_testing

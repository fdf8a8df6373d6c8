// Pipeline modules: one object per external program of the processing chain.
#ifndef RUNVANE_BRAINMODULE_H
#define RUNVANE_BRAINMODULE_H

#include "runvane/ProgramRunner.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

// The ten slots of the chain, in run order.
namespace Slot {
enum : int {
    RglOrient = 0,
    SkullStrip,
    AffineTransform,
    Deform,
    Segmira,
    DfInverse,
    BackWarping,
    BrainSmoother,
    AffineInverse,
    RglOrient2,
    Count
};
}

// Directory the module programs are found in (the driver's own directory).
extern std::string program_dir;
// Directory the module programs and tools run in: the run's own scratch folder, where their
// side files go ("" before the run made it: the current directory).
extern std::string scratch_dir;

class BRAIN_MODULE;

// Which slots are switched on, and the module object of each slot.
struct MODULE_LIST
{
    bool on[Slot::Count] = {};
    std::unique_ptr<BRAIN_MODULE> module[Slot::Count];
};

// What distinguishes one module class from another.
struct ModuleLayout
{
    const char* name;
    const char* program;
    int fileArgCount;
    std::vector<std::pair<int, const char*>> fixedArgs;  // written at construction
    std::vector<int> inputArgs;                          // must be filled before the run
    std::vector<int> outputArgs;                         // files the program must write
    std::vector<const char*> sideFiles;  // written in the scratch folder, removed per volume
};

// The line that says a module program or tool failed on a volume:
// "<name> fail! <path> <how> while processing <volume>."
std::string ProgramFailureLine(const std::string& name, const std::string& path,
                               const std::string& how, const std::string& volume);

// Base of the module classes: file arguments, extra arguments, command line and hand-off.
class BRAIN_MODULE
{
public:
    virtual ~BRAIN_MODULE() = default;

    // Runs the program with its file and extra arguments; 0 when it exited with status 0.
    // LastEnd() then says how it ended.
    virtual int Exec();
    // Splits the extra-argument text at blanks, commas, tabs and line breaks.
    virtual int SetArgv(const std::string& extraText);
    // Copies this module's file argument i into file argument j of other.
    virtual void ModuleConnection(int i, BRAIN_MODULE* other, int j);
    // Names file argument index tempDir + base name of path + "_" + name + "_" + suffix.
    virtual void GenerateOutputName(const std::string& path, const std::string& suffix, int index);
    // Names this module's outputs and hands them to the next switched-on module.
    virtual void FormConnection(MODULE_LIST& list, const std::string& finalOutput) = 0;
    // True when the extra arguments suit the program; otherwise prints why. The module
    // programs outside this system take any words.
    virtual bool CheckExtraArgs() const { return true; }

    const std::string& Name() const { return m_name; }
    void SetName(const std::string& name) { m_name = name; }
    const std::string& Program() const { return m_program; }
    // The program beside the driver: program_dir + "/" + Program().
    std::string ProgramPath() const;
    const ProgramEnd& LastEnd() const { return m_lastEnd; }
    // The failure line of this module's program on volume, with how it failed.
    std::string FailureLine(const std::string& how, const std::string& volume) const;
    int FileArgCount() const { return static_cast<int>(m_fileArgs.size()); }
    const std::string& FileArg(int index) const { return m_fileArgs.at(index); }
    void SetFileArg(int index, const std::string& text) { m_fileArgs.at(index) = text; }
    const std::vector<std::string>& ExtraArgs() const { return m_extraArgs; }
    void SetDownstream(const std::vector<int>& slots);
    bool IsDownstream(int slot) const { return m_downstream[slot]; }

    // Program name, file arguments and extra arguments, as echoed and passed to the program.
    std::vector<std::string> CommandWords() const;
    // Empties the per-volume file arguments, keeping the fixed ones.
    void ClearVolumeArgs();
    // Input file arguments that no one has filled.
    std::vector<int> MissingInputs() const;
    // The output files the program must write for the current volume.
    std::vector<std::string> Outputs() const;
    // Files written in the scratch folder that the driver removes after the volume.
    std::vector<std::string> SideFiles() const;
    // Every file of the program's outputs for the current volume: each output, and the ".hdr"
    // beside each ".img" output (both files of an Analyze pair are written by the program).
    std::vector<std::string> OutputFiles() const;
    // Every file a run of the program writes for the current volume: its output files and its
    // side files.
    std::vector<std::string> FilesItWrites() const;

protected:
    BRAIN_MODULE(const ModuleLayout& layout, const std::string& tempDir);

    // A hand-off target: file argument argIndex of the module in slot.
    struct Taker
    {
        int slot;
        int argIndex;
    };
    // Gives output argument outIndex to the first taker that is downstream and switched on;
    // returns the slot that took it, or -1.
    int HandToFirst(MODULE_LIST& list, int outIndex, const std::vector<Taker>& takers);
    // Gives output argument outIndex to target when it is downstream and switched on.
    bool HandTo(MODULE_LIST& list, int outIndex, Taker target);

    std::string m_tempDir;
    std::vector<std::string> m_fileArgs;

private:
    const ModuleLayout& m_layout;
    std::string m_name;
    std::string m_program;
    ProgramEnd m_lastEnd;
    std::vector<std::string> m_extraArgs;
    bool m_downstream[Slot::Count] = {};
};

// Re-orientation ("turnova.exec"); slot 0, and slot 9 as "RGL_ORIENT2".
class RGL_ORIENT : public BRAIN_MODULE
{
public:
    explicit RGL_ORIENT(const std::string& tempDir);
    void FormConnection(MODULE_LIST& list, const std::string& finalOutput) override;
    void ConnectOutput(const std::string& finalOutput) { m_fileArgs[1] = finalOutput; }
};

// Skull stripping ("Calvex.exec").
class SKULL_STRIP : public BRAIN_MODULE
{
public:
    explicit SKULL_STRIP(const std::string& tempDir);
    void FormConnection(MODULE_LIST& list, const std::string& finalOutput) override;
    void ConnectOutput(const std::string& finalOutput) { m_fileArgs[3] = finalOutput; }
};

// Affine transform to the template ("Linmapper.sh").
class AFFINE_TRANSFORM : public BRAIN_MODULE
{
public:
    explicit AFFINE_TRANSFORM(const std::string& tempDir);
    void FormConnection(MODULE_LIST& list, const std::string& finalOutput) override;
    void ConnectOutput(const std::string& finalOutput) { m_fileArgs[2] = finalOutput; }
};

// Deformation to the template ("Warpex.exec").
class DEFORM : public BRAIN_MODULE
{
public:
    explicit DEFORM(const std::string& tempDir);
    void FormConnection(MODULE_LIST& list, const std::string& finalOutput) override;
    void ConnectOutput(const std::string& finalOutput) { m_fileArgs[2] = finalOutput; }
};

// Structure segmentation ("segmira.exec").
class SEGMIRA : public BRAIN_MODULE
{
public:
    explicit SEGMIRA(const std::string& tempDir);
    void FormConnection(MODULE_LIST& list, const std::string& finalOutput) override;
    void ConnectOutput(const std::string& finalOutput) { m_fileArgs[1] = finalOutput; }
    // segmira's extra arguments are options with their values, read with segmira's own
    // grammar (segmiraoptions): runvane names its input, output and model folder, and every run
    // segments. Refuses a word that is no option's value (a file name, which segmira would take
    // as a surplus file name or, given as "-t 2 x.img", run with), an option given last without
    // its value, "-r" in any spelling ("-r 1" would train into the output's name), "-m" (the
    // model folder is the configuration's first line), "-g" (one file every volume would write
    // over) and a value of -n, -t or -s that segmira would refuse. An option letter segmira
    // does not use is passed on (segmira ignores it, splitting the words alike: it takes an
    // attached value, or the next word when that is no option), with one warning on stderr
    // naming it and its value.
    bool CheckExtraArgs() const override;
};

// Inversion of the deformation field ("Unwarpex.exec").
class DFINVERSE : public BRAIN_MODULE
{
public:
    explicit DFINVERSE(const std::string& tempDir);
    void FormConnection(MODULE_LIST& list, const std::string& finalOutput) override;
    void ConnectOutput(const std::string&) {}
};

// Warping back through the inverse field ("Homefield.exec").
class BACK_WARPING : public BRAIN_MODULE
{
public:
    explicit BACK_WARPING(const std::string& tempDir);
    void FormConnection(MODULE_LIST& list, const std::string& finalOutput) override;
    void ConnectOutput(const std::string& finalOutput) { m_fileArgs[2] = finalOutput; }
};

// Label smoothing ("lissor.exec").
class BRAIN_SMOOTHER : public BRAIN_MODULE
{
public:
    explicit BRAIN_SMOOTHER(const std::string& tempDir);
    void FormConnection(MODULE_LIST& list, const std::string& finalOutput) override;
    void ConnectOutput(const std::string& finalOutput) { m_fileArgs[1] = finalOutput; }
};

// Inverse affine transform back to the input space ("Linunmapper.sh").
class AFFINE_INVERSE : public BRAIN_MODULE
{
public:
    explicit AFFINE_INVERSE(const std::string& tempDir);
    void FormConnection(MODULE_LIST& list, const std::string& finalOutput) override;
    void ConnectOutput(const std::string& finalOutput) { m_fileArgs[3] = finalOutput; }
};

#endif

// Pipeline driver: configuration file, module table and the per-volume chain of programs.
#ifndef RUNVANE_RUNFLOW_H
#define RUNVANE_RUNFLOW_H

#include "runvane/BrainModule.h"

#include <functional>
#include <string>

// The whole run; 0 when every volume was processed, 1 on any error. Before any module runs it
// refuses the directories (an output or temporary directory that is missing or no directory
// included), the configuration, a model folder that a switched-on module reads and that is no
// directory (named as resolved from the program's own directory), and a switched-on module
// whose program beside runvane is missing or cannot be run.
int RunFlow(const std::string& configFile, std::string testDir, std::string outputDir,
            std::string tempDir);

// Reads the configuration file into list and modelFolder and checks the combination of
// switched-on modules and their extra arguments (segmira's with segmira's own option grammar
// and value rules; no "-r", "-m" or "-g"); 0 when the run may go on, 1 otherwise. A file that
// cannot be read is named as resolved, with the reason (and, for a relative name, the
// directory it was taken from); memory running out while it is read throws std::bad_alloc. CRLF and CR-only line ends read as LF ends, and blanks and tabs
// after a module line's last word are dropped.
int ConfigSetting(MODULE_LIST& list, const std::string& configFile, const std::string& tempDir,
                  std::string& modelFolder);

// Creates the module object of every switched-on slot with its downstream set.
void InitializeModules(MODULE_LIST& list, const std::string& tempDir);

// Fills the file arguments of every switched-on module for one volume.
void ConfigFlow(const std::string& input, const std::string& modelFolder,
                const std::string& finalOutput, MODULE_LIST& list);

// Runs the chain on every ".img" volume of testDir; 1 at the first failing volume, or after a
// volume when standard output could not be written. The modules and tools run in a scratch
// folder of this run's own in tempDir, which holds their side files and goes at the end however
// the run ends (an exception on its way to the top included); one that cannot be removed at the
// end is named in a line and the run ends with 1. Memory running out while a folder or file is
// opened or locked throws std::bad_alloc (it is not reported as the folder's or file's fault). Each
// volume's output files (the final ones and the intermediates) are locked while it runs: a
// second run writing one of them waits for the first; such locks that killed runs left in the
// output and temporary directories (for any volume) are removed before the first volume, once
// no process holds them. A stopping signal while it runs removes
// the files of the current volume that this run created or changed (an earlier run's file that
// no module has written over yet stays), prints one line naming that volume, the earlier files
// kept and how many volumes are done, and ends the process by that signal.
int ProcessAllFiles(const std::string& testDir, const std::string& outputDir,
                    const std::string& tempDir, const std::string& modelFolder, MODULE_LIST& list);

// Runs the chain on one volume, then the clean-up; 0 or 1. A failing module is named with its
// program, how it ended and the volume; so is one that exits 0 leaving an output file (either
// file of an Analyze pair) absent or as it was before it started ("did not write ..."). On a
// failure the files this run created or changed for the volume are removed, with a line that
// names them and the earlier files no module of this run wrote, which stay.
int ProcessOneFile(const std::string& input, const std::string& finalOutput,
                   const std::string& modelFolder, MODULE_LIST& list);

// Releases the module objects.
int ClearModuleList(MODULE_LIST& list);

// The program: checks the command line, moves to the program's own directory, runs. Lines
// that could not be written (SIGPIPE is ignored) end it with status 1 and a line on standard
// error.
int RunVaneMain(int argc, char** argv);

// Runs run(); an exception out of it ends in status 1 with one line on standard error,
// "runvane: out of memory" or "runvane: " and its reason. What the current volume had started
// to write is removed on the way (VolumeCleanup); no module runs then.
int CatchAtTop(const std::function<int()>& run);

namespace runvane_testing {
// Called right after each module program ends, before its files are registered for the
// clean-up (an allocation failure there, say). An empty hook removes it. For tests only.
void SetAfterModuleHook(std::function<void()> hook);
}  // namespace runvane_testing

#endif

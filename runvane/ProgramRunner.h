// Starting an outside program with an argument vector, without a shell, below a keeper
// process that owns its whole process tree.
#ifndef RUNVANE_PROGRAMRUNNER_H
#define RUNVANE_PROGRAMRUNNER_H

#include <string>
#include <vector>

// How a started program ended.
struct ProgramEnd
{
    enum class Kind {
        Exited,      // code: its exit status
        Signaled,    // code: the signal it died of
        NotStarted,  // code: the errno of the start
        Lost         // code: the errno of the wait (its status cannot be known)
    };
    Kind kind = Kind::NotStarted;
    int code = 0;

    bool Succeeded() const { return kind == Kind::Exited && code == 0; }
};

// Starts program with args (args[0] is the program's own argv[0]) in a process group of its
// own, below a keeper process (runvane/ModuleKeeper.h), and waits until nothing the program
// started is left. A program name without '/' is looked up on the search path. The program
// reads its standard input from /dev/null (its group never holds the terminal, so reading the
// terminal would stop it). Every process it starts is ended once it ends (SIGTERM, a short
// grace, SIGKILL), and killed should this process die first, by any means. This process marks
// itself a child subreaper: should the keeper die (the out-of-memory killer's choice, or killed
// by the program), whatever it leaves of the program comes here and is killed at once (SIGKILL,
// no grace) and reaped before this returns (how the program ended is then Lost). Every process below this one
// counts as the program's then: the caller has no other child process meanwhile (runvane
// starts processes only here). A SIGINT, SIGTERM or SIGHUP that this process does not ignore
// is passed on to every process of the program meanwhile (its group does not get the
// terminal's Ctrl-C itself), which are then ended alike; once none is left, this process
// raises the first such signal itself, so that its handler cleans up and it dies of it (when
// the caller holds the signals back, once it lets them through). A process of the program
// that stops is named in a line on standard output and continued, or ended when it stopped
// for the terminal (or stops again). The program runs in workDir ("" for this process's
// current directory).
ProgramEnd StartAndWait(const std::string& program, const std::vector<std::string>& args,
                        const std::string& workDir = std::string());

// How the program ended, as said after its name: "exited with status 3", "was ended by signal
// 15 (Terminated)", "could not be started: No such file or directory".
std::string DescribeEnd(const ProgramEnd& end);

// Why the program at path cannot be started ("No such file or directory", "Is a directory",
// "Permission denied"); empty when it is a file this process may run.
std::string WhyNotRunnable(const std::string& path);

// StartAndWait; true only when the program ran and exited normally with status 0.
bool RunProgram(const std::string& program, const std::vector<std::string>& args);

#endif

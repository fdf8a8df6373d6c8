// The keeper: a small process between runvane and a module program that owns every process
// the module starts, so that none of them outlives the module's run, an interruption or
// runvane itself.
//
// The keeper marks itself a child subreaper (PR_SET_CHILD_SUBREAPER): a process of the module
// whose parent ends comes to the keeper, never to init, so every descendant stays below it and
// can be found through the children lists of the keeper's own tree (a look costs what the
// module runs, not what the machine runs). It gets a signal when runvane dies by any means (PR_SET_PDEATHSIG, and
// its parent's id is checked on every tick): it then kills every process below it and ends.
// Once the module's first process ends, whatever is left below the keeper is ended (SIGTERM, a
// short grace, SIGKILL) and waited for; an interruption that runvane passes on goes to every
// process below it, then the same ending follows. Only when nothing is left does it report how
// the first process ended, so runvane never checks, keeps or removes a file while anything of
// the module can still write it. Should the keeper itself die (the out-of-memory killer, a
// module's "kill -9 $PPID"), the module's first process dies with it (PR_SET_PDEATHSIG) and
// whatever else is left comes to runvane, a subreaper too, which kills it at once.
#ifndef RUNVANE_MODULEKEEPER_H
#define RUNVANE_MODULEKEEPER_H

#include "runvane/ProgramRunner.h"

#include <signal.h>
#include <sys/types.h>

#include <string>
#include <vector>

// What the keeper needs to start the module and report to runvane.
struct KeeperStart
{
    const std::string& program;
    std::vector<char*>& argv;    // ends with nullptr
    const std::string& workDir;  // where the program runs ("" for the current directory)
    sigset_t moduleMask;         // the signal mask the program starts with
    sigset_t waitSet;            // blocked here: the stopping signals runvane passes on, SIGCHLD
    pid_t driver;                // runvane
    int reportFd;                // gets the ProgramEnd once nothing of the module is left
};

// Runs in the child that runvane forked: starts the program in a process group of its own and
// keeps its process tree as said above, then ends the process. Never returns.
[[noreturn]] void RunKeeper(const KeeperStart& start);

// Reads the keeper's report from fd; Lost (EIO) when the keeper ended without one.
ProgramEnd ReadKeeperReport(int fd);

#endif

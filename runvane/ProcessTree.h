// The processes below one process, read from /proc without allocating: what a keeper needs to
// end every process a module started, wherever it went.
#ifndef RUNVANE_PROCESSTREE_H
#define RUNVANE_PROCESSTREE_H

#include <sys/types.h>

#include <cstddef>

// One process below the root, as /proc showed it.
struct TreeProcess
{
    pid_t pid;
    char state;  // 'R', 'S', 'T' (stopped), 'Z' (ended, not reaped yet), ...
};

// Fills out with the processes below root (its children, theirs, and so on; not root itself),
// at most capacity of them; returns how many. Allocates nothing (a keeper calls it while it
// cleans up).
size_t ProcessesBelow(pid_t root, TreeProcess* out, size_t capacity);

#endif

// The processes below one process, read from /proc without allocating, and the ending of all
// of them: what a keeper needs to end every process a module started, wherever it went, and
// what runvane needs to end what a keeper that died left.
#ifndef RUNVANE_PROCESSTREE_H
#define RUNVANE_PROCESSTREE_H

#include <signal.h>
#include <sys/types.h>

#include <cstddef>

// One process below the root, as /proc showed it.
struct TreeProcess
{
    pid_t pid;
    char state;  // 'R', 'S', 'T' (stopped), 'Z' (ended, not reaped yet), ...
};

// How the processes below one are found: through the children lists of the tree's own
// processes (/proc/<pid>/task/<tid>/children), which cost what the tree holds, or by reading
// every process of the system, which costs what the machine runs (a kernel without the lists).
enum class TreeListing { ChildrenLists, WholeSystem };

// ChildrenLists when this kernel has the children lists, otherwise WholeSystem.
TreeListing AvailableTreeListing();

// Fills out with the processes below root (its children, theirs, and so on; not root itself),
// at most capacity of them; returns how many. A process that ends meanwhile may be missing.
// Allocates nothing (a keeper calls it while it cleans up).
size_t ProcessesBelow(pid_t root, TreeProcess* out, size_t capacity);
size_t ProcessesBelow(pid_t root, TreeProcess* out, size_t capacity, TreeListing listing);

// Sends signal to every process below root, each stopped one continued after it so that it
// acts on it (but after SIGKILL, which needs none). Allocates nothing.
void SignalProcessesBelow(pid_t root, int signal);

// The monotonic clock in milliseconds.
long MonotonicMs();

// The ending of every process below this one: SIGTERM, a grace, then SIGKILL until none is
// left, each ended one reaped. How they are reaped, signalled and waited for is the owner's.
class TreeEnding
{
public:
    // How long a process has to end after SIGTERM (or an interruption passed on) before SIGKILL.
    static constexpr long kGraceMs = 2000;
    // The longest wait between two looks at what is left.
    static constexpr long kTickMs = 100;

    virtual ~TreeEnding() = default;

    // SIGTERM to every process left, the grace to end, then SIGKILL until none is left.
    void EndEveryProcessLeft();
    // SIGKILL to every process left until none is left.
    void KillEverythingNow();

protected:
    // Reaps whatever ended below this process; false once no process is left below it.
    virtual bool ReapChildren() = 0;
    virtual void SignalEveryProcess(int signal) = 0;
    // Waits for a signal until deadline, at most a tick, and acts on it.
    virtual void WaitTick(long deadline) = 0;
    // True when the grace is over at once (runvane died: nothing may wait).
    virtual bool GraceCutShort() const { return false; }

    // Waits until a signal of set comes, deadline passes or a tick is over; the signal, or -1.
    static int WaitForSignal(const sigset_t& set, long deadline);
};

#endif

// The processes below one process, read from /proc without allocating, and their ending.
#include "runvane/ProcessTree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

// The directory entries as getdents64 returns them.
struct LinuxDirent64
{
    ino64_t inode;
    off64_t offset;
    unsigned short length;
    unsigned char type;
    char name[1];
};

// The number a name of /proc stands for; 0 for a name that is no process id.
pid_t PidOfName(const char* name)
{
    pid_t pid = 0;
    for (const char* c = name; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9' || pid > 10000000)
            return 0;
        pid = pid * 10 + (*c - '0');
    }
    return pid;
}

// Calls visit(number) for each process id named in the directory open at fd ("/proc", or a
// process's "task" folder for its threads).
template <typename Visit>
void ForEachNumberedEntry(int fd, Visit visit)
{
    alignas(8) char buffer[4096];
    for (;;) {
        const long got = syscall(SYS_getdents64, fd, buffer, sizeof buffer);
        if (got <= 0)
            return;
        for (long at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const LinuxDirent64*>(buffer + at);
            at += entry->length;
            const pid_t pid = PidOfName(entry->name);
            if (pid > 0)
                visit(pid);
        }
    }
}

// Reads "/proc/<pid>/stat": the state and the parent's id, after the command name in
// parentheses (which may hold any character, so the last ')' ends it).
bool ReadStat(pid_t pid, char& state, pid_t& parent)
{
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char text[1024];
    const ssize_t got = read(fd, text, sizeof text - 1);
    close(fd);
    if (got <= 0)
        return false;
    text[got] = '\0';
    const char* close = std::strrchr(text, ')');
    if (!close || close[1] != ' ' || close[2] == '\0' || close[3] != ' ')
        return false;
    state = close[2];
    parent = static_cast<pid_t>(std::strtol(close + 4, nullptr, 10));
    return true;
}

// The processes found so far, a process at most once.
class FoundProcesses
{
public:
    FoundProcesses(TreeProcess* out, size_t capacity) : m_out(out), m_capacity(capacity) {}

    size_t Count() const { return m_count; }
    pid_t Pid(size_t index) const { return m_out[index].pid; }

    // Adds pid with its state, unless it is there already, it has ended and been reaped, or
    // there is no room.
    void Add(pid_t pid)
    {
        for (size_t i = 0; i < m_count; ++i)
            if (m_out[i].pid == pid)
                return;
        char state = 0;
        pid_t parent = 0;
        if (m_count < m_capacity && ReadStat(pid, state, parent))
            m_out[m_count++] = {pid, state};
    }

private:
    TreeProcess* m_out;
    size_t m_capacity;
    size_t m_count = 0;
};

// Adds every process id named in a children list open at fd ("12 345 6 ").
void AddListedChildren(int fd, FoundProcesses& found)
{
    char buffer[1024];
    pid_t pid = 0;
    bool inNumber = false;
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        for (ssize_t i = 0; i < got; ++i) {
            const char c = buffer[i];
            if (c >= '0' && c <= '9') {
                pid = pid * 10 + (c - '0');
                inNumber = true;
            } else if (inNumber) {
                found.Add(pid);
                pid = 0;
                inNumber = false;
            }
        }
    }
    if (inNumber)
        found.Add(pid);
}

// Adds the children of pid: those of each of its threads (a child is listed under the
// thread that started it, or under the one it was handed to when its parent ended).
void AddChildren(pid_t pid, FoundProcesses& found)
{
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%d/task", static_cast<int>(pid));
    const int tasks = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (tasks < 0)
        return;
    ForEachNumberedEntry(tasks, [tasks, &found](pid_t thread) {
        char name[32];
        std::snprintf(name, sizeof name, "%d/children", static_cast<int>(thread));
        const int list = openat(tasks, name, O_RDONLY | O_CLOEXEC);
        if (list < 0)
            return;
        AddListedChildren(list, found);
        close(list);
    });
    close(tasks);
}

// From root's children down, each found process's children in turn.
size_t ListThroughChildrenLists(pid_t root, TreeProcess* out, size_t capacity)
{
    FoundProcesses found(out, capacity);
    AddChildren(root, found);
    for (size_t i = 0; i < found.Count(); ++i)
        AddChildren(found.Pid(i), found);
    return found.Count();
}

// One process of the system: its id, its parent's and its state.
struct ProcessEntry
{
    pid_t pid;
    pid_t parent;
    char state;
    bool below;
};

// Room for every process of a busy machine; filled anew on each look.
constexpr size_t kMaxEntries = 32768;
ProcessEntry g_entries[kMaxEntries];
pid_t g_below[kMaxEntries];

// Every process of the system into g_entries; returns how many.
size_t ReadAllProcesses()
{
    const int fd = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    size_t count = 0;
    ForEachNumberedEntry(fd, [&count](pid_t pid) {
        ProcessEntry& entry = g_entries[count];
        if (count < kMaxEntries && ReadStat(pid, entry.state, entry.parent)) {
            entry.pid = pid;
            entry.below = false;
            ++count;
        }
    });
    close(fd);
    return count;
}

// Every process of the system read, then those below root picked out by their parents.
size_t ListThroughWholeSystem(pid_t root, TreeProcess* out, size_t capacity)
{
    const size_t count = ReadAllProcesses();
    size_t belowCount = 0;
    // Marks children of marked processes until nothing changes: the depth of the tree bounds
    // the passes, and only the few processes found so far are compared with.
    bool changed = true;
    while (changed) {
        changed = false;
        for (size_t i = 0; i < count; ++i) {
            ProcessEntry& entry = g_entries[i];
            if (entry.below || entry.pid == root)
                continue;
            bool parentBelow = entry.parent == root;
            for (size_t j = 0; !parentBelow && j < belowCount; ++j)
                parentBelow = g_below[j] == entry.parent;
            if (parentBelow) {
                entry.below = true;
                g_below[belowCount++] = entry.pid;
                changed = true;
                if (belowCount <= capacity)
                    out[belowCount - 1] = {entry.pid, entry.state};
            }
        }
    }
    return belowCount < capacity ? belowCount : capacity;
}

// The processes SignalProcessesBelow signals.
constexpr size_t kMaxSignalled = 4096;
TreeProcess g_signalled[kMaxSignalled];

}  // namespace

TreeListing AvailableTreeListing()
{
    // Looked at once: the kernel does not change under a running process.
    static int available = -1;
    if (available < 0) {
        char path[64];
        std::snprintf(path, sizeof path, "/proc/self/task/%ld/children", syscall(SYS_gettid));
        available = access(path, R_OK) == 0 ? 1 : 0;
    }
    return available == 1 ? TreeListing::ChildrenLists : TreeListing::WholeSystem;
}

size_t ProcessesBelow(pid_t root, TreeProcess* out, size_t capacity)
{
    return ProcessesBelow(root, out, capacity, AvailableTreeListing());
}

size_t ProcessesBelow(pid_t root, TreeProcess* out, size_t capacity, TreeListing listing)
{
    return listing == TreeListing::ChildrenLists ? ListThroughChildrenLists(root, out, capacity)
                                                 : ListThroughWholeSystem(root, out, capacity);
}

void SignalProcessesBelow(pid_t root, int signal)
{
    const size_t count = ProcessesBelow(root, g_signalled, kMaxSignalled);
    for (size_t i = 0; i < count; ++i) {
        kill(g_signalled[i].pid, signal);
        if (signal != SIGKILL)
            kill(g_signalled[i].pid, SIGCONT);
    }
}

long MonotonicMs()
{
    struct timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

void TreeEnding::EndEveryProcessLeft()
{
    if (!ReapChildren())
        return;
    SignalEveryProcess(SIGTERM);
    const long deadline = MonotonicMs() + kGraceMs;
    while (!GraceCutShort() && MonotonicMs() < deadline && ReapChildren())
        WaitTick(deadline);
    KillEverythingNow();
}

void TreeEnding::KillEverythingNow()
{
    while (ReapChildren()) {
        SignalEveryProcess(SIGKILL);
        WaitTick(MonotonicMs() + 10);
    }
}

int TreeEnding::WaitForSignal(const sigset_t& set, long deadline)
{
    const long left = deadline - MonotonicMs();
    const long wait = left <= 0 ? 0 : (left < kTickMs ? left : kTickMs);
    const struct timespec tick = {wait / 1000, (wait % 1000) * 1000000};
    return sigtimedwait(&set, nullptr, &tick);
}

// The processes below one process, read from /proc without allocating.
#include "runvane/ProcessTree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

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

// Reads "/proc/<pid>/stat": the state and the parent's id, after the command name in
// parentheses (which may hold any character, so the last ')' ends it).
bool ReadStat(pid_t pid, ProcessEntry& entry)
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
    entry.pid = pid;
    entry.state = close[2];
    entry.parent = static_cast<pid_t>(std::strtol(close + 4, nullptr, 10));
    entry.below = false;
    return true;
}

// Every process of the system into g_entries; returns how many.
size_t ReadAllProcesses()
{
    const int fd = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    size_t count = 0;
    alignas(8) char buffer[8192];
    for (;;) {
        const long got = syscall(SYS_getdents64, fd, buffer, sizeof buffer);
        if (got <= 0)
            break;
        for (long at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const LinuxDirent64*>(buffer + at);
            at += entry->length;
            const pid_t pid = PidOfName(entry->name);
            if (pid > 0 && count < kMaxEntries && ReadStat(pid, g_entries[count]))
                ++count;
        }
    }
    close(fd);
    return count;
}

}  // namespace

size_t ProcessesBelow(pid_t root, TreeProcess* out, size_t capacity)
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

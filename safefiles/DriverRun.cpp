#include "safefiles/DriverRun.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <vector>

#include "safefiles/FolderEntries.h"
#include "safefiles/NameLock.h"
#include "safefiles/NameShapes.h"

namespace safefiles {

namespace {

// Added to a final name to name a driver's lock of it.
const std::string kDriverSuffix = ".runvane";
constexpr int kMarkNameAttempts = 100;
// A mark names one file; anything larger is no mark of a writer.
constexpr off_t kLargestMark = 256;
// The ancestry of a process is walked this far at most (a loop in a changing table ends).
constexpr int kDeepestAncestry = 4096;

std::string g_locksTable = "/proc/locks";

bool EndsWith(const std::string& text, const std::string& ending)
{
    return text.size() > ending.size() &&
           text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}

// Who holds a driver's lock: nobody (no lock file, or no process holds it), a process, or a
// holder that cannot be told (no lock table, a process of another PID namespace).
struct Holder
{
    enum { Nobody, Process, Unknown } kind = Nobody;
    pid_t pid = 0;
};

// The flock holder of the file (device, inode) in the lock table; waiters ("->") are passed.
Holder HolderInTable(dev_t device, ino_t inode)
{
    std::ifstream table(g_locksTable);
    if (!table)
        return {Holder::Unknown, 0};
    char wanted[64];
    std::snprintf(wanted, sizeof wanted, "%02x:%02x:%llu", major(device), minor(device),
                  static_cast<unsigned long long>(inode));
    std::string line;
    while (std::getline(table, line)) {
        std::istringstream words(line);
        std::string number, type, mode, access, where;
        long pid = 0;
        if (!(words >> number >> type) || type != "FLOCK" ||
            !(words >> mode >> access >> pid >> where) || where != wanted)
            continue;
        if (pid <= 0)
            return {Holder::Unknown, 0};  // a holder of another PID namespace
        return {Holder::Process, static_cast<pid_t>(pid)};
    }
    return {};
}

Holder HolderOfLockFile(const std::string& lockFile)
{
    struct stat info = {};
    if (lstat(lockFile.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return {};
    return HolderInTable(info.st_dev, info.st_ino);
}

// The parent of a process, from /proc/<pid>/stat (read after the last ')': the command name may
// hold any character); -1 when it cannot be read.
pid_t ParentOf(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!stat || !std::getline(stat, text))
        return -1;
    const size_t close = text.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream rest(text.substr(close + 1));
    std::string state;
    long parent = -1;
    if (!(rest >> state >> parent))
        return -1;
    return static_cast<pid_t>(parent);
}

// Whether holder is this process or one of its ancestors: 1, 0, or -1 when a step of the walk
// could not be read.
int IsSelfOrAncestor(pid_t holder)
{
    pid_t pid = getpid();
    if (pid == holder)
        return 1;
    pid = getppid();
    for (int step = 0; step < kDeepestAncestry && pid > 0; ++step) {
        if (pid == holder)
            return 1;
        if (pid == 1)
            return 0;
        pid = ParentOf(pid);
    }
    return pid == 0 ? 0 : -1;
}

// Whether a writer at final is outside the run of the driver that holds final's driver's lock.
bool WritesOutsideDriverRun(const std::string& final)
{
    const Holder holder = HolderOfLockFile(LockFileOf(DriverLockedNameOf(final)));
    if (holder.kind == Holder::Nobody)
        return false;
    if (holder.kind == Holder::Unknown)
        return true;
    // A parent that ends during the walk moves this process below the driver's subreaper: the
    // walk is tried again from the parent it has now.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int ancestor = IsSelfOrAncestor(holder.pid);
        if (ancestor >= 0)
            return ancestor == 0;
    }
    return true;
}

// The identity a mark holds of a file.
std::string MarkText(dev_t device, ino_t inode)
{
    return std::to_string(static_cast<unsigned long long>(device)) + ":" +
           std::to_string(static_cast<unsigned long long>(inode)) + "\n";
}

// Makes a mark holding text under a free random name; false with errno set.
bool MakeMark(const std::string& final, const std::string& text)
{
    const std::string locked = DriverLockedNameOf(final);
    for (int attempt = 0; attempt < kMarkNameAttempts; ++attempt) {
        const std::string path = HiddenName(locked, HiddenKind::OtherWrite, RandomNamePart());
        const int fd =
            open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0)
            return false;
        const ssize_t wrote = fchmod(fd, 0644) == 0 ? write(fd, text.data(), text.size()) : -1;
        const bool written = wrote == static_cast<ssize_t>(text.size());
        int error = wrote < 0 ? errno : EIO;
        const bool closed = close(fd) == 0;
        if (written && closed)
            return true;
        if (written)
            error = errno;
        unlink(path.c_str());
        errno = error;
        return false;
    }
    errno = EEXIST;
    return false;
}

// The paths of the marks in folder of the final names given (file names, no folder).
std::vector<std::string> MarksIn(const std::string& folder, const std::set<std::string>& finalNames)
{
    std::vector<std::string> names, marks;
    ListFolder(folder, names);
    for (const std::string& name : names) {
        std::string marked;
        if (IsOutsideMark(name, marked) && finalNames.count(marked) != 0)
            marks.push_back((folder == "/" ? "" : folder) + "/" + name);
    }
    return marks;
}

// What a mark holds ("" when it is no regular file of a mark's size).
std::string MarkContent(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return "";
    struct stat info = {};
    std::string text;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= kLargestMark) {
        text.resize(static_cast<size_t>(info.st_size));
        if (read(fd, &text[0], text.size()) != static_cast<ssize_t>(text.size()))
            text.clear();
    }
    close(fd);
    return text;
}

}  // namespace

std::string DriverLockedNameOf(const std::string& final)
{
    return final + kDriverSuffix;
}

std::string FinalOfDriverLockedName(const std::string& lockedName)
{
    if (!EndsWith(lockedName, kDriverSuffix))
        return "";
    return lockedName.substr(0, lockedName.size() - kDriverSuffix.size());
}

bool MarkIfOutsideDriverRun(const std::string& final, dev_t device, ino_t inode)
{
    const std::string text = MarkText(device, inode);
    return !WritesOutsideDriverRun(final) || MakeMark(final, text);
}

bool DriverLockHeldAbove(const std::string& final)
{
    const Holder holder = HolderOfLockFile(LockFileOf(DriverLockedNameOf(final)));
    return holder.kind == Holder::Process && holder.pid != getpid() &&
           IsSelfOrAncestor(holder.pid) == 1;
}

bool MarkedOutsideDriverRun(const std::string& final)
{
    struct stat info = {};
    if (lstat(final.c_str(), &info) != 0)
        return false;
    const std::string text = MarkText(info.st_dev, info.st_ino);
    for (const std::string& mark : MarksIn(FolderOf(final), {Split(final).name}))
        if (MarkContent(mark) == text)
            return true;
    return false;
}

void RemoveOutsideMarks(const std::vector<std::string>& finals)
{
    std::map<std::string, std::set<std::string>> namesInFolder;
    for (const std::string& final : finals)
        namesInFolder[FolderOf(final)].insert(Split(final).name);
    for (const auto& [folder, finalNames] : namesInFolder)
        for (const std::string& mark : MarksIn(folder, finalNames))
            unlink(mark.c_str());
}

bool IsOutsideMark(const std::string& fileName, std::string& final)
{
    std::string locked;
    if (!HiddenFinalName(fileName, HiddenKind::OtherWrite, locked))
        return false;
    final = FinalOfDriverLockedName(locked);
    return !final.empty();
}

namespace testing {
void SetLocksTable(const std::string& path)
{
    g_locksTable = path.empty() ? "/proc/locks" : path;
}
}  // namespace testing

}  // namespace safefiles

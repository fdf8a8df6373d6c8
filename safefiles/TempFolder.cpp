#include "safefiles/TempFolder.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "safefiles/CheckedNames.h"
#include "safefiles/FolderEntries.h"
#include "safefiles/HeldFile.h"

namespace fs = std::filesystem;

namespace safefiles {

const char* const kFolderLockName = ".held-by-run";

namespace {

// mkdtemp replaces exactly these six characters.
const std::string kRandomPart = "XXXXXX";
// A clearing run may take a fresh folder's lock file for a stale one in the instant between
// its creation and its lock; the maker then starts again with a new folder.
constexpr int kMakeAttempts = 8;

std::string FolderLock(const std::string& folder)
{
    return folder + "/" + kFolderLockName;
}

// A name mkdtemp could have made from the prefix.
bool HasFolderShape(const std::string& name, const std::string& prefix)
{
    return name.size() == prefix.size() + kRandomPart.size() && name.rfind(prefix, 0) == 0;
}

// Such a name marked for removal (safefiles/FolderEntries.h).
bool HasMarkedFolderShape(const std::string& name, const std::string& prefix)
{
    const std::string mark = kRemovalMark;
    return name.size() == prefix.size() + kRandomPart.size() + mark.size() &&
           name.rfind(prefix, 0) == 0 &&
           name.compare(name.size() - mark.size(), mark.size(), mark) == 0;
}

// Whether the open file is a held folder's lock file as runs make it: a run never writes into
// it, so one that holds bytes is a user's file at that name, and its folder is no run's.
bool IsEmptyLockFile(int fd)
{
    struct stat info = {};
    return fstat(fd, &info) == 0 && info.st_size == 0;
}

// Whether the folder holds a file this run reads or the way to one; if so it is said in one
// line, and the folder stays whole.
bool HoldsAnInput(const fs::path& folder)
{
    const NameReading* input = InputWithin(folder.string());
    if (input != nullptr)
        std::printf("left the stale folder %s in place: this run reads %s from it\n",
                    folder.c_str(), input->given.c_str());
    return input != nullptr;
}

// Removes a folder whose lock file no process holds; nothing when a process holds it, or when
// the folder holds a file this run reads or the way to one. It is marked for removal while the
// lock is held, so a removal cut short is finished by a later run; a run that made the folder
// an instant ago finds its lock taken and starts again with a new folder.
void RemoveIfStale(const fs::path& folder)
{
    const std::string lock = FolderLock(folder.string());
    const int held = TakeStaleFile(lock);
    if (held < 0)
        return;
    char left[kMarkedPathRoom];
    if (IsEmptyLockFile(held) && !HoldsAnInput(folder) && StillNamedBy(held, lock))
        RemoveFolderMarked(folder.c_str(), left);
    close(held);
}

}  // namespace

std::string TempFolderPattern(const std::string& parent, const std::string& prefix)
{
    std::string pattern = parent.empty() ? std::string(".") : parent;
    if (pattern.back() != '/')
        pattern += '/';
    return pattern + prefix + kRandomPart;
}

void ClearStaleFolders(const std::string& parent, const std::string& prefix)
{
    const std::string base = parent.empty() ? std::string(".") : parent;
    std::vector<std::string> names;
    ListFolder(base, names);
    for (const std::string& name : names) {
        const fs::path path = fs::path(base) / name;
        struct stat info = {};
        if (lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
            continue;
        if (HasFolderShape(name, prefix))
            RemoveIfStale(path);
        else if (HasMarkedFolderShape(name, prefix) && !HoldsAnInput(path))
            RemoveFolderTree(AT_FDCWD, path.c_str());
    }
}

HeldFolder::~HeldFolder()
{
    Release();
}

bool HeldFolder::Make(const std::string& parent, const std::string& prefix, bool kept)
{
    ClearStaleFolders(parent, prefix);
    const std::string pattern = TempFolderPattern(parent, prefix);
    int error = 0;
    for (int attempt = 0; attempt < kMakeAttempts; ++attempt) {
        // The names are made before the folder: mkdtemp fills in the pattern's last six
        // characters in place, and from the folder's birth to its registration nothing
        // allocates, so memory running out cannot leave it behind.
        std::string path = pattern;
        std::string lockPath = FolderLock(pattern);
        InterruptHold hold;  // the folder, its lock file and its registration appear together
        if (mkdtemp(&path[0]) == nullptr)
            return false;
        lockPath.replace(0, path.size(), path);
        m_path.swap(path);
        // A kept folder never gets a lock file, so no later run clears it however this run
        // ends (a SIGKILL included).
        if (kept)
            return true;
        try {
            m_lockKey = RegisterForInterrupt(OnInterrupt::RemoveFolder, m_path, lockPath);
        } catch (...) {
            rmdir(m_path.c_str());
            m_path.clear();
            throw;
        }
        const int fd = MakeHeldFile(lockPath);
        if (fd >= 0) {
            m_lock = fd;
            m_lockPath.swap(lockPath);
            m_lockSlot = NoteHeldLockName(m_lockPath.c_str(), fd);
            return true;
        }
        error = errno;
        DropRegistration(m_lockKey);
        m_lockKey = 0;
        rmdir(m_path.c_str());
        m_path.clear();
    }
    errno = error;
    return false;
}

std::string HeldFolder::Remove()
{
    const int error = RemoveNow();
    return error != 0 ? std::string(std::strerror(error)) : std::string();
}

int HeldFolder::RemoveNow() noexcept
{
    int error = 0;
    char left[kMarkedPathRoom];
    if (m_lock >= 0 && NameHoldsAnotherFile(m_lock, m_lockPath.c_str())) {
        // A file moved onto the lock name is not the run's: it stays, and so does the folder.
        SayLockNameHoldsAnotherFile(m_lockPath.c_str(), ", with the folder that holds it");
        error = RemoveFolderEntriesBut(m_path.c_str(), kFolderLockName);
    } else if (!m_path.empty()) {
        error = RemoveFolderMarked(m_path.c_str(), left);
    }
    Release();
    return error;
}

void HeldFolder::Keep()
{
    if (m_lock >= 0)
        RemoveLockName(m_lock, m_lockPath.c_str());
    Release();
}

void HeldFolder::Release()
{
    if (m_lockKey != 0) {
        DropRegistration(m_lockKey);
        m_lockKey = 0;
    }
    if (m_lock >= 0) {
        ForgetHeldLockName(m_lockSlot);
        m_lockSlot = -1;
        close(m_lock);
        m_lock = -1;
    }
}

}  // namespace safefiles

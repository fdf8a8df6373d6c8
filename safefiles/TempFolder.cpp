#include "safefiles/TempFolder.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <vector>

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

// Removes a folder whose lock file no process holds; nothing when a process holds it.
void RemoveIfStale(const fs::path& folder)
{
    const std::string lock = FolderLock(folder.string());
    const int held = TakeStaleFile(lock);
    if (held < 0)
        return;
    // The lock file goes first, so a run that made it an instant ago sees it gone and starts
    // again with a new folder.
    if (StillNamedBy(held, lock) && unlink(lock.c_str()) == 0) {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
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
    std::error_code ec;
    const fs::path base = parent.empty() ? fs::path(".") : fs::path(parent);
    for (fs::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code kind;
        if (HasFolderShape(it->path().filename().string(), prefix) &&
            fs::is_directory(it->symlink_status(kind)))
            RemoveIfStale(it->path());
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
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        InterruptHold hold;  // the folder, its lock file and its registration appear together
        if (mkdtemp(name.data()) == nullptr)
            return false;
        m_path = name.data();
        // A kept folder never gets a lock file, so no later run clears it however this run
        // ends (a SIGKILL included).
        if (kept)
            return true;
        const int fd = MakeHeldFile(FolderLock(m_path));
        if (fd >= 0) {
            m_lock = fd;
            m_lockPath = FolderLock(m_path);
            m_lockKey = RegisterForInterrupt(OnInterrupt::RemoveFolder, m_path, m_lockPath);
            return true;
        }
        error = errno;
        rmdir(m_path.c_str());
        m_path.clear();
    }
    errno = error;
    return false;
}

std::string HeldFolder::Remove()
{
    std::error_code error;
    if (!m_path.empty())
        fs::remove_all(m_path, error);
    Release();
    return error ? error.message() : std::string();
}

void HeldFolder::Keep()
{
    if (m_lock >= 0)
        unlink(m_lockPath.c_str());
    Release();
}

void HeldFolder::Release()
{
    if (m_lockKey != 0) {
        DropRegistration(m_lockKey);
        m_lockKey = 0;
    }
    if (m_lock >= 0) {
        close(m_lock);
        m_lock = -1;
    }
}

}  // namespace safefiles

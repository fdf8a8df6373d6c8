// The files a module is about to write, noted before it starts, and what it left at their names.
#include "runvane/NotedFiles.h"

#include "safefiles/FolderEntries.h"
#include "safefiles/PathIdentity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The digest of the regular file at path whose state is `state`; false when it cannot be read,
// or another entry stands there by now. Allocates nothing.
bool DigestAt(const std::string& path, const safefiles::FileState& state,
              FileDigest& digest) noexcept
{
    // O_NOFOLLOW makes a link placed at the name fail to open instead of being read through, and
    // O_NONBLOCK keeps a FIFO put there meanwhile from blocking the open.
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info = {};
    // Matching device and inode against the noted state rejects an entry swapped in between the
    // caller's look and this open.
    const bool same = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                      info.st_dev == state.device && info.st_ino == state.inode;
    const bool read = same && DigestOfFile(fd, digest);
    close(fd);
    return read;
}

// Where the symbolic link at path leads, as written in it ("" when it cannot be read).
std::string LinkText(const std::string& path)
{
    // A result that fills the 4096-byte buffer may be cut short, so it counts as unreadable and
    // yields "".
    std::string text(4096, '\0');
    const ssize_t length = readlink(path.c_str(), &text[0], text.size());
    if (length < 0 || static_cast<size_t>(length) >= text.size())
        return "";
    text.resize(static_cast<size_t>(length));
    return text;
}

}  // namespace

std::string WhyNoFileAt(const std::string& path)
{
    struct stat info = {};
    // Both a failed lstat (nothing there) and a regular file give "".
    if (lstat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode))
        return "";
    if (!S_ISLNK(info.st_mode))
        return safefiles::WhyNotRegularMode(info.st_mode);
    const std::string target = LinkText(path);
    return target.empty() ? "is a symbolic link, not a file"
                          : "is a symbolic link to " + target + ", not a file";
}

NotedFiles::NotedFiles(const std::vector<std::string>& files) : m_files(files)
{
    for (const std::string& file : m_files) {
        const safefiles::FileState state = safefiles::FileState::OfEntry(file);
        FileDigest digest = {};
        // The four vectors stay parallel, one entry per noted file at the same index. A digest is
        // known only when the entry was regular and still the same inode when opened.
        m_digestKnown.push_back(state.IsRegular() && DigestAt(file, state, digest));
        m_states.push_back(state);
        m_digests.push_back(digest);
    }
}

size_t NotedFiles::IndexOf(const std::string& path) const
{
    for (size_t i = 0; i < m_files.size(); ++i)
        if (m_files[i] == path)
            return i;
    // m_files.size() marks a path that was not noted, so callers test index < m_files.size(). With
    // duplicate names, the first one wins.
    return m_files.size();
}

bool NotedFiles::ChangedAt(size_t index) const noexcept
{
    const safefiles::FileState now = safefiles::FileState::OfEntry(m_files[index]);
    const safefiles::FileState& before = m_states[index];
    // Example: the same inode, size still 10 and only the times moved, with a digest known. The
    // bytes are read again and compared, and equal bytes give false.
    if (now == before)
        return false;
    // Only the same regular file, of the same size, can still hold the earlier bytes.
    if (!now.IsRegular() || !before.IsRegular() || now.device != before.device ||
        now.inode != before.inode || now.size != before.size || !m_digestKnown[index])
        return true;
    FileDigest digest;
    return !DigestAt(m_files[index], now, digest) || digest != m_digests[index];
}

bool NotedFiles::Changed(const std::string& path) const
{
    const size_t index = IndexOf(path);
    return index < m_files.size() && ChangedAt(index);
}

std::string NotedFiles::HowNotWritten(const std::string& path) const
{
    const size_t index = IndexOf(path);
    const safefiles::FileState now = safefiles::FileState::OfEntry(path);
    // Anything other than a regular file standing there now is reported with its reason, whether
    // or not it changed.
    if (now.exists && !now.IsRegular())
        return path + ": it " + WhyNoFileAt(path);
    // A path that was not noted is compared with a default FileState. A regular file whose state
    // differs from before gives "" (written).
    const safefiles::FileState before =
        index < m_files.size() ? m_states[index] : safefiles::FileState();
    return !now.exists || now == before ? path : std::string();
}

void NotedFiles::RemoveChanged() const noexcept
{
    for (size_t i = 0; i < m_files.size(); ++i)
        if (ChangedAt(i))
            RemoveEntry(m_files[i]);
}

std::vector<size_t> NotedFiles::IndicesOf(const std::vector<std::string>& files) const
{
    std::vector<size_t> indices;
    for (const std::string& file : files) {
        const size_t index = IndexOf(file);
        if (index < m_files.size())
            indices.push_back(index);
    }
    return indices;
}

bool NotedFiles::WroteAll(const std::vector<size_t>& indices) const noexcept
{
    for (const size_t index : indices)
        if (!safefiles::FileState::OfEntry(m_files[index]).IsRegular() || !ChangedAt(index))
            return false;
    // An empty list gives false, so "all written" needs at least one file.
    return !indices.empty();
}

void NotedFiles::RemoveChangedNonFiles() const noexcept
{
    for (size_t i = 0; i < m_files.size(); ++i) {
        const safefiles::FileState now = safefiles::FileState::OfEntry(m_files[i]);
        // The cheap check on the current state comes first, so bytes are read only for a non-file
        // that may be removed.
        if (now.exists && !now.IsRegular() && ChangedAt(i))
            RemoveEntry(m_files[i]);
    }
}

int RemoveEntry(const std::string& path) noexcept
{
    // AT_FDCWD resolves a relative path against the current directory.
    return safefiles::RemoveFolderTree(AT_FDCWD, path.c_str());
}

/*
 * Guards every subject read of a training run with identity checks of the files behind it. Read
 * expands a path into both files of an Analyze pair, or into the file alone, and checks each
 * through Unchanged. It then runs the caller's read and the test hook, and checks each file again.
 * Unchanged keeps the first FileState seen for each file in m_seen and compares every later look
 * against it, so one record must serve the whole run for its checks to span all steps. NotePairs
 * and NotedPairs keep each source directory's pair lists, so later steps reuse the first listing.
 */
#include "sulci/sulSubjectFiles.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "Public/mcPublic.h"
#include "safefiles/NameReading.h"

namespace {

// Empty unless a test sets it through SetAfterReadHook, and Read calls it only when it is
// non-empty.
std::function<void(const std::string&)> g_afterRead;

// The files a volume name is read from: both files of an Analyze pair, or the file itself.
std::vector<std::string> FilesOfVolume(const std::string& path)
{
    const safefiles::VolumeFiles pair = safefiles::VolumeFilesOf(path);
    // Both files are checked only for an Analyze name whose pair resolution gave a header; any
    // other path is checked alone.
    if (!pair.header.empty() && safefiles::IsAnalyzeName(path))
        return {pair.header, pair.image};
    return {path};
}

}  // namespace

bool SubjectFileRecord::Unchanged(const std::string& file)
{
    const safefiles::FileState now = safefiles::FileState::Of(file);
    if (!now.exists) {
        std::printf("Unable to read %s: %s\n", file.c_str(), std::strerror(errno));
        return false;
    }
    // emplace leaves an existing entry untouched, so the first state seen stays the reference, and
    // seen.second is true only on a file's first look.
    const auto seen = m_seen.emplace(file, now);
    if (seen.second || seen.first->second == now)
        return true;
    std::printf(
        "%s changed while the training read it (it is another file now, or was rewritten): "
        "the training stops; train again once the source directory is left alone\n",
        file.c_str());
    return false;
}

bool SubjectFileRecord::Read(const std::string& path, const std::function<bool()>& read)
{
    const std::vector<std::string> files = FilesOfVolume(path);
    for (const std::string& file : files)
        if (!Unchanged(file))
            return false;
    // A failed read returns before the second check, so the read's own message is the only one
    // printed.
    if (!read())
        return false;
    if (g_afterRead)
        g_afterRead(path);
    // The second pass catches a file that was replaced or rewritten while read() ran, which the
    // first pass cannot see.
    for (const std::string& file : files)
        if (!Unchanged(file))
            return false;
    return true;
}

void SubjectFileRecord::NotePairs(const std::string& source, const std::vector<McString>& images,
                                  const std::vector<McString>& labels)
{
    // A second call for the same source replaces the lists noted earlier.
    m_pairs[source] = {images, labels};
}

bool SubjectFileRecord::NotedPairs(const std::string& source, std::vector<McString>& images,
                                   std::vector<McString>& labels) const
{
    const auto noted = m_pairs.find(source);
    if (noted == m_pairs.end())
        return false;
    images = noted->second.first;
    labels = noted->second.second;
    return true;
}

namespace subject_files_testing {
void SetAfterReadHook(std::function<void(const std::string& path)> hook)
{
    g_afterRead = std::move(hook);
}
}  // namespace subject_files_testing

// The training subjects' files as a training first read them: every later read of one must
// find the same file, or the training stops (a subject replaced while it runs would mix two
// subjects into one model).
#ifndef SULCI_SULSUBJECTFILES_H
#define SULCI_SULSUBJECTFILES_H

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Public/mcPublic.h"
#include "safefiles/PathIdentity.h"

// The identities (device, inode, size, modification and change time, links followed) of the
// subject files read so far, and the training pairs as the training first found them.
class SubjectFileRecord
{
public:
    // Notes the pairs found in the source directory (Sulci_Process::FindTrainingPairs): the
    // later steps of the training read these pairs, and what the listing said about the
    // directory (a name skipped) is said once.
    void NotePairs(const std::string& source, const std::vector<McString>& images,
                   const std::vector<McString>& labels);
    // The pairs noted for source, into images and labels; false when none were.
    bool NotedPairs(const std::string& source, std::vector<McString>& images,
                    std::vector<McString>& labels) const;

    // Reads the volume at path through read(), checking the files it is made of (for an
    // Analyze name both ".hdr" and ".img") before and after: the first look notes each file,
    // every later one must find it unchanged. False, with a message naming the file, when a
    // file changed, cannot be looked at, or read() fails (its own message).
    bool Read(const std::string& path, const std::function<bool()>& read);

private:
    bool Unchanged(const std::string& file);

    std::map<std::string, safefiles::FileState> m_seen;
    std::map<std::string, std::pair<std::vector<McString>, std::vector<McString>>> m_pairs;
};

namespace subject_files_testing {
// Called after every read of SubjectFileRecord::Read, with the path read. An empty hook
// removes it. For tests only.
void SetAfterReadHook(std::function<void(const std::string& path)> hook);
}  // namespace subject_files_testing

#endif

// The files a module is about to write, noted before it starts, and what it left at their names.
#ifndef RUNVANE_NOTEDFILES_H
#define RUNVANE_NOTEDFILES_H

#include "runvane/FileDigest.h"
#include "safefiles/PathIdentity.h"

#include <string>
#include <vector>

// "" when nothing or a regular file stands at path (links not followed); otherwise what stands
// there, as said after the name: "is a symbolic link to ../t/s.img, not a file", "is a folder,
// not a file", "is a FIFO (named pipe), not a file".
std::string WhyNoFileAt(const std::string& path);

// The files a module is about to write, as they were before it started: each one's state and,
// for a regular file, the digest of its bytes.
class NotedFiles
{
public:
    explicit NotedFiles(const std::vector<std::string>& files);

    // True when path, one of the noted files, was created, removed or replaced since it was
    // noted, or its bytes changed. An earlier file with the same identity, size and bytes is not
    // changed, whatever its times say (a module that linked it aside and put it back moved its
    // change time). One whose bytes could not be read when noted counts as changed when any of
    // its times moved.
    bool Changed(const std::string& path) const;
    // "" when the module wrote path, one of the noted files: a regular file stands there now,
    // created or changed (its times included) since it was noted. Otherwise how it was not
    // written, as said after "did not write": the name alone (absent, or as it was before), or
    // the name and what stands there instead ("/o/s_OUT.img: it is a folder, not a file").
    std::string HowNotWritten(const std::string& path) const;
    // Removes each noted file that was changed since it was noted (whatever it is now: a link
    // goes, never what it leads to; a folder goes with what it holds). Allocates nothing: it
    // serves when registering those files failed for want of memory.
    void RemoveChanged() const noexcept;
    // The positions of files among the noted ones (a file not noted is left out).
    std::vector<size_t> IndicesOf(const std::vector<std::string>& files) const;
    // True when the noted files at these positions (at least one) are all written: each is a
    // regular file now, created or changed since it was noted. Allocates nothing, so that it can
    // decide, right after a module ended, that its outputs stand.
    bool WroteAll(const std::vector<size_t>& indices) const noexcept;
    // Removes what the module left that is no file (a link, folder or FIFO) at a noted name it
    // changed; allocates nothing.
    void RemoveChangedNonFiles() const noexcept;
    const std::vector<std::string>& Files() const { return m_files; }

private:
    bool ChangedAt(size_t index) const noexcept;
    size_t IndexOf(const std::string& path) const;

    std::vector<std::string> m_files;
    std::vector<safefiles::FileState> m_states;  // links not followed
    std::vector<bool> m_digestKnown;
    std::vector<FileDigest> m_digests;
};

// Removes whatever stands at path (a folder with all it holds, never following a link); 0, also
// when nothing is there, or the errno of the first failure. Allocates nothing.
int RemoveEntry(const std::string& path) noexcept;

#endif

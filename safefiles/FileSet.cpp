#include "safefiles/FileSet.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>
#include <utility>

#include "safefiles/CheckedNames.h"
#include "safefiles/CommitRecord.h"
#include "safefiles/DriverRun.h"
#include "safefiles/FolderEntries.h"
#include "safefiles/FormatNames.h"
#include "safefiles/HeldFile.h"
#include "safefiles/NameLock.h"
#include "safefiles/NameReading.h"
#include "safefiles/NameShapes.h"
#include "safefiles/PathIdentity.h"
#include "safefiles/TempFolder.h"

namespace fs = std::filesystem;

namespace safefiles {

namespace {

// Attempts at a free temporary name before giving up.
constexpr int kNameAttempts = 100;
// Numbers K of the names have at most 6 digits (RandomNamePart); PIDs of Linux at most 7.
constexpr size_t kLongestPid = 7;
constexpr size_t kLongestNumber = 6;

CommitTogether* g_together = nullptr;
std::function<bool(int)> g_stepHook;
std::function<bool(const std::string&, const std::string&)> g_callHook;
// The final names this process has put in place (absolute): an earlier file of one of them is
// the run's own, not the user's.
std::set<std::string> g_placedHere;

// Folders of a program's own scratch files (resolved): never flushed.
std::vector<std::string> g_scratchFolders;

bool InScratchFolder(const std::string& path)
{
    for (const std::string& folder : g_scratchFolders)
        if (path.compare(0, folder.size() + 1, folder + "/") == 0)
            return true;
    return false;
}

std::string FolderForCalls(const SplitName& split)
{
    return split.folder.empty() ? std::string(".") : split.folder;
}

// A temporary left for split's name by a run, by its file name.
bool IsTemporaryName(const std::string& entry, const std::string& final)
{
    return IsHiddenNameOf(Split(final).folder + entry, final, HiddenKind::Temporary);
}

// The hidden names of a folder that may be temporaries of any run, read once per folder: a
// folder of many files is listed once, not once per file written into it.
std::vector<std::string>& CandidatesIn(const std::string& folder)
{
    static std::map<std::string, std::vector<std::string>> listed;
    const auto found = listed.find(folder);
    if (found != listed.end())
        return found->second;
    std::vector<std::string> all;
    ListFolder(folder, all);
    std::vector<std::string> names;
    for (std::string& name : all)
        if (name[0] == '.' && name.find(".part-") != std::string::npos)
            names.push_back(std::move(name));
    return listed[folder] = std::move(names);
}

bool Exists(const std::string& path)
{
    struct stat info = {};
    return lstat(path.c_str(), &info) == 0;
}

// The hook's verdict on the next step; false (errno EIO) makes the step fail.
bool StepAllowed(int& step)
{
    if (!g_stepHook || g_stepHook(step++))
        return true;
    errno = EIO;
    return false;
}

void ReportPlacing(const std::string& final, int error)
{
    std::printf("cannot put %s in place: %s\n", final.c_str(), std::strerror(error));
}

// link() and rename(), failing (EPERM) where the test hook says so.
bool CallAllowed(const char* call, const std::string& path)
{
    if (!g_callHook || g_callHook(call, path))
        return true;
    errno = EPERM;
    return false;
}
int Link(const std::string& from, const std::string& to)
{
    return CallAllowed("link", to) ? link(from.c_str(), to.c_str()) : -1;
}
int Rename(const std::string& from, const std::string& to)
{
    return CallAllowed("rename", to) ? rename(from.c_str(), to.c_str()) : -1;
}
int Unlink(const std::string& path)
{
    return CallAllowed("unlink", path) ? unlink(path.c_str()) : -1;
}
bool FlushFolder(const std::string& folder)
{
    if (!CallAllowed("flush", folder))
        return false;
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool flushed = FlushToDisk(fd);
    const int error = errno;
    close(fd);
    errno = error;
    return flushed;
}

// Moves the earlier file at `from` to `to` without ever replacing a file at `to`: the name is
// only ours under the final name's lock, yet a name left by a killed run may be there.
int MoveAsideNoReplace(const std::string& from, const std::string& to)
{
    if (!CallAllowed("rename", to))
        return -1;
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return -1;
    if (Exists(to)) {  // the file system has no such rename: the lock keeps other runs away
        errno = EEXIST;
        return -1;
    }
    return rename(from.c_str(), to.c_str());
}

// The records of the folder (by file name), read whatever their state.
struct FoundRecord
{
    std::string path;
    CommitRecord record;
    bool reads = false;
};

bool IsRecordName(const std::string& entry)
{
    std::string final;
    return HiddenFinalName(entry, HiddenKind::Record, final);
}

// The hidden names of the folder, listed once for a commit's recovery.
std::vector<std::string> HiddenNamesIn(const std::string& folder)
{
    std::vector<std::string> all;
    ListFolder(folder, all);
    std::vector<std::string> names;
    for (std::string& name : all)
        if (name[0] == '.')
            names.push_back(std::move(name));
    return names;
}

std::vector<FoundRecord> RecordsIn(const std::string& folder, const std::vector<std::string>& names)
{
    std::vector<FoundRecord> records;
    for (const std::string& name : names) {
        if (!IsRecordName(name))
            continue;
        FoundRecord found;
        found.path = folder + "/" + name;
        found.reads = ReadRecord(found.path, found.record);
        records.push_back(found);
    }
    return records;
}

bool ListsAny(const CommitRecord& record, const std::set<std::string>& finals)
{
    for (const RecordedFile& file : record.files)
        if (finals.count(file.final) != 0)
            return true;
    return false;
}

// The final names of `finals` in the folder, by file name.
std::set<std::string> NamesIn(const std::string& folder, const std::set<std::string>& finals)
{
    std::set<std::string> names;
    for (const std::string& final : finals)
        if (FolderOf(final) == folder)
            names.insert(Split(final).name);
    return names;
}

// Clears the folder's empty or unreadable records of the names, recovers each stale set that
// lists one of the finals (once), and returns the marks the records name.
std::set<std::string> RecoverRecordedSets(const std::string& folder,
                                          const std::vector<std::string>& hidden,
                                          const std::set<std::string>& finals)
{
    const std::set<std::string> names = NamesIn(folder, finals);
    std::set<std::string> marks;
    for (const FoundRecord& found : RecordsIn(folder, hidden)) {
        std::string named;
        if (!found.reads) {
            if (HiddenFinalName(Split(found.path).name, HiddenKind::Record, named) &&
                names.count(named) != 0)
                RemoveStaleFile(found.path, true);
            continue;
        }
        marks.insert(found.record.placing);
        if (!ListsAny(found.record, finals))
            continue;
        const int held = TakeStaleFile(found.path);
        if (held >= 0)
            RecoverKilledSet(found.record, found.path, held);
    }
    return marks;
}

// Lone marks of the names go. A kept file, temporary or mark that no record lists is never put
// back or renamed: a user's copy may have the shape of a kept file.
void RemoveLoneMarks(const std::string& folder, const std::vector<std::string>& hidden,
                     const std::set<std::string>& finals, const std::set<std::string>& marks)
{
    for (const std::string& name : hidden) {
        const std::string path = folder + "/" + name;
        for (const std::string& final : finals)
            if (IsHiddenNameOf(path, final, HiddenKind::Mark) && marks.count(path) == 0)
                RemoveStaleFile(path, true);
    }
}

// Finishes or undoes the stale sets recorded beside the final names that list one of them and
// clears empty records and lone marks of the names. Called with the names' locks held.
void RecoverStaleSets(const std::set<std::string>& finals)
{
    std::set<std::string> folders;
    for (const std::string& final : finals)
        folders.insert(FolderOf(final));
    for (const std::string& folder : folders) {
        const std::vector<std::string> hidden = HiddenNamesIn(folder);
        RemoveLoneMarks(folder, hidden, finals, RecoverRecordedSets(folder, hidden, finals));
    }
}

// "<device>:<inode>" of the file at path, "" when there is none.
std::string DeviceAndInode(const std::string& path)
{
    struct stat info = {};
    if (lstat(path.c_str(), &info) != 0)
        return "";
    return std::to_string(static_cast<unsigned long long>(info.st_dev)) + ":" +
           std::to_string(static_cast<unsigned long long>(info.st_ino));
}

// The resolved name a set writes for finalName: where a link at it points, in the folder's
// one spelling.
std::string FinalPathOf(const std::string& finalName)
{
    return ReadName(finalName).leadsTo;
}

// The folder above the resolved path that holds the lock file of a run's temporary folder
// (safefiles/TempFolder.h), unless it is one of this process's own scratch folders; "" when
// none does.
std::string HeldFolderAbove(const std::string& resolved)
{
    std::string folder = resolved;
    while (true) {
        const size_t slash = folder.rfind('/');
        if (slash == std::string::npos || slash == 0)
            return "";
        folder.resize(slash);
        struct stat info = {};
        if (lstat((folder + "/" + kFolderLockName).c_str(), &info) == 0)
            return InScratchFolder(resolved) ? std::string() : folder;
    }
}

// Removes the temporaries of final that no process holds.
void RemoveStaleTemporaries(const std::string& final)
{
    std::vector<std::string>& candidates = CandidatesIn(FolderOf(final));
    for (size_t i = candidates.size(); i-- > 0;) {
        if (!IsTemporaryName(candidates[i], final))
            continue;
        const std::string path = FolderOf(final) + "/" + candidates[i];
        if (RemoveStaleFile(path, false) || !Exists(path))
            candidates.erase(candidates.begin() + static_cast<long>(i));
    }
}

// Why the name now leads elsewhere than where it led when the run checked its outputs
// (safefiles/CheckedNames.h); "" when it leads there or was not checked.
std::string WhyLeadsElsewhereThanChecked(const NameReading& now)
{
    const NameReading* checked = OutputAsChecked(now.given);
    if (checked == nullptr || checked->leadsTo == now.leadsTo)
        return "";
    return now.given + " now leads to " + now.leadsTo + ", not to " + checked->leadsTo +
           " as when the run was checked";
}

}  // namespace

std::string WhyNameTooLong(const std::string& finalName)
{
    const SplitName split = Split(finalName);
    long limit = pathconf(FolderForCalls(split).c_str(), _PC_NAME_MAX);
    if (limit <= 0)
        limit = NAME_MAX;
    // ".<stem>.part-P-K<ending>" and ".<name>.keep-P-K" both add 8 characters and the numbers.
    const size_t added = 8 + kLongestPid + kLongestNumber;
    if (split.name.size() + added > static_cast<size_t>(limit))
        return "the file name " + split.name + " has " + std::to_string(split.name.size()) +
               " characters; at most " + std::to_string(static_cast<size_t>(limit) - added) +
               " leave room for the temporary name it is written under";
    // The hidden names are used with the path as given and as resolved: the longer counts.
    const size_t resolved = FinalPathOf(finalName).size();
    const size_t longer = std::max(resolved, finalName.size()) - finalName.size();
    const size_t pathLimit = PATH_MAX - 1;
    if (finalName.size() + longer + added <= pathLimit)
        return "";
    const size_t room = pathLimit > longer + added ? pathLimit - longer - added : 0;
    return "the path of the file " + split.name + " has " + std::to_string(finalName.size()) +
           " characters; at most " + std::to_string(room) +
           " leave room for the temporary name it is written under within the " +
           std::to_string(pathLimit) + " characters of a path";
}

std::string WhyMachineryName(const std::string& finalName)
{
    // A link is written where it points: each name on the way counts, the last one most.
    const NameReading reading = ReadName(finalName);
    for (const std::string& name : reading.hops) {
        const std::string shape = MachineryShapeOf(name).what;
        if (shape.empty())
            continue;
        const std::string which = name == finalName
                                      ? finalName + " has"
                                      : finalName + " leads to " + name + ", which has";
        return which + " the shape of " + shape +
               ", a name kept for the writing of files; choose another name";
    }
    // A link into another run's temporary folder leads to a file that goes with that run (the
    // run's own programs name the files of its folder directly).
    const std::string held = reading.IsLink() ? HeldFolderAbove(reading.leadsTo) : std::string();
    if (held.empty() || HeldFolderAbove(PlaceOf(finalName)) == held)
        return "";
    return finalName + " leads to " + reading.leadsTo + ", which lies in the temporary folder " +
           held + " of a run and goes with it; choose another name";
}

std::string WhyLockFileBlocks(const std::string& finalName)
{
    return WhyLockFileUnusable(FinalPathOf(finalName), finalName);
}

void ClearStaleTemporaries(const std::string& finalName)
{
    const std::string final = FinalPathOf(finalName);
    RemoveStaleTemporaries(final);
    NameLocks locks;
    if (locks.Take({{final, finalName}}))
        RecoverStaleSets({final});
}

void SetScratchFolder(const std::string& folder)
{
    g_scratchFolders.push_back(ResolvedPath(folder).string());
}

FileSet::~FileSet()
{
    Abandon();
}

std::string FileSet::Add(const std::string& finalName)
{
    // Written there, it would be taken for another name's hidden file: removed with its lock,
    // or swept as stale.
    const std::string machinery = WhyMachineryName(finalName);
    if (!machinery.empty()) {
        std::printf("cannot open file %s for output: %s\n", finalName.c_str(), machinery.c_str());
        return std::string();
    }
    // A loop leads to no file; a name that leads elsewhere than when the run was checked is not
    // the output the run was asked for.
    const NameReading reading = ReadName(finalName);
    std::string moved = reading.why.empty() ? WhyNotResolved(reading) : reading.why;
    if (moved.empty())
        moved = WhyLeadsElsewhereThanChecked(reading);
    if (!moved.empty()) {
        std::fprintf(WhyNotResolved(reading).empty() ? stdout : stderr,
                     "cannot open file %s for output: %s\n", finalName.c_str(), moved.c_str());
        return std::string();
    }
    const std::string final = reading.leadsTo;
    struct stat info = {};
    if (stat(final.c_str(), &info) == 0 && (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode))) {
        Entry entry;  // a device (/dev/null) is written in place, never replaced by a file
        entry.temporary = entry.final = final;
        entry.shown = finalName;
        entry.direct = true;
        m_entries.push_back(entry);
        return final;
    }
    if (KindOf(final) == FileKind::Other) {
        std::printf("cannot open file %s for output: %s %s\n", finalName.c_str(), finalName.c_str(),
                    WhyNotWritableOutput(final).c_str());
        return std::string();
    }
    RemoveStaleTemporaries(final);
    m_entries.reserve(m_entries.size() + 1);
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::string temporary = HiddenName(final, HiddenKind::Temporary, RandomNamePart());
        Entry entry;
        entry.temporary = temporary;
        entry.final = final;
        entry.shown = finalName;
        entry.scratch = InScratchFolder(final);
        // Registered before the file exists, and everything it needs allocated: once it is
        // made nothing allocates, so memory running out cannot leave it behind.
        InterruptHold hold;
        entry.temporaryKey =
            RegisterForInterrupt(OnInterrupt::RemoveFile, temporary, "", finalName);
        entry.held = MakeHeldFile(temporary);
        if (entry.held >= 0) {
            m_entries.push_back(std::move(entry));
            return temporary;
        }
        const int error = errno;
        DropRegistration(entry.temporaryKey);
        errno = error;
        if (errno != EEXIST) {
            std::printf("cannot open file %s for output: %s\n", finalName.c_str(),
                        std::strerror(errno));
            return std::string();
        }
    }
    std::printf("cannot open file %s for output: no free temporary name beside it\n",
                finalName.c_str());
    return std::string();
}

int FileSet::Descriptor(const std::string& temporary) const
{
    for (const Entry& entry : m_entries)
        if (entry.temporary == temporary)
            return entry.held;
    return -1;
}

bool FileSet::FlushData(const std::string& temporary, int fd)
{
    for (Entry& entry : m_entries)
        if (entry.temporary == temporary) {
            if (entry.scratch)
                return true;
            entry.flushed = FlushToDisk(fd);
            return entry.flushed;
        }
    return FlushToDisk(fd);
}

void FileSet::Abandon()
{
    InterruptHold hold;
    for (Entry& entry : m_entries) {
        if (!entry.placed && !entry.direct)
            RemoveOwnTemporary(entry);
        if (entry.held >= 0)
            close(entry.held);
        DropRegistration(entry.temporaryKey);
    }
    m_entries.clear();
    RemoveRecords();
}

bool FileSet::Commit()
{
    if (g_together != nullptr && &g_together->m_files != this) {
        // Room first, then the entries moved (which allocates nothing): memory running out
        // leaves both sets as they were, each removing its own temporaries. A copy failing half
        // way would lose the names of the files the outer set held already.
        FileSet& together = g_together->m_files;
        together.m_entries.reserve(together.m_entries.size() + m_entries.size());
        for (Entry& entry : m_entries)
            together.m_entries.push_back(std::move(entry));
        m_entries.clear();
        return true;
    }
    const bool done = PutInPlace();
    m_entries.clear();
    return done;
}

bool FileSet::PutInPlace()
{
    // What was written in place stays where it is.
    for (size_t i = m_entries.size(); i-- > 0;)
        if (m_entries[i].direct)
            m_entries.erase(m_entries.begin() + static_cast<long>(i));
    if (m_entries.empty())
        return true;
    NameLocks locks;
    std::map<std::string, std::string> names;
    for (const Entry& entry : m_entries)
        names.emplace(entry.final, entry.shown);
    if (!locks.Take(names)) {
        const int error = errno;
        const std::string why = WhyLockFileUnusable(locks.Refused(), names[locks.Refused()]);
        if (why.empty())
            ReportPlacing(names[locks.Refused()], error);
        else
            std::printf("cannot put %s in place: %s\n", names[locks.Refused()].c_str(),
                        why.c_str());
        PutEarlierFilesBack();
        return false;
    }
    std::set<std::string> finals;
    for (const auto& name : names)
        finals.insert(name.first);
    RecoverStaleSets(finals);
    if (!NamesLeadWhereChecked() || !MarkWritesOutsideDriverRuns()) {
        PutEarlierFilesBack();
        return false;
    }
    const std::vector<std::string> folders = Folders(false);
    bool committed = false;
    try {
        int step = 0;
        if (!WriteRecords() || !KeepEarlierFiles(step) || !PlaceNewFiles(step)) {
            PutEarlierFilesBack();
            return false;
        }
        StepAllowed(step);  // the last point before the set is complete: every new file is in place
        if (!PassCommitPoint(committed)) {
            PutEarlierFilesBack();
            return false;
        }
        Complete(step, folders);
    } catch (...) {
        // An exception (out of memory) leaves no mixed set before it goes on to the program's
        // top: before the commit point the earlier files return, after it the kept ones go.
        // Neither allocates; the records go with the set.
        if (committed) {
            RemoveKeptFiles();
            RemoveRecords();
        } else {
            PutEarlierFilesBack();
            m_entries.clear();
        }
        throw;
    }
    return true;
}

// Under the names' locks, before anything is put in place: a new file at a name a driver runs
// its modules on, written by no module of that driver's, is marked so that the driver's clean-up
// leaves it (safefiles/DriverRun.h). Otherwise the line naming the file; nothing is put in place.
bool FileSet::MarkWritesOutsideDriverRuns() const
{
    for (const Entry& entry : m_entries) {
        struct stat info = {};
        if (fstat(entry.held, &info) != 0 ||
            !MarkIfOutsideDriverRun(entry.final, info.st_dev, info.st_ino)) {
            std::printf(
                "cannot put %s in place: runvane runs its modules on it, and the mark "
                "that keeps this file from its clean-up could not be made: %s\n",
                entry.shown.c_str(), std::strerror(errno));
            return false;
        }
    }
    return true;
}

// Under the names' locks, before anything is kept aside: every final name is read again and
// must lead where the set writes it and where it led when the run was checked, not to a file
// the run reads nor to a name of the machinery's, and a header this set writes with one of its
// images must serve no other existing image (a run writing the other image has put it in place
// since the check). Otherwise the line naming it; nothing is put in place.
bool FileSet::NamesLeadWhereChecked() const
{
    std::vector<std::string> finals;
    for (const Entry& entry : m_entries)
        finals.push_back(entry.final);
    for (const Entry& entry : m_entries) {
        const std::string why = WhyNameMovedSinceCheck(entry, finals);
        if (!why.empty()) {
            // A name that could not be followed again is an error of the run, not a name moved.
            std::fprintf(WhyNotResolved(ReadName(entry.shown)).empty() ? stdout : stderr,
                         "cannot put %s in place: %s; nothing was put in place\n",
                         entry.shown.c_str(), why.c_str());
            return false;
        }
    }
    return true;
}

std::string FileSet::WhyNameMovedSinceCheck(const Entry& entry,
                                            const std::vector<std::string>& finals)
{
    const NameReading now = ReadName(entry.shown);
    if (!now.why.empty())
        return now.why;
    const std::string unresolved = WhyNotResolved(now);
    if (!unresolved.empty())
        return unresolved;
    const NameReading* input = InputAt(now.leadsTo);
    if (input != nullptr)
        return entry.shown + " now leads to " + now.leadsTo + ", the file of the input " +
               input->given + " this run reads";
    const std::string machinery = WhyMachineryName(entry.shown);
    if (!machinery.empty())
        return machinery;
    const std::string checked = WhyLeadsElsewhereThanChecked(now);
    if (!checked.empty())
        return checked;
    if (now.leadsTo != entry.final)
        return entry.shown + " now leads to " + now.leadsTo + ", not to " + entry.final +
               " where its file was written";
    bool writesAnImage = false;
    for (const std::string& image : ImagesOfHeader(entry.final))
        writesAnImage =
            writesAnImage || std::find(finals.begin(), finals.end(), image) != finals.end();
    return writesAnImage ? WhyHeaderBelongsToAnotherImage(entry.final, finals) : std::string();
}

std::vector<std::string> FileSet::Folders(bool withScratch) const
{
    std::set<std::string> folders;
    for (const Entry& entry : m_entries)
        if (withScratch || !entry.scratch)
            folders.insert(FolderOf(entry.final));
    return std::vector<std::string>(folders.begin(), folders.end());
}

bool FileSet::FlushFolders(const std::vector<std::string>& folders)
{
    for (const std::string& folder : folders)
        if (!FlushFolder(folder)) {
            std::printf("cannot put %s in place: the folder %s could not be flushed: %s\n",
                        m_entries.front().shown.c_str(), folder.c_str(), std::strerror(errno));
            return false;
        }
    return true;
}

// Flushes every temporary not flushed yet, then makes the placing mark and the record of each
// folder (flushed, with their folders); the kept names are chosen here so that the records can
// name them.
bool FileSet::WriteRecords()
{
    CommitRecord record;
    std::map<std::string, const Entry*> firstInFolder;
    for (Entry& entry : m_entries) {
        if (!entry.scratch && !entry.flushed && !FlushToDisk(entry.held)) {
            ReportPlacing(entry.shown, errno);
            return false;
        }
        if (Exists(entry.final))
            entry.kept = FreeKeptName(entry.final);
        record.files.push_back({entry.final, entry.kept, entry.temporary, IdentityOf(entry.held)});
        firstInFolder.emplace(FolderOf(entry.final), &entry);
    }
    // Room for every record is made first: once a file is made, keeping it allocates nothing.
    m_records.held.reserve(firstInFolder.size() + 1);
    m_records.keys.reserve(firstInFolder.size() + 1);
    m_records.paths.reserve(firstInFolder.size());
    InterruptHold hold;
    Registration key = 0;
    std::string placing;
    const int placingHeld = MakeHeldHiddenFile(m_entries.front().final, HiddenKind::Mark, placing,
                                               OnInterrupt::RemoveWhenPutBack, key);
    if (placingHeld < 0) {
        ReportPlacing(m_entries.front().shown, errno);
        return false;
    }
    m_records.placing.swap(placing);
    m_records.held.push_back(placingHeld);
    m_records.keys.push_back(key);
    record.placing = m_records.placing;
    for (const auto& [folder, entry] : firstInFolder) {
        std::string path;
        const int held = MakeHeldHiddenFile(entry->final, HiddenKind::Record, path,
                                            OnInterrupt::RemoveWhenPutBack, key);
        if (held < 0) {
            ReportPlacing(entry->shown, errno);
            return false;
        }
        m_records.paths.push_back(std::move(path));
        m_records.held.push_back(held);
        m_records.keys.push_back(key);
        record.records.push_back(m_records.paths.back());
    }
    const std::string bytes = EncodeRecord(record);
    for (size_t i = 0; i < m_records.paths.size(); ++i) {
        const int held = m_records.held[i + 1];
        if (write(held, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
            (!InScratchFolder(m_records.paths[i]) && !FlushToDisk(held))) {
            ReportPlacing(m_entries.front().shown, errno != 0 ? errno : EIO);
            return false;
        }
    }
    return FlushFolders(Folders(false));
}

// A name for final's earlier file that nothing holds: the name is only made under the final
// name's lock, but a killed run (of the same process number) may have left it.
std::string FileSet::FreeKeptName(const std::string& final)
{
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::string kept = HiddenName(final, HiddenKind::Kept, RandomNamePart());
        if (!Exists(kept))
            return kept;
    }
    return HiddenName(final, HiddenKind::Kept, RandomNamePart());
}

bool FileSet::KeepEarlierFiles(int& step)
{
    for (Entry& entry : m_entries) {
        if (entry.kept.empty())
            continue;
        if (!StepAllowed(step)) {
            ReportPlacing(entry.shown, errno);
            return false;
        }
        struct stat earlier = {};
        if (lstat(entry.final.c_str(), &earlier) != 0) {
            entry.kept.clear();  // gone meanwhile: nothing to keep
            continue;
        }
        if (S_ISDIR(earlier.st_mode)) {
            ReportPlacing(entry.shown, EISDIR);
            return false;
        }
        entry.earlierMode = earlier.st_mode & 07777;
        InterruptHold hold;  // the second name and its registration appear together
        // Interrupted from now on, the earlier file is put back: the final name is named once, as
        // the earlier file put back or, when this run wrote it, as the unfinished new one
        // removed. Registered first, so that nothing allocates once the file is aside.
        const bool own = g_placedHere.count(entry.final) != 0;
        entry.keptKey =
            RegisterForInterrupt(own ? OnInterrupt::PutBackOwnFile : OnInterrupt::PutBackFile,
                                 entry.kept, entry.final, entry.shown);
        if (Link(entry.final, entry.kept) != 0 &&
            (errno == EEXIST || MoveAsideNoReplace(entry.final, entry.kept) != 0)) {
            const int error = errno;
            DropRegistration(entry.keptKey);
            entry.keptKey = 0;
            ReportPlacing(entry.shown, error);
            entry.kept.clear();
            return false;
        }
        if (!own)
            ChangeRegistration(entry.temporaryKey, OnInterrupt::RemoveQuietly, entry.temporary);
    }
    return true;
}

bool FileSet::PlaceNewFiles(int& step)
{
    for (Entry& entry : m_entries) {
        if (!StepAllowed(step)) {
            ReportPlacing(entry.shown, errno);
            return false;
        }
        if (entry.keptKey != 0 &&
            (!CallAllowed("fchmod", entry.final) ||
             fchmod(entry.held, static_cast<mode_t>(entry.earlierMode)) != 0)) {
            std::printf(
                "cannot put %s in place: the earlier file's permissions could not be "
                "given to it: %s\n",
                entry.shown.c_str(), std::strerror(errno));
            return false;
        }
        InterruptHold hold;
        if (!RenameHeld(entry))
            return false;
        entry.placed = true;
        // Interrupted from now on, the new file goes; where an earlier file was kept, putting
        // it back replaces the new one.
        if (entry.keptKey == 0)
            ChangeRegistration(entry.temporaryKey, OnInterrupt::RemoveFile, entry.final, "",
                               entry.shown);
        else
            DropRegistration(entry.temporaryKey);
    }
    return FlushFolders(Folders(false));
}

// Renames the temporary to the final name only while the name still leads to the held file,
// and checks that the final name leads to it afterwards (device and inode, never through a
// link): a file or link put in the temporary's place by another process never stands as an
// output. When the check after the rename fails, the file renamed goes back to the temporary's
// name (it is not this run's to remove) and the set is put back. False after the message.
bool FileSet::RenameHeld(Entry& entry)
{
    if (!CallAllowed("rename", entry.final)) {
        ReportPlacing(entry.shown, errno);
        return false;
    }
    if (!StillNamedBy(entry.held, entry.temporary)) {
        ForgetReplacedTemporary(entry);
        return false;
    }
    if (rename(entry.temporary.c_str(), entry.final.c_str()) != 0) {
        ReportPlacing(entry.shown, errno);
        return false;
    }
    if (CallAllowed("renamed", entry.final) && StillNamedBy(entry.held, entry.final))
        return true;
    renameat2(AT_FDCWD, entry.final.c_str(), AT_FDCWD, entry.temporary.c_str(), RENAME_NOREPLACE);
    ForgetReplacedTemporary(entry);
    return false;
}

// The file now at the temporary's name is another process's: a signal no longer removes it.
// Then the line naming the file.
void FileSet::ForgetReplacedTemporary(Entry& entry)
{
    DropRegistration(entry.temporaryKey);
    entry.temporaryKey = 0;
    std::printf(
        "cannot put %s in place: its temporary %s was replaced by another file while it was "
        "written\n",
        entry.shown.c_str(), entry.temporary.c_str());
}

// Registers each new file to be named as in place by a signal, and notes its final name as
// placed by this process, before the placing mark goes: until the commit point the
// registrations that put the earlier file back or remove the new one name the same file, so
// the handler does not name it as in place. The keys, in the order of the entries.
std::vector<Registration> FileSet::RegisterNewFilesInPlace()
{
    std::vector<Registration> keys;
    keys.reserve(m_entries.size());
    try {
        for (const Entry& entry : m_entries)
            keys.push_back(RegisterForInterrupt(OnInterrupt::ReportInPlace, entry.final, "",
                                                entry.shown, DeviceAndInode(entry.final)));
    } catch (...) {
        for (Registration key : keys)
            DropRegistration(key);
        throw;
    }
    return keys;
}

// The commit point: the placing mark goes (flushed afterwards with the clean-up), and
// `committed` is set. From here on the set is the new one: a signal no longer puts earlier
// files back, its line names the new files in place, and so does the program's line whatever
// fails next (memory running out included): nothing allocates from the mark's removal on.
bool FileSet::PassCommitPoint(bool& committed)
{
    const std::vector<Registration> inPlace = RegisterNewFilesInPlace();
    // The names noted now (not those this process had placed before) and the registrations go
    // again when the commit point is not passed. Allocates nothing.
    std::vector<std::set<std::string>::iterator> placedNow;
    const auto undo = [&placedNow, &inPlace] {
        for (const auto& placed : placedNow)
            g_placedHere.erase(placed);
        for (Registration key : inPlace)
            DropRegistration(key);
    };
    try {
        placedNow.reserve(m_entries.size());
        for (const Entry& entry : m_entries) {
            const auto placed = g_placedHere.insert(entry.final);
            if (placed.second)
                placedNow.push_back(placed.first);
        }
    } catch (...) {
        undo();
        throw;
    }
    InterruptHold hold;
    if (Unlink(m_records.placing) != 0) {
        const int error = errno;
        undo();
        ReportPlacing(m_entries.front().shown, error);
        return false;
    }
    committed = true;
    NoteFilesWritten();
    if (m_ofTogether)
        NoteOutputsInPlace();
    m_records.placing.clear();
    for (size_t i = 0; i < m_entries.size(); ++i) {
        Entry& entry = m_entries[i];
        if (entry.keptKey != 0)
            ChangeRegistrationAction(entry.keptKey, OnInterrupt::RemoveQuietly);
        DropRegistration(entry.temporaryKey);
        entry.temporaryKey = inPlace[i];  // until the clean-up is done
    }
    return true;
}

// Every new file is in place: the kept files and the records go, then the folders (listed
// before the commit point: nothing here allocates) are flushed so that the success survives a
// power cut. What cannot be removed or flushed is named.
void FileSet::Complete(int& step, const std::vector<std::string>& folders)
{
    for (Entry& entry : m_entries) {
        StepAllowed(step);
        InterruptHold hold;
        if (entry.keptKey != 0 && Unlink(entry.kept) != 0)
            std::printf(
                "%s is in place, but its earlier file could not be removed (%s): it is "
                "left as %s\n",
                entry.shown.c_str(), std::strerror(errno), entry.kept.c_str());
        DropRegistration(entry.keptKey);
        entry.keptKey = 0;
        if (entry.held >= 0)
            close(entry.held);
        entry.held = -1;
    }
    StepAllowed(step);
    RemoveRecords();
    StepAllowed(step);
    for (const std::string& folder : folders)
        if (!FlushFolder(folder))
            std::printf(
                "the new files are in place, but the folder %s could not be flushed to "
                "the disk (%s): after a power cut it may hold its earlier files\n",
                folder.c_str(), std::strerror(errno));
    InterruptHold hold;
    for (Entry& entry : m_entries)
        DropRegistration(entry.temporaryKey);
}

void FileSet::RemoveKeptFiles()
{
    InterruptHold hold;
    for (Entry& entry : m_entries)
        if (entry.keptKey != 0) {
            unlink(entry.kept.c_str());
            DropRegistration(entry.keptKey);
            entry.keptKey = 0;
        }
}

void FileSet::PutEarlierFilesBack()
{
    InterruptHold hold;
    bool allBack = true;
    for (Entry& entry : m_entries) {
        if (!entry.placed)
            RemoveOwnTemporary(entry);
        else if (entry.keptKey == 0)
            unlink(entry.final.c_str());
        if (entry.keptKey != 0) {
            if (SameInode(entry.kept, entry.final, Links::NotFollowed) ||
                Rename(entry.kept, entry.final) == 0) {
                unlink(entry.kept.c_str());  // a second link to the file in place
            } else {
                allBack = false;
                std::printf("the earlier %s could not be put back (%s): it is kept as %s\n",
                            entry.shown.c_str(), std::strerror(errno), entry.kept.c_str());
            }
            DropRegistration(entry.keptKey);
        }
        DropRegistration(entry.temporaryKey);
        if (entry.held >= 0)
            close(entry.held);
        entry.held = -1;
    }
    if (allBack) {
        RemoveRecords();
    } else {
        // The records stay for the next run into these names, which puts the earlier files
        // back once this process (and its locks) is gone.
        for (int held : m_records.held)
            close(held);
        for (Registration key : m_records.keys)
            DropRegistration(key);
        m_records = Records();
    }
}

// The temporary goes only while its name leads to the held file: a file another process put
// in its place is not this run's. Allocates nothing.
void FileSet::RemoveOwnTemporary(const Entry& entry)
{
    if (entry.held < 0 || StillNamedBy(entry.held, entry.temporary))
        unlink(entry.temporary.c_str());
}

void FileSet::RemoveRecords()
{
    InterruptHold hold;
    if (!m_records.placing.empty())
        unlink(m_records.placing.c_str());
    for (const std::string& path : m_records.paths)
        if (Unlink(path) != 0 && errno != ENOENT)
            std::printf(
                "the record %s could not be removed (%s): the next run into its names "
                "removes it\n",
                path.c_str(), std::strerror(errno));
    for (int held : m_records.held)
        close(held);
    for (Registration key : m_records.keys)
        DropRegistration(key);
    m_records = Records();
}

CommitTogether::CommitTogether() : m_outer(g_together)
{
    g_together = this;
}

CommitTogether::~CommitTogether()
{
    if (g_together == this)
        g_together = m_outer;
}

bool CommitTogether::Commit()
{
    if (g_together == this)
        g_together = m_outer;
    m_files.m_ofTogether = g_together == nullptr;
    return m_files.Commit();
}

bool PlacedByThisProcess(const std::string& finalName)
{
    return g_placedHere.count(FinalPathOf(finalName)) != 0;
}

namespace testing {
void SetCommitStepHook(std::function<bool(int step)> hook)
{
    g_stepHook = std::move(hook);
}

void SetFileCallHook(std::function<bool(const std::string& call, const std::string& path)> hook)
{
    g_callHook = std::move(hook);
}
}  // namespace testing

}  // namespace safefiles

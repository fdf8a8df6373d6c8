#include "safefiles/FileSet.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>

#include "safefiles/CommitRecord.h"
#include "safefiles/HeldFile.h"
#include "safefiles/PathIdentity.h"

namespace fs = std::filesystem;

namespace safefiles {

namespace {

// Attempts at a free temporary name before giving up.
constexpr int kNameAttempts = 100;
// Numbers K of the names stay below this (6 digits); PIDs of Linux have at most 7 digits.
constexpr unsigned kNumberLimit = 1000000;
constexpr size_t kLongestPid = 7;
constexpr size_t kLongestNumber = 6;

CommitTogether* g_together = nullptr;
std::function<bool(int)> g_stepHook;
std::function<bool(const std::string&, const std::string&)> g_callHook;
// The final names this process has put in place (absolute): an earlier file of one of them is
// the run's own, not the user's.
std::set<std::string> g_placedHere;

// The next K: numbers go on across sets, so files of one process never compete for a name.
unsigned NextNumber()
{
    static unsigned next = 0;
    const unsigned number = next;
    next = (next + 1) % kNumberLimit;
    return number;
}

struct SplitName
{
    std::string folder;  // with its trailing '/', "" for a bare name
    std::string name;
    std::string stem;
    std::string ending;  // from the last '.', "" when the name has none after its first character
};

SplitName Split(const std::string& path)
{
    SplitName split;
    const size_t slash = path.rfind('/');
    const size_t nameAt = slash == std::string::npos ? 0 : slash + 1;
    split.folder = path.substr(0, nameAt);
    split.name = path.substr(nameAt);
    const size_t dot = split.name.rfind('.');
    const bool hasEnding = dot != std::string::npos && dot > 0;
    split.stem = hasEnding ? split.name.substr(0, dot) : split.name;
    split.ending = hasEnding ? split.name.substr(dot) : std::string();
    return split;
}

std::string PidText()
{
    return std::to_string(static_cast<long>(getpid()));
}

std::string TemporaryPrefix(const SplitName& split)
{
    return "." + split.stem + ".part-";
}

std::string KeptPrefix(const SplitName& split)
{
    return "." + split.name + ".keep-";
}

std::string TemporaryName(const SplitName& split, unsigned number)
{
    return split.folder + TemporaryPrefix(split) + PidText() + "-" + std::to_string(number) +
           split.ending;
}

std::string KeptName(const SplitName& split, unsigned number)
{
    return split.folder + KeptPrefix(split) + PidText() + "-" + std::to_string(number);
}

// The record of a set in a folder, and the set's "placing" mark, named after one of its files.
const char kRecordInfix[] = ".rec-";
const char kPlacingInfix[] = ".set-";
std::string SetFileName(const SplitName& split, const char* infix, unsigned number)
{
    return split.folder + "." + split.name + infix + PidText() + "-" + std::to_string(number);
}

std::string Absolute(const std::string& path)
{
    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec);
    return (ec ? fs::path(path) : absolute).lexically_normal().string();
}

std::string FolderForCalls(const SplitName& split)
{
    return split.folder.empty() ? std::string(".") : split.folder;
}

// Digits, '-', digits at `at` of text; the PID in pid and the position after them in end.
bool ReadPidAndNumber(const std::string& text, size_t at, long& pid, size_t& end)
{
    size_t i = at;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9')
        ++i;
    if (i == at || i - at > 9 || i >= text.size() || text[i] != '-')
        return false;
    pid = std::stol(text.substr(at, i - at));
    size_t j = i + 1;
    while (j < text.size() && text[j] >= '0' && text[j] <= '9')
        ++j;
    if (j == i + 1)
        return false;
    end = j;
    return true;
}

// A file of name `entry` in the folder is, by its name, one that a run leaves for split's
// name: kind 't' for a temporary, 'k' for a kept earlier file.
char LeftKind(const std::string& entry, const SplitName& split)
{
    const std::string prefixes[2] = {TemporaryPrefix(split), KeptPrefix(split)};
    for (int kind = 0; kind < 2; ++kind) {
        const std::string& prefix = prefixes[kind];
        if (entry.compare(0, prefix.size(), prefix) != 0)
            continue;
        long pid = 0;
        size_t end = 0;
        if (!ReadPidAndNumber(entry, prefix.size(), pid, end))
            continue;
        const std::string rest = entry.substr(end);
        if (kind == 0 && rest == split.ending)
            return 't';
        if (kind == 1 && rest.empty())
            return 'k';
    }
    return 0;
}

bool IsRecordName(const std::string& entry)
{
    return entry.find(kRecordInfix) != std::string::npos;
}

// The hidden names of a folder that may be temporaries or kept files of any run, read once per
// folder: a folder of many files is listed once, not once per file written into it.
std::vector<std::string>& CandidatesIn(const std::string& folder)
{
    static std::map<std::string, std::vector<std::string>> listed;
    const auto found = listed.find(folder);
    if (found != listed.end())
        return found->second;
    std::vector<std::string>& names = listed[folder];
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name[0] == '.' && (name.find(".part-") != std::string::npos ||
                               name.find(".keep-") != std::string::npos || IsRecordName(name)))
            names.push_back(name);
    }
    return names;
}

bool Exists(const std::string& path)
{
    struct stat info = {};
    return lstat(path.c_str(), &info) == 0;
}

// A device, FIFO or socket (links followed): written in place, never replaced by a file.
bool IsDeviceLike(const std::string& path)
{
    struct stat info = {};
    return stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode);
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

// The records of the folder (by file name), read whatever their state.
std::vector<std::pair<std::string, CommitRecord>> RecordsIn(const std::string& folderPrefix,
                                                            const std::vector<std::string>& names)
{
    std::vector<std::pair<std::string, CommitRecord>> records;
    for (const std::string& name : names) {
        CommitRecord record;
        if (IsRecordName(name) && ReadRecord(folderPrefix + name, record))
            records.emplace_back(Absolute(folderPrefix + name), record);
    }
    return records;
}

bool Lists(const CommitRecord& record, const std::string& absoluteFinal, bool asKept)
{
    for (const RecordedFile& file : record.files)
        if ((asKept ? file.kept : file.final) == absoluteFinal)
            return true;
    return false;
}

// Finishes or undoes the stale sets recorded in the folder that hold `final`.
void RecoverStaleSets(const SplitName& split, const std::string& final,
                      std::vector<std::string>& candidates)
{
    const std::string absolute = Absolute(final);
    for (const auto& [path, record] : RecordsIn(split.folder, candidates)) {
        if (!Lists(record, absolute, false))
            continue;
        const int held = TakeStaleFile(path);
        if (held >= 0)
            RecoverKilledSet(record, path, held);
    }
    for (size_t i = candidates.size(); i-- > 0;)
        if (IsRecordName(candidates[i]) && !Exists(split.folder + candidates[i]))
            candidates.erase(candidates.begin() + static_cast<long>(i));
}

// A kept file that no record names (left by a run before records): it goes where it is the
// file in place and returns where the final name is missing; otherwise it stays, named.
void RecoverUnrecordedKeptFile(const std::string& kept, const std::string& final)
{
    if (SameInode(kept, final, Links::NotFollowed)) {
        unlink(kept.c_str());
        return;
    }
    if (!Exists(final) && rename(kept.c_str(), final.c_str()) == 0)
        return;
    std::printf(
        "the earlier %s of an interrupted run is kept as %s: a file written since is in "
        "its place and stays\n",
        final.c_str(), kept.c_str());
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
    if (split.name.size() + added <= static_cast<size_t>(limit))
        return "";
    return "the file name " + split.name + " has " + std::to_string(split.name.size()) +
           " characters; at most " + std::to_string(static_cast<size_t>(limit) - added) +
           " leave room for the temporary name it is written under";
}

void ClearStaleTemporaries(const std::string& finalName)
{
    const std::string final = WrittenPath(finalName);
    const SplitName split = Split(final);
    std::vector<std::string>& candidates = CandidatesIn(FolderForCalls(split));
    RecoverStaleSets(split, final, candidates);
    const auto records = RecordsIn(split.folder, candidates);
    for (size_t i = candidates.size(); i-- > 0;) {
        const char kind = LeftKind(candidates[i], split);
        const std::string path = split.folder + candidates[i];
        bool gone = !Exists(path);
        if (kind == 't' && !gone) {
            const int held = TakeStaleFile(path);
            if (held >= 0) {
                gone = unlink(path.c_str()) == 0;
                close(held);
            }
        }
        bool recorded = false;
        for (const auto& entry : records)
            recorded = recorded || Lists(entry.second, Absolute(path), true);
        if (kind == 'k' && !gone && !recorded) {
            RecoverUnrecordedKeptFile(path, final);
            gone = !Exists(path);
        }
        if (kind != 0 && gone)
            candidates.erase(candidates.begin() + static_cast<long>(i));
    }
}

FileSet::~FileSet()
{
    Abandon();
}

std::string FileSet::Add(const std::string& finalName)
{
    const std::string final = WrittenPath(finalName);
    if (IsDeviceLike(final)) {
        Entry entry;
        entry.temporary = entry.final = final;
        entry.shown = finalName;
        entry.direct = true;
        m_entries.push_back(entry);
        return final;
    }
    ClearStaleTemporaries(final);
    const SplitName split = Split(final);
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::string temporary = TemporaryName(split, NextNumber());
        InterruptHold hold;  // the file and its registration appear together
        const int held = MakeHeldFile(temporary);
        if (held >= 0) {
            Entry entry;
            entry.temporary = temporary;
            entry.final = final;
            entry.shown = finalName;
            entry.held = held;
            entry.temporaryKey =
                RegisterForInterrupt(OnInterrupt::RemoveFile, temporary, "", finalName);
            m_entries.push_back(entry);
            return temporary;
        }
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

void FileSet::Abandon()
{
    InterruptHold hold;
    for (Entry& entry : m_entries) {
        if (!entry.placed && !entry.direct)
            unlink(entry.temporary.c_str());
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
        FileSet& together = g_together->m_files;
        together.m_entries.insert(together.m_entries.end(), m_entries.begin(), m_entries.end());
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
    int step = 0;
    if (!WriteRecords() || !KeepEarlierFiles(step) || !PlaceNewFiles(step)) {
        PutEarlierFilesBack();
        return false;
    }
    StepAllowed(step);  // the last point where a test interrupts: every new file is in place
    Complete();
    NoteFilesWritten();
    return true;
}

// Flushes every temporary, then writes (and flushes) the record of each folder and the
// "placing" mark; the kept names are chosen here so that the records can name them.
bool FileSet::WriteRecords()
{
    CommitRecord record;
    std::vector<std::string> folders;
    for (Entry& entry : m_entries) {
        if (!FlushToDisk(entry.held)) {
            ReportPlacing(entry.shown, errno);
            return false;
        }
        const SplitName split = Split(entry.final);
        if (Exists(entry.final))
            entry.kept = KeptName(split, NextNumber());
        record.files.push_back({Absolute(entry.final),
                                entry.kept.empty() ? "" : Absolute(entry.kept),
                                Absolute(entry.temporary), IdentityOf(entry.held)});
        bool known = false;
        for (const std::string& folder : folders)
            known = known || folder == split.folder;
        if (!known) {
            folders.push_back(split.folder);
            m_records.paths.push_back(SetFileName(split, kRecordInfix, NextNumber()));
        }
    }
    m_records.placing = SetFileName(Split(m_entries.front().final), kPlacingInfix, NextNumber());
    record.placing = Absolute(m_records.placing);
    for (const std::string& path : m_records.paths)
        record.records.push_back(Absolute(path));
    const std::string bytes = EncodeRecord(record);
    InterruptHold hold;
    for (const std::string& path : m_records.paths) {
        const int held = MakeHeldFile(path);
        if (held < 0 ||
            write(held, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
            !FlushToDisk(held)) {
            const int error = errno;
            if (held >= 0) {
                unlink(path.c_str());
                close(held);
            }
            m_records.paths.resize(m_records.held.size());
            ReportPlacing(m_entries.front().shown, error);
            return false;
        }
        m_records.held.push_back(held);
        m_records.keys.push_back(RegisterForInterrupt(OnInterrupt::RemoveWhenPutBack, path));
    }
    const int placing = MakeHeldFile(m_records.placing);
    if (placing < 0) {
        ReportPlacing(m_entries.front().shown, errno);
        m_records.placing.clear();
        return false;
    }
    close(placing);
    m_records.keys.push_back(
        RegisterForInterrupt(OnInterrupt::RemoveWhenPutBack, m_records.placing));
    FlushFolderOf(m_records.placing);
    return true;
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
        if (Link(entry.final, entry.kept) != 0 && Rename(entry.final, entry.kept) != 0) {
            ReportPlacing(entry.shown, errno);
            entry.kept.clear();
            return false;
        }
        // Interrupted now, the earlier file is put back: the final name is named once, as the
        // earlier file put back or, when this run wrote it, as the unfinished new one removed.
        const bool own = g_placedHere.count(Absolute(entry.final)) != 0;
        entry.keptKey =
            RegisterForInterrupt(own ? OnInterrupt::PutBackOwnFile : OnInterrupt::PutBackFile,
                                 entry.kept, entry.final, entry.shown);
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
        if (entry.keptKey != 0)
            fchmod(entry.held, static_cast<mode_t>(entry.earlierMode));
        InterruptHold hold;
        if (Rename(entry.temporary, entry.final) != 0) {
            ReportPlacing(entry.shown, errno);
            return false;
        }
        entry.placed = true;
        // Interrupted from now on, the new file goes; where an earlier file was kept, putting
        // it back replaces the new one.
        if (entry.keptKey == 0)
            ChangeRegistration(entry.temporaryKey, OnInterrupt::RemoveFile, entry.final, "",
                               entry.shown);
        else
            DropRegistration(entry.temporaryKey);
    }
    for (const Entry& entry : m_entries)
        FlushFolderOf(entry.final);
    return true;
}

// Every new file is in place: the mark goes (the set is complete), then the kept files and
// the records.
void FileSet::Complete()
{
    InterruptHold hold;
    unlink(m_records.placing.c_str());
    m_records.placing.clear();
    for (Entry& entry : m_entries) {
        g_placedHere.insert(Absolute(entry.final));
        if (entry.keptKey != 0) {
            unlink(entry.kept.c_str());
            DropRegistration(entry.keptKey);
        }
        DropRegistration(entry.temporaryKey);
        if (entry.held >= 0)
            close(entry.held);
    }
    RemoveRecords();
}

void FileSet::PutEarlierFilesBack()
{
    InterruptHold hold;
    bool allBack = true;
    for (Entry& entry : m_entries) {
        if (!entry.placed)
            unlink(entry.temporary.c_str());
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

void FileSet::RemoveRecords()
{
    InterruptHold hold;
    if (!m_records.placing.empty())
        unlink(m_records.placing.c_str());
    for (const std::string& path : m_records.paths)
        unlink(path.c_str());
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
    return m_files.Commit();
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

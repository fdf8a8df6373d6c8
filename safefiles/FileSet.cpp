#include "safefiles/FileSet.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <system_error>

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

bool ProcessLives(long pid)
{
    return pid > 0 && (kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

// A file of name `entry` in the folder was left for split's name by a dead process: kind 't'
// for a temporary, 'k' for a kept earlier file.
char StaleKind(const std::string& entry, const SplitName& split)
{
    const std::string prefixes[2] = {TemporaryPrefix(split), KeptPrefix(split)};
    for (int kind = 0; kind < 2; ++kind) {
        const std::string& prefix = prefixes[kind];
        if (entry.compare(0, prefix.size(), prefix) != 0)
            continue;
        long pid = 0;
        size_t end = 0;
        if (!ReadPidAndNumber(entry, prefix.size(), pid, end) || ProcessLives(pid))
            continue;
        const std::string rest = entry.substr(end);
        if (kind == 0 && rest == split.ending)
            return 't';
        if (kind == 1 && rest.empty())
            return 'k';
    }
    return 0;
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
        if (name[0] == '.' &&
            (name.find(".part-") != std::string::npos || name.find(".keep-") != std::string::npos))
            names.push_back(name);
    }
    return names;
}

bool Exists(const std::string& path)
{
    struct stat info = {};
    return lstat(path.c_str(), &info) == 0;
}

bool IsFolder(const std::string& path)
{
    struct stat info = {};
    return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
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
    const SplitName split = Split(finalName);
    std::vector<std::string>& candidates = CandidatesIn(FolderForCalls(split));
    for (size_t i = candidates.size(); i-- > 0;) {
        const char kind = StaleKind(candidates[i], split);
        const std::string path = split.folder + candidates[i];
        if (kind == 't')
            unlink(path.c_str());
        else if (kind == 'k' && rename(path.c_str(), finalName.c_str()) == 0)
            unlink(path.c_str());  // still there when it was a second link to the file in place
        if (kind != 0)
            candidates.erase(candidates.begin() + static_cast<long>(i));
    }
}

FileSet::~FileSet()
{
    Abandon();
}

std::string FileSet::Add(const std::string& finalName)
{
    if (IsDeviceLike(finalName)) {
        Entry entry;
        entry.temporary = entry.final = finalName;
        entry.direct = true;
        m_entries.push_back(entry);
        return finalName;
    }
    ClearStaleTemporaries(finalName);
    const SplitName split = Split(finalName);
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::string temporary = TemporaryName(split, NextNumber());
        InterruptHold hold;  // the file and its registration appear together
        const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            close(fd);
            Entry entry;
            entry.temporary = temporary;
            entry.final = finalName;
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
        DropRegistration(entry.temporaryKey);
    }
    m_entries.clear();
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
    int step = 0;
    if (!KeepEarlierFiles(step) || !PlaceNewFiles(step)) {
        PutEarlierFilesBack();
        return false;
    }
    StepAllowed(step);  // the last point where a test interrupts: every new file is in place
    DropKeptFiles();
    return true;
}

bool FileSet::KeepEarlierFiles(int& step)
{
    for (Entry& entry : m_entries) {
        if (!Exists(entry.final))
            continue;
        if (!StepAllowed(step)) {
            ReportPlacing(entry.final, errno);
            return false;
        }
        if (IsFolder(entry.final)) {
            ReportPlacing(entry.final, EISDIR);
            return false;
        }
        const std::string kept = KeptName(Split(entry.final), NextNumber());
        InterruptHold hold;  // the second name and its registration appear together
        if (link(entry.final.c_str(), kept.c_str()) != 0 &&
            rename(entry.final.c_str(), kept.c_str()) != 0) {
            ReportPlacing(entry.final, errno);
            return false;
        }
        entry.kept = kept;
        entry.keptKey =
            RegisterForInterrupt(OnInterrupt::PutBackFile, kept, entry.final, entry.final);
    }
    return true;
}

bool FileSet::PlaceNewFiles(int& step)
{
    for (Entry& entry : m_entries) {
        if (!StepAllowed(step)) {
            ReportPlacing(entry.final, errno);
            return false;
        }
        InterruptHold hold;
        if (rename(entry.temporary.c_str(), entry.final.c_str()) != 0) {
            ReportPlacing(entry.final, errno);
            return false;
        }
        entry.placed = true;
        // Interrupted from now on, the new file goes; where an earlier file was kept, putting
        // it back replaces the new one.
        if (entry.keptKey == 0)
            ChangeRegistration(entry.temporaryKey, OnInterrupt::RemoveFile, entry.final, "",
                               entry.final);
        else
            DropRegistration(entry.temporaryKey);
    }
    return true;
}

void FileSet::PutEarlierFilesBack()
{
    InterruptHold hold;
    for (Entry& entry : m_entries) {
        if (!entry.placed)
            unlink(entry.temporary.c_str());
        else if (entry.keptKey == 0)
            unlink(entry.final.c_str());
        if (entry.keptKey != 0) {
            rename(entry.kept.c_str(), entry.final.c_str());
            unlink(entry.kept.c_str());  // a second link to the file in place stays otherwise
            DropRegistration(entry.keptKey);
        }
        DropRegistration(entry.temporaryKey);
    }
}

void FileSet::DropKeptFiles()
{
    InterruptHold hold;
    for (Entry& entry : m_entries) {
        if (entry.keptKey != 0) {
            unlink(entry.kept.c_str());
            DropRegistration(entry.keptKey);
        }
        DropRegistration(entry.temporaryKey);
    }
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
}  // namespace testing

}  // namespace safefiles

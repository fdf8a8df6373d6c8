#include "safefiles/CommitRecord.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "safefiles/HeldFile.h"
#include "safefiles/DriverRun.h"
#include "safefiles/NameLock.h"
#include "safefiles/NameShapes.h"
#include "safefiles/PathIdentity.h"

namespace safefiles {

namespace {

const char kRecordHeading[] = "file set being put in place; version 1";
// A record larger than this is no record of this library.
constexpr off_t kLargestRecord = 1 << 20;

std::string IdentityOfStat(const struct stat& info)
{
    return std::to_string(static_cast<unsigned long long>(info.st_dev)) + ":" +
           std::to_string(static_cast<unsigned long long>(info.st_ino)) + ":" +
           std::to_string(static_cast<long long>(info.st_size)) + ":" +
           std::to_string(static_cast<long long>(info.st_mtim.tv_sec)) + "." +
           std::to_string(static_cast<long long>(info.st_mtim.tv_nsec));
}

bool Exists(const std::string& path)
{
    struct stat info = {};
    return lstat(path.c_str(), &info) == 0;
}

// Fields ended by '\0'; the reader's position moves past each.
struct FieldReader
{
    const std::string& bytes;
    size_t at = 0;

    bool Next(std::string& field)
    {
        const size_t end = bytes.find('\0', at);
        if (end == std::string::npos)
            return false;
        field = bytes.substr(at, end - at);
        at = end + 1;
        return true;
    }
    bool NextCount(size_t& count)
    {
        std::string text;
        if (!Next(text) || text.empty() || text.size() > 6 || (text[0] == '0' && text.size() > 1) ||
            text.find_first_not_of("0123456789") != std::string::npos)
            return false;
        count = std::stoul(text);
        return count <= bytes.size() - at;  // each entry takes at least one byte
    }
};

// What a recovery did to one set, said in one line.
struct SetReport
{
    std::vector<std::string> putBack, newRemoved, keptRemoved, notes;

    void Print(bool complete) const
    {
        std::string line;
        const auto add = [&line](const std::string& part) {
            line += (line.empty() ? "" : "; ") + part;
        };
        if (!putBack.empty() || !newRemoved.empty()) {
            std::string undone = "an interrupted run's files were taken back:";
            if (!putBack.empty())
                undone += " put back the earlier " + Joined(putBack);
            if (!newRemoved.empty())
                undone += std::string(putBack.empty() ? "" : ",") + " removed its new " +
                          Joined(newRemoved);
            add(undone);
        }
        if (complete && !keptRemoved.empty())
            add("an interrupted run's files were in place: removed the earlier " +
                Joined(keptRemoved) + " it kept aside");
        for (const std::string& note : notes)
            add(note);
        if (!line.empty())
            std::printf("%s\n", line.c_str());
    }
    static std::string Joined(const std::vector<std::string>& names)
    {
        std::string text;
        for (const std::string& name : names)
            text += (text.empty() ? "" : ", ") + name;
        return text;
    }
};

void NoteKeptFile(SetReport& report, const RecordedFile& file, const std::string& why)
{
    report.notes.push_back("the earlier " + file.final + " of an interrupted run is kept as " +
                           file.kept + ": " + why);
}

// Why a kept file stays beside a final name that holds a file written since: this run, which
// holds the name, is about to replace that file too.
std::string WrittenSince(const RecordedFile& file)
{
    return NameLockedHere(file.final) ? "a file written since is in its place"
                                      : "a file written since is in its place and stays";
}

// Puts the earlier file back, or drops it where the content is already in place; false when
// it has to stay (it is then named in the report).
bool RecoverFile(const RecordedFile& file, bool complete, SetReport& report)
{
    // A new file of an unfinished set, with no earlier file, goes: the set is undone whole.
    if (file.kept.empty() && !complete && IdentityOfName(file.final) == file.identity &&
        unlink(file.final.c_str()) == 0)
        report.newRemoved.push_back(file.final);
    if (file.kept.empty() || !Exists(file.kept))
        return true;
    if (SameInode(file.kept, file.final, Links::NotFollowed))
        return unlink(file.kept.c_str()) == 0 || errno == ENOENT;
    const bool finalMissing = !Exists(file.final);
    const bool newInPlace = !finalMissing && IdentityOfName(file.final) == file.identity;
    if (complete && newInPlace) {
        if (unlink(file.kept.c_str()) == 0 || errno == ENOENT) {
            report.keptRemoved.push_back(file.final);
            return true;
        }
        NoteKeptFile(report, file, std::strerror(errno));
        return false;
    }
    if (!complete && (finalMissing || newInPlace)) {
        // Put back by a writer outside a driver's run of the name, it is marked as a new file is.
        struct stat kept = {};
        if (lstat(file.kept.c_str(), &kept) == 0 &&
            MarkIfOutsideDriverRun(file.final, kept.st_dev, kept.st_ino) &&
            rename(file.kept.c_str(), file.final.c_str()) == 0) {
            report.putBack.push_back(file.final);
            return true;
        }
        NoteKeptFile(report, file, std::strerror(errno));
        return false;
    }
    NoteKeptFile(report, file,
                 finalMissing ? "the file that replaced it was removed since" : WrittenSince(file));
    return false;
}

bool OwnedByThisUser(int fd)
{
    struct stat info = {};
    return fstat(fd, &info) == 0 && info.st_uid == geteuid();
}

// Whether the open record holds exactly these bytes.
bool HoldsBytes(int fd, const std::string& bytes)
{
    std::string read(bytes.size() + 1, '\0');
    const ssize_t got = pread(fd, read.data(), read.size(), 0);
    return got == static_cast<ssize_t>(bytes.size()) && read.compare(0, bytes.size(), bytes) == 0;
}

// Whether the name has the library's shape for one of the record's final names in its folder.
bool ShapedFor(const CommitRecord& record, const std::string& path, HiddenKind kind)
{
    for (const RecordedFile& file : record.files)
        if (IsHiddenNameOf(path, file.final, kind))
            return true;
    return false;
}

// The part of a set one recovery may act on: the folders whose records are this user's, stale
// and the same record, and the names of those folders that have the library's shape.
struct TrustedPart
{
    std::vector<int> held;             // the records' locks
    std::vector<std::string> records;  // the records to remove when done
    std::vector<std::string> folders;
    std::vector<std::string> leftAlone;  // named in one line
    bool writerAlive = false;

    bool Trusts(const std::string& path) const
    {
        for (const std::string& folder : folders)
            if (FolderOf(path) == folder)
                return true;
        return false;
    }
};

TrustedPart TrustedPartOf(const CommitRecord& record, const std::string& found, int heldRecord)
{
    TrustedPart part;
    part.held.push_back(heldRecord);
    part.records.push_back(found);
    part.folders.push_back(FolderOf(found));
    const std::string bytes = EncodeRecord(record);
    for (const std::string& path : record.records) {
        if (path == found || !Exists(path))
            continue;
        if (!ShapedFor(record, path, HiddenKind::Record)) {
            part.leftAlone.push_back(path);
            continue;
        }
        const int fd = TakeStaleFile(path);
        if (fd < 0) {
            part.writerAlive = true;  // another run at work on it
            continue;
        }
        part.held.push_back(fd);
        if (OwnedByThisUser(fd) && HoldsBytes(fd, bytes)) {
            part.records.push_back(path);
            part.folders.push_back(FolderOf(path));
        } else {
            part.leftAlone.push_back(path);
        }
    }
    return part;
}

// Whether the set has a record in the folder of path.
bool RecordedFolder(const CommitRecord& record, const std::string& path)
{
    for (const std::string& recordPath : record.records)
        if (FolderOf(recordPath) == FolderOf(path))
            return true;
    return false;
}

// The files recovery acts on; the others are named as left alone.
std::vector<RecordedFile> TrustedFiles(const CommitRecord& record, TrustedPart& part)
{
    std::vector<RecordedFile> files;
    for (const RecordedFile& file : record.files) {
        const bool shaped =
            (file.kept.empty() || IsHiddenNameOf(file.kept, file.final, HiddenKind::Kept)) &&
            IsHiddenNameOf(file.temporary, file.final, HiddenKind::Temporary);
        if (!part.Trusts(file.final)) {
            if (!RecordedFolder(record, file.final))
                part.leftAlone.push_back(file.final);
            continue;  // otherwise recovered by a run into its own folder, from the record there
        }
        if (shaped)
            files.push_back(file);
        else
            part.leftAlone.push_back(file.final);
    }
    return files;
}

void ReportLeftAlone(const std::string& found, const std::vector<std::string>& names)
{
    if (names.empty())
        return;
    std::printf("the record %s names what it does not own, left alone: %s\n", found.c_str(),
                SetReport::Joined(names).c_str());
}

}  // namespace

std::string IdentityOf(int fd)
{
    struct stat info = {};
    return fstat(fd, &info) == 0 ? IdentityOfStat(info) : std::string();
}

std::string IdentityOfName(const std::string& path)
{
    struct stat info = {};
    return lstat(path.c_str(), &info) == 0 ? IdentityOfStat(info) : std::string();
}

std::string EncodeRecord(const CommitRecord& record)
{
    std::string bytes = std::string(kRecordHeading) + '\n' + '\0';
    bytes += record.placing + '\0';
    bytes += std::to_string(record.records.size()) + '\0';
    for (const std::string& path : record.records)
        bytes += path + '\0';
    bytes += std::to_string(record.files.size()) + '\0';
    for (const RecordedFile& file : record.files)
        bytes +=
            file.final + '\0' + file.kept + '\0' + file.temporary + '\0' + file.identity + '\0';
    return bytes;
}

bool DecodeRecord(const std::string& bytes, CommitRecord& record)
{
    FieldReader reader{bytes};
    std::string heading;
    size_t records = 0, files = 0;
    record = CommitRecord();
    if (!reader.Next(heading) || heading != std::string(kRecordHeading) + '\n' ||
        !reader.Next(record.placing) || !reader.NextCount(records))
        return false;
    record.records.resize(records);
    for (std::string& path : record.records)
        if (!reader.Next(path))
            return false;
    if (!reader.NextCount(files))
        return false;
    record.files.resize(files);
    for (RecordedFile& file : record.files)
        if (!reader.Next(file.final) || !reader.Next(file.kept) || !reader.Next(file.temporary) ||
            !reader.Next(file.identity))
            return false;
    return reader.at == bytes.size() && !record.placing.empty();
}

bool ReadRecord(const std::string& path, CommitRecord& record)
{
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info = {};
    std::string bytes;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size < kLargestRecord) {
        bytes.resize(static_cast<size_t>(info.st_size));
        if (read(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
            bytes.clear();
    }
    close(fd);
    return !bytes.empty() && DecodeRecord(bytes, record);
}

void RecoverKilledSet(const CommitRecord& record, const std::string& found, int heldRecord)
{
    if (!OwnedByThisUser(heldRecord)) {
        std::printf("the record %s is another user's, left alone\n", found.c_str());
        close(heldRecord);
        return;
    }
    TrustedPart part = TrustedPartOf(record, found, heldRecord);
    const std::vector<RecordedFile> files = TrustedFiles(record, part);
    const bool markTrusted =
        ShapedFor(record, record.placing, HiddenKind::Mark) && part.Trusts(record.placing);
    if (!markTrusted)
        part.leftAlone.push_back(record.placing);
    NameLocks locks;
    bool free = !part.writerAlive && markTrusted;
    for (const RecordedFile& file : files)
        free = free && locks.TryAdd(file.final);  // another run writing one of them recovers it
    ReportLeftAlone(found, part.leftAlone);
    if (free) {
        const bool complete = !Exists(record.placing);
        SetReport report;
        for (const RecordedFile& file : files) {
            RecoverFile(file, complete, report);
            RemoveStaleFile(file.temporary, false);
        }
        report.Print(complete);
        // A kept file that has to stay is named now and stays on its own; a record that names
        // what it does not own stays too, for what it names.
        if (part.leftAlone.empty()) {
            for (const std::string& path : part.records)
                unlink(path.c_str());
            unlink(record.placing.c_str());
        }
    }
    for (const int fd : part.held)
        close(fd);
}

}  // namespace safefiles

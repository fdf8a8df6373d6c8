#include "safefiles/CommitRecord.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "safefiles/HeldFile.h"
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

void ReportKeptFile(const RecordedFile& file, const char* why)
{
    std::printf("the earlier %s of an interrupted run is kept as %s: %s\n", file.final.c_str(),
                file.kept.c_str(), why);
}

// Puts the earlier file back, or drops it where the content is already in place; false when
// it has to stay.
bool RecoverFile(const RecordedFile& file, bool complete)
{
    // A new file of an unfinished set, with no earlier file, goes: the set is undone whole.
    if (file.kept.empty() && !complete && IdentityOfName(file.final) == file.identity)
        unlink(file.final.c_str());
    if (file.kept.empty() || !Exists(file.kept))
        return true;
    if (SameInode(file.kept, file.final, Links::NotFollowed))
        return unlink(file.kept.c_str()) == 0 || errno == ENOENT;
    const bool finalMissing = !Exists(file.final);
    const bool newInPlace = !finalMissing && IdentityOfName(file.final) == file.identity;
    if (complete && newInPlace)
        return unlink(file.kept.c_str()) == 0 || errno == ENOENT;
    if (!complete && (finalMissing || newInPlace)) {
        if (rename(file.kept.c_str(), file.final.c_str()) == 0)
            return true;
        ReportKeptFile(file, std::strerror(errno));
        return false;
    }
    ReportKeptFile(file, finalMissing ? "the file that replaced it was removed since"
                                      : "a file written since is in its place and stays");
    return false;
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
    // Every record of the set is taken first: one still held is another run's at work.
    std::vector<int> held = {heldRecord};
    bool free = true;
    for (const std::string& path : record.records) {
        if (path == found || !Exists(path))
            continue;
        const int fd = TakeStaleFile(path);
        free = free && fd >= 0;
        if (fd >= 0)
            held.push_back(fd);
    }
    bool recovered = free;
    const bool complete = !Exists(record.placing);
    for (const RecordedFile& file : record.files) {
        if (!free)
            break;
        recovered = RecoverFile(file, complete) && recovered;
        const int temporary = TakeStaleFile(file.temporary);
        if (temporary >= 0) {
            unlink(file.temporary.c_str());
            close(temporary);
        }
    }
    if (recovered) {
        for (const std::string& path : record.records)
            unlink(path.c_str());
        unlink(record.placing.c_str());
    }
    for (const int fd : held)
        close(fd);
}

}  // namespace safefiles

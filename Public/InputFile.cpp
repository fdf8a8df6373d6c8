#include "Public/InputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <filesystem>
#include <ios>
#include <vector>

#include "safefiles/NameReading.h"
#include "safefiles/PathIdentity.h"
#include "safefiles/ReadOpen.h"

namespace {

// Why a name that can't be looked up is no missing file: "" when it exists or is absent (no
// such file, or a path through something that is no folder); otherwise "cannot be read: " and
// the reason, naming the first folder on its path that this process may not search.
std::string UnreachableReason(const std::string& path)
{
    struct stat info = {};
    if (stat(path.c_str(), &info) == 0 || errno == ENOENT || errno == ENOTDIR)
        return "";
    const std::string reason = std::strerror(errno);
    std::vector<std::filesystem::path> folders;
    for (std::filesystem::path folder = std::filesystem::path(path).parent_path(); !folder.empty();
         folder = folder.parent_path()) {
        folders.push_back(folder);
        if (folder == folder.root_path())
            break;
    }
    for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder)
        if (faccessat(AT_FDCWD, folder->c_str(), X_OK, AT_EACCESS) != 0)
            return "cannot be read: " + reason + " (the folder " + folder->string() +
                   " cannot be searched)";
    return "cannot be read: " + reason;
}

// A name that exists is never absent: a link that leads nowhere or in a loop is a name.
bool NameIsAbsent(const std::string& path)
{
    struct stat info = {};
    return lstat(path.c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

// Why the name cannot be followed to a file: a link loop, or a link that leads nowhere, as one
// sentence that names it ("X leads to Y, which does not exist"); "" otherwise.
std::string WhyNotFollowed(const std::string& path)
{
    const safefiles::NameReading reading = safefiles::ReadName(path);
    return reading.why.empty() ? safefiles::WhyLeadsNowhere(reading) : reading.why;
}

// The refusal of a model file whose name cannot be followed to a file; false after the line,
// true when it can be.
bool FollowedToAFile(const std::string& path)
{
    const std::string why = WhyNotFollowed(path);
    if (why.empty())
        return true;
    std::fprintf(stderr, "Cannot read a file of the model directory %s: %s\n", path.c_str(),
                 why.c_str());
    return false;
}

}  // namespace

InputFile::InputFile(const std::string& path) : _stream(nullptr)
{
    _file = safefiles::OpenRegularFileForReading(path, _why);
    if (_file == nullptr) {
        _missing = NameIsAbsent(path);
        _stream.setstate(std::ios::badbit);
        return;
    }
    // The buffer reads the descriptor of _file directly and leaves closing it to fclose.
    _buffer =
        std::make_unique<__gnu_cxx::stdio_filebuf<char>>(_file, std::ios::in | std::ios::binary);
    _stream.rdbuf(_buffer.get());
}

InputFile::~InputFile()
{
    _stream.rdbuf(nullptr);
    _buffer.reset();
    if (_file != nullptr)
        std::fclose(_file);
}

long long InputFile::Size() const
{
    struct stat info = {};
    if (_file == nullptr || fstat(fileno(_file), &info) != 0)
        return -1;
    return static_cast<long long>(info.st_size);
}

void PrintModelFileRefusal(const std::string& path, const std::string& why)
{
    std::fprintf(stderr, "Cannot read a file of the model directory %s: %s %s\n", path.c_str(),
                 path.c_str(), why.c_str());
}

namespace {

// A regular file that exists but could not be opened (its permissions, say) is named with the
// reason, never taken for a missing one.
std::string UnreadableRegularFile(const std::string& why)
{
    return "cannot be read: " + why;
}

}  // namespace

bool ModelFileOpenedOrMissing(const InputFile& file, const std::string& path)
{
    if (file.IsOpen() || file.Missing())
        return true;
    if (!FollowedToAFile(path))
        return false;
    const std::string unreachable = UnreachableReason(path);
    if (!unreachable.empty()) {
        PrintModelFileRefusal(path, unreachable);
        return false;
    }
    const bool regular = safefiles::KindOf(path) == safefiles::FileKind::Regular;
    PrintModelFileRefusal(path, regular ? UnreadableRegularFile(file.Why()) : file.Why());
    return false;
}

bool ModelFileIsRegularOrMissing(const std::string& path)
{
    const safefiles::FileKind kind = safefiles::KindOf(path);
    if (kind == safefiles::FileKind::Missing && !FollowedToAFile(path))
        return false;
    const std::string unreachable =
        kind == safefiles::FileKind::Missing ? UnreachableReason(path) : std::string();
    if (!unreachable.empty()) {
        PrintModelFileRefusal(path, unreachable);
        return false;
    }
    if (kind == safefiles::FileKind::Missing)
        return true;
    if (kind != safefiles::FileKind::Regular) {
        PrintModelFileRefusal(path, safefiles::WhyNotRegularFile(path));
        return false;
    }
    // Asked of the file's permissions without opening it: the reader's own open stays the only one.
    if (faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) == 0)
        return true;
    PrintModelFileRefusal(path, UnreadableRegularFile(std::strerror(errno)));
    return false;
}

int LineOfFirstNulByte(InputFile& file)
{
    if (!file.IsOpen())
        return 0;
    const int fd = fileno(file.File());
    char block[4096];
    int line = 1;
    off_t at = 0;
    for (ssize_t got; (got = pread(fd, block, sizeof block, at)) > 0; at += got)
        for (ssize_t i = 0; i < got; ++i) {
            if (block[i] == '\0')
                return line;
            line += block[i] == '\n';
        }
    return 0;
}

bool ModelTextFileHoldsNoNul(InputFile& file, const std::string& path)
{
    const int line = LineOfFirstNulByte(file);
    if (line == 0)
        return true;
    PrintModelFileRefusal(path, "holds a NUL byte on line " + std::to_string(line) +
                                    ", which no text model file holds");
    return false;
}

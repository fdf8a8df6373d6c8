/*
 * Builds paths from a folder and a name, and checks user-given names against safefiles' rules for
 * a file or a folder. Copies names into fixed buffers only when they fit, and makes or removes
 * folders and files through std::filesystem and safefiles. RemoveFolder asks IsUsableFolder first,
 * so the empty path and the root are refused before anything is deleted.
 */
#include "Public/PathNames.h"

#include <fcntl.h>

#include <cstdio>
#include <cstring>

#include "safefiles/FolderEntries.h"
#include "safefiles/NameReading.h"
#include "safefiles/PathIdentity.h"

namespace fs = std::filesystem;

std::string PathIn(const char* dir, const char* name)
{
    std::string path = dir != nullptr ? dir : "";
    path += '/';
    path += name;
    return path;
}

std::string SlashedPathIn(const std::string& dir, const std::string& name)
{
    return Slashed(PathIn(dir.c_str(), name.c_str()));
}

std::string Slashed(std::string path)
{
    ReplaceSlashCharacter(path);
    return path;
}

namespace {

safefiles::NameUse UseOf(GivenNameKind kind)
{
    return kind == GivenNameKind::File ? safefiles::NameUse::File : safefiles::NameUse::Folder;
}

}  // namespace

std::string WhyNameWouldChange(const std::string& name, GivenNameKind kind)
{
    return safefiles::WhyNameWouldChange(name, UseOf(kind));
}

std::string WhyGivenNameRefused(const std::string& name, GivenNameKind kind)
{
    return safefiles::WhyNameNotAsGiven(name, UseOf(kind));
}

const char* TextOf(const McString& s)
{
    return s.String() != nullptr ? s.String() : "";
}

bool CopyName(char* dst, size_t dstSize, const char* src, const char* what)
{
    const size_t length = std::strlen(src);
    // length + 1 counts the terminator, so an 8-byte buffer takes 7 characters and refuses 8.
    if (length + 1 > dstSize) {
        std::printf("the value of %s is longer than %zu characters\n", what, dstSize - 1);
        return false;
    }
    std::memcpy(dst, src, length + 1);
    return true;
}

bool MakeFolder(const std::string& path, std::error_code& error, FolderParents parents)
{
    error.clear();
    if (parents == FolderParents::Make)
        fs::create_directories(path, error);
    else
        fs::create_directory(path, error);
    std::error_code typeError;
    // Success is judged by what exists afterwards, so a folder that was already there counts as
    // made whatever the create step reported.
    if (fs::is_directory(path, typeError)) {
        error.clear();
        return true;
    }
    // A path that exists as a file can leave no create error; not_a_directory is then set, so a
    // false result always carries a reason.
    if (!error)
        error = typeError ? typeError : std::make_error_code(std::errc::not_a_directory);
    return false;
}

bool MakeFolder(const std::string& path)
{
    std::error_code ignored;
    return MakeFolder(path, ignored);
}

bool IsUsableFolder(const std::string& path)
{
    if (path.empty())
        return false;
    const fs::path normal = fs::path(path).lexically_normal();
    // After normalising, "/" and "/tmp/.." leave a root with no relative part and are refused,
    // while "a" and "/tmp" pass.
    return !(normal.has_root_path() && normal.relative_path().empty());
}

bool RemoveFolder(const std::string& path)
{
    if (!IsUsableFolder(path))
        return false;
    // The tree goes at any depth, links removed and never followed (safefiles/FolderEntries.h).
    return safefiles::RemoveFolderTree(AT_FDCWD, path.c_str()) == 0;
}

bool RemoveFile(const std::string& path)
{
    std::error_code ec;
    fs::remove(path, ec);
    return !ec;
}

fs::path ResolvedPath(const std::string& path)
{
    return safefiles::ResolvedPath(path);
}

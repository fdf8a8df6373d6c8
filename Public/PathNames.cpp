#include "Public/PathNames.h"

#include <cstdio>
#include <cstring>

#include "safefiles/FormatNames.h"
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

bool StartsOrEndsWithBlank(const std::string& text)
{
    return !text.empty() && (text.front() == ' ' || text.back() == ' ');
}

// Why the file name (no folder part) would change: its base name is the text before its last
// '.', or all of it when it holds none.
std::string WhyFileNameWouldChange(const std::string& fileName)
{
    const size_t dot = fileName.rfind('.');
    const std::string base = fileName.substr(0, dot);
    if (dot != std::string::npos && base.empty())
        return "a file name needs a base name before its extension (x.img, not .img)";
    if (StartsOrEndsWithBlank(base) || StartsOrEndsWithBlank(fileName))
        return "file names starting or ending with a blank, or with a blank before the "
               "extension, are not supported here";
    return safefiles::WhyOnlyAFormatWord(fileName);
}

}  // namespace

std::string WhyNameWouldChange(const std::string& name, GivenNameKind kind)
{
    const bool isFile = kind == GivenNameKind::File;
    if (name.find('\\') != std::string::npos)
        return isFile ? "file names holding '\\' are not supported here"
                      : "folder names holding '\\' are not supported here";
    std::string path = name;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    const size_t slash = isFile ? path.rfind('/') : path.size();
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash);
    if (StartsOrEndsWithBlank(folder))
        return "folder names starting or ending with a blank are not supported here";
    if (!isFile)
        return "";
    return WhyFileNameWouldChange(slash == std::string::npos ? path : path.substr(slash + 1));
}

std::string WhyGivenNameRefused(const std::string& name, GivenNameKind kind)
{
    const bool isFile = kind == GivenNameKind::File;
    if (name.empty())
        return isFile ? "an empty name names no file" : "an empty name names no folder";
    if (isFile && name.back() == '/')
        return "a file name cannot end with '/'";
    return WhyNameWouldChange(name, kind);
}

const char* TextOf(const McString& s)
{
    return s.String() != nullptr ? s.String() : "";
}

bool CopyName(char* dst, size_t dstSize, const char* src, const char* what)
{
    const size_t length = std::strlen(src);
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
    if (fs::is_directory(path, typeError)) {
        error.clear();
        return true;
    }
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
    return !(normal.has_root_path() && normal.relative_path().empty());
}

bool RemoveFolder(const std::string& path)
{
    if (!IsUsableFolder(path))
        return false;
    std::error_code ec;
    fs::remove_all(path, ec);
    return !ec;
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

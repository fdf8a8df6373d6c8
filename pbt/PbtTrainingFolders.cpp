#include "pbt/PbtTrainingFolders.h"

#include <filesystem>
#include <system_error>

#include "Public/mcPublic.h"

namespace fs = std::filesystem;

bool PbtIsUsableFolder(const std::string& path)
{
    if (path.empty())
        return false;
    const fs::path normal = fs::path(path).lexically_normal();
    return !(normal.has_root_path() && normal.relative_path().empty());
}

bool PbtMakeFolder(const std::string& path)
{
    if (path.empty())
        return false;
    std::error_code ec;
    fs::create_directories(path, ec);
    return fs::is_directory(path, ec);
}

bool PbtRemoveFolder(const std::string& path)
{
    if (!PbtIsUsableFolder(path))
        return false;
    std::error_code ec;
    fs::remove_all(path, ec);
    return !ec;
}

bool PbtRemoveFile(const std::string& path)
{
    std::error_code ec;
    fs::remove(path, ec);
    return !ec;
}

std::string PbtJoinPath(const std::string& folder, const std::string& name)
{
    std::string path = folder + "/" + name;
    ReplaceSlashCharacter(path);
    return path;
}

std::string PbtPartialModelPath(const std::string& modelPath)
{
    return modelPath + ".part";
}

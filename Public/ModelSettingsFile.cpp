#include "Public/ModelSettingsFile.h"

#include <cstdio>
#include <cstring>

#include "Public/mcPublic.h"
#include "safefiles/FileSet.h"
#include "safefiles/PathIdentity.h"

namespace {

std::string LineWithSeparator(const char* key, const char* separator,
                              std::initializer_list<int> values)
{
    std::string line = std::string(key) + separator;
    const char* gap = "";
    for (int v : values) {
        line += gap + std::to_string(v);
        gap = " ";
    }
    return line + "\n";
}

// The whole earlier file, "" when there is none; false when it is no file or cannot be read.
bool ReadEarlierSettings(const std::string& path, std::string& text)
{
    text.clear();
    const safefiles::FileKind kind = safefiles::KindOf(path);
    if (kind == safefiles::FileKind::Missing)
        return true;
    FILE* f = kind == safefiles::FileKind::Regular ? std::fopen(path.c_str(), "rb") : nullptr;
    if (f == nullptr)
        return false;
    char buffer[4096];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        text.append(buffer, got);
    const bool read = std::ferror(f) == 0;
    return std::fclose(f) == 0 && read;
}

}  // namespace

std::string SettingsFilePath(const std::string& directory)
{
    return directory + "/" + kSettingsFileName;
}

std::string SettingLine(const char* key, std::initializer_list<int> values)
{
    return LineWithSeparator(key, ": ", values);
}

std::string IntensityRangeLine(int low, int high)
{
    return LineWithSeparator(kKeyIntensityRange, ":", {low, high});
}

bool WriteSettingText(const char* directory, const std::string& text, bool overwrite)
{
    if (directory == nullptr)
        return false;
    const std::string path = SettingsFilePath(directory);
    // Appending rewrites the whole file: the earlier lines, then the new ones.
    std::string whole;
    if (!overwrite && !ReadEarlierSettings(path, whole)) {
        std::fprintf(stderr, "Cannot write %s\n", path.c_str());
        return false;
    }
    whole += text;
    safefiles::FileSet files;
    const std::string temporary = files.Add(path);
    FILE* f = temporary.empty() ? nullptr : std::fopen(temporary.c_str(), "wb");
    bool written = f != nullptr && std::fwrite(whole.data(), 1, whole.size(), f) == whole.size();
    if (f != nullptr && std::fclose(f) != 0)
        written = false;
    if (!written || !files.Commit()) {
        std::fprintf(stderr, "Cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

bool SplitSettingLine(const char* line, std::string& key, const char*& value)
{
    const char* colon = std::strchr(line, ':');
    if (colon == nullptr)
        return false;
    key = CutBlank(std::string(line, colon));
    value = colon + 1;
    return true;
}

/*
 * Formats the lines of a model's settings file, writes them and splits them. SettingLine and
 * IntensityRangeLine differ only in the separator they pass to one shared line builder.
 * WriteSettingText replaces or appends text in directory/setting.txt, and SplitSettingLine breaks
 * a line read back into its key and its value.
 */
#include "Public/ModelSettingsFile.h"

#include <cstdio>
#include <cstring>

#include "Public/OutputFiles.h"
#include "Public/mcPublic.h"

namespace {

std::string LineWithSeparator(const char* key, const char* separator,
                              std::initializer_list<int> values)
{
    std::string line = std::string(key) + separator;
    const char* gap = "";
    // The gap is empty before the first value, so values get one blank between them and none after
    // the last: Radius with {5} gives "Radius: 5\n".
    for (int v : values) {
        line += gap + std::to_string(v);
        gap = " ";
    }
    return line + "\n";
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
    return overwrite ? WriteFileBytes(path, text) : AppendToFile(path, text);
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

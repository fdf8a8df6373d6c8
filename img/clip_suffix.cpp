// Name helpers of the Analyze header routines.
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "img/AnalyzeHeader.h"
#include "img/AnalyzeInternal.h"

void ReportRglFailure(const char* source, int line, const char* format, ...)
{
    std::printf("%s: %d: ", source, line);
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
}

namespace {

// The Analyze suffix of the name (".img" or ".hdr" in any letter case, as written), "" when it
// has none.
std::string AnalyzeSuffixOf(const std::string& name)
{
    const size_t slash = name.rfind('/');
    const size_t nameStart = (slash == std::string::npos) ? 0 : slash + 1;
    const size_t dot = name.rfind('.');
    // No '.' in the file-name part, or the whole file-name part is the suffix ('.hdr').
    if (dot == std::string::npos || dot <= nameStart || name.size() - dot != 4)
        return "";
    std::string lower = name.substr(dot);
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower == ".img" || lower == ".hdr" ? name.substr(dot) : std::string();
}

}  // namespace

std::string ClipAnalyzeSuffix(const std::string& name)
{
    const std::string suffix = AnalyzeSuffixOf(name);
    return suffix == ".img" || suffix == ".hdr" ? name.substr(0, name.size() - 4) : name;
}

std::string AnalyzeHeaderName(const std::string& name)
{
    // A pair named in another letter case is one pair in that case (x.IMG with x.HDR): the one
    // rule of names every program reads by (safefiles/NameReading.h).
    const std::string suffix = AnalyzeSuffixOf(name);
    std::string header = ".hdr";
    for (size_t i = 1; i < suffix.size(); ++i)
        if (std::isupper(static_cast<unsigned char>(suffix[i])))
            header[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(header[i])));
    return name.substr(0, name.size() - suffix.size()) + header;
}

void RGL_clip_suffix(char* filename)
{
    if (filename == nullptr)
        return;
    const std::string clipped = ClipAnalyzeSuffix(filename);
    // Clipping only shortens the text: cut it in place.
    filename[clipped.size()] = '\0';
}

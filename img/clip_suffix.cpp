// Name helpers of the Analyze header routines.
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

std::string ClipAnalyzeSuffix(const std::string& name)
{
    const size_t slash = name.rfind('/');
    const size_t nameStart = (slash == std::string::npos) ? 0 : slash + 1;
    const size_t dot = name.rfind('.');
    // No '.' in the file-name part, or the whole file-name part is the suffix ('.hdr').
    if (dot == std::string::npos || dot <= nameStart)
        return name;
    const std::string suffix = name.substr(dot);
    if (suffix == ".img" || suffix == ".hdr")
        return name.substr(0, dot);
    return name;
}

std::string AnalyzeHeaderName(const std::string& name)
{
    return ClipAnalyzeSuffix(name) + ".hdr";
}

void RGL_clip_suffix(char* filename)
{
    if (filename == nullptr)
        return;
    const std::string clipped = ClipAnalyzeSuffix(filename);
    // Clipping only shortens the text: cut it in place.
    filename[clipped.size()] = '\0';
}

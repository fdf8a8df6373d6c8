/*
 * printf-style helpers for the training log: FormatList measures the formatted length first, then
 * formats into a buffer of exactly that size, and PbtLogf passes the result to the classifier's
 * log appender.
 */
#include "pbt/PbtLog.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "pbt/PbtClassifier.h"

namespace {

std::string FormatList(const char* format, va_list args)
{
    va_list copy;
    // vsnprintf consumes the va_list it is given, so the measuring pass uses a copy and args stays
    // usable for the real pass.
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    // An empty result or a format error gives an empty string.
    if (length <= 0)
        return std::string();
    std::vector<char> buffer(static_cast<size_t>(length) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), format, args);
    return std::string(buffer.data(), static_cast<size_t>(length));
}

}  // namespace

std::string PbtFormat(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = FormatList(format, args);
    va_end(args);
    return text;
}

void PbtLogf(const char* logFile, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const std::string text = FormatList(format, args);
    va_end(args);
    PbtClassifier::appendToLog(logFile, text.c_str());
}

const char* PbtLogSeparator()
{
    static const std::string line = std::string(112, '-') + "\n";
    return line.c_str();
}
